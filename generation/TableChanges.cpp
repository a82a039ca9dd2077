#include "generation/TableChanges.h"

#include <algorithm>
#include <cctype>

namespace dbgen {

bool changesOnlyRows(std::string_view s) {
    std::size_t p = 0;
    for (;;) {  // blanks and comments before the first word
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
        if (s.substr(p, 2) == "--") {
            const std::size_t nl = s.find('\n', p);
            p = nl == std::string_view::npos ? s.size() : nl + 1;
        } else if (s.substr(p, 2) == "/*") {
            const std::size_t end = s.find("*/", p + 2);
            p = end == std::string_view::npos ? s.size() : end + 2;
        } else {
            break;
        }
    }
    std::string word;
    while (p < s.size() && std::isalpha(static_cast<unsigned char>(s[p])))
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(s[p++])));
    return word == "insert" || word == "update" || word == "delete";
}

std::vector<std::string> tableChanges(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<std::string> sortedBefore = before, sortedAfter = after, out;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    std::sort(sortedAfter.begin(), sortedAfter.end());
    for (const std::string& t : after)
        if (!std::binary_search(sortedBefore.begin(), sortedBefore.end(), t)) out.push_back("created " + t);
    for (const std::string& t : before)
        if (!std::binary_search(sortedAfter.begin(), sortedAfter.end(), t)) out.push_back("dropped " + t);
    return out;
}

std::string describeKeptChanges(std::uint64_t committedThrough, const std::vector<std::string>& changes) {
    std::string text = kSelfCommitHead;
    if (committedThrough > 0) {
        text += committedThrough == 1 ? "line 1" : "lines 1 to " + std::to_string(committedThrough);
        text += " by itself; later lines were rolled back.";
        if (changes.empty()) return text;
        text += " Tables it created or dropped, which a rollback cannot undo: ";
    } else {
        text += "these table changes by itself, which a rollback cannot undo: ";
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (i > 0) text += ", ";
        text += changes[i];
    }
    return text + ".";
}

}  // namespace dbgen
