#pragma once
// UTF-8 checks, and text made safe for a terminal.
#include <cstddef>
#include <string>
#include <string_view>

namespace dbgen {

// Where the first byte sequence that is not UTF-8 starts, or npos. Overlong
// forms, surrogates, code points above U+10FFFF and cut sequences count as
// not UTF-8; *length gets the bytes of the ill-formed part (1 to 3).
std::size_t invalidUtf8(std::string_view text, std::size_t* length = nullptr) noexcept;

// Each byte as \xFC.
std::string hexBytes(std::string_view bytes);

// The text with what a terminal would not show as written escaped: bytes
// that are not UTF-8 and control characters other than tab and line feed
// as \xNN, C1 controls as \u0080 to \u009F. Valid text passes unchanged.
std::string printable(std::string_view text);

// The first `chars` characters of the text (a byte that is not UTF-8 counts
// as one), escaped as printable() does, with "..." when something was cut.
std::string printableHead(std::string_view text, std::size_t chars);

}  // namespace dbgen
