#pragma once
// A driver's diagnostic record as data: what the database modules read to
// tell what an error means, without any ODBC type.
#include <cstdint>
#include <string>
#include <vector>

namespace dbgen {

struct DiagRecord {
    std::string state;  // SQLSTATE, five characters
    std::int32_t native = 0;
    std::string message;
};
using Diagnostics = std::vector<DiagRecord>;

inline bool contains(const std::string& hay, const char* needle) { return hay.find(needle) != std::string::npos; }

}  // namespace dbgen
