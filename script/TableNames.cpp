#include "script/TableNames.h"

#include "script/Words.h"

#include <cstring>

namespace dbgen {

bool isTableName(std::string_view name, const SqlDialect& dialect) {
    std::size_t i = name.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    const std::size_t end = name.find_last_not_of(' ') + 1;
    int parts = 0;
    for (;;) {
        if (i >= end) return false;
        const char open = name[i];
        if (open == '"' || (open == '`' && dialect.backtickNames) || (open == '[' && dialect.bracketNames)) {
            // A doubled quote stands for itself; a bracketed name has no escape.
            const char close = open == '[' ? ']' : open;
            std::size_t j = i + 1;
            bool closed = false, empty = true;
            while (j < end) {
                const char x = name[j];
                if (x == '\0' || x == '\r' || x == '\n') return false;
                if (x == close) {
                    if (open != '[' && j + 1 < end && name[j + 1] == close) {
                        j += 2;
                        empty = false;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                empty = false;
                ++j;
            }
            if (!closed || empty) return false;
            i = j;
        } else if (wordStart(static_cast<unsigned char>(open))) {
            while (i < end && wordChar(static_cast<unsigned char>(name[i]))) ++i;
        } else {
            return false;
        }
        if (++parts > 2) return false;
        if (i == end) return true;
        if (name[i] != '.') return false;
        ++i;
    }
}

namespace {

// A statement's words and names in turn, blanks between them passed over; a
// quoted part stays inside its word ("my table", dw.[a b]).
class Tokens {
public:
    explicit Tokens(std::string_view s) : s_(s) {}
    // The next word as written ("" at the end); ',' '(' and ';' are words of their own.
    std::string next() {
        while (i_ < s_.size() && asciiSpace(static_cast<unsigned char>(s_[i_]))) ++i_;
        if (i_ == s_.size()) return {};
        const std::size_t start = i_;
        if (s_[i_] == ',' || s_[i_] == '(' || s_[i_] == ';') return std::string(s_.substr(i_++, 1));
        while (i_ < s_.size() && !asciiSpace(static_cast<unsigned char>(s_[i_])) && s_[i_] != ',' && s_[i_] != '(' &&
               s_[i_] != ';') {
            const char open = s_[i_];
            if (open == '"' || open == '`' || open == '[') {
                const char close = open == '[' ? ']' : open;
                for (++i_; i_ < s_.size() && s_[i_] != close; ++i_) {
                }
            }
            ++i_;
        }
        return std::string(s_.substr(start, i_ - start));
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

bool is(const std::string& word, const char* keyword) {
    if (word.size() != std::strlen(keyword)) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (asciiLower(static_cast<unsigned char>(word[i])) != keyword[i]) return false;
    return true;
}

}  // namespace

std::optional<std::string> createdTable(std::string_view statement) {
    Tokens words(statement);
    if (!is(words.next(), "create")) return std::nullopt;
    std::string w = words.next();
    if (is(w, "or")) {
        if (!is(words.next(), "replace")) return std::nullopt;
        w = words.next();
    }
    if (is(w, "unlogged")) w = words.next();
    if (!is(w, "table")) return std::nullopt;  // temporary tables and every other kind
    const std::string name = words.next();
    if (name.empty() || is(name, "if") || name == "(" || name == ";") return std::nullopt;
    return name;
}

std::vector<std::string> droppedTables(std::string_view statement) {
    Tokens words(statement);
    std::vector<std::string> out;
    if (!is(words.next(), "drop")) return out;
    std::string w = words.next();
    if (is(w, "temporary")) w = words.next();
    if (!is(w, "table")) return out;
    w = words.next();
    if (is(w, "if")) {
        if (!is(words.next(), "exists")) return out;
        w = words.next();
    }
    while (!w.empty() && w != ";" && !is(w, "cascade") && !is(w, "restrict")) {
        if (w != ",") out.push_back(w);
        w = words.next();
    }
    return out;
}

bool sameTableName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(static_cast<unsigned char>(a[i])) != asciiLower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace dbgen
