#include "support/TestEnv.h"

#include "support/OdbcQuery.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testenv {
namespace {
std::string g_dir;
PgLogin g_pg;
bool g_havePg = false;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

void setUp() {
    char tmpl[] = "/tmp/dbgen-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    g_dir = tmpl;
    g_pg = {env("DBGEN_PG_PORT"), env("DBGEN_PG_USER"), env("DBGEN_PG_PASSWORD"), env("DBGEN_PG_DATABASE")};
    g_havePg = !g_pg.port.empty();
    if (!g_havePg && env("DBGEN_REQUIRE_PG") == "1")
        throw std::runtime_error("DBGEN_REQUIRE_PG is set but no PostgreSQL server was started");

    std::ofstream inst(g_dir + "/odbcinst.ini");
    inst << "[SQLite3]\nDriver=" DBGEN_SQLITE_DRIVER "\n\n";
    inst << "[PostgreSQL Unicode]\nDriver=" DBGEN_PG_DRIVER "\n";
    std::ofstream ini(g_dir + "/odbc.ini");
    ini << "[" << kSqliteDsn << "]\nDriver=SQLite3\nDatabase=" << sqliteDsnFile() << "\nTimeout=2000\n\n";
    if (g_havePg)
        ini << "[" << kPgDsn << "]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" << g_pg.port
            << "\nDatabase=" << g_pg.database << "\nProtocol=7.4-2\n";
    inst.close();
    ini.close();
    std::ofstream(g_dir + "/user-odbc.ini").close();
    setenv("ODBCSYSINI", g_dir.c_str(), 1);
    setenv("ODBCINI", (g_dir + "/user-odbc.ini").c_str(), 1);
    setenv("HOME", g_dir.c_str(), 1);
    unsetenv("ODBCINSTINI");
}

const std::string& dir() { return g_dir; }

std::vector<std::string> dataSourceNames() {
    std::vector<std::string> names{kSqliteDsn};
    if (g_havePg) names.push_back(kPgDsn);
    return names;
}

std::string sqliteDsnFile() { return g_dir + "/dsn.db"; }

std::string sqliteSource(const std::string& file) {
    return "DRIVER=" DBGEN_SQLITE_DRIVER ";Database=" + file + ";Timeout=2000";
}

const PgLogin* postgres() { return g_havePg ? &g_pg : nullptr; }

std::vector<Backend> backends() {
    std::vector<Backend> out{{"SQLite", kSqliteDsn, "", ""}};
    if (g_havePg) out.push_back({"PostgreSQL", kPgDsn, g_pg.user, g_pg.password});
    return out;
}

void reset(const Backend& b) {
    if (b.name == "SQLite") {
        fs::remove(sqliteDsnFile());
        return;
    }
    exec(b, "drop schema public cascade");
    exec(b, "create schema public");
}

}  // namespace testenv
