#pragma once
// How a table directive names things: the probe of a table, and the prefix
// of its numbered dimension tables (the name without its last five
// characters, then "dim"; Sales_fact -> Salesdim1, Salesdim2, ...).
#include <optional>
#include <string>

namespace dbgen {

inline std::string probeStatement(const std::string& table) { return "select * from " + table; }

// nullopt when the name has fewer than five characters.
inline std::optional<std::string> dimensionTablePrefix(const std::string& table) {
    std::size_t end = table.size();
    for (int removed = 0; removed < 5; ++removed) {
        if (end == 0) return std::nullopt;
        --end;
        while (end > 0 && (static_cast<unsigned char>(table[end]) & 0xC0) == 0x80) --end;
    }
    return table.substr(0, end) + "dim";
}

}  // namespace dbgen
