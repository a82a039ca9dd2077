// unixODBC implementation of Connection. Every SQL* call goes through
// check(), which turns a failure into dbgen::Error using the one mapping
// table below.
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/Databases.h"
#include "db/Error.h"
#include "db/OdbcIni.h"
#include "db/SqliteSettings.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dbgen {
namespace {

struct DiagRecord {
    std::string state;
    SQLINTEGER native = 0;
    std::string message;
};

std::vector<DiagRecord> readDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<DiagRecord> out;
    if (handle == SQL_NULL_HANDLE) return out;
    for (SQLSMALLINT i = 1; i < 64; ++i) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLCHAR> text(512);
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, text.data(),
                                     static_cast<SQLSMALLINT>(text.size()), &len);
        if (rc == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(text.size())) {
            text.assign(static_cast<size_t>(len) + 1, 0);
            rc = SQLGetDiagRec(type, handle, i, state, &native, text.data(),
                               static_cast<SQLSMALLINT>(text.size()), &len);
        }
        if (!SQL_SUCCEEDED(rc)) break;
        size_t n = std::min<size_t>(std::max<SQLSMALLINT>(len, 0), text.size() - 1);
        DiagRecord r;
        r.state.assign(reinterpret_cast<char*>(state), strnlen(reinterpret_cast<char*>(state), 5));
        r.native = native;
        r.message.assign(reinterpret_cast<char*>(text.data()), n);
        while (!r.message.empty() && (r.message.back() == '\n' || r.message.back() == '\r'))
            r.message.pop_back();
        out.push_back(std::move(r));
    }
    return out;
}

bool contains(const std::string& hay, const char* needle) {
    return hay.find(needle) != std::string::npos;
}

// The single place where driver diagnostics become the program's numbers.
std::int32_t numberFor(const DiagRecord& r) {
    const std::string& s = r.state;
    if (s == "IM002") return err::DataSourceNotFound;
    if (s.size() == 5 && s.compare(0, 2, "28") == 0) return err::LoginRefused;
    // psqlODBC reports every connection failure as 08001.
    if (s == "08001" && (contains(r.message, "password authentication failed") ||
                         contains(r.message, "no password supplied")))
        return err::LoginRefused;
    if (s == "42S02" || s == "S0002" || s == "42P01") return err::TableNotFound;
    if (s == "HY000" && r.native == 1 && contains(r.message, "no such table:"))
        return err::TableNotFound;
    // 08001 and 08004 refuse a connection at Open; the others break an open one.
    if (s.size() == 5 && s.compare(0, 2, "08") == 0 && s != "08001" && s != "08004") return err::ConnectionLost;
    return 0;
}

bool isNotPrimary(const DiagRecord& r) { return r.native == 1180 && contains(r.message, "Primary Component"); }

// What an error of a cluster or a pooler means for the run, in words; empty
// for any other error.
std::string explanationFor(const DiagRecord& r) {
    const std::string& s = r.state;
    if (s == "40001" || s == "40P01")
        return "Another session or cluster node aborted the run's transaction with a conflicting change "
               "(serialization failure or deadlock): nothing of the run is committed, and running it again may "
               "succeed";
    if (r.native == 1105 && contains(r.message, "Maximum writeset size exceeded"))
        return "The run's transaction is larger than the cluster's writeset limit (wsrep_max_ws_size), so the "
               "cluster refused it and nothing of it is committed. Let the cluster replicate it in parts "
               "(streaming replication): add InitStmt=set session wsrep_trx_fragment_size=1048576 (in bytes, "
               "well below the limit) to the data source, or raise wsrep_max_ws_size on every node";
    // A node cut off from the rest of its cluster refuses work with 08S01.
    if (r.native == 1047 && contains(r.message, "WSREP"))
        return "The cluster node lost contact with the rest of its cluster. Use another node, or run it again "
               "once this one has rejoined";
    // While the run replicated, the node was outside the primary component:
    // cut off, or for a moment while another node left. Which of the two is
    // asked of the node itself (clusterStatusQuery).
    if (isNotPrimary(r))
        return "The cluster node was not in the cluster's primary component while it replicated the run (another "
               "node left the cluster, or this one was cut off from the others)";
    if (r.native == 4165)
        return "The cluster requires a primary key on every table (wsrep_mode=REQUIRED_PRIMARY_KEY): give the "
               "table a primary key";
    // Connector/ODBC's words for a server that took the connection and sent
    // no greeting within the login timeout (110: timed out).
    if (r.native == 2013 && contains(r.message, "handshake") && contains(r.message, "system error: 110"))
        return "The server took the connection but did not answer the login within the login timeout "
               "(LoginTimeout or CONN_TIMEOUT in the data source, 20 s unless set there)";
    if (contains(r.message, "statement pooling"))
        return "The connection goes through a pooler in statement pooling mode, which cannot carry a "
               "transaction, and the run needs one: use session or transaction pooling for this data source";
    return {};
}

