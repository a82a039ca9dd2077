#pragma once
// What a run came to, as the engine found it by asking the database. The
// front ends take all their words and the exit status from this value.
#include "db/Error.h"
#include "generation/TableChanges.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dbgen {

// On a database that commits table changes by itself: what it kept of a run
// that was not committed.
struct KeptChanges {
    std::uint64_t committedThrough = 0;  // lines 1 to N committed by the database itself; 0: none
    std::vector<TableChange> tables;     // created, dropped, made anew
    std::optional<Error> listError;      // why the tables could not be listed
    bool any() const { return committedThrough > 0 || !tables.empty(); }
};

struct RunOutcome {
    enum class Result {
        Committed,
        RolledBack,         // after the failure below, or for no reason a front end words
        Unknown,            // the commit failed and nothing could tell whether it happened
        StoppedAtQuestion,  // a replacement answered No (or with no one to ask)
        Aborted,
        TrialRan,           // a trial: the whole script ran and was rolled back as asked
    };
    Result result = Result::RolledBack;
    bool began = false;  // the run's transaction was begun

    std::optional<Error> failure;      // the error that ended the run; none after an Abort
    std::optional<Error> commitError;  // the commit's own error: the run is committed all the same, or Unknown
    bool connectionLost = false;       // ... the connection was lost while the commit ran
    std::string outcomeQuery;          // the database's statement that tells the commit's outcome, or empty
    bool clusterNode = false;          // the run committed on a node of a cluster

    std::vector<Error> abortRollbackErrors;   // Abort's own rollback failed; the run rolled back again at its end
    std::vector<Error> cleanUpErrors;         // steps of the clean-up after a failure that failed
    bool keepsTableChanges = false;           // the database commits table changes by itself
    KeptChanges kept;                         // empty once committed

    // A failed clean-up on a database that keeps table changes may leave part of the run.
    bool cleanUpMayKeepPart() const {
        return keepsTableChanges && (!abortRollbackErrors.empty() || !cleanUpErrors.empty());
    }
};

}  // namespace dbgen
