// Every ODBC call of a real dbgeneration-cli run fails in turn: it returns an
// error without reaching the driver, returns an error after the driver did
// its work, or never returns (and the process is then stopped with SIGTERM
// or Ctrl-C). Each time the database, read on a connection of its own, is
// exactly as before or holds the whole run, the exit status and the words
// say which (or say "unknown", exit 5), and the process ends. A call that
// fails before the commit ends the run, rolled back, or is told: the program
// reads no failure of its own as "all is well".
#include "support/OdbcQuery.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Orders_fact and its dimension table exist with one row each; the script
// replaces them (--replace yes), creates them anew and fills them.
const char* const kScript =
    "-- $CRW Orders_fact\n"
    "create table Ordersdim1 (id integer primary key, name varchar(20))\n"
    "create table Orders_fact (id integer, dim integer, units integer)\n"
    "insert into Ordersdim1 values (1, 'one')\n"
    "insert into Ordersdim1 values (2, 'two')\n"
    "insert into Orders_fact values (1, 1, 5)\n"
    "insert into Orders_fact values (2, 2, 7)\n"
    "insert into Orders_fact values (3, 1, 9)\n";
const char* const kBefore = "1 1 100";
const char* const kAfter = "3 2 21";
// MariaDB commits table statements at once, so there the run only adds rows;
// its first line makes the run ask whether the transaction is still open,
// two table statements that leave nothing go together where lines may, and
// the routine, called with rows in the transaction, has a mark around it.
const char* const kRowsScript =
    "set @dbgen_fault = 1\n"
    "create table {p}scratch (a int)\n"
    "drop table {p}scratch\n"
    "insert into {p}Ordersdim1 values (1, 'one')\n"
    "call {p}nothing()\n"
    "insert into {p}Ordersdim1 values (2, 'two')\n"
    "insert into {p}Orders_fact values (1, 1, 5)\n"
    "insert into {p}Orders_fact values (2, 2, 7)\n"
    "insert into {p}Orders_fact values (3, 1, 9)\n";
const char* const kRowsAfter = "4 3 121";

std::string withPrefix(std::string text, const std::string& prefix) {
    for (std::size_t at; (at = text.find("{p}")) != std::string::npos;) text.replace(at, 3, prefix);
    return text;
}

enum class Mode { Count, Error, After, Hang };
const char* modeName(Mode m) {
    return m == Mode::Error ? "error" : m == Mode::After ? "after" : m == Mode::Hang ? "hang" : "";
}

constexpr int kGalera = 3;  // the parameter that stands for a Galera node

// Runs at once: a run that works keeps a core busy, a hung one waits.
constexpr int kBusySlots = 6;
constexpr int kHungSlots = 40;

// Where one run works: its own database file or schema, so that runs that
// wait on a hung call can overlap.
struct Slot {
    testenv::Backend admin;  // reaches the database on its own connection
    std::string source;      // what the run is given
    std::string prefix;      // of the tables, as the checks name them
    std::string trace;
    std::string script;
};

struct Proc {
    Slot* slot = nullptr;
    long k = 0;
    Mode mode = Mode::Count;
    pid_t pid = -1;
    int errFd = -1;
    std::string err;
    Clock::time_point started, signalled;
    int signalsSent = 0;
    int status = 0;
    bool done = false, killed = false;
};

class CallFaults : public ::testing::TestWithParam<std::tuple<int, bool>> {
protected:
    testenv::Backend backend;
    bool together = false;
    bool maria = false;  // or a node of a Galera cluster of it
    bool galera = false;
    std::vector<std::string> callNames;  // of the run without a fault, from call 1
    std::string after = kAfter;
    std::vector<Slot> slots;

