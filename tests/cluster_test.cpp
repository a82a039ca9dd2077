// dbgeneration-cli, run as a process, through a 3-node MariaDB Galera
// cluster, pgbouncer in each pooling mode, and a PostgreSQL primary with a
// hot standby, all real and on 127.0.0.1 (scripts/test starts them in a
// stage of its own; without them these tests are skipped). Rows are checked
// on every node; a commit that a down synchronous standby holds is
// interrupted, and the program must tell the truth about it.
#include "support/OdbcQuery.h"
#include "support/Process.h"
#include "support/ScriptFile.h"
#include "support/Spawn.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Skips a suite whose servers were not started, unless they are required.
#define NEED(var)                                                                              \
    do {                                                                                       \
        if (env(var).empty()) {                                                                \
            if (env("DBGEN_REQUIRE_CLUSTERS") == "1") FAIL() << var << " is not set";          \
            GTEST_SKIP() << var << " is not set: the cluster stage of scripts/test starts it"; \
        }                                                                                      \
    } while (0)

using Result = testenv::ProcessResult;

// Runs dbgeneration-cli with no terminal, in a session of its own. `tick`
// is called every 20 ms with the time since the start, stderr so far and
// the process id, to send signals or act on the servers.
Result cli(const testenv::Backend& b, std::vector<std::string> args,
           std::function<void(long, const std::string&, pid_t)> tick = {}) {
    setenv("DBGEN_CLUSTER_PW", b.password.c_str(), 1);
    args.insert(args.end(),
                {"-d", b.source, "-u", b.user, "--password-env", "DBGEN_CLUSTER_PW", "--progress", "none"});
    testenv::ProcessHow how;
    how.tick = std::move(tick);
    how.killAfter = 120s;
    return testenv::runProcess(DBGEN_CLI, args, how);
}

std::string script(const std::string& name, const std::vector<std::string>& lines) {
    return testenv::writeScript(lines, name, "\n");
}

// The bundled star schema, with extra lines at its end.
std::string starSchema(const std::string& name, const std::vector<std::string>& extra = {}) {
    std::ifstream in(DBGEN_EXAMPLE, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const auto& l : extra) text += l + "\n";
    return testenv::writeFile(name, text);
}

const std::vector<std::string> kStarTables{"Salesdim1", "Salesdim2", "Salesdim3", "Sales_fact"};

