/*
 * Splits an ODBC connection string into its ';'-separated parts, each with a trimmed lower-case
 * key, the value as a driver reads it, and the text as written. Lookup, removal and the DSN/DRIVER
 * check all parse the string afresh through connectionAttributes, and braced() and
 * plainAttribute() help write values that read back the same.
 */
#include "db/ConnectionString.h"

#include <algorithm>
#include <cctype>

namespace dbgen {
namespace {

// Trims isspace characters at both ends, then lowers; the unsigned char casts keep bytes above 127
// defined for the cctype calls.
std::string trimmedLower(std::string_view text) {
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    std::string s(text);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<ConnectionAttribute> connectionAttributes(std::string_view cs) {
    std::vector<ConnectionAttribute> out;
    std::size_t i = 0;
    while (i < cs.size()) {
        std::size_t end = cs.find(';', i);
        const std::size_t eq = cs.find('=', i);
        ConnectionAttribute a;
        // Only an '=' before this part's ';' makes a key; a part without one keeps key and value
        // empty but still keeps its text.
        if (eq != std::string_view::npos && (end == std::string_view::npos || eq < end)) {
            a.key = trimmedLower(cs.substr(i, eq - i));
            std::size_t v = eq + 1;
            // In "PWD={a;b}}c};X=1" the value is "a;b}c": the inner ';' is skipped, and the next
            // ';' is searched after the closing '}', so the text is "PWD={a;b}}c}".
            if (v < cs.size() && cs[v] == '{') {
                for (++v; v < cs.size(); ++v) {
                    if (cs[v] == '}') {
                        if (v + 1 < cs.size() && cs[v + 1] == '}') {
                            a.value += '}';
                            ++v;
                            continue;
                        }
                        break;
                    }
                    a.value += cs[v];
                }
                end = cs.find(';', v);
            } else {
                a.value = std::string(cs.substr(v, end == std::string_view::npos ? std::string_view::npos : end - v));
            }
        }
        a.text = std::string(cs.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
        if (!a.text.empty()) out.push_back(std::move(a));
        if (end == std::string_view::npos) break;
        i = end + 1;
    }
    return out;
}

std::string attributeOf(std::string_view cs, std::string_view key) {
    const std::string wanted = trimmedLower(key);
    std::string found;
    for (const ConnectionAttribute& a : connectionAttributes(cs))
        if (!a.key.empty() && a.key == wanted) found = a.value;
    return found;
}

std::string withoutAttribute(std::string_view cs, std::string_view key) {
    const std::string wanted = trimmedLower(key);
    std::string out;
    for (const ConnectionAttribute& a : connectionAttributes(cs))
        if (a.key.empty() || a.key != wanted) out += a.text + ";";
    return out;
}

bool namesSourceOrDriver(std::string_view cs) {
    bool found = false;
    for (const ConnectionAttribute& a : connectionAttributes(cs)) {
        if (a.key != "dsn" && a.key != "driver" && a.key != "filedsn") continue;
        // A blank DSN, DRIVER or FILEDSN returns false at once, even after a filled one; true
        // needs at least one.
        if (trimmedLower(a.value).empty()) return false;
        found = true;
    }
    return found;
}

std::string braced(std::string_view value) {
    std::string out = "{";
    for (char c : value) {
        out += c;
        // Doubling '}' lets the parse read the value back: "a}b" becomes "{a}}b}".
        if (c == '}') out += '}';
    }
    return out + "}";
}

bool plainAttribute(std::string_view value) {
    return value.find_first_of(";{}") == std::string_view::npos &&
           (value.empty() || (value.front() != ' ' && value.back() != ' '));
}

}  // namespace dbgen
