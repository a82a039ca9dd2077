// What a run tells about its commit and its connection, on real databases:
// an Abort while the commit runs is refused and the outcome told; a
// connection lost during the commit is answered by the database where it
// can tell, and called unknown where it cannot, never "rolled back"; a
// connection lost at a table directive ends the run at once; a read-only
// server is refused before anything is asked; cluster errors in words.
#include "db/Connection.h"
#include "words/Words.h"
#include "db/Error.h"
#include "app/RunMessages.h"
#include "generation/Generation.h"
#include "support/OdbcQuery.h"
#include "support/ScriptFile.h"
#include "support/TestEnv.h"
#include "support/WrappedConnection.h"

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
namespace err = dbgen::err;

namespace {

std::string writeScript(const std::vector<std::string>& lines) {
    static int n = 0;
    return testenv::writeScript(lines, "truth" + std::to_string(++n) + ".sql", "\n");
}

// Answers Yes to a replacement and OK to every message; records messages and errors.
class Recorder final : public MessageFrontEnd {
public:
    Answer ask(const std::string& title, const std::string& prompt, Buttons buttons) override {
        if (buttons == Buttons::YesNo) std::this_thread::sleep_for(thinking);
        std::lock_guard<std::mutex> lock(m_);
        messages.push_back(title + "|" + prompt);
        if (buttons == Buttons::Ok && busy) saidWhileBusy.push_back(prompt);
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Yes;
    }
    // Busy: the progress bar shown and Abort enabled.
    void runBusy() override { busy = true; }
    void runIdle() override { busy = false; }
    void afterRun() override {}
    // The errors the outcome tells, in the order they happened.
    enum class ErrorKind { Run, Replacement, CleanUp, CleanUpDiscarded, CommitUnknown };
    void replacementFailed(const dbgen::Error& e) override {
        record(e, ErrorKind::Replacement);
        MessageFrontEnd::replacementFailed(e);
    }
    void runFinished(const dbgen::RunOutcome& o) override {
        const ErrorKind cleanUp = o.keepsTableChanges ? ErrorKind::CleanUp : ErrorKind::CleanUpDiscarded;
        for (const auto& e : o.abortRollbackErrors) record(e, cleanUp);
        if (o.failure) record(*o.failure, ErrorKind::Run);
        if (o.result == dbgen::RunOutcome::Result::Unknown && o.commitError)
            record(*o.commitError, ErrorKind::CommitUnknown);
        for (const auto& e : o.cleanUpErrors) record(e, cleanUp);
        MessageFrontEnd::runFinished(o);
    }
    void record(const dbgen::Error& e, ErrorKind kind) {
        std::lock_guard<std::mutex> lock(m_);
        errors.push_back({kind, e.number(), dbgen::describe(e)});
    }
    struct Reported {
        ErrorKind kind;
        std::int32_t number;
        std::string text;
    };
    std::vector<std::string> messages;
    std::vector<Reported> errors;
    std::atomic<bool> busy{false};
    std::vector<std::string> saidWhileBusy;
    std::chrono::milliseconds thinking{0};  // before a Yes
    std::string all() const {
        std::string out;
        for (const auto& m : messages) out += m + "\n";
        for (const auto& e : errors) out += "error " + std::to_string(e.number) + ": " + e.text + "\n";
        return out;
    }

private:
    std::mutex m_;
};

class CommitTruth : public ::testing::Test {
protected:
    Recorder fe;
    std::function<void(const std::string&, std::string_view, dbgen::Connection&)> hook;  // on the run's thread
    int connections = 0;
    dbgen::Generation run{[this] {
                              ++connections;
                              auto real = dbgen::createOdbcConnection();
                              dbgen::Connection* raw = real.get();
                              WrappedConnection::Hooks h;
                              h.before = [this, raw](const std::string& op, std::string_view sql) {
                                  if (hook) hook(op, sql, *raw);
                              };
                              return std::make_unique<WrappedConnection>(std::move(real), h);
                          },
                          fe};

    void go(const testenv::Backend& b, const std::vector<std::string>& lines) {
        run.start({b.source, b.user, b.password, writeScript(lines)});
        run.join();
    }
    // Ends every other session of the test database, as a server restart or
    // an idle-in-transaction timeout would.
    static void terminateOthers(const testenv::Backend& b) {
        // The wait makes it happen before the call goes on.
        testenv::scalar(b, "select count(pg_terminate_backend(pid, 5000)) from pg_stat_activity where datname = "
                           "current_database() and pid <> pg_backend_pid()");
    }
    const testenv::Backend* pg() {
        if (!testenv::postgres()) return nullptr;
        static testenv::Backend b = testenv::backends()[1];
        testenv::reset(b);
        return &b;
    }
};

TEST_F(CommitTruth, AbortDuringTheCommitIsRefusedAndTheOutcomeTold) {
    const testenv::Backend sqlite = testenv::backends()[0];
    testenv::reset(sqlite);
    std::mutex m;
    std::condition_variable cv;
    bool inCommit = false, release = false;
    hook = [&](const std::string& op, std::string_view, dbgen::Connection&) {
        if (op != "CommitTrans") return;
        std::unique_lock<std::mutex> lock(m);
        inCommit = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    run.start({sqlite.source, "", "", writeScript({"create table t (id integer)", "insert into t values (1)"})});
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inCommit; }));
    }
    EXPECT_TRUE(run.committing());
    EXPECT_FALSE(run.requestAbort());
    EXPECT_FALSE(run.blnCancel);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    run.join();
    EXPECT_FALSE(run.committing());
    EXPECT_TRUE(run.committed());
    EXPECT_EQ(fe.messages, std::vector<std::string>{"Database Successful|Database has been generated successfully"});
    EXPECT_EQ(testenv::rowCount(sqlite, "t"), 1);
}

