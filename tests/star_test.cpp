// Replacing a star that an earlier run left half replaced, or whose
// dimension tables refer to each other, on every database; and dump-style
// lines ending in ';' sent together.
#include "db/Connection.h"
#include "generation/DryRun.h"
#include "generation/Generation.h"
#include "generation/ReplaceTable.h"
#include "support/OdbcQuery.h"
#include "support/RecordingFrontEnd.h"
#include "support/ScriptFile.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>

using namespace std::chrono_literals;
using Answer = dbgen::FrontEnd::Answer;

namespace {

class Star : public ::testing::TestWithParam<testenv::Backend> {
protected:
    void SetUp() override { testenv::reset(GetParam()); }

    // Runs the script, answering the prompts in turn; true when it committed.
    bool run(const std::vector<std::string>& lines, std::deque<Answer> answers) {
        const testenv::Backend& b = GetParam();
        fe.answers(std::move(answers));
        dbgen::Generation g(dbgen::createOdbcConnection, fe);
        g.start({b.source, b.user, b.password, testenv::writeScript(lines, "star.sql")});
        EXPECT_TRUE(fe.waitFinished(60s));
        g.join();
        batches = g.batchesSent();
        return g.committed();
    }
    std::vector<std::string> wouldDrop(const std::vector<std::string>& lines) {
        const testenv::Backend& b = GetParam();
        std::unique_ptr<dbgen::Connection> c = dbgen::createOdbcConnection();
        c->Open(b.source, b.user, b.password);
        const dbgen::ScriptCheck check = dbgen::checkScript(testenv::writeScript(lines, "check.sql"), *c);
        c->Close();
        return check.checks.empty() ? std::vector<std::string>{} : check.checks.front().wouldDrop;
    }
    std::string prompts() const {
        std::string out;
        for (const auto& p : fe.prompts()) out += "[" + p.title + "] " + p.text + "\n";
        return out;
    }

