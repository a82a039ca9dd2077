/*
 * Wraps one ODBC connection in Session, whose constructor allocates the environment, connection
 * and a single statement handle and connects, and whose destructor frees them in the reverse
 * order. The free exec and scalar open a new Session for each call, while Link keeps one Session
 * across many statements. Both share the one statement handle and close its cursor after every
 * statement so that the next one can run on it. rowCount, tableExists and waitPastTableCreations
 * are built on the free scalar.
 */
#include "support/OdbcQuery.h"

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testenv {

struct Session {
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    SQLHSTMT st = SQL_NULL_HANDLE;

    explicit Session(const Backend& b) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        // A source without '=' is a data source name, so "dbgen_sqlite" becomes
        // "DSN=dbgen_sqlite"; a full connection string is passed through unchanged.
        std::string cs = b.source.find('=') == std::string::npos ? "DSN=" + b.source : b.source;
        // Braces keep a ';' inside the password from ending the attribute.
        if (!b.user.empty()) cs += ";UID=" + b.user + ";PWD={" + b.password + "}";
        SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_DBC, dbc, "connect");
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    }
    ~Session() {
        if (st) SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    [[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE h, const std::string& what) {
        SQLCHAR state[6] = {}, msg[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        // Only the first diagnostic record is read; state holds the five-character SQLSTATE plus
        // its terminator.
        SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
        throw std::runtime_error(what + ": [" + reinterpret_cast<char*>(state) + "] " +
                                 reinterpret_cast<char*>(msg));
    }
    void exec(const std::string& sql) {
        SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
        // SQL_NO_DATA counts as success, as ODBC 3 returns it for an update or delete that matched
        // no rows.
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) fail(SQL_HANDLE_STMT, st, sql);
        // Closing the cursor frees the shared statement handle for the next call.
        SQLFreeStmt(st, SQL_CLOSE);
    }
    std::optional<std::string> scalar(const std::string& sql) {
        struct Closed {
            SQLHSTMT st;
            ~Closed() { SQLFreeStmt(st, SQL_CLOSE); }
        } closed{st};
        // A failing statement gives nullopt instead of throwing, which is what lets rowCount
        // report a missing table.
        if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) return std::nullopt;
        if (!SQL_SUCCEEDED(SQLFetch(st))) return std::nullopt;
        char buf[4096];
        SQLLEN ind = 0;
        // A NULL in the first column gives nullopt, the same as a failure.
        if (!SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind)) || ind == SQL_NULL_DATA)
            return std::nullopt;
        return std::string(buf);
    }
};

void exec(const Backend& b, const std::string& sql) { Session(b).exec(sql); }

std::optional<std::string> scalar(const Backend& b, const std::string& sql) { return Session(b).scalar(sql); }

Link::Link(const Backend& b) : session_(std::make_unique<Session>(b)) {}
Link::~Link() = default;
void Link::exec(const std::string& sql) { session_->exec(sql); }
std::optional<std::string> Link::scalar(const std::string& sql) { return session_->scalar(sql); }

long rowCount(const Backend& b, const std::string& table) {
    auto v = scalar(b, "select count(*) from " + table);
    // Gives -1 whenever scalar fails, for example when the table does not exist.
    return v ? std::stol(*v) : -1;
}

bool tableExists(const Backend& b, const std::string& table) { return rowCount(b, table) >= 0; }

void waitPastTableCreations(const Backend& b) {
    // Polls every 20 ms, opening a new connection each time, until the server reports its current
    // time as later than the newest create_time in the current database; coalesce gives 0 when
    // that database has no tables.
    while (scalar(b, "select now() > coalesce((select max(create_time) from information_schema.tables "
                     "where table_schema = database()), 0)") != "1")
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace testenv