// Rows of every star table (-1: no such table).
std::vector<long> starRows(const testenv::Backend& b) {
    std::vector<long> out;
    for (const auto& t : kStarTables) out.push_back(testenv::rowCount(b, t));
    return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void shell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// ---- Galera ----

class Galera : public ::testing::Test {
protected:
    std::vector<testenv::Backend> nodes;
    void SetUp() override {
        NEED("DBGEN_GALERA_PORTS");
        std::stringstream ports(env("DBGEN_GALERA_PORTS"));
        std::string port;
        while (std::getline(ports, port, ','))
            nodes.push_back({"Galera node " + std::to_string(nodes.size() + 1),
                             "DRIVER=MariaDB Unicode;Server=127.0.0.1;Port=" + port + ";Database=dbgen",
                             env("DBGEN_GALERA_USER"), env("DBGEN_GALERA_PASSWORD")});
        ASSERT_EQ(nodes.size(), 3u);
        testenv::Backend server = nodes[0];
        server.source = server.source.substr(0, server.source.find(";Database"));
        testenv::exec(server, "drop database if exists dbgen");
        testenv::exec(server, "create database dbgen");
    }
    // As the administrator, on node n (1 to 3).
    void admin(int n, const std::string& sql) {
        shell(env("DBGEN_GALERA_CONTROL") + " sql " + env("DBGEN_GALERA_DIR") + " " + std::to_string(n) + " \"" + sql +
              "\"");
    }
    pid_t pidOf(int n) {
        std::ifstream f(env("DBGEN_GALERA_DIR") + "/n" + std::to_string(n) + "/pid");
        pid_t pid = 0;
        f >> pid;
        return pid;
    }
    void control(const char* what, int n) {
        shell(env("DBGEN_GALERA_CONTROL") + " " + what + " " + env("DBGEN_GALERA_DIR") + " " + std::to_string(n));
    }
    // Node n (1 to 3), read once it has applied what the cluster committed.
    testenv::Backend caughtUp(int n) const {
        testenv::Backend b = nodes[static_cast<std::size_t>(n - 1)];
        b.source += ";InitStmt=set session wsrep_sync_wait=1";
        return b;
    }
    std::optional<std::string> status(int n, const char* name) {
        return testenv::scalar(nodes[static_cast<std::size_t>(n - 1)],
                               std::string("select variable_value from information_schema.global_status where "
                                           "variable_name = '") + name + "'");
    }
    // Waits until every node sees the cluster whole again.
    void expectWholeCluster() {
        for (int n = 1; n <= 3; ++n) {
            std::optional<std::string> size, state;
            for (int i = 0; i < 300 && !(size == "3" && state == "Synced"); ++i) {
                if (i > 0) std::this_thread::sleep_for(100ms);
                size = status(n, "wsrep_cluster_size");
                state = status(n, "wsrep_local_state_comment");
            }
            EXPECT_EQ(size, "3") << "node " << n;
            EXPECT_EQ(state, "Synced") << "node " << n;
        }
    }
    // Every node holds no row of the star tables (tables a failed run created stay: DDL is not undone).
    void expectNoRowsAnywhere() {
        for (const auto& n : nodes) {
            for (long rows : starRows(n)) EXPECT_LE(rows, 0) << n.name;
        }
    }
};

TEST_F(Galera, StarSchemaCommitsWithEveryRowOnEveryNode) {
    for (int pass = 0; pass < 2; ++pass) {  // the second replaces the first
        const Result r = cli(nodes[0], {"run", starSchema("star.sql"), "--replace", "yes"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(has(r.err, "dropped tables stay dropped"), pass == 1) << r.err;
    }
    const std::vector<long> expected = starRows(nodes[0]);
    EXPECT_EQ(expected.back(), 200);
    // A node applies the cluster's commits a moment after the one that made them.
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(starRows(caughtUp(n)), expected) << "node " << n;
}

TEST_F(Galera, FailedAndStoppedRunsLeaveNoRowsOnAnyNode) {
    const Result failed = cli(nodes[0], {"run", starSchema("failed.sql", {"insert into Sales_fact values (oops)"})});
    EXPECT_EQ(failed.code, 1) << failed.err;
    expectNoRowsAnywhere();
    const Result stopped = cli(nodes[1], {"run", starSchema("stopped.sql", {"select sleep(30)"}), "--replace", "yes"},
                               [sent = false](long ms, const std::string&, pid_t pid) mutable {
                                   if (!sent && ms > 1500) sent = kill(pid, SIGINT) == 0;
                               });
    EXPECT_EQ(stopped.code, 130) << stopped.err;
    expectNoRowsAnywhere();
}

// An insert of the same key on another node, committed while the run's
// transaction holds it, aborts the run: the words say who and what to do.
TEST_F(Galera, ConflictFromAnotherNodeIsToldInWords) {
    testenv::exec(nodes[0], "create table conflict (id integer primary key)");
    const Result r = cli(nodes[0], {"run", script("conflict.sql", {"insert into conflict values (1)", "select sleep(5)",
                                                                   "insert into conflict values (2)"})},
                         [this, sent = false](long ms, const std::string&, pid_t) mutable {
                             if (sent || ms < 1000) return;
                             sent = true;
                             testenv::exec(nodes[1], "insert into conflict values (1)");
                         });
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(has(r.err, "[40001]")) << r.err;
    EXPECT_TRUE(has(r.err, "Another session or cluster node aborted the run's transaction")) << r.err;
    EXPECT_TRUE(has(r.err, "running it again may succeed")) << r.err;
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(testenv::rowCount(caughtUp(n), "conflict"), 1) << "node " << n;
}

// A row of a table that existed before the run is written on node 2, with
// autocommit, while the run's transaction on node 1 holds it: the cluster
// aborts the run's transaction (brute force) wherever it stands. The run
// then fails and never says "committed", and every node holds node 2's
// value and none of the run's rows; or, where node 2 wrote before the run
// touched the row, the run commits all of its rows on every node.
class GaleraConflict : public Galera {
protected:
    void SetUp() override {
        Galera::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        testenv::exec(nodes[0], "create table hot (id integer primary key, v varchar(20))");
        testenv::exec(nodes[0], "create table log (id integer primary key)");
    }
    void reset() {
        testenv::exec(nodes[0], "delete from log");
        testenv::exec(nodes[0], "delete from hot");
        testenv::exec(nodes[0], "insert into hot values (1, 'before'), (2, 'before')");
    }
    void conflict() { testenv::exec(nodes[1], "update hot set v = 'node2' where id = 1"); }
    // What every node holds: hot's values by id, and log's rows.
    std::string held(int n) {
        const testenv::Backend b = caughtUp(n);
        return testenv::scalar(b, "select group_concat(v order by id) from hot").value_or("?") + " log " +
               std::to_string(testenv::rowCount(b, "log"));
    }
    // Failed: node 2's value stands and nothing of the run is anywhere.
    // Committed: the run's rows, over node 2's value.
    void expectTold(const Result& r, const std::string& what) {
        const bool committed = r.code == 0;
        if (!committed) {
            EXPECT_EQ(r.code, 1) << what << "\n" << r.err;
            // Neither the run's end nor words of a self-commit.
            EXPECT_FALSE(has(r.err, ", committed") || has(r.err, "database committed")) << what << "\n" << r.err;
        }
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(held(n), committed ? "run,run log 1" : "node2,before log 0") << what << ", node " << n << "\n"
                                                                                   << r.err;
    }
};

// The conflict lands while a line of the run runs: one that only waits, and
// one that writes.
TEST_F(GaleraConflict, LandingWhileALineRunsFailsTheRun) {
    for (const char* waiting : {"select sleep(3)", "insert into log select sleep(3) + 10"}) {
        reset();
        bool sent = false;
        const Result r = cli(nodes[0], {"run", script("conflict.sql", {"update hot set v = 'run' where id = 1", waiting,
                                                                       "update hot set v = 'run' where id = 2",
                                                                       "insert into log values (2)"})},
                             [&](long, const std::string&, pid_t) {
                                 // Alone, or in a call with the lines around it.
                                 if (sent || testenv::scalar(nodes[0], "select count(*) from information_schema."
                                                                       "processlist where info like '%sleep(3)%' "
                                                                       "and info not like '%processlist%'") != "1")
                                     return;
                                 sent = true;
                                 conflict();
                             });
        ASSERT_TRUE(sent) << waiting << "\n" << r.err;
        EXPECT_NE(r.code, 0) << waiting << "\n" << r.err;
        expectTold(r, waiting);
    }
}

// The run is stopped before each call it makes to the driver in turn, up to
// its commit, and the conflict lands while it idles there (node 1 has
// applied node 2's write before the run goes on): whichever statement of
// the script's or of the program's own then meets the abort, it ends the run.
TEST_F(GaleraConflict, LandingWhileTheRunIdlesBeforeAnyOfItsCallsIsToldAsItIs) {
    // The directive's probe of a table that is not there runs under the program's own savepoint.
    const std::string path = script("idle.sql", {"update hot set v = 'run' where id = 1", "-- $CRW hot_fact",
                                                 "select sleep(0)",
                                                 "update hot set v = 'run' where id = 2", "insert into log values (2)"});
    const std::string trace = testenv::dir() + "/conflict.trace";
    struct Preload {
        Preload(const std::string& trace) {
            setenv("LD_PRELOAD", DBGEN_ODBC_FAULT, 1);
            setenv("DBGEN_FAULT_TRACE", trace.c_str(), 1);
        }
        ~Preload() {
            for (const char* v : {"LD_PRELOAD", "DBGEN_FAULT_TRACE", "DBGEN_FAULT_AT", "DBGEN_FAULT_MODE"}) unsetenv(v);
        }
    } preload(trace);
    // The calls of a run without a conflict, up to its commit.
    reset();
    std::remove(trace.c_str());
    const Result plain = cli(nodes[0], {"run", path});
    ASSERT_EQ(plain.code, 0) << plain.err;
    long commitCall = 0;
    {
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line) && commitCall == 0;)
            if (has(line, " SQLEndTran commit")) commitCall = std::atol(line.c_str());
    }
    ASSERT_GT(commitCall, 0);
    setenv("DBGEN_FAULT_MODE", "stop", 1);
    long firstFailed = 0;
    for (long k = 1; k <= commitCall; ++k) {
        reset();
        std::remove(trace.c_str());
        setenv("DBGEN_FAULT_AT", std::to_string(k).c_str(), 1);
        bool landed = false;
        const Result r = cli(nodes[0], {"run", path}, [&](long, const std::string&, pid_t pid) {
            if (landed) return;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            const std::size_t close = text.rfind(')');
            if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'T') return;
            conflict();
            // Node 1 has applied it, aborting the run's transaction if it held the row.
            EXPECT_EQ(testenv::scalar(caughtUp(1), "select v from hot where id = 1"), "node2");
            landed = true;
            kill(pid, SIGCONT);
        });
        std::string call;
        {
            std::ifstream in(trace);
            for (std::string line; std::getline(in, line);)
                if (line.rfind("stop " + std::to_string(k) + " ", 0) == 0) call = line.substr(line.find(' ', 5) + 1);
        }
        const std::string what = "stopped before call " + std::to_string(k) + " (" + call + ")";
        ASSERT_TRUE(landed) << what << "\n" << r.err;
        expectTold(r, what);
        if (r.code != 0 && firstFailed == 0) firstFailed = k;
        // Once the run holds the row, every later landing fails it.
        if (firstFailed > 0) {
            EXPECT_NE(r.code, 0) << what << " after a failure at call " << firstFailed;
        }
    }
    EXPECT_GT(firstFailed, 0) << "no landing failed the run";
    std::printf("stops before calls 1 to %ld: the run committed before call %ld, failed from it on\n", commitCall,
                firstFailed);
}

