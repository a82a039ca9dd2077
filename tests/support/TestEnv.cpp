/*
 * setUp creates a temporary folder, installs a signal handler that cleans it up, reads the server
 * logins from the environment and writes the ODBC ini files. It then points ODBCSYSINI, ODBCINI
 * and HOME at that folder. Everything else here reads the folder and availability flags that setUp
 * fills, so setUp must run first. sessionStarted records spawned session leaders in a fixed table
 * that the handler uses to kill them. backends, mariadb and allBackends are derived from the
 * flags, and reset empties one backend's database.
 */
#include "support/TestEnv.h"

#include "support/OdbcQuery.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testenv {
namespace {
std::string g_dir;

// Ctrl-C in scripts/test ends a test program by SIGTERM to its process group
// (SIGINT or SIGHUP when run by hand): the temporary folder goes with it, and
// so do the programs it started in sessions of their own, which that signal
// does not reach and which would still write into the folder.
char g_dirOnSignal[256];
// These are atomic because the signal handler reads them; once all 32 slots are taken, further
// sessions are not recorded.
std::atomic<pid_t> g_sessions[32];

extern "C" void removeFolderAndEnd(int sig) {
    for (auto& session : g_sessions) {
        const pid_t pid = session.load();
        // Still running and not yet waited for, so the id is still its own.
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) ::kill(-pid, SIGKILL);
    }
    // Uses fork and exec of rm, because only async-signal-safe calls belong in a handler.
    const pid_t rm = ::fork();
    if (rm == 0) {
        ::execl("/bin/rm", "rm", "-rf", "--", g_dirOnSignal, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (rm > 0)
        while (::waitpid(rm, nullptr, 0) < 0 && errno == EINTR) {
        }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}
PgLogin g_pg;
bool g_havePg = false;
PgLogin g_maria;
bool g_haveMaria = false;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

void setUp() {
    char tmpl[] = "/tmp/dbgen-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    g_dir = tmpl;
    // The handler cannot use std::string, so it gets a fixed buffer; copying at most size-1 bytes
    // keeps the last byte of the zero-initialized global as the terminator.
    std::strncpy(g_dirOnSignal, tmpl, sizeof g_dirOnSignal - 1);
    struct sigaction sa {};
    sa.sa_handler = removeFolderAndEnd;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    g_pg = {env("DBGEN_PG_PORT"), env("DBGEN_PG_USER"), env("DBGEN_PG_PASSWORD"), env("DBGEN_PG_DATABASE")};
    g_havePg = !g_pg.port.empty();
    // With no port set the server counts as absent, which is an error only when the matching
    // REQUIRE variable is "1".
    if (!g_havePg && env("DBGEN_REQUIRE_PG") == "1")
        throw std::runtime_error("DBGEN_REQUIRE_PG is set but no PostgreSQL server was started");
    g_maria = {env("DBGEN_MARIADB_PORT"), env("DBGEN_MARIADB_USER"), env("DBGEN_MARIADB_PASSWORD"),
               env("DBGEN_MARIADB_DATABASE")};
    // MariaDB also needs a non-empty driver path built in.
    g_haveMaria = !g_maria.port.empty() && std::string(DBGEN_MARIA_DRIVER).size() > 0;
    if (!g_haveMaria && env("DBGEN_REQUIRE_MARIADB") == "1")
        throw std::runtime_error("DBGEN_REQUIRE_MARIADB is set but no MariaDB server or driver is there");

    std::ofstream inst(g_dir + "/odbcinst.ini");
    inst << "[SQLite3]\nDriver=" DBGEN_SQLITE_DRIVER "\n\n";
    inst << "[PostgreSQL Unicode]\nDriver=" DBGEN_PG_DRIVER "\n\n";
    inst << "[MariaDB Unicode]\nDriver=" DBGEN_MARIA_DRIVER "\n";
    std::ofstream ini(g_dir + "/odbc.ini");
    ini << "[" << kSqliteDsn << "]\nDriver=SQLite3\nDatabase=" << sqliteDsnFile() << "\nTimeout=2000\n\n";
    if (g_havePg)
        ini << "[" << kPgDsn << "]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" << g_pg.port
            << "\nDatabase=" << g_pg.database << "\nProtocol=7.4-2\n\n";
    if (g_haveMaria)
        ini << "[" << kMariaDsn << "]\nDriver=MariaDB Unicode\nServer=127.0.0.1\nPort=" << g_maria.port
            << "\nDatabase=" << g_maria.database << "\n\n";
    // Written last, matching the order in dataSourceNames.
    ini << "[" << kLongDsn << "]\nDriver=SQLite3\nDatabase=" << g_dir << "/long-name.db\n";
    inst.close();
    ini.close();
    // An empty user ini, so no data sources from the real user are visible.
    std::ofstream(g_dir + "/user-odbc.ini").close();
    setenv("ODBCSYSINI", g_dir.c_str(), 1);
    setenv("ODBCINI", (g_dir + "/user-odbc.ini").c_str(), 1);
    setenv("HOME", g_dir.c_str(), 1);
    unsetenv("ODBCINSTINI");
}

const std::string& dir() { return g_dir; }

void sessionStarted(pid_t pid) {
    for (auto& session : g_sessions) {
        // A slot whose program has been waited for is free again.
        pid_t held = session.load();
        // A slot is free again once its pid no longer exists (ESRCH); compare_exchange stops two
        // callers from taking the same slot.
        if (held > 0 && ::kill(held, 0) != 0 && errno == ESRCH && session.compare_exchange_strong(held, pid)) return;
        pid_t none = 0;
        if (session.compare_exchange_strong(none, pid)) return;
    }
}

std::vector<std::string> dataSourceNames() {
    std::vector<std::string> names{kSqliteDsn};
    if (g_havePg) names.push_back(kPgDsn);
    if (g_haveMaria) names.push_back(kMariaDsn);
    names.push_back(kLongDsn);
    return names;
}

std::string sqliteDsnFile() { return g_dir + "/dsn.db"; }

std::string sqliteSource(const std::string& file) {
    return "DRIVER=" DBGEN_SQLITE_DRIVER ";Database=" + file + ";Timeout=2000";
}

const PgLogin* postgres() { return g_havePg ? &g_pg : nullptr; }

std::vector<Backend> backends() {
    // MariaDB is deliberately left out here; allBackends adds it.
    std::vector<Backend> out{{"SQLite", kSqliteDsn, "", ""}};
    if (g_havePg) out.push_back({"PostgreSQL", kPgDsn, g_pg.user, g_pg.password});
    return out;
}

const Backend* mariadb() {
    // Built on the first call, so setUp must have filled g_maria before mariadb is first called.
    static const Backend b{"MariaDB", kMariaDsn, g_maria.user, g_maria.password};
    return g_haveMaria ? &b : nullptr;
}

std::vector<Backend> allBackends() {
    std::vector<Backend> out = backends();
    if (mariadb()) out.push_back(*mariadb());
    return out;
}

void reset(const Backend& b) {
    if (b.name == "SQLite") {
        // For SQLite, emptying the database means deleting its file.
        fs::remove(sqliteDsnFile());
        return;
    }
    if (b.name == "MariaDB") {
        // Through a connection that names no database, so it can make it anew.
        const Backend server{b.name, "DRIVER=MariaDB Unicode;Server=127.0.0.1;Port=" + g_maria.port, b.user,
                             b.password};
        exec(server, "drop database if exists " + g_maria.database);
        exec(server, "create database " + g_maria.database);
        return;
    }
    // For PostgreSQL, drops the public schema with everything in it and then creates it again.
    exec(b, "drop schema public cascade");
    exec(b, "create schema public");
}

}  // namespace testenv
