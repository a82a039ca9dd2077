/*
 * Runs a statement or other work under a savepoint so that its failure undoes only that work. An
 * error that asItIs accepts is passed on unchanged. Any other failure to set, roll back to or
 * release the savepoint is raised as MarkLost.
 */
#include "generation/TableProbe.h"

#include "script/TableNames.h"

namespace dbgen {

std::string probeStatement(const std::string& table) { return "select * from " + table; }

void runUnderSavepoint(Connection& c, const std::string& sql, RowLimit limit,
                       const std::function<bool(const Error&)>& asItIs) {
    underSavepoint(c, [&] { c.Execute(sql, limit); }, asItIs);
}

void underSavepoint(Connection& c, const std::function<void()>& work, const std::function<bool(const Error&)>& asItIs) {
    try {
        c.Savepoint();
    } catch (const Error& e) {
        if (asItIs(e)) throw;
        // The savepoint's own error serves as both cause and mark error.
        throw MarkLost(e, e);
    }
    try {
        work();
    } catch (const Error& e) {
        if (asItIs(e)) throw;
        try {
            c.RollbackToSavepoint();
        } catch (const Error& r) {
            // The work's error stays the cause, and the failed rollback becomes the mark error.
            throw MarkLost(e, r);
        }
        // Back at the savepoint, the work's own error is rethrown.
        throw;
    }
    try {
        c.ReleaseSavepoint();
    } catch (const Error& e) {
        if (asItIs(e)) throw;
        throw MarkLost(e, e);
    }
}

// The program's own question: a failure is the caller's error, never a
// list to do without.
Catalog listUnderSavepoint(Connection& c, const std::function<bool(const Error&)>& asItIs,
                           const std::string& tableName) {
    Catalog listed;
    // Lists only the schema named in the table's qualifier.
    underSavepoint(c, [&] { listed = c.ListSchemas({nameParts(tableName).first}); }, asItIs);
    return listed;
}

void probeTable(Connection& c, const std::string& table, const std::function<bool(const Error&)>& asItIs) {
    // One row is enough to prove the table exists.
    runUnderSavepoint(c, probeStatement(table), RowLimit::One, asItIs);
}

}  // namespace dbgen
