// MariaDB commits every create and drop table at once. The run keeps its
// flow and texts, and tells the user, from what the database did, which
// lines it committed by itself and which tables it created or dropped.
#include "db/Databases.h"
#include "db/Error.h"
#include "generation/Generation.h"
#include "script/LineLexer.h"
#include "generation/TableChanges.h"
#include "support/RecordingFrontEnd.h"
#include "support/WrappedConnection.h"
#include "support/WindowFixture.h"
#include "words/Words.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <map>
#include <cstdlib>
#include <functional>
#include <thread>
#include <fstream>

namespace {

// The test server's administrator, through its socket; empty where the
// server's folder is not known.
std::function<int(const std::string&)> serverAdmin() {
    const char* dir = std::getenv("DBGEN_MARIADB_DIR");
    if (!dir) return {};
    const std::string sock = std::string(dir) + "/sock";
    return [sock](const std::string& sql) {
        return std::system(("mariadb --no-defaults -S " + sock + " -u root -e \"" + sql + "\"").c_str());
    };
}

const QString kHead = dbgen::kSelfCommitHead;

class MariaDb : public WindowTest {
protected:
    testenv::Backend db;
    void SetUp() override {
        if (!testenv::mariadb()) GTEST_SKIP() << "no MariaDB server";
        db = *testenv::mariadb();
        testenv::reset(db);
    }
};

TEST_F(MariaDb, ReplacementQuestionWarnsAndAFailureNamesWhatWasKept) {
    testenv::exec(db, "create table Sales_fact (old integer)");
    testenv::exec(db, "insert into Sales_fact values (1)");
    testenv::exec(db, "create table Salesdim1 (old integer)");
    testenv::waitPastTableCreations(db);
    makeWindow(QString::fromStdString(writeScript({"-- $CRW Sales_fact", "create table Salesdim1 (id integer)",
                                                   "create table Sales_fact (id integer)",
                                                   "insert into Sales_fact values (5)", "create tabel broken (x int)"})));
    run(db, {Answer::Yes, Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 2u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].text, "Table Sales_fact already exists. Do you want to replace it? If click Yes, all "
                                     "Sales_fact  related tables will be replaced." +
                                         QString(dbgen::kNoUndoSentence));
    EXPECT_EQ(prompter.seen[1].title, "Error");
    EXPECT_TRUE(prompter.seen[1].text.contains("Line 5: create tabel broken")) << prompter.dump();
    // The tables were dropped and made anew under the same names.
    EXPECT_TRUE(prompter.seen[1].text.endsWith(
        "\n\nThe database committed lines 1 to 3 by itself; later lines were rolled back. Tables it created or "
        "dropped, which a rollback cannot undo: dropped and created again or altered Sales_fact (table), "
        "Salesdim1 (table)."))
        << prompter.dump();
    // The insert into the kept table was rolled back.
    EXPECT_EQ(testenv::rowCount(db, "Sales_fact"), 0);
    expectIdle();
}

// The message stays open longer than the window waits for a driver after an
// Abort: the run has answered, and nothing says it did not.
TEST_F(MariaDb, AbortNamesTheTablesItCouldNotRollBack) {
    makeWindow(QString::fromStdString(writeScript({"create table one (id integer)", "create table two (id integer)",
                                                   "create table three (id integer)"})));
    queueAt("create table three", [this] { w->cmdCancel[0]->click(); });
    prompter.onPrompt = [](const Prompt& p) {
        if (p.title != "Database Generation") return;
        QEventLoop reading;
        QTimer::singleShot(5500, &reading, &QEventLoop::quit);
        reading.exec();
    };
    run(db, {Answer::Yes, Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 2u) << prompter.dump();
    EXPECT_EQ(prompter.seen[1].title, "Database Generation");
    EXPECT_EQ(prompter.seen[1].text.toStdString(), "The database committed lines 1 to 2 by itself; later lines were rolled back. "
                                     "Tables it created or dropped, which a rollback cannot undo: created one (table), "
                                     "two (table).");
    expectIdle();
}

TEST_F(MariaDb, InsertsIntoExistingTablesStillRollBack) {
    testenv::exec(db, "create table existing (id integer) engine=InnoDB");
    makeWindow(QString::fromStdString(writeScript({"insert into existing values (1)",
                                                   "insert into existing values (2)", "insert into nowhere values (3)"})));
    run(db, {Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].title, "Error");
    EXPECT_FALSE(prompter.seen[0].text.contains(kHead)) << "nothing was kept";
    EXPECT_EQ(testenv::rowCount(db, "existing"), 0);
    expectIdle();
}

// The catalogs before and after a run, compared by schema, name, kind and
// identity, and worded by kind of change.
TEST(TableChanges, CatalogDifferenceAndWhenToAsk) {
    using Obj = dbgen::CatalogObject;
    const auto catalog = [](std::vector<Obj> objects, std::string home = "db", int query = 0) {
        return dbgen::Catalog{std::move(home), query, std::move(objects)};
    };
    const auto words = [](const dbgen::Catalog& before, const dbgen::Catalog& after) {
        const std::vector<dbgen::TableChange> changes = dbgen::tableChanges(before, after);
        return changes.empty() ? std::string() : dbgen::describeKeptChanges(0, changes);
    };
    const std::string head = "The database committed these table changes by itself, which a rollback cannot undo: ";
    const Obj keepy{"db", "keepy", "table", "20 2024-05-01 10:00:00"};
    const Obj view{"db", "v", "view", ""};
    struct Case {
        const char* what;
        dbgen::Catalog before, after;
        std::string says;  // "" for no change
    } cases[] = {
        {"the same objects", catalog({keepy, view}), catalog({view, keepy}), ""},
        {"a view made anew has no identity to tell it by", catalog({view}), catalog({view}), ""},
        {"created and dropped, in every schema",
         catalog({keepy, {"db", "gone", "table", "3"}}),
         catalog({{"otherdb", "t9", "table", "31"}, {"db", "vv", "view", ""}, keepy, {"db", "sq", "sequence", "32"},
                  {"otherdb", "gone", "table", "3"}}),
         "created otherdb.gone (table), otherdb.t9 (table), sq (sequence), vv (view); dropped gone (table)."},
        {"dropped and created again under its name",
         catalog({keepy}), catalog({{"db", "keepy", "table", "33 2024-05-01 10:00:07"}}),
         "dropped and created again or altered keepy (table)."},
        {"a table that became a view", catalog({keepy}), catalog({{"db", "keepy", "view", ""}}),
         "created keepy (view); dropped keepy (table)."},
        {"identities from different queries do not compare", catalog({keepy}),
         catalog({{"db", "keepy", "table", "2024-05-01 10:00:00"}}, "db", 1), ""},
        {"names are qualified against the schema the run began in", catalog({keepy}),
         catalog({keepy, {"db", "t", "table", "40"}, {"other", "t", "table", "41"}}, "other"),
         "created other.t (table), t (table)."},
        {"a database with no schemas", catalog({}, ""), catalog({{"", "t", "table", ""}}, ""), "created t (table)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(words(c.before, c.after), c.says.empty() ? "" : head + c.says) << c.what;

    std::vector<dbgen::TableChange> many;
    for (int i = 1; i <= 8; ++i) many.push_back({dbgen::TableChange::What::Created, "t" + std::to_string(i), "table"});
    EXPECT_EQ(dbgen::describeKeptChanges(7, many),
              "The database committed lines 1 to 7 by itself; later lines were rolled back. Tables it created or "
              "dropped, which a rollback cannot undo: created t1 (table), t2 (table), t3 (table), t4 (table), "
              "t5 (table), t6 (table), t7 (table), t8 (table).");
    EXPECT_EQ(dbgen::describeKeptChanges(1, {}), "The database committed line 1 by itself; later lines were rolled back.");
    // After a commit of unknown outcome the later lines may be committed too.
    EXPECT_EQ(dbgen::describeKeptChanges(2, {}, true),
              "The database committed lines 1 to 2 by itself, whatever became of the commit.");
    const dbgen::SqlDialect maria = dbgen::mariadbTraits().dialect;

    // Which objects a run's lines could have changed, run in the schema db:
    // other sessions' changes to anything else are not the run's.
    struct Reach {
        std::vector<const char*> lines;
        std::vector<Obj> reached, notReached;
    } reaches[] = {
        {{"create table a (x int)"}, {{"db", "a", "table", ""}}, {{"db", "b", "table", ""}, {"other", "a", "table", ""}}},
        {{"create table other.a (x int)", "create table x like y"},
         {{"other", "a", "table", ""}, {"db", "x", "table", ""}},
         {{"db", "a", "table", ""}, {"db", "y", "table", ""}}},
        {{"drop table if exists a, `b c`, other.`d`", "drop temporary table e"},
         {{"db", "a", "table", ""}, {"db", "b c", "table", ""}, {"other", "d", "table", ""}},
         {{"db", "e", "table", ""}, {"db", "d", "table", ""}}},
        {{"alter table a add y int, rename to other.z", "rename table b to c, d to e", "truncate table F"},
         {{"db", "a", "table", ""}, {"other", "z", "table", ""}, {"db", "c", "table", ""}, {"db", "e", "table", ""},
          {"db", "f", "table", ""}},
         {{"db", "z", "table", ""}}},
        {{"create or replace definer = current_user sql security invoker view v as select 1",
          "create unique index i on t (x)", "drop view if exists w", "create sequence sq"},
         {{"db", "v", "view", ""}, {"db", "t", "table", ""}, {"db", "w", "view", ""}, {"db", "sq", "sequence", ""}},
         {{"db", "i", "table", ""}}},
        {{"/*!50001 CREATE ALGORITHM=UNDEFINED */ /*!50013 SQL SECURITY DEFINER */ /*!50001 VIEW `v1` AS select 1 */"},
         {{"db", "v1", "view", ""}}, {}},
        {{"insert into t values (1); create table k (a int)", "drop database other"},
         {{"db", "k", "table", ""}, {"other", "any", "table", ""}}, {{"db", "t", "table", ""}}},
        {{"create temporary table tt (a int)", "select 1", "create procedure p() create table zz (a int)",
          "set @x = 1", "-- create table c"},
         {}, {{"db", "tt", "table", ""}, {"db", "zz", "table", ""}, {"db", "c", "table", ""}}},
        {{"call p()"}, {{"db", "any", "table", ""}}, {{"other", "any", "table", ""}}},
        {{"use other", "create table q (a int)", "call p()"},
         {{"other", "q", "table", ""}, {"other", "any", "table", ""}}, {{"db", "q", "table", ""}}},
    };
    for (const Reach& r : reaches) {
        dbgen::TableReaches reach("db");
        for (const char* line : r.lines) reach.line(line, maria);
        for (const Obj& o : r.reached) EXPECT_TRUE(reach.reaches(o)) << r.lines[0] << ": " << o.schema << "." << o.name;
        for (const Obj& o : r.notReached) EXPECT_FALSE(reach.reaches(o)) << r.lines[0] << ": " << o.schema << "." << o.name;
    }
    // The replacement's own drops count too.
    dbgen::TableReaches drops("db");
    drops.table("Salesdim1");
    EXPECT_TRUE(drops.reaches({"db", "salesdim1", "table", ""}));
    EXPECT_FALSE(drops.reaches({"db", "salesdim2", "table", ""}));
    // Only what was reached is told.
    EXPECT_EQ(dbgen::tableChanges(catalog({keepy}), catalog({{"db", "mine", "table", "1"}, {"db", "theirs", "table", "2"}}),
                                  [](const Obj& o) { return o.name == "mine"; })
                  .size(),
              1u);

    auto rowsOnly = [&](const char* line) { return dbgen::checkLine(line, maria, dbgen::JoinKinds::None).rowChangesOnly; };
    for (const char* rows : {"insert into t values (1)", " UPDATE t set a = 1", "/* x */ delete from t"})
        EXPECT_TRUE(rowsOnly(rows)) << rows;
    for (const char* other : {"create table t (a int)", "select 1", "insertx", "lock tables t write", ""})
        EXPECT_FALSE(rowsOnly(other)) << other;
}

// A script run through the engine, sent together and one line per call:
// every line ends the run in time, and what it tells matches what the
// database kept.
struct RunResult {
    bool committed = false;
    std::uint64_t batches = 0;  // calls that carried several lines
    std::vector<RecordingFrontEnd::Prompt> prompts;
    std::string all() const {
        std::string out;
        for (const auto& p : prompts) out += p.title + ": " + p.text + "\n";
        return out;
    }
};

RunResult runScript(const testenv::Backend& db, const std::vector<std::string>& lines, bool together,
                    const std::string& source = {}) {
    const std::string path = testenv::writeScript(lines, "maria_run.sql");
    RecordingFrontEnd fe;
    fe.answers({dbgen::FrontEnd::Answer::Ok, dbgen::FrontEnd::Answer::Ok, dbgen::FrontEnd::Answer::Ok});
    dbgen::Generation g(dbgen::createOdbcConnection, fe);
    dbgen::RunRequest request{source.empty() ? db.source : source, db.user, db.password, path};
    request.pipeline = together;
    g.start(request);
    EXPECT_TRUE(fe.waitFinished(std::chrono::seconds(30))) << "the run hangs";
    g.join();
    return {g.committed(), g.batchesSent(), fe.prompts()};
}

class MariaDbRun : public ::testing::TestWithParam<bool> {
protected:
    testenv::Backend db;
    void SetUp() override {
        if (!testenv::mariadb()) GTEST_SKIP() << "no MariaDB server";
        db = *testenv::mariadb();
        testenv::reset(db);
        testenv::exec(db, "create table t (a int primary key) engine=InnoDB");
    }
};

// Lines that return rows the driver leaves unread are refused; a line of
// several statements has every result read, and its later error fails it.
TEST_P(MariaDbRun, EveryResultIsReadOrTheLineRefused) {
    struct Case {
        std::vector<std::string> lines;
        const char* failure;  // "" for a committed run
        long rowsKept;
    } cases[] = {
        {{"insert into t values (1)", "values (1)", "insert into t values (2)"}, "returns rows that the", 0},
        {{"insert into t values (1)", "/*!values (1) */", "insert into t values (2)"}, "returns rows that the", 0},
        {{"handler t open", "handler t read first", "handler t close"}, "returns rows that the", 0},
        {{"insert into t values (1)", "optimize table t"}, "returns rows that the", 0},
        {{"insert into t values (1)", "select * from t", "insert into t values (2)"}, "", 2},
        {{"create table z (a int); insert into t values (2)", "insert into t values (3)"}, "", 2},
        {{"insert into t values (1); insert into t values (2)"}, "", 2},
        {{"insert into t values (1)", "insert into t values (2); insert into nowhere values (1)",
          "insert into t values (3)"},
         "Line 2: insert into t values (2); insert into no...: [42S02] ", 0},
    };
    for (const Case& c : cases) {
        testenv::reset(db);
        testenv::exec(db, "create table t (a int primary key) engine=InnoDB");
        const RunResult r = runScript(db, c.lines, GetParam());
        SCOPED_TRACE(c.lines[1 % c.lines.size()] + "\n" + r.all());
        EXPECT_EQ(r.committed, *c.failure == '\0');
        if (*c.failure) {
            ASSERT_FALSE(r.prompts.empty());
            EXPECT_NE(r.prompts[0].text.find(c.failure), std::string::npos);
        }
        EXPECT_EQ(testenv::rowCount(db, "t"), c.rowsKept);
    }
    // The server's own error, number and text, for a later statement of a line.
    const RunResult r = runScript(db, {"insert into t values (1); insert into nowhere values (1)"}, GetParam());
    ASSERT_FALSE(r.prompts.empty());
    EXPECT_NE(r.prompts[0].text.find("Table 'dbgen.nowhere' doesn't exist (native error 1146)"), std::string::npos)
        << r.all();
}

// Lines the server reads as transaction control, though the text looks like
// comments, are refused; lines that start no transaction are not taken for
// a self-commit.
TEST_P(MariaDbRun, HiddenTransactionControlAndFalseSelfCommits) {
    for (const char* line : {"/*!commit*/", "/*M!100000 commit */", "/*!set autocommit=1*/",
                             "insert into t values (1--1); commit"}) {
        testenv::reset(db);
        testenv::exec(db, "create table t (a int primary key) engine=InnoDB");
        const RunResult r = runScript(db, {"insert into t values (5)", line, "insert into t values (6)"}, GetParam());
        SCOPED_TRACE(std::string(line) + "\n" + r.all());
        EXPECT_FALSE(r.committed);
        ASSERT_FALSE(r.prompts.empty());
        EXPECT_NE(r.prompts[0].text.find("must not end or begin a transaction"), std::string::npos);
        EXPECT_EQ(testenv::rowCount(db, "t"), 0);
    }
    for (const char* first : {"set @x = 1", "select 1", "create temporary table tt (a int)"}) {
        const RunResult r = runScript(db, {first, "insert into nowhere values (1)"}, GetParam());
        SCOPED_TRACE(std::string(first) + "\n" + r.all());
        ASSERT_EQ(r.prompts.size(), 1u);
        EXPECT_EQ(r.prompts[0].text.find(dbgen::kSelfCommitHead), std::string::npos);
    }
    // A table statement is still told.
    const RunResult r = runScript(db, {"insert into t values (1)", "create table k (a int)", "insert into nowhere values (1)"},
                                  GetParam());
    ASSERT_EQ(r.prompts.size(), 1u);
    EXPECT_NE(r.prompts[0].text.find("The database committed lines 1 to 2 by itself"), std::string::npos) << r.all();
    EXPECT_EQ(testenv::rowCount(db, "t"), 1);
}

// A commit or rollback the reader cannot see, inside a routine, is counted by
// the database and stops the run there, with what the database kept.
TEST_P(MariaDbRun, ARoutineThatEndsTheTransactionStopsTheRun) {
    testenv::exec(db, "create procedure ends_commit() commit");
    testenv::exec(db, "create procedure ends_rollback() rollback");
    testenv::exec(db, "create procedure ends_none() do 1");
    struct Case {
        const char* call;
        const char* said;  // "" for a committed run
        long rowsKept;
    } cases[] = {
        {"call ends_rollback()", "Lines 1 to 2: one of these lines ended the run's transaction with a rollback", 0},
        {"call ends_commit()", "Lines 1 to 2: one of these lines ended the run's transaction with a commit", 1},
        {"call ends_none()", "", 2},
    };
    for (const Case& c : cases) {
        testenv::exec(db, "delete from t");
        const RunResult r = runScript(db, {"insert into t values (1)", c.call, "insert into t values (2)"}, GetParam());
        SCOPED_TRACE(std::string(c.call) + "\n" + r.all());
        EXPECT_EQ(r.committed, *c.said == 0);
        if (*c.said) {
            ASSERT_EQ(r.prompts.size(), 1u);
            EXPECT_NE(r.prompts[0].text.find(c.said), std::string::npos);
        }
        EXPECT_EQ(testenv::rowCount(db, "t"), c.rowsKept);
    }
    // A routine that commits and then fails: its line's error, and what the
    // database kept by it.
    testenv::exec(db, "create procedure ends_commit_fail() begin commit; insert into nowhere values (1); end");
    {
        testenv::exec(db, "delete from t");
        const RunResult r = runScript(db, {"insert into t values (1)", "call ends_commit_fail()"}, GetParam());
        SCOPED_TRACE(r.all());
        EXPECT_FALSE(r.committed);
        ASSERT_EQ(r.prompts.size(), 2u);
        EXPECT_NE(r.prompts[0].text.find("Line 2: call ends_commit_fail()"), std::string::npos);
        EXPECT_NE(r.prompts[1].text.find("Lines 1 to 2: one of these lines ended the run's transaction with a commit"),
                  std::string::npos);
        EXPECT_EQ(testenv::rowCount(db, "t"), 1);
    }
    // Right after a table statement, the line is the one.
    testenv::exec(db, "delete from t");
    const RunResult r = runScript(db, {"insert into t values (1)", "create table k (a int)", "call ends_rollback()",
                                       "insert into t values (2)"},
                                  GetParam());
    ASSERT_EQ(r.prompts.size(), 1u) << r.all();
    EXPECT_NE(r.prompts[0].text.find("Line 3: this line ended the run's transaction with a rollback"), std::string::npos)
        << r.all();
    EXPECT_EQ(testenv::rowCount(db, "t"), 1) << "the table statement committed line 1";
}

// A table statement inside a routine commits the run's work before it, and
// the routine goes on in a new transaction: no count shows that commit, and
// the words say what the database kept. A temporary table commits nothing.
TEST_P(MariaDbRun, ARoutinesTableStatementCommitsTheLinesBeforeIt) {
    testenv::exec(db, "create procedure makes_table() begin create table made (a int); insert into t values (2); end");
    testenv::exec(db, "create procedure makes_table_fails() begin create table made (a int); insert into nowhere "
                      "values (2); end");
    testenv::exec(db, "create procedure makes_temporary() begin create temporary table tmp (a int); "
                      "insert into t values (2); end");
    struct Case {
        std::vector<std::string> lines;
        long rowsKept;
        bool linesKept;  // the words say line 1 was committed
    } cases[] = {
        {{"insert into t values (1)", "call makes_table()", "insert into nowhere values (3)"}, 1, true},
        {{"insert into t values (1)", "call makes_table_fails()"}, 1, true},
        {{"insert into t values (1)", "call makes_temporary()", "insert into nowhere values (3)"}, 0, false},
        // Nothing of the run's before it: nothing to tell.
        {{"call makes_table()", "insert into nowhere values (3)"}, 0, false},
    };
    for (const Case& c : cases) {
        testenv::exec(db, "delete from t");
        testenv::exec(db, "drop table if exists made");
        const RunResult r = runScript(db, c.lines, GetParam());
        SCOPED_TRACE(c.lines[c.lines.size() > 2 ? 1 : c.lines.size() - 1] + "\n" + r.all());
        EXPECT_FALSE(r.committed);
        EXPECT_EQ(testenv::rowCount(db, "t"), c.rowsKept);
        EXPECT_EQ(r.all().find("committed line 1 by itself") != std::string::npos, c.linesKept);
    }
    // A run that goes on after such a line commits it all, also where a
    // table without savepoints in the transaction leaves the line unmarked.
    testenv::exec(db, "create table plain (a int) engine=Aria");
    for (const char* first : {"insert into t values (1)", "insert into plain values (1)"}) {
        testenv::exec(db, "delete from t");
        testenv::exec(db, "drop table if exists made");
        const RunResult r =
            runScript(db, {first, "call makes_table()", "insert into t values (3)"}, GetParam());
        EXPECT_TRUE(r.committed) << first << "\n" << r.all();
        EXPECT_EQ(testenv::rowCount(db, "t"), std::string(first).find("plain") != std::string::npos ? 2 : 3) << first;
    }
}

// Table statements go together where lines may, each committed by the
// server at once; a failing one in their call is told as it would be alone,
// with the lines committed before it and the tables made. Rows never share
// their call, which ends with the check that the transaction is as expected.
TEST_P(MariaDbRun, TableStatementsTogetherTellWhatWasCommittedBeforeTheFailingOne) {
    const std::vector<std::string> script = {
        "insert into t values (1)",       "insert into t values (2)", "create table ja (a int)",
        "create table jb (a int);",       "create index ix_jb on jb (a)", "create table jc (a int)",
        "insert into t values (3)",       "create table jd (a int)"};
    struct Case {
        int at;  // the failing line's number, before the script's line of that number
        const char* failing;
        const char* committed;  // "" for a run that commits
        const char* created;
    } cases[] = {
        {3, "create table t (a int)", "lines 1 to 2", ""},
        {4, "drop table nowhere_j", "lines 1 to 3", "created ja (table)."},
        {6, "create index ix_nowhere on nowhere (a)", "lines 1 to 5", "created ja (table), jb (table)."},
        {7, "create table jb (a int)", "lines 1 to 6", "created ja (table), jb (table), jc (table)."},
        {8, "insert into nowhere values (1)", "lines 1 to 6", "created ja (table), jb (table), jc (table)."},
        {0, "", "", ""},
    };
    for (const Case& c : cases) {
        testenv::reset(db);
        testenv::exec(db, "create table t (a int primary key) engine=InnoDB");
        std::vector<std::string> lines = script;
        if (c.at) lines.insert(lines.begin() + (c.at - 1), c.failing);
        const RunResult r = runScript(db, lines, GetParam());
        SCOPED_TRACE(std::string(c.failing) + "\n" + r.all());
        if (!c.at) {
            EXPECT_TRUE(r.committed);
            // Two rows together, the first table statement after them alone,
            // the next three together, a row, the last table statement alone.
            if (GetParam()) {
                EXPECT_GE(r.batches, 3u) << "the table statements went together";
            }
            EXPECT_EQ(testenv::rowCount(db, "t"), 3);
            EXPECT_TRUE(testenv::tableExists(db, "jd"));
            continue;
        }
        EXPECT_FALSE(r.committed);
        ASSERT_EQ(r.prompts.size(), 1u);
        EXPECT_NE(r.prompts[0].text.find("Line " + std::to_string(c.at) + ": " + std::string(c.failing).substr(0, 20)),
                  std::string::npos);
        const std::string words = std::string("The database committed ") + c.committed +
                                  " by itself; later lines were rolled back." +
                                  (*c.created ? std::string(" Tables it created or dropped, which a rollback cannot "
                                                            "undo: ") + c.created
                                              : std::string());
        EXPECT_EQ(r.prompts[0].text.rfind(words), r.prompts[0].text.size() - words.size());
        EXPECT_EQ(testenv::rowCount(db, "t"), 2) << "rows before the first table statement were committed with it";
    }
}

// An Abort that cancels a table statement inside a call of them: the rows
// before the call were committed and told before it went, and the lines and
// tables the call finished before the cancelled one are named, as one line
// per call names them.
TEST_P(MariaDbRun, AnAbortInsideACallOfTableStatementsNamesTheTablesItMade) {
    const std::string path = testenv::writeScript(
        {"insert into t values (1)", "create table ka (a int)", "create table kb (a int)", "create table kc (a int)",
         "create table slow as select sleep(5) as s", "create table kd (a int)"},
        "maria_abort.sql");
    RecordingFrontEnd fe;
    fe.answers({dbgen::FrontEnd::Answer::Ok, dbgen::FrontEnd::Answer::Ok});
    dbgen::Generation g(dbgen::createOdbcConnection, fe);
    dbgen::RunRequest request{db.source, db.user, db.password, path};
    request.pipeline = GetParam();
    g.start(request);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // well inside the sleep
    ASSERT_TRUE(g.requestAbort());
    ASSERT_TRUE(fe.waitFinished(std::chrono::seconds(30))) << "the run hangs";
    g.join();
    EXPECT_FALSE(g.committed());
    const RunResult r{false, g.batchesSent(), fe.prompts()};
    ASSERT_EQ(r.prompts.size(), 1u) << r.all();
    EXPECT_NE(r.prompts[0].text.find("The database committed lines 1 to 4 by itself"), std::string::npos) << r.all();
    const std::string tables = "which a rollback cannot undo: created ka (table), kb (table), kc (table).";
    EXPECT_EQ(r.prompts[0].text.rfind(tables), r.prompts[0].text.size() - tables.size()) << r.all();
    EXPECT_EQ(testenv::rowCount(db, "t"), 1);
    EXPECT_FALSE(testenv::tableExists(db, "slow"));
    EXPECT_FALSE(testenv::tableExists(db, "kd"));
}

// What a script sets or calls cannot answer the run's own questions: a
// session limit on rows leaves them whole, and a routine that turns autocommit
// on stops the run at its line, with what the database committed.
TEST_P(MariaDbRun, ScriptSettingsAndRoutinesCannotMisleadTheRun) {
    RunResult r = runScript(db, {"set sql_select_limit = 0", "create table k (a int)", "insert into nowhere values (1)"},
                            GetParam());
    ASSERT_EQ(r.prompts.size(), 1u) << r.all();
    EXPECT_NE(r.prompts[0].text.find("Line 3:"), std::string::npos) << r.all();
    const std::string kept = "which a rollback cannot undo: created k (table).";  // and nothing more
    EXPECT_EQ(r.prompts[0].text.rfind(kept), r.prompts[0].text.size() - kept.size()) << r.all();

    // A statement the user lacks a privilege for is that line's error, not a refused login.
    r = runScript(db, {"insert into t values (1)", "load data infile '/etc/hostname' into table t"}, GetParam());
    ASSERT_EQ(r.prompts.size(), 1u) << r.all();
    EXPECT_EQ(r.prompts[0].title, "Error") << r.all();
    EXPECT_NE(r.prompts[0].text.find("Line 2: load data infile"), std::string::npos) << r.all();

    testenv::exec(db, "create procedure p9() set autocommit = 1");
    r = runScript(db, {"insert into t values (1)", "call p9()", "insert into t values (2)", "insert into nowhere values (1)"},
                  GetParam());
    EXPECT_FALSE(r.committed);
    ASSERT_EQ(r.prompts.size(), 1u) << r.all();
    EXPECT_NE(r.prompts[0].text.find("Line 2: this line turned autocommit on"), std::string::npos) << r.all();
    EXPECT_NE(r.prompts[0].text.find("The database committed lines 1 to 2 by itself"), std::string::npos) << r.all();
    EXPECT_EQ(testenv::rowCount(db, "t"), 1) << "only what came before the routine is committed";

    // sql_mode decides where a string ends: the run reads the lines as the
    // server does from then on, so a hidden commit is a line it refuses.
    for (const std::string mode : {"set sql_mode = 'NO_BACKSLASH_ESCAPES'", "set sql_mode = 'ANSI_QUOTES'"}) {
        SCOPED_TRACE(mode);
        testenv::exec(db, "delete from t");
        const char* hidden = mode.find("ANSI") != std::string::npos
                                 ? "insert into t values (length(\"\\\")) ; commit ; insert into t values (7) ; -- \")"
                                 : "insert into t values (length('x\\')) ; commit ; insert into t values (7) ; -- ')";
        r = runScript(db, {"insert into t values (1)", mode, hidden, "insert into t values (8)"}, GetParam());
        EXPECT_FALSE(r.committed);
        ASSERT_EQ(r.prompts.size(), 1u) << r.all();
        EXPECT_NE(r.prompts[0].text.find("Line 3:"), std::string::npos) << r.all();
        EXPECT_NE(r.prompts[0].text.find("must not end or begin a transaction"), std::string::npos) << r.all();
        EXPECT_EQ(testenv::rowCount(db, "t"), 0) << r.all();
    }
    // Limits a script sets on its session reach none of the program's own reads,
    // and a setting that would leave the run without its facts stops it.
    r = runScript(db, {"set max_join_size = 1", "create table k2 (a int)", "insert into nowhere values (1)"},
                  GetParam());
    ASSERT_EQ(r.prompts.size(), 1u) << r.all();
    EXPECT_NE(r.prompts[0].text.find("Line 3:"), std::string::npos) << r.all();
    EXPECT_NE(r.prompts[0].text.find("which a rollback cannot undo: created k2 (table)."), std::string::npos) << r.all();
    // ... and so does one the session starts with, before any line.
    r = runScript(db, {"create table k3 (a int)", "insert into nowhere values (1)"}, GetParam(),
                  std::string("DSN=") + testenv::kMariaDsn + ";InitStmt=set session max_join_size = 1");
    ASSERT_EQ(r.prompts.size(), 1u) << r.all();
    EXPECT_NE(r.prompts[0].text.find("which a rollback cannot undo: created k3 (table)."), std::string::npos) << r.all();
    for (const char* setting : {"set max_error_count = 0", "set completion_type = 2", "set character_set_client = sjis"}) {
        SCOPED_TRACE(setting);
        r = runScript(db, {"insert into t values (1)", setting, "insert into t values (2)"}, GetParam());
        EXPECT_FALSE(r.committed);
        ASSERT_EQ(r.prompts.size(), 1u) << r.all();
        EXPECT_NE(r.prompts[0].text.find("Line 2: "), std::string::npos) << r.all();
        EXPECT_NE(r.prompts[0].text.find("the run stops here"), std::string::npos) << r.all();
        EXPECT_EQ(testenv::rowCount(db, "t"), 0) << r.all();
    }
    r = runScript(db, {"insert into t values (1)", "lock tables t write", "insert into t values (2)"}, GetParam());
    EXPECT_NE(r.all().find("commits the run's transaction on this database"), std::string::npos) << r.all();
    EXPECT_EQ(testenv::rowCount(db, "t"), 0) << r.all();
    r = runScript(db, {"insert into t values (1)", "set character_set_client = sjis", "insert into t values (2)"}, GetParam());
    EXPECT_FALSE(r.committed);
    ASSERT_EQ(r.prompts.size(), 1u) << r.all();
    EXPECT_NE(r.prompts[0].text.find("Line 2: the session's character set is now sjis"), std::string::npos) << r.all();
    EXPECT_EQ(testenv::rowCount(db, "t"), 0) << r.all();
}

// EXECUTE, which the server refuses in its prepared-statement protocol, runs
// as the mariadb client runs it; its failures, and rows it leaves unread,
// stop the run at its own line.
TEST_P(MariaDbRun, PreparedStatementLinesRunAsTheClientRunsThem) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<const char*> says;  // none for a committed run
        long rowsKept;
    } cases[] = {
        {{"prepare s from 'insert into t values (1)'", "execute s", "execute immediate 'insert into t values (2)'",
          "  EXECUTE immediate concat('insert into t values (', 3, ')')", "insert into t values (4)",
          "deallocate prepare s"},
         {},
         4},
        {{"insert into t values (1)", "execute nosuch", "insert into t values (2)"},
         {"Line 2: execute nosuch: ", "(native error 1243)"},
         0},
        {{"insert into t values (1)", "execute immediate 'insert into t values (1)'"},
         {"Line 2: execute immediate", "(native error 1062)"},
         0},
        {{"insert into t values (1)", "prepare q from 'select a from t'", "execute q", "insert into t values (2)"},
         {"Line 3: ", "A statement returned rows that the driver did not read"},
         0},
    };
    for (const Case& c : cases) {
        testenv::reset(db);
        testenv::exec(db, "create table t (a int primary key) engine=InnoDB");
        const RunResult r = runScript(db, c.lines, GetParam());
        SCOPED_TRACE(c.lines[1] + "\n" + r.all());
        EXPECT_EQ(r.committed, c.says.empty());
        if (!c.says.empty()) {
            ASSERT_EQ(r.prompts.size(), 1u);
            for (const char* part : c.says) EXPECT_NE(r.prompts[0].text.find(part), std::string::npos) << part;
        }
        EXPECT_EQ(testenv::rowCount(db, "t"), c.rowsKept);
    }
}

// Multi-row inserts, short and longer than a joined call may be, run and
// commit; a failing one among them is named by its own line.
TEST_P(MariaDbRun, MultiRowInsertsRunAndAFailingOneIsNamed) {
    testenv::exec(db, "create table m (a int primary key, v varchar(200)) engine=InnoDB");
    std::vector<std::string> lines;
    int next = 0;
    const auto insert = [&](int rows, std::size_t width) {
        std::string line = "insert into m values ";
        for (int i = 0; i < rows; ++i)
            line += (i ? "," : "") + std::string("(") + std::to_string(++next) + ", '" + std::string(width, 'x') + " y')";
        lines.push_back(line + ";");
    };
    for (int i = 0; i < 30; ++i) insert(24, 20);
    for (int i = 0; i < 4; ++i) insert(100, 180);  // about 19 KB each
    for (int i = 0; i < 10; ++i) insert(1, 5);
    for (int i = 0; i < 10; ++i) insert(24, 20);
    RunResult r = runScript(db, lines, GetParam());
    EXPECT_TRUE(r.committed) << r.all();
    EXPECT_EQ(testenv::rowCount(db, "m"), next);

    testenv::exec(db, "delete from m");
    lines[41] = "insert into m values (3, 'again'), (1000000, 'new');";
    r = runScript(db, lines, GetParam());
    EXPECT_FALSE(r.committed);
    ASSERT_EQ(r.prompts.size(), 1u) << r.all();
    EXPECT_NE(r.prompts[0].text.find("Line 42: insert into m values (3, 'again')"), std::string::npos) << r.all();
    EXPECT_NE(r.prompts[0].text.find("(native error 1062)"), std::string::npos) << r.all();
    EXPECT_EQ(testenv::rowCount(db, "m"), 0);
}

// A deadlock ends the run's whole transaction on the server's side: the
// first line is rolled back with it, and the run never says that the
// database committed it by itself.
TEST_P(MariaDbRun, DeadlockTheServerRolledBackIsNoSelfCommit) {
    testenv::exec(db, "create table a (id int primary key) engine=InnoDB");
    testenv::exec(db, "create table b (id int primary key, v int) engine=InnoDB");
    testenv::exec(db, "insert into b values (1, 0)");
    // The other session changes many rows, so the server picks the run as the victim.
    auto other = dbgen::createOdbcConnection();
    other->Open(db.source, db.user, db.password);
    other->BeginTrans();
    other->Execute("update b set v = 1 where id = 1");
    other->Execute("insert into t with recursive n (i) as (select 1 union all select i + 1 from n where i < 900) "
                   "select i from n");
    std::thread closer([&] {
        // Once the run waits for b's row, the other session waits for the run's row of a.
        for (int i = 0; i < 300; ++i) {
            if (testenv::scalar(db, "select count(*) from information_schema.processlist where state = 'Updating' "
                                    "and info like '%update b set v = 2 where id = 1%' and info not like '%processlist%'") != "0")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        try {
            other->Execute("update a set id = id where id = 5");
        } catch (const dbgen::Error&) {
        }
        other->RollbackTrans();
    });
    const RunResult r = runScript(db, {"insert into a values (5)", "update b set v = 2 where id = 1"}, GetParam());
    closer.join();
    other->Close();
    SCOPED_TRACE(r.all());
    EXPECT_FALSE(r.committed);
    ASSERT_FALSE(r.prompts.empty());
    EXPECT_NE(r.prompts[0].text.find("1213"), std::string::npos);
    EXPECT_EQ(r.all().find(dbgen::kSelfCommitHead), std::string::npos);
    EXPECT_EQ(testenv::rowCount(db, "a"), 0);
    EXPECT_EQ(testenv::rowCount(db, "t"), 0);
}

// A server of its own, with settings that only a start can make, stopped
// again on every exit of the test (and by the test command, should the
// test die first: it lives in the test command's folder).
class OwnMariaDbServer {
public:
    explicit OwnMariaDbServer(const std::string& options) {
        const char* control = std::getenv("DBGEN_MARIADB_CONTROL");
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!control || !runtime) return;
        control_ = control;
        dir_ = std::string(runtime) + "/maria-own";
        const std::string command = "DBGEN_MARIADB_SERVER_OPTIONS='" + options + "' " + control_ + " start " + dir_;
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) return;
        std::map<std::string, std::string> vars;
        char line[512];
        while (std::fgets(line, sizeof line, p)) {
            std::string l(line);
            if (!l.empty() && l.back() == '\n') l.pop_back();
            if (const std::size_t eq = l.find('='); eq != std::string::npos) vars[l.substr(0, eq)] = l.substr(eq + 1);
        }
        if (::pclose(p) != 0 || vars["DBGEN_MARIADB_PORT"].empty()) return;
        backend_ = testenv::Backend{"MariaDB", "DRIVER=MariaDB Unicode;Server=127.0.0.1;Port=" + vars["DBGEN_MARIADB_PORT"] +
                                                   ";Database=" + vars["DBGEN_MARIADB_DATABASE"],
                                    vars["DBGEN_MARIADB_USER"], vars["DBGEN_MARIADB_PASSWORD"]};
    }
    ~OwnMariaDbServer() {
        if (!dir_.empty()) std::system((control_ + " stop " + dir_ + " && rm -rf " + dir_).c_str());
    }
    OwnMariaDbServer(const OwnMariaDbServer&) = delete;
    OwnMariaDbServer& operator=(const OwnMariaDbServer&) = delete;
    const std::optional<testenv::Backend>& backend() const { return backend_; }

private:
    std::string control_, dir_;
    std::optional<testenv::Backend> backend_;
};

// Where the server rolls the whole transaction back on a lock wait timeout,
// a failed line, sent alone or in a call, is told with its own error, and
// the run never says that the database committed the line before it.
TEST(MariaDbServerSettings, LockWaitTimeoutThatEndsTheTransactionIsNoSelfCommit) {
    if (!std::getenv("DBGEN_MARIADB_CONTROL")) GTEST_SKIP() << "DBGEN_MARIADB_CONTROL is not set: the test command sets it";
    const OwnMariaDbServer server("--innodb-rollback-on-timeout=ON --innodb-lock-wait-timeout=1");
    ASSERT_TRUE(server.backend().has_value()) << "the server did not start";
    const testenv::Backend& db = *server.backend();
    testenv::exec(db, "create table a (id int primary key) engine=InnoDB");
    testenv::exec(db, "create table b (id int primary key, v int) engine=InnoDB");
    testenv::exec(db, "insert into b values (1, 0)");
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "sent together" : "one line per call");
        auto other = dbgen::createOdbcConnection();
        other->Open(db.source, db.user, db.password);
        other->BeginTrans();
        other->Execute("update b set v = 1 where id = 1");
        const RunResult r = runScript(db, {"insert into a values (5)", "update b set v = 2 where id = 1"}, together);
        other->RollbackTrans();
        other->Close();
        SCOPED_TRACE(r.all());
        EXPECT_FALSE(r.committed);
        ASSERT_FALSE(r.prompts.empty());
        EXPECT_NE(r.prompts[0].text.find("Line 2:"), std::string::npos);
        EXPECT_NE(r.prompts[0].text.find("1205"), std::string::npos);
        EXPECT_EQ(r.all().find(dbgen::kSelfCommitHead), std::string::npos);
        EXPECT_EQ(testenv::rowCount(db, "a"), 0);
    }
}