TEST_F(CommitTruth, AnAbortBeforeTheCommitStillStopsIt) {
    const testenv::Backend sqlite = testenv::backends()[0];
    testenv::reset(sqlite);
    hook = [&](const std::string& op, std::string_view sql, dbgen::Connection&) {
        if (op == "Execute" && sql.find("insert") != std::string_view::npos) {
            EXPECT_TRUE(run.requestAbort());
        }
    };
    go(sqlite, {"create table t (id integer)", "insert into t values (1)"});
    EXPECT_FALSE(run.committed());
    EXPECT_FALSE(testenv::tableExists(sqlite, "t"));
}

// The connection breaks during the commit: the run says what the database
// says on a new connection, and "unknown" where nothing can tell.
TEST_F(CommitTruth, ConnectionLostDuringTheCommit) {
    struct Case {
        const char* name;
        bool needsPg;
        bool commitFirst;  // the commit reaches the database before the connection breaks
        const char* outcome;  // committed, rolled back, unknown
    };
    for (const Case c : {Case{"PostgreSQL, broken before the commit arrives", true, false, "rolled back"},
                         Case{"PostgreSQL, broken after it arrived", true, true, "committed"},
                         Case{"SQLite, which cannot tell", false, false, "unknown"}}) {
        SCOPED_TRACE(c.name);
        static const testenv::Backend sqlite = testenv::backends()[0];
        const testenv::Backend* b = c.needsPg ? pg() : &sqlite;
        if (!b) continue;
        if (!c.needsPg) testenv::reset(*b);
        fe.messages.clear();
        fe.errors.clear();
        fe.saidWhileBusy.clear();
        hook = [&](const std::string& op, std::string_view, dbgen::Connection& real) {
            if (op != "CommitTrans") return;
            if (c.needsPg && !c.commitFirst) {
                terminateOthers(*b);  // a real break: the server ends the session
                return;
            }
            if (c.commitFirst) real.CommitTrans();
            throw dbgen::Error::said(err::ConnectionLost, {{"08S01", 0, "link gone"}}, dbgen::Why::ConnectionLostAdvice,
                                     "CommitTrans");
        };
        go(*b, {"create table lost (id integer)", "insert into lost values (1)"});
        const std::string said = fe.all();
        // Whatever the outcome, the run is over: no bar, no Abort behind the message.
        EXPECT_FALSE(fe.busy);
        EXPECT_TRUE(fe.saidWhileBusy.empty()) << fe.saidWhileBusy[0];
        if (std::string(c.outcome) == "committed") {
            EXPECT_TRUE(run.committed()) << said;
            EXPECT_NE(said.find("found the run committed"), std::string::npos) << said;
            EXPECT_NE(said.find("Database has been generated successfully"), std::string::npos) << said;
            EXPECT_EQ(testenv::rowCount(*b, "lost"), 1);
        } else if (std::string(c.outcome) == "rolled back") {
            EXPECT_FALSE(run.committed());
            EXPECT_FALSE(run.commitOutcomeUnknown());
            EXPECT_NE(said.find("found the run rolled back: nothing of it is committed"), std::string::npos) << said;
            EXPECT_FALSE(testenv::tableExists(*b, "lost"));
        } else {
            EXPECT_FALSE(run.committed());
            EXPECT_TRUE(run.commitOutcomeUnknown());
            ASSERT_FALSE(fe.errors.empty());
            EXPECT_EQ(fe.errors[0].kind, Recorder::ErrorKind::CommitUnknown);
            EXPECT_NE(said.find("Commit Outcome Unknown|The outcome of the commit is unknown"), std::string::npos)
                << said;
            EXPECT_EQ(said.find("rolled back"), std::string::npos) << said;
        }
        for (const auto& e : fe.errors) EXPECT_NE(e.kind, Recorder::ErrorKind::CleanUp) << said;
    }
}

