/*
 * Picks a database's traits from its driver's name, and holds the diagnostic meanings, "{mark}"
 * substitution and process set-up shared by every module.
 */
#include "db/Databases.h"

#include "db/Error.h"
#include "db/SqliteSettings.h"

#include <algorithm>
#include <cctype>

namespace dbgen {

DatabaseTraits traitsForDriver(std::string_view driverName) {
    std::string name(driverName);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    // Lower-cased substring tests run in this order; a name matching none gets default traits,
    // with no savepoints.
    if (has("psqlodbc")) return postgresqlTraits();
    if (has("maodbc") || has("mariadb") || has("myodbc")) return mariadbTraits();
    if (has("sqlite")) return sqliteTraits();
    return {};
}

std::string withMark(std::string text, const std::string& mark) {
    // The search resumes after the inserted name, so a name that itself holds "{mark}" is not
    // expanded again.
    for (std::size_t at = 0; (at = text.find("{mark}", at)) != std::string::npos; at += mark.size())
        text.replace(at, 6, mark);
    return text;
}

std::int32_t commonNumber(const DiagRecord& r) {
    const std::string& s = r.state;
    if (s == "IM002") return err::DataSourceNotFound;
    // Any five-character state of SQLSTATE class 28 (invalid authorization) counts as a refused
    // login.
    if (s.size() == 5 && s.compare(0, 2, "28") == 0) return err::LoginRefused;
    if (s == "42S02" || s == "S0002") return err::TableNotFound;
    // 08001 and 08004 refuse a connection at Open; the others break an open one.
    if (s.size() == 5 && s.compare(0, 2, "08") == 0 && s != "08001" && s != "08004") return err::ConnectionLost;
    return 0;
}

Why commonExplanation(const DiagRecord& r) {
    if (r.state == "40001") return Why::ConflictAborted;
    return Why::None;
}

std::int32_t anyKnownNumber(const DiagRecord& r) {
    // The PostgreSQL module's number is taken first; SQLite's is asked only when that gives 0.
    if (const std::int32_t n = postgresqlTraits().number(r)) return n;
    return sqliteTraits().number(r);
}

void prepareDatabaseDrivers() {
    quietSqliteAllocations();
    refuseSqlExtensionLoading();
}

void allowDriverExtensionsHere(bool extensions, bool fileFunctions) {
    allowSqlExtensionLoadingHere(extensions, fileFunctions);
}

}  // namespace dbgen
