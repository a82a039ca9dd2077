#pragma once
// On databases that commit table changes on their own, what a run left in
// the database, so the user can be told what to clean up.
#include "db/Connection.h"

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

// A table, view or sequence the run made, dropped, or made anew under its
// old name (dropped and created again, or rebuilt by a change of table).
struct TableChange {
    enum class What { Created, Dropped, MadeAnew };
    What what;
    std::string name;  // qualified by its schema outside the connection's own
    std::string kind;  // "table", "view", "sequence"
};

// What differs between the catalog before the run and after it: by schema
// and name, and by identity where both lists tell it. Created first, then
// dropped, then made anew; each by name.
std::vector<TableChange> tableChanges(const Catalog& before, const Catalog& after);

// "The database committed lines 1 to N by itself; later lines were rolled
// back. Tables it created or dropped, which a rollback cannot undo: created
// a (table), b (view); dropped c (table)." Every change is named;
// committedThrough 0 leaves out the lines. After a commit of unknown
// outcome the later lines are not called rolled back.
std::string describeKeptChanges(std::uint64_t committedThrough, const std::vector<TableChange>& changes,
                                bool commitUnknown = false);

}  // namespace dbgen
