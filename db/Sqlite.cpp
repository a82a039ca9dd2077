// SQLite through the SQLite ODBC driver, on a file.
#include "db/Databases.h"

namespace dbgen {

DatabaseTraits sqliteTraits() {
    const std::string mark = kUndoMark;
    DatabaseTraits t;
    t.dialect.backtickNames = true;
    t.dialect.bracketNames = true;
    // In-process: nothing to gain from joining lines.
    t.savepointFirst = {"savepoint " + mark};
    t.savepointMove = {"release " + mark, "savepoint " + mark};
    t.rollbackToSavepoint = "rollback to " + mark;

    t.tablesInCurrentCatalog = false;
    // A refused COMMIT leaves the transaction open (a busy lock) or rolls it
    // back (a full disk, an I/O error); never half done.
    t.refusedCommitRollsBack = true;
    // The connection's, not the transaction's.
    t.beginReadOnly = "pragma query_only = 1";
    t.endReadOnly = "pragma query_only = 0";
    return t;
}

}  // namespace dbgen
