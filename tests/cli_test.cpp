// The headless front end run as a process on real databases: exit codes,
// what it prints, and what the database holds afterwards.
#include "support/OdbcQuery.h"
#include "support/Process.h"
#include "support/ScriptFile.h"
#include "support/SilentServer.h"
#include "support/Spawn.h"
#include "support/TestEnv.h"
#include "script/Text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iconv.h>
#include <poll.h>
#include <sql.h>
#include <sqlext.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the dbgeneration-cli binary as a child process against real databases and checks its exit
// code, what it writes to stdout and stderr, and what tables and rows the database holds
// afterwards. Two cli overloads pass an argument list and a How to testenv::runProcess, and script
// writes the lines of a SQL script to a file whose path the tests later match in messages. The Cli
// fixture is instantiated once per backend: SetUp resets that database and puts its password into
// DBGEN_TEST_PW, and login appends the -d, -u and --password-env options. CliText adds encoding
// helpers and runBothWays, which repeats a run with and without DBGEN_NO_PIPELINE on PostgreSQL.
// Several tests set process environment variables that child processes inherit, and they unset or
// restore them after the child has run.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using Result = testenv::ProcessResult;
using How = testenv::ProcessHow;

// Runs dbgeneration-cli in a session of its own, with no terminal unless asked.
Result cli(const std::vector<std::string>& args, const How& how) { return testenv::runProcess(DBGEN_CLI, args, how); }

// Shorthand for the common case: only signalAfter is taken from the caller, and every other How
// field keeps its default. Tests that need closed descriptors, a terminal, another signal or a
// count of signals build a How themselves and call the other overload.
Result cli(const std::vector<std::string>& args, std::chrono::milliseconds signalAfter = 0ms) {
    How how;
    how.signalAfter = signalAfter;
    return cli(args, how);
}

// Thin wrapper over testenv::writeScript that returns the path written. Tests match that path in
// messages of the form path:LINE: error:, so it has to be the same string that was passed on the
// command line.
std::string script(const std::string& name, const std::vector<std::string>& lines) {
    return testenv::writeScript(lines, name);
}

// Parameterised over testenv::Backend, so each TEST_P below runs once per entry of the list it is
// instantiated with, each on a freshly reset database.
class Cli : public ::testing::TestWithParam<testenv::Backend> {
protected:
    // The reset gives every test an empty database. The password travels to the child through the
    // environment, never through argv; the final 1 overwrites the value left behind by the
    // previous backend's instance.
    void SetUp() override {
        testenv::reset(GetParam());
        setenv("DBGEN_TEST_PW", GetParam().password.c_str(), 1);
    }
    // Takes args by value so the caller's list is left unchanged. -d always follows the command
    // and its script; -u and --password-env are added only when the backend has a user, so a
    // backend with an empty user gets -d alone.
    std::vector<std::string> login(std::vector<std::string> args) const {
        args.insert(args.end(), {"-d", GetParam().source});
        if (!GetParam().user.empty()) args.insert(args.end(), {"-u", GetParam().user, "--password-env", "DBGEN_TEST_PW"});
        return args;
    }
    const testenv::Backend& db() const { return GetParam(); }
};