TEST_F(Galera, WritesetLimitAndPrimaryKeyRuleAreToldWithTheirRemedy) {
    admin(1, "set global wsrep_max_ws_size = 16384");
    const Result tooBig = cli(nodes[0], {"run", starSchema("big.sql")});
    testenv::Backend streaming = nodes[0];
    streaming.source += ";InitStmt=set session wsrep_trx_fragment_size=8192";
    const Result inParts = cli(streaming, {"run", starSchema("parts.sql"), "--replace", "yes"});
    admin(1, "set global wsrep_max_ws_size = default");
    EXPECT_EQ(tooBig.code, 1) << tooBig.err;
    EXPECT_TRUE(has(tooBig.err, "Maximum writeset size exceeded")) << tooBig.err;
    EXPECT_TRUE(has(tooBig.err, "wsrep_max_ws_size")) << tooBig.err;
    EXPECT_TRUE(has(tooBig.err, "InitStmt=set session wsrep_trx_fragment_size=")) << tooBig.err;
    EXPECT_EQ(inParts.code, 0) << inParts.err;
    EXPECT_EQ(testenv::rowCount(caughtUp(3), "Sales_fact"), 200);

    admin(1, "set global wsrep_mode = 'REQUIRED_PRIMARY_KEY'");
    const Result noKey = cli(nodes[0], {"run", script("nokey.sql", {"create table nokey (id integer)"})});
    admin(1, "set global wsrep_mode = ''");
    EXPECT_EQ(noKey.code, 1) << noKey.err;
    EXPECT_TRUE(has(noKey.err, "(native error 4165)")) << noKey.err;
    EXPECT_TRUE(has(noKey.err, "The cluster requires a primary key on every table")) << noKey.err;
}