    void SetUp() override {
        const std::vector<testenv::Backend> all = testenv::allBackends();
        const int want = std::get<0>(GetParam());
        if (want == kGalera) {
            // Node 1 of the cluster stage's Galera cluster; skipped without one.
            const char* ports = std::getenv("DBGEN_GALERA_PORTS");
            if (!ports) GTEST_SKIP() << "no Galera cluster (the cluster stage of scripts/test starts one)";
            const std::string port = std::string(ports).substr(0, std::string(ports).find(','));
            backend = {"Galera node 1", "DRIVER=MariaDB Unicode;Server=127.0.0.1;Port=" + port,
                       std::getenv("DBGEN_GALERA_USER"), std::getenv("DBGEN_GALERA_PASSWORD")};
            testenv::exec(backend, "create database if not exists dbgen");
            backend.source += ";Database=dbgen";
            galera = true;
        } else {
            if (want >= static_cast<int>(all.size()) || (want == 2 && all.back().name != "MariaDB"))
                GTEST_SKIP() << "no such database server";
            backend = all[static_cast<std::size_t>(want)];
        }
        together = std::get<1>(GetParam());
        maria = backend.name == "MariaDB" || galera;
        if (maria) after = kRowsAfter;
        for (int i = 0; i < kHungSlots; ++i) {
            Slot s;
            s.trace = testenv::dir() + "/trace" + std::to_string(i);
            s.script = testenv::dir() + "/faulted" + std::to_string(i) + ".sql";
            if (backend.name == "SQLite") {
                s.source = testenv::sqliteSource(testenv::dir() + "/fault" + std::to_string(i) + ".db");
                s.admin = {backend.name, s.source, "", ""};
            } else if (maria) {
                // One database for all: each run has tables of its own.
                s.prefix = "fault" + std::to_string(i) + "_";
                s.admin = backend;
                s.source = backend.source;
            } else {
                const std::string schema = "fault_s" + std::to_string(i);
                s.prefix = schema + ".";
                s.admin = backend;
                s.source = std::string("DSN=") + testenv::kPgDsn + ";ConnSettings=set search_path to " + schema;
            }
            std::ofstream(s.script) << (maria ? withPrefix(kRowsScript, s.prefix) : std::string(kScript));
            slots.push_back(s);
        }
        if (backend.name != "SQLite") link = std::make_unique<testenv::Link>(backend);
    }

    // The servers' checks share one connection; a SQLite file is opened for
    // each, as the next run removes it.
    std::unique_ptr<testenv::Link> link;
    void exec(const Slot& s, const std::string& sql) {
        if (link) return link->exec(sql);
        testenv::exec(s.admin, sql);
    }
    std::optional<std::string> scalar(const Slot& s, const std::string& sql) {
        return link ? link->scalar(sql) : testenv::scalar(s.admin, sql);
    }

    void prepare(const Slot& s) {
        if (backend.name == "SQLite") {
            std::filesystem::remove(s.source.substr(s.source.find("Database=") + 9,
                                                    s.source.find(";Timeout") - s.source.find("Database=") - 9));
        } else if (maria) {
            exec(s, "drop table if exists " + s.prefix + "Orders_fact, " + s.prefix + "Ordersdim1, " + s.prefix +
                        "scratch");
            exec(s, "create or replace procedure " + s.prefix + "nothing() do 0");
        } else {
            const std::string schema = s.prefix.substr(0, s.prefix.size() - 1);
            exec(s, "drop schema if exists " + schema + " cascade");
            exec(s, "create schema " + schema);
        }
        exec(s, "create table " + s.prefix + "Orders_fact (id integer, dim integer, units integer)");
        exec(s, "insert into " + s.prefix + "Orders_fact values (9, 9, 100)");
        exec(s, "create table " + s.prefix + "Ordersdim1 (id integer primary key, name varchar(20))");
        exec(s, "insert into " + s.prefix + "Ordersdim1 values (9, 'old')");
        std::filesystem::remove(s.trace);
    }