// A script line never reads a file of the user who runs the program.
TEST_P(MariaDbRun, LocalFileLoadIsRefused) {
    const std::string secret = testenv::dir() + "/secret.txt";
    std::ofstream(secret) << "secret\n";
    ::chmod(secret.c_str(), 0600);
    testenv::exec(db, "create table s (v varchar(100))");
    const RunResult r = runScript(db, {"load data local infile '" + secret + "' into table s"}, GetParam());
    EXPECT_FALSE(r.committed);
    ASSERT_FALSE(r.prompts.empty());
    EXPECT_NE(r.prompts[0].text.find("AllowLocalInfile=1"), std::string::npos) << r.all();
    EXPECT_EQ(testenv::rowCount(db, "s"), 0);
}

// The server's packet limit, set by its administrator: a call never passes
// it, and a line alone that does gets the server's own error.
TEST_P(MariaDbRun, CallsKeepWithinTheServersPacketLimit) {
    const char* dir = std::getenv("DBGEN_MARIADB_DIR");
    if (!dir) GTEST_SKIP() << "DBGEN_MARIADB_DIR (the server's folder, for its administrator's socket) is not set";
    const std::string admin = std::string("mariadb --no-defaults -S ") + dir + "/sock -u root -e ";
    ASSERT_EQ(std::system((admin + "'set global max_allowed_packet = 65536'").c_str()), 0);
    struct Restore {
        std::string admin;
        ~Restore() { std::system((admin + "'set global max_allowed_packet = default'").c_str()); }
    } restore{admin};
    testenv::exec(db, "create table w (a int, v text)");
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i)
        lines.push_back("insert into w values (" + std::to_string(i) + ", '" + std::string(1500, 'x') + "')");
    const RunResult r = runScript(db, lines, GetParam());
    EXPECT_TRUE(r.committed) << r.all();
    EXPECT_EQ(testenv::rowCount(db, "w"), 100);

    const RunResult big = runScript(db, {"insert into w values (1, '" + std::string(70000, 'y') + "')"}, GetParam());
    EXPECT_FALSE(big.committed);
    ASSERT_FALSE(big.prompts.empty());
    const std::string& said = big.prompts[0].text;
    EXPECT_TRUE(said.find("(native error 2006)") != std::string::npos ||
                said.find("(native error 1153)") != std::string::npos)
        << big.all();
}

