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

#include <atomic>
#include <chrono>
#include <condition_variable>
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

// Waits for a condition the test cannot be told of, looking often; the bound
// is only there so that a fault fails the test instead of hanging it.
bool waitUntil(const std::function<bool()>& condition, Clock::duration bound = 20s) {
    const auto deadline = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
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
    // A Hold of the test's is alive: the run may neither start a line nor commit.
    std::atomic<bool> held{false};
    std::mutex executedMutex_;
    std::condition_variable executed_;
    std::string executedSql_;  // the last statement the run sent
    dbgen::Generation run{[this] {
                              WrappedConnection::Hooks h;
                              h.before = [this](const std::string& op, std::string_view sql) {
                                  if (op == "Execute" && beforeExecute) beforeExecute(sql);
                                  if (op == "CommitTrans" && held) ADD_FAILURE() << "committed while held";
                                  if (op == "Execute" && held) ADD_FAILURE() << "a line started while held";
                              };
                              return std::make_unique<WrappedConnection>(dbgen::createOdbcConnection(), h);
                          },
                          fe};

    void SetUp() override {
        beforeExecute = [this](std::string_view sql) {
            {
                std::lock_guard<std::mutex> lock(executedMutex_);
                executedSql_ = std::string(sql);
            }
            executed_.notify_all();
        };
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
        ASSERT_TRUE(waitUntil([&] { return run.statementsRun() >= n; })) << run.statementsRun() << " statements";
    }
    // Waits until the run's thread calls the database with this statement.
    void waitForExecute(const std::string& sql) {
        std::unique_lock<std::mutex> lock(executedMutex_);
        ASSERT_TRUE(executed_.wait_for(lock, 20s, [&] { return executedSql_ == sql; })) << "never sent: " << sql;
    }
    // What the other session sees of the run's running statement (PostgreSQL).
    // The run's call carries the line and, after it, the run's own proof.
    std::string pgState(const testenv::Backend& b, const std::string& sql) {
        return testenv::scalar(b, "select state || ':' || coalesce(wait_event_type, '') from pg_stat_activity "
                                  "where starts_with(query, '" + sql + "') and pid <> pg_backend_pid()")
            .value_or("");
    }
    // Waits until the database works on the statement, not only the driver
    // was called with it: cancelling a statement not yet begun does nothing.
    void waitUntilRunning(const std::string& sql) {
        waitForExecute(sql);
        const auto& b = GetParam().backend;
        if (b.name == "SQLite") {
            // The statement writes its rows into the file as the cache fills.
            const std::string file = testenv::dir() + "/long.db";
            const auto size = [&] {
                std::ifstream f(file, std::ios::binary | std::ios::ate);
                return static_cast<long>(f.tellg());
            };
            const long before = size();
            ASSERT_TRUE(waitUntil([&] { return size() > before; })) << "the statement wrote nothing";
        } else {
            ASSERT_TRUE(waitUntil([&] { return pgState(b, sql) == "active:Timeout"; })) << pgState(b, sql);
        }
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
    waitUntilRunning(GetParam().longStatement);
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
    waitForExecute("insert into locked values (1)");
    // PostgreSQL shows the wait; the SQLite driver's busy wait shows nowhere,
    // and an Abort before it only ends the run when the wait times out.
    if (!sqlite) {
        ASSERT_TRUE(waitUntil([&] { return pgState(b, "insert into locked values (1)") == "active:Lock"; }))
            << pgState(b, "insert into locked values (1)");
    }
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
        held = true;
        start(writeScript({"create table one (id integer)", "insert into one values (1)"}));
        // Begun, and on its way to the first line, where the hold stops it.
        ASSERT_TRUE(fe.waitForEvent("busy", 20s));
        EXPECT_EQ(run.statementsRun(), 0u);
        EXPECT_FALSE(fe.waitFinished(0ms));
        if (abort) run.requestAbort();
        held = false;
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
        beforeExecute = [&](std::string_view) {
            std::lock_guard<std::mutex> lock(m);
            hold = run.hold();
        };
        start(writeScript({"create table one (id integer)"}));
        waitForStatements(1);
        {
            std::lock_guard<std::mutex> lock(m);
            held = true;  // from here on, a commit is the fault
        }
        EXPECT_FALSE(fe.waitFinished(0ms)) << "committed while the question was open";
        if (abort) run.requestAbort();
        {
            std::lock_guard<std::mutex> lock(m);
            held = false;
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
