// The headless front end run as a process on real databases: exit codes,
// what it prints, and what the database holds afterwards.
#include "support/OdbcQuery.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Result {
    int code = -1;
    std::string out, err;
    std::string cmdline;  // /proc/PID/cmdline while it ran
    long msAfterSignal = -1;
};

// Runs dbgeneration-cli with no terminal; `signalAfter` sends SIGINT that long after the start.
Result cli(const std::vector<std::string>& args, std::chrono::milliseconds signalAfter = 0ms) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    std::vector<std::string> all{DBGEN_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The CLI would ask on the controlling terminal: run it in a session of its own.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    if (posix_spawn(&pid, DBGEN_CLI, &fa, &attr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    close(out[1]);
    close(err[1]);
    Result r;
    const auto start = Clock::now();
    Clock::time_point signalled{};
    bool sent = false;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (r.cmdline.empty()) {
            std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
            r.cmdline.assign(std::istreambuf_iterator<char>(f), {});
        }
        if (signalAfter > 0ms && !sent && Clock::now() - start >= signalAfter) {
            kill(pid, SIGINT);
            signalled = Clock::now();
            sent = true;
        }
        if (poll(fds, 2, 20) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (sent)
        r.msAfterSignal = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return r;
}

std::string script(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = testenv::dir() + "/" + name;
    std::ofstream f(path, std::ios::binary);
    for (const auto& l : lines) f << l << "\r\n";
    return path;
}

class Cli : public ::testing::TestWithParam<testenv::Backend> {
protected:
    void SetUp() override {
        testenv::reset(GetParam());
        setenv("DBGEN_TEST_PW", GetParam().password.c_str(), 1);
    }
    std::vector<std::string> login(std::vector<std::string> args) const {
        args.insert(args.end(), {"-d", GetParam().source});
        if (!GetParam().user.empty()) args.insert(args.end(), {"-u", GetParam().user, "--password-env", "DBGEN_TEST_PW"});
        return args;
    }
    const testenv::Backend& db() const { return GetParam(); }
};

TEST_P(Cli, SuccessCommitsAndSaysSo) {
    const std::string s = script("ok.sql", {"-- $CRW Sales_fact", "create table Sales_fact (id integer)",
                                            "insert into Sales_fact values (1)"});
    const Result r = cli(login({"run", s}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("2 statements"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("committed"), std::string::npos) << r.err;
    EXPECT_EQ(testenv::rowCount(db(), "Sales_fact"), 1);
}

TEST_P(Cli, FailingLineNamesItsLineAndLeavesNothing) {
    const std::string s = script("bad.sql", {"create table kept (id integer)", "-- a comment",
                                             "create tabel broken (id integer)", "create table after (id integer)"});
    const Result r = cli(login({"run", s}));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err.rfind(s + ":3: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("rolled back"), std::string::npos) << r.err;
    EXPECT_FALSE(testenv::tableExists(db(), "kept"));
}

struct ReplaceCase {
    const char* name;
    std::vector<std::string> options;
    int code;
    const char* says;
};

TEST_P(Cli, ExistingTableIsDecidedByReplace) {
    for (const ReplaceCase& c : {ReplaceCase{"yes", {"--replace", "yes"}, 0, "replacing"},
                                 ReplaceCase{"no", {"--replace", "no"}, 3, "--replace no"},
                                 ReplaceCase{"no terminal", {}, 3, "--replace yes or --replace no"}}) {
        SCOPED_TRACE(c.name);
        testenv::reset(db());
        testenv::exec(db(), "create table Sales_fact (old integer)");
        testenv::exec(db(), "insert into Sales_fact values (9)");
        const std::string s = script("replace.sql", {"create table marker (id integer)", "-- $CRW Sales_fact",
                                                     "create table Sales_fact (id integer)"});
        std::vector<std::string> args = login({"run", s});
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = cli(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Sales_fact"), std::string::npos) << r.err;
        EXPECT_EQ(testenv::rowCount(db(), "Sales_fact"), c.code == 0 ? 0 : 1);
        EXPECT_EQ(testenv::tableExists(db(), "marker"), c.code == 0);
    }
}

TEST_P(Cli, CheckListsWhatAYesWouldDropAndChangesNothing) {
    for (const char* t : {"Sales_fact", "Salesdim1", "Salesdim2", "Salesdim3"})
        testenv::exec(db(), std::string("create table ") + t + " (id integer)");
    const std::string s = script("check.sql", {"-- $CRW Sales_fact", "create table Sales_fact (id integer)",
                                               "-- $CRW Other_fact", "drop table Salesdim1"});
    const Result r = cli(login({"check", s}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("4 lines: 2 statements, 0 comments, 2 table directives"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(s + ":1: table Sales_fact: exists; a Yes drops Sales_fact Salesdim1 Salesdim2 Salesdim3\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(s + ":3: table Other_fact: does not exist"), std::string::npos) << r.out;
    for (const char* t : {"Sales_fact", "Salesdim1", "Salesdim2", "Salesdim3"}) EXPECT_TRUE(testenv::tableExists(db(), t)) << t;
}

TEST_P(Cli, InterruptCancelsTheRunningStatementAndRollsBack) {
    const std::string longOne = db().name == "SQLite"
                                    ? "create table big as with recursive c(x) as (select 1 union all select x + 1 "
                                      "from c where x < 500000000) select x from c"
                                    : "select pg_sleep(30)";
    const std::string s = script("long.sql", {"create table marker (id integer)", longOne});
    const Result r = cli(login({"run", s}), 1500ms);
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_LT(r.msAfterSignal, 1000);
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_FALSE(testenv::tableExists(db(), "marker"));
    // The password is in no output and not on the command line.
    if (!db().password.empty()) {
        EXPECT_EQ(r.cmdline.find(db().password), std::string::npos);
        EXPECT_EQ(r.err.find(db().password), std::string::npos);
        EXPECT_FALSE(r.cmdline.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Db, Cli, ::testing::ValuesIn(testenv::backends()),
                         [](const auto& info) { return info.param.name; });

TEST(CliStart, FailuresBeforeTheRun) {
    const std::string ok = script("one.sql", {"create table t (id integer)"});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    std::vector<Case> cases{
        {"missing script", {"run", testenv::dir() + "/absent.sql", "-d", testenv::kSqliteDsn}, 1, "File not found"},
        {"unknown data source", {"run", ok, "-d", "no_such_source"}, 1, "dbgeneration-cli: error: [IM002]"},
        {"no data source", {"run", ok}, 2, "needs -d"},
        {"password as an option", {"run", ok, "-d", "x", "--password", "secret"}, 2, "never taken as an option"},
        {"unknown command", {"frobnicate"}, 2, "unknown command"},
    };
    if (const testenv::PgLogin* pg = testenv::postgres()) {
        (void)pg;
        setenv("DBGEN_WRONG_PW", "Not-The-Password-42", 1);
        cases.push_back({"wrong password",
                         {"run", ok, "-d", testenv::kPgDsn, "-u", "dbgen", "--password-env", "DBGEN_WRONG_PW"},
                         1,
                         "error -2147217843"});
    }
    for (const Case& c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("Not-The-Password-42"), std::string::npos) << r.err;
    }
    const Result list = cli({"data-sources"});
    EXPECT_EQ(list.code, 0);
    std::string expected;
    for (const auto& n : testenv::dataSourceNames()) expected += n + "\n";
    EXPECT_EQ(list.out, expected);
}

}  // namespace

namespace {

// A server that takes no changes is found before anything is asked or changed.
TEST(CliServer, ReadOnlyServerIsRefusedByRunAndCheck) {
    if (!testenv::postgres()) GTEST_SKIP() << "no PostgreSQL server";
    const testenv::Backend pg = testenv::backends()[1];
    testenv::reset(pg);
    testenv::exec(pg, "create table Sales_fact (id integer)");
    testenv::exec(pg, "alter role current_user set default_transaction_read_only = on");
    setenv("DBGEN_TEST_PW", pg.password.c_str(), 1);
    const std::string s = script("ro.sql", {"-- $CRW Sales_fact", "create table Sales_fact (id integer)"});
    std::vector<Result> results;
    for (const char* command : {"run", "check"})
        results.push_back(cli({command, s, "-d", pg.source, "-u", pg.user, "--password-env", "DBGEN_TEST_PW",
                               "--replace", "yes"}));
    testenv::exec(pg, "set transaction read write; alter role current_user reset "
                      "default_transaction_read_only");
    for (const Result& r : results) {
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("the server is read-only"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("replacing"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("exists"), std::string::npos) << r.out;
    }
}

// Where a drop is for good, --replace yes says so, as the question would.
TEST(CliServer, ReplaceYesOnADatabaseThatKeepsTableChangesSaysDropsStay) {
    const testenv::Backend* maria = testenv::mariadb();
    if (!maria) GTEST_SKIP() << "no MariaDB server";
    testenv::reset(*maria);
    testenv::exec(*maria, "create table Sales_fact (id integer)");
    setenv("DBGEN_TEST_PW", maria->password.c_str(), 1);
    const std::string s = script("keep.sql", {"-- $CRW Sales_fact", "create table Sales_fact (id integer)"});
    const Result r = cli({"run", s, "-d", maria->source, "-u", maria->user, "--password-env", "DBGEN_TEST_PW",
                          "--replace", "yes"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("(--replace yes). This database keeps dropped tables dropped, even if the run later fails "
                         "or is aborted."),
              std::string::npos)
        << r.err;
}

}  // namespace