// Three lines, one of them a $CRW directive, yet stderr must report 2 statements, so the directive
// is not counted as a statement. The single inserted row, read back through testenv::rowCount,
// shows that the run committed.
TEST_P(Cli, SuccessCommitsAndSaysSo) {
    const std::string s = script("ok.sql", {"-- $CRW Sales_fact", "create table Sales_fact (id integer)",
                                            "insert into Sales_fact values (1)"});
    const Result r = cli(login({"run", s}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("2 statements"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("committed"), std::string::npos) << r.err;
    EXPECT_EQ(testenv::rowCount(db(), "Sales_fact"), 1);
}

// The misspelled keyword sits on the third line, after a comment line, so the expected path:3:
// prefix shows that comment lines still count in numbering. Table kept, created on the first line,
// must be gone afterwards: the whole script runs in one transaction, and that transaction is
// rolled back on the failure.
TEST_P(Cli, FailingLineNamesItsLineAndLeavesNothing) {
    const std::string s = script("bad.sql", {"create table kept (id integer)", "-- a comment",
                                             "create tabel broken (id integer)", "create table after (id integer)"});
    const Result r = cli(login({"run", s}));
    EXPECT_EQ(r.code, 1) << r.err;
    // rfind with position 0 can match only at index 0, so this asserts that stderr begins with the
    // located error, with nothing printed before it.
    EXPECT_EQ(r.err.rfind(s + ":3: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("rolled back"), std::string::npos) << r.err;
    EXPECT_FALSE(testenv::tableExists(db(), "kept"));
}

// One way of answering the replacement question: the options appended after the login options, the
// expected exit code, and a substring that stderr must contain.
struct ReplaceCase {
    const char* name;
    std::vector<std::string> options;
    int code;
    const char* says;
};

// The target table is created beforehand with one row. After the run, a row count of 0 therefore
// means the table was dropped and recreated, and 1 means it was left untouched. Table marker,
// created before the directive, exists only if the run committed. With --replace no, and with no
// option and no terminal, the run ends with exit code 3.
TEST_P(Cli, ExistingTableIsDecidedByReplace) {
    for (const ReplaceCase& c : {ReplaceCase{"yes", {"--replace", "yes"}, 0, "replacing"},
                                 ReplaceCase{"no", {"--replace", "no"}, 3, ".sql:2: error: table Sales_fact already exists; not replaced (--replace no), so the run was rolled back (error 18)"},
                                 ReplaceCase{"no terminal", {}, 3, ".sql:2: error: table Sales_fact already exists and there is no terminal to ask whether to replace it; the run was rolled back. Decide with --replace yes or --replace no (error 18)"}}) {
        SCOPED_TRACE(c.name);
        // Each case changes the database, so it resets again here; SetUp resets only once for the
        // whole test.
        testenv::reset(db());
        testenv::exec(db(), "create table Sales_fact (old integer)");
        testenv::exec(db(), "insert into Sales_fact values (9)");
        const std::string s = script("replace.sql", {"create table marker (id integer)", "-- $CRW Sales_fact",
                                                     "create table Sales_fact (id integer)"});
        std::vector<std::string> args = login({"run", s});
        // The options go after login's -d and -u options, at the end of the command line.
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = cli(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Sales_fact"), std::string::npos) << r.err;
        EXPECT_EQ(testenv::rowCount(db(), "Sales_fact"), c.code == 0 ? 0 : 1);
        EXPECT_EQ(testenv::tableExists(db(), "marker"), c.code == 0);
    }
}

// check is a dry run. Sales_fact exists with three Salesdim tables, and the report names all four
// as what a Yes would drop; a directive for a table that does not exist reports just that. Its
// report goes to stdout, while run reports on stderr. The script's drop table line is counted but
// not executed: all four tables still exist afterwards.
TEST_P(Cli, CheckListsWhatAYesWouldDropAndChangesNothing) {
    for (const char* t : {"Sales_fact", "Salesdim1", "Salesdim2", "Salesdim3"})
        testenv::exec(db(), std::string("create table ") + t + " (id integer)");
    const std::string s = script("check.sql", {"-- $CRW Sales_fact", "create table Sales_fact (id integer)",
                                               "-- $CRW Other_fact", "drop table Salesdim1"});
    const Result r = cli(login({"check", s}));
    EXPECT_EQ(r.code, 0) << r.err;
    // Four lines give 2 statements, 0 comments and 2 directives, so directive lines are counted
    // apart from comments even though both start with --.
    EXPECT_NE(r.out.find("4 lines: 2 statements, 0 comments, 2 table directives"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(s + ":1: table Sales_fact: exists; a Yes drops Sales_fact Salesdim1 Salesdim2 Salesdim3\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(s + ":3: table Other_fact: does not exist"), std::string::npos) << r.out;
    for (const char* t : {"Sales_fact", "Salesdim1", "Salesdim2", "Salesdim3"}) EXPECT_TRUE(testenv::tableExists(db(), t)) << t;
}

// The second statement must still be running when the signal comes 1.5 s after the start. On
// SQLite that is a recursive CTE counting to 500 million; otherwise it is pg_sleep(30). Exit code
// 130 with a reaction under 1000 ms shows the running statement was cancelled rather than waited
// out, and the missing marker table shows the rollback.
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
        // r.cmdline is the child's command line as recorded. It must be non-empty, so that the
        // find above really looked at something; --password-env names only the variable.
        EXPECT_EQ(r.cmdline.find(db().password), std::string::npos);
        EXPECT_EQ(r.err.find(db().password), std::string::npos);
        EXPECT_FALSE(r.cmdline.empty());
        // --password-env's variable is scrubbed once read.
        if (r.procHidden) {
            std::printf("note: not root: /proc/PID/environ of the undumpable process is hidden; "
                        "CliStart.NotDumpableSeenFromInside checks the scrub\n");
        } else {
            EXPECT_FALSE(r.environ.empty());
            // The variable may still be listed, but not with the password as its value.
            EXPECT_EQ(r.environ.find("DBGEN_TEST_PW=" + db().password), std::string::npos);
        }
    }
}

// Runs Cli for each entry of testenv::backends(). The lambda names each instance after the
// backend's name, so a test's full name ends in /SQLite or /PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Db, Cli, ::testing::ValuesIn(testenv::backends()),
                         [](const auto& info) { return info.param.name; });

// What the undumpable process holds, seen from inside by an extension the
// driver loads at connect: works for an ordinary user, whom /proc/PID/fd and
// /proc/PID/environ of that process refuse.
TEST(CliStart, NotDumpableSeenFromInside) {
    // The marker extension, named by LoadExt in the connection string, writes what it finds to the
    // file named in DBGEN_PROBE. The password goes in as a variable whose value, secret-probe,
    // must not show up in that file.
    const std::string probe = testenv::dir() + "/probe";
    setenv("DBGEN_PROBE", probe.c_str(), 1);
    setenv("DBGEN_PROBE_PW", "secret-probe", 1);
    How closed;
    // Descriptors 0 and 2 are closed and stdout gets the path "closed". The probe's first line
    // must read /dev/null three times, so the CLI puts /dev/null on each of the three standard
    // descriptors before the driver loads the extension.
    closed.closeStdin = closed.closeStderr = true;
    closed.stdoutPath = "closed";
    const std::string source = testenv::sqliteSource(testenv::dir() + "/probe.db") + ";LoadExt=" DBGEN_MARKER_EXTENSION;
    const Result r = cli({"run", script("probe.sql", {"create table t (id integer)"}), "-d", source, "-u", "loader",
                          "--password-env", "DBGEN_PROBE_PW"},
                         closed);
    // Unset as soon as the child has exited, so that later tests and the processes they start do
    // not inherit the probe's settings.
    unsetenv("DBGEN_PROBE");
    unsetenv("DBGEN_PROBE_PW");
    EXPECT_EQ(r.code, 0);
    std::ifstream f(probe, std::ios::binary);
    const std::string seen(std::istreambuf_iterator<char>(f), {});
    // ASSERT rather than EXPECT: if the extension never ran, the file is empty and the remaining
    // checks would pass without having tested anything.
    ASSERT_NE(seen.find("DBGEN_PROBE="), std::string::npos) << "the extension did not run: " << seen;
    EXPECT_EQ(seen.substr(0, seen.find('\n')), "/dev/null /dev/null /dev/null");
    EXPECT_EQ(seen.find("secret-probe"), std::string::npos) << "--password-env's variable was not scrubbed";
}

// Failures found before any statement of the script is sent. Problems with the file or the data
// source exit with 1; misuse of the command line exits with 2.
TEST(CliStart, FailuresBeforeTheRun) {
    const std::string ok = script("one.sql", {"create table t (id integer)"});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* says;
        // Optional substring that stderr must not contain; nullptr skips that check.
        const char* saysNot = nullptr;
    };
    std::vector<Case> cases{
        {"missing script", {"run", testenv::dir() + "/absent.sql", "-d", testenv::kSqliteDsn}, 1, "File not found"},
        {"unknown data source", {"run", ok, "-d", "no_such_source"}, 1, "dbgeneration-cli: error: [IM002]"},
        // 32 characters reach the driver manager; one more is refused before it.
        {"unknown name of 32 characters", {"run", ok, "-d", std::string(32, 'd')}, 1, "dbgeneration-cli: error: [IM002]"},
        {"listed name longer than ODBC allows", {"run", ok, "-d", testenv::kLongDsn}, 1,
         "dbgeneration-cli: error: Data source name too long: it has 48 characters, and ODBC allows at most 32",
         "no data source of that name is defined"},
        {"the same in a connection string", {"run", ok, "-d", std::string("DSN=") + testenv::kLongDsn + ";"}, 1,
         "Data source name too long: it has 48"},
        {"the same in a check", {"check", ok, "-d", testenv::kLongDsn}, 1, "Data source name too long: it has 48"},
        {"no data source", {"run", ok}, 2, "needs -d"},
        {"password as an option", {"run", ok, "-d", "x", "--password", "secret"}, 2, "never taken as an option"},
        {"unknown command", {"frobnicate"}, 2, "unknown command"},
    };
    // The wrong-password case is added only when a PostgreSQL login is configured. It matches the
    // driver's error code exactly as printed, and pg is otherwise unused.
    if (const testenv::PgLogin* pg = testenv::postgres()) {
        (void)pg;
        setenv("DBGEN_WRONG_PW", "Not-The-Password-42", 1);
        cases.push_back({"wrong password",
                         {"run", ok, "-d", testenv::kPgDsn, "-u", "dbgen", "--password-env", "DBGEN_WRONG_PW"},
                         1,
                         "error -2147217843"});
    }
    // The wrong password is searched for on every case's stderr, not only on the case that uses
    // it; where it is not involved, the search finds nothing.
    for (const Case& c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << "\n" << r.err;
        if (c.saysNot) {
            EXPECT_EQ(r.err.find(c.saysNot), std::string::npos) << c.name << "\n" << r.err;
        }
        EXPECT_EQ(r.err.find("Not-The-Password-42"), std::string::npos) << r.err;
    }
    // data-sources must print exactly the configured names, one per line, in the order
    // testenv::dataSourceNames() gives them, with nothing else on stdout.
    const Result list = cli({"data-sources"});
    EXPECT_EQ(list.code, 0);
    std::string expected;
    for (const auto& n : testenv::dataSourceNames()) expected += n + "\n";
    EXPECT_EQ(list.out, expected);
}

// The same script saved as other programs save it: every encoding stores
// what the UTF-8 file stores, and a script that is not text stops at its line
// with nothing committed. On PostgreSQL each runs with lines sent together
// and one line per call, with the same outcome.
class CliText : public Cli {
protected:
    // Converts a UTF-8 string to encoding with iconv. The names used here (UTF-16LE, UTF-16BE)
    // write no byte-order mark, which is why the tests prepend one themselves. For these encodings
    // each input byte yields at most two output bytes, so a buffer of four times the input is
    // large enough. outLeft is what remains unused; for example, "plain" to UTF-16LE gets a
    // 20-byte buffer with 10 bytes left over, and resizing keeps the 10 written. A failure to open
    // the converter or to convert throws std::runtime_error.
    static std::string bytes(const std::string& utf8, const char* encoding) {
        iconv_t cd = iconv_open(encoding, "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
        std::string out(utf8.size() * 4, '\0');
        char* in = const_cast<char*>(utf8.data());
        std::size_t inLeft = utf8.size(), outLeft = out.size();
        char* o = out.data();
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv");
        iconv_close(cd);
        out.resize(out.size() - outLeft);
        return out;
    }
    // Writes content byte for byte, NULs and byte-order marks included. script, by contrast, takes
    // a list of lines.
    static std::string file(const std::string& name, const std::string& content) {
        return testenv::writeFile(name, content);
    }
    // The bytes each row holds, as the database keeps them.
    std::string stored() const {
        const std::string hex = db().name == "PostgreSQL" ? "upper(encode(convert_to(city, 'UTF8'), 'hex'))" : "hex(city)";
        std::string out;
        for (int id = 1; id <= 3; ++id)
            out += std::to_string(id) + "=" + testenv::scalar(db(), "select " + hex + " from Enc_fact where id = " +
                                                                    std::to_string(id)).value_or("-") + " ";
        return out;
    }
    // One run's result: the exit code, stderr, the stored() string, and testenv::rowCount of
    // Enc_fact.
    struct Outcome {
        int code;
        std::string err, rows;
        long count;
    };
    // Runs on a fresh database, in both ways of sending lines where they differ.
    std::vector<Outcome> runBothWays(const std::vector<std::string>& args) {
        std::vector<Outcome> out;
        for (const bool together : {true, false}) {
            // break rather than continue: the one-line-per-call pass is the second and last entry
            // of the list.
            if (!together && db().name != "PostgreSQL") break;
            testenv::reset(db());
            if (together) unsetenv("DBGEN_NO_PIPELINE");
            else setenv("DBGEN_NO_PIPELINE", "1", 1);
            const Result r = cli(login(args));
            unsetenv("DBGEN_NO_PIPELINE");
            out.push_back({r.code, r.err, stored(), testenv::rowCount(db(), "Enc_fact")});
        }
        return out;
    }
};

// Six CRLF-terminated lines: a directive, a create, a comment and three inserts, matching the
// check summary "6 lines: 4 statements, 1 comment, 1 table directive". The comment line also holds
// non-ASCII text, so decoding is tested outside statements too. The literal is split before "bing"
// because a hex escape consumes every hex digit that follows it, and b is a hex digit.
const std::string kCities = "-- $CRW Enc_fact\r\n"
                            "create table Enc_fact (id integer, city varchar(40))\r\n"
                            "-- cities: Z\xC3\xBCrich, \xC3\x86r\xC3\xB8sk\xC3\xB8""bing\r\n"
                            "insert into Enc_fact values (1, 'Z\xC3\xBCrich')\r\n"
                            "insert into Enc_fact values (2, '\xC3\x86r\xC3\xB8sk\xC3\xB8""bing \xE2\x82\xAC')\r\n"
                            "insert into Enc_fact values (3, 'plain')\r\n";

// The plain UTF-8 file is the reference. "=-" missing from its rows means ids 1 to 3 all exist.
// The exact bytes are pinned on every backend except MariaDB, and every other encoding of the same
// text must then store exactly the reference's rows, whichever way the lines are sent.
TEST_P(CliText, EveryEncodingStoresWhatTheUtf8FileStores) {
    const std::vector<Outcome> reference = runBothWays({"run", file("utf8.sql", kCities)});
    ASSERT_EQ(reference[0].code, 0) << reference[0].err;
    EXPECT_EQ(reference[0].rows.find("=-"), std::string::npos) << reference[0].rows;
    if (db().name != "MariaDB") {
        EXPECT_EQ(reference[0].rows, "1=5AC3BC72696368 2=C38672C3B8736BC3B862696E6720E282AC 3=706C61696E ");
    }
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> options;
        const char* checkSays;
    } cases[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + kCities, {}, "encoding: UTF-8 (byte-order mark)"},
        {"UTF-16LE with a mark", "\xFF\xFE" + bytes(kCities, "UTF-16LE"), {}, "encoding: UTF-16LE (byte-order mark)"},
        {"UTF-16BE with a mark", "\xFE\xFF" + bytes(kCities, "UTF-16BE"), {}, "encoding: UTF-16BE (byte-order mark)"},
        {"windows-1252 named", bytes(kCities, "WINDOWS-1252"), {"--encoding", "windows-1252"},
         "encoding: windows-1252 (--encoding)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"run", file("enc.sql", c.content)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Every outcome is compared with reference[0], the UTF-8 run sent the first way, so on
        // PostgreSQL both ways of sending lines must match it.
        for (const Outcome& o : runBothWays(args)) {
            EXPECT_EQ(o.code, 0) << o.err;
            EXPECT_EQ(o.rows, reference[0].rows);
        }
        if (db().name == "SQLite") {
            // Reuses the same file and options for check, which must count the lines the same way
            // and name the encoding it detected or was told.
            args[0] = "check";
            const Result r = cli(login(args));
            EXPECT_NE(r.out.find("6 lines: 4 statements, 1 comment, 1 table directive"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(c.checkSays), std::string::npos) << r.out;
        }
    }
}

// Each bad input must fail with exit code 1, name the line and column, and roll back. The NUL byte
// is appended on its own because a string built from a literal stops at its first NUL.
TEST_P(CliText, BytesThatAreNotTextStopTheRunAtTheirLine) {
    std::string nul = "create table Enc_fact (id integer, city varchar(40))\r\n"
                      "insert into Enc_fact values (3, 'plain')\r\n"
                      "insert into Enc_fact values (1, 'a";
    nul += '\0';
    nul += "b')\r\ninsert into Enc_fact values (2, 'after')\r\n";
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> says;  // on stderr
    } cases[] = {
        {"windows-1252 without --encoding", bytes(kCities, "WINDOWS-1252"),
         {":3: error: column 13: the byte \\xFC is not UTF-8 text", "--encoding NAME"}},
        {"a NUL in a UTF-8 file", nul, {":3: error: ", "NUL byte"}},
        {"an odd byte at the end of UTF-16", "\xFF\xFE" + bytes(kCities, "UTF-16LE") + "x",
         {":7: error: column 1: the file ends inside a UTF-16LE character (\\x78)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Outcome> outcomes = runBothWays({"run", file("bad.sql", c.content)});
        for (const Outcome& o : outcomes) {
            EXPECT_EQ(o.code, 1) << o.err;
            for (const std::string& s : c.says) EXPECT_NE(o.err.find(s), std::string::npos) << o.err;
            EXPECT_NE(o.err.find("rolled back"), std::string::npos) << o.err;
            // The message quotes the bad bytes as escapes, so stderr itself stays valid UTF-8 even
            // when the input was not.
            EXPECT_EQ(dbgen::invalidUtf8(o.err), std::string::npos) << o.err;
            // MariaDB keeps the created table by itself, but no row.
            EXPECT_EQ(o.count, db().name == "MariaDB" ? 0 : -1);
        }
        // On PostgreSQL both ways of sending lines must produce the same first line of stderr, so
        // the reported location does not depend on pipelining.
        if (outcomes.size() == 2) {
            EXPECT_EQ(outcomes[0].err.substr(0, outcomes[0].err.find('\n')),
                      outcomes[1].err.substr(0, outcomes[1].err.find('\n')));
        }
    }
}

// Places one character so that it straddles the 256 KiB read boundary, and checks that the run
// stores what the same text stores when the character is not split.
TEST_P(CliText, OnlyAMarkAndCharactersAcrossTheReadBoundary) {
    // The reader's buffer is 256 KiB: a long comment puts a character of the
    // next line across its end (UTF-8: the euro sign's three bytes; UTF-16: a
    // surrogate pair's two halves).
    const auto across = [](std::size_t markBytes, std::size_t unitBytes, std::size_t charOffset, std::size_t split) {
        // Characters of a comment line so that the character sits at 256 KiB - split.
        const std::size_t target = (std::size_t(1) << 18) - split;
        // A worked example for UTF-8, with no mark, 1-byte units and split 1: target is 262143,
        // and the comment line gets 262143 - 2 - lead characters. The character then starts at
        // create.size() + commentChars + 2 + insertHead.size() = target, the buffer's last byte.
        // For UTF-16, with a 2-byte mark, 2-byte units and split 2, the character is unit 131070
        // of the text, which is byte 2 + 2*131070 = 262142. Its four bytes then span the boundary,
        // two on each side.
        return (target - markBytes) / unitBytes - 2 /* "\r\n" */ - charOffset;
    };
    const std::string insertHead = "insert into Enc_fact values (1, '";
    const std::string create = "create table Enc_fact (id integer, city varchar(40))\r\n";
    const std::string euro = "\xE2\x82\xAC", face = "\xF0\x9F\x98\x80";
    // commentChars includes the leading "--", hence the - 2 on the run of x characters.
    const auto script = [&](std::size_t commentChars, const std::string& ch) {
        return create + "--" + std::string(commentChars - 2, 'x') + "\r\n" + insertHead + ch + "')\r\n";
    };
    const std::size_t lead = create.size() + insertHead.size();
    const std::string utf8 = script(across(0, 1, lead, 1), euro);
    // ASSERTs that the arithmetic placed the character where intended; if it did not, the test
    // would not exercise the boundary at all.
    ASSERT_EQ(utf8.compare((1 << 18) - 1, 3, euro), 0);
    const std::string utf16Text = script(across(2, 2, lead, 2), face);
    const std::string utf16 = "\xFF\xFE" + bytes(utf16Text, "UTF-16LE");
    ASSERT_EQ(utf16.compare((1 << 18) - 2, 4, bytes(face, "UTF-16LE")), 0);
    struct Case {
        const char* name;
        std::string content, reference;
        long rows;
    } cases[] = {
        {"UTF-8 character across the boundary", utf8, utf8, 1},
        {"UTF-16 surrogate pair across the boundary", utf16, utf16Text, 1},
        {"only a UTF-8 mark", "\xEF\xBB\xBF", "", 0},
        {"only a UTF-16 mark", "\xFF\xFE", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // expected and got come from the same backend, so they have the same number of outcomes
        // and can be compared index by index.
        const std::vector<Outcome> expected = runBothWays({"run", file("ref.sql", c.reference)});
        const std::vector<Outcome> got = runBothWays({"run", file("enc.sql", c.content)});
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code, expected[i].code) << got[i].err;
            EXPECT_EQ(got[i].rows, expected[i].rows);
            // A file holding only a byte-order mark is an empty script: it exits 0 and reports 0
            // statements rather than failing on the mark.
            if (c.rows == 0) {
                EXPECT_EQ(got[i].code, 0) << got[i].err;
                EXPECT_NE(got[i].err.find("0 statements"), std::string::npos) << got[i].err;
            }
        }
    }
}

// CliText runs on testenv::allBackends(), while Cli runs on testenv::backends(); the MariaDB
// branches above apply here.
INSTANTIATE_TEST_SUITE_P(Db, CliText, ::testing::ValuesIn(testenv::allBackends()),
                         [](const auto& info) { return info.param.name; });

// Inputs that are not regular files, and an encoding name that is not known. Each must be refused
// within 5 s: opening a FIFO with no writer would block, and /dev/zero never ends.
TEST(CliStart, ScriptsThatAreNotRegularFilesAndUnknownEncodings) {
    const std::string fifo = testenv::dir() + "/fifo.sql";
    // Removes any FIFO left from an earlier run, since mkfifo fails if the path already exists.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string ok = script("one.sql", {"create table t (id integer)"});
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"run", fifo, "-d", testenv::kSqliteDsn}, 1, "it is a FIFO; a script must be a regular file"},
        {{"check", fifo, "-d", testenv::kSqliteDsn}, 1, "it is a FIFO"},
        {{"run", "/dev/zero", "-d", testenv::kSqliteDsn}, 1, "it is a character device"},
        {{"run", ok, "-d", testenv::kSqliteDsn, "--encoding", "no-such-code-page"}, 2, "unknown encoding"},
    };
    for (const Case& c : cases) {
        const auto start = Clock::now();
        const Result r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[1] << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_LT(Clock::now() - start, 5s);
    }
    unlink(fifo.c_str());
}

// A script that changes under a run: the run reads it as it was at the
// start, and a change fails it before the commit at its SCRIPT:LINE.
TEST(CliStart, AScriptChangedDuringTheRunIsNotCommitted) {
    // The script has two creates and 40000 inserts, which keeps the run reading long enough for
    // the change to land while it runs. Each case must end with exit code 1, the script's path on
    // the error, and no marker table.
    testenv::reset(testenv::backends()[0]);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        const char* says;
    } cases[] = {
        {"cut short", [](const std::string& p) { ::truncate(p.c_str(), 200); }, "became shorter while it was being read"},
        {"appended", [](const std::string& p) { std::ofstream(p, std::ios::app) << "drop table marker\r\n"; },
         "changed while the run was reading it"},
        // Same size, other rows, the modification time set back: only the change time tells.
        {"rewritten in place",
         [](const std::string& p) {
             // Replacing every '1' with '2' keeps the file's size. Opening with in|binary writes
             // over the bytes without truncating the file, and utimensat puts back the old access
             // and modification times, so only the change time differs.
             struct stat before {};
             ::stat(p.c_str(), &before);
             std::ifstream in(p, std::ios::binary);
             std::string text(std::istreambuf_iterator<char>(in), {});
             for (char& ch : text)
                 if (ch == '1') ch = '2';
             std::ofstream(p, std::ios::binary | std::ios::in) << text;
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, p.c_str(), times, 0);
         },
         "changed while the run was reading it (the file was written to in place)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines{"create table marker (id integer)",
                                       "create table slow as with recursive c(x) as (select 1 union all select x + 1 "
                                       "from c where x < 1000000) select x from c"};
        for (int i = 0; i < 40000; ++i) lines.push_back("insert into marker values (" + std::to_string(i) + ")");
        const std::string path = script(std::string("changing-") + c.name + ".sql", lines);
        // Changes the file once the run has begun to read it (inotify: also
        // for an ordinary user, who may not look into the run's descriptors).
        const int opens = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(opens, 0);
        ASSERT_GE(inotify_add_watch(opens, path.c_str(), IN_ACCESS), 0);
        std::thread changer([&] {
            pollfd p{opens, POLLIN, 0};
            if (poll(&p, 1, 10000) == 1) c.change(path);
            close(opens);
        });
        const Result r = cli({"run", path, "-d", testenv::kSqliteDsn});
        // Joined before the next case: the lambda captures c and path by reference, and both
        // change on the next iteration.
        changer.join();
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(path + ":"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(": error: the script " + path + " " + c.says), std::string::npos) << r.err;
        EXPECT_FALSE(testenv::tableExists(testenv::backends()[0], "marker"));
    }
}

}  // namespace

