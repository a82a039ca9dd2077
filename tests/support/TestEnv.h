#pragma once
// A private unixODBC world for the tests: ODBCSYSINI, ODBCINI and HOME point
// into a temporary folder, so nothing reads /etc or the real home.
#include <ostream>
#include <string>
#include <vector>

namespace testenv {

void setUp();
const std::string& dir();

// Data source names written to the private odbc.ini, in file order.
std::vector<std::string> dataSourceNames();
constexpr const char* kSqliteDsn = "dbgen_sqlite";
constexpr const char* kPgDsn = "dbgen_pg";
constexpr const char* kMariaDsn = "dbgen_maria";
// Defined and listed, but longer than the 32 characters ODBC takes.
constexpr const char* kLongDsn = "dbgen_sqlite_with_a_name_longer_than_odbc_allows";
std::string sqliteDsnFile();

// A connection string for a SQLite file through the real driver.
std::string sqliteSource(const std::string& file);

struct PgLogin {
    std::string port, user, password, database;
};
// The test server's login, or nullptr when no server was started.
const PgLogin* postgres();

// A backend the same tests run against.
struct Backend {
    std::string name;     // "SQLite" or "PostgreSQL"
    std::string source;   // what the user types into the data source box
    std::string user, password;
};
std::vector<Backend> backends();
// The MariaDB test server, which commits table changes on its own; nullptr without one.
const Backend* mariadb();
// backends() and MariaDB: for tests whose expectations hold on every database.
std::vector<Backend> allBackends();
inline void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }
// Empties the backend's database.
void reset(const Backend& b);

}  // namespace testenv
