#include "db/odbc/OdbcConnection.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dbgen::odbc {

const char* const kUnreadRowsWords =
    "A statement returned rows that the driver did not read, so the connection cannot go on; nothing of the run is "
    "committed.";

namespace {

// Turns a driver's own attribute for reading through a cursor on for one
// statement. Turning it back is checked by the caller; after a failure of
// the statement it is tried only, the run ending anyway.
class CursorRead {
public:
    CursorRead(const Handle& dbc, SQLINTEGER attribute, const DatabaseTraits& traits)
        : dbc_(dbc), attribute_(attribute), traits_(traits) {
        if (attribute_ == 0) return;
        SQLINTEGER before = 0;
        check(SQLGetConnectAttr(dbc_.get(), attribute_, &before, SQL_IS_INTEGER, nullptr), dbc_, "Execute", traits_);
        if (before != 0) return;
        check(SQLSetConnectAttr(dbc_.get(), attribute_, reinterpret_cast<SQLPOINTER>(1), SQL_IS_INTEGER), dbc_,
              "Execute", traits_);
        changed_ = true;
    }
    void restore() {
        if (!changed_) return;
        changed_ = false;
        check(SQLSetConnectAttr(dbc_.get(), attribute_, reinterpret_cast<SQLPOINTER>(0), SQL_IS_INTEGER), dbc_,
              "Execute", traits_);
    }
    ~CursorRead() {
        if (changed_) SQLSetConnectAttr(dbc_.get(), attribute_, reinterpret_cast<SQLPOINTER>(0), SQL_IS_INTEGER);
    }
    CursorRead(const CursorRead&) = delete;
    CursorRead& operator=(const CursorRead&) = delete;

private:
    const Handle& dbc_;
    SQLINTEGER attribute_;
    const DatabaseTraits& traits_;
    bool changed_ = false;
};

}  // namespace

SQLHSTMT OdbcConnection::statement(const char* what) {
    if (!stmt_) stmt_ = allocate(SQL_HANDLE_STMT, dbc_, what, traits_);
    return stmt_.get();
}

void OdbcConnection::Execute(std::string_view sql, RowLimit limit) {
    requireOpen("Execute");
    if (unusable_) throw Error(err::DatabaseError, kUnreadRowsWords);
    if (sql.size() > static_cast<std::size_t>(INT32_MAX))
        throw Error(err::DatabaseError, "The statement is longer than ODBC can pass (2 GiB)");
    if (sql.empty())
        throw Error(err::DatabaseError,
                    "[HY090] The statement is empty: an empty line is a statement, and the driver manager "
                    "refuses it. Delete the line or start it with --");
    // Drivers cut a statement at a NUL byte; never run a truncated one.
    if (std::memchr(sql.data(), '\0', sql.size()))
        throw Error(err::DatabaseError, "the statement contains a NUL byte and was not run");
    settleMark();  // a line sent alone runs in the run's transaction itself
    if (limit == RowLimit::One) {
        // A probe gets a statement of its own, freed at once: some drivers keep
        // a read lock on the table until the statement is gone, and a drop follows.
        Handle probe = allocate(SQL_HANDLE_STMT, dbc_, "Execute", traits_);
        struct Free {
            Handle& h;
            std::mutex& cancelling;
            ~Free() {
                std::lock_guard<std::mutex> lock(cancelling);
                h.reset();
            }
        } freeProbe{probe, cancelMutex_};
        check(SQLSetStmtAttr(probe.get(), SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(1), SQL_IS_UINTEGER),
              probe, "Execute");
        // A driver that reads a whole result at execute time whatever the row
        // limit may have a way to read through a cursor instead.
        CursorRead cursorRead(dbc_, traits_.cursorProbeAttribute, traits_);
        run(probe.get(), sql);
        cursorRead.restore();
        return;
    }
    run(statement("Execute"), sql);
}

void OdbcConnection::Savepoint() {
    requireOpen("Savepoint");
    settleMark();
    if (traits_.savepointSet.empty()) return;
    runInternal(withMark(traits_.savepointSet, mark_));
    savepointSet_ = true;
}

void OdbcConnection::ReleaseSavepoint() {
    requireOpen("ReleaseSavepoint");
    if (!savepointSet_) return;
    savepointSet_ = false;
    runInternal(withMark(traits_.savepointRelease, mark_));
}

void OdbcConnection::RollbackToSavepoint() {
    requireOpen("RollbackToSavepoint");
    if (traits_.rollbackToSavepoint.empty()) return;
    try {
        if (!savepointSet_) throw Error(err::DatabaseError, "no savepoint was set");
        savepointSet_ = false;
        for (const std::string& sql : traits_.rollbackToSavepoint) runInternal(withMark(sql, mark_));
    } catch (const Error& e) {
        transactionEnded_ = true;
        throw Error(e.number(), "the database could not go back to the state before the failed statement, so "
                                "the run's transaction is lost: " + e.description());
    }
}