namespace {

// What the run refuses to send, as a user meets it: the script can never end
// the run's transaction, wait for a COPY stream, or put SQL into a directive.
TEST_P(Cli, TheScriptCannotEndTheRunsTransaction) {
    // Each case is a line the run must refuse, on the second line of the script. keepx still
    // holding one row, and marker and after both missing, show that nothing before or after the
    // refused line was committed.
    struct Case {
        std::vector<std::string> lines;
        const char* says;
    } cases[] = {
        {{"create table marker (id integer)", "commit", "create table after (id integer)"},
         "2: error: The script must not end or begin a transaction"},
        {{"create table marker (id integer)", "insert into keepx values (2); commit"},
         "2: error: The script must not end or begin a transaction"},
        {{"create table marker (id integer)", "rollback", "create table after (id integer)"},
         "2: error: The script must not end or begin a transaction"},
        {{"create table marker (id integer)", "copy keepx from stdin"}, "2: error: COPY from standard input"},
        {{"create table marker (id integer)", std::string("delete from keepx\0 where v = 5", 30)}, "2: error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        testenv::reset(db());
        testenv::exec(db(), "create table keepx (v integer)");
        testenv::exec(db(), "insert into keepx values (1)");
        const Result r = cli(login({"run", script("refused.sql", c.lines)}));
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(testenv::tableExists(db(), "marker"));
        EXPECT_FALSE(testenv::tableExists(db(), "after"));
        EXPECT_EQ(testenv::rowCount(db(), "keepx"), 1);
    }
    // A directive's name is never SQL, in a dry run either.
    testenv::reset(db());
    testenv::exec(db(), "create table keepx (v integer)");
    testenv::exec(db(), "create table Sales_fact (v integer)");
    // The first directive's table name carries SQL after a semicolon. check exits 1 and shows the
    // whole text as the name. run exits 0 and warns, and both tables still exist, so the text was
    // never executed.
    const std::string s = script("names.sql", {"-- $CRW Sales_fact; commit; drop table keepx",
                                               "-- $CRW Sales_fact where load_extension('x.so') is null"});
    const Result check = cli(login({"check", s}));
    EXPECT_EQ(check.code, 1) << check.out << check.err;
    EXPECT_NE(check.out.find(s + ":1: table Sales_fact; commit; drop table keepx: error: "), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("is not a table name"), std::string::npos) << check.out;
    const Result run = cli(login({"run", s}));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("is not a table name"), std::string::npos) << run.err;
    EXPECT_TRUE(testenv::tableExists(db(), "keepx"));
    EXPECT_TRUE(testenv::tableExists(db(), "Sales_fact"));
}

// What the lexer takes for one statement the server may run as several: a
// name it reads as a routine body, a string a session setting reads
// otherwise. The proof each call carries catches a line that ended the
// run's transaction, and the words and exit code say what the database kept.
TEST_P(Cli, ALineThatEndsTheTransactionBehindTheLexerIsCaught) {
    // Runs only on PostgreSQL. Each case must exit 1 and name the extra commit or rollback. marker
    // shows whether the database committed, and the aggregated keepx values show exactly which
    // inserts it kept.
    if (std::string(GetParam().name) != "PostgreSQL") GTEST_SKIP() << "PostgreSQL's own ways";
    struct Case {
        std::vector<std::string> lines;
        const char* says;
        // Whether marker exists afterwards, meaning the script's own commit went through.
        bool committed;      // marker kept
        // keepx's values in order and joined with commas, as string_agg returns them.
        const char* rows;    // keepx afterwards
    } cases[] = {
        {{"create table marker (id integer)", "insert into keepx values (2)",
          "create function begin() returns int language sql return 1; commit", "insert into keepx values (3)",
          "insert into keepx values (4)"},
         "with a commit of its own", true, "1,2"},
        {{"create table marker (id integer)", "insert into keepx values (2)",
          "create function begin() returns int language sql return 1; rollback", "insert into keepx values (3)"},
         "with a rollback of its own", false, "1"},
        // Sent alone, and the line's own later statement fails: the database is asked.
        {{"create table marker (id integer)", "insert into keepx values (2)", "select 1",
          "create function begin() returns int language sql return 1; commit; insert into nowhere values (3)"},
         "with a commit of its own", true, "1,2"},
        {{"create table marker (id integer)", "set standard_conforming_strings = off", "insert into keepx values (2)",
          "insert into keepx values (length('x\\'')) ; commit ; insert into keepx values (7) ; --')",
          "insert into keepx values (8)"},
         "with a commit of its own", true, "1,2,2"},
    };
    for (const Case& c : cases) {
        // Labels each case by its second-to-last line.
        SCOPED_TRACE(c.lines[c.lines.size() - 2]);
        for (const bool joined : {true, false}) {
            SCOPED_TRACE(joined ? "sent together" : "one line per call");
            testenv::reset(db());
            testenv::exec(db(), "create table keepx (v integer)");
            testenv::exec(db(), "insert into keepx values (1)");
            // Set only for the one-line-per-call pass, and unset right after the child exits.
            if (!joined) setenv("DBGEN_NO_PIPELINE", "1", 1);
            const Result r = cli(login({"run", script("ends.sql", c.lines)}));
            unsetenv("DBGEN_NO_PIPELINE");
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(testenv::tableExists(db(), "marker"), c.committed) << r.err;
            EXPECT_EQ(testenv::scalar(db(), "select string_agg(v::text, ',' order by v) from keepx").value_or(""),
                      c.rows)
                << r.err;
        }
    }
}

// What a newcomer is told: counts in words, a hint for an unknown data
// source, where data sources come from, and nothing written to the home folder.
TEST(CliStart, WhatANewcomerIsTold) {
    // The second line of the empty script is blank, so the run must fail at :2. Its excerpt must
    // not contain a line of spaces alone.
    const std::string one = script("single.sql", {"create table single (id integer)"});
    const std::string empty = script("empty.sql", {"create table e1 (id integer)", "", "create table e2 (id integer)"});
    const std::string home = testenv::dir() + "/home";
    std::filesystem::create_directories(home);
    // ODBCINI is unset and HOME points at an empty folder, as on a machine without a user
    // configuration. The original values are restored after the last child has run.
    const std::string savedIni = std::getenv("ODBCINI"), savedHome = std::getenv("HOME");
    unsetenv("ODBCINI");  // as on a real machine: no user file named
    setenv("HOME", home.c_str(), 1);

    const Result run = cli({"run", one, "-d", testenv::kSqliteDsn});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find(": 1 statement in "), std::string::npos) << run.err;
    const Result check = cli({"check", one, "-d", testenv::kSqliteDsn});
    EXPECT_NE(check.out.find(": 1 line: 1 statement, 0 comments, 0 table directives\n"), std::string::npos) << check.out;
    const Result blank = cli({"run", empty, "-d", testenv::kSqliteDsn});
    EXPECT_EQ(blank.code, 1);
    EXPECT_NE(blank.err.find(empty + ":2: error: "), std::string::npos) << blank.err;
    EXPECT_EQ(blank.err.find("\n    \n"), std::string::npos) << "an empty excerpt line:\n" << blank.err;