// An idle-in-transaction timeout or a restart while the replacement question
// is open: the drop finds the connection gone, and the run ends there.
TEST_F(CommitTruth, ConnectionLostAtATableDirectiveEndsTheRun) {
    const testenv::Backend* b = pg();
    if (!b) GTEST_SKIP() << "no PostgreSQL server";
    for (const char* at : {"select * from Sales_fact", "drop table Sales_fact"}) {
        SCOPED_TRACE(at);
        testenv::reset(*b);
        testenv::exec(*b, "create table Sales_fact (id integer)");
        fe.messages.clear();
        fe.errors.clear();
        int executedAfter = 0;
        hook = [&](const std::string& op, std::string_view sql, dbgen::Connection&) {
            if (op == "Execute" && sql == at) terminateOthers(*b);
            if (op == "Execute" && sql.find("after") != std::string_view::npos) ++executedAfter;
        };
        go(*b, {"create table before_it (id integer)", "-- $CRW Sales_fact", "create table after_it (id integer)"});
        EXPECT_EQ(executedAfter, 0) << fe.all();
        ASSERT_EQ(fe.errors.size(), 1u) << fe.all();
        EXPECT_EQ(fe.errors[0].kind, Recorder::ErrorKind::Run) << fe.all();
        EXPECT_EQ(fe.errors[0].number, err::ConnectionLost) << fe.all();
        EXPECT_NE(fe.errors[0].text.find("Line 2: -- $CRW Sales_fact"), std::string::npos) << fe.all();
        EXPECT_NE(fe.errors[0].text.find("The connection to the database was lost"), std::string::npos) << fe.all();
        EXPECT_FALSE(testenv::tableExists(*b, "before_it"));
    }
}

// The same through the server's own idle-in-transaction timeout, which ends
// the session while the replacement question is open.
TEST_F(CommitTruth, IdleTimeoutDuringTheReplacementQuestionEndsTheRunAtTheDrop) {
    const testenv::Backend* b = pg();
    if (!b) GTEST_SKIP() << "no PostgreSQL server";
    testenv::exec(*b, "create table Sales_fact (id integer)");
    fe.thinking = 800ms;
    go(*b, {"set idle_in_transaction_session_timeout = 200", "create table before_it (id integer)",
            "-- $CRW Sales_fact", "create table after_it (id integer)"});
    ASSERT_EQ(fe.errors.size(), 1u) << fe.all();
    EXPECT_EQ(fe.errors[0].kind, Recorder::ErrorKind::Run) << fe.all();
    EXPECT_EQ(fe.errors[0].number, err::ConnectionLost) << fe.all();
    EXPECT_NE(fe.errors[0].text.find("Line 3: -- $CRW Sales_fact"), std::string::npos) << fe.all();
    EXPECT_FALSE(testenv::tableExists(*b, "before_it"));
    EXPECT_FALSE(testenv::tableExists(*b, "after_it"));
    EXPECT_TRUE(testenv::tableExists(*b, "Sales_fact"));
}

TEST_F(CommitTruth, ReadOnlyServerIsRefusedBeforeAnythingIsAskedOrChanged) {
    const testenv::Backend* b = pg();
    if (!b) GTEST_SKIP() << "no PostgreSQL server";
    testenv::exec(*b, "create table Sales_fact (id integer)");
    testenv::exec(*b, "alter role current_user set default_transaction_read_only = on");
    std::vector<std::string> calls;
    hook = [&](const std::string& op, std::string_view sql, dbgen::Connection&) {
        calls.push_back(op + " " + std::string(sql));
    };
    go(*b, {"-- $CRW Sales_fact", "create table Sales_fact (id integer)"});
    {
        auto c = dbgen::createOdbcConnection();
        c->Open(b->source, b->user, b->password);
        c->Execute("set default_transaction_read_only = off");
        c->Execute("alter role current_user reset default_transaction_read_only");
        c->Close();
    }
    EXPECT_EQ(calls, std::vector<std::string>{"Open " + b->source}) << fe.all();
    ASSERT_EQ(fe.errors.size(), 1u) << fe.all();
    EXPECT_EQ(fe.errors[0].number, err::ReadOnlyDatabase);
    EXPECT_NE(fe.all().find("the server is read-only"), std::string::npos) << fe.all();
}

// The error a conflicting session or cluster node causes, raised for real by
// the server, in words that say what happened and what to do.
TEST_F(CommitTruth, SerializationFailureAndDeadlockSayWhoAbortedTheRun) {
    const testenv::Backend* b = pg();
    if (!b) GTEST_SKIP() << "no PostgreSQL server";
    for (const char* state : {"40001", "40P01"}) {
        SCOPED_TRACE(state);
        fe.messages.clear();
        fe.errors.clear();
        go(*b, {"create table t (id integer)",
                std::string("do $$ begin raise exception 'conflict' using errcode = '") + state + "'; end $$"});
        ASSERT_EQ(fe.errors.size(), 1u) << fe.all();
        EXPECT_NE(fe.errors[0].text.find("Another session or cluster node aborted the run's transaction"),
                  std::string::npos)
            << fe.all();
        EXPECT_NE(fe.errors[0].text.find("running it again may succeed"), std::string::npos) << fe.all();
        EXPECT_FALSE(testenv::tableExists(*b, "t"));
    }
}

}  // namespace
