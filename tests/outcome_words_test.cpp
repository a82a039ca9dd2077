// Both front ends word a run's outcome from the one value the engine
// delivers: the window's boxes, the command line's lines and its exit
// status must say the same thing, and never contradict each other.
#include "app/RunMessages.h"
#include "cli/CliFrontEnd.h"
#include "cli/ExitStatus.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "generation/RunOutcome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

using Result = dbgen::RunOutcome::Result;

// What the command line prints for the outcome, read back from stderr.
std::string cliWords(const dbgen::RunOutcome& o) {
    cli::CliFrontEnd fe("s.sql", cli::Replace::No, false);
    std::fflush(stderr);
    FILE* tmp = std::tmpfile();
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(tmp), STDERR_FILENO);
    fe.runFinished(o);
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string out;
    std::rewind(tmp);
    for (int c; (c = std::fgetc(tmp)) != EOF;) out += static_cast<char>(c);
    std::fclose(tmp);
    return out;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The database's error with one record.
dbgen::Error said(std::int32_t number, const std::string& state, const std::string& message) {
    return dbgen::Error::said(number, {{state, 0, message}}, dbgen::Why::None, "Execute");
}

dbgen::Error lineError(std::int32_t number, std::uint64_t line, const std::string& statement, const std::string& state,
                       const std::string& message) {
    return said(number, state, message).at(line, statement);
}

struct Case {
    const char* name;
    dbgen::RunOutcome outcome;
    bool interrupted;
    int exit;
    std::vector<std::string> titles;  // of the window's boxes, in order ("" for the program's title)
    std::vector<std::string> cliOnce;  // each printed exactly once by the command line
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
    std::vector<Case> out;
    {
        // A commit of unknown outcome on a database that had committed lines by itself.
        dbgen::RunOutcome o;
        o.result = Result::Unknown;
        o.began = true;
        o.commitError = said(dbgen::err::DatabaseError, "HY000", "commit went wrong");
        o.keepsTableChanges = true;
        o.kept.committedThrough = 2;
        out.push_back({"UnknownCommitWithKeptLines", o, false, cli::kCommitUnknown, {"Commit Outcome Unknown"},
                       {"The database committed lines 1 to 2 by itself, whatever became of the commit.",
                        "The outcome of the commit is unknown", "[HY000] commit went wrong (native error 0) (error"}});
    }
    {
        // A failed line, then a rollback that failed where table changes stay.
        dbgen::RunOutcome o;
        o.began = true;
        o.failure = lineError(dbgen::err::DatabaseError, 3, "insert into t values (1)", "23000", "duplicate");
        o.cleanUpErrors.push_back(said(-77, "HY000", "rollback refused"));
        o.keepsTableChanges = true;
        o.kept.tables = {{dbgen::TableChange::What::Created, "t", "table"}};
        out.push_back({"FailureWhoseCleanUpFailed", o, false, cli::kCleanupFailed, {"Error", "Error"},
                       {"s.sql:3: error: [23000] duplicate", "    insert into t values (1)\n",
                        "created t (table).", "the clean-up failed, so the database may hold part of the run"}});
    }
    {
        // The database's query for the outcome, with what it answers where it cannot tell.
        dbgen::RunOutcome o;
        o.result = Result::Unknown;
        o.began = true;
        o.connectionLost = true;
        o.commitError = said(dbgen::err::ConnectionLost, "08S01", "link gone");
        o.outcomeQuery = std::string("select case when here then status else '") + dbgen::kOutcomeElsewhere + "' end";
        out.push_back({"UnknownCommitWithTheDatabasesQuery", o, false, cli::kCommitUnknown, {"Commit Outcome Unknown"},
                       {"select case when here then status else 'cannot tell here: this server is not the primary "
                        "that ran the commit (a standby, or a failover since); look whether the tables and rows of "
                        "the run are in the database' end answers committed or aborted there if that server ran the "
                        "commit, and otherwise that it cannot tell"}});
    }
    {
        dbgen::RunOutcome o;
        o.result = Result::StoppedAtQuestion;
        o.began = true;
        out.push_back({"StoppedAtTheQuestion", o, false, cli::kStopped, {}, {}});
        out.push_back({"InterruptedAtTheQuestion", o, true, cli::kInterrupted, {}, {}});
    }
    {
        // The commit reported an error, yet the database holds the run.
        dbgen::RunOutcome o;
        o.result = Result::Committed;
        o.began = true;
        o.commitError = said(dbgen::err::DatabaseError, "HY000", "late error");
        out.push_back({"CommittedDespiteAnError", o, true, cli::kCommitted, {"", "Database Successful"},
                       {"holds the run committed: [HY000] late error"}});
    }
    return out;
}

class OutcomeWords : public ::testing::TestWithParam<Case> {};

TEST_P(OutcomeWords, WindowAndCommandLineTellTheOutcomeOnce) {
    const Case& c = GetParam();
    EXPECT_EQ(cli::exitStatus(c.outcome, c.interrupted), c.exit);
    std::vector<std::string> titles;
    for (const dbgen::FailureMessage& m : outcomeMessages(c.outcome)) titles.push_back(m.title);
    EXPECT_EQ(titles, c.titles);
    const std::string said = cliWords(c.outcome);
    for (const std::string& part : c.cliOnce) EXPECT_EQ(occurrences(said, part), 1u) << part << "\n" << said;
    if (c.cliOnce.empty()) {
        EXPECT_EQ(said, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, OutcomeWords, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(OutcomeWords, KeptChangesGoWithTheMessageThatTellsWhyTheRunEnded) {
    dbgen::RunOutcome o;
    o.result = Result::Unknown;
    o.kept.committedThrough = 1;
    o.kept.listError = said(dbgen::err::DatabaseError, "HY000", "catalog unreadable");
    const auto boxes = outcomeMessages(o);
    ASSERT_EQ(boxes.size(), 1u);
    // An unknown commit is never followed by "later lines were rolled back".
    EXPECT_EQ(boxes[0].prompt.find("rolled back."), std::string::npos) << boxes[0].prompt;
    EXPECT_NE(boxes[0].prompt.find("\n\nThe database committed line 1 by itself, whatever became of the commit. "
                                   "The tables could not be listed to name those it created or dropped: [HY000] "
                                   "catalog unreadable (native error 0)"),
              std::string::npos)
        << boxes[0].prompt;
}

}  // namespace