    // An unknown data source gets the hint about data-sources. Nothing was begun, so no "rolled
    // back" appears, and no statement count either.
    for (const char* command : {"run", "check"}) {
        const Result unknown = cli({command, one, "-d", "no_such_source"});
        EXPECT_EQ(unknown.code, 1) << command;
        EXPECT_NE(unknown.err.find("hint: no data source of that name is defined; 'dbgeneration-cli data-sources'"),
                  std::string::npos)
            << unknown.err;
        EXPECT_EQ(unknown.err.find("rolled back"), std::string::npos) << "nothing was begun:\n" << unknown.err;
        EXPECT_EQ(unknown.err.find("statement"), std::string::npos) << unknown.err;
    }
    // Listing and connecting must not create a user ODBC file in HOME.
    EXPECT_FALSE(std::filesystem::exists(home + "/.odbc.ini")) << "the command line wrote to the home folder";

    const std::string noSources = testenv::dir() + "/no-sources";
    std::filesystem::create_directories(noSources);
    const std::string savedSys = std::getenv("ODBCSYSINI");
    // With ODBCSYSINI pointing at an empty folder there are no data sources. stdout stays empty,
    // and stderr says where data sources would be defined.
    setenv("ODBCSYSINI", noSources.c_str(), 1);
    const Result none = cli({"data-sources"});
    setenv("ODBCSYSINI", savedSys.c_str(), 1);
    setenv("ODBCINI", savedIni.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no data sources are defined. They are the sections of " + noSources + "/odbc.ini"),
              std::string::npos)
        << none.err;
}

