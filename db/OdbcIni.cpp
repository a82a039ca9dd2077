/*
 * Reads ODBC configuration keys through SQLGetPrivateProfileString, from a data source's odbc.ini
 * section or a driver's odbcinst.ini section; configuredDriver chains both lookups, and
 * dataSourceSetting reads either odbc.ini or a connection string.
 */
#include "db/OdbcIni.h"

#include "db/ConnectionString.h"

#include <odbcinst.h>

#include <algorithm>
#include <cctype>

namespace dbgen {
namespace {

std::string profileString(const std::string& section, const std::string& key, const char* file) {
    char buf[4096] = {};
    // An absent key and an error both give an empty string.
    if (SQLGetPrivateProfileString(section.c_str(), key.c_str(), "", buf, sizeof buf, file) <= 0) return {};
    return buf;
}

}  // namespace

std::string odbcIniValue(const std::string& dsn, const std::string& key) {
    return profileString(dsn, key, "odbc.ini");
}

std::string configuredDriver(std::string driver, const std::string& dsn) {
    if (driver.empty() && !dsn.empty()) driver = odbcIniValue(dsn, "Driver");
    // A name containing '/' is already a library path and is returned unchanged.
    if (driver.empty() || driver.find('/') != std::string::npos) return driver;
    const std::string library = profileString(driver, "Driver", "odbcinst.ini");
    // A driver that odbcinst.ini does not list stays as named.
    return library.empty() ? driver : library;
}

std::string dataSourceSetting(const std::string& source, bool isConnString, const char* key) {
    if (!isConnString) return odbcIniValue(source, key);
    std::string v = attributeOf(source, key);
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    // Only connection-string values are trimmed and lowered: " Yes " gives "yes".
    v.erase(v.begin(), std::find_if(v.begin(), v.end(), notSpace));
    v.erase(std::find_if(v.rbegin(), v.rend(), notSpace).base(), v.end());
    for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v;
}

}  // namespace dbgen
