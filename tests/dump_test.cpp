// Scripts as dumps and kits write them, run as they come with --statements
// through the real executable: statements over several lines, the dumps'
// own settings and client lines, and re-runs after a failed and an aborted
// run. The dumps are made at test time by the databases' own tools.
#include "support/OdbcQuery.h"
#include "support/Process.h"
#include "support/ScriptFile.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

using namespace std::chrono_literals;
using Result = testenv::ProcessResult;

Result cli(const std::vector<std::string>& args, std::chrono::milliseconds signalAfter = 0ms) {
    testenv::ProcessHow how;
    how.signalAfter = signalAfter;
    return testenv::runProcess(DBGEN_CLI, args, how);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Statements : public ::testing::TestWithParam<testenv::Backend> {
protected:
    void SetUp() override {
        testenv::reset(db());
        setenv("DBGEN_TEST_PW", db().password.c_str(), 1);
    }
    const testenv::Backend& db() const { return GetParam(); }
    // COMMAND [--statements] SCRIPT with the login, then more options.
    std::vector<std::string> command(const char* name, const std::string& script, bool statements,
                                     std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {name};
        if (statements) args.push_back("--statements");
        args.insert(args.end(), {script, "-d", db().source});
        if (!db().user.empty()) args.insert(args.end(), {"-u", db().user, "--password-env", "DBGEN_TEST_PW"});
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    std::vector<std::string> run(const std::string& script, std::vector<std::string> more = {}) const {
        return command("run", script, true, std::move(more));
    }
};

TEST_P(Statements, StatementsOverSeveralLinesRunAsTheyCome) {
    const std::string s = testenv::writeScript(
        {"-- a kit's file", "", "-- $CRW Kit_fact", "create table Kitdim1 (", "  id integer primary key,",
         "  name varchar(40)", ");", "create table Kit_fact (id integer,",
         "  dim integer references Kitdim1 (id));",
         // a ';' and a line break inside a literal, and what looks like a comment
         "insert into Kitdim1 values (1, 'one;", "two'), (2, '-- not a comment');", "",
         "insert into Kit_fact values (1, 1);", "insert into Kit_fact values (2, 2); -- two", "insert into Kit_fact",
         "  values (3, 1)"},  // the last statement without its ';'
        "kit.sql", "\n");
    const Result r = cli(run(s));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(testenv::rowCount(db(), "Kitdim1"), 2);
    EXPECT_EQ(testenv::rowCount(db(), "Kit_fact"), 3);
    EXPECT_EQ(testenv::scalar(db(), "select name from Kitdim1 where id = 1"), "one;\ntwo");
    // check counts the statements, not the lines
    const Result c = cli(command("check", s, true));
    EXPECT_NE(c.out.find("16 lines: 6 statements, 3 comments, 1 table directive"), std::string::npos) << c.out;
}

struct PlaceCase {
    const char* name;
    std::vector<std::string> lines;
    const char* says;  // what stderr holds
};

TEST_P(Statements, AFailureNamesTheLineItsStatementStartsAt) {
    for (const PlaceCase& c :
         {PlaceCase{"error", {"create table t (id integer);", "insert into t", "  values (1),", "  (2, 3);"},
                    "bad.sql:2: error: "},
          PlaceCase{"client command", {"create table t (id integer);", "\\copy t from 'x.csv'"},
                    "bad.sql:2: error: The line is a command of a database client (\\copy), not SQL"},
          PlaceCase{"delimiter", {"create table t (id integer);", "", "DELIMITER ;;"},
                    "bad.sql:3: error: The line is a command of a database client (delimiter), not SQL"},
          PlaceCase{"refusal", {"create table t (id integer);", "commit", ";"},
                    "bad.sql:2: error: The script must not end or begin a transaction"}}) {
        SCOPED_TRACE(c.name);
        testenv::reset(db());
        const Result r = cli(run(testenv::writeScript(c.lines, "bad.sql", "\n")));
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (std::string(c.name) == "error") {
            EXPECT_NE(r.err.find("\n    insert into t\n"), std::string::npos) << r.err;
        }
    }
}

TEST_P(Statements, PsqlsRestrictLinesArePassedOver) {
    const std::string s = testenv::writeScript(
        {"\\restrict Abc123", "create table r (id integer);", "insert into r values (1);", "\\unrestrict Abc123"},
        "restrict.sql", "\n");
    const Result r = cli(run(s));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(testenv::rowCount(db(), "r"), 1);
}

// Without --statements a script has one statement per line: check names the
// lines that plainly go on, and a run that fails at one says what to do.
TEST_P(Statements, OnePerLineNamesLinesThatGoOn) {
    const std::string s = testenv::writeScript({"create table t (id integer,", "  name varchar(20))",
                                                "insert into t values (1, 'a", "b')", "\\restrict X", "select 1"},
                                               "lines.sql", "\n");
    const Result c = cli(command("check", s, false));
    EXPECT_EQ(c.code, 1) << c.out << c.err;
    for (const char* says : {"lines.sql:1: error: the statement seems to go on on the next line",
                             "lines.sql:3: error: the statement seems to go on on the next line",
                             "lines.sql:5: error: The line is a command of a database client (\\restrict)",
                             "hint: --statements reads statements"})
        EXPECT_NE(c.out.find(says), std::string::npos) << says << "\n" << c.out;
    for (const char* line : {"lines.sql:2:", "lines.sql:6:"}) EXPECT_EQ(c.out.find(line), std::string::npos) << c.out;
    const Result r = cli(command("run", s, false));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err.rfind(s + ":1: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("The line seems to go on on the next one: a script has one statement per line"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("hint: --statements"), std::string::npos) << r.err;
}

// A dump creates its tables in its own order: check names a create of a
// table that exists and that nothing before it removes, where the run would fail.
TEST_P(Statements, CheckNamesACreatedTableThatExistsAndIsNotRemovedBefore) {
    for (const char* t : {"Salesdim1", "Sales_fact", "other_t", "dropped_t"})
        testenv::exec(db(), std::string("create table ") + t + " (id integer)");
    const std::string s = testenv::writeScript(
        {"create table Salesdim1 (id integer)", "-- $CRW Sales_fact", "create table Sales_fact (id integer)",
         "create table other_t (id integer)", "drop table dropped_t", "create table dropped_t (id integer)",
         "create table if not exists other_t (id integer)", "create table fresh (id integer)"},
        "creates.sql", "\n");
    const Result c = cli(command("check", s, false));
    EXPECT_EQ(c.code, 1) << c.out << c.err;
    EXPECT_NE(c.out.find("creates.sql:1: error: table Salesdim1 exists, and neither a table directive nor a drop"),
              std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("creates.sql:4: error: table other_t exists"), std::string::npos) << c.out;
    for (const char* line : {"creates.sql:3:", "creates.sql:6:", "creates.sql:7:", "creates.sql:8:"})
        EXPECT_EQ(c.out.find(line), std::string::npos) << line << "\n" << c.out;
    EXPECT_EQ(testenv::rowCount(db(), "fresh"), -1);  // check changes nothing
}

// A trial runs the whole script and rolls it back: where the database can
// undo table changes, nothing is left and exit 0 says it ran through; a
// failure is told at its line; elsewhere nothing runs.
TEST_P(Statements, ATrialRunsTheWholeScriptAndKeepsNothing) {
    const bool undoable = db().name != "MariaDB";
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "whole");
        testenv::reset(db());
        std::vector<std::string> lines = {"create table tried (id integer);", "insert into tried values (1);"};
        if (fails) lines.push_back("insert into nowhere values (1);");
        const Result r = cli(run(testenv::writeScript(lines, "trial.sql", "\n"), {"--trial"}));
        EXPECT_FALSE(testenv::tableExists(db(), "tried"));
        if (!undoable) {
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.err.find("this database commits table changes by itself, so a trial would keep them: "
                                 "nothing was run"),
                      std::string::npos)
                << r.err;
        } else if (fails) {
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.err.find("trial.sql:3: error: "), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_NE(r.err.find("2 statements in "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("the whole script ran; rolled back, as --trial asks: nothing is committed"),
                      std::string::npos)
                << r.err;
        }
    }
}

// A table outside the star that refers to a dimension table keeps a Yes
// from dropping it: check tries the drops where the database can undo them
// (PostgreSQL refuses the drop; SQLite, reading no foreign keys here, and
// MariaDB, where nothing is tried, say nothing) and leaves every table.
TEST_P(Statements, CheckTriesTheDropsAYesWouldMake) {
    for (const char* sql : {"create table Salesdim1 (id integer primary key)", "create table Sales_fact (id integer)",
                            "create table orders (dim integer references Salesdim1 (id))"})
        testenv::exec(db(), sql);
    const std::string s = testenv::writeScript({"-- $CRW Sales_fact", "create table Sales_fact (id integer)"},
                                               "drops.sql", "\n");
    const Result c = cli(command("check", s, false));
    EXPECT_EQ(c.code, 0) << c.out << c.err;
    EXPECT_NE(c.out.find("drops.sql:1: table Sales_fact: exists; a Yes drops Sales_fact Salesdim1"), std::string::npos)
        << c.out;
    const bool refused = c.out.find("drops.sql:1: warning: a Yes could not drop Salesdim1: ") != std::string::npos;
    EXPECT_EQ(refused, db().name == "PostgreSQL") << c.out;
    for (const char* t : {"Salesdim1", "Sales_fact", "orders"}) EXPECT_TRUE(testenv::tableExists(db(), t)) << t;
}

// A probe that fails for another reason than "no such table" (a view that
// cannot be read) predicts nothing: check says so and does not pass, and a
// dimension table it could not probe is one a Yes tries to drop.
TEST_P(Statements, CheckTellsAProbeWithoutAnAnswer) {
    if (db().name == "SQLite") GTEST_SKIP() << "a broken view reads as a missing table there";
    const auto brokenView = [&](const std::string& name) {
        if (db().name == "PostgreSQL") {
            testenv::exec(db(), "create view " + name + " as select 1/0 as x");
        } else {
            testenv::exec(db(), "create table gone_t (id integer)");
            testenv::exec(db(), "create view " + name + " as select * from gone_t");
            testenv::exec(db(), "drop table gone_t");
        }
    };
    brokenView("Brokenv");
    const std::string creates = testenv::writeScript({"create table Brokenv (id integer)"}, "broken.sql", "\n");
    Result c = cli(command("check", creates, false));
    EXPECT_EQ(c.code, 1) << c.out << c.err;
    EXPECT_NE(c.out.find("broken.sql:1: error: whether table Brokenv exists could not be told, so the run may fail "
                         "here: "),
              std::string::npos)
        << c.out;

    for (const char* t : {"Sales_fact", "Salesdim1", "Salesdim3"})
        testenv::exec(db(), std::string("create table ") + t + " (id integer)");
    brokenView("Salesdim2");
    const std::string star = testenv::writeScript({"-- $CRW Sales_fact", "create table Sales_fact (id integer)"},
                                                  "star.sql", "\n");
    c = cli(command("check", star, false));
    EXPECT_NE(c.out.find("star.sql:1: table Sales_fact: exists; a Yes drops Sales_fact Salesdim1 Salesdim2 Salesdim3\n"),
              std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("star.sql:1: warning: whether Salesdim2 exists could not be told, so a Yes tries to drop it: "),
              std::string::npos)
        << c.out;
}

INSTANTIATE_TEST_SUITE_P(Db, Statements, ::testing::ValuesIn(testenv::allBackends()),
                         [](const auto& info) { return info.param.name; });

// A small snowflaked star: the fact refers to both dimensions, and the first
// dimension to the second.
const char* const kStar[] = {
    "create table Salesdim2 (id integer primary key, region varchar(20))",
    "create table Salesdim1 (id integer primary key, name varchar(40), region integer references Salesdim2 (id))",
    "create table Sales_fact (id integer primary key, customer integer references Salesdim1 (id), "
    "region integer references Salesdim2 (id), amount decimal(10,2), note varchar(60))",
    "insert into Salesdim2 values (1, 'north'), (2, 'south')",
    "insert into Salesdim1 values (1, 'O''Brien; Ltd', 1), (2, 'line\nbreak', 2), (3, 'back\\slash', 1)",
    "insert into Sales_fact values (1, 1, 1, 10.50, 'a'), (2, 2, 2, 7.25, null), (3, 3, 1, 1.00, '-- x;')",
};

void makeStar(const testenv::Backend& b) {
    testenv::reset(b);
    for (const char* sql : kStar) testenv::exec(b, sql);
}

void expectStarWhole(const testenv::Backend& b) {
    EXPECT_EQ(testenv::rowCount(b, "Salesdim2"), 2);
    EXPECT_EQ(testenv::rowCount(b, "Salesdim1"), 3);
    EXPECT_EQ(testenv::rowCount(b, "Sales_fact"), 3);
    EXPECT_EQ(testenv::scalar(b, "select name from Salesdim1 where id = 1"), "O'Brien; Ltd");
    EXPECT_EQ(testenv::scalar(b, "select name from Salesdim1 where id = 2"), "line\nbreak");
    EXPECT_EQ(testenv::scalar(b, "select note from Sales_fact where id = 3"), "-- x;");
}

// Runs a shell command; its status.
int shell(const std::string& command) { return std::system(command.c_str()); }

TEST(PgDump, AnInsertsDumpRunsAsItComesAndAgain) {
    const testenv::PgLogin* pg = testenv::postgres();
    if (!pg) GTEST_SKIP() << "no PostgreSQL test server";
    const testenv::Backend b = testenv::backends().at(1);
    makeStar(b);
    const std::string dump = testenv::dir() + "/pg.sql";
    setenv("PGPASSWORD", pg->password.c_str(), 1);
    ASSERT_EQ(shell("pg_dump --inserts --clean --if-exists --no-owner -h 127.0.0.1 -p " + pg->port + " -U " +
                    pg->user + " -d " + pg->database + " -f " + dump),
              0);
    const std::string text = fileText(dump);
    // Written over several lines, with psql's own lines: not one statement per line.
    ASSERT_NE(text.find("CREATE TABLE public.salesdim1 (\n"), std::string::npos) << text;
    testenv::reset(b);
    setenv("DBGEN_TEST_PW", b.password.c_str(), 1);
    const std::vector<std::string> args = {"run", "--statements", dump, "-d", b.source, "-u", b.user,
                                           "--password-env", "DBGEN_TEST_PW"};
    for (int round = 1; round <= 2; ++round) {  // the dump drops what it creates: a second run replaces the star
        SCOPED_TRACE(round);
        const Result r = cli(args);
        ASSERT_EQ(r.code, 0) << r.err;
        expectStarWhole(b);
    }
}

TEST(MariaDbDump, ARerunAfterAFailedAndAnAbortedRunLeavesTheStarWhole) {
    const testenv::Backend* m = testenv::mariadb();
    if (!m) GTEST_SKIP() << "no MariaDB test server";
    makeStar(*m);
    const std::string dump = testenv::dir() + "/maria.sql";
    setenv("MYSQL_PWD", std::getenv("DBGEN_MARIADB_PASSWORD"), 1);
    ASSERT_EQ(shell(std::string("mariadb-dump --no-defaults --skip-add-locks -h 127.0.0.1 -P ") +
                    std::getenv("DBGEN_MARIADB_PORT") + " -u " + std::getenv("DBGEN_MARIADB_USER") + " " +
                    std::getenv("DBGEN_MARIADB_DATABASE") + " > " + dump),
              0);
    const std::string text = fileText(dump);
    ASSERT_NE(text.find("/*!40101 SET"), std::string::npos) << text;
    // The same dump, failing at its end, and slow in its middle.
    const std::string failing = testenv::writeFile("failing.sql", text + "insert into nowhere values (1);\n");
    const std::size_t middle = text.find("INSERT INTO `Salesdim1`");
    ASSERT_NE(middle, std::string::npos) << text;
    const std::string slow =
        testenv::writeFile("slow.sql", text.substr(0, middle) + "select sleep(30);\n" + text.substr(middle));
    testenv::reset(*m);
    setenv("DBGEN_TEST_PW", m->password.c_str(), 1);
    const auto args = [&](const std::string& script) {
        return std::vector<std::string>{"run", "--statements", script, "-d", m->source, "-u", m->user,
                                        "--password-env", "DBGEN_TEST_PW"};
    };
    Result r = cli(args(failing));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("The database committed"), std::string::npos) << r.err;
    r = cli(args(dump));
    ASSERT_EQ(r.code, 0) << r.err;
    expectStarWhole(*m);
    r = cli(args(slow), 3s);
    EXPECT_EQ(r.code, 130) << r.err;
    r = cli(args(dump));
    ASSERT_EQ(r.code, 0) << r.err;
    expectStarWhole(*m);
}

}  // namespace
