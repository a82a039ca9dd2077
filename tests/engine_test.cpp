// The run engine without a window, on real databases: statements cancelled
// in the middle, lock waits ended, and a held run that neither starts a line
// nor commits. Also built with ThreadSanitizer.
#include "db/Connection.h"
#include "generation/Generation.h"
#include "support/OdbcQuery.h"
#include "support/RecordingFrontEnd.h"
#include "support/ScriptFile.h"
#include "support/TestEnv.h"
#include "support/WrappedConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using Answer = dbgen::FrontEnd::Answer;
using Clock = std::chrono::steady_clock;

namespace {

std::string writeScript(const std::vector<std::string>& lines) {
    static int n = 0;
    return testenv::writeScript(lines, "engine" + std::to_string(++n) + ".sql");
}

long ms(Clock::duration d) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

// What a statement that runs for many seconds looks like on each database.
struct LongCase {
    std::string name;
    testenv::Backend backend;
    std::string longStatement;
};

std::vector<LongCase> longCases() {
    std::vector<LongCase> out;
    // A long busy timeout, so a lock wait lasts until it is ended.
    const std::string file = testenv::dir() + "/long.db";
    out.push_back({"SQLite",
                   {"SQLite", "DRIVER=" DBGEN_SQLITE_DRIVER ";Database=" + file + ";Timeout=60000", "", ""},
                   "create table big as with recursive c(x) as (select 1 union all select x + 1 from c where x < "
                   "500000000) select x from c"});
    if (testenv::postgres()) out.push_back({"PostgreSQL", testenv::backends()[1], "select pg_sleep(30)"});
    return out;
}

class Engine : public ::testing::TestWithParam<LongCase> {
protected:
    RecordingFrontEnd fe;
    std::function<void(std::string_view)> beforeExecute;  // on the run's thread
    dbgen::Generation run{[this] {
                              WrappedConnection::Hooks h;
                              h.before = [this](const std::string& op, std::string_view sql) {
                                  if (op == "Execute" && beforeExecute) beforeExecute(sql);
                              };
                              return std::make_unique<WrappedConnection>(dbgen::createOdbcConnection(), h);
                          },
                          fe};

    void SetUp() override {
        const auto& b = GetParam().backend;
        if (b.name == "SQLite") {
            std::remove((testenv::dir() + "/long.db").c_str());
        } else {
            testenv::reset(b);
        }
    }
    // Each pass of a test that runs twice starts from an empty database.
    void restart() {
        SetUp();
        fe.reset();
        fe.answers({Answer::Ok});
    }
    void start(const std::string& script) {
        const auto& b = GetParam().backend;
        run.start({b.source, b.user, b.password, script});
    }
    void waitForStatements(std::uint64_t n) {
        const auto deadline = Clock::now() + 20s;
        while (run.statementsRun() < n && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ASSERT_GE(run.statementsRun(), n);
    }
    // Aborts and returns how long the run took to end.
    long abortAndTime() {
        const auto t0 = Clock::now();
        run.requestAbort();
        EXPECT_TRUE(fe.waitFinished(10s));
        run.join();
        return ms(Clock::now() - t0);
    }
};

TEST_P(Engine, AbortCancelsARunningStatementAndLeavesNothing) {
    start(writeScript({"create table marker (id integer)", GetParam().longStatement, "create table never (id integer)"}));
    waitForStatements(1);
    std::this_thread::sleep_for(300ms);  // well inside the long statement
    EXPECT_FALSE(fe.waitFinished(0ms)) << "the long statement ended on its own";
    EXPECT_LT(abortAndTime(), 1000);
    EXPECT_TRUE(fe.prompts().empty()) << fe.prompts()[0].text;
    EXPECT_FALSE(testenv::tableExists(GetParam().backend, "marker"));
    EXPECT_TRUE(run.connectionReleased());
    EXPECT_EQ(run.intTransOpen, 0);
    EXPECT_FALSE(run.blnCancel);
}

// PostgreSQL cancels a lock wait at once. The SQLite driver's busy wait does
// not look at a cancel: the Abort takes effect when the wait times out (the
// data source's Timeout), and nothing is committed or reported as an error.
TEST_P(Engine, AbortEndsAWaitForAnotherSessionsLock) {
    testenv::Backend b = GetParam().backend;
    const bool sqlite = b.name == "SQLite";
    if (sqlite) b.source.replace(b.source.find("Timeout=60000"), 13, "Timeout=1500");
    testenv::exec(b, "create table locked (id integer)");
    auto holder = dbgen::createOdbcConnection();
    holder->Open(b.source, b.user, b.password);
    holder->BeginTrans();
    holder->Execute(sqlite ? "insert into locked values (0)" : "lock table locked in access exclusive mode");
    run.start({b.source, b.user, b.password, writeScript({"select 1", "insert into locked values (1)"})});
    waitForStatements(1);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fe.waitFinished(0ms)) << "the statement did not wait for the lock";
    EXPECT_LT(abortAndTime(), sqlite ? 4000 : 1000);
    holder->RollbackTrans();
    holder->Close();
    EXPECT_TRUE(fe.prompts().empty()) << fe.prompts()[0].text;
    EXPECT_EQ(testenv::rowCount(b, "locked"), 0);
}

// The front end's own question is open (the Abort question): the run starts
// no line and commits nothing until it is answered.
TEST_P(Engine, HeldRunWaitsAtTheNextLineThenCommitsOrRollsBack) {
    const auto& b = GetParam().backend;
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "Yes" : "No");
        restart();
        dbgen::Generation::Hold hold = run.hold();
        start(writeScript({"create table one (id integer)", "insert into one values (1)"}));
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(run.statementsRun(), 0u);
        EXPECT_FALSE(fe.waitFinished(0ms));
        if (abort) run.requestAbort();
        hold.release();
        ASSERT_TRUE(fe.waitFinished(10s));
        run.join();
        EXPECT_EQ(testenv::rowCount(b, "one"), abort ? -1 : 1);
        const auto prompts = fe.prompts();
        EXPECT_EQ(prompts.size(), abort ? 0u : 1u);
        if (!abort && !prompts.empty()) {
            EXPECT_EQ(prompts[0].title, "Database Successful");
        }
        fe.answers({});
    }
}

