#include "db/odbc/OdbcConnection.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <array>

namespace dbgen::odbc {

namespace {

// Binary literals: the server's answers and a script's names go back as
// they came, whatever they hold.
std::string binaryLiteral(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + "'";
}

}  // namespace


// A failed listing ends the run, so the session's own setting is put back
// only after one that answered.
Catalog OdbcConnection::ListTables() { return listCatalog(std::string()); }

Catalog OdbcConnection::ListSchemas(const std::vector<std::string>& schemas) {
    if (traits_.catalogSchemaFilter.empty()) return ListTables();
    // Spelled as written and in lower case, where the server folds names.
    std::string list;
    for (const std::string& s : schemas) {
        std::string lower = s;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& v : {s, lower}) {
            if (!list.empty()) list += ", ";
            list += v.empty() ? traits_.catalogHomeSchema : binaryLiteral(v);
            if (s == lower) break;
        }
    }
    std::string filter = traits_.catalogSchemaFilter;
    filter.replace(filter.find("{list}"), 6, list.empty() ? "null" : list);
    return listCatalog(filter);
}

Catalog OdbcConnection::listCatalog(const std::string& schemas) {
    if (unusable_) throw Error(err::DatabaseError, Why::UnreadRowsBefore);
    requireOpen("ListTables");
    const bool asItIs = opening_.sessionAsOpened && opening_.catalogReady;
    if (!asItIs && !traits_.catalogBefore.empty()) exec(withMark(traits_.catalogBefore, mark_), "ListTables");
    Catalog out = catalogListing(schemas);
    if (!asItIs && !traits_.catalogAfter.empty()) exec(withMark(traits_.catalogAfter, mark_), "ListTables");
    return out;
}

Catalog OdbcConnection::catalogListing(const std::string& schemas) {
    Catalog out;
    SQLCHAR catalog[512] = {};
    SQLINTEGER catalogLen = 0;
    if (traits_.tablesInCurrentCatalog)
        check(SQLGetConnectAttr(dbc_.get(), SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog - 1, &catalogLen), dbc_,
              "ListTables");
    const bool haveCatalog = traits_.tablesInCurrentCatalog && catalog[0] != 0;
    if (haveCatalog) out.home = reinterpret_cast<const char*>(catalog);
    std::optional<Error> refused;
    for (const std::string& query : traits_.catalogQueries) {
        std::string q = query;
        if (const std::size_t at = q.find("{schemas}"); at != std::string::npos) q.replace(at, 9, schemas);
        try {
            out.objects =
                catalogRows([&](SQLHSTMT st) { return SQLExecDirect(st, sqlText(q), SQL_NTS); }, {1, 2, 3, 4});
            out.query = static_cast<int>(&query - traits_.catalogQueries.data());
            return out;
        } catch (const Error& e) {
            // A catalog query the user may not run (an access rule, class 42)
            // gives way to the next; any other failure ends the listing.
            if (!refusedByRule(e)) throw;
            refused = e;
        }
    }
    if (refused) throw *refused;
    // The driver's list: schema, name, type.
    out.objects = catalogRows(
        [&](SQLHSTMT st) {
            SQLCHAR any[] = "%";
            SQLCHAR types[] = "TABLE,VIEW";
            return SQLTables(st, haveCatalog ? catalog : nullptr, haveCatalog ? SQL_NTS : 0, nullptr, 0, any,
                             SQL_NTS, types, SQL_NTS);
        },
        {2, 3, 4, 0});
    for (CatalogObject& o : out.objects) o.kind = o.kind == "VIEW" ? "view" : "table";
    return out;
}

// With the count of transaction ends beside it, in the same round trip,
// unless the session's limits refuse that read: CheckTransactionEnds() then
// reads it apart.
std::optional<bool> OdbcConnection::TransactionOpen() {
    if (traits_.inTransactionColumn.empty() || !connected_) return std::nullopt;
    std::string label;
    std::optional<std::string> v;
    bool answered = false;
    endsAnswer_.reset();
    std::optional<Look> rode = std::move(look_);
    look_.reset();
    bool refused = false;  // by the session's limits: the count is read apart
    if (rode && !rode->error) {
        // As expected: nothing open, the settings as they were, the count unmoved.
        v = "0," + settings_;
        if (rode->counted) endsAnswer_ = opening_.ends;
        label = mark_;
        answered = true;
    } else if (rode && !rode->error->saysAnywhere(mark_)) {  // not the check's own "no"; its words are the mark alone
        if (!refusedByRule(*rode->error) || unusable_) throw *rode->error;
        refused = true;
    }
    if (!answered && !refused && countsEnds()) {
        try {
            const auto row = askRow(transactionQuestion(true), 2, &label);
            v = row[0];
            endsAnswer_ = row[1].value_or("");
            answered = true;
        } catch (const Error& e) {
            if (!refusedByRule(e) || unusable_) throw;
        }
    }
    if (!answered) v = ask(transactionQuestion(false), &label);
    // The answer names the run's mark, or it is the rows of an earlier
    // statement that the driver left unread: every answer on the
    // connection is then one behind, and nothing more may run on it.
    if (label != mark_) {
        transactionEnded_ = true;
        unusable_ = true;
        throw Error(err::DatabaseError, Why::UnreadRows);
    }
    if (!v || v->empty()) throw Error(err::DatabaseError, Why::NoTransactionAnswer);
    const std::string state = v->substr(0, v->find(','));
    if (traits_.followSettings) {
        if (v->find(',') == std::string::npos)
            throw Error(err::DatabaseError, Why::NoSettingsAnswer);
        followSettings(v->substr(v->find(',') + 1));
    }
    autocommits_ = state == "2";
    return state == "1";
}

