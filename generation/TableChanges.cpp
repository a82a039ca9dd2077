#include "generation/TableChanges.h"

#include <cctype>

namespace dbgen {
namespace {

// Words and names of a statement's head, comments and blanks skipped.
class Tokens {
public:
    explicit Tokens(std::string_view s) : s_(s) {}

    // The next token: a keyword lower-cased, a name as written (quotes kept,
    // dotted parts joined), or "" at the end or at punctuation.
    std::string next() {
        skip();
        if (p_ >= s_.size()) return {};
        std::string out;
        for (;;) {
            if (p_ >= s_.size()) break;
            const char c = s_[p_];
            if (c == '"' || c == '`' || c == '[') {
                const char close = c == '[' ? ']' : c;
                const std::size_t end = s_.find(close, p_ + 1);
                const std::size_t stop = end == std::string_view::npos ? s_.size() : end + 1;
                out.append(s_.substr(p_, stop - p_));
                p_ = stop;
            } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
                       static_cast<unsigned char>(c) >= 0x80) {
                while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_' ||
                                          s_[p_] == '$' || static_cast<unsigned char>(s_[p_]) >= 0x80))
                    out += s_[p_++];
            } else {
                break;
            }
            if (p_ < s_.size() && s_[p_] == '.') {
                out += s_[p_++];
                continue;
            }
            break;
        }
        if (out.empty()) {
            out = std::string(1, s_[p_++]);
        }
        return out;
    }
    static std::string lower(std::string w) {
        for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return w;
    }

private:
    void skip() {
        for (;;) {
            while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
            if (s_.substr(p_, 2) == "--") {
                const std::size_t nl = s_.find('\n', p_);
                p_ = nl == std::string_view::npos ? s_.size() : nl + 1;
            } else if (s_.substr(p_, 2) == "/*") {
                const std::size_t end = s_.find("*/", p_ + 2);
                p_ = end == std::string_view::npos ? s_.size() : end + 2;
            } else {
                return;
            }
        }
    }
    std::string_view s_;
    std::size_t p_ = 0;
};

}  // namespace

std::vector<std::string> tableChanges(std::string_view statement) {
    std::vector<std::string> out;
    Tokens t(statement);
    const std::string verb = Tokens::lower(t.next());
    std::string w = Tokens::lower(t.next());
    if (verb == "create") {
        if (w == "or") {
            t.next();  // replace
            w = Tokens::lower(t.next());
        }
        if (w == "global" || w == "local") w = Tokens::lower(t.next());
        if (w == "temporary" || w == "temp") return out;  // gone with the session anyway
        if (w != "table") return out;
        std::string name = t.next();
        if (Tokens::lower(name) == "if") {
            t.next();
            t.next();
            name = t.next();
        }
        if (!name.empty()) out.push_back("created " + name);
    } else if (verb == "drop") {
        if (w == "temporary") return out;
        if (w != "table") return out;
        std::string name = t.next();
        if (Tokens::lower(name) == "if") {
            t.next();
            name = t.next();
        }
        while (!name.empty() && name != ";") {
            out.push_back("dropped " + name);
            if (t.next() != ",") break;
            name = t.next();
        }
    } else if (verb == "alter" && w == "table") {
        const std::string name = t.next();
        if (!name.empty()) out.push_back("altered " + name);
    } else if (verb == "truncate") {
        std::string name = w == "table" ? t.next() : w;
        if (!name.empty()) out.push_back("emptied " + name);
    } else if (verb == "rename" && w == "table") {
        const std::string from = t.next();
        t.next();  // to
        const std::string to = t.next();
        if (!from.empty()) out.push_back("renamed " + from + " to " + to);
    }
    return out;
}

std::string describeKeptChanges(const std::vector<std::string>& changes) {
    constexpr std::size_t kNamed = 5;
    std::string text = "The database kept these table changes, which a rollback cannot undo: ";
    for (std::size_t i = 0; i < changes.size() && i < kNamed; ++i) {
        if (i > 0) text += ", ";
        text += changes[i];
    }
    if (changes.size() > kNamed) text += " and " + std::to_string(changes.size() - kNamed) + " more";
    return text + ".";
}

}  // namespace dbgen