// A node set read-only is refused before anything is asked or changed.
TEST_F(Galera, ReadOnlyNodeIsRefusedByRunAndCheck) {
    testenv::exec(nodes[0], "create table Sales_fact (id integer primary key)");
    admin(3, "set global read_only = 1");
    std::vector<Result> results;
    for (const char* command : {"run", "check"})
        results.push_back(cli(nodes[2], {command, starSchema("ro.sql"), "--replace", "yes"}));
    admin(3, "set global read_only = 0");
    for (const Result& r : results) {
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(has(r.err, "the server is read-only")) << r.err;
        EXPECT_FALSE(has(r.out, "exists")) << r.out;
    }
    EXPECT_EQ(testenv::rowCount(nodes[0], "Sales_fact"), 0);
}

// Creates the table (committed at once, on every node), then fills it with
// `rows` rows in the run's transaction; `before` comes between the two inserts.
std::string bigRun(const std::string& name, const std::string& table, int rows,
                   const std::vector<std::string>& before = {}) {
    std::vector<std::string> lines{"create table " + table + " (id integer primary key, v varchar(20))",
                                   "insert into " + table + " values (1, 'first')"};
    lines.insert(lines.end(), before.begin(), before.end());
    lines.push_back("insert into " + table + " select seq, 'more' from seq_2_to_" + std::to_string(rows));
    return script(name, lines);
}

