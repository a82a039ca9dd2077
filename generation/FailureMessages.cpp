/*
 * Builds the titles and texts a user is shown. These cover the error a run stops on, the question
 * before replacing an existing table, the error for a server that takes no changes, and the advice
 * and message for a commit whose outcome is unknown.
 */
#include "generation/FailureMessages.h"

#include "db/Error.h"
#include "generation/TableChanges.h"

namespace dbgen {

// Four error numbers get fixed wording that leaves out the description. Any other number gets a
// generic text; for example, 42 with "timeout" gives "An error happened. Error number: 42
// timeout".
FailureMessage runFailureMessage(std::int32_t number, const std::string& description) {
    switch (number) {
    case err::FileNotFound:
        return {"No File Found", "File cannot be located."};
    case err::SyntaxError:
        return {"Syntax Error", "Syntax error in field definition."};
    case err::DataSourceNotFound:
        return {"ODBC Service Name Not Found",
                "ODBC data source string (service name) not found. Please make sure it has been "
                "created or typed correctly."};
    case err::LoginRefused:
        return {"Invalid User ID/Password",
                "Invalid userID/password. Logon denied. Please make sure the user account exists "
                "and type userID/password correctly."};
    default:
        return {"Error", "An error happened. Error number: " + std::to_string(number) + " " + description};
    }
}

// The table name is used twice, and kNoUndoSentence is appended only when undoable is false.
std::string replacePrompt(const std::string& table, bool undoable) {
    return "Table " + table + " already exists. Do you want to replace it? If click Yes, all " + table +
           "  related tables will be replaced." + (undoable ? std::string() : std::string(kNoUndoSentence));
}

Error readOnlyError() {
    return Error(err::ReadOnlyDatabase,
                 "The database takes no changes: the server is read-only (a standby, or a server set to read-only), "
                 "so nothing was asked or changed. Point the data source at the primary server");
}

// There are three cases: no query on a cluster node, no query elsewhere, or a query. A query is
// quoted in the advice, and clusterNode then plays no part.
std::string findOutcomeAdvice(const std::string& outcomeQuery, bool clusterNode) {
    // The node the run used may be down, cut off, or behind the others.
    if (outcomeQuery.empty() && clusterNode)
        return "Find out on a node that is in the cluster's primary component now (not necessarily the one the run "
               "used) by looking whether the run's tables and rows are there before running it again.";
    if (outcomeQuery.empty())
        return "Find out by looking whether the run's tables and rows are in the database before running it again.";
    // After a failover a promoted standby may lack a commit the old primary made:
    // what counts is what the primary of now holds.
    return "Find out on the server that is the primary now (after a failover, not necessarily the one the run "
           "used): " + outcomeQuery + " answers committed or aborted there.";
}

// The first clause tells a lost connection apart from a database that could not answer. The advice
// is findOutcomeAdvice with the same query and cluster flag.
FailureMessage commitUnknownMessage(const std::string& outcomeQuery, bool connectionLost, bool clusterNode) {
    return {"Commit Outcome Unknown",
            std::string("The outcome of the commit is unknown: ") +
                (connectionLost ? "the connection to the database was lost while the commit was under way"
                                : "the commit failed, and the database could not tell afterwards whether it had "
                                  "committed") +
                ", so the database has either committed the whole run or rolled it all back. " +
                findOutcomeAdvice(outcomeQuery, clusterNode)};
}

}  // namespace dbgen
