// MariaDB commits every create and drop table at once. The run keeps its
// flow and texts, and tells the user, from what the database did, which
// lines it committed by itself and which tables it created or dropped.
#include "generation/Pipeline.h"
#include "generation/TableChanges.h"
#include "support/WindowFixture.h"

namespace {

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
    // The tables were dropped and made anew: the catalog lists the same names,
    // and the lines tell what the database kept.
    EXPECT_TRUE(prompter.seen[1].text.endsWith(
        "\n\nThe database committed lines 1 to 3 by itself; later lines were rolled back."))
        << prompter.dump();
    // The insert into the kept table was rolled back.
    EXPECT_EQ(testenv::rowCount(db, "Sales_fact"), 0);
    expectIdle();
}

TEST_F(MariaDb, AbortNamesTheTablesItCouldNotRollBack) {
    makeWindow(QString::fromStdString(writeScript({"create table one (id integer)", "create table two (id integer)",
                                                   "create table three (id integer)"})));
    queueAt("create table three", [this] { w->cmdCancel[0]->click(); });
    run(db, {Answer::Yes, Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 2u) << prompter.dump();
    EXPECT_EQ(prompter.seen[1].title, "Database Generation");
    EXPECT_EQ(prompter.seen[1].text.toStdString(), "The database committed lines 1 to 2 by itself; later lines were rolled back. "
                                     "Tables it created or dropped, which a rollback cannot undo: created one, "
                                     "created two.");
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

TEST(TableChanges, CatalogDifferenceAndWhenToAsk) {
    EXPECT_EQ(dbgen::tableChanges({"a", "b", "keep"}, {"keep", "c", "a"}),
              (std::vector<std::string>{"created c", "dropped b"}));
    std::vector<std::string> many;
    for (int i = 1; i <= 8; ++i) many.push_back("created t" + std::to_string(i));
    EXPECT_EQ(dbgen::describeKeptChanges(7, many),
              "The database committed lines 1 to 7 by itself; later lines were rolled back. Tables it created or "
              "dropped, which a rollback cannot undo: created t1, created t2, created t3, created t4, created t5, "
              "created t6, created t7, created t8.");
    EXPECT_EQ(dbgen::describeKeptChanges(1, {}), "The database committed line 1 by itself; later lines were rolled back.");
    // After a commit of unknown outcome the later lines may be committed too.
    EXPECT_EQ(dbgen::describeKeptChanges(2, {}, true),
              "The database committed lines 1 to 2 by itself, whatever became of the commit.");
    dbgen::SqlDialect maria;
    maria.hashComments = maria.backslashEscapes = maria.backtickNames = true;
    auto rowsOnly = [&](const char* line) { return dbgen::checkLine(line, maria, dbgen::JoinKinds::None).rowChangesOnly; };
    for (const char* rows : {"insert into t values (1)", " UPDATE t set a = 1", "/* x */ delete from t"})
        EXPECT_TRUE(rowsOnly(rows)) << rows;
    for (const char* other : {"create table t (a int)", "select 1", "insertx", "lock tables t write", ""})
        EXPECT_FALSE(rowsOnly(other)) << other;
}

}  // namespace