// The replacement question answered at a terminal after a pause: the rate
// in the summary counts the database's time, not the user's.
TEST(CliTerminal, RateLeavesOutTheTimeSpentAnswering) {
    // The child gets a pseudo-terminal for stdin and stdout and a pipe for stderr, so the question
    // can be read and answered at the terminal while the summary is read apart from it.
    const testenv::Backend b = testenv::backends()[0];
    testenv::reset(b);
    testenv::exec(b, "create table Sales_fact (old integer)");
    std::vector<std::string> lines{"-- $CRW Sales_fact", "create table Sales_fact (id integer)"};
    for (int i = 0; i < 300; ++i) lines.push_back("insert into Sales_fact values (" + std::to_string(i) + ")");
    const std::string s = script("answer.sql", lines);

    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's own controlling
    // terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // setsid makes the child a session leader with no terminal. Opening the slave without
        // O_NOCTTY then makes it the session's controlling terminal.
        setsid();
        const int fd = open(slave.c_str(), O_RDWR);  // the session's controlling terminal
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(err[1], 2);
        execl(DBGEN_CLI, DBGEN_CLI, "run", s.c_str(), "-d", testenv::kSqliteDsn, "--progress", "none",
              static_cast<char*>(nullptr));
        // Reached only if execl fails; 127 is the usual code for a command that could not be run.
        _exit(127);
    }
    // The parent closes its copy of the write end. Otherwise the read loop below would never see
    // end of file when the child exits.
    close(err[1]);
    std::string shown;
    const auto start = Clock::now();
    // Reads the terminal output in 100 ms polls until the question appears, or gives up after 10
    // s.
    while (shown.find("[y/N]") == std::string::npos && Clock::now() - start < 10s) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[512];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) shown.append(buf, static_cast<std::size_t>(n));
        }
    }
    ASSERT_NE(shown.find("[y/N]"), std::string::npos) << "no question at the terminal: " << shown;
    // The 1.5 s pause before answering is what the rate must leave out.
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(write(master, "y\n", 2), 2);
    std::string errText;
    char buf[4096];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) errText.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(err[0]);
    close(master);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << errText;
    unsigned long long statements = 0;
    double seconds = 0, rate = 0;
    // 301 is the create plus 300 inserts; the directive line is not counted.
    const std::size_t at = errText.find("dbgeneration-cli: 301 statements in ");
    ASSERT_NE(at, std::string::npos) << errText;
    ASSERT_EQ(std::sscanf(errText.c_str() + at, "dbgeneration-cli: %llu statements in %lf s (%lf/s)", &statements,
                          &seconds, &rate),
              3)
        << errText;
    EXPECT_GE(seconds, 1.5) << "the summary's time is the whole run's";
    // The run's seconds include the pause, so statements/seconds is the rate with the pause
    // counted. For example, 301 statements in 1.6 s would give about 188/s, so the rate must be
    // above about 376/s. A rate that counts only the database's time clears that easily.
    EXPECT_GT(rate, 2 * statements / seconds) << "the pause at the question was counted: " << errText;
    EXPECT_EQ(testenv::rowCount(b, "Sales_fact"), 300);
}

}  // namespace