const char* const kConnectionLostWords = "The connection to the database was lost";

Error makeError(const std::vector<DiagRecord>& recs, const char* what) {
    std::int32_t number = 0;
    const DiagRecord* deciding = recs.empty() ? nullptr : &recs.front();
    for (const auto& r : recs) {
        number = numberFor(r);
        if (number != 0) {
            deciding = &r;
            break;
        }
    }
    if (number == 0) number = err::DatabaseError;
    std::string desc, words;
    for (const auto& r : recs) {
        if (!desc.empty()) desc += "; ";
        desc += "[" + r.state + "] " + r.message + " (native error " + std::to_string(r.native) + ")";
        if (words.empty()) words = explanationFor(r);
    }
    if (desc.empty()) desc = std::string(what) + " failed without a diagnostic record";
    if (words.empty() && number == err::ConnectionLost) words = kConnectionLostWords;
    if (!words.empty()) desc += ". " + words + ".";
    Error e(number, desc);
    if (deciding) e.diagnostic(deciding->state, deciding->native);
    return e;
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) return;
    if (rc == SQL_INVALID_HANDLE)
        throw Error(err::DatabaseError, std::string(what) + ": invalid handle");
    throw makeError(readDiagnostics(type, handle), what);
}

constexpr const char* kUnreadRowsWords =
    "A statement returned rows that the driver did not read, so the connection cannot go on; nothing of the run is "
    "committed.";

// A name for the run's own savepoint and marker that no script can know.
std::string unguessableName() {
    unsigned char bytes[12] = {};
    if (FILE* f = std::fopen("/dev/urandom", "rb")) {
        if (std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes) bytes[0] ^= 1;
        std::fclose(f);
    }
    static const char hex[] = "0123456789abcdef";
    std::string name = "dbgen_";
    for (unsigned char b : bytes) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name;
}

// A driver that echoes the connection string in a message would show the
// password: such a message is replaced, never edited.
void dropEchoedConnectionStrings(Error& e) {
    std::string lower = e.description();
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("pwd=") != std::string::npos || lower.find("password=") != std::string::npos)
        e = Error(e.number(), "The driver refused the connection; its message repeated the connection string "
                              "and is not shown")
                .diagnostic(e.sqlState(), e.nativeError());
}

// A user ID or password is a value: a driver that reads ';', '{' or '}'
// inside it as the end of the value would take the rest as options.
void refuseAttributeText(const std::string& value, const char* what) {
    if (value.find_first_of(";{}") != std::string::npos)
        throw Error(err::InvalidArgument,
                    std::string("The ") + what +
                        " contains ';', '{' or '}', which a connection string cannot carry safely. Use a named "
                        "data source instead: there the user ID and password are passed apart from it.");
}

// Turns psqlODBC's declare/fetch mode on for one statement, then back.
class DeclareFetch {
public:
    DeclareFetch(SQLHDBC dbc, bool enable) : dbc_(dbc) {
        if (!enable) return;
        SQLINTEGER before = 0;
        if (!SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, kAttr, &before, SQL_IS_INTEGER, nullptr)) || before != 0) return;
        changed_ = SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, kAttr, reinterpret_cast<SQLPOINTER>(1), SQL_IS_INTEGER));
    }
    ~DeclareFetch() {
        if (changed_) SQLSetConnectAttr(dbc_, kAttr, reinterpret_cast<SQLPOINTER>(0), SQL_IS_INTEGER);
    }
    DeclareFetch(const DeclareFetch&) = delete;
    DeclareFetch& operator=(const DeclareFetch&) = delete;

private:
    static constexpr SQLINTEGER kAttr = 65539;  // psqlODBC's SQL_ATTR_PGOPT_USE_DECLAREFETCH
    SQLHDBC dbc_;
    bool changed_ = false;
};

// The user's connection, with the run's own values of traits.connectSettings
// made from the ones it gives; "" where a user ID or password a connection
// string cannot carry as it stands keeps the data source's own connection.
std::string tunedConnectionString(const DatabaseTraits& traits, const std::string& source, bool isConnString,
                                  const std::string& user, const std::string& password, unsigned loginTimeout) {
    std::string cs, dsn;
    if (isConnString) {
        cs = source + (source.back() == ';' ? "" : ";");
        dsn = attributeOf(source, "DSN");
    } else if (source.find_first_of(";{}[]") == std::string::npos && plainAttribute(user) &&
               plainAttribute(password)) {
        cs = "DSN=" + source + ";";
        dsn = source;
    } else {
        return {};
    }
    // Drivers differ in which of two values of a key they take: the user's
    // own goes, and the run's stands alone.
    if (isConnString)
        for (const DatabaseTraits::ConnectSetting& s : traits.connectSettings) cs = withoutAttribute(cs, s.key);
    for (const DatabaseTraits::ConnectSetting& s : traits.connectSettings) {
        std::string given = isConnString ? attributeOf(source, s.key) : std::string();
        if (given.empty() && !dsn.empty()) given = odbcIniValue(dsn, s.key);
        cs += s.key + "=" + s.value(given, loginTimeout) + ";";
    }
    return cs;
}

