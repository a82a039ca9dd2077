/*
 * Decides whether one statement line may share a call with others by scanning it once. Comments
 * are skipped, and strings, quoted names and dollar-quoted bodies are stepped over whole, while
 * the first two words are kept lowercased. The line goes alone in any of these cases: an unclosed
 * quote or comment, a ';' outside them, a backslash in a single-quoted string, a NUL byte, no
 * token at all, or first words from the list in controlsTransaction.
 */
#include "generation/Pipeline.h"

#include <cctype>

namespace dbgen {
namespace {

bool wordChar(char c) {
    // Bytes at or above 0x80 count as word characters, so a UTF-8 identifier reads as one word.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

std::string lower(std::string_view w) {
    std::string out(w);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Statements that must keep their own round trip.
bool controlsTransaction(const std::string& first, const std::string& second) {
    static const char* const kWords[] = {"begin",   "start", "commit",  "end",  "rollback", "abort",
                                         "savepoint", "release", "prepare", "copy", "vacuum", "checkpoint"};
    for (const char* w : kWords)
        if (first == w) return true;
    // Only "set transaction" and "set session" count here, so "set search_path ..." may still be
    // joined.
    return first == "set" && (second == "transaction" || second == "session");
}

}  // namespace

bool joinableLine(std::string_view s) {
    // Drivers cut a call's text at a NUL byte: such a line goes alone, and is refused.
    if (s.find('\0') != std::string_view::npos) return false;
    std::string words[2];
    int wordsSeen = 0;
    bool anyToken = false;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        // The comment hides the rest of the line, so "select 1 -- a; b" is joinable because its
        // ';' is never seen.
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') break;  // comment to the end of the line
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            int depth = 1;  // PostgreSQL nests block comments
            i += 2;
            while (i < s.size() && depth > 0) {
                if (s.compare(i, 2, "/*") == 0) {
                    ++depth;
                    i += 2;
                } else if (s.compare(i, 2, "*/") == 0) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            // A block comment still open at the end of the line could swallow the next line once
            // joined.
            if (depth > 0) return false;
            continue;
        }
        if (c == '\'' || c == '"') {
            anyToken = true;
            ++i;
            for (;;) {
                if (i >= s.size()) return false;
                // This applies only inside single quotes; a backslash inside a double-quoted name
                // passes.
                if (c == '\'' && s[i] == '\\') return false;
                if (s[i] == c) {
                    // A doubled quote is the quote itself, so 'it''s' is read as one string.
                    if (i + 1 < s.size() && s[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            continue;
        }
        if (c == '$') {
            // $tag$ ... $tag$ (a '$' after a word character is part of the word)
            std::size_t j = i + 1;
            // A digit right after '$' marks a parameter such as $1, and no tag is read.
            const bool parameter = j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]));  // $1
            while (!parameter && j < s.size() && wordChar(s[j])) ++j;
            if (!parameter && j < s.size() && s[j] == '$') {
                // The tag keeps both dollars, so for "$fn$ body $fn$" it is "$fn$", and "$$" gives
                // a tag of two characters.
                const std::string_view tag = s.substr(i, j - i + 1);
                const std::size_t close = s.find(tag, j + 1);
                if (close == std::string_view::npos) return false;
                anyToken = true;
                i = close + tag.size();
                continue;
            }
        }
        if (c == ';') return false;
        if (wordChar(c)) {
            std::size_t j = i;
            while (j < s.size() && (wordChar(s[j]) || s[j] == '$')) ++j;
            if (wordsSeen < 2) words[wordsSeen++] = lower(s.substr(i, j - i));
            anyToken = true;
            i = j;
            continue;
        }
        // Any other visible character, such as '(', makes the line hold a statement.
        if (!std::isspace(static_cast<unsigned char>(c))) anyToken = true;
        ++i;
    }
    return anyToken && !controlsTransaction(words[0], words[1]);
}

}  // namespace dbgen
