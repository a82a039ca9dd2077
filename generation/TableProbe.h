#pragma once
// The probe of a table a directive names, and the savepoint that a
// replacement's statements and the probe run under, for the run and the
// dry run alike.
#include "db/Connection.h"
#include "db/Error.h"

#include <functional>
#include <optional>
#include <string>

namespace dbgen {

std::string probeStatement(const std::string& table);

// The savepoint could not be set, gone back to or released: the
// transaction cannot be trusted to go on. The statement's own error, and
// the savepoint's.
struct MarkLost : Error {
    MarkLost(const Error& cause, const Error& markError) : Error(cause), markError(markError) {}
    Error markError;
};

// Runs one statement under a savepoint, so that its failure undoes only
// itself: raises the statement's error once back at the savepoint, or
// MarkLost. An error for which `asItIs` says so passes unchanged, and
// nothing is tried after it.
void runUnderSavepoint(Connection& c, const std::string& sql, RowLimit limit,
                       const std::function<bool(const Error&)>& asItIs);

// The same for any work on the connection.
void underSavepoint(Connection& c, const std::function<void()>& work, const std::function<bool(const Error&)>& asItIs);

// The catalog as the run's transaction sees it; a failure to list it is an
// error like any other of the run's own statements.
// Only the schema a table name spells ("" : the connection's own).
Catalog listUnderSavepoint(Connection& c, const std::function<bool(const Error&)>& asItIs,
                           const std::string& tableName);

// Returns when the table exists; raises as runUnderSavepoint does
// (err::TableNotFound where the table does not exist).
void probeTable(Connection& c, const std::string& table, const std::function<bool(const Error&)>& asItIs);

}  // namespace dbgen
