/*
 * Checks and escapes UTF-8 text, with sequenceAt as the one decoder behind every function here.
 * sequenceAt accepts only well-formed sequences: it narrows the allowed range of the second byte
 * after E0, ED, F0 and F4, and reports how many bytes of a bad sequence are ill-formed.
 * invalidUtf8 skips runs of ASCII in 16-byte SSE2 blocks or 8-byte words and decodes only at a
 * byte with its high bit set. printable escapes control characters and bytes that are not UTF-8,
 * and printableHead counts characters before handing the cut text to printable.
 */
#include "script/Text.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dbgen {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 with *bad set to the
// length of its ill-formed part.
inline std::size_t sequenceAt(const unsigned char* p, std::size_t n, std::size_t i, std::size_t* bad) noexcept {
    const unsigned c = p[i];
    if (c < 0x80) return 1;
    std::size_t follow;
    unsigned lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, so they fall to the else branch with
    // lone continuation bytes 80 to BF and F5 to FF, each ill-formed on its own (*bad = 1).
    if (c >= 0xC2 && c <= 0xDF) follow = 1;
    else if (c == 0xE0) follow = 2, lo = 0xA0;              // no overlong forms
    else if (c == 0xED) follow = 2, hi = 0x9F;              // no surrogates
    else if (c >= 0xE1 && c <= 0xEF) follow = 2;
    else if (c == 0xF0) follow = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) follow = 3;
    else if (c == 0xF4) follow = 3, hi = 0x8F;              // nothing above U+10FFFF
    else {
        *bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= follow; ++k) {
        // A byte past the end reads as 0 and fails the check, so a cut sequence reports how far it
        // got: E2 82 at the end of the text fails at k = 2, giving *bad = 2.
        const unsigned b = i + k < n ? p[i + k] : 0;
        // Only the first continuation byte uses lo and hi. For example, E0 80 80 fails at k = 1
        // with *bad = 1, because 80 is below A0.
        const bool ok = i + k < n && (k == 1 ? b >= lo && b <= hi : b >= 0x80 && b <= 0xBF);
        if (!ok) {
            *bad = k;
            return 0;
        }
    }
    return follow + 1;
}

void appendHex(std::string& out, unsigned char b) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 15];
}

}  // namespace

std::size_t invalidUtf8(std::string_view text, std::size_t* length) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Writes *length only on failure and only when the caller passed a pointer.
    const auto check = [&](std::size_t at) {
        std::size_t bad = 0;
        const std::size_t len = sequenceAt(p, n, at, &bad);
        if (len == 0 && length) *length = bad;
        return len;
    };
#if defined(__SSE2__)
    // Sixteen bytes at a time, straight to the next byte that is not ASCII.
    while (i + 16 <= n) {
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        if (high == 0) {
            i += 16;
            continue;
        }
        // movemask sets one bit per byte whose high bit is set, so the trailing zero count is the
        // offset of the first non-ASCII byte. For example, high = 0b1000 moves i forward by 3.
        i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
        const std::size_t len = check(i);
        if (len == 0) return i;
        i += len;
    }
#endif
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            const std::uint64_t high = w & 0x8080808080808080ull;
            if (high == 0) {
                i += 8;
                continue;
            }
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // On little-endian, the lowest set 0x80 bit belongs to the first non-ASCII byte: bit
            // 23 gives 23 / 8 = 2. Elsewhere i stays put and the byte-by-byte path below finds it.
            i += static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
#endif
        }
        // Reached for the last bytes when fewer than eight remain.
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = check(i);
        if (len == 0) return i;
        i += len;
    }
    // An empty or fully valid text gives npos.
    return std::string_view::npos;
}

std::string hexBytes(std::string_view bytes) {
    std::string out;
    for (char c : bytes) appendHex(out, static_cast<unsigned char>(c));
    return out;
}

std::string printable(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        std::size_t bad = 0;
        const std::size_t len = sequenceAt(p, n, i, &bad);
        // Each byte of the ill-formed part is escaped. Bytes after it are decoded afresh on the
        // next pass.
        if (len == 0) {
            for (std::size_t k = 0; k < bad; ++k) appendHex(out, p[i + k]);
            i += bad;
        } else if (len == 1 && ((p[i] < 0x20 && p[i] != '\t' && p[i] != '\n') || p[i] == 0x7F)) {
            appendHex(out, p[i++]);
        } else if (len == 2 && p[i] == 0xC2 && p[i + 1] < 0xA0) {
            static const char digits[] = "0123456789ABCDEF";
            out += "\\u00";
            out += digits[p[i + 1] >> 4];
            out += digits[p[i + 1] & 15];
            i += 2;
        } else {
            out.append(text.data() + i, len);
            i += len;
        }
    }
    return out;
}

std::string printableHead(std::string_view text, std::size_t chars) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    // An ill-formed byte advances i by one and counts as one character. With chars = 3 on
    // "abcdef", i ends at 3 and the result is "abc...".
    for (std::size_t c = 0; i < text.size() && c < chars; ++c) {
        std::size_t bad = 0;
        const std::size_t len = sequenceAt(p, text.size(), i, &bad);
        i += len ? len : 1;
    }
    return printable(text.substr(0, i)) + (i < text.size() ? "..." : "");
}

}  // namespace dbgen
