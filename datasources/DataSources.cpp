#include "datasources/DataSources.h"

#include <odbcinst.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace dbgen {

// The system odbc.ini's section names, as the driver manager reads them.
// One read of the file: SQLDataSources re-reads it for every name and, in
// unixODBC 2.3, stops after about 4 KB of names.
std::vector<std::string> systemDataSourceNames() {
    std::vector<std::string> names;
    std::vector<char> buf(64 * 1024);
    for (;;) {
        SQLSetConfigMode(ODBC_SYSTEM_DSN);
        const int n = SQLGetPrivateProfileString(nullptr, nullptr, "", buf.data(), static_cast<int>(buf.size()),
                                                 "odbc.ini");
        SQLSetConfigMode(ODBC_BOTH_DSN);
        if (n < 0) return names;
        if (static_cast<std::size_t>(n) + 2 < buf.size()) break;
        buf.assign(buf.size() * 4, '\0');  // may have been cut short
    }
    for (const char* p = buf.data(); *p; p += std::strlen(p) + 1) {
        // A name that does not fit a 255-byte buffer with its NUL ends the list.
        if (std::strlen(p) >= 255) break;
        names.emplace_back(p);
    }
    return names;
}

std::string systemDataSourceFile() {
    const char* dir = std::getenv("ODBCSYSINI");
    return std::string(dir && *dir ? dir : "/etc") + "/odbc.ini";
}

void leaveHomeUntouched() {
    const char* home = std::getenv("HOME");
    if (!std::getenv("ODBCINI") && home && !std::filesystem::exists(std::filesystem::path(home) / ".odbc.ini"))
        setenv("ODBCINI", "/dev/null", 1);
}

}  // namespace dbgen
