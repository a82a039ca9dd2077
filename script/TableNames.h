#pragma once
// How a table directive names things: a table name, and a table's numbered
// dimension tables (the name without its last five characters, then "dim"
// and the number; Sales_fact -> Salesdim1, Salesdim2, ...).
#include "db/Dialect.h"

#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dbgen {

// A directive's name is a table name: an identifier or a quoted identifier
// ("name" everywhere, `name` and [name] where the database reads them so),
// optionally qualified by a schema, with blanks around it.
bool isTableName(std::string_view name, const SqlDialect& dialect);

// The numbered dimension table names of a fact table. The five characters
// come off the table's own name: not off a schema that qualifies it, nor off
// its quotes ("Sales fact" -> "Salesdim1", dw.[Sales fact] -> dw.[Salesdim1]).
class DimensionTables {
public:
    // nullopt when the name has fewer than five characters. The name is one
    // that isTableName accepted.
    static std::optional<DimensionTables> of(const std::string& table) {
        // Where the table's own name begins, after a schema and its dot.
        const std::size_t last = table.find_last_not_of(' ');
        if (last == std::string::npos) return std::nullopt;
        std::size_t start = table.find_first_not_of(' ');
        for (std::size_t i = start; i <= last;) {
            start = i;
            const char o = table[i];
            if (o == '"' || o == '`' || o == '[') {
                const char c = o == '[' ? ']' : o;
                for (++i; i < last && (table[i] != c || (c != ']' && table[i + 1] == c)); ++i)
                    if (table[i] == c) ++i;  // a doubled quote
                ++i;
            } else {
                while (i <= last && table[i] != '.') ++i;
            }
            if (i > last || table[i] != '.') break;
            ++i;
        }
        const char open = table[start];
        if (open != '"' && open != '`' && open != '[') {
            // Blanks after it count, as they always have.
            const std::optional<std::string> cut = withoutLastFive(table.substr(start));
            if (!cut) return std::nullopt;
            return DimensionTables(table.substr(0, start) + *cut + "dim", "", table.substr(start, last + 1 - start),
                                   *cut + "dim");
        }
        const char close = table[last];
        std::string inner;  // the name itself, a doubled quote as one character
        for (std::size_t i = start + 1; i < last; ++i) {
            inner += table[i];
            if (close != ']' && table[i] == close) ++i;
        }
        const std::optional<std::string> cut = withoutLastFive(inner);
        if (!cut) return std::nullopt;
        std::string quoted = table.substr(0, start) + open;
        for (char c : *cut + "dim") {
            quoted += c;
            if (c == close && close != ']') quoted += c;
        }
        return DimensionTables(quoted, std::string(1, close), inner, *cut + "dim");
    }

    std::string name(long number) const { return before_ + std::to_string(number) + after_; }

    // How a catalog lists them, by the table's own name without quotes or
    // schema, letter case aside (a database may fold it): whether a listed
    // name is the fact table, and which dimension table a listed name is
    // (0: none of them).
    bool isFact(std::string_view listed) const { return sameLetters(listed, fact_); }
    long number(std::string_view listed) const {
        if (listed.size() <= stem_.size() || !sameLetters(listed.substr(0, stem_.size()), stem_)) return 0;
        const std::string_view digits = listed.substr(stem_.size());
        if (digits.size() > 5 || digits[0] == '0') return 0;  // name(n) never writes a leading zero
        long n = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return 0;
            n = n * 10 + (c - '0');
        }
        return n;
    }

private:
    DimensionTables(std::string before, std::string after, std::string fact, std::string stem)
        : before_(std::move(before)), after_(std::move(after)), fact_(std::move(fact)), stem_(std::move(stem)) {}

    static bool sameLetters(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            if (x != y && !(x < 0x80 && y < 0x80 && std::tolower(x) == std::tolower(y))) return false;
        }
        return true;
    }

    static std::optional<std::string> withoutLastFive(const std::string& text) {
        std::size_t end = text.size();
        for (int removed = 0; removed < 5; ++removed) {
            if (end == 0) return std::nullopt;
            --end;
            while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        }
        return text.substr(0, end);
    }

    std::string before_, after_;
    std::string fact_, stem_;  // unquoted, without the schema
};

// The table a statement creates ("create table NAME ...", also "or replace"
// and "unlogged"), as written; nothing for any other statement, for a
// temporary table and for "if not exists", which cannot fail on an existing
// table.
std::optional<std::string> createdTable(std::string_view statement);
// The tables a "drop table [if exists] A, B" statement drops, as written.
std::vector<std::string> droppedTables(std::string_view statement);
// What a statement may change among the tables, views and sequences a
// catalog lists: the names it creates, drops, alters, renames or truncates.
struct TableReach {
    std::vector<std::string> tables;   // as written: maybe qualified, maybe quoted
    std::vector<std::string> schemas;  // dropped whole, with everything in them
    std::string use;                   // the schema it makes the session's own, as written ("": none)
    // It may change any table of the session's schema: a routine it calls, a
    // prepared statement it runs, a statement of a kind not known here.
    bool anyInSchema = false;
};
TableReach tableReach(std::string_view statement);
// A name as written, as its schema ("" when it has none) and its own name,
// without quotes.
std::pair<std::string, std::string> nameParts(std::string_view written);

// Two names as written that name the same table, for a check's purpose:
// equal but for the case of their letters.
bool sameTableName(std::string_view a, std::string_view b);

}  // namespace dbgen
