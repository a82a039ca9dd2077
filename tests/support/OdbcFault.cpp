// Preloaded into a program to make one of its ODBC calls misbehave. Every
// call the program makes to the driver manager is counted (calls the driver
// manager or a driver make inside it are not); the call numbered
// DBGEN_FAULT_AT then, by DBGEN_FAULT_MODE:
//   error  returns SQL_ERROR without reaching the driver manager;
//   after  is made, and then returns SQL_ERROR whatever it did;
//   hang   never returns: a statement call until SQLCancel, as a statement
//          waiting on the server would, any other call not at all;
//   stop   stops the whole program (SIGSTOP) before the call, which it
//          makes once the program is continued: the program idles there.
// DBGEN_FAULT_TRACE names a file that gets "N NAME" per counted call and
// "hang N NAME" when the hang begins.
// Apart from those, DBGEN_FAULT_COMMIT_PIDS (pids, comma-separated) makes
// the first SQLEndTran(SQL_COMMIT) send DBGEN_FAULT_COMMIT_SIGNAL to them, by
// DBGEN_FAULT_COMMIT_WHEN:
//   before  then makes the call;
//   after   makes the call first, then signals, and answers what the driver
//           says of a second commit on the connection (a server killed after
//           it committed, before its answer arrived), never success.
// It waits until each process has taken the signal (stopped or gone), and
// notes "commit signalled" in the trace.
// DBGEN_FAULT_WITH_PARENT (the pid of the process that started this one)
// ends the program with it: a test stopped by Ctrl-C leaves no program
// hanging or stopped at its fault.
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

__attribute__((constructor)) void endWithParent() {
    const char* parent = std::getenv("DBGEN_FAULT_WITH_PARENT");
    if (!parent) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(std::atol(parent))) _exit(137);  // it ended before the line above
}

enum class Mode { None, Error, After, Hang, Stop };