// The first SQLEndTran(SQL_COMMIT) of the next cli() runs signal at the
// given processes (tests/support/OdbcFault.cpp), before the real commit or
// after it; the trace file gets "commit signalled".
struct SignalAtCommit {
    std::string trace;
    SignalAtCommit(const std::vector<pid_t>& pids, int signal, const char* when) {
        std::string list;
        for (pid_t p : pids) list += (list.empty() ? "" : ",") + std::to_string(p);
        trace = testenv::dir() + "/commit-signal.trace";
        std::remove(trace.c_str());
        setenv("LD_PRELOAD", DBGEN_ODBC_FAULT, 1);
        setenv("DBGEN_FAULT_TRACE", trace.c_str(), 1);
        setenv("DBGEN_FAULT_COMMIT_PIDS", list.c_str(), 1);
        setenv("DBGEN_FAULT_COMMIT_SIGNAL", std::to_string(signal).c_str(), 1);
        setenv("DBGEN_FAULT_COMMIT_WHEN", when, 1);
    }
    ~SignalAtCommit() {
        for (const char* v : {"LD_PRELOAD", "DBGEN_FAULT_TRACE", "DBGEN_FAULT_COMMIT_PIDS", "DBGEN_FAULT_COMMIT_SIGNAL",
                              "DBGEN_FAULT_COMMIT_WHEN"})
            unsetenv(v);
    }
    bool signalled() const {
        std::ifstream in(trace);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return has(text, "commit signalled");
    }
};


// Node 1 is killed right after its commit went through, before its answer
// reached the program: the two others hold the whole run. The program cannot
// know that, so it says that the outcome is unknown and where to look,
// never that anything was rolled back.
TEST_F(Galera, ConnectedNodeKilledAtTheCommitLeavesTheOutcomeUnknown) {
    Result r;
    bool signalled = false;
    {
        SignalAtCommit at({pidOf(1)}, SIGKILL, "after");
        r = cli(nodes[0], {"run", bigRun("killed.sql", "killed", 20000)});
        signalled = at.signalled();
    }
    const long onNode2 = testenv::rowCount(caughtUp(2), "killed"), onNode3 = testenv::rowCount(caughtUp(3), "killed");
    control("restart", 1);
    ASSERT_TRUE(signalled);
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_TRUE(has(r.err, "The outcome of the commit is unknown")) << r.err;
    EXPECT_TRUE(has(r.err, "connection to the database was lost while the commit was under way")) << r.err;
    EXPECT_TRUE(has(r.err, "on a node that is in the cluster's primary component now")) << r.err;
    EXPECT_TRUE(has(r.err, "committed line 1 by itself, whatever became of the commit")) << r.err;
    EXPECT_FALSE(has(r.err, "rolled back")) << r.err;
    EXPECT_EQ(onNode2, 20000);
    EXPECT_EQ(onNode3, 20000);
    EXPECT_EQ(testenv::rowCount(caughtUp(1), "killed"), 20000);  // taken from the others as it rejoined
    expectWholeCluster();
}

// At the commit of a run begun with the whole cluster up, the two other
// nodes stop: the node loses its primary component while the commit
// replicates. They may take the run or not; the program says that it does
// not know, never that it rolled back, and once they are back every node
// holds the same.
TEST_F(Galera, NodeCutOffDuringTheCommitLeavesTheOutcomeUnknown) {
    const std::vector<pid_t> others{pidOf(2), pidOf(3)};
    Result r;
    bool signalled = false;
    {
        SignalAtCommit at(others, SIGSTOP, "before");
        r = cli(nodes[0], {"run", bigRun("cutoff.sql", "cutoff", 2000)});
        signalled = at.signalled();
    }
    for (pid_t pid : others) kill(pid, SIGCONT);
    ASSERT_TRUE(signalled);
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_TRUE(has(r.err, "The node is cut off from the rest of its cluster now")) << r.err;
    EXPECT_FALSE(has(r.err, "connection to the database was lost")) << r.err;
    EXPECT_TRUE(has(r.err, "The outcome of the commit is unknown")) << r.err;
    EXPECT_TRUE(has(r.err, "on a node that is in the cluster's primary component now")) << r.err;
    EXPECT_FALSE(has(r.err, "rolled back")) << r.err;
    // The cluster forms again by itself; later tests need it whole.
    expectWholeCluster();
    const long rows = testenv::rowCount(caughtUp(1), "cutoff");
    EXPECT_TRUE(rows == 0 || rows == 2000) << rows;
    for (int n : {2, 3}) EXPECT_EQ(testenv::rowCount(caughtUp(n), "cutoff"), rows) << "node " << n;
}