// A table, a sequence and a view made, one of them in another database, and
// a table dropped and created again with its rows lost: a failure names
// them all, by kind. The creation time tells a table made anew once the
// second of its making has passed; the InnoDB id, readable with the
// PROCESS privilege, within the same second too.
TEST_P(MariaDbRun, KeptChangesNameEveryObjectTheRunMadeOrDropped) {
    const auto admin = serverAdmin();
    if (!admin) GTEST_SKIP() << "DBGEN_MARIADB_DIR (the server's folder, for its administrator's socket) is not set";
    ASSERT_EQ(admin("drop database if exists otherdb; create database otherdb; "
                    "grant all on otherdb.* to 'dbgen'@'127.0.0.1'"),
              0);
    struct Restore {
        std::function<int(const std::string&)> admin;
        ~Restore() { admin("grant process on *.* to 'dbgen'@'127.0.0.1'; drop database if exists otherdb"); }
    } restore{admin};
    const std::vector<std::string> script{"create table otherdb.t9 (a int)", "create sequence sq",
                                          "drop table keepy", "create table keepy (a int)",
                                          "create view vv as select 1 as x", "insert into nosuch values (1)"};
    const std::string told =
        "The database committed lines 1 to 5 by itself; later lines were rolled back. Tables it created or dropped, "
        "which a rollback cannot undo: created otherdb.t9 (table), sq (sequence), vv (view); dropped and created "
        "again or altered keepy (table).";
    for (const bool process : {true, false}) {
        SCOPED_TRACE(process ? "with the InnoDB ids" : "by creation time");
        testenv::reset(db);
        ASSERT_EQ(admin("drop table if exists otherdb.t9"), 0);
        ASSERT_EQ(admin(std::string(process ? "grant" : "revoke") + " process on *.* " +
                        (process ? "to" : "from") + " 'dbgen'@'127.0.0.1'"),
                  0);
        testenv::exec(db, "create table keepy (a int) engine=InnoDB");
        testenv::exec(db, "insert into keepy values (1)");
        if (!process) testenv::waitPastTableCreations(db);
        const RunResult r = runScript(db, script, GetParam());
        ASSERT_EQ(r.prompts.size(), 1u) << r.all();
        EXPECT_NE(r.prompts[0].text.find("\n\n" + told), std::string::npos) << r.all();
        EXPECT_EQ(testenv::rowCount(db, "keepy"), 0) << "its row was lost";
    }
}

