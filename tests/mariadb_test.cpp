// MariaDB commits every create and drop table at once. The run keeps its
// flow and texts, and tells the user which table changes the database kept.
#include "generation/TableChanges.h"
#include "support/WindowFixture.h"

namespace {

const QString kNote = "The database kept these table changes, which a rollback cannot undo: ";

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
    EXPECT_TRUE(prompter.seen[1].text.contains(
        kNote + "dropped Sales_fact, dropped Salesdim1, created Salesdim1, created Sales_fact."))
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
    EXPECT_EQ(prompter.seen[1].text, kNote + "created one, created two.");
    expectIdle();
}

TEST_F(MariaDb, InsertsIntoExistingTablesStillRollBack) {
    testenv::exec(db, "create table existing (id integer) engine=InnoDB");
    makeWindow(QString::fromStdString(writeScript({"insert into existing values (1)",
                                                   "insert into existing values (2)", "insert into nowhere values (3)"})));
    run(db, {Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].title, "Error");
    EXPECT_FALSE(prompter.seen[0].text.contains(kNote)) << "nothing was kept";
    EXPECT_EQ(testenv::rowCount(db, "existing"), 0);
    expectIdle();
}

TEST(TableChanges, StatementsThatChangeTablesAreNamed) {
    struct Case {
        const char* sql;
        std::vector<std::string> changes;
    } cases[] = {
        {"create table Salesdim1 (id int)", {"created Salesdim1"}},
        {"  CREATE TABLE IF NOT EXISTS `odd name` (id int)", {"created `odd name`"}},
        {"create temporary table t (id int)", {}},
        {"drop table a, b", {"dropped a", "dropped b"}},
        {"drop table if exists s.x", {"dropped s.x"}},
        {"-- note\ncreate table c (id int)", {"created c"}},
        {"insert into t values (1)", {}},
        {"alter table t add column c int", {"altered t"}},
        {"rename table a to b", {"renamed a to b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(dbgen::tableChanges(c.sql), c.changes) << c.sql;
    std::vector<std::string> many;
    for (int i = 1; i <= 8; ++i) many.push_back("created t" + std::to_string(i));
    EXPECT_EQ(dbgen::describeKeptChanges(many),
              "The database kept these table changes, which a rollback cannot undo: created t1, created t2, "
              "created t3, created t4, created t5 and 3 more.");
}

}  // namespace
