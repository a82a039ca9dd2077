#pragma once
// Where a bare word of SQL starts and what it holds (bytes of UTF-8 text
// beyond ASCII count as letters).
#include <cctype>

namespace dbgen {

inline bool wordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
inline bool wordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

}  // namespace dbgen
