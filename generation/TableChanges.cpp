#include "generation/TableChanges.h"

#include <algorithm>

namespace dbgen {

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

std::string describeKeptChanges(std::uint64_t committedThrough, const std::vector<std::string>& changes,
                                bool commitUnknown) {
    std::string text = kSelfCommitHead;
    if (committedThrough > 0) {
        text += committedThrough == 1 ? "line 1" : "lines 1 to " + std::to_string(committedThrough);
        text += commitUnknown ? " by itself, whatever became of the commit." : " by itself; later lines were rolled back.";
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
