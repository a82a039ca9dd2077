#pragma once
#include <cstdint>
#include <string>

namespace dbgen {

struct FailureMessage {
    std::string title;
    std::string prompt;
};

// What the user is told when a generation run stops on an error.
FailureMessage runFailureMessage(std::int32_t number, const std::string& description);

// The replacement question for an existing table, in the window's words.
std::string replacePrompt(const std::string& table, bool undoable);

// The error for a server that takes no changes, found before a run or a
// check asks or changes anything.
class Error;
Error readOnlyError();

// How a user finds out whether a commit that was under way happened;
// outcomeQuery is the database's own statement for it, when it has one;
// clusterNode: the run committed on a node of a cluster.
std::string findOutcomeAdvice(const std::string& outcomeQuery, bool clusterNode = false);
// The commit failed, or its connection was lost while it ran, and nothing
// could tell its outcome.
FailureMessage commitUnknownMessage(const std::string& outcomeQuery, bool connectionLost, bool clusterNode = false);

}  // namespace dbgen
