// The headless front end run as a process on real databases: exit codes,
// what it prints, and what the database holds afterwards.
#include "support/OdbcQuery.h"
#include "support/SilentServer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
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
    std::string tty;      // what it wrote to its terminal
    std::string cmdline;  // /proc/PID/cmdline while it ran
    std::string environ;  // /proc/PID/environ, as last read while it ran
    std::string stdFds;   // what descriptors 0, 1 and 2 pointed at while it ran
    long msAfterSignal = -1;
    bool coreDumped = false;
};

// How the process is started and what is done to it meanwhile.
struct How {
    std::chrono::milliseconds signalAfter = 0ms;  // first signal, this long after the start
    int signal = SIGINT;
    std::string signalWhenTtyShows;  // or once its terminal shows this
    int signals = 1;                 // more than one: the next ones 100 ms apart
    bool terminal = false;           // a pseudo-terminal as its controlling terminal and stdin
    bool closeStdin = false, closeStderr = false;
    bool stderrReaderGone = false;  // stderr a pipe nobody reads any more (`2>&1 | head -0`)
    std::string stdoutPath;         // stdout opened on this file ("closed": closed)
};

// Runs dbgeneration-cli in a session of its own, with no terminal unless asked.
Result cli(const std::vector<std::string>& args, const How& how) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    int master = -1, slaveHeld = -1;
    std::string slave;
    if (how.terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("pty");
        slave = ptsname(master);
        // Held open here too, so the terminal never hangs up while the child starts or ends.
        slaveHeld = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (how.closeStdin) posix_spawn_file_actions_addclose(&fa, 0);
    else if (how.terminal) posix_spawn_file_actions_addopen(&fa, 0, slave.c_str(), O_RDWR, 0);  // becomes its terminal
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (how.stdoutPath.empty()) posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    else if (how.stdoutPath == "closed") posix_spawn_file_actions_addclose(&fa, 1);
    else posix_spawn_file_actions_addopen(&fa, 1, how.stdoutPath.c_str(), O_WRONLY, 0);
    if (how.closeStderr) posix_spawn_file_actions_addclose(&fa, 2);
    else posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    if (master >= 0) posix_spawn_file_actions_addclose(&fa, master);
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
    if (how.stderrReaderGone || !how.stdoutPath.empty()) close(out[0]), out[0] = -1;
    if (how.stderrReaderGone || how.closeStderr) close(err[0]), err[0] = -1;
    Result r;
    const auto start = Clock::now();
    Clock::time_point signalled{};
    int sent = 0;
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {master, POLLIN, 0}};
    int status = 0;
    bool exited = false;
    while (!exited) {
        if (r.cmdline.empty()) {
            std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
            r.cmdline.assign(std::istreambuf_iterator<char>(f), {});
        }
        if (Clock::now() - start > 300ms && r.stdFds.empty()) {  // after its start-up
            for (int fd = 0; fd <= 2; ++fd) {
                char target[256] = {};
                const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
                r.stdFds += (readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "closed");
                r.stdFds += fd < 2 ? " " : "";
            }
        }
        {
            std::ifstream f("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
            std::string e(std::istreambuf_iterator<char>(f), {});
            if (!e.empty()) r.environ = e;
        }
        const bool due = sent == 0 ? (how.signalAfter > 0ms && Clock::now() - start >= how.signalAfter) ||
                                         (!how.signalWhenTtyShows.empty() &&
                                          r.tty.find(how.signalWhenTtyShows) != std::string::npos)
                                   : sent < how.signals && Clock::now() - signalled >= 100ms * sent;
        if (due) {
            kill(pid, how.signal);
            if (sent == 0) signalled = Clock::now();
            ++sent;
        }
        if (poll(fds, 3, 20) < 0) break;
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = read(p.fd, buf, sizeof buf);
            if (n <= 0) {
                if (p.fd != master) close(p.fd);
                p.fd = -1;
            } else {
                (&p == &fds[0] ? r.out : &p == &fds[1] ? r.err : r.tty).append(buf, static_cast<std::size_t>(n));
            }
        }
        exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    for (pollfd& p : fds)  // what is left after the exit
        if (p.fd >= 0) {
            char buf[4096];
            for (ssize_t n; fcntl(p.fd, F_SETFL, O_NONBLOCK) == 0 && (n = read(p.fd, buf, sizeof buf)) > 0;)
                (&p == &fds[0] ? r.out : &p == &fds[1] ? r.err : r.tty).append(buf, static_cast<std::size_t>(n));
            close(p.fd);
        }
    if (master >= 0) close(master);
    if (slaveHeld >= 0) close(slaveHeld);
    if (sent)
        r.msAfterSignal = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.coreDumped = WIFSIGNALED(status) && WCOREDUMP(status);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return r;
}

