#include "db/Databases.h"

#include <algorithm>
#include <cctype>

namespace dbgen {

DatabaseTraits traitsForDriver(std::string_view driverName) {
    std::string name(driverName);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    if (has("psqlodbc")) return postgresqlTraits();
    if (has("maodbc") || has("mariadb") || has("myodbc")) return mariadbTraits();
    if (has("sqlite")) return sqliteTraits();
    return {};
}

std::string withMark(std::string text, const std::string& mark) {
    for (std::size_t at = 0; (at = text.find("{mark}", at)) != std::string::npos; at += mark.size())
        text.replace(at, 6, mark);
    return text;
}

}  // namespace dbgen