struct Settings {
    long at = 0;
    Mode mode = Mode::None;
    int trace = -1;
    std::vector<pid_t> commitPids;
    int commitSignal = SIGKILL;
    bool commitAfter = false;
    Settings() {
        if (const char* k = std::getenv("DBGEN_FAULT_AT")) at = std::atol(k);
        if (const char* m = std::getenv("DBGEN_FAULT_MODE")) {
            const std::string s = m;
            mode = s == "error"  ? Mode::Error
                   : s == "after" ? Mode::After
                   : s == "hang"  ? Mode::Hang
                   : s == "stop"  ? Mode::Stop
                                  : Mode::None;
        }
        if (const char* t = std::getenv("DBGEN_FAULT_TRACE"))
            trace = ::open(t, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (const char* p = std::getenv("DBGEN_FAULT_COMMIT_PIDS")) {
            std::stringstream in(p);
            std::string one;
            while (std::getline(in, one, ','))
                if (const long pid = std::atol(one.c_str()); pid > 0) commitPids.push_back(static_cast<pid_t>(pid));
        }
        if (const char* g = std::getenv("DBGEN_FAULT_COMMIT_SIGNAL")) commitSignal = std::atoi(g);
        if (const char* w = std::getenv("DBGEN_FAULT_COMMIT_WHEN")) commitAfter = std::string(w) == "after";
    }
};

Settings& settings() {
    static Settings s;
    return s;
}

std::atomic<long> g_calls{0};
thread_local int t_depth = 0;  // inside a counted call: nested calls pass

std::mutex g_cancelMutex;
std::condition_variable g_cancelCv;
bool g_cancelled = false;

void note(const std::string& line) {
    if (settings().trace >= 0) (void)!::write(settings().trace, line.data(), line.size());
}

template <class F>
F real(const char* name) {
    static_assert(sizeof(F) == sizeof(void*));
    void* p = ::dlsym(RTLD_NEXT, name);
    if (!p) {
        std::fprintf(stderr, "odbc fault: no %s\n", name);
        std::abort();
    }
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

// Statement calls can be cancelled; the others wait on nothing a cancel reaches.
SQLRETURN hang(long n, const char* name, bool statement) {
    note("hang " + std::to_string(n) + " " + name + "\n");
    std::unique_lock<std::mutex> lock(g_cancelMutex);
    if (!statement) {
        for (;;) g_cancelCv.wait(lock);
    }
    g_cancelCv.wait(lock, [] { return g_cancelled; });
    return SQL_ERROR;
}

template <class Call>
SQLRETURN counted(const char* name, bool statement, Call call) {
    if (t_depth > 0) return call();
    struct Depth {
        Depth() { ++t_depth; }
        ~Depth() { --t_depth; }
    } depth;
    const long n = ++g_calls;
    note(std::to_string(n) + " " + name + "\n");
    const Settings& s = settings();
    if (n != s.at || s.mode == Mode::None) return call();
    switch (s.mode) {
    case Mode::Error:
        return SQL_ERROR;
    case Mode::After:
        call();
        return SQL_ERROR;
    case Mode::Hang:
        return hang(n, name, statement);
    case Mode::Stop:
        note("stop " + std::to_string(n) + " " + name + "\n");
        ::raise(SIGSTOP);
        return call();
    case Mode::None:
        break;
    }
    return call();
}

// The state letter of a process in /proc (0: gone).
char processState(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char buf[512] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(buf, ')');  // the name may hold blanks
    return n > 0 && close && close[1] == ' ' ? close[2] : 0;
}

void signalAtCommit() {
    const Settings& s = settings();
    for (pid_t pid : s.commitPids) ::kill(pid, s.commitSignal);
    // A killed server's sockets close as it exits; a stopped one must be
    // stopped before the commit goes on.
    for (pid_t pid : s.commitPids) {
        for (int i = 0; i < 1000; ++i) {
            const char state = processState(pid);
            if (state == 0 || state == 'Z' || state == 'X' ||
                (s.commitSignal == SIGSTOP && (state == 'T' || state == 't')))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    note("commit signalled\n");
}

}  // namespace

#define DBGEN_WRAP(name, statement, params, args)                                   \
    extern "C" SQLRETURN SQL_API name params {                                      \
        using Fn = SQLRETURN(SQL_API*) params;                                      \
        static const Fn next = real<Fn>(#name);                                     \
        return counted(#name, statement, [&] { return next args; });                \
    }

DBGEN_WRAP(SQLAllocHandle, false, (SQLSMALLINT type, SQLHANDLE in, SQLHANDLE* out), (type, in, out))
DBGEN_WRAP(SQLFreeHandle, false, (SQLSMALLINT type, SQLHANDLE h), (type, h))
DBGEN_WRAP(SQLSetEnvAttr, false, (SQLHENV h, SQLINTEGER a, SQLPOINTER v, SQLINTEGER l), (h, a, v, l))
DBGEN_WRAP(SQLConnect, false,
           (SQLHDBC h, SQLCHAR* dsn, SQLSMALLINT dl, SQLCHAR* uid, SQLSMALLINT ul, SQLCHAR* pwd, SQLSMALLINT pl),
           (h, dsn, dl, uid, ul, pwd, pl))
DBGEN_WRAP(SQLDriverConnect, false,
           (SQLHDBC h, SQLHWND w, SQLCHAR* in, SQLSMALLINT il, SQLCHAR* out, SQLSMALLINT ol, SQLSMALLINT* len,
            SQLUSMALLINT how),
           (h, w, in, il, out, ol, len, how))
DBGEN_WRAP(SQLDisconnect, false, (SQLHDBC h), (h))
extern "C" SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT how) {
    using Fn = SQLRETURN(SQL_API*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT);
    static const Fn next = real<Fn>("SQLEndTran");
    // The trace tells the commit from a rollback.
    return counted(how == SQL_COMMIT ? "SQLEndTran commit" : "SQLEndTran rollback", false, [&] {
        static std::atomic<bool> signalled{false};
        if (how != SQL_COMMIT || settings().commitPids.empty() || signalled.exchange(true)) return next(type, h, how);
        if (!settings().commitAfter) {
            signalAtCommit();
            return next(type, h, how);
        }
        next(type, h, how);
        signalAtCommit();
        const SQLRETURN again = next(type, h, how);
        return SQL_SUCCEEDED(again) ? SQLRETURN(SQL_ERROR) : again;
    });
}
DBGEN_WRAP(SQLExecDirect, true, (SQLHSTMT h, SQLCHAR* text, SQLINTEGER len), (h, text, len))
DBGEN_WRAP(SQLFetch, true, (SQLHSTMT h), (h))
DBGEN_WRAP(SQLMoreResults, true, (SQLHSTMT h), (h))
DBGEN_WRAP(SQLFreeStmt, false, (SQLHSTMT h, SQLUSMALLINT how), (h, how))
DBGEN_WRAP(SQLGetData, true,
           (SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT type, SQLPOINTER v, SQLLEN l, SQLLEN* ind),
           (h, col, type, v, l, ind))
DBGEN_WRAP(SQLTables, true,
           (SQLHSTMT h, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl, SQLCHAR* t, SQLSMALLINT tl,
            SQLCHAR* ty, SQLSMALLINT tyl),
           (h, c, cl, s, sl, t, tl, ty, tyl))
DBGEN_WRAP(SQLGetConnectAttr, false, (SQLHDBC h, SQLINTEGER a, SQLPOINTER v, SQLINTEGER l, SQLINTEGER* len),
           (h, a, v, l, len))
DBGEN_WRAP(SQLSetConnectAttr, false, (SQLHDBC h, SQLINTEGER a, SQLPOINTER v, SQLINTEGER l), (h, a, v, l))
DBGEN_WRAP(SQLSetStmtAttr, false, (SQLHSTMT h, SQLINTEGER a, SQLPOINTER v, SQLINTEGER l), (h, a, v, l))
DBGEN_WRAP(SQLGetInfo, false, (SQLHDBC h, SQLUSMALLINT what, SQLPOINTER v, SQLSMALLINT l, SQLSMALLINT* len),
           (h, what, v, l, len))
DBGEN_WRAP(SQLGetDiagRec, false,
           (SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT i, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* text,
            SQLSMALLINT l, SQLSMALLINT* len),
           (type, h, i, state, native, text, l, len))
DBGEN_WRAP(SQLColAttribute, false,
           (SQLHSTMT h, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER v, SQLSMALLINT l, SQLSMALLINT* len,
            SQLLEN* num),
           (h, col, field, v, l, len, num))
DBGEN_WRAP(SQLNumResultCols, false, (SQLHSTMT h, SQLSMALLINT* cols), (h, cols))

// Not counted: it is how a stopped run reaches a statement, and it ends a hang.
extern "C" SQLRETURN SQL_API SQLCancel(SQLHSTMT h) {
    using Fn = SQLRETURN(SQL_API*)(SQLHSTMT);
    static const Fn next = real<Fn>("SQLCancel");
    {
        std::lock_guard<std::mutex> lock(g_cancelMutex);
        g_cancelled = true;
    }
    g_cancelCv.notify_all();
    return next(h);
}