Result cli(const std::vector<std::string>& args, std::chrono::milliseconds signalAfter = 0ms) {
    How how;
    how.signalAfter = signalAfter;
    return cli(args, how);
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
        // --password-env's variable is scrubbed once read.
        EXPECT_FALSE(r.environ.empty());
        EXPECT_EQ(r.environ.find("DBGEN_TEST_PW=" + db().password), std::string::npos);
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

// What a user meets from the process's surroundings: closed descriptors,
// a reader that went away, and every signal that may reach a run.
TEST_P(Cli, SurroundingsAndSignalsNeverHalfApplyARun) {
    const std::string longOne = db().name == "SQLite"
                                    ? "create table big as with recursive c(x) as (select 1 union all select x + 1 "
                                      "from c where x < 500000000) select x from c"
                                    : "select pg_sleep(30)";
    struct Case {
        const char* name;
        How how;
        bool longRun;
        int code;
    };
    How closed, gone, hup, quit, twice;
    closed.closeStdin = closed.closeStderr = true;
    closed.stdoutPath = "closed";
    closed.signalAfter = 1000ms;
    gone.stderrReaderGone = true;
    hup.signal = SIGHUP;
    quit.signal = SIGQUIT;
    twice.signal = SIGTERM;
    twice.signals = 2;
    for (How* h : {&hup, &quit, &twice}) h->signalAfter = 1000ms;
    const Case cases[] = {
        {"descriptors 0 to 2 closed", closed, true, 130},
        {"stderr's reader gone", gone, false, 0},
        {"SIGHUP", hup, true, 130},
        {"SIGQUIT, no core", quit, true, 130},
        {"SIGTERM twice", twice, true, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::reset(db());
        // The replacement is told on stderr while the connection is open.
        testenv::exec(db(), "create table Sales_fact (id integer)");
        std::vector<std::string> lines{"create table marker (id integer)", "-- $CRW Sales_fact",
                                       "insert into marker values (1)"};
        if (c.longRun) lines.push_back(longOne);
        const Result r = cli(login({"run", script("surroundings.sql", lines), "--replace", "yes"}), c.how);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_FALSE(r.coreDumped);
        EXPECT_EQ(testenv::tableExists(db(), "marker"), c.code == 0) << r.err;
        if (c.longRun) {
            EXPECT_LT(r.msAfterSignal, 3000) << r.err;
        }
        if (c.how.closeStderr) {
            EXPECT_EQ(r.stdFds, "/dev/null /dev/null /dev/null");
        }
    }
}

// Runs that once reported wrong on MariaDB, which commits table
// statements by itself: the report is what the database did.
TEST(CliMariaDb, KeptChangesAreWhatTheDatabaseDid) {
    const testenv::Backend* m = testenv::mariadb();
    if (!m) GTEST_SKIP() << "no MariaDB server";
    setenv("DBGEN_TEST_PW", m->password.c_str(), 1);
    struct Case {
        const char* name;
        std::vector<std::string> before, lines, options;
        int code;
        std::vector<std::string> says, saysNot;
        std::chrono::milliseconds interruptAfter = 0ms;
    };
    std::vector<std::string> seven;
    std::string sevenNamed;
    for (int i = 1; i <= 7; ++i) {
        seven.push_back("create table t" + std::to_string(i) + " (a integer)");
        sevenNamed += (i > 1 ? ", created t" : "created t") + std::to_string(i);
    }
    seven.push_back("insert into nosuch values (1)");
    const std::vector<Case> cases{
        {"an update kept by a create",
         {"create table keepx (v integer) engine=InnoDB", "insert into keepx values (1)"},
         {"update keepx set v = v + 1", "create table extra_t (a integer)", "insert into nosuch values (1)"},
         {},
         1,
         {"The database committed lines 1 to 2 by itself; later lines were rolled back.", "created extra_t."},
         {}},
        {"create if not exists on an existing table",
         {"create table keepx (v integer)"},
         {"create table if not exists keepx (a integer)", "insert into nosuch values (1)"},
         {},
         1,
         {"The database committed line 1 by itself; later lines were rolled back."},
         {"keepx"}},
        {"drop if exists of a missing table",
         {},
         {"drop table if exists nosuch", "insert into nosuch values (1)"},
         {},
         1,
         {"committed line 1 by itself"},
         {"dropped"}},
        {"a drop of two that fails on the second",
         {"create table Salesdim2 (a integer)"},
         {"drop table Salesdim2, nosuch_t"},
         {},
         1,
         {"The database committed these table changes by itself, which a rollback cannot undo: dropped Salesdim2."},
         {}},
        {"more than five changes", {}, seven, {}, 1, {"lines 1 to 7 by itself", sevenNamed + "."}, {"more"}},
        {"a replacement's Yes, then a failure",
         {"create table Sales_fact (a integer)", "insert into Sales_fact values (1)", "create table Salesdim1 (a integer)"},
         {"create table before_t (a integer)", "-- $CRW Sales_fact", "create table Salesdim1 (id integer)",
          "create tabel broken (x integer)"},
         {"--replace", "yes"},
         1,
         {"lines 1 to 3 by itself", "created before_t, dropped Sales_fact."},
         {}},
        {"Ctrl-C",
         {},
         {"create table c1 (a integer)", "select sleep(30)"},
         {},
         130,
         {"committed line 1 by itself", "created c1."},
         {},
         1500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::reset(*m);
        for (const std::string& sql : c.before) testenv::exec(*m, sql);
        std::vector<std::string> args{"run", script("maria.sql", c.lines), "-d", m->source, "-u", m->user,
                                      "--password-env", "DBGEN_TEST_PW"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = cli(args, c.interruptAfter);
        EXPECT_EQ(r.code, c.code) << r.err;
        for (const std::string& s : c.says) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
        for (const std::string& s : c.saysNot) EXPECT_EQ(r.err.find(s), std::string::npos) << s << "\n" << r.err;
    }
    // The update of the first case stayed committed, as the run said.
    testenv::reset(*m);
    testenv::exec(*m, "create table keepx (v integer) engine=InnoDB");
    testenv::exec(*m, "insert into keepx values (1)");
    cli({"run", script("maria.sql", {"update keepx set v = v + 1", "create table extra_t (a integer)", "insert into nosuch values (1)"}),
         "-d", m->source, "-u", m->user, "--password-env", "DBGEN_TEST_PW"});
    EXPECT_EQ(testenv::scalar(*m, "select v from keepx"), "2");
    const Result check = cli({"check", script("maria.sql", {"create table x (a integer)"}), "-d", m->source, "-u",
                              m->user, "--password-env", "DBGEN_TEST_PW"});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.out.find("the script cannot be undone as one transaction there"), std::string::npos) << check.out;
}

// Everything before and around a run that once ended wrong: a password that
// is not there, output that cannot be written, a terminal question, a server
// that never answers, native code from a script line.
TEST(CliStart, ProcessCases) {
    const std::string ok = script("one.sql", {"create table t (id integer)"});
    const std::string folder = testenv::dir() + "/a-folder";
    std::filesystem::create_directories(folder);
    const std::string emptyFile = testenv::dir() + "/empty-password";
    std::ofstream(emptyFile).close();
    const std::string marker = testenv::dir() + "/extension-loaded";
    setenv("DBGEN_MARKER", marker.c_str(), 1);
    const std::string loads = script("load.sql", {std::string("select load_extension('") + DBGEN_MARKER_EXTENSION + "')"});
    SilentServer silent;
    setenv("DBGEN_ANY_PW", "x", 1);
    const std::string sqliteWithPassword = testenv::sqliteSource(testenv::dir() + "/pwd.db") + ";PWD=secret";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        How how;
        int code;
        const char* says;  // on stderr, or the terminal
        long withinMs;     // after the signal, or after the start
    };
    How none, intAfter, termAfter, intTwice, terminalInt, questionInt, questionTerm, full;
    intAfter.signalAfter = termAfter.signalAfter = intTwice.signalAfter = 700ms;
    intTwice.signals = 2;
    termAfter.signal = SIGTERM;
    terminalInt.terminal = questionInt.terminal = questionTerm.terminal = true;
    terminalInt.signalWhenTtyShows = "Password for";
    questionInt.signalWhenTtyShows = questionTerm.signalWhenTtyShows = "[y/N]";
    questionTerm.signal = SIGTERM;
    full.stdoutPath = "/dev/full";
    testenv::reset(*testenv::backends().begin());
    testenv::exec(testenv::backends()[0], "create table Sales_fact (id integer)");
    const std::string replace = script("replace.sql", {"-- $CRW Sales_fact", "create table Sales_fact (id integer)"});
    const std::vector<Case> cases{
        {"password file is a folder", {"run", ok, "-d", testenv::kSqliteDsn, "-u", "u", "--password-file", folder}, none, 2, "is a folder", 5000},
        {"-u with no password and no terminal", {"run", ok, "-d", testenv::kSqliteDsn, "-u", "u"}, none, 2, "no password given", 5000},
        {"an empty password named on purpose", {"run", ok, "-d", testenv::kSqliteDsn, "-u", "u", "--password-file", emptyFile}, none, 0, "committed", 5000},
        {"PWD= in the data source", {"run", ok, "-d", sqliteWithPassword}, none, 0, "holds a password (PWD=)", 5000},
        {"--replace ask with no terminal", {"run", replace, "-d", testenv::kSqliteDsn, "--replace", "ask"}, none, 3, "no terminal to ask", 5000},
        {"data-sources to a full device", {"data-sources"}, full, 1, "cannot write the output", 5000},
        {"check to a full device", {"check", ok, "-d", testenv::kSqliteDsn}, full, 1, "cannot write the output", 5000},
        {"load_extension() in a line", {"run", loads, "-d", testenv::kSqliteDsn}, none, 1, "load_extension() is turned off", 5000},
        {"Ctrl-C at the password prompt", {"run", ok, "-d", testenv::kSqliteDsn, "-u", "u"}, terminalInt, 130, "interrupted", 1000},
        {"Ctrl-C at the replacement question", {"run", replace, "-d", testenv::kSqliteDsn}, questionInt, 130, "interrupted", 1000},
        {"SIGTERM at the replacement question", {"run", replace, "-d", testenv::kSqliteDsn}, questionTerm, 130, "interrupted", 1000},
        {"a silent server and Ctrl-C", {"run", ok, "-d", silent.pgSource(), "-u", "u", "--password-env", "DBGEN_ANY_PW"}, intAfter, 130, "when it notices the lost connection", 6000},
        {"a silent server and SIGTERM", {"run", ok, "-d", silent.pgSource(), "-u", "u", "--password-env", "DBGEN_ANY_PW"}, termAfter, 130, "when it notices the lost connection", 6000},
        {"a silent server and Ctrl-C twice", {"run", ok, "-d", silent.pgSource(), "-u", "u", "--password-env", "DBGEN_ANY_PW"}, intTwice, 130, "interrupted again", 1500},
        {"a silent server and a login timeout", {"run", ok, "-d", silent.pgSource(1), "-u", "u", "--password-env", "DBGEN_ANY_PW"}, none, 1, "timeout expired", 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        const Result r = cli(c.args, c.how);
        const long ms = r.msAfterSignal >= 0 ? r.msAfterSignal
                                             : static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                     Clock::now() - start).count());
        EXPECT_EQ(r.code, c.code) << r.err << r.tty;
        EXPECT_NE((r.err + r.tty).find(c.says), std::string::npos) << r.err << r.tty;
        EXPECT_LT(ms, c.withinMs) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a script line loaded native code";
    // A data source that allows it on purpose.
    const Result allowed = cli({"run", loads, "-d", testenv::sqliteSource(testenv::dir() + "/ext.db") + ";AllowLoadExtension=1"}, none);
    EXPECT_EQ(allowed.code, 0) << allowed.err;
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_TRUE(testenv::tableExists(testenv::backends()[0], "Sales_fact"));
}

// A user ID holding '=' logs in through a connection string as through a named data source.
TEST(CliStart, UserIdWithEqualsSignInAConnectionString) {
    const testenv::PgLogin* pg = testenv::postgres();
    if (!pg) GTEST_SKIP() << "no PostgreSQL server";
    const testenv::Backend admin = testenv::backends()[1];
    testenv::exec(admin, "drop role if exists \"u=eq\"");
    testenv::exec(admin, "create role \"u=eq\" login password 'Eq-Pass-7'");
    setenv("DBGEN_EQ_PW", "Eq-Pass-7", 1);
    const std::string s = script("eq.sql", {"select 1"});
    for (const std::string& source :
         {std::string(testenv::kPgDsn), std::string("DRIVER=") + DBGEN_PG_DRIVER + ";Servername=127.0.0.1;Port=" +
                                            pg->port + ";Database=" + pg->database + ";Protocol=7.4-2"}) {
        const Result r = cli({"run", s, "-d", source, "-u", "u=eq", "--password-env", "DBGEN_EQ_PW"});
        EXPECT_EQ(r.code, 0) << source << "\n" << r.err;
    }
    testenv::exec(admin, "drop role \"u=eq\"");
}

}  // namespace
