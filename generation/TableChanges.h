#pragma once
// On databases that commit table changes on their own, what a run left in
// the database, so the user can be told what to clean up.
#include <cstdint>
#include <string>
#include <vector>

namespace dbgen {

// Added to the replacement question where a drop cannot be rolled back.
inline constexpr const char* kNoUndoSentence =
    " This database commits every table change by itself, so the script cannot be undone as one transaction "
    "there: dropped tables stay dropped, even if the run later fails or is aborted.";
// What a dry run says about such a database.
inline constexpr const char* kNoUndoNote =
    "this database commits table changes by itself, so the script cannot be undone as one transaction there";
// Every kept-changes report starts so.
inline constexpr const char* kSelfCommitHead = "The database committed ";


// "created t" and "dropped t" for the tables in `after` and not in `before`
// and the other way round, in the order of the lists.
std::vector<std::string> tableChanges(const std::vector<std::string>& before, const std::vector<std::string>& after);

// "The database committed lines 1 to N by itself; later lines were rolled
// back. Tables it created or dropped: created a, dropped b." Every change is
// named; committedThrough 0 leaves out the lines. After a commit of unknown
// outcome the later lines are not called rolled back.
std::string describeKeptChanges(std::uint64_t committedThrough, const std::vector<std::string>& changes,
                                bool commitUnknown = false);

}  // namespace dbgen