void OdbcConnection::ExecuteBatch(const std::vector<std::string_view>& statements) {
    requireOpen("ExecuteBatch");
    if (unusable_) throw Error(err::DatabaseError, kUnreadRowsWords);
    if (traits_.savepointSet.empty())
        throw Error(err::DatabaseError, "ExecuteBatch: the database has no savepoints to undo a failed call");
    // The mark in a call of its own, unless the call before set it at its
    // end: a database that parses a whole call first runs nothing of one
    // it cannot parse, its mark included.
    if (!chained_) runInternal(withMark(traits_.savepointSet, mark_));
    chained_ = false;
    savepointSet_ = true;
    const bool blocks = !traits_.blockMark.empty();
    // At most kBlockMarks marks a call: short calls get one per statement.
    const std::size_t span = blocks ? (statements.size() + kBlockMarks - 1) / kBlockMarks : 0;
    const std::string release = withMark(traits_.savepointRelease, mark_);
    const std::string next = withMark(traits_.savepointSet, mark_);
    const SQLHSTMT st = statement("ExecuteBatch");
    // Lines that together pass the server's limit go in several calls;
    // the mark set before them still undoes them all.
    std::string& text = batchText_;  // its room is kept from call to call
    std::vector<long>& owner = batchOwner_;  // the line of each statement of the call, -1 the run's own
    for (std::size_t first = 0; first < statements.size();) {
        text.clear();
        owner.clear();
        auto add = [&](std::string_view sql, long line) {
            if (!owner.empty()) text += "\n;";  // a line break ends a trailing "--" comment
            text += sql;
            owner.push_back(line);
        };
        std::size_t end = first;
        for (; end < statements.size(); ++end) {
            const std::string marker =
                blocks && (end - first) % span == 0 ? marked(traits_.blockMark, (end - first) / span) : "";
            const std::size_t grown = text.size() + marker.size() + statements[end].size() + 4;
            if (end > first && maxCall_ != 0 && grown + release.size() + next.size() + 4 > maxCall_) break;
            if (!marker.empty()) add(marker, -1);
            add(statements[end], static_cast<long>(end));
        }
        // The next call's mark rides at the end of this one; whatever
        // runs next that is not a joined call releases it first.
        if (end == statements.size()) {
            add(release, -1);
            add(next, -1);
        }
        std::size_t results = 0;
        try {
            results = run(st, text);
        } catch (Error& e) {
            throw callFailed(e, span, first, end);
        }
        if (results != owner.size())
            throw Error(err::BatchResults, "the driver returned " + std::to_string(results) + " results for " +
                                               std::to_string(owner.size()) + " statements sent together");
        first = end;
    }
    chained_ = true;
}

// A failed call is undone to the mark before it, and its error names
// the failing line where the database tells it: by the results before
// the error, where the database stops a call at its first failing
// statement and tells that statement's own error; by the block marks,
// where it tells nothing: the last one standing is gone back to, and
// where it stands before a single statement, that one failed; otherwise
// the caller learns the block. No mark at all: nothing of the call ran
// (it did not parse).
Error OdbcConnection::callFailed(Error& e, std::size_t span, std::size_t first, std::size_t end) {
    const std::optional<std::size_t> told = e.failedStatement();
    e.notInCall();
    if (e.number() == err::ConnectionLost || cancelled_ || unusable_) return e;
    std::optional<std::size_t> line;
    if (!traits_.lastErrorQuery.empty() && told && *told < batchOwner_.size() && batchOwner_[*told] >= 0)
        line = static_cast<std::size_t>(batchOwner_[*told]);
    if (!line && span > 0) {
        for (std::size_t k = (end - first - 1) / span + 1; k-- > 0;) {
            try {
                runInternal(marked(traits_.blockMarkRollback, k));
            } catch (const Error& r) {
                if (r.number() == err::ConnectionLost || connectionDead()) return e;
                continue;  // the call stopped before this mark
            }
            const std::size_t from = first + k * span, to = std::min(from + span, end);
            if (to - from == 1) return e.inCall(from);
            return e.inBlock(from, to);
        }
        RollbackToSavepoint();
        if (first == 0) e.ranNothing();
        return e;
    }
    if (!line) {
        RollbackToSavepoint();
        return e;
    }
    // A server that ends the whole transaction on some errors (a deadlock,
    // a lock wait timeout where it is set so) leaves no mark to go back
    // to: the transaction is over, and the line's own error is the news.
    if (transactionEnded_) savepointSet_ = false;
    // Safe to pass over: the run ends at this line either way, and a failed
    // return to the mark leaves TransactionIntact() false, which the engine
    // reads before it words what the database kept.
    try {
        RollbackToSavepoint();
    } catch (const Error&) {
    }
    if (traits_.quotedCallCut) {
        if (const std::optional<std::string> cut = traits_.quotedCallCut(e.description())) {
            Error trimmed(e.number(), *cut);
            trimmed.at(e.line(), e.cause()).diagnostic(e.sqlState(), e.nativeError());
            return trimmed.inCall(*line);
        }
    }
    return e.inCall(*line);
}

