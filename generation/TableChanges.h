#pragma once
// On databases that commit table changes on their own, what a run left in
// the database, so the user can be told what to clean up.
#include "db/Connection.h"
#include "db/Dialect.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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
// and name, and by identity where both lists tell it, among the objects
// `reached` takes (all without it). Created first, then dropped, then made
// anew; each by name.
std::vector<TableChange> tableChanges(const Catalog& before, const Catalog& after,
                                      const std::function<bool(const CatalogObject&)>& reached = {});

// The tables, views and sequences a run's statements could have changed:
// those they name, in the schema they name or else in the one the session
// works in when they run; the whole of that schema after a statement whose
// reach is not known (a routine called). Other sessions change the catalog
// meanwhile: only these are the run's. Names compare letter case aside (a
// server may fold them).
class TableReaches {
public:
    TableReaches() = default;
    explicit TableReaches(std::string home);
    // A statement line the run sends (one or more statements); true where
    // what it reaches is not known (a routine it may call).
    bool line(std::string_view text, const SqlDialect& dialect);
    // A table the run drops by itself, as written.
    void table(std::string_view written);
    bool reaches(const CatalogObject& o) const;
    // The schemas reached, as the script spells them, the home schema as
    // the catalog names it.
    const std::set<std::string>& spelled() const { return spelled_; }

private:
    std::string home_, current_;  // lower case
    std::string currentSpelled_;  // as written
    std::set<std::string> spelled_;
    std::set<std::pair<std::string, std::string>> tables_;  // schema, name; lower case
    std::set<std::string> schemas_;
};


}  // namespace dbgen
