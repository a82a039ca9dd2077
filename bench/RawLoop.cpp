/*
 * Runs a SQL script file over ODBC in one transaction and prints how long it took and what it
 * cost. rawLoop connects, turns autocommit off, and reads the file in 256 KiB chunks, cutting it
 * into lines at CR, LF or CRLF. Each line goes to the line lambda, which drops "--" lines and
 * gathers the rest into call. The send lambda runs call with any savepoint statements and checks
 * its result count. The lambdas share call, inCall, calls and failures by reference, and one
 * commit at the end covers everything.
 */
#include "RawLoop.h"

#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

long peakRssKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // On Linux, ru_maxrss is in kilobytes.
    return ru.ru_maxrss;
}

SQLCHAR* text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.data())); }

void printDiagnostics(SQLSMALLINT type, SQLHANDLE h) {
    SQLCHAR state[6], msg[512];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    // Reads diagnostic records from 1 upward until SQLGetDiagRec stops succeeding; state holds the
    // five-character SQLSTATE and its terminator.
    for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &native, msg, sizeof msg, &len)); ++i)
        std::fprintf(stderr, "raw: [%s] %d %s\n", state, static_cast<int>(native), msg);
}

}  // namespace

int rawLoop(const std::string& source, const std::string& user, const std::string& pw, const char* path,
            long perCall) {
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLRETURN rc;
    // A '=' marks a connection string; the password is wrapped in braces so that a ';' inside it
    // cannot split the attributes.
    if (source.find('=') != std::string::npos) {
        const std::string cs = source + ";UID=" + user + ";PWD={" + pw + "}";
        rc = SQLDriverConnect(dbc, nullptr, text(cs), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    } else {
        rc = SQLConnect(dbc, text(source), SQL_NTS, text(user), SQL_NTS, text(pw), SQL_NTS);
    }
    if (!SQL_SUCCEEDED(rc)) {
        printDiagnostics(SQL_HANDLE_DBC, dbc);
        std::fprintf(stderr, "raw: connect failed\n");
        return 1;
    }
    // With autocommit off, every call joins one transaction, which the single SQLEndTran below
    // commits.
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    long failures = 0, calls = 0;
    // Runs one statement as its own call, reads and discards any further results, and closes the
    // cursor so st can be reused. Only the first failure prints diagnostics.
    auto own = [&](const std::string& sql) {
        ++calls;
        if (!SQL_SUCCEEDED(SQLExecDirect(st, text(sql), SQL_NTS)) && failures++ == 0)
            printDiagnostics(SQL_HANDLE_STMT, st);
        while (SQLMoreResults(st) == SQL_SUCCESS) {
        }
        SQLFreeStmt(st, SQL_CLOSE);
    };
    // Savepoint patterns, to measure what a mark per call costs: FIRST once as
    // its own call, BEFORE as its own call before every call, AFTER's
    // statements (split at ';') at the end of every call.
    const char* var = std::getenv("BENCH_RAW_FIRST");
    const std::string first = var ? var : "";
    var = std::getenv("BENCH_RAW_BEFORE");
    const std::string before = var ? var : "";
    std::string after;
    long afterStatements = 0;
    // Each part of the variable is appended with "\n;" before it. For example, "SAVEPOINT
    // a;RELEASE a" gives after = "\n;SAVEPOINT a\n;RELEASE a" and afterStatements = 2.
    if ((var = std::getenv("BENCH_RAW_AFTER")) && *var) {
        for (const char* p = var;; ++p) {
            const char* semi = std::strchr(p, ';');
            after += "\n;" + std::string(p, semi ? semi - p : std::strlen(p));
            ++afterStatements;
            if (!semi) break;
            p = semi;
        }
    }
    if (!first.empty()) own(first);
    std::string call;
    long inCall = 0;
    // Does nothing while the batch is empty. SQL_NO_DATA is not a failure. Results are counted
    // only when the call can hold several statements: with perCall 3 and afterStatements 2, five
    // results are expected.
    auto send = [&] {
        if (inCall == 0) return;
        if (!before.empty()) own(before);
        call += after;
        inCall += afterStatements;
        ++calls;
        SQLRETURN r = SQLExecDirect(st, text(call), static_cast<SQLINTEGER>(call.size()));
        if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) {
            if (failures++ == 0) printDiagnostics(SQL_HANDLE_STMT, st);
        } else if (perCall > 1 || afterStatements > 0) {
            // The first result comes from SQLExecDirect itself, so counting starts at 1.
            long results = 1;
            while ((r = SQLMoreResults(st)) != SQL_NO_DATA) {
                if (!SQL_SUCCEEDED(r)) {
                    if (failures++ == 0) printDiagnostics(SQL_HANDLE_STMT, st);
                    break;
                }
                ++results;
            }
            if (results != inCall && failures++ == 0)
                std::fprintf(stderr, "raw: %ld results for %ld statements\n", results, inCall);
        }
        SQLFreeStmt(st, SQL_CLOSE);
        call.clear();
        inCall = 0;
    };
    // Only lines that begin with "--" are skipped. The separator goes between lines, never before
    // the first one, and the batch is sent when it reaches perCall lines.
    auto line = [&](const char* p, size_t len) {
        if (len >= 2 && p[0] == '-' && p[1] == '-') return;
        if (inCall > 0) call += "\n;";
        call.append(p, len);
        if (++inCall >= perCall) send();
    };
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        return 1;
    }
    std::vector<char> buf(1 << 18);
    std::string carry;
    size_t n;
    // Set when a chunk ends on CR, so that an LF at the start of the next chunk is taken as the
    // rest of that CRLF.
    bool skipLf = false;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        size_t i = 0;
        if (skipLf && buf[0] == '\n') i = 1;
        skipLf = false;
        while (i < n) {
            const char* start = buf.data() + i;
            const char* end = static_cast<const char*>(std::memchr(start, '\r', n - i));
            // The search for LF stops at the first CR, so whichever of the two comes first ends
            // the line.
            const char* lf = static_cast<const char*>(std::memchr(start, '\n', (end ? end : buf.data() + n) - start));
            if (lf) end = lf;
            // The rest of the chunk has no line end, so it waits in carry to be joined with the
            // start of the next chunk.
            if (!end) {
                carry.append(start, n - i);
                break;
            }
            if (carry.empty()) {
                line(start, end - start);
            } else {
                carry.append(start, end - start);
                line(carry.data(), carry.size());
                carry.clear();
            }
            i = end - buf.data() + 1;
            if (*end == '\r') {
                if (i < n && buf[i] == '\n') ++i;
                else if (i == n) skipLf = true;
            }
        }
    }
    // Handles a last line that has no line end, then sends the partial batch that is left.
    if (!carry.empty()) line(carry.data(), carry.size());
    send();
    std::fclose(f);
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT))) {
        printDiagnostics(SQL_HANDLE_DBC, dbc);
        ++failures;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.4f %ld %.4f %ld\n", s, peakRssKb(), cpuSeconds() - cpu0, calls);
    if (failures) std::fprintf(stderr, "raw: %ld calls failed\n", failures);
    return failures ? 1 : 0;
}
