#pragma once
// What the program knows about each database it was tried on: how it reads
// statement text, how the run sets and undoes its own savepoint, and which
// lines it may receive together. Chosen once per connection, by the driver.
#include "db/Dialect.h"

#include <string>
#include <string_view>
#include <vector>

namespace dbgen {

struct DatabaseTraits {
    SqlDialect dialect;
    // Lines a call may carry, once the run owns the undo of a failed call.
    JoinKinds joins = JoinKinds::None;
    // A connection-string attribute the run connects with, so that the
    // driver undoes nothing on its own after an error and takes the lines
    // the run joins; its value is made from the value the data source or
    // the user's connection string gives it ("" when none). No key: the
    // connection is used as opened.
    std::string connectKey;
    std::string (*connectValue)(const std::string& given) = nullptr;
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
};

// driverName: the driver's SQL_DRIVER_NAME.
DatabaseTraits traitsForDriver(std::string_view driverName);

}  // namespace dbgen
