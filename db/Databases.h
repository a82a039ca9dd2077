#pragma once
// What the program knows about each database it was tried on: how it reads
// statement text, how the run sets and undoes its own savepoint, which lines
// it may receive together, and how to ask it what the run cannot see through
// ODBC alone. Chosen once per connection, by the driver. One module each:
// PostgreSql.cpp, MariaDb.cpp, Sqlite.cpp.
#include "db/Dialect.h"

#include <string>
#include <string_view>
#include <vector>

namespace dbgen {

struct DatabaseTraits {
    SqlDialect dialect;
    // Lines a call may carry, once the run owns the undo of a failed call.
    JoinKinds joins = JoinKinds::None;
    // Connection-string attributes the run connects with, so that the
    // driver undoes nothing on its own after an error, takes the lines the
    // run joins and keeps to the login timeout; each value is made from the
    // one the data source or the user's connection string gives ("" when
    // none) and the run's login timeout in seconds. None: the connection is
    // used as opened.
    struct ConnectSetting {
        std::string key;
        std::string (*value)(const std::string& given, unsigned loginTimeout);
    };
    std::vector<ConnectSetting> connectSettings;
    // Calls that set the first savepoint, move it to now, and go back to it.
    // Empty: the database keeps the transaction after a failed statement and
    // the run takes no savepoints (a database the program does not know).
    std::vector<std::string> savepointFirst, savepointMove;
    std::string rollbackToSavepoint;
    // Statements that move the savepoint at the end of a joined call, where
    // the database runs nothing after a call's first failing statement (and
    // nothing of a call it cannot parse): one round trip less per call.
    std::vector<std::string> markAfterCall;
    bool cursorProbe = false;  // a probe reads through a cursor (psqlODBC's declare/fetch)

    // The table list is read in the connection's current catalog (a file
    // database has none worth naming).
    bool tablesInCurrentCatalog = true;
    // Answers 1 while a transaction is open, 0 once the database committed
    // it by itself (empty: the database never does that).
    std::string inTransactionQuery;
    // Makes the run's transaction read-only, and the statement that undoes
    // it after the rollback where read-only outlives the transaction (empty:
    // nothing to undo). No statement: the database cannot check read-only.
    std::string beginReadOnly, endReadOnly;
    // Answers 1 when the server takes no writes (a standby, a read-only server).
    std::string readOnlyQuery;
    // A pooler may stand between the program and the server: check that the
    // connection survives an open transaction.
    bool checkPoolerKeepsTransaction = false;
    // Names the transaction before its commit, and asks what became of it by
    // that name after a commit whose answer was lost (empty: cannot tell).
    std::string commitTokenQuery;
    // A commit error with the database's own diagnostic means that it
    // committed nothing: the engine runs in the process, and no link can
    // fail after it committed.
    bool refusedCommitRollsBack = false;
    // Answers Primary while a cluster node is in its cluster's primary
    // component (empty: no cluster to ask about).
    std::string clusterStatusQuery;
    std::string (*outcomeQuery)(const std::string& token) = nullptr;
};

// driverName: the driver's SQL_DRIVER_NAME, or the file of its library.
DatabaseTraits traitsForDriver(std::string_view driverName);

// The modules' own traits.
DatabaseTraits postgresqlTraits();
DatabaseTraits mariadbTraits();
DatabaseTraits sqliteTraits();

// The name of the run's own savepoint.
inline constexpr const char* kUndoMark = "dbgen_undo";

}  // namespace dbgen
