#pragma once
// Which statement lines may share one round trip to the server. A line is
// joined with others only when a lexer proves it complete on its own, so a
// batch can never read differently from its lines sent one by one.
#include <string>
#include <string_view>

namespace dbgen {

// Lines of a batch: at most this many, and this many bytes.
inline constexpr std::size_t kBatchLines = 100;
inline constexpr std::size_t kBatchBytes = 256 * 1024;

// True when the line holds a statement, its quotes, quoted names, dollar
// quotes and block comments are all closed, it has no ';' outside them, no
// backslash inside a string (its meaning depends on a server setting), and
// it does not control the transaction or copy data.
bool joinableLine(std::string_view line);

}  // namespace dbgen
