#pragma once
// On databases that commit table changes on their own, what a run left in
// the database, so the user can be told what to clean up.
#include "db/Connection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dbgen {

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


}  // namespace dbgen