// The catalog is listed schema by schema: the run's own at the start, and
// another one before the first line that names it. A table dropped there is
// told with the rest; the server's other schemas are never read.
TEST_P(MariaDbRun, ASchemaALineNamesIsListedBeforeTheLineRuns) {
    const auto admin = serverAdmin();
    if (!admin) GTEST_SKIP() << "DBGEN_MARIADB_DIR (the server's folder, for its administrator's socket) is not set";
    ASSERT_EQ(admin("drop database if exists dbgen_side; create database dbgen_side; create table dbgen_side.old (a int);"
                    "create table dbgen_side.kept (a int); grant all on dbgen_side.* to 'dbgen'@'127.0.0.1'"),
              0);
    struct Restore {
        std::function<int(const std::string&)> admin;
        ~Restore() { admin("drop database if exists dbgen_side"); }
    } restore{admin};
    testenv::exec(db, "drop table if exists mine");
    const RunResult r = runScript(db,
                                  {"create table mine (a int)", "drop table dbgen_side.old", "use dbgen_side",
                                   "create table made (a int)", "insert into nosuch values (1)"},
                                  GetParam());
    ASSERT_EQ(r.prompts.size(), 1u) << r.all();
    const std::string& said = r.prompts[0].text;
    EXPECT_NE(said.find("created dbgen_side.made (table), mine (table); dropped dbgen_side.old (table)."),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("kept"), std::string::npos) << said;
}

