// Room for a table the script creates: the probe, the user's consent, and
// the drops of the table and its dimension tables.
#include "generation/ReplaceTable.h"

#include "generation/Generation.h"
#include "generation/TableProbe.h"

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace dbgen {

using Answer = FrontEnd::Answer;

bool forEachDimensionTable(const DimensionTables& dims, const std::optional<Catalog>& catalog,
                           const std::function<bool(const std::string&)>& step) {
    long gap = 1;
    for (;; ++gap) {
        if (!step(dims.name(gap))) break;
        if (gap == INT16_MAX) return false;
    }
    // A failed or aborted run on a database that commits drops at once
    // leaves gaps: what lies past one must go too, or a re-run can never
    // replace the star.
    bool listsFact = false;
    std::set<long> listed;
    if (catalog)
        for (const CatalogObject& o : catalog->objects) {
            listsFact = listsFact || dims.isFact(o.name);
            if (const long n = dims.number(o.name); n > gap && n <= INT16_MAX) listed.insert(n);
        }
    if (listsFact) {
        for (const long n : listed) step(dims.name(n));
        return true;
    }
    for (long n = gap + 1, missing = 0; missing < kNumbersPastAGap && n <= INT16_MAX; ++n)
        missing = step(dims.name(n)) ? 0 : missing + 1;
    return true;
}

// Runs one statement of a table replacement so that its failure undoes only
// itself, whatever the data source does after an error. A lost savepoint
// (MarkLost) means the run's transaction cannot go on: the database ended
// it, or the run could not set or go back to its savepoint.
void Generation::undoable(const std::string& sql, RowLimit limit, bool changesTables) {
    // Where table changes are committed at once there is nothing to undo.
    const bool mark = !changesTables || !run_.kept.tableChangesKept;
    if (!mark) {
        cnnDB->Execute(sql, limit);
        return;
    }
    runUnderSavepoint(*cnnDB, sql, limit, [this](const Error&) { return bool(abortRequested_); });
}

// Drops the table and its dimension tables. One that cannot be dropped yet
// (another table still refers to it) is tried again once others are gone,
// for as long as a round drops something; what is left is named with the
// database's own words.
void Generation::dropStar(const std::string& name) {
    const auto asItIs = [this](const Error&) { return bool(abortRequested_); };
    // Read before any drop, while the catalog still lists the fact table.
    const std::optional<Catalog> catalog(listUnderSavepoint(*cnnDB, asItIs, name));
    // The star's schema, as it was, for what the run will say it kept.
    run_.kept.reach.table(name);
    listReached();
    std::vector<std::pair<std::string, Error>> failed, notRetried;
    // False when the table does not exist.
    const auto drop = [&](const std::string& table) {
        run_.kept.reach.table(table);
        try {
            undoable("drop table " + table, RowLimit::All, true);
        } catch (const MarkLost&) {
            throw;
        } catch (const Error& e) {
            if (abortRequested_ || e.number() == err::ConnectionLost) throw;
            if (intTransOpen == 1 && !cnnDB->TransactionIntact()) throw;
            if (e.number() == err::TableNotFound) return false;
            // Only a refusal the database gave reasons for may be a table
            // that another one still refers to; any other failure is told.
            (e.sqlState().empty() ? notRetried : failed).emplace_back(table, e);
        }
        return true;
    };
    drop(name);
    std::optional<Error> noDimensions;
    const std::optional<DimensionTables> dims = DimensionTables::of(name);
    if (!dims) {
        noDimensions = Error(err::InvalidArgument, Why::ShortTableName, {name});
    } else if (!isTableName(dims->name(1), cnnDB->Dialect())) {
        // Blanks after the name count in the rule and may leave a
        // dimension name that is no table name: nothing is sent then.
        noDimensions = Error(err::InvalidArgument, Why::DimensionNamesInvalid, {dims->name(1)});
    } else if (!forEachDimensionTable(*dims, catalog, drop)) {
        throw Error(err::Overflow, Why::TooManyDimensions);
    }
    while (!failed.empty()) {
        std::vector<std::pair<std::string, Error>> round;
        round.swap(failed);
        for (const auto& f : round) drop(f.first);
        if (failed.size() == round.size()) break;  // nothing more gave way
    }
    failed.insert(failed.end(), notRetried.begin(), notRetried.end());
    if (!failed.empty()) {
        Error all(failed.front().second.number(), Why::Several);
        for (const auto& [table, e] : failed) all.wrap(Error(e.number(), Why::TableNotDropped, {table}).wrap(e));
        throw all;
    }
    if (noDimensions) throw *noDimensions;
}

// Makes room for a table the script is about to create. Passes no error on
// (a missing table is the normal case and stays silent), except when the
// run's transaction is lost: the run must not go on without it.
void Generation::ReplaceExistingTable(const std::string& name, std::uint64_t lineNumber, std::string_view line) {
    std::optional<Error> fatal;
    std::optional<Error> unanswered;
    bool dropping = false, dropped = false;
    try {
        // The name goes into SQL text: only a table name may.
        if (!isTableName(name, cnnDB->Dialect()))
            throw Error(err::InvalidArgument, Why::DirectiveNameInvalid, {name});
        probeTable(*cnnDB, name, [this](const Error&) { return bool(abortRequested_); });
        if (blnReplaceAll) return;

        waitWhileHeld();
        const Answer answer = fe_.askReplace({name, !run_.kept.tableChangesKept});
        if (abortRequested_) return;  // the Abort rolls back
        if (answer != Answer::Yes) run_.stoppedAtQuestion = true;
        if (answer == Answer::Yes) {
            blnReplaceAll = true;
            dropping = true;
            dropStar(name);
            dropped = true;
        } else {
            try {
                cnnDB->RollbackTrans();
            } catch (...) {
                // The user said No: whatever happens, this run commits nothing.
                blnCancel = true;
                throw;
            }
            intTransOpen = 0;
            blnCancel = true;
            fe_.runIdle();
        }
    } catch (const Error& e) {
        if (dropping) {
            try {
                noteSelfCommit(lineNumber, false, true);
            } catch (const Error& check) {
                // The run cannot tell what the database kept: it ends here.
                unanswered = atLine(check, lineNumber, line);
            }
        }
        if (abortRequested_) return;  // a statement cancelled by the Abort
        const Error here = atLine(e, lineNumber, line);
        const bool lost = dynamic_cast<const MarkLost*>(&e) != nullptr ||
                          (!blnCancel && intTransOpen == 1 && !cnnDB->TransactionIntact());
        if (e.number() == err::ConnectionLost) {
            fatal = here;  // nothing more can run on this connection
        } else if (lost && !blnCancel && intTransOpen == 1) {
            fatal = Error(e.number(), Why::TransactionEndedAfter).wrap(e);
            fatal->at(lineNumber, here.statement());
        } else if (e.number() != err::TableNotFound) {
            waitWhileHeld();
            fe_.replacementFailed(here);
        }
    } catch (const std::exception& e) {
        waitWhileHeld();
        fe_.replacementFailed(atLine(Error(err::DatabaseError, Why::Unexpected, {e.what()}), lineNumber, line));
    }
    if (fatal) throw *fatal;
    if (dropped) {
        try {
            noteSelfCommit(lineNumber, false, true);
        } catch (const Error& check) {
            // The run cannot tell what the database kept: it ends here.
            unanswered = atLine(check, lineNumber, line);
        }
    }
    if (unanswered) throw *unanswered;
}

}  // namespace dbgen