TEST_P(Engine, LastLineFinishingWhileHeldWaitsForTheAnswer) {
    const auto& b = GetParam().backend;
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "Yes" : "No");
        restart();
        // The question opens while the last line runs.
        std::mutex m;
        dbgen::Generation::Hold hold;
        std::atomic<bool> held{false};
        beforeExecute = [&](std::string_view) {
            std::lock_guard<std::mutex> lock(m);
            hold = run.hold();
            held = true;
        };
        start(writeScript({"create table one (id integer)"}));
        const auto deadline = Clock::now() + 10s;
        while (!held && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        waitForStatements(1);
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(fe.waitFinished(0ms)) << "committed while the question was open";
        if (abort) run.requestAbort();
        {
            std::lock_guard<std::mutex> lock(m);
            hold.release();
        }
        ASSERT_TRUE(fe.waitFinished(10s));
        run.join();
        beforeExecute = nullptr;
        EXPECT_EQ(testenv::tableExists(b, "one"), !abort);
        fe.answers({});
    }
}

TEST_P(Engine, ReplacementQuestionComesFromTheRunAndYesDrops) {
    const auto& b = GetParam().backend;
    testenv::exec(b, "create table Sales_fact (old integer)");
    testenv::exec(b, "create table Salesdim1 (old integer)");
    fe.answers({Answer::Yes, Answer::Ok});
    start(writeScript({"-- $CRW Sales_fact", "create table Sales_fact (id integer)"}));
    ASSERT_TRUE(fe.waitFinished(20s));
    run.join();
    const auto prompts = fe.prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text,
              "Table Sales_fact already exists. Do you want to replace it? If click Yes, all Sales_fact  related "
              "tables will be replaced.");
    EXPECT_EQ(prompts[1].title, "Database Successful");
    EXPECT_FALSE(testenv::tableExists(b, "Salesdim1"));
    EXPECT_EQ(testenv::rowCount(b, "Sales_fact"), 0);
    EXPECT_EQ(fe.events(), (std::vector<std::string>{"busy", "ask Database Generation", "idle",
                                                     "ask Database Successful", "finished"}));
}

INSTANTIATE_TEST_SUITE_P(Db, Engine, ::testing::ValuesIn(longCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