// Other sessions create and drop tables, in the run's database and in
// another, while a run waits on a lock between its table lines and its
// failing line: the words name the run's own tables only. A routine it
// calls may change any table of its database, so those are named then.
TEST_P(MariaDbRun, KeptChangesNameOnlyWhatTheRunCouldHaveChanged) {
    const auto admin = serverAdmin();
    if (!admin) GTEST_SKIP() << "DBGEN_MARIADB_DIR (the server's folder, for its administrator's socket) is not set";
    ASSERT_EQ(admin("drop database if exists otherdb; create database otherdb; create table otherdb.gone (a int)"), 0);
    struct Restore {
        std::function<int(const std::string&)> admin;
        ~Restore() { admin("drop database if exists otherdb"); }
    } restore{admin};
    testenv::exec(db, "create or replace procedure mk() create table by_call (a int)");
    struct Pass {
        std::vector<std::string> lines;
        bool othersInRunsDatabase;  // a routine's reach is the run's whole database: others keep out of it
        std::string told;
    } passes[] = {
        {{"create table mine (a int)", "drop table old_mine", "select get_lock('dbgen_gate', 60)",
          "insert into nosuch values (1)"},
         true,
         "The database committed lines 1 to 2 by itself; later lines were rolled back. Tables it created or dropped, "
         "which a rollback cannot undo: created mine (table); dropped old_mine (table)."},
        {{"call mk()", "select get_lock('dbgen_gate', 60)", "insert into nosuch values (1)"}, false,
         "The database committed these table changes by itself, which a rollback cannot undo: created by_call (table)."},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.lines[0]);
        for (const char* t : {"mine", "by_call", "theirs", "old_mine", "their_old"})
            testenv::exec(db, std::string("drop table if exists ") + t);
        testenv::exec(db, "create table old_mine (a int)");
        testenv::exec(db, "create table their_old (a int)");
        ASSERT_EQ(admin("drop table if exists otherdb.theirs; create table if not exists otherdb.gone (a int)"), 0);
        // The gate: the run waits on it until the other sessions have made their changes.
        auto gate = dbgen::createOdbcConnection();
        gate->Open(db.source, db.user, db.password);
        gate->Execute("select get_lock('dbgen_gate', 60)");
        RunResult r;
        std::thread run([&] { r = runScript(db, pass.lines, GetParam()); });
        bool waiting = false;
        for (int i = 0; i < 1500 && !waiting; ++i) {
            waiting = testenv::scalar(db, "select count(*) from information_schema.processlist where info like "
                                          "'select get_lock(''dbgen_gate'', 60)%' and state = 'User lock'") != "0";
            if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(waiting) << "the run never reached its gate";
        if (pass.othersInRunsDatabase) {
            testenv::exec(db, "create table theirs (a int)");
            testenv::exec(db, "drop table their_old");
        }
        EXPECT_EQ(admin("create table otherdb.theirs (a int); drop table otherdb.gone"), 0);
        gate->Execute("select release_lock('dbgen_gate')");
        run.join();
        gate->Close();
        ASSERT_EQ(r.prompts.size(), 1u) << r.all();
        EXPECT_NE(r.prompts[0].text.find("\n\n" + pass.told), std::string::npos) << r.all();
        EXPECT_EQ(r.prompts[0].text.rfind(pass.told), r.prompts[0].text.size() - pass.told.size()) << r.all();
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, MariaDbRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Together" : "OnePerCall"; });

// Row changes are not looked at one by one: a commit or rollback hidden in
// one from the run's reading (sent here beside the line, or in its place
// where lines go together and the check rides with the last call) is found
// before the commit, and the words say what the database kept.
TEST(MariaDbProof, ATransactionEndHiddenInRowChangesIsFoundBeforeTheCommit) {
    if (!testenv::mariadb()) GTEST_SKIP() << "no MariaDB server";
    const testenv::Backend db = *testenv::mariadb();
    for (const bool joined : {false, true})
        for (const char* hidden : {"rollback", "commit"}) {
            SCOPED_TRACE(std::string(hidden) + (joined ? ", lines together" : ", a call per line"));
            testenv::reset(db);
            testenv::exec(db, "create table t (a int primary key) engine=InnoDB");
            const std::string path = testenv::writeScript(
                {"insert into t values (1)", "insert into t values (2)", "insert into t values (3)"}, "maria_hidden.sql");
            RecordingFrontEnd fe;
            fe.answers({dbgen::FrontEnd::Answer::Ok});
            dbgen::Generation g(
                [&] {
                    WrappedConnection::Hooks h;
                    h.joined = joined;
                    h.sent = [&](std::string_view sql) {
                        std::string text(sql);
                        if (text == "insert into t values (2)") text = joined ? hidden : text + "; " + hidden;
                        return text;
                    };
                    return std::make_unique<WrappedConnection>(dbgen::createOdbcConnection(), h);
                },
                fe);
            g.start(dbgen::RunRequest{db.source, db.user, db.password, path});
            ASSERT_TRUE(fe.waitFinished(std::chrono::seconds(30))) << "the run hangs";
            g.join();
            EXPECT_FALSE(g.committed());
            ASSERT_EQ(fe.prompts().size(), 1u);
            const std::string said = fe.prompts()[0].text;
            EXPECT_NE(said.find(std::string("Lines 1 to 3: one of these lines ended the run's transaction with a ") + hidden),
                      std::string::npos)
                << said;
            const int kept = std::string(hidden) == "rollback" ? 0 : joined ? 1 : 2;
            EXPECT_EQ(testenv::rowCount(db, "t"), kept) << said;
        }
}

// After a table statement the run's transaction check rides in the line's
// own call. What the line did in place of what the run read (sent here
// instead of it) is seen all the same: the run stops at that line, and the
// database holds what the words say.
TEST(MariaDbProof, TheCheckInATableStatementsCallSeesWhatTheLineDid) {
    if (!testenv::mariadb()) GTEST_SKIP() << "no MariaDB server";
    const testenv::Backend db = *testenv::mariadb();
    const struct {
        const char* sent;  // in place of "create table k (a int)"
        const char* said;  // empty: committed
        int rows;
    } cases[] = {
        {"create table k (a int)", "", 2},
        {"commit", "Lines 1 to 2: one of these lines ended the run's transaction with a commit", 1},
        {"rollback", "Lines 1 to 2: one of these lines ended the run's transaction with a rollback", 0},
        {"set autocommit = 1", "Line 2: this line turned autocommit on", 1},
        {"set max_error_count = 0", "the run stops here", 0},
        {"insert into t values (9)", "", 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sent);
        testenv::reset(db);
        testenv::exec(db, "create table t (a int primary key) engine=InnoDB");
        const std::string path = testenv::writeScript(
            {"insert into t values (1)", "create table k (a int)", "insert into t values (2)"}, "maria_ride.sql");
        RecordingFrontEnd fe;
        fe.answers({dbgen::FrontEnd::Answer::Ok});
        dbgen::Generation g(
            [&] {
                WrappedConnection::Hooks h;
                h.sent = [&](std::string_view sql) {
                    return sql == "create table k (a int)" ? std::string(k.sent) : std::string(sql);
                };
                return std::make_unique<WrappedConnection>(dbgen::createOdbcConnection(), h);
            },
            fe);
        g.start(dbgen::RunRequest{db.source, db.user, db.password, path});
        ASSERT_TRUE(fe.waitFinished(std::chrono::seconds(30))) << "the run hangs";
        g.join();
        const std::string said = fe.prompts().empty() ? "" : fe.prompts()[0].text;
        EXPECT_EQ(g.committed(), *k.said == 0) << said;
        if (*k.said) {
            EXPECT_NE(said.find(k.said), std::string::npos) << said;
        }
        EXPECT_EQ(testenv::rowCount(db, "t"), k.rows) << said;
    }
}

// A failed call names its failing statement, with the server's own error,
// and the statements before it ran.
TEST(MariaDbCall, FailedCallNamesItsStatement) {
    if (!testenv::mariadb()) GTEST_SKIP() << "no MariaDB server";
    const testenv::Backend db = *testenv::mariadb();
    testenv::reset(db);
    testenv::exec(db, "create table t (a int primary key) engine=InnoDB");
    auto c = dbgen::createOdbcConnection();
    c->Open(db.source, db.user, db.password);
    c->BeginTrans();
    struct Case {
        std::vector<std::string_view> call;
        std::size_t failing;
        std::int32_t number;
        const char* text;
    } cases[] = {
        {{"insert into t values (1)", "insert into t values (2)", "insert into nowhere values (1)",
          "insert into t values (3)"},
         2, dbgen::err::TableNotFound, "[42S02] "},
        {{"insert into t values (10)", "insert into t values (10)"}, 1, dbgen::err::DatabaseError,
         "[23000] "},
        {{"insert intu t values (1)", "insert into t values (11)"}, 0, dbgen::err::DatabaseError, "[42000] "},
        // A warning (a value cut) before the error: the error is told.
        {{"insert into t values (12)", "insert into w values (1, 'abcdef'), (1, 'x')"}, 1, dbgen::err::DatabaseError,
         "[23000] "},
    };
    testenv::exec(db, "create table w (a int primary key, s varchar(2)) engine=InnoDB");
    c->Execute("set sql_mode = ''");
    for (const Case& k : cases) {
        try {
            c->ExecuteBatch(k.call);
            ADD_FAILURE() << "the call passed";
        } catch (const dbgen::Error& e) {
            ASSERT_TRUE(e.failedStatement().has_value()) << dbgen::describe(e);
            EXPECT_EQ(*e.failedStatement(), k.failing) << dbgen::describe(e);
            EXPECT_EQ(e.number(), k.number) << dbgen::describe(e);
            EXPECT_EQ(dbgen::describe(e).rfind(k.text, 0), 0u) << dbgen::describe(e);
            EXPECT_EQ(dbgen::describe(e).find("native error 0)"), std::string::npos) << dbgen::describe(e);
        }
        EXPECT_TRUE(c->TransactionIntact());
    }
    c->RollbackTrans();
}

// Rows the driver leaves unread, from a line no check caught: the next
// statement fails, and the rollback and close end at once instead of
// waiting for an answer that never comes.
TEST(MariaDbCall, UnreadRowsEndTheConnectionWithoutWaiting) {
    if (!testenv::mariadb()) GTEST_SKIP() << "no MariaDB server";
    const testenv::Backend db = *testenv::mariadb();
    testenv::reset(db);
    testenv::exec(db, "create table t (a int primary key) engine=InnoDB");
    for (const char* next : {"insert into t values (2)", "select @@in_transaction"}) {
        SCOPED_TRACE(next);
        auto c = dbgen::createOdbcConnection();
        c->Open(db.source, db.user, db.password);
        c->BeginTrans();
        c->Execute("insert into t values (1)");
        c->Execute("values (1)");
        // The answer belongs to the rows left unread: no answer, an error.
        EXPECT_THROW(c->TransactionOpen(), dbgen::Error);
        EXPECT_THROW(c->Execute(next), dbgen::Error);
        EXPECT_FALSE(c->TransactionIntact());
        c->RollbackTrans();
        c->Close();
    }
    EXPECT_EQ(testenv::rowCount(db, "t"), 0);
}

}  // namespace