// Node 3 is killed while the run waits in a line on node 1; the commit
// comes as the two others form a primary component of their own. Whatever
// the cluster did, the words say it: committed with the run on both live
// nodes, or failed with nothing of it anywhere, and the connection, which
// stayed alive, is never called lost.
TEST_F(Galera, AnotherNodeKilledDuringARunIsToldAsTheNodesHoldIt) {
    bool killed = false;
    const Result r = cli(nodes[0], {"run", bigRun("other.sql", "other", 2000, {"select sleep(3)"})},
                         [&](long, const std::string&, pid_t) {
                             if (killed) return;
                             // the line runs on node 1, whose list this is
                             if (testenv::scalar(nodes[0], "select count(*) from information_schema.processlist "
                                                           "where info = 'select sleep(3)'") != "1")
                                 return;
                             killed = true;
                             control("kill", 3);
                         });
    const long onNode1 = testenv::rowCount(caughtUp(1), "other"), onNode2 = testenv::rowCount(caughtUp(2), "other");
    control("restart", 3);
    ASSERT_TRUE(killed) << r.err;
    EXPECT_FALSE(has(r.err, "connection to the database was lost")) << r.err;
    if (r.code == 0) {
        EXPECT_EQ(onNode1, 2000);
        EXPECT_EQ(onNode2, 2000);
    } else {
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_LE(onNode1, 0);
        EXPECT_LE(onNode2, 0);
    }
    EXPECT_EQ(testenv::rowCount(caughtUp(3), "other"), onNode1);
    expectWholeCluster();
}

// ---- pgbouncer ----

class Pooler : public ::testing::Test {
protected:
    testenv::Backend pg;
    void SetUp() override {
        NEED("DBGEN_PGBOUNCER_SESSION_PORT");
        ASSERT_NE(testenv::postgres(), nullptr);
        pg = testenv::backends()[1];
        testenv::reset(pg);
    }
    testenv::Backend through(const char* mode) const {
        std::string var = std::string("DBGEN_PGBOUNCER_") + mode + "_PORT";
        for (auto& c : var) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return {std::string("pgbouncer ") + mode,
                "DRIVER=PostgreSQL Unicode;Servername=127.0.0.1;Port=" + env(var.c_str()) +
                    ";Database=" + testenv::postgres()->database + ";Protocol=7.4-2",
                pg.user, pg.password};
    }
};

TEST_F(Pooler, SessionAndTransactionPoolingCarryCommittedFailedAndStoppedRuns) {
    for (const char* mode : {"session", "transaction"}) {
        SCOPED_TRACE(mode);
        testenv::reset(pg);
        const testenv::Backend b = through(mode);
        const Result ok = cli(b, {"run", starSchema("pool.sql"), "--replace", "yes"});
        EXPECT_EQ(ok.code, 0) << ok.err;
        EXPECT_EQ(testenv::rowCount(pg, "Sales_fact"), 200);
        testenv::reset(pg);
        const Result failed = cli(b, {"run", starSchema("pool-bad.sql", {"insert into Sales_fact values (oops)"})});
        EXPECT_EQ(failed.code, 1) << failed.err;
        EXPECT_EQ(starRows(pg), std::vector<long>(4, -1));
        const Result stopped = cli(b, {"run", starSchema("pool-stop.sql", {"select pg_sleep(30)"})},
                                   [sent = false](long ms, const std::string&, pid_t pid) mutable {
                                       if (!sent && ms > 1500) sent = kill(pid, SIGINT) == 0;
                                   });
        EXPECT_EQ(stopped.code, 130) << stopped.err;
        EXPECT_EQ(starRows(pg), std::vector<long>(4, -1));
    }
}

