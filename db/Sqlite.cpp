// SQLite through the SQLite ODBC driver, on a file.
#include "db/Databases.h"

namespace dbgen {

DatabaseTraits sqliteTraits() {
    DatabaseTraits t;
    t.dialect.backtickNames = true;
    t.dialect.bracketNames = true;
    // The driver's NoTXN=1 would run every line in autocommit: the run's
    // own connection keeps its transaction, whatever the data source says.
    t.connectSettings = {{"NoTXN", [](const std::string&, unsigned) { return std::string("0"); }}};
    // In-process: nothing to gain from joining lines.
    t.savepointSet = "savepoint {mark}";
    t.savepointRelease = "release {mark}";
    t.rollbackToSavepoint = {"rollback to {mark}", "release {mark}"};

    t.tablesInCurrentCatalog = false;
    t.inProcess = true;
    // A refused COMMIT leaves the transaction open (a busy lock) or rolls it
    // back (a full disk, an I/O error); never half done.
    t.refusedCommitRollsBack = true;
    // The connection's, not the transaction's.
    t.beginReadOnly = "pragma query_only = 1";
    t.endReadOnly = "pragma query_only = 0";
    return t;
}

}  // namespace dbgen
