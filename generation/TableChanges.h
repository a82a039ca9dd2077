#pragma once
// On databases that commit table changes on their own, what a run changed
// for good, so the user can be told what to clean up.
#include <string>
#include <string_view>
#include <vector>

namespace dbgen {

// Added to the replacement question where a drop cannot be rolled back.
inline constexpr const char* kNoUndoSentence =
    " This database keeps dropped tables dropped, even if the run later fails or is aborted.";

// "created t", "dropped t", "altered t", "emptied t", "renamed a to b" for a
// statement that changes a table's existence or shape; nothing otherwise.
std::vector<std::string> tableChanges(std::string_view statement);

// "The database kept these table changes, ...: created a, dropped b and 3 more."
std::string describeKeptChanges(const std::vector<std::string>& changes);

}  // namespace dbgen
