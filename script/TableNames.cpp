#include "script/TableNames.h"

#include "script/Words.h"

#include <cstring>

namespace dbgen {

// Accepts one or two parts joined by '.', each quoted or a plain word, with spaces trimmed only at
// the ends. With bracketNames, "dw.[a b]" passes, while "a.b.c" fails at the third part.
bool isTableName(std::string_view name, const SqlDialect& dialect) {
    std::size_t i = name.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    // Safe from npos: a character that is not a space was found just above.
    const std::size_t end = name.find_last_not_of(' ') + 1;
    int parts = 0;
    for (;;) {
        // Only reached with i == end after a trailing '.', so "a." fails.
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
                    // "a""b" is one part. A bracketed name ends at its first ']', since brackets
                    // have no doubling.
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
            // An unclosed quote and an empty "" both fail.
            if (!closed || empty) return false;
            i = j;
        } else if (wordStart(static_cast<unsigned char>(open))) {
            while (i < end && wordChar(static_cast<unsigned char>(name[i]))) ++i;
        } else {
            return false;
        }
        if (++parts > 2) return false;
        if (i == end) return true;
        // A part must be followed directly by '.' or the end, so "a b" and "a .b" fail.
        if (name[i] != '.') return false;
        ++i;
    }
}

namespace {

// A statement's words and names in turn, blanks between them passed over; a
// quoted part stays inside its word ("my table", dw.[a b]).
class Tokens {
public:
    // comments: comments are passed over like blanks, and the code a server
    // runs inside /*! ... */ is read as code.
    explicit Tokens(std::string_view s, bool comments = false) : s_(s), comments_(comments) {}
    // The next word as written ("" at the end); ',' '(' and ';' are words of their own.
    std::string next() {
        while (i_ < s_.size() && (asciiSpace(static_cast<unsigned char>(s_[i_])) || comment())) ++i_;
        // An empty string is how every caller sees the statement's end.
        if (i_ == s_.size()) return {};
        const std::size_t start = i_;
        if (s_[i_] == ',' || s_[i_] == '(' || s_[i_] == ';') return std::string(s_.substr(i_++, 1));
        while (i_ < s_.size() && !asciiSpace(static_cast<unsigned char>(s_[i_])) && s_[i_] != ',' && s_[i_] != '(' &&
               s_[i_] != ';') {
            const char open = s_[i_];
            // Skips to the matching close without stopping at blanks. A doubled quote just opens a
            // new quoted run inside the same word.
            if (open == '"' || open == '`' || open == '[') {
                const char close = open == '[' ? ']' : open;
                for (++i_; i_ < s_.size() && s_[i_] != close; ++i_) {
                }
            }
            // Steps past the closing quote or the plain character.
            ++i_;
        }
        return std::string(s_.substr(start, i_ - start));
    }

private:
    // Passes a comment but its last character, or the bounds of code in a
    // comment; false where none starts here.
    bool comment() {
        if (!comments_) return false;
        const std::string_view rest = s_.substr(i_);
        if (rest.substr(0, 3) == "/*!" || rest.substr(0, 4) == "/*M!") {
            i_ += rest[2] == '!' ? 2 : 3;
            while (i_ + 1 < s_.size() && asciiDigit(static_cast<unsigned char>(s_[i_ + 1]))) ++i_;
            ++code_;
            return true;
        }
        if (code_ > 0 && rest.substr(0, 2) == "*/") {
            --code_;
            // Lands on the '/', which the caller's ++i_ passes.
            ++i_;
            return true;
        }
        if (rest.substr(0, 2) == "/*") {
            const std::size_t end = s_.find("*/", i_ + 2);
            // An unclosed comment runs to the end of the statement.
            i_ = end == std::string_view::npos ? s_.size() - 1 : end + 1;
            return true;
        }
        // '#' always starts a comment; "--" only when a blank or the end follows it.
        if (rest.substr(0, 1) == "#" || (rest.substr(0, 2) == "--" && (rest.size() == 2 || asciiSpace(rest[2])))) {
            const std::size_t end = s_.find('\n', i_);
            i_ = end == std::string_view::npos ? s_.size() - 1 : end;
            return true;
        }
        return false;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    bool comments_;
    int code_ = 0;  // open /*! ... */
};

// keyword must be lower case; only the word is folded.
bool is(const std::string& word, const char* keyword) {
    if (word.size() != std::strlen(keyword)) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (asciiLower(static_cast<unsigned char>(word[i])) != keyword[i]) return false;
    return true;
}

}  // namespace

// "CREATE OR REPLACE UNLOGGED TABLE t (" gives "t"; "create table if not exists t" gives nothing,
// as do comments before the name.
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

// "DROP TABLE IF EXISTS a, b CASCADE" gives {a, b}. The list stops at ';', cascade, restrict or
// the end.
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

namespace {

bool anyOf(const std::string& word, std::initializer_list<const char*> keywords) {
    for (const char* k : keywords)
        if (is(word, k)) return true;
    return false;
}

// Statements that change no table of a catalog, whatever they call.
bool changesNoTable(const std::string& first) {
    // "(" covers a parenthesized query; ";" covers an empty statement.
    return anyOf(first, {"insert", "update", "delete", "replace", "select", "with", "set", "do", "values", "show",
                         "explain", "describe", "desc", "load", "handler", "grant", "revoke", "analyze", "check",
                         "checksum", "flush", "kill", "savepoint", "release", "rollback", "lock", "unlock", "help",
                         "comment", "(", ";"});
}

// The names of a list ("a, b" or "a to b, c to d"), up to its end or a word
// that ends it.
void nameList(Tokens& words, std::vector<std::string>& out) {
    // "a to b, c to d" gives a, b, c, d. Skipping "if" and "exists" lets "drop table if exists a"
    // give a.
    for (std::string w = words.next(); !w.empty() && w != ";" && !anyOf(w, {"cascade", "restrict", "wait", "nowait"});
         w = words.next())
        if (w != "," && !anyOf(w, {"to", "if", "exists"})) out.push_back(w);
}

}  // namespace

TableReach tableReach(std::string_view statement) {
    TableReach out;
    Tokens words(statement, true);
    const std::string first = words.next();
    if (first.empty() || changesNoTable(first)) return out;
    // Passes "if [not] exists" up to "exists", then takes the word after it. Separators and the
    // end name nothing.
    const auto named = [&](std::string w) {
        if (anyOf(w, {"if"})) {  // if [not] exists
            while (!w.empty() && !is(w, "exists")) w = words.next();
            w = words.next();
        }
        if (!w.empty() && w != "(" && w != ";" && w != ",") out.tables.push_back(w);
    };
    if (is(first, "use")) {
        out.use = words.next();
    } else if (is(first, "create")) {
        // create [or replace] [algorithm = ...] [definer = ...] [sql security ...] table|view|sequence NAME
        for (std::string w = words.next(); !w.empty() && w != "(" && w != ";"; w = words.next()) {
            // Words before the kind, such as "algorithm=merge" or "definer=x", are passed one by
            // one.
            if (anyOf(w, {"table", "view", "sequence"})) {
                named(words.next());
                return out;
            }
            // "create index i on t (...)" names t, the table after "on".
            if (is(w, "index")) {
                while (!w.empty() && !is(w, "on")) w = words.next();
                named(words.next());
                return out;
            }
            // Temporary tables, routines, triggers, databases, users: no table the catalog lists.
            if (anyOf(w, {"temporary", "temp", "trigger", "procedure", "function", "event", "database", "schema",
                          "user", "role", "server", "package", "aggregate", "synonym", "type", "domain",
                          "extension", "tablespace", "logfile"}))
                return out;
        }
        // No kind was found before '(', ';' or the end, so any table of the schema may be touched.
        out.anyInSchema = true;
    } else if (is(first, "drop")) {
        std::string w = words.next();
        if (is(w, "temporary")) return out;
        if (anyOf(w, {"table", "tables", "view", "sequence"})) {
            nameList(words, out.tables);
        } else if (is(w, "index")) {
            while (!w.empty() && !is(w, "on")) w = words.next();
            named(words.next());
        } else if (anyOf(w, {"database", "schema"})) {
            w = words.next();
            // "drop database if exists x": the "exists" word is skipped, so x is the name.
            if (is(w, "if")) {
                words.next();
                w = words.next();
            }
            if (!w.empty() && w != ";") out.schemas.push_back(w);
        }
    } else if (is(first, "alter")) {
        std::string w = words.next();
        while (anyOf(w, {"online", "ignore"})) w = words.next();
        if (!anyOf(w, {"table", "view", "sequence"})) {
            // alter [algorithm = ...] [definer = ...] view NAME
            while (!w.empty() && !anyOf(w, {"view", "table", "sequence", "database", "schema", "user", "event",
                                            "procedure", "function", "server", "tablespace", "logfile", "role"}))
                w = words.next();
            // Any other alter, such as of a database or user, touches no table.
            if (!anyOf(w, {"view", "table", "sequence"})) return out;
        }
        named(words.next());
        // ... rename [to|as] NEW, exchange partition p with table OTHER
        for (std::string x = words.next(); !x.empty() && x != ";"; x = words.next()) {
            if (is(x, "rename")) {
                std::string to = words.next();
                if (anyOf(to, {"to", "as"})) to = words.next();
                if (!anyOf(to, {"column", "index", "key", "constraint", "partition"})) named(to);
            } else if (is(x, "with")) {
                if (is(x = words.next(), "table")) named(words.next());
            }
        }
    } else if (is(first, "rename")) {
        // "rename table a to b, c to d" gives a, b, c and d.
        if (anyOf(words.next(), {"table", "tables"})) nameList(words, out.tables);
    } else if (is(first, "truncate")) {
        std::string w = words.next();
        // Both "truncate t" and "truncate table t" name t.
        named(is(w, "table") ? words.next() : w);
    } else {
        out.anyInSchema = true;  // call, execute, a compound statement, any other
    }
    return out;
}

// Drops quotes and the blanks outside them and keeps the last two parts: "dw.[a b]" gives {"dw",
// "a b"}, "t" gives {"", "t"}, "c.s.t" gives {"s", "t"}.
std::pair<std::string, std::string> nameParts(std::string_view written) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            for (++i; i < written.size(); ++i) {
                if (written[i] == close) {
                    // For "a""b", i moves to the second quote, which is then added once.
                    if (close != ']' && i + 1 < written.size() && written[i + 1] == close) ++i;  // a doubled quote
                    else break;
                }
                parts.back() += written[i];
            }
        } else if (c == '.') {
            parts.emplace_back();
        } else if (!asciiSpace(static_cast<unsigned char>(c))) {
            parts.back() += c;
        }
    }
    if (parts.size() == 1) return {std::string(), parts[0]};
    return {parts[parts.size() - 2], parts.back()};
}

// Folds ASCII letters only; quote characters must match as written.
bool sameTableName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(static_cast<unsigned char>(a[i])) != asciiLower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace dbgen