// Whether the run's transaction is open, with the settings, and the count
// of transaction ends beside where `counted`.
std::string OdbcConnection::transactionQuestion(bool counted) const {
    return "select " + withMark(traits_.inTransactionColumn, mark_) +
           (counted ? ", " + traits_.transactionEndsValue : std::string()) + " limit 1";
}

// SQLSTATE class 42.
bool refusedByRule(const Error& e) { return e.sqlState().rfind("42", 0) == 0; }

// The session's count of transaction ends; where its limits refuse the
// read, read with the program's own setting, the session's put back.
std::string OdbcConnection::transactionEnds() {
    const std::string q = "select " + traits_.transactionEndsValue + " limit 1";
    std::optional<std::string> ends;
    try {
        ends = ask(q);
    } catch (const Error& e) {
        if (!refusedByRule(e) || unusable_ || traits_.catalogBefore.empty()) throw;
        exec(withMark(traits_.catalogBefore, mark_), "Execute");
        ends = ask(q);
        exec(withMark(traits_.catalogAfter, mark_), "Execute");
    }
    if (!ends || ends->find('/') == std::string::npos) throw Error(err::DatabaseError, Why::QueryAnswerGarbled, {q});
    return *ends;
}

// The program's own commit or rollback ends the count's use.
bool OdbcConnection::countsEnds() const {
    return !traits_.transactionEndsValue.empty() && opening_.asked && !ownEndSent_ && inTransaction_;
}

// Whether a statement of the script's own ended the run's transaction since
// the connect, by the session's count.
void OdbcConnection::CheckTransactionEnds() {
    if (!countsEnds()) return;
    if (endsProven_) {  // by the last call, nothing having run since
        endsProven_ = false;
        return;
    }
    std::string now = endsAnswer_ ? *endsAnswer_ : transactionEnds();
    endsAnswer_.reset();
    if (now.find('/') == std::string::npos) throw Error(err::DatabaseError, Why::NoTransactionAnswer);
    const auto split = [](const std::string& text) {
        const std::size_t slash = text.find('/');
        return std::make_pair(text.substr(0, slash), text.substr(slash + 1));
    };
    const auto [rollbacksThen, commitsThen] = split(opening_.ends);
    const auto [rollbacks, commits] = split(now);
    const bool rolledBack = rollbacks != rollbacksThen, committed = commits != commitsThen;
    if (rolledBack && committed) throw Error(err::LineRolledBack, Why::LineCommittedAndRolledBack);
    if (rolledBack) throw Error(err::LineRolledBack, Why::LineRolledBackCounted);
    if (committed) throw Error(err::LineCommitted, Why::LineCommittedItself);
}

// A statement of the program's own that returns no rows, on a handle of its own.
void OdbcConnection::exec(const std::string& sql, const char* what) {
    const Handle st = allocate(SQL_HANDLE_STMT, dbc_, what, traits_);
    check(SQLExecDirect(st.get(), sqlText(sql), static_cast<SQLINTEGER>(sql.size())), st, what);
}

// What the session's settings make of statement text, from the server's
// own answer; a setting the run cannot follow ends it.
void OdbcConnection::followSettings(const std::string& settings) {
    if (!traits_.followSettings) return;
    if (const std::optional<Error> refused = traits_.followSettings(traits_.dialect, settings)) throw *refused;
    settings_ = settings;
}

std::string OdbcConnection::expectedAfterTableStatement(bool counted) const {
    std::string sql = withMark(traits_.checkInCall, mark_);
    sql.replace(sql.find("{settings}"), 10, binaryLiteral(settings_));
    sql.replace(sql.find("{ends}"), 6, counted ? traits_.transactionEndsValue + " = " + binaryLiteral(opening_.ends) : "true");
    return sql;
}

std::string OdbcConnection::endsUnmoved() const {
    std::string sql = withMark(traits_.endsCheckInCall, mark_);
    sql.replace(sql.find("{ends}"), 6, traits_.transactionEndsValue + " = " + binaryLiteral(opening_.ends));
    return sql;
}