    // Rows of the fact table, of the dimension table, and the fact table's units.
    std::string state(const Slot& s) {
        if (maria) {
            return scalar(s, withPrefix("select concat_ws(' ', (select count(*) from {p}Orders_fact), "
                                                       "(select count(*) from {p}Ordersdim1), "
                                                       "(select sum(units) from {p}Orders_fact))",
                                                       s.prefix))
                .value_or("(not readable)");
        }
        const auto v = scalar(s, "select cast((select count(*) from " + s.prefix +
                                                    "Orders_fact) as varchar(9)) || ' ' || cast((select count(*) "
                                                    "from " + s.prefix + "Ordersdim1) as varchar(9)) || ' ' || "
                                                    "cast((select sum(units) from " + s.prefix +
                                                    "Orders_fact) as varchar(9))");
        return v.value_or("(not readable)");
    }

    void start(Proc& r) {
        prepare(*r.slot);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("DBGEN_FAULT_", 0) != 0 && v.rfind("DBGEN_NO_PIPELINE=", 0) != 0 &&
                v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("ASAN_OPTIONS=", 0) != 0)
                env.push_back(v);
        }
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The sanitizer's runtime is loaded as the program's own library,
        // after the preloaded one; and a free made to fail leaves its memory.
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0:detect_leaks=0");
        env.push_back(std::string("LD_PRELOAD=") + DBGEN_ODBC_FAULT);
        env.push_back("DBGEN_FAULT_TRACE=" + r.slot->trace);
        env.push_back("DBGEN_FAULT_AT=" + std::to_string(r.k));
        env.push_back(std::string("DBGEN_FAULT_MODE=") + modeName(r.mode));
        env.push_back("DBGEN_FAULT_PW=" + backend.password);
        env.push_back("DBGEN_FAULT_WITH_PARENT=" + std::to_string(getpid()));
        if (!together) env.push_back("DBGEN_NO_PIPELINE=1");
        std::vector<std::string> args{DBGEN_CLI, "run", r.slot->script, "-d", r.slot->source, "--replace", "yes",
                                      "--progress", "none"};
        if (!backend.user.empty()) args.insert(args.end(), {"-u", backend.user, "--password-env", "DBGEN_FAULT_PW"});
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        int err[2];
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        ASSERT_EQ(posix_spawn(&r.pid, DBGEN_CLI, &fa, &attr, argv.data(), envp.data()), 0);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        close(err[1]);
        r.errFd = err[0];
        fcntl(r.errFd, F_SETFL, O_NONBLOCK);
        r.started = Clock::now();
    }

    static std::string fileText(const std::string& path) {
        std::ifstream f(path);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // One step of a run's life: reads what it wrote, stops a hung call as a
    // user would, and notices its end. SIGTERM for odd K: the program ends
    // on its own; Ctrl-C for even K, a second one when the program says it
    // waits for the commit or the connection, as a user who must leave would.
    void step(Proc& r) {
        char buf[4096];
        for (ssize_t n; r.errFd >= 0 && (n = read(r.errFd, buf, sizeof buf)) != 0;) {
            if (n < 0) break;
            r.err.append(buf, static_cast<std::size_t>(n));
        }
        if (r.mode == Mode::Hang && r.signalsSent == 0 && fileText(r.slot->trace).find("hang ") != std::string::npos) {
            kill(r.pid, r.k % 2 ? SIGTERM : SIGINT);
            r.signalsSent = 1;
            r.signalled = Clock::now();
        }
        if (r.signalsSent == 1 && r.k % 2 == 0 && r.err.find("a second Ctrl-C") != std::string::npos) {
            kill(r.pid, SIGINT);
            r.signalsSent = 2;
        }
        // A bound far above the program's own (5 s after a signal): past it, the run hangs.
        if (Clock::now() - r.started > 40s && !r.killed) {
            kill(r.pid, SIGKILL);
            r.killed = true;
        }
        if (waitpid(r.pid, &r.status, WNOHANG) == r.pid) {
            for (ssize_t n; (n = read(r.errFd, buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<std::size_t>(n));
            close(r.errFd);
            r.errFd = -1;
            r.done = true;
        }
    }

    // Call k reads or closes a statement that failed in the run without a
    // fault (the end of the dimension tables' chain: a drop of one that does
    // not exist), or is that statement made to fail after it failed anyway:
    // the failure is already the run's news, and how it is read changes
    // nothing in the database.
    bool handlingAFailure(const Proc& r) const {
        const auto name = [&](long n) { return n >= 1 && n <= static_cast<long>(callNames.size()) ? callNames[n - 1] : ""; };
        for (long j = r.k; j >= 1; --j) {
            if (name(j) != "SQLExecDirect") continue;
            for (long i = j + 1; i <= r.k; ++i)
                if (name(i) == "SQLGetDiagRec") return true;
            return j == r.k && r.mode == Mode::After && name(j + 1) == "SQLGetDiagRec";
        }
        return false;
    }

    // The run's own trace has a commit after call k.
    bool committedAfter(const Slot& s, long k) {
        std::istringstream in(fileText(s.trace));
        for (std::string line; std::getline(in, line);) {
            const long n = std::atol(line.c_str());
            if (n > k && line.substr(line.find(' ') + 1) == "SQLEndTran commit") return true;
        }
        return false;
    }

    // What the run left against what it said.
    void judge(const Proc& r, std::map<std::string, int>& tally) {
        const std::string call = [&] {
            std::istringstream in(fileText(r.slot->trace));
            for (std::string line; std::getline(in, line);)
                if (line.rfind(std::to_string(r.k) + " ", 0) == 0) return line.substr(line.find(' ') + 1);
            return std::string("(not reached)");
        }();
        const std::string what = std::string(modeName(r.mode)) + " at call " + std::to_string(r.k) + " (" + call +
                                 ")";
        ASSERT_FALSE(r.killed) << what << ": the process did not end\n" << r.err;
        ASSERT_TRUE(WIFEXITED(r.status)) << what << ": ended by signal " << WTERMSIG(r.status) << "\n" << r.err;
        // A sanitizer's report ends the process with an exit status of its own.
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << "\n" << r.err;
        EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << what << "\n" << r.err;
        const int code = WEXITSTATUS(r.status);
        const std::string held = state(*r.slot);
        const bool before = held == kBefore, after = held == this->after;
        ++tally[std::to_string(code) + (before ? " before" : after ? " after" : " other")];
        EXPECT_TRUE(before || after) << what << ": the database holds part of the run: " << held << "\n" << r.err;
        switch (code) {
        case 0:
            EXPECT_TRUE(after) << what << ": exit 0, but the run is not committed\n" << r.err;
            EXPECT_TRUE(r.err.find(", committed\n") != std::string::npos ||
                        r.err.find("the run is committed;") != std::string::npos)
                << what << "\n" << r.err;
            break;
        case 1:
        case 130:
            EXPECT_TRUE(before) << what << ": exit " << code << " (rolled back), but the database holds the run\n"
                                << r.err;
            EXPECT_EQ(r.err.find(", committed\n"), std::string::npos) << what << "\n" << r.err;
            if (code == 130) {
                // Stopped: the words say whether the run was rolled back
                // then, or left to the server with a driver that did not answer.
                const bool rolledBack = r.err.find(", rolled back\n") != std::string::npos;
                const bool leftBehind = r.err.find("the database did not answer within 5 s") != std::string::npos;
                EXPECT_NE(rolledBack, leftBehind) << what << "\n" << r.err;
            }
            break;
        case 5:
            EXPECT_NE(r.err.find("unknown"), std::string::npos) << what << "\n" << r.err;
            // A failover may have moved the truth to another server; where
            // the database has no way to be asked, the words say how to look.
            if (galera) {
                EXPECT_NE(r.err.find("Find out on a node that is in the cluster's primary component now"),
                          std::string::npos)
                    << what << "\n" << r.err;
            } else if (maria) {
                EXPECT_NE(r.err.find("Find out by looking whether the run's tables and rows are in the database"),
                          std::string::npos)
                    << what << "\n" << r.err;
            } else if (backend.name != "SQLite") {
                EXPECT_NE(r.err.find("on the server that is the primary now"), std::string::npos) << what << "\n"
                                                                                                    << r.err;
            }
            break;
        default:
            // 4 says the database may hold part of the run: these databases
            // never keep anything of a transaction that was not committed.
            ADD_FAILURE() << what << ": exit " << code << "\n" << r.err;
        }
        if (code != 0) {
            EXPECT_EQ(r.err.find("may hold part of the run"), std::string::npos) << what << "\n" << r.err;
        }
        // Before the commit, a call that failed ends the run, or the run
        // tells of it (a table replacement's failure is told and the run
        // goes on); it never commits in silence. A failed free changes
        // nothing in the database.
        if (r.mode != Mode::Hang && call != "SQLFreeHandle" && !handlingAFailure(r) && committedAfter(*r.slot, r.k)) {
            EXPECT_NE(r.err.find(": warning: "), std::string::npos)
                << what << ": the run went on after a failed call, committed and said nothing of it\n" << r.err;
        }
    }

    // Runs the given calls K, a few at a time; many more when a call hangs,
    // as such a run mostly waits for the program's own bound.
    void runAll(Mode mode, long calls, std::map<std::string, int>& tally) {
        std::vector<Proc> running;
        long next = 1;
        const std::size_t width = mode == Mode::Hang ? slots.size() : kBusySlots;
        while (next <= calls || !running.empty()) {
            for (std::size_t i = 0; i < width; ++i) {
                Slot& s = slots[i];
                if (next > calls) break;
                bool busy = false;
                for (const Proc& r : running) busy = busy || r.slot == &s;
                if (busy) continue;
                Proc r;
                r.slot = &s;
                r.k = next++;
                r.mode = mode;
                start(r);
                if (HasFatalFailure()) return;
                running.push_back(r);
            }
            poll(nullptr, 0, 10);
            for (auto it = running.begin(); it != running.end();) {
                step(*it);
                if (!it->done) {
                    ++it;
                    continue;
                }
                judge(*it, tally);
                it = running.erase(it);
            }
        }
    }
};

TEST_P(CallFaults, EveryCallFailsInTurn) {
    // A run without a fault: it commits, and counts the calls.
    Proc counting;
    counting.slot = &slots[0];
    start(counting);
    while (!counting.done) {
        poll(nullptr, 0, 10);
        step(counting);
    }
    ASSERT_TRUE(WIFEXITED(counting.status) && WEXITSTATUS(counting.status) == 0) << counting.err;
    ASSERT_EQ(state(slots[0]), after);
    {
        std::istringstream in(fileText(slots[0].trace));
        for (std::string line; std::getline(in, line);) callNames.push_back(line.substr(line.find(' ') + 1));
    }
    const long calls = static_cast<long>(callNames.size());
    ASSERT_GT(calls, 20);
    ASSERT_TRUE(committedAfter(slots[0], 0)) << "no commit among the calls";
    for (Mode mode : {Mode::Error, Mode::After, Mode::Hang}) {
        std::map<std::string, int> tally;
        const auto began = Clock::now();
        runAll(mode, calls, tally);
        const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count());
        std::string summary;
        for (const auto& [outcome, n] : tally) summary += " " + std::to_string(n) + "x exit " + outcome + ";";
        std::printf("%s, %s, %s: %ld calls in %ld s:%s\n", backend.name.c_str(),
                    together ? "lines together" : "one per call", modeName(mode), calls, took, summary.c_str());
    }
}

// SQLite sends every line alone whatever the setting, so it runs once.
INSTANTIATE_TEST_SUITE_P(Databases, CallFaults,
                         ::testing::Values(std::make_tuple(0, false), std::make_tuple(1, false),
                                           std::make_tuple(1, true), std::make_tuple(2, false),
                                           std::make_tuple(2, true), std::make_tuple(kGalera, false),
                                           std::make_tuple(kGalera, true)),
                         [](const auto& info) {
                             const int db = std::get<0>(info.param);
                             return std::string(db == 0   ? "SQLite"
                                                : db == 1 ? "PostgreSQL"
                                                : db == 2 ? "MariaDB"
                                                          : "Galera") +
                                    (std::get<1>(info.param) ? "_Together" : "_OnePerCall");
                         });

}  // namespace
