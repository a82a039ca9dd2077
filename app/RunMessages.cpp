/*
 * Turns the engine's events into message boxes through the abstract ask. A replacement question
 * becomes a Yes/No box, while a failed replacement and each outcome message become OK boxes.
 * runFinished shows every message from outcomeMessages in order, then calls afterRun.
 * outcomeMessages builds that list from the run outcome's failure, rollback errors, commit result
 * and clean-up errors.
 */
#include "app/RunMessages.h"

#include "db/Error.h"

namespace {

std::string errorText(const char* head, const dbgen::Error& e) {
    return head + std::to_string(e.number()) + " " + dbgen::describe(e);
}

}  // namespace

MessageFrontEnd::Answer MessageFrontEnd::askReplace(const ReplaceQuestion& q) {
    return ask("", dbgen::replacePrompt(q.table, q.undoable), Buttons::YesNo);
}

void MessageFrontEnd::replacementFailed(const dbgen::Error& e) {
    ask("", "Error: " + std::to_string(e.number()) + "  " + dbgen::describe(e), Buttons::Ok);
}

void MessageFrontEnd::runFinished(const dbgen::RunOutcome& outcome) {
    for (const dbgen::FailureMessage& m : outcomeMessages(outcome)) ask(m.title, m.prompt, Buttons::Ok);
    afterRun();
}

std::vector<dbgen::FailureMessage> outcomeMessages(const dbgen::RunOutcome& o) {
    using Result = dbgen::RunOutcome::Result;
    std::vector<dbgen::FailureMessage> out;
    const bool unknown = o.result == Result::Unknown;
    // What the database kept goes with the message that tells why the run
    // ended, or alone where nothing else does.
    const std::string kept = o.kept.any() ? dbgen::keptChangesText(o.kept, unknown) : std::string();
    // The kept-changes text is appended to the failure message. When there is no failure and the
    // commit outcome is unknown, the text is appended to the unknown-commit message below instead
    // of standing alone.
    if (o.failure) {
        dbgen::FailureMessage m = dbgen::runFailureMessage(*o.failure);
        if (!kept.empty()) m.prompt += "\n\n" + kept;
        out.push_back(std::move(m));
    } else if (!kept.empty() && !unknown) {
        out.push_back({"", kept});
    }
    for (const dbgen::Error& e : o.abortRollbackErrors) out.push_back({"", errorText("An error happened. Error No: ", e)});
    // When a committed run reports a commit error, a first box explains why the run still counts
    // as committed, and the success box follows it.
    if (o.result == Result::Committed) {
        if (o.commitError)
            out.push_back({"", o.connectionLost ? "The connection to the database was lost during the commit; a new "
                                                  "connection found the run committed."
                                                : "The commit reported an error, yet the database, asked afterwards, "
                                                  "holds the run committed: " +
                                                      dbgen::describe(*o.commitError)});
        out.push_back({"Database Successful", "Database has been generated successfully"});
    } else if (unknown) {
        dbgen::FailureMessage m = dbgen::commitUnknownMessage(o.outcomeQuery, o.connectionLost, o.clusterNode);
        if (!kept.empty()) m.prompt += "\n\n" + kept;
        out.push_back(std::move(m));
    }
    // Clean-up errors come last, after the success or unknown-commit message.
    for (const dbgen::Error& c : o.cleanUpErrors) out.push_back(dbgen::runFailureMessage(c));
    return out;
}