namespace {

// A server that takes no changes is found before anything is asked or changed.
TEST(CliServer, ReadOnlyServerIsRefusedByRunAndCheck) {
    // Uses the second entry of testenv::backends(). The role setting makes that user's later
    // sessions read-only, which is how the CLI's run and check find the server.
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
    // The role's setting can make this transaction start read-only too, so it is set read write
    // before the reset statement.
    testenv::exec(pg, "set transaction read write; alter role current_user reset "
                      "default_transaction_read_only");
    for (const Result& r : results) {
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("the server is read-only"), std::string::npos) << r.err;
        // Neither "replacing" on stderr nor "exists" on stdout may appear: the read-only server is
        // found before the target table is even looked at.
        EXPECT_EQ(r.err.find("replacing"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("exists"), std::string::npos) << r.out;
    }
}

// Where a drop is for good, --replace yes says so, as the question would.
TEST(CliServer, ReplaceYesOnADatabaseThatKeepsTableChangesSaysDropsStay) {
    // Runs only when a MariaDB server is configured. It checks that --replace yes gives the same
    // warning about permanent drops that the terminal question would.
    const testenv::Backend* maria = testenv::mariadb();
    if (!maria) GTEST_SKIP() << "no MariaDB server";
    testenv::reset(*maria);
    testenv::exec(*maria, "create table Sales_fact (id integer)");
    setenv("DBGEN_TEST_PW", maria->password.c_str(), 1);
    const std::string s = script("keep.sql", {"-- $CRW Sales_fact", "create table Sales_fact (id integer)"});
    const Result r = cli({"run", s, "-d", maria->source, "-u", maria->user, "--password-env", "DBGEN_TEST_PW",
                          "--replace", "yes"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("(--replace yes). This database commits every table change by itself, so the script "
                         "cannot be undone as one transaction there: dropped tables stay dropped, even if the run "
                         "later fails or is aborted."),
              std::string::npos)
        << r.err;
}

// What a user meets from the process's surroundings: closed descriptors,
// a reader that went away, and every signal that may reach a run.
TEST_P(Cli, SurroundingsAndSignalsNeverHalfApplyARun) {
    // Each case combines the process's surroundings with the same script. Signalled runs must exit
    // 130 within 3 s of the signal, without a core dump, and must leave no marker table. Only the
    // run whose stderr reader went away completes with 0.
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
    // All three signal cases fire 1 s after the start, while the long statement is running.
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
        // With the standard descriptors closed, all three must be /dev/null afterwards. When
        // /proc/PID/fd cannot be read, a note is printed instead and the extension-based test
        // covers it.
        if (c.how.closeStderr && r.procHidden) {
            std::printf("note: not root: /proc/PID/fd of the undumpable process is hidden; "
                        "CliStart.NotDumpableSeenFromInside checks the descriptors\n");
        } else if (c.how.closeStderr) {
            EXPECT_EQ(r.stdFds, "/dev/null /dev/null /dev/null");
        }
    }
}

// A fact table named in the database's own quotes is replaced with its
// dimension tables, named in the same quotes.
// A reader on its own connection, in a transaction that holds SQLite's
// shared lock until it ends: a writer's COMMIT then waits and is refused.
class SqliteReader {
public:
    // A bare data source name gets a "DSN=" prefix; a string already holding '=' is used as it is.
    // With autocommit off, fetching from sqlite_master opens a read transaction that the
    // destructor's rollback ends. locked_ is true only if the connect, the autocommit change, the
    // select and the fetch all succeed.
    explicit SqliteReader(const std::string& source) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        const std::string cs = source.find('=') == std::string::npos ? "DSN=" + source : source;
        locked_ = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                                 SQL_DRIVER_NOPROMPT)) &&
                  SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                                  reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER));
        SQLHSTMT st = SQL_NULL_HANDLE;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
        locked_ = locked_ && SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)"select count(*) from sqlite_master", SQL_NTS)) &&
                  SQL_SUCCEEDED(SQLFetch(st));
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    // Rolls back the open read transaction, which releases the lock, then frees the handles in the
    // reverse order of their allocation.
    ~SqliteReader() {
        SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    bool locked() const { return locked_; }

private:
    SQLHENV env_ = SQL_NULL_HANDLE;
    SQLHDBC dbc_ = SQL_NULL_HANDLE;
    bool locked_ = false;
};

