#pragma once
// Every sentence the program says, for both front ends: errors, which the
// lower rooms raise as facts, and the messages of a run's outcome.
#include "generation/RunOutcome.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dbgen {

class Error;

// An error in words: "Line N: <start of the line>: <cause>", or the cause
// alone where it has no place in the script.
std::string describe(const Error& e);
// The same without the line's lead: what a front end shows beside the place
// it names itself.
std::string cause(const Error& e);

struct FailureMessage {
    std::string title;
    std::string prompt;
};

// What the user is told when a generation run stops on an error.
FailureMessage runFailureMessage(const Error& e);

// Added to the replacement question where a drop cannot be rolled back.
extern const char* const kNoUndoSentence;
// What a dry run says about such a database.
extern const char* const kNoUndoNote;
// Every kept-changes report starts so.
extern const char* const kSelfCommitHead;

// The replacement question for an existing table, in the window's words.
std::string replacePrompt(const std::string& table, bool undoable);

// How a user finds out whether a commit that was under way happened;
// outcomeQuery is the database's own statement for it, when it has one;
// clusterNode: the run committed on a node of a cluster.
std::string findOutcomeAdvice(const std::string& outcomeQuery, bool clusterNode = false);
// The commit failed, or its connection was lost while it ran, and nothing
// could tell its outcome.
FailureMessage commitUnknownMessage(const std::string& outcomeQuery, bool connectionLost, bool clusterNode = false);

// "The database committed lines 1 to N by itself; later lines were rolled
// back. Tables it created or dropped, which a rollback cannot undo: created
// a (table), b (view); dropped c (table)." Every change is named;
// committedThrough 0 leaves out the lines. After a commit of unknown
// outcome the later lines are not called rolled back.
std::string describeKeptChanges(std::uint64_t committedThrough, const std::vector<TableChange>& changes,
                                bool commitUnknown = false);
// The same for a run's outcome, with why the tables could not be named
// where the catalog could not be read.
std::string keptChangesText(const KeptChanges& kept, bool commitUnknown = false);

}  // namespace dbgen
