// The messages of a run's outcome and the replacement question.
#include "words/Words.h"

#include "db/Connection.h"
#include "db/Error.h"

namespace dbgen {

// Maps the four known error numbers to fixed titles and prompts. Any other number gets the title
// "Error" and a prompt that carries the raw number followed by the text from describe(e).
FailureMessage runFailureMessage(const Error& e) {
    switch (e.number()) {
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
        return {"Error", "An error happened. Error number: " + std::to_string(e.number()) + " " + describe(e)};
    }
}

// This sentence starts with a space because replacePrompt appends it straight after the question's
// closing period.
const char* const kNoUndoSentence =
    " This database commits every table change by itself, so the script cannot be undone as one transaction "
    "there: dropped tables stay dropped, even if the run later fails or is aborted.";
const char* const kNoUndoNote =
    "this database commits table changes by itself, so the script cannot be undone as one transaction there";
// describeKeptChanges starts its text with this head and then continues it with either the
// committed lines or "these table changes".
const char* const kSelfCommitHead = "The database committed ";

// The no-undo sentence is added only when undoable is false. For example, table T with undoable
// false gives "...all T  related tables will be replaced. This database commits every table change
// by itself, ...".
std::string replacePrompt(const std::string& table, bool undoable) {
    return "Table " + table + " already exists. Do you want to replace it? If click Yes, all " + table +
           "  related tables will be replaced." + (undoable ? std::string() : std::string(kNoUndoSentence));
}

namespace {

// What the outcome query answers on a server that cannot tell, as the
// content of a string literal.
std::string withElsewhereAnswer(std::string query) {
    std::string answer = "cannot tell here: this server is not the primary that ran the commit (a standby, or a "
                         "failover since); look whether the tables and rows of the run are in the database";
    // Each single quote is doubled so the answer can sit inside a string literal. The search
    // resumes at at + 2, past the new pair, so the quote just inserted is not found again.
    for (std::size_t at = answer.find('\''); at != std::string::npos; at = answer.find('\'', at + 2))
        answer.insert(at, 1, '\'');
    const std::string elsewhere = kOutcomeElsewhere;
    // Every occurrence of the marker is replaced. The search resumes past the inserted answer, so
    // any text inside the answer is never matched as a new marker.
    for (std::size_t at = query.find(elsewhere); at != std::string::npos; at = query.find(elsewhere, at + answer.size()))
        query.replace(at, elsewhere.size(), answer);
    return query;
}

}  // namespace

// Picks one of three pieces of advice. An empty query gives the cluster version or the plain
// version, depending on clusterNode. A non-empty query ignores clusterNode and points to the
// current primary instead.
std::string findOutcomeAdvice(const std::string& outcomeQuery, bool clusterNode) {
    // The node the run used may be down, cut off, or behind the others.
    if (outcomeQuery.empty() && clusterNode)
        return "Find out on a node that is in the cluster's primary component now (not necessarily the one the run "
               "used) by looking whether the run's tables and rows are there before running it again.";
    if (outcomeQuery.empty())
        return "Find out by looking whether the run's tables and rows are in the database before running it again.";
    // After a failover a promoted standby may lack a commit the old primary made:
    // what counts is what the primary of now holds, and the query answers
    // only on the server that ran the commit.
    return "Find out on the server that is the primary now (after a failover, not necessarily the one the run "
           "used): " + withElsewhereAnswer(outcomeQuery) +
           " answers committed or aborted there if that server ran the commit, and otherwise that it cannot "
           "tell; then look whether the run's tables and rows are in the database before running it again.";
}

// connectionLost chooses only the clause that gives the cause. The rest of the text, including the
// closing advice, is the same in both cases.
FailureMessage commitUnknownMessage(const std::string& outcomeQuery, bool connectionLost, bool clusterNode) {
    return {"Commit Outcome Unknown",
            std::string("The outcome of the commit is unknown: ") +
                (connectionLost ? "the connection to the database was lost while the commit was under way"
                                : "the commit failed, and the database could not tell afterwards whether it had "
                                  "committed") +
                ", so the database has either committed the whole run or rolled it all back. " +
                findOutcomeAdvice(outcomeQuery, clusterNode)};
}

std::string describeKeptChanges(std::uint64_t committedThrough, const std::vector<TableChange>& changes,
                                bool commitUnknown) {
    std::string text = kSelfCommitHead;
    if (committedThrough > 0) {
        text += committedThrough == 1 ? "line 1" : "lines 1 to " + std::to_string(committedThrough);
        text += commitUnknown ? " by itself, whatever became of the commit." : " by itself; later lines were rolled back.";
        // With no changes the text already ends with a period, so the function returns here.
        if (changes.empty()) return text;
        text += " Tables it created or dropped, which a rollback cannot undo: ";
    } else {
        text += "these table changes by itself, which a rollback cannot undo: ";
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const TableChange& c = changes[i];
        // The verb is written only when the kind of change differs from the previous entry, so
        // grouping depends on the order of changes. For example, Created a (table), Created b
        // (view), Dropped c (table) gives "created a (table), b (view); dropped c (table)".
        // Created, Dropped, Created would repeat "created".
        if (i == 0 || c.what != changes[i - 1].what) {
            if (i > 0) text += "; ";
            // Any What that is neither Created nor Dropped gets the third wording.
            text += c.what == TableChange::What::Created   ? "created "
                    : c.what == TableChange::What::Dropped ? "dropped "
                                                           : "dropped and created again or altered ";
        } else {
            text += ", ";
        }
        text += c.name + " (" + c.kind + ")";
    }
    return text + ".";
}

std::string keptChangesText(const KeptChanges& kept, bool commitUnknown) {
    std::string text = describeKeptChanges(kept.committedThrough, kept.tables, commitUnknown);
    // The reason the tables could not be listed goes after the full stop that describeKeptChanges
    // always ends with.
    if (kept.listError)
        text += " The tables could not be listed to name those it created or dropped: " + describe(*kept.listError);
    return text;
}

}  // namespace dbgen