TEST_F(Pooler, StatementPoolingIsFoundAtTheStartAndToldInWords) {
    const Result r = cli(through("statement"), {"run", starSchema("stmt.sql")});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(has(r.err, "statement pooling")) << r.err;
    EXPECT_TRUE(has(r.err, "session or transaction pooling")) << r.err;
    EXPECT_EQ(starRows(pg), std::vector<long>(4, -1));
}

// ---- primary and hot standby ----

class Standby : public ::testing::Test {
protected:
    testenv::Backend primary, standby;
    void SetUp() override {
        NEED("DBGEN_PGSB_PRIMARY_PORT");
        auto at = [](const std::string& name, const std::string& port) {
            return testenv::Backend{name,
                                    "DRIVER=PostgreSQL Unicode;Servername=127.0.0.1;Port=" + port +
                                        ";Database=" + env("DBGEN_PGSB_DATABASE") + ";Protocol=7.4-2",
                                    env("DBGEN_PGSB_USER"), env("DBGEN_PGSB_PASSWORD")};
        };
        primary = at("primary", env("DBGEN_PGSB_PRIMARY_PORT"));
        standby = at("standby", env("DBGEN_PGSB_STANDBY_PORT"));
        testenv::reset(primary);
    }
    void control(const std::string& what) {
        shell(env("DBGEN_PGSB_CONTROL") + " " + what.substr(0, what.find(' ')) + " " + env("DBGEN_PGSB_DIR") +
              (what.find(' ') == std::string::npos ? "" : what.substr(what.find(' '))));
    }
    // The query the program printed to find out the commit's outcome, and
    // the transaction id it asks about; empty where it printed none.
    static std::string printedQuery(const std::string& err, std::string* id = nullptr) {
        std::smatch m;
        if (!std::regex_search(err, m,
                               std::regex("(select case when pg_catalog\\.pg_is_in_recovery\\(\\)[^\n]*?"
                                          "pg_catalog\\.txid_status\\(([0-9]+)\\)[^\n]*? end) answers committed")))
            return {};
        if (id) *id = m[2].str();
        return m[1].str();
    }
    // Waits until the standby has replayed what the primary holds.
    std::vector<long> standbyRowsOnceCaughtUp(const std::vector<long>& expected) {
        std::vector<long> rows;
        for (int i = 0; i < 100; ++i) {
            rows = starRows(standby);
            if (rows == expected) break;
            std::this_thread::sleep_for(100ms);
        }
        return rows;
    }
};

TEST_F(Standby, StarSchemaReachesTheStandbyAndTheStandbyIsRefusedAsReadOnly) {
    const Result ok = cli(primary, {"run", starSchema("sb.sql")});
    ASSERT_EQ(ok.code, 0) << ok.err;
    const std::vector<long> expected = starRows(primary);
    EXPECT_EQ(expected.back(), 200);
    EXPECT_EQ(standbyRowsOnceCaughtUp(expected), expected);

    for (const char* command : {"run", "check"}) {
        SCOPED_TRACE(command);
        const Result r = cli(standby, {command, starSchema("ro.sql"), "--replace", "yes"});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(has(r.err, "the server is read-only")) << r.err;
        EXPECT_FALSE(has(r.err, "warning")) << r.err;
        EXPECT_FALSE(has(r.out, "exists")) << r.out;
    }
}

