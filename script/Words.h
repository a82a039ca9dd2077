#pragma once
// Where a bare word of SQL starts and what it holds (bytes of UTF-8 text
// beyond ASCII count as letters).
#include <cctype>

namespace dbgen {

// ASCII alone, whatever the locale: SQL's own words are ASCII, and these
// run for every byte of every line.
inline bool asciiLetter(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
inline bool asciiDigit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool asciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline char asciiLower(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c); }

inline bool wordStart(unsigned char c) { return asciiLetter(c) || c == '_' || c >= 0x80; }
inline bool wordChar(unsigned char c) { return asciiLetter(c) || asciiDigit(c) || c == '_' || c == '$' || c >= 0x80; }

}  // namespace dbgen