bool sameSettings(const DatabaseTraits& a, const DatabaseTraits& b) {
    if (a.connectSettings.size() != b.connectSettings.size()) return false;
    for (std::size_t i = 0; i < a.connectSettings.size(); ++i)
        if (a.connectSettings[i].key != b.connectSettings[i].key) return false;
    return true;
}

class OdbcConnection final : public Connection {
public:
    ~OdbcConnection() override {
        freeStatement();
        if (dbc_ != SQL_NULL_HANDLE) {
            if (connected_) {
                if (inTransaction_ && !unusable_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
                SQLDisconnect(dbc_);
            }
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }

    void Open(const std::string& source, const std::string& user,
              const std::string& password) override {
        const bool isConnString = source.find('=') != std::string::npos;
        // The text is not echoed: a connection string may carry a password.
        if (source.empty())
            throw Error(err::DataSourceNotFound, "[IM002] Data source name not found: no name was given")
                .diagnostic("IM002", 0);
        if (isConnString && !namesSourceOrDriver(source))
            throw Error(err::DataSourceNotFound,
                        "[IM002] Data source name not found: the connection string names no data source or driver")
                .diagnostic("IM002", 0);
        if (isConnString) {
            refuseAttributeText(user, "user ID");
            refuseAttributeText(password, "password");
        }
        allocate();
        setTimeouts(source, isConnString);
        allowSqlExtensionLoadingHere(dataSourceSetting(source, isConnString, "AllowLoadExtension") == "1");
        struct Reset {
            ~Reset() { allowSqlExtensionLoadingHere(false); }
        } reset;
        // The driver the data source names decides the run's own setting, so
        // that a single connect is enough; its own name after the connect is
        // what counts, and where the two disagree the run connects again.
        const DatabaseTraits expected =
            traitsForDriver(isConnString ? configuredDriver(attributeOf(source, "DRIVER"), attributeOf(source, "DSN"))
                                         : configuredDriver(std::string(), source));
        connectAs(expected, source, isConnString, user, password);
        SQLUSMALLINT txn = SQL_TC_ALL;
        if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_TXN_CAPABLE, &txn, sizeof txn, nullptr)))
            rollsBackTableChanges_ = txn == SQL_TC_ALL;
        SQLCHAR driver[256] = {};
        SQLSMALLINT len = 0;
        traits_ = SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_DRIVER_NAME, driver, sizeof driver, &len))
                      ? traitsForDriver(reinterpret_cast<char*>(driver))
                      : DatabaseTraits{};
        if (!sameSettings(traits_, expected)) {
            // Connect again with the run's own setting (or without a setting
            // meant for another driver).
            SQLDisconnect(dbc_);
            connected_ = false;
            connectAs(traits_, source, isConnString, user, password);
        }
        if (dataSourceSetting(source, isConnString, "AllowLocalInfile") == "1") traits_.dialect.refuseLocalFiles = false;
        maxCall_ = 0;
        if (!traits_.maxCallQuery.empty()) {
            // Room for the packet's header and the command byte.
            const unsigned long long limit = std::strtoull(queryText(traits_.maxCallQuery).value_or("0").c_str(), nullptr, 10);
            if (limit > kPacketRoom) maxCall_ = static_cast<std::size_t>(limit - kPacketRoom);
        }
    }

    // Connects with the run's own traits.connectSettings where there are
    // some and they can be given; the data source itself is left as it is.
    void connectAs(const DatabaseTraits& traits, const std::string& source, bool isConnString,
                   const std::string& user, const std::string& password) {
        const std::string tuned =
            traits.connectSettings.empty()
                ? std::string()
                : tunedConnectionString(traits, source, isConnString, user, password, loginTimeout_);
        tuned_ = !tuned.empty();
        try {
            if (tuned_) connect(tuned, std::string(), user, password);
            else if (isConnString) connect(source, std::string(), user, password);
            else connect(std::string(), source, user, password);
        } catch (Error& e) {
            dropEchoedConnectionStrings(e);
            // SQLite's "cannot open" names neither the file nor the cause.
            if (traits.inProcess && e.description().find("(native error 14)") != std::string::npos)
                throw Error(e.number(), e.description() + ": " +
                                            fileCannotOpen(isConnString ? attributeOf(source, "Database")
                                                                        : odbcIniValue(source, "Database")));
            throw;
        }
    }

    static std::string fileCannotOpen(const std::string& file) {
        if (file.empty()) return "the data source names no database file (Database=)";
        const std::filesystem::path path(file);
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        std::string why;
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec))
            why = folder.string() + (std::filesystem::exists(folder, ec) ? " is not a folder" : " does not exist");
        else if (std::filesystem::exists(path, ec) && ::access(file.c_str(), R_OK | W_OK) != 0)
            why = std::strerror(errno);
        else if (::access(folder.c_str(), W_OK | X_OK) != 0)
            why = "its folder " + folder.string() + " is not writable: " + std::strerror(errno);
        return "the SQLite file " + file + " could not be opened" + (why.empty() ? std::string() : ": " + why) +
               " (its folder must exist and be writable)";
    }

    void BeginTrans() override {
        requireOpen("BeginTrans");
        check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                SQL_IS_UINTEGER),
              SQL_HANDLE_DBC, dbc_, "BeginTrans");
        endTransaction();
        inTransaction_ = true;
    }

    void Execute(std::string_view sql, RowLimit limit) override {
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
            SQLHSTMT probe = SQL_NULL_HANDLE;
            check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &probe), SQL_HANDLE_DBC, dbc_, "Execute");
            struct Free {
                SQLHSTMT h;
                std::mutex& cancelling;
                ~Free() {
                    std::lock_guard<std::mutex> lock(cancelling);
                    SQLFreeHandle(SQL_HANDLE_STMT, h);
                }
            } freeProbe{probe, cancelMutex_};
            check(SQLSetStmtAttr(probe, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(1), SQL_IS_UINTEGER),
                  SQL_HANDLE_STMT, probe, "Execute");
            // psqlODBC reads a whole result at execute time whatever the row limit;
            // with its declare/fetch option it reads through a cursor instead.
            DeclareFetch cursorRead(dbc_, traits_.cursorProbe);
            run(probe, sql);
            return;
        }
        if (stmt_ == SQL_NULL_HANDLE)
            check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_HANDLE_DBC, dbc_, "Execute");
        run(stmt_, sql);
    }

    // With run(): either the statement sees cancelled_ before it starts, or
    // this sees it running. The mutex keeps its handle from being freed meanwhile.
    void Cancel() override {
        cancelled_ = true;
        std::lock_guard<std::mutex> lock(cancelMutex_);
        if (const SQLHSTMT st = running_.load()) SQLCancel(st);
    }

    bool TransactionIntact() override { return !transactionEnded_; }

    bool RollsBackTableChanges() const override { return rollsBackTableChanges_; }
    SqlDialect Dialect() const override { return traits_.dialect; }
    bool InProcess() const override { return traits_.inProcess; }
    JoinKinds LinesJoinable() const override { return tuned_ ? traits_.joins : JoinKinds::None; }

    void Savepoint() override {
        requireOpen("Savepoint");
        settleMark();
        if (traits_.savepointSet.empty()) return;
        runInternal(withMark(traits_.savepointSet, mark_));
        savepointSet_ = true;
    }

    void ReleaseSavepoint() override {
        requireOpen("ReleaseSavepoint");
        if (!savepointSet_) return;
        savepointSet_ = false;
        runInternal(withMark(traits_.savepointRelease, mark_));
    }

    void RollbackToSavepoint() override {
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

    void ExecuteBatch(const std::vector<std::string_view>& statements) override {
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
        if (stmt_ == SQL_NULL_HANDLE)
            check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_HANDLE_DBC, dbc_, "ExecuteBatch");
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
                results = run(stmt_, text);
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
    Error callFailed(Error& e, std::size_t span, std::size_t first, std::size_t end) {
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
        try {
            RollbackToSavepoint();
        } catch (const Error&) {
        }
        // A server that quotes the text "near" a syntax error quotes the
        // rest of the call; the line alone ends where its separator starts.
        std::string text = e.description();
        const std::size_t cut = text.find("\n;");
        const std::size_t close = cut == std::string::npos ? cut : text.find("' at line", cut);
        if (close != std::string::npos) {
            text.erase(cut, close - cut);
            Error trimmed(e.number(), text);
            trimmed.at(e.line(), e.cause()).diagnostic(e.sqlState(), e.nativeError());
            return trimmed.inCall(*line);
        }
        return e.inCall(*line);
    }

    Catalog ListTables() override {
        if (unusable_) throw Error(err::DatabaseError, "an earlier statement's rows were left unread");
        requireOpen("ListTables");
        Catalog out;
        SQLCHAR catalog[512] = {};
        SQLINTEGER catalogLen = 0;
        const bool haveCatalog =
            traits_.tablesInCurrentCatalog &&
            SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog - 1, &catalogLen)) &&
            catalog[0] != 0;
        if (haveCatalog) out.home = reinterpret_cast<const char*>(catalog);
        std::optional<Error> refused;
        for (const std::string& q : traits_.catalogQueries) {
            try {
                out.objects = catalogRows([&](SQLHSTMT st) { return SQLExecDirect(st, sqlText(q), SQL_NTS); }, {1, 2, 3, 4});
                out.query = static_cast<int>(&q - traits_.catalogQueries.data());
                return out;
            } catch (const Error& e) {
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
        for (CatalogObject& o : out.objects)
            o.kind = o.kind == "VIEW" ? "view" : "table";
        return out;
    }

    std::optional<bool> TransactionOpen() override {
        if (traits_.inTransactionQuery.empty() || !connected_) return std::nullopt;
        std::string label;
        const std::optional<std::string> v = queryText(withMark(traits_.inTransactionQuery, mark_), &label);
        if (!v) return std::nullopt;
        // The answer names the run's mark, or it is the rows of an earlier
        // statement that the driver left unread: every answer on the
        // connection is then one behind, and nothing more may run on it.
        if (label != mark_) {
            transactionEnded_ = true;
            unusable_ = true;
            return std::nullopt;
        }
        return *v != "0";
    }

    bool BeginReadOnlyTrans() override {
        BeginTrans();
        if (traits_.beginReadOnly.empty()) return false;
        Execute(traits_.beginReadOnly, RowLimit::All);
        undoReadOnly_ = !traits_.endReadOnly.empty();
        return true;
    }

    void CommitTrans() override {
        requireOpen("CommitTrans");
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
            const std::vector<DiagRecord> recs =
                rc == SQL_INVALID_HANDLE ? std::vector<DiagRecord>{} : readDiagnostics(SQL_HANDLE_DBC, dbc_);
            Error e = lostIfDead(rc == SQL_INVALID_HANDLE ? Error(err::DatabaseError, "CommitTrans: invalid handle")
                                                          : makeError(recs, "CommitTrans"));
            if (e.number() != err::ConnectionLost && std::any_of(recs.begin(), recs.end(), isNotPrimary))
                e = withClusterStatus(e);
            // A cluster that refuses a writeset too large rolls the transaction back.
            if (std::any_of(recs.begin(), recs.end(), [](const DiagRecord& r) {
                    return r.native == 1105 && contains(r.message, "Maximum writeset size exceeded");
                }) ||
                (traits_.refusedCommitRollsBack && !recs.empty() && e.number() != err::ConnectionLost))
                transactionEnded_ = true;
            throw e;
        }
        endTransaction();
        // Some drivers report a commit as done on a connection that is already lost.
        if (connectionDead())
            throw Error(err::ConnectionLost,
                        std::string("CommitTrans: ") + kConnectionLostWords + " during the commit");
    }

    void RollbackTrans() override {
        if (unusable_) {
            dropConnection();
            endTransaction();
            return;
        }
        requireOpen("RollbackTrans");
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_INVALID_HANDLE) {
            // SQLite rolls a transaction back itself when a cancelled statement
            // was writing: what the rollback was for has happened.
            const std::vector<DiagRecord> recs = readDiagnostics(SQL_HANDLE_DBC, dbc_);
            const bool alreadyGone = std::any_of(recs.begin(), recs.end(), [](const DiagRecord& r) {
                return contains(r.message, "no transaction is active");
            });
            if (!alreadyGone) throw lostIfDead(makeError(recs, "RollbackTrans"));
            // The driver still counts the transaction as open and would refuse
            // to disconnect: give it one to end.
            SQLHSTMT st = SQL_NULL_HANDLE;
            if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st))) {
                if (SQL_SUCCEEDED(SQLExecDirect(st, sqlText("begin"), SQL_NTS)))
                    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
                SQLFreeHandle(SQL_HANDLE_STMT, st);
            }
        } else {
            check(rc, SQL_HANDLE_DBC, dbc_, "RollbackTrans");
        }
        endTransaction();
        if (undoReadOnly_) {
            queryText(traits_.endReadOnly);
            undoReadOnly_ = false;
        }
    }

    void Close() override {
        if (unusable_) {
            dropConnection();
            return;
        }
        requireOpen("Close");
        freeStatement();
        SQLRETURN rc = SQLDisconnect(dbc_);
        if (!SQL_SUCCEEDED(rc)) {
            // An open transaction blocks the disconnect; closing means abandoning it.
            SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
            inTransaction_ = false;
            rc = SQLDisconnect(dbc_);
        }
        check(rc, SQL_HANDLE_DBC, dbc_, "Close");
        connected_ = false;
    }

    bool ReadOnly() override {
        requireOpen("ReadOnly");
        return !traits_.readOnlyQuery.empty() && queryText(traits_.readOnlyQuery) == "1";
    }

    // A pooler in statement pooling mode ends the client's connection once a
    // statement leaves a transaction open; the second statement finds it gone.
    void VerifyTransaction() override {
        if (!traits_.checkPoolerKeepsTransaction || !inTransaction_) return;
        for (int i = 0; i < 2; ++i) {
            if (!queryText("select 1") && connectionDead())
                throw Error(err::ConnectionLost,
                            std::string(kConnectionLostWords) +
                                " as soon as a transaction was open, which is what a pooler in statement pooling "
                                "mode does: it cannot carry a transaction, and the run needs one. Use session or "
                                "transaction pooling for this data source");
        }
        // The check's own transaction: the run's begins with its first line.
        check(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_, "BeginTrans");
    }

    std::string CommitToken() override {
        if (traits_.commitTokenQuery.empty() || !inTransaction_) return {};
        return queryText(traits_.commitTokenQuery).value_or(std::string());
    }

    Outcome CommitOutcome(const std::string& token) override {
        if (!traits_.outcomeQuery || token.empty() ||
            token.find_first_not_of("0123456789") != std::string::npos)
            return Outcome::Unknown;
        const std::optional<std::string> status = queryText(OutcomeQuery(token));
        if (status == "committed") return Outcome::Committed;
        if (status == "aborted") return Outcome::RolledBack;
        if (status == "in progress") return Outcome::Open;
        return Outcome::Unknown;  // too old to tell, or not asked
    }

    bool ClusterNode() override {
        return connected_ && !traits_.clusterNodeQuery.empty() && queryText(traits_.clusterNodeQuery) == "1";
    }

    std::string OutcomeQuery(const std::string& token) const override {
        if (token.empty() || !traits_.outcomeQuery) return {};
        return traits_.outcomeQuery(token);
    }