// The commit waits for a synchronous standby that is down. Ctrl-C and SIGTERM
// say that it cannot be stopped; a second Ctrl-C, or SIGTERM after 5 s, leave
// with exit 5 and the query that tells the outcome. The database commits once
// the standby is back, as the program said it might.
TEST_F(Standby, InterruptDuringACommitHeldByADownStandbyTellsTheTruth) {
    struct Case {
        const char* name;
        int signal;
        bool twice;
        long minMs;  // after the first signal
    };
    for (const Case& c : {Case{"Ctrl-C twice", SIGINT, true, 0}, Case{"SIGTERM once", SIGTERM, false, 4900}}) {
        SCOPED_TRACE(c.name);
        testenv::reset(primary);
        control("sync on");
        control("halt");
        long firstAt = -1;
        const Result r = cli(primary, {"run", starSchema("held.sql")},
                             [&](long ms, const std::string& err, pid_t pid) {
                                 if (firstAt < 0 && ms > 1500) {
                                     kill(pid, c.signal);
                                     firstAt = ms;
                                 } else if (c.twice && firstAt >= 0 && has(err, "cannot be stopped")) {
                                     kill(pid, SIGINT);
                                 }
                             });
        const bool committedBeforeTheStandby = testenv::rowCount(primary, "Sales_fact") > 0;
        control("resume");
        control("sync off");
        EXPECT_EQ(r.code, 5) << r.err;
        EXPECT_GE(r.ms - firstAt, c.minMs) << r.err;
        EXPECT_TRUE(has(r.err, "the commit is under way and cannot be stopped")) << r.err;
        EXPECT_TRUE(has(r.err, "the outcome of the commit is unknown")) << r.err;
        EXPECT_FALSE(has(r.err, "rolling back")) << r.err;
        EXPECT_FALSE(has(r.err, "rolled back")) << r.err;
        EXPECT_FALSE(committedBeforeTheStandby);
        // The query the program printed answers what the database did.
        const std::string query = printedQuery(r.err);
        ASSERT_FALSE(query.empty()) << r.err;
        std::optional<std::string> status;
        for (int i = 0; i < 100 && status != "committed"; ++i) {
            status = testenv::scalar(primary, query);
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(status, "committed");
        EXPECT_EQ(testenv::rowCount(primary, "Sales_fact"), 200);
    }
}

// The run's connection ends while its commit waits for the standby: a new
// connection asks the database, which has committed it.
TEST_F(Standby, ConnectionLostDuringTheCommitIsAnsweredByTheDatabase) {
    control("sync on");
    control("halt");
    bool terminated = false;
    const Result r = cli(primary, {"run", starSchema("lost.sql")}, [&](long ms, const std::string&, pid_t) {
        if (terminated || ms < 1500) return;
        terminated = true;
        testenv::scalar(primary, "select count(pg_terminate_backend(pid)) from pg_stat_activity where datname = "
                                 "current_database() and pid <> pg_backend_pid()");
    });
    control("resume");
    control("sync off");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "a new connection found the run committed")) << r.err;
    EXPECT_EQ(testenv::rowCount(primary, "Sales_fact"), 200);
}

// A failover to a standby that never received the run: the promoted server
// hands the run's transaction id to a transaction of its own, and
// txid_status there says "committed" of it. The printed query tells neither
// committed nor aborted there, as a standby or once promoted. The standby
// stays promoted: this is the fixture's last test.
TEST_F(Standby, AfterAFailoverThePrintedQueryCannotAnswerForAnotherTransaction) {
    control("sync on");
    control("halt");
    long firstAt = -1;
    const Result r = cli(primary, {"run", starSchema("failover.sql")}, [&](long ms, const std::string& err, pid_t pid) {
        if (firstAt < 0 && ms > 1500) {
            kill(pid, SIGINT);
            firstAt = ms;
        } else if (firstAt >= 0 && has(err, "cannot be stopped")) {
            kill(pid, SIGINT);
        }
    });
    control("halt-primary");  // its commit waits for the standby: no standby ever gets it
    control("resume");
    std::string id;
    const std::string query = printedQuery(r.err, &id);
    const std::optional<std::string> asStandby = testenv::scalar(standby, query);
    control("promote");
    // The promoted server's own transactions reach the run's id.
    long long taken = 0;
    for (int i = 0; i < 1000 && !id.empty() && taken < std::stoll(id); ++i) {
        const std::optional<std::string> next = testenv::scalar(standby, "select txid_current()");
        if (!next) break;
        taken = std::stoll(*next);
    }
    const std::optional<std::string> plainStatus = testenv::scalar(standby, "select txid_status(" + id + ")");
    const std::optional<std::string> asPromoted = testenv::scalar(standby, query);
    const std::vector<long> rowsThere = starRows(standby);
    control("resume-primary");
    control("sync off");

    EXPECT_EQ(r.code, 5) << r.err;
    ASSERT_FALSE(query.empty()) << r.err;
    EXPECT_EQ(rowsThere, std::vector<long>(4, -1));  // the run never reached it
    EXPECT_EQ(plainStatus, "committed");  // what txid_status alone would say, of another transaction
    for (const auto& answer : {asStandby, asPromoted}) {
        ASSERT_TRUE(answer.has_value());
        EXPECT_NE(*answer, "committed");
        EXPECT_NE(*answer, "aborted");
        EXPECT_TRUE(has(*answer, "this server is not the primary that ran the commit")) << *answer;
    }
}

}  // namespace
