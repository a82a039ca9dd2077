// On databases that commit table changes by themselves: the last line after
// which the database had committed on its own, and what the catalog holds
// after the rollback against the start.
#include "generation/Generation.h"

#include <algorithm>

namespace dbgen {

// The text only decides whether to ask; the database says whether its
// transaction is still open. A transaction gone after a failed line is a
// commit only before a table statement, which the database commits ahead
// of itself; after any other failure it is the database's own rollback (a
// deadlock, a lock wait timeout that rolls back the transaction).
//
// The question is the run's own: a failure of it after a line that passed
// ends the run, rolled back, with that error. After a failed line, whose own
// error is the news, it is told as a failed step of the clean-up (what the
// database kept is then not known). The database's count of commits and
// rollbacks shows one the script ran where the text does not (a routine's).
void Generation::noteSelfCommit(std::uint64_t lineNumber, bool lineFailed, bool lineCommits, bool endedInside) {
    if (!run_.kept.tableChangesKept || intTransOpen != 1) return;
    // A transaction the database rolled back after an error was not committed.
    if (lineFailed && !cnnDB->TransactionIntact()) return;
    std::optional<bool> open;
    try {
        open = cnnDB->TransactionOpen();
        cnnDB->CheckTransactionEnds();
    } catch (const Error& e) {
        const bool ended = e.number() == err::LineCommitted || e.number() == err::LineRolledBack;
        if (ended && !lineFailed) throw endedByLines(e, lineNumber);
        if (!lineFailed) throw atLine(e, lineNumber, {});
        // lineNumber is the line before the failed one, which may be the one.
        run_.told.cleanUpErrors.push_back(ended ? endedByLines(e, lineNumber + 1) : e);
        return;
    }
    if (!open) return;  // a database that never commits by itself
    const std::uint64_t before = lineFailed ? run_.statementCount : run_.statementCount - 1;
    const bool workBefore = workSinceLastLook(before);
    const bool committed = lineFailed ? lineCommits && workBefore : workBefore || lineCommits;
    // The line's mark went with a commit of the database's own inside it
    // (the count showed no commit or rollback of the script's): the work
    // before the line was committed, and the line may have gone on in a
    // transaction of its own.
    if (endedInside && workBefore)
        run_.kept.committedThrough = std::max(run_.kept.committedThrough, lineFailed ? lineNumber : lineNumber - 1);
    if (!*open && committed) run_.kept.committedThrough = std::max(run_.kept.committedThrough, lineNumber);
    run_.kept.openAtLastLook = *open;
    run_.kept.statementsAtLastLook = run_.statementCount;
    run_.kept.lineAtLastLook = lineNumber;
    // Every later line would commit by itself: the run stops here.
    if (!lineFailed && cnnDB->Autocommits())
        throw atLine(Error(err::DatabaseError, Why::AutocommitTurnedOn), lineNumber, {});
}

// The database counted a commit or rollback of the script's own since the
// last look: one of the lines since then ended the run's transaction (a
// routine's, or a statement the reader did not see). The lines before them
// were committed with a commit.
Error Generation::endedByLines(const Error& e, std::uint64_t lineNumber) {
    const std::uint64_t from = std::min(run_.kept.lineAtLastLook + 1, lineNumber);
    if (e.number() == err::LineCommitted) run_.kept.committedThrough = std::max(run_.kept.committedThrough, from - 1);
    if (from == lineNumber) return atLine(Error(e.number(), Why::ThisLine).wrap(e).diagnosticOf(e), lineNumber, {});
    Error out(e.number(), Why::OneOfTheseLinesRan);
    out.wrap(e).diagnosticOf(e);
    out.atLines(from, lineNumber);
    return out;
}

// The transaction held work at the last look, or statements ran since.
bool Generation::workSinceLastLook(std::uint64_t statements) const {
    return run_.kept.openAtLastLook || statements > run_.kept.statementsAtLastLook;
}

// Whether the mark around a line went with the transaction. After a line
// that passed, a failure of the question ends the run; after a failed line,
// whose own error is the news, it is a failed step of the clean-up.
bool Generation::markedTransactionEnded(bool lineFailed) {
    try {
        return !cnnDB->TransactionMarkKept();
    } catch (const Error& e) {
        if (!lineFailed) throw;
        run_.told.cleanUpErrors.push_back(e);
        return false;
    }
}

// Row changes are not looked at one by one: before the commit the database
// says whether one of them ended the run's transaction.
void Generation::proveBeforeCommit() {
    if (!run_.kept.tableChangesKept || intTransOpen != 1 || run_.kept.lastLineRun <= run_.kept.lineAtLastLook) return;
    try {
        cnnDB->CheckTransactionEnds();
    } catch (const Error& e) {
        if (e.number() == err::LineCommitted || e.number() == err::LineRolledBack)
            throw endedByLines(e, run_.kept.lastLineRun);
        throw atLine(e, run_.kept.lastLineRun, {});
    }
}

// After the rollback: what the catalog lists now against the start, among
// the objects the run's own statements could have changed.
void Generation::collectKeptChanges() {
    if (!run_.kept.tableChangesKept || !run_.kept.tablesListed || !cnnDB) return;
    try {
        const std::vector<std::string> schemas(run_.kept.listedSchemas.begin(), run_.kept.listedSchemas.end());
        run_.kept.changes = tableChanges(run_.kept.tablesAtStart, cnnDB->ListSchemas(schemas),
                                         [this](const CatalogObject& o) { return run_.kept.reach.reaches(o); });
    } catch (const Error& e) {
        run_.kept.listError = e;
    }
    run_.kept.tablesListed = false;
}

// A schema a line or drop reaches first is listed before it runs: what the
// run says the database kept compares each schema with its state before.
// Waiting lines go first, as their failure would.
void Generation::listReached() {
    if (!run_.kept.tablesListed) return;
    std::vector<std::string> fresh;
    for (const std::string& s : run_.kept.reach.spelled())
        if (!run_.kept.listedSchemas.count(s)) fresh.push_back(s);
    if (fresh.empty()) return;
    sendPending();
    const Catalog more = cnnDB->ListSchemas(fresh);
    // Identities compare only between lists of the same query.
    if (more.query != run_.kept.tablesAtStart.query) run_.kept.tablesAtStart.query = -2;
    std::set<std::pair<std::string, std::string>> known;
    for (const CatalogObject& o : run_.kept.tablesAtStart.objects) known.emplace(o.schema, o.name);
    for (const CatalogObject& o : more.objects)
        if (known.emplace(o.schema, o.name).second) run_.kept.tablesAtStart.objects.push_back(o);
    run_.kept.listedSchemas.insert(fresh.begin(), fresh.end());
}

}  // namespace dbgen