// A COMMIT that SQLite refuses. Kept from writing by another connection's
// lock, the transaction stays open: the run rolls it back and says so. After
// an I/O error at the commit (the file may not grow past the process's
// limit) SQLite ends the transaction by itself, and nothing on the
// connection tells what reached the file: the outcome is unknown, never
// "rolled back".
TEST(CliSqlite, ARefusedCommitIsToldRolledBackOnlyWhereTheDatabaseStillHeldIt) {
    // Both cases run the same script: the big insert's pages wait in memory until the commit. In
    // either case the table big must not exist afterwards.
    const testenv::Backend sqlite = testenv::backends()[0];
    // About 1.5 MB, kept in SQLite's page cache until the commit writes it.
    const std::string big = script("refused.sql",
                                   {"create table big (b blob)",
                                    "insert into big select randomblob(1000) from (with recursive c(x) as (select 1 "
                                    "union all select x + 1 from c where x < 1500) select x from c)"});
    struct Case {
        const char* name;
        // The reader is held in an optional inside the inner block, so its lock is released before
        // the table checks run.
        bool reader;     // another connection holds a read lock through the run
        bool sizeLimit;  // the run's files may not grow past 1 MB
        int code;
        std::vector<const char*> says;
    };
    for (const Case& c :
         {Case{"locked by a reader", true, false, 1,
               {"database is locked", "The database rolled the run back: nothing of it is committed."}},
          Case{"I/O error", false, true, 5,
               {"disk I/O error", "The outcome of the commit is unknown: the commit failed, and the database could "
                                  "not tell afterwards whether it had committed"}}}) {
        SCOPED_TRACE(c.name);
        testenv::reset(sqlite);
        testenv::exec(sqlite, "create table other (id integer)");
        Result r;
        {
            std::optional<SqliteReader> reader;
            if (c.reader) {
                reader.emplace(testenv::kSqliteDsn);
                ASSERT_TRUE(reader->locked());
            }
            std::vector<std::string> args{"run", big, "-d", testenv::kSqliteDsn, "--progress", "none"};
            if (c.sizeLimit) {
                // A signal the file size limit sends is ignored, so that the write fails instead.
                args.insert(args.begin(), {"-c", "trap '' XFSZ; ulimit -f 1024; exec \"$0\" \"$@\"", DBGEN_CLI});
                r = testenv::runProcess("/bin/sh", args);
            } else {
                r = cli(args);
            }
        }
        EXPECT_EQ(r.code, c.code) << r.err;
        for (const char* part : c.says) EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
        // Exit code 5 marks a commit whose outcome is unknown, and that message must never claim a
        // rollback.
        if (c.code == 5) {
            EXPECT_EQ(r.err.find("rolled back"), std::string::npos) << r.err;
        }
        EXPECT_FALSE(testenv::tableExists(sqlite, "big"));
    }
}

TEST(CliQuotedNames, ReplacedInTheDatabasesOwnQuoting) {
    // PostgreSQL is skipped. On the others, each of the backend's quoting styles is tried:
    // brackets and backquotes on SQLite, backquotes elsewhere.
    for (const testenv::Backend& db : testenv::allBackends()) {
        if (db.name == "PostgreSQL") continue;  // "double quotes" only, tested everywhere
        SCOPED_TRACE(db.name);
        setenv("DBGEN_TEST_PW", db.password.c_str(), 1);
        const std::vector<std::string> quotes = db.name == "SQLite" ? std::vector<std::string>{"[]", "``"}
                                                                    : std::vector<std::string>{"``"};
        for (const std::string& q : quotes) {
            SCOPED_TRACE(q);
            testenv::reset(db);
            // Wraps a name in the pair of quote characters; with "[]", "Sales fact" becomes [Sales
            // fact].
            const auto quoted = [&](const std::string& n) { return q.substr(0, 1) + n + q.substr(1); };
            for (const char* t : {"Sales fact", "Salesdim1", "Salesdim2"})
                testenv::exec(db, "create table " + quoted(t) + " (old integer)");
            const std::string s =
                script("quoted.sql", {"-- $CRW " + quoted("Sales fact"), "create table " + quoted("Salesdim1") + " (id integer)",
                                      "create table " + quoted("Sales fact") + " (id integer)"});
            std::vector<std::string> args{"run", s, "-d", db.source, "--replace", "yes"};
            if (!db.user.empty()) args.insert(args.end(), {"-u", db.user, "--password-env", "DBGEN_TEST_PW"});
            const Result r = cli(args);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(testenv::tableExists(db, quoted("Sales fact")));
            EXPECT_TRUE(testenv::tableExists(db, quoted("Salesdim1")));
            // The script recreates Salesdim1 and the fact table but not Salesdim2. Salesdim2 being
            // gone therefore shows that the replacement found and dropped the dimension tables in
            // their quoted form.
            EXPECT_FALSE(testenv::tableExists(db, quoted("Salesdim2"))) << "the second dimension table was not dropped";
        }
    }
}

