// Statement lines sent together on PostgreSQL: every script gives the same
// database and the same messages as when its lines are sent one by one.
#include "db/Connection.h"
#include "generation/Generation.h"
#include "generation/Pipeline.h"
#include "support/OdbcQuery.h"
#include "support/RecordingFrontEnd.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using Answer = dbgen::FrontEnd::Answer;

namespace {

struct Outcome {
    std::vector<std::string> prompts;  // "title: text"
    std::string database;              // what the tables hold afterwards
    std::uint64_t batches = 0;
};

std::string snapshot(const testenv::Backend& b) {
    std::string out;
    for (const char* t : {"t", "u", "Sales_fact"}) {
        const auto rows = testenv::scalar(b, std::string("select coalesce(string_agg(v, ',' order by v), '') from ") + t);
        out += std::string(t) + "=" + (rows ? "[" + *rows + "]" : "absent") + " ";
    }
    return out;
}

Outcome runScript(const testenv::Backend& b, const std::vector<std::string>& lines, bool pipeline,
                  std::deque<Answer> answers) {
    testenv::reset(b);
    const std::string path = testenv::dir() + "/pipeline.sql";
    {
        std::ofstream f(path, std::ios::binary);
        for (const auto& l : lines) f << l << "\r\n";
    }
    RecordingFrontEnd fe;
    fe.answers(std::move(answers));
    dbgen::Generation run(dbgen::createOdbcConnection, fe);
    dbgen::RunRequest request{b.source, b.user, b.password, path};
    request.pipeline = pipeline;
    run.start(request);
    EXPECT_TRUE(fe.waitFinished(60s));
    run.join();
    Outcome o;
    for (const auto& p : fe.prompts()) o.prompts.push_back(p.title + ": " + p.text);
    EXPECT_TRUE(fe.unexpected().empty());
    o.database = snapshot(b);
    o.batches = run.batchesSent();
    return o;
}

std::vector<std::string> inserts(const std::string& table, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back("insert into " + table + " values ('" + std::to_string(i) + "')");
    return out;
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::vector<std::string> kTables{"create table t (v text primary key)", "create table u (v text)"};

struct ScriptCase {
    const char* name;
    std::vector<std::string> lines;
    std::deque<Answer> answers;
    bool batched;  // lines really went together
};

std::vector<ScriptCase> cases() {
    return {
        {"Success", concat({kTables, inserts("t", 0, 250), inserts("u", 0, 30)}), {Answer::Ok}, true},
        {"FailingLineStartsABatch", concat({kTables, {"insert into nowhere values ('x')"}, inserts("t", 0, 20)}),
         {Answer::Ok}, true},
        {"FailingLineMidBatch", concat({kTables, inserts("t", 0, 10), {"insert into nowhere values ('x')"},
                                        inserts("t", 10, 20)}),
         {Answer::Ok}, true},
        {"FailingLineEndsTheScript", concat({kTables, inserts("t", 0, 10), {"insert into nowhere values ('x')"}}),
         {Answer::Ok}, true},
        {"DuplicateKeyMidBatch", concat({kTables, inserts("t", 0, 10), {"insert into t values ('3')"},
                                         inserts("u", 0, 10)}),
         {Answer::Ok}, true},
        {"SyntaxErrorMidBatch", concat({kTables, inserts("t", 0, 10), {"insert into t values ('x'"},
                                        inserts("u", 0, 10)}),
         {Answer::Ok}, true},
        {"SyntaxErrorInALaterBatch", concat({kTables, inserts("t", 0, 150), {"insert intu u values ('x')"}}),
         {Answer::Ok}, true},
        {"TrailingComment", concat({kTables, {"insert into t values ('a') -- the next line must still run",
                                              "insert into t values ('b')"}}),
         {Answer::Ok}, true},
        {"QuotedSemicolonAndCommentMarks",
         concat({kTables, {"insert into t values ('a;b -- c /* d')", "insert into \"u\" values ('e'';f')"}}),
         {Answer::Ok}, true},
        {"UnbalancedQuoteFailsAlone", concat({kTables, {"insert into t values ('a)", "insert into t values ('b')"}}),
         {Answer::Ok}, true},
        {"DollarQuotedBody",
         concat({kTables, {"do $body$ begin insert into t values ('d1'); insert into t values ('d2'); end $body$",
                           "insert into u values ('after')"}}),
         {Answer::Ok}, true},
        {"CommitLineInTheScript",
         concat({kTables, inserts("t", 0, 3), {"commit"}, inserts("u", 0, 3), {"insert into nowhere values (1)"}}),
         {Answer::Ok}, true},
        {"DirectiveSeesTheLineBeforeIt",
         concat({kTables, {"create table Sales_fact (v text)", "insert into Sales_fact values ('old')",
                           "-- $CRW Sales_fact", "create table Sales_fact (v text)",
                           "insert into Sales_fact values ('new')"}}),
         {Answer::Yes, Answer::Ok}, true},
    };
}

class Pipelined : public ::testing::TestWithParam<ScriptCase> {
protected:
    void SetUp() override {
        if (!testenv::postgres()) GTEST_SKIP() << "no PostgreSQL server";
    }
};

TEST_P(Pipelined, SameDatabaseAndMessagesAsLineByLine) {
    const testenv::Backend pg = testenv::backends()[1];
    const ScriptCase& c = GetParam();
    const Outcome alone = runScript(pg, c.lines, false, c.answers);
    const Outcome together = runScript(pg, c.lines, true, c.answers);
    EXPECT_EQ(alone.batches, 0u);
    EXPECT_EQ(together.batches > 0, c.batched);
    EXPECT_EQ(together.database, alone.database);
    EXPECT_EQ(together.prompts, alone.prompts);
}

INSTANTIATE_TEST_SUITE_P(Scripts, Pipelined, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PipelinedRun, AbortInTheMiddleLeavesNothing) {
    if (!testenv::postgres()) GTEST_SKIP() << "no PostgreSQL server";
    const testenv::Backend pg = testenv::backends()[1];
    testenv::reset(pg);
    const std::string path = testenv::dir() + "/abort.sql";
    {
        std::ofstream f(path, std::ios::binary);
        f << "create table t (v text)\r\n";
        for (int i = 0; i < 200000; ++i) f << "insert into t values ('" << i << "')\r\n";
    }
    RecordingFrontEnd fe;
    dbgen::Generation run(dbgen::createOdbcConnection, fe);
    run.start({pg.source, pg.user, pg.password, path});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (run.batchesSent() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_GE(run.batchesSent(), 3u);
    run.requestAbort();
    ASSERT_TRUE(fe.waitFinished(10s));
    run.join();
    EXPECT_TRUE(fe.prompts().empty());
    EXPECT_FALSE(testenv::tableExists(pg, "t"));
}

TEST(JoinableLine, OnlyLinesCompleteOnTheirOwn) {
    struct Case {
        const char* line;
        bool joinable;
    } cases[] = {
        {"insert into t values (1)", true},
        {"insert into t values ('a;b') -- c; d", true},
        {"insert into \"odd;name\" values (1)", true},
        {"select 1 /* a /* nested */ ; */", true},
        {"do $$ begin perform 1; end $$", true},
        {"do $f$ begin perform '$$'; end $f$", true},
        {"select $1", true},
        {"insert into t values (1); insert into t values (2)", false},
        {"insert into t values ('open)", false},
        {"select \"open", false},
        {"select 1 /* open", false},
        {"do $$ begin", false},
        {"insert into t values (E'a\\'b')", false},
        {"  BEGIN", false},
        {"commit", false},
        {"Rollback to savepoint x", false},
        {"set transaction isolation level serializable", false},
        {"set search_path = x", true},
        {"copy t from stdin", false},
        {"", false},
        {"   -- only a comment", false},
    };
    for (const Case& c : cases) EXPECT_EQ(dbgen::joinableLine(c.line), c.joinable) << c.line;
}

}  // namespace