// The rows a catalog call answers: of each, the columns that give the
// schema, name, kind and identity (0: none).
template <typename Call>
std::vector<CatalogObject> OdbcConnection::catalogRows(Call call, const std::array<SQLUSMALLINT, 4>& columns) {
    const Handle st = allocate(SQL_HANDLE_STMT, dbc_, "ListTables", traits_);
    check(call(st.get()), st, "ListTables");
    std::vector<CatalogObject> out;
    for (;;) {
        const SQLRETURN rc = SQLFetch(st.get());
        if (rc == SQL_NO_DATA) break;
        check(rc, st, "ListTables");
        std::string values[4];
        for (std::size_t i = 0; i < 4; ++i) {
            if (columns[i] == 0) continue;
            std::vector<char> text(1024);
            SQLLEN ind = 0;
            check(SQLGetData(st.get(), columns[i], SQL_C_CHAR, text.data(), static_cast<SQLLEN>(text.size()), &ind),
                  st, "ListTables");
            if (ind != SQL_NULL_DATA) values[i] = text.data();
        }
        if (!values[1].empty()) out.push_back({values[0], values[1], values[2], values[3]});
    }
    return out;
}

// The program's own question: the first column of its first row as text,
// nothing for NULL. Every failure throws, and so does an answer without a
// row: the run never reads "no answer" as one.
std::optional<std::string> OdbcConnection::ask(const std::string& sql, std::string* label) {
    return askRow(sql, 1, label).front();
}

// The same for the first columns of the row; a value is read whole, however long.
std::vector<std::optional<std::string>> OdbcConnection::askRow(const std::string& sql, SQLSMALLINT columns,
                                                               std::string* label) {
    if (unusable_) throw Error(err::DatabaseError, Why::UnreadRows);
    const Handle st = allocate(SQL_HANDLE_STMT, dbc_, "Execute", traits_);
    const SQLRETURN rc = SQLExecDirect(st.get(), sqlText(sql), static_cast<SQLINTEGER>(sql.size()));
    if (rc == SQL_ERROR && traits_.outOfSync) {
        // Rows an earlier statement left unread stand in the way: nothing
        // more may run on the connection, not even a rollback.
        const Diagnostics recs = readDiagnostics(SQL_HANDLE_STMT, st.get());
        if (std::any_of(recs.begin(), recs.end(), traits_.outOfSync)) {
            transactionEnded_ = true;
            unusable_ = true;
            throw Error(err::DatabaseError, Why::UnreadRowsAfter).wrap(makeError(recs, "Execute", traits_));
        }
        throw makeError(recs, "Execute", traits_);
    }
    check(rc, st, "Execute");
    const SQLRETURN fetched = SQLFetch(st.get());
    if (fetched == SQL_NO_DATA)
        throw Error(err::DatabaseError, Why::NoQueryRow, {sql});
    check(fetched, st, "Execute");
    if (label) {
        char name[128] = {};
        SQLSMALLINT length = 0;
        check(SQLColAttribute(st.get(), 1, SQL_DESC_LABEL, name, sizeof name - 1, &length, nullptr), st, "Execute");
        *label = name;
    }
    std::vector<std::optional<std::string>> out;
    for (SQLSMALLINT column = 1; column <= columns; ++column) {
        std::optional<std::string> value;
        for (;;) {
            char buf[256] = {};
            SQLLEN ind = 0;
            const SQLRETURN got =
                SQLGetData(st.get(), static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, buf, sizeof buf, &ind);
            if (got == SQL_NO_DATA && value) break;  // a long value, read to its end
            check(got, st, "Execute");
            if (ind == SQL_NULL_DATA) break;
            value = value.value_or("") + buf;
            if (got == SQL_SUCCESS) break;
        }
        out.push_back(std::move(value));
    }
    return out;
}

// The same, after a failure, where nothing is decided by the answer alone:
// a question that cannot be answered is "unknown" (nothing).
std::optional<std::string> OdbcConnection::askAfterFailure(const std::string& sql) {
    try {
        return ask(sql);
    } catch (const Error&) {
        return std::nullopt;  // told as an unknown by the caller, never as an answer
    }
}

// The first row of a query's result, as text, the last of its results
// that has rows; empty when it fails.
std::vector<std::string> OdbcConnection::queryRow(const std::string& sql, SQLSMALLINT columns) {
    std::vector<std::string> out;
    Handle st(SQL_HANDLE_STMT);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.get(), st.receive()))) return out;
    SQLRETURN rc = SQLExecDirect(st.get(), sqlText(sql), static_cast<SQLINTEGER>(sql.size()));
    while (SQL_SUCCEEDED(rc)) {
        SQLSMALLINT cols = 0;
        if (SQL_SUCCEEDED(SQLNumResultCols(st.get(), &cols)) && cols >= columns && SQL_SUCCEEDED(SQLFetch(st.get()))) {
            out.clear();
            for (SQLSMALLINT c = 1; c <= columns; ++c) {
                char buf[256] = {};
                SQLLEN ind = 0;
                const bool got = SQL_SUCCEEDED(SQLGetData(st.get(), c, SQL_C_CHAR, buf, sizeof buf, &ind));
                out.emplace_back(got && ind != SQL_NULL_DATA ? buf : "");
            }
        }
        rc = SQLMoreResults(st.get());
    }
    return out;
}

}  // namespace dbgen::odbc