// Runs one text and reads every result it gives, so that nothing is left
// on the connection for the next call to trip over; the first error stops
// the reading (the database ran nothing after it) and is thrown with the
// number of results read before it. The handle is registered for
// Cancel() while it runs.
std::size_t OdbcConnection::run(SQLHSTMT st, std::string_view sql) {
    running_ = st;
    if (cancelled_) {
        running_ = SQL_NULL_HANDLE;
        throw Error(err::Cancelled, "The statement was not run: the run was aborted");
    }
    if (unusable_) {
        running_ = SQL_NULL_HANDLE;
        throw Error(err::DatabaseError, "The statement was not run: an earlier statement's rows were left "
                                        "unread, and the connection cannot go on");
    }
    SQLRETURN rc = SQLExecDirect(st, sqlText(sql), static_cast<SQLINTEGER>(sql.size()));
    running_ = SQL_NULL_HANDLE;
    std::size_t results = 0;
    for (;;) {
        if (!(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA)) {
            Error e = callError(st, rc, results);
            SQLFreeStmt(st, SQL_CLOSE);
            throw e.inCall(results);
        }
        ++results;
        rc = SQLMoreResults(st);
        if (rc == SQL_NO_DATA) break;
    }
    odbc::check(SQLFreeStmt(st, SQL_CLOSE), SQL_HANDLE_STMT, st, "Execute", traits_);
    return results;
}

// A marker statement of the run's own for the call's statement `index`.
std::string OdbcConnection::marked(const std::string& pattern, std::size_t index) const {
    std::string sql = withMark(pattern, mark_);
    const long long value = static_cast<long long>(index);
    const std::size_t at = sql.find("{value}");
    if (at != std::string::npos) sql.replace(at, 7, std::to_string(value));
    return sql;
}

// The error of the statement after `passed` results. A driver that tells
// a later statement's error without its state and number gets them from
// the server, on the same connection before anything else runs.
Error OdbcConnection::callError(SQLHSTMT st, SQLRETURN rc, std::size_t passed) {
    if (rc == SQL_INVALID_HANDLE) return Error(err::DatabaseError, "Execute: invalid handle");
    Diagnostics recs = readDiagnostics(SQL_HANDLE_STMT, st);
    if (traits_.outOfSync && std::any_of(recs.begin(), recs.end(), traits_.outOfSync)) {
        // Nothing more runs on this connection, not even a rollback, which
        // would wait for ever: the server undoes the transaction when the
        // connection closes.
        transactionEnded_ = true;
        unusable_ = true;
        Error e = makeError(recs, "Execute", traits_);
        return Error(e.number(), e.description() + ". " + kUnreadRowsWords);
    }
    if (passed > 0 && !traits_.lastErrorQuery.empty() && !recs.empty() && recs.front().native == 0) {
        SQLFreeStmt(st, SQL_CLOSE);
        const std::vector<std::string> row = queryRow(traits_.lastErrorQuery, 2);
        if (row.size() == 2 && !row[1].empty() && row[1] != "0") {
            recs.front().state = row[0];
            recs.front().native = static_cast<std::int32_t>(std::strtol(row[1].c_str(), nullptr, 10));
        }
    }
    for (const DiagRecord& r : recs)
        if (r.state.compare(0, 2, "40") == 0) transactionEnded_ = true;  // the database rolled back
    Error e = lostIfDead(makeError(recs, "Execute", traits_));
    // A statement refused for a privilege (class 28) is its line's error,
    // not a refused login.
    if (e.number() == err::LoginRefused) {
        Error line(err::DatabaseError, e.description());
        line.diagnostic(e.sqlState(), e.nativeError());
        return line;
    }
    return e;
}

// The mark the last joined call set for a next one that is not coming.
void OdbcConnection::settleMark() {
    if (!chained_) return;
    chained_ = false;
    savepointSet_ = false;
    runInternal(withMark(traits_.savepointRelease, mark_));
}

// A statement of the run's own (a savepoint), on the run's statement handle.
void OdbcConnection::runInternal(const std::string& sql) { run(statement("Savepoint"), sql); }

}  // namespace dbgen::odbc