// Runs that once reported wrong on MariaDB, which commits table
// statements by itself: the report is what the database did.
TEST(CliMariaDb, KeptChangesAreWhatTheDatabaseDid) {
    // Each case lists setup statements, script lines, extra options, the exit code, and texts that
    // must and must not appear on stderr. On MariaDB, table statements commit what came before
    // them, and the report must name what stayed.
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
    // Builds "created t1 (table), t2 (table), ..., t7 (table)": the first entry carries "created",
    // and each later one a comma. All seven are expected by name, and "more" must not appear, so
    // none of them is left out.
    for (int i = 1; i <= 7; ++i) {
        seven.push_back("create table t" + std::to_string(i) + " (a integer)");
        sevenNamed += (i > 1 ? ", t" : "created t") + std::to_string(i) + " (table)";
    }
    seven.push_back("insert into nosuch values (1)");
    const std::vector<Case> cases{
        {"an update kept by a create",
         {"create table keepx (v integer) engine=InnoDB", "insert into keepx values (1)"},
         {"update keepx set v = v + 1", "create table extra_t (a integer)", "insert into nosuch values (1)"},
         {},
         1,
         {"The database committed lines 1 to 2 by itself; later lines were rolled back.", "created extra_t (table)."},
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
         {"The database committed these table changes by itself, which a rollback cannot undo: dropped Salesdim2 (table)."},
         {}},
        {"more than five changes", {}, seven, {}, 1, {"lines 1 to 7 by itself", sevenNamed + "."}, {"more"}},
        {"a replacement's Yes, then a failure",
         {"create table Sales_fact (a integer)", "insert into Sales_fact values (1)", "create table Salesdim1 (a integer)"},
         {"create table before_t (a integer)", "-- $CRW Sales_fact", "create table Salesdim1 (id integer)",
          "create tabel broken (x integer)"},
         {"--replace", "yes"},
         1,
         {"lines 1 to 3 by itself", "created before_t (table); dropped Sales_fact (table)"},
         {}},
        {"Ctrl-C",
         {},
         {"create table c1 (a integer)", "select sleep(30)"},
         {},
         130,
         {"committed line 1 by itself", "created c1 (table)."},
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
        // c.interruptAfter is 0ms for every case except the Ctrl-C one, which is signalled after
        // 1.5 s while sleep(30) runs.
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
    // check on MariaDB must warn in advance that the script cannot be undone as one transaction.
    const Result check = cli({"check", script("maria.sql", {"create table x (a integer)"}), "-d", m->source, "-u",
                              m->user, "--password-env", "DBGEN_TEST_PW"});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.out.find("the script cannot be undone as one transaction there"), std::string::npos) << check.out;
}

// Everything before and around a run that once ended wrong: a password that
// is not there, output that cannot be written, a terminal question, a server
// that never answers, native code from a script line.
TEST(CliStart, ProcessCases) {
    // Each case is a command line with a How, an expected exit code, a text expected on stderr or
    // the terminal, and a time limit. Afterwards, the test checks that no script line loaded
    // native code or wrote a file, unless the data source allows it.
    const std::string ok = script("one.sql", {"create table t (id integer)"});
    const std::string folder = testenv::dir() + "/a-folder";
    std::filesystem::create_directories(folder);
    const std::string emptyFile = testenv::dir() + "/empty-password";
    std::ofstream(emptyFile).close();
    const std::string marker = testenv::dir() + "/extension-loaded";
    // The marker extension creates the file named in DBGEN_MARKER when it is loaded, so that
    // file's existence shows whether load_extension() ran.
    setenv("DBGEN_MARKER", marker.c_str(), 1);
    const std::string loads = script("load.sql", {std::string("select load_extension('") + DBGEN_MARKER_EXTENSION + "')"});
    // The SQLite driver's file functions: a file written stays after the rollback.
    const std::string written = testenv::dir() + "/written-by-a-line";
    std::filesystem::remove(written);
    const std::string exports = script("export.sql", {"select blob_export(x'41', '" + written + "')"});
    const std::string imports = script("import.sql", {"create table stolen (b blob)", "insert into stolen values (blob_import('/etc/passwd'))"});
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
    // The three delayed cases signal 700 ms after the start. intAfter keeps How's default signal,
    // and intTwice sends it twice.
    intAfter.signalAfter = termAfter.signalAfter = intTwice.signalAfter = 700ms;
    intTwice.signals = 2;
    termAfter.signal = SIGTERM;
    terminalInt.terminal = questionInt.terminal = questionTerm.terminal = true;
    // These signal when the given text appears on the terminal, meaning while the CLI waits at the
    // password prompt or at the replacement question.
    terminalInt.signalWhenTtyShows = "Password for";
    questionInt.signalWhenTtyShows = questionTerm.signalWhenTtyShows = "[y/N]";
    questionTerm.signal = SIGTERM;
    full.stdoutPath = "/dev/full";
    testenv::reset(*testenv::backends().begin());
    testenv::exec(testenv::backends()[0], "create table Sales_fact (id integer)");
    const std::string replace = script("replace.sql", {"-- $CRW Sales_fact", "create table Sales_fact (id integer)"});
    // A table name holding a terminal control character (U+009B, CSI) is shown escaped.
    testenv::exec(testenv::backends()[0], "create table Sales\xC2\x9B (id integer)");
    const std::string replaceCsi = script("replace-csi.sql", {"-- $CRW Sales\xC2\x9B", "create table Sales\xC2\x9B (id integer)"});
    const std::vector<Case> cases{
        {"password file is a folder", {"run", ok, "-d", testenv::kSqliteDsn, "-u", "u", "--password-file", folder}, none, 2, "is a folder", 5000},
        {"-u with no password and no terminal", {"run", ok, "-d", testenv::kSqliteDsn, "-u", "u"}, none, 2, "no password given", 5000},
        {"an empty password named on purpose", {"run", ok, "-d", testenv::kSqliteDsn, "-u", "u", "--password-file", emptyFile}, none, 0, "committed", 5000},
        {"PWD= in the data source", {"run", ok, "-d", sqliteWithPassword}, none, 0, "holds a password (PWD=)", 5000},
        {"--replace ask with no terminal", {"run", replace, "-d", testenv::kSqliteDsn, "--replace", "ask"}, none, 3, "replace.sql:1: error: table Sales_fact already exists and there is no terminal to ask", 5000},
        {"a control character in the table name, no terminal", {"run", replaceCsi, "-d", testenv::kSqliteDsn, "--replace", "ask"}, none, 3, "replace-csi.sql:1: error: table Sales\\u009B already exists and there is no terminal", 5000},
        {"data-sources to a full device", {"data-sources"}, full, 1, "cannot write the output", 5000},
        {"check to a full device", {"check", ok, "-d", testenv::kSqliteDsn}, full, 1, "cannot write the output", 5000},
        {"load_extension() in a line", {"run", loads, "-d", testenv::kSqliteDsn}, none, 1, "load_extension() is turned off", 5000},
        {"blob_export() in a line", {"run", exports, "-d", testenv::kSqliteDsn}, none, 1, "blob_export() are turned off", 5000},
        {"blob_import() in a line", {"run", imports, "-d", testenv::kSqliteDsn}, none, 1, "blob_export() are turned off", 5000},
        {"Ctrl-C at the password prompt", {"run", ok, "-d", testenv::kSqliteDsn, "-u", "u"}, terminalInt, 130, "interrupted", 1000},
        {"Ctrl-C at the replacement question", {"run", replace, "-d", testenv::kSqliteDsn}, questionInt, 130, "interrupted", 1000},
        {"SIGTERM at the replacement question", {"run", replace, "-d", testenv::kSqliteDsn}, questionTerm, 130, "interrupted", 1000},
        {"a silent server and Ctrl-C", {"run", ok, "-d", silent.pgSource(), "-u", "u", "--password-env", "DBGEN_ANY_PW"}, intAfter, 130, "when it notices the lost connection", 7000},
        {"a silent server and SIGTERM", {"run", ok, "-d", silent.pgSource(), "-u", "u", "--password-env", "DBGEN_ANY_PW"}, termAfter, 130, "when it notices the lost connection", 7000},
        {"a silent server and Ctrl-C twice", {"run", ok, "-d", silent.pgSource(), "-u", "u", "--password-env", "DBGEN_ANY_PW"}, intTwice, 130, "interrupted again", 1500},
        {"a silent server and a login timeout", {"run", ok, "-d", silent.pgSource(1), "-u", "u", "--password-env", "DBGEN_ANY_PW"}, none, 1, "timeout expired", 4000},
        {"a silent MariaDB server and a login timeout", {"run", ok, "-d", silent.mariadbSource(1), "-u", "u", "--password-env", "DBGEN_ANY_PW"}, none, 1, "did not answer the login within the login timeout", 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        const Result r = cli(c.args, c.how);
        // msAfterSignal is below zero when no signal was sent; the time is then measured from the
        // start of the run instead.
        const long ms = r.msAfterSignal >= 0 ? r.msAfterSignal
                                             : static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                     Clock::now() - start).count());
        EXPECT_EQ(r.code, c.code) << r.err << r.tty;
        EXPECT_NE((r.err + r.tty).find(c.says), std::string::npos) << r.err << r.tty;
        EXPECT_LT(ms, c.withinMs) << r.err;
    }
    // Both files stay absent by default: load_extension() and the file functions are refused
    // unless the data source allows them.
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a script line loaded native code";
    EXPECT_FALSE(std::filesystem::exists(written)) << "a script line wrote a file";
    // The same export script succeeds once AllowFileFunctions=1 is in the connection string, and
    // the written file appears.
    const Result exported = cli({"run", exports, "-d", testenv::sqliteSource(testenv::dir() + "/ext.db") + ";AllowFileFunctions=1"}, none);
    EXPECT_EQ(exported.code, 0) << exported.err;
    EXPECT_TRUE(std::filesystem::exists(written));
    // A data source that allows it on purpose.
    const Result allowed = cli({"run", loads, "-d", testenv::sqliteSource(testenv::dir() + "/ext.db") + ";AllowLoadExtension=1"}, none);
    EXPECT_EQ(allowed.code, 0) << allowed.err;
    EXPECT_TRUE(std::filesystem::exists(marker));
    // The runs interrupted at the replacement question must have left the existing Sales_fact in
    // place.
    EXPECT_TRUE(testenv::tableExists(testenv::backends()[0], "Sales_fact"));
}

// A user ID holding '=' logs in through a connection string as through a named data source.
TEST(CliStart, UserIdWithEqualsSignInAConnectionString) {
    // Creates a role whose name holds '='. It then logs in through both the named data source and
    // a driver connection string; both must work, so the user ID does not break the connection
    // string's key=value parsing. The role is dropped at the end.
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