private:
    // The node's own word on where it stands in its cluster now.
    Error withClusterStatus(const Error& e) {
        if (traits_.clusterStatusQuery.empty()) return e;
        const std::optional<std::string> status = queryText(traits_.clusterStatusQuery);
        std::string words;
        if (status == "Primary")
            words = " The node is in the primary component now: the connection is alive, and only another node left.";
        else if (status)
            words = " The node is cut off from the rest of its cluster now. Use another node, or run it again once "
                    "this one has rejoined.";
        if (words.empty()) return e;
        Error out(e.number(), e.description() + words);
        out.diagnostic(e.sqlState(), e.nativeError());
        return out;
    }

    bool connectionDead() {
        SQLUINTEGER dead = SQL_CD_FALSE;
        return SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr)) &&
               dead == SQL_CD_TRUE;
    }

    // A failure on a connection the driver now knows to be dead says so.
    Error lostIfDead(const Error& e) {
        if (e.number() == err::ConnectionLost || !connected_ || !connectionDead()) return e;
        Error lost(err::ConnectionLost, e.description() + ". " + kConnectionLostWords + ".");
        lost.diagnostic(e.sqlState(), e.nativeError());
        return lost;
    }

    // First column of the first row as text; nothing when the query fails.
    // The rows a catalog call answers: of each, the columns that give the
    // schema, name, kind and identity (0: none).
    template <typename Call>
    std::vector<CatalogObject> catalogRows(Call call, const std::array<SQLUSMALLINT, 4>& columns) {
        SQLHSTMT st = SQL_NULL_HANDLE;
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st), SQL_HANDLE_DBC, dbc_, "ListTables");
        struct Free {
            SQLHSTMT h;
            ~Free() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
        } freeIt{st};
        check(call(st), SQL_HANDLE_STMT, st, "ListTables");
        std::vector<CatalogObject> out;
        for (;;) {
            const SQLRETURN rc = SQLFetch(st);
            if (rc == SQL_NO_DATA) break;
            check(rc, SQL_HANDLE_STMT, st, "ListTables");
            std::string values[4];
            for (std::size_t i = 0; i < 4; ++i) {
                if (columns[i] == 0) continue;
                std::vector<char> text(1024);
                SQLLEN ind = 0;
                check(SQLGetData(st, columns[i], SQL_C_CHAR, text.data(), static_cast<SQLLEN>(text.size()), &ind),
                      SQL_HANDLE_STMT, st, "ListTables");
                if (ind != SQL_NULL_DATA) values[i] = text.data();
            }
            if (!values[1].empty()) out.push_back({values[0], values[1], values[2], values[3]});
        }
        return out;
    }

    std::optional<std::string> queryText(const std::string& sql, std::string* label = nullptr) {
        if (unusable_) return std::nullopt;
        SQLHSTMT st = SQL_NULL_HANDLE;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st))) return std::nullopt;
        std::optional<std::string> out;
        if (SQL_SUCCEEDED(SQLExecDirect(st, sqlText(sql), static_cast<SQLINTEGER>(sql.size()))) &&
            SQL_SUCCEEDED(SQLFetch(st))) {
            if (label) {
                char name[128] = {};
                SQLSMALLINT length = 0;
                if (SQL_SUCCEEDED(SQLColAttribute(st, 1, SQL_DESC_LABEL, name, sizeof name - 1, &length, nullptr)))
                    *label = name;
            }
            char buf[128] = {};
            SQLLEN ind = 0;
            if (SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind)) && ind != SQL_NULL_DATA)
                out = std::string(buf);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return out;
    }

    // Runs one text and reads every result it gives, so that nothing is left
    // on the connection for the next call to trip over; the first error stops
    // the reading (the database ran nothing after it) and is thrown with the
    // number of results read before it. The handle is registered for
    // Cancel() while it runs.
    std::size_t run(SQLHSTMT st, std::string_view sql) {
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
        SQLFreeStmt(st, SQL_CLOSE);
        return results;
    }

    // A marker statement of the run's own for the call's statement `index`.
    std::string marked(const std::string& pattern, std::size_t index) const {
        std::string sql = withMark(pattern, mark_);
        const long long value = static_cast<long long>(index);
        const std::size_t at = sql.find("{value}");
        if (at != std::string::npos) sql.replace(at, 7, std::to_string(value));
        return sql;
    }

    // The error of the statement after `passed` results. A driver that tells
    // a later statement's error without its state and number gets them from
    // the server, on the same connection before anything else runs.
    Error callError(SQLHSTMT st, SQLRETURN rc, std::size_t passed) {
        if (rc == SQL_INVALID_HANDLE) return Error(err::DatabaseError, "Execute: invalid handle");
        std::vector<DiagRecord> recs = readDiagnostics(SQL_HANDLE_STMT, st);
        // Connector/ODBC's words once an earlier statement's rows were left
        // unread ("out of sync", a "malformed packet" where it reads the rows
        // as another answer), or, when another call took them, an error
        // without a state.
        const bool outOfSync = std::any_of(recs.begin(), recs.end(), [](const DiagRecord& r) {
            return r.native == 2014 || r.native == 2027 || contains(r.message, "Commands out of sync") ||
                   r.state == "00000";
        });
        if (outOfSync) {
            // Nothing more runs on this connection, not even a rollback, which
            // would wait for ever: the server undoes the transaction when the
            // connection closes.
            transactionEnded_ = true;
            unusable_ = true;
            Error e = makeError(recs, "Execute");
            return Error(e.number(), e.description() + ". " + kUnreadRowsWords);
        }
        if (passed > 0 && !traits_.lastErrorQuery.empty() && !recs.empty() && recs.front().native == 0) {
            SQLFreeStmt(st, SQL_CLOSE);
            const std::vector<std::string> row = queryRow(traits_.lastErrorQuery, 2);
            if (row.size() == 2 && !row[1].empty() && row[1] != "0") {
                recs.front().state = row[0];
                recs.front().native = static_cast<SQLINTEGER>(std::strtol(row[1].c_str(), nullptr, 10));
            }
        }
        for (const DiagRecord& r : recs)
            if (r.state.compare(0, 2, "40") == 0) transactionEnded_ = true;  // the database rolled back
        return lostIfDead(makeError(recs, "Execute"));
    }

    // The first row of a query's result, as text, the last of its results
    // that has rows; empty when it fails.
    std::vector<std::string> queryRow(const std::string& sql, SQLSMALLINT columns) {
        std::vector<std::string> out;
        SQLHSTMT st = SQL_NULL_HANDLE;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st))) return out;
        SQLRETURN rc = SQLExecDirect(st, sqlText(sql), static_cast<SQLINTEGER>(sql.size()));
        while (SQL_SUCCEEDED(rc)) {
            SQLSMALLINT cols = 0;
            if (SQL_SUCCEEDED(SQLNumResultCols(st, &cols)) && cols >= columns && SQL_SUCCEEDED(SQLFetch(st))) {
                out.clear();
                for (SQLSMALLINT c = 1; c <= columns; ++c) {
                    char buf[256] = {};
                    SQLLEN ind = 0;
                    const bool got = SQL_SUCCEEDED(SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind));
                    out.emplace_back(got && ind != SQL_NULL_DATA ? buf : "");
                }
            }
            rc = SQLMoreResults(st);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return out;
    }

    // Leaves the server without a word more than the driver's goodbye; the
    // server rolls back what the connection held open.
    void dropConnection() {
        if (!connected_) return;
        freeStatement();
        SQLDisconnect(dbc_);
        connected_ = false;
        inTransaction_ = false;
    }

    void endTransaction() {
        inTransaction_ = false;
        transactionEnded_ = false;
        savepointSet_ = false;
        chained_ = false;
    }

    // The mark the last joined call set for a next one that is not coming.
    void settleMark() {
        if (!chained_) return;
        chained_ = false;
        savepointSet_ = false;
        runInternal(withMark(traits_.savepointRelease, mark_));
    }

    // A statement of the run's own (a savepoint), on the run's statement handle.
    void runInternal(const std::string& sql) {
        if (stmt_ == SQL_NULL_HANDLE)
            check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_HANDLE_DBC, dbc_, "Savepoint");
        run(stmt_, sql);
    }

    // SQLDriverConnect with a connection string, or SQLConnect with a name.
    void connect(const std::string& connString, const std::string& name, const std::string& user,
                 const std::string& password) {
        if (!connString.empty()) {
            std::string cs = connString;
            if (!user.empty() || !password.empty()) {
                if (cs.back() != ';') cs += ';';
                // Braces only where needed: psqlODBC does not unbrace a user ID.
                // A value runs to the next ';', so a '=' in it needs no braces.
                if (!user.empty())
                    cs += "UID=" + (user.front() == ' ' || user.back() == ' ' ? braced(user) : user) + ";";
                if (!password.empty()) cs += "PWD=" + braced(password) + ";";
            }
            SQLCHAR out[1024];
            SQLSMALLINT outLen = 0;
            check(SQLDriverConnect(dbc_, nullptr, sqlText(cs), static_cast<SQLSMALLINT>(cs.size()), out, sizeof out,
                                   &outLen, SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, dbc_, "Open");
        } else {
            check(SQLConnect(dbc_, sqlText(name), static_cast<SQLSMALLINT>(name.size()),
                             user.empty() ? nullptr : sqlText(user), static_cast<SQLSMALLINT>(user.size()),
                             password.empty() ? nullptr : sqlText(password),
                             static_cast<SQLSMALLINT>(password.size())),
                  SQL_HANDLE_DBC, dbc_, "Open");
        }
        connected_ = true;
    }

    static SQLCHAR* sqlText(std::string_view s) {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.data()));
    }

    void allocate() {
        if (env_ == SQL_NULL_HANDLE) {
            if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
                throw Error(err::DatabaseError, "cannot allocate an ODBC environment");
            check(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_HANDLE_ENV, env_, "Open");
        }
        if (dbc_ == SQL_NULL_HANDLE)
            check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_, "Open");
    }

    // Defaults that keep a server that accepts and never answers from holding
    // the run for ever; the data source may set LoginTimeout and
    // ConnectionTimeout itself (seconds, 0 for no limit).
    void setTimeouts(const std::string& source, bool isConnString) {
        auto setting = [&](const char* key, SQLUINTEGER fallback) -> SQLUINTEGER {
            const std::string v = dataSourceSetting(source, isConnString, key);
            char* end = nullptr;
            const unsigned long n = v.empty() ? fallback : std::strtoul(v.c_str(), &end, 10);
            return v.empty() || (end && *end == 0) ? static_cast<SQLUINTEGER>(n) : fallback;
        };
        loginTimeout_ = setting("LoginTimeout", kLoginTimeout);
        SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout_)),
                          SQL_IS_UINTEGER);
        SQLSetConnectAttr(
            dbc_, SQL_ATTR_CONNECTION_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(setting("ConnectionTimeout", kConnectionTimeout))),
            SQL_IS_UINTEGER);
    }

    void requireOpen(const char* what) const {
        if (!connected_)
            throw Error(err::DatabaseError, std::string(what) + ": the connection is not open");
    }

    void freeStatement() {
        std::lock_guard<std::mutex> lock(cancelMutex_);
        if (stmt_ != SQL_NULL_HANDLE) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
            stmt_ = SQL_NULL_HANDLE;
        }
    }

    SQLHENV env_ = SQL_NULL_HANDLE;
    SQLHDBC dbc_ = SQL_NULL_HANDLE;
    SQLHSTMT stmt_ = SQL_NULL_HANDLE;
    bool connected_ = false;
    DatabaseTraits traits_;
    bool tuned_ = false;         // connected with the run's own traits_.connectSettings
    bool savepointSet_ = false;  // the run's mark stands now
    bool chained_ = false;       // ... set at the end of the last call, for the next one
    static constexpr std::size_t kBlockMarks = 8;
    const std::string mark_ = unguessableName();
    std::string batchText_;
    std::vector<long> batchOwner_;
    std::size_t maxCall_ = 0;  // bytes a call may hold; 0: no limit known
    static constexpr unsigned long long kPacketRoom = 1024;
    bool undoReadOnly_ = false;  // where read-only is the connection's, not the transaction's
    static constexpr SQLUINTEGER kLoginTimeout = 20, kConnectionTimeout = 60;
    SQLUINTEGER loginTimeout_ = kLoginTimeout;
    bool inTransaction_ = false;
    bool rollsBackTableChanges_ = true;
    bool transactionEnded_ = false;
    bool unusable_ = false;  // a statement's rows were left unread: nothing more may be sent

    std::mutex cancelMutex_;  // held by Cancel() and while a statement handle is freed
    std::atomic<SQLHSTMT> running_{SQL_NULL_HANDLE};
    std::atomic<bool> cancelled_{false};
};

}  // namespace

std::unique_ptr<Connection> createOdbcConnection() { return std::make_unique<OdbcConnection>(); }

}  // namespace dbgen
