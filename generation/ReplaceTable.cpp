// Room for a table the script creates: the probe, the user's consent, and
// the drops of the table and its dimension tables.
#include "generation/ReplaceTable.h"

#include "generation/Generation.h"
#include "generation/TableProbe.h"

#include <cstdint>
#include <optional>

namespace dbgen {

using Answer = FrontEnd::Answer;

std::string notATableName(const std::string& name) {
    return "\"" + name +
           "\" is not a table name (an identifier or a quoted identifier, optionally qualified by a schema)";
}

bool forEachDimensionTable(const DimensionTables& dims, const std::function<bool(const std::string&)>& step) {
    for (std::int16_t counter = 1;; ++counter) {
        if (!step(dims.name(counter))) return true;
        if (counter == INT16_MAX) return false;
    }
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

// Makes room for a table the script is about to create. Passes no error on
// (a missing table is the normal case and stays silent), except when the
// run's transaction is lost: the run must not go on without it.
void Generation::ReplaceExistingTable(const std::string& name, std::uint64_t lineNumber, std::string_view line) {
    std::optional<Error> fatal;
    std::optional<Error> unanswered;
    bool dropping = false;
    try {
        // The name goes into SQL text: only a table name may.
        if (!isTableName(name, cnnDB->Dialect()))
            throw Error(err::InvalidArgument,
                        "the directive's name " + notATableName(name) + ", so nothing was probed or dropped");
        probeTable(*cnnDB, name, [this](const Error&) { return bool(abortRequested_); });
        if (blnReplaceAll) return;

        waitWhileHeld();
        const Answer answer = fe_.askReplace({name, !run_.kept.tableChangesKept});
        if (abortRequested_) return;  // the Abort rolls back
        if (answer != Answer::Yes) run_.stoppedAtQuestion = true;
        if (answer == Answer::Yes) {
            blnReplaceAll = true;
            dropping = true;
            undoable("drop table " + name, RowLimit::All, true);
            const std::optional<DimensionTables> dims = DimensionTables::of(name);
            if (!dims)
                throw Error(err::InvalidArgument, "Invalid procedure call or argument: the table name \"" + name +
                                                      "\" is shorter than five characters, so it has no dimension "
                                                      "tables");
            // Blanks after the name count in the rule and may leave a
            // dimension name that is no table name: nothing is sent then.
            if (!isTableName(dims->name(1), cnnDB->Dialect()))
                throw Error(err::InvalidArgument, "the dimension tables' names (" + dims->name(1) +
                                                      ", ...) are not table names, so none of them was dropped");
            // Ends at the first drop that fails, normally a table that does not exist.
            const bool ended = forEachDimensionTable(*dims, [this](const std::string& dim) {
                undoable("drop table " + dim, RowLimit::All, true);
                return true;
            });
            if (!ended) throw Error(err::Overflow, "Overflow: more than 32767 dimension tables");
        }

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
            const std::string why =
                " (the database ended the run's transaction after this error, so the run cannot go on; nothing "
                "of it is committed)";
            fatal = Error(e.number(), here.description() + why);
            fatal->at(lineNumber, e.description() + why, here.statement());
        } else if (e.number() != err::TableNotFound) {
            waitWhileHeld();
            fe_.replacementFailed(here);
        }
    } catch (const std::exception& e) {
        waitWhileHeld();
        fe_.replacementFailed(atLine(Error(err::DatabaseError, e.what()), lineNumber, line));
    }
    if (fatal) throw *fatal;
    if (unanswered) throw *unanswered;
}

}  // namespace dbgen