    RecordingFrontEnd fe;
    std::uint64_t batches = 0;
};

// The star a script makes anew: dimension 2 refers to dimension 1, the fact
// table to both.
const std::vector<std::string> kSnowflake = {
    "-- $CRW Sales_fact",
    "create table Salesdim1 (id integer primary key)",
    "create table Salesdim2 (id integer primary key, d1 integer, foreign key (d1) references Salesdim1 (id))",
    "create table Sales_fact (d1 integer, d2 integer, foreign key (d1) references Salesdim1 (id), "
    "foreign key (d2) references Salesdim2 (id))",
    "insert into Salesdim1 values (1)",
    "insert into Salesdim2 values (1, 1)",
    "insert into Sales_fact values (1, 1)",
};

void makeSnowflake(const testenv::Backend& b) {
    for (std::size_t i = 1; i < kSnowflake.size(); ++i) testenv::exec(b, kSnowflake[i]);
}

TEST_P(Star, GapsInTheDimensionChainAreDroppedAndCheckNamesThem) {
    const testenv::Backend& b = GetParam();
    // What a failed run on a database that commits drops at once leaves.
    testenv::exec(b, "create table Sales_fact (old integer)");
    for (const char* t : {"Salesdim1", "Salesdim3", "Salesdim6"})
        testenv::exec(b, std::string("create table ") + t + " (old integer)");
    const std::vector<std::string> script = {"-- $CRW Sales_fact", "create table Salesdim1 (id integer)",
                                             "create table Salesdim2 (id integer)",
                                             "create table Salesdim3 (id integer)",
                                             "create table Sales_fact (id integer)"};
    EXPECT_EQ(wouldDrop(script), (std::vector<std::string>{"Sales_fact", "Salesdim1", "Salesdim3", "Salesdim6"}));
    ASSERT_TRUE(run(script, {Answer::Yes, Answer::Ok})) << prompts();
    EXPECT_FALSE(testenv::tableExists(b, "Salesdim6"));
    // A re-run finds the whole star the script made, and replaces it.
    fe.reset();
    ASSERT_TRUE(run(script, {Answer::Yes, Answer::Ok})) << prompts();
    // Nothing past the first missing number: the numbers up to it.
    EXPECT_EQ(wouldDrop(script),
              (std::vector<std::string>{"Sales_fact", "Salesdim1", "Salesdim2", "Salesdim3"}));
}

TEST_P(Star, DimensionsThatReferToEachOtherAreReplacedWhole) {
    const testenv::Backend& b = GetParam();
    makeSnowflake(b);
    ASSERT_TRUE(run(kSnowflake, {Answer::Yes, Answer::Ok})) << prompts();
    EXPECT_EQ(testenv::rowCount(b, "Sales_fact"), 1);
    // And again, from a star left half replaced: dimension 1 gone, a
    // dimension 3 past the gap referring to dimension 2.
    testenv::exec(b, "drop table Sales_fact");
    testenv::exec(b, "drop table Salesdim2");
    testenv::exec(b, "drop table Salesdim1");
    testenv::exec(b, "create table Salesdim2 (id integer primary key)");
    testenv::exec(b, "create table Salesdim3 (d2 integer, foreign key (d2) references Salesdim2 (id))");
    testenv::exec(b, "create table Sales_fact (id integer)");
    fe.reset();
    ASSERT_TRUE(run(kSnowflake, {Answer::Yes, Answer::Ok})) << prompts();
    EXPECT_FALSE(testenv::tableExists(b, "Salesdim3"));
    EXPECT_EQ(testenv::rowCount(b, "Salesdim2"), 1);
}

// A table outside the star still refers to a dimension table: everything
// else goes, and the message names the table and the database's reason.
TEST_P(Star, ATableThatCannotBeDroppedIsNamedWithTheDatabasesWords) {
    const testenv::Backend& b = GetParam();
    if (b.name == "SQLite") GTEST_SKIP() << "SQLite drops a table that others refer to";
    makeSnowflake(b);
    testenv::exec(b, "create table Keeper (d1 integer, foreign key (d1) references Salesdim1 (id))");
    run({"-- $CRW Sales_fact", "create table Sales_fact (id integer)"}, {Answer::Yes, Answer::Ok, Answer::Ok});
    const auto p = fe.prompts();
    ASSERT_GE(p.size(), 2u) << prompts();
    const std::string& text = p[1].text;
    EXPECT_NE(text.find("Line 1: "), std::string::npos) << text;
    EXPECT_NE(text.find("Table Salesdim1 could not be dropped: "), std::string::npos) << text;
    EXPECT_EQ(text.find("Salesdim2 could not"), std::string::npos) << text;
    // The database's own reason.
    const char* reason = b.name == "PostgreSQL" ? "other objects depend on it" : "foreign key constraint fails";
    EXPECT_NE(text.find(reason), std::string::npos) << text;
    EXPECT_TRUE(testenv::tableExists(b, "Salesdim1"));
    EXPECT_FALSE(testenv::tableExists(b, "Salesdim2"));
}

// pg_dump --inserts and mysqldump write a ';' after every statement.
TEST_P(Star, LinesEndingInASemicolonAreSentTogetherAndAFailureKeepsItsLine) {
    const testenv::Backend& b = GetParam();
    if (b.name == "SQLite") GTEST_SKIP() << "SQLite sends every line alone";
    std::vector<std::string> lines = {"create table t (v integer);"};
    for (int i = 0; i < 300; ++i) lines.push_back("insert into t values (" + std::to_string(i) + ");  ");
    ASSERT_TRUE(run(lines, {Answer::Ok})) << prompts();
    EXPECT_EQ(testenv::rowCount(b, "t"), 300);
    EXPECT_GT(batches, 0u);
    EXPECT_LT(batches, 30u) << "lines went one to a call";

    testenv::exec(b, "drop table t");
    lines[150] = "insert into nowhere values (1);";
    fe.reset();
    ASSERT_FALSE(run(lines, {Answer::Ok}));
    const auto p = fe.prompts();
    ASSERT_EQ(p.size(), 1u) << prompts();
    EXPECT_NE(p[0].text.find("Line 151: insert into nowhere values (1);"), std::string::npos) << p[0].text;
    EXPECT_FALSE(testenv::tableExists(b, "t") && testenv::rowCount(b, "t") > 0);
}

// Which numbers are tried past the first missing one: those the catalog
// lists (any case), or, where it does not list the fact table, numbers on
// until 16 in a row are missing.
TEST(DimensionWalk, PastTheGapByCatalogOrByTrying) {
    const dbgen::DimensionTables dims = *dbgen::DimensionTables::of("dw.Sales_fact");
    const std::set<std::string> existing = {"dw.Salesdim1", "dw.Salesdim3", "dw.Salesdim19", "dw.Salesdim40"};
    const auto walk = [&](const std::optional<dbgen::Catalog>& catalog) {
        std::vector<std::string> tried, found;
        EXPECT_TRUE(dbgen::forEachDimensionTable(dims, catalog, [&](const std::string& t) {
            tried.push_back(t);
            if (!existing.count(t)) return false;
            found.push_back(t);
            return true;
        }));
        return std::make_pair(tried, found);
    };
    dbgen::Catalog listed;
    for (const char* n : {"sales_fact", "salesdim3", "SALESDIM40", "salesdim07", "salesdim1x", "other"})
        listed.objects.push_back({"dw", n, "table", ""});
    const auto [tried, found] = walk(listed);
    EXPECT_EQ(tried, (std::vector<std::string>{"dw.Salesdim1", "dw.Salesdim2", "dw.Salesdim3", "dw.Salesdim40"}));
    // Without the fact table in the list, or without a list: trying on.
    listed.objects.erase(listed.objects.begin());
    for (const std::optional<dbgen::Catalog>& catalog : {std::optional<dbgen::Catalog>(listed),
                                                         std::optional<dbgen::Catalog>()}) {
        const auto [tried2, found2] = walk(catalog);
        EXPECT_EQ(found2, (std::vector<std::string>{"dw.Salesdim1", "dw.Salesdim3", "dw.Salesdim19"}));
        EXPECT_EQ(tried2.back(), "dw.Salesdim35");
    }
}

INSTANTIATE_TEST_SUITE_P(Db, Star, ::testing::ValuesIn(testenv::allBackends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
