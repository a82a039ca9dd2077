// Statement lines sent together on PostgreSQL: every script gives the same
// database and the same messages as when its lines are sent one by one.
#include "db/Connection.h"
#include "db/Databases.h"
#include "generation/Generation.h"
#include "words/Words.h"
#include "script/LineLexer.h"
#include "script/TableNames.h"
#include "support/OdbcQuery.h"
#include "support/RecordingFrontEnd.h"
#include "support/ScriptFile.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using Answer = dbgen::FrontEnd::Answer;

namespace {

// Why a line is refused, in words; "" when it may be sent.
std::string refusalText(const dbgen::LineCheck& check) {
    return check.refusal ? dbgen::cause(check.refusal.error()) : std::string();
}

struct Finished {
    bool committed = false;
    std::uint64_t batches = 0;
};

// A run of the script to its end, every question answered OK.
Finished runToTheEnd(const testenv::Backend& b, const std::string& path, std::chrono::seconds limit) {
    RecordingFrontEnd fe;
    fe.answers({Answer::Ok});
    dbgen::Generation run(dbgen::createOdbcConnection, fe);
    run.start({b.source, b.user, b.password, path});
    EXPECT_TRUE(fe.waitFinished(limit)) << "the run hangs";
    run.join();
    return {run.committed(), run.batchesSent()};
}

TEST(PipelinedRun, AbortInTheMiddleLeavesNothing) {
    if (!testenv::postgres()) GTEST_SKIP() << "no PostgreSQL server";
    const testenv::Backend pg = testenv::backends()[1];
    testenv::reset(pg);
    std::vector<std::string> lines{"create table t (v text)"};
    for (int i = 0; i < 200000; ++i) lines.push_back("insert into t values ('" + std::to_string(i) + "')");
    const std::string path = testenv::writeScript(lines, "abort.sql");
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

// The script is read ahead of the run: a line the reader cannot take is
// told after every line before it has run (also lines waiting to be sent
// together), and a line before it that fails is told first; nothing is
// committed either way.
TEST(PipelinedRun, ReadingAheadKeepsTheOrderOfFailures) {
    struct Case {
        const char* name;
        int failingSqlAt;  // 0: none
        const char* told;
        std::uint64_t ran;
    };
    const Case cases[] = {{"not text at line 1002", 0, "Line 1002", 1001},
                          {"a failing line before it", 600, "Line 600", 599}};
    for (const testenv::Backend& b : testenv::backends()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(b.name + ": " + c.name);
            testenv::reset(b);
            std::vector<std::string> lines{"create table t (v integer)"};
            for (int i = 2; i <= 1001; ++i)
                lines.push_back(i == c.failingSqlAt ? "insert into nowhere values (1)"
                                                    : "insert into t values (" + std::to_string(i) + ")");
            lines.push_back("insert into t values (1002) -- \xff");
            lines.back().replace(lines.back().size() - 4, 4, "\xff");
            for (int i = 1003; i <= 1500; ++i) lines.push_back("insert into t values (" + std::to_string(i) + ")");
            const std::string path = testenv::writeScript(lines, "ahead.sql");
            RecordingFrontEnd fe;
            fe.answers({Answer::Ok});
            dbgen::Generation run(dbgen::createOdbcConnection, fe);
            run.start({b.source, b.user, b.password, path});
            ASSERT_TRUE(fe.waitFinished(60s)) << "the run hangs";
            run.join();
            EXPECT_FALSE(run.committed());
            ASSERT_EQ(fe.prompts().size(), 1u);
            EXPECT_NE(fe.prompts()[0].text.find(c.told), std::string::npos) << fe.prompts()[0].text;
            EXPECT_EQ(run.statementsRun(), c.ran);
            EXPECT_FALSE(testenv::tableExists(b, "t"));
        }
    }
}

// Seen from another session, a successful run is the database's own client
// running the script in one transaction: on PostgreSQL one transaction id
// (a savepoint that writes would take one more each), on MariaDB no
// savepoint, whose failure in a transaction that holds a table of a
// non-transactional engine would fail a valid script.
TEST(PipelinedRun, ASuccessfulRunTakesOneTransactionIdAndSetsNoSavepoint) {
    std::vector<std::string> lines{"create table t (v integer)", "insert into kept values (1)"};
    for (int i = 0; i < 1500; ++i) lines.push_back("insert into t values (" + std::to_string(i) + ")");
    for (int i = 0; i < 30; ++i) lines.push_back("update t set v = v + 1 where v = " + std::to_string(i));
    const std::string path = testenv::writeScript(lines, "invisible.sql");
    const auto runIt = [&](const testenv::Backend& b) {
        const Finished run = runToTheEnd(b, path, 120s);
        EXPECT_TRUE(run.committed);
        EXPECT_GT(run.batches, 10u);
        EXPECT_EQ(testenv::rowCount(b, "t"), 1500);
    };
    if (testenv::postgres()) {
        const testenv::Backend pg = testenv::backends()[1];
        testenv::reset(pg);
        testenv::exec(pg, "create table kept (v integer)");
        const std::string next = "select txid_snapshot_xmax(txid_current_snapshot())";
        const long before = std::stol(testenv::scalar(pg, next).value_or("0"));
        runIt(pg);
        EXPECT_EQ(std::stol(testenv::scalar(pg, next).value_or("0")) - before, 1) << "transaction ids taken";
    }
    if (testenv::mariadb()) {
        const testenv::Backend my = *testenv::mariadb();
        testenv::reset(my);
        testenv::exec(my, "create table kept (v integer) engine=Aria");
        const std::string savepoints =
            "select variable_value from information_schema.global_status where variable_name = 'COM_SAVEPOINT'";
        const long before = std::stol(testenv::scalar(my, savepoints).value_or("0"));
        runIt(my);
        EXPECT_EQ(std::stol(testenv::scalar(my, savepoints).value_or("0")) - before, 0) << "savepoints set";
        EXPECT_EQ(testenv::rowCount(my, "kept"), 1);
    }
}

// A call holds the progress bar still until it returns: calls shrink to a
// line when lines are slow, so the bar moves with each of them.
TEST(PipelinedRun, SlowLinesGoOneToACall) {
    if (!testenv::postgres()) GTEST_SKIP() << "no PostgreSQL server";
    const testenv::Backend pg = testenv::backends()[1];
    testenv::reset(pg);
    testenv::exec(pg, "create table t (v integer)");
    constexpr int kLines = 12;
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) lines.push_back("insert into t select " + std::to_string(i) + " from pg_sleep(0.3)");
    const Finished run = runToTheEnd(pg, testenv::writeScript(lines, "slow.sql"), 60s);
    EXPECT_TRUE(run.committed);
    // The first call is small; every later one carries a single line.
    EXPECT_GE(run.batches, static_cast<std::uint64_t>(kLines - dbgen::Generation::kFirstCallLines + 1));
    EXPECT_EQ(testenv::rowCount(pg, "t"), kLines);
}

// PostgreSQL does not tell which line of a long call failed, and the
// call's lines run again alone. Here the call's first run advanced a
// sequence, so running it again fails earlier with another error: that
// error is never blamed on its line, which is undone and passed by, and
// the line that fails with the call's own error is named.
TEST(PipelinedRun, LineRunAgainFromAnAdvancedSequenceIsNotBlamed) {
    if (!testenv::postgres()) GTEST_SKIP() << "no PostgreSQL server";
    const testenv::Backend pg = testenv::backends()[1];
    testenv::reset(pg);
    testenv::exec(pg, "create table t (v integer)");
    testenv::exec(pg, "create table s (id serial primary key, v text)");
    testenv::exec(pg, "insert into s (id, v) values (4, 'there')");
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) lines.push_back("insert into t values (" + std::to_string(i) + ")");
    for (const char* v : {"a", "b", "c"}) lines.push_back(std::string("insert into s (v) values ('") + v + "')");
    const std::size_t failing = lines.size() + 1;
    lines.push_back("insert into nowhere values (1)");
    for (int i = 0; i < 40; ++i) lines.push_back("insert into t values (" + std::to_string(i) + ")");
    RecordingFrontEnd fe;
    fe.answers({Answer::Ok});
    dbgen::Generation run(dbgen::createOdbcConnection, fe);
    run.start({pg.source, pg.user, pg.password, testenv::writeScript(lines, "block.sql")});
    ASSERT_TRUE(fe.waitFinished(60s));
    run.join();
    EXPECT_FALSE(run.committed());
    ASSERT_EQ(fe.prompts().size(), 1u);
    const std::string text = fe.prompts()[0].text;
    EXPECT_NE(text.find("\"nowhere\" does not exist"), std::string::npos) << text;
    EXPECT_EQ(text.find("duplicate key"), std::string::npos) << text;
    EXPECT_NE(text.find("Line " + std::to_string(failing) + ":"), std::string::npos) << text;
    EXPECT_EQ(testenv::rowCount(pg, "t"), 0);
    EXPECT_EQ(testenv::rowCount(pg, "s"), 1);
}

// The dialects as the database modules define them.
dbgen::SqlDialect postgresDialect() { return dbgen::postgresqlTraits().dialect; }
dbgen::SqlDialect mariadbDialect() { return dbgen::mariadbTraits().dialect; }
dbgen::SqlDialect sqliteDialect() { return dbgen::sqliteTraits().dialect; }

// Where a statement over several lines ends: at a ';' of its own, not one in
// a literal, a comment or a routine's body.
TEST(LineLexer, AStatementEndsAtItsOwnSemicolon) {
    const struct {
        const char* text;
        bool ends;
    } cases[] = {
        {"create table t (a int);", true},
        {"insert into t values ('a;')", false},
        {"insert into t values ('a;\n');", true},
        {"insert into t values (1); -- done", true},
        {"insert into t values (1); insert", false},
        {"create function f() returns int as $$ select 1; $$", false},
        {"create function f() returns int as $$ select 1; $$ language sql;", true},
        {"create procedure p() begin atomic insert into t values (1);", false},
        {"create procedure p() begin atomic insert into t values (1); end;", true},
        {"/* x; */", false},
        {"select 1 /* open;", false},
    };
    for (const auto& c : cases) {
        const dbgen::LineCheck check = dbgen::checkLine(c.text, postgresDialect(), dbgen::JoinKinds::None);
        EXPECT_EQ(check.terminated, c.ends) << c.text;
    }
}

// Joined only when a second parser could not read the line differently
// beside others, and only statements of the kinds scripts are made of.
TEST(CheckLine, JoinsOnlyPlainStatementsOfAllowedKinds) {
    using dbgen::JoinKinds;
    struct Case {
        std::string line;
        bool joinable;
    } cases[] = {
        {"insert into t values (1)", true},
        {"INSERT INTO t VALUES ('a;b', 'c -- d', 'e /* f', 'it''s', '$1 ? {fn x}')", true},
        {"insert into \"odd;name\" values (1)", true},
        {"update t set v = v + 1 where id = 3", true},
        {"delete from t where v = 'x'", true},
        {"create table t (id integer primary key, v varchar(20))", true},
        {"create unique index t_v on t (v)", true},
        {"create or replace view w as select * from t", true},
        {"create temporary table t2 (a int)", true},
        {"create sequence s", true},
        {"alter table t add column w integer", true},
        {"drop table t", true},
        {"comment on table t is 'facts'", true},
        {"grant select on t to public", true},
        {"revoke select on t from public", true},
        // not a kind of line scripts are made of, or one that returns rows
        {"select 1", false},
        {"insert into t values (1) returning id", false},
        {"with x as (select 1) insert into t select * from x", false},
        {"create index concurrently i on t (v)", false},
        {"drop index concurrently i", false},
        {"create materialized view m as select 1", false},
        {"create function f() returns int language sql begin atomic select 1; end", false},
        {"set search_path = x", false},
        {"do $$ begin perform 1; end $$", false},
        {"truncate t", false},
        {"vacuum t", false},
        // what a driver or the server could read differently beside other lines
        // one statement and its terminator, as dumps write them
        {"insert into t values (1);", true},
        {"insert into t values (1) ;  ", true},
        {"update t set v = ';' where v = 'x';", true},
        {"create table t (a int);", true},
        {"insert into t values (1);;", false},
        {"insert into t values (1); -- a comment", false},
        {"insert into t values (1) returning id;", false},
        {"select 1;", false},
        {";", false},
        {"insert into t values (1); insert into t values (2)", false},
        {"insert into t values (1); insert into t values (2);", false},
        {"insert into t values (1) -- a comment", false},
        {"insert into t values (1) /* a comment */", false},
        {"insert into t values ($1)", false},
        {"insert into t values (? + 1)", false},
        {"insert into t values ({fn ucase('a')})", false},
        {"insert into _$a$ values (1)", false},
        {"insert into \"q?\" values (1)", false},
        {"insert into t values (E'a\\'b')", false},
        {"insert into t values ('a\\b')", false},
        {std::string("insert into t values ('a\0b')", 28), false},
        {std::string("delete from t\0 where a = 5", 26), false},
        {"insert into t values ('a\nb')", false},
        {"insert into t values (1)\r-- c", false},
        {"insert into t values (1 # 2)", false},
        {"insert into `t` values (1)", false},
        // not complete on its own
        {"insert into t values ('open)", false},
        {"insert into \"open values (1)", false},
        {"", false},
        {"   ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dbgen::checkLine(c.line, postgresDialect(), JoinKinds::DataAndSchemaChanges).joinable, c.joinable)
            << c.line;
    // Where only data changes may be joined, and in MariaDB's reading.
    EXPECT_TRUE(dbgen::checkLine("insert into t values (1)", mariadbDialect(), JoinKinds::DataChanges).joinable);
    EXPECT_FALSE(dbgen::checkLine("create table t (a int)", mariadbDialect(), JoinKinds::DataChanges).joinable);
    EXPECT_FALSE(dbgen::checkLine("insert into t values (1)", postgresDialect(), JoinKinds::None).joinable);
    EXPECT_TRUE(dbgen::checkLine("insert into t values (1);", mariadbDialect(), JoinKinds::DataChanges).joinable);
    // Sent beside other lines without its terminator: a call holds no empty statement.
    EXPECT_EQ(dbgen::joinedText("insert into t values (';') ;\t "), "insert into t values (';') ");
    EXPECT_EQ(dbgen::joinedText("insert into t values (1)"), "insert into t values (1)");
}

// Anywhere outside literals and comments, in every database's reading.
TEST(CheckLine, RefusesLinesThatEndTheRunsTransactionOrWaitForAStream) {
    struct Case {
        const char* line;
        const char* refusedFor;  // "" when the line may be sent
    } cases[] = {
        {"commit", "commit"},
        {"  COMMIT WORK", "commit work"},
        {"end", "end"},
        {"end transaction", "end transaction"},
        {"rollback", "rollback"},
        {"rollback prepared 'x'", "rollback prepared"},
        {"abort", "abort"},
        {"begin", "begin"},
        {"begin transaction", "begin transaction"},
        {"start transaction", "start transaction"},
        {"prepare transaction 'x'", "prepare transaction"},
        {"commit prepared 'x'", "commit prepared"},
        {"insert into t values (1); commit", "commit"},
        {"insert into t values (1);commit;", "commit"},
        {"set autocommit = 1", "set autocommit"},
        {"SET @@autocommit=1", "set autocommit"},
        {"xa start 'x'", "xa start"},
        {"copy t from stdin", "COPY"},
        {"copy t to STDOUT with csv", "COPY"},
        {"\\copy t from 'x.csv'", "(\\copy)"},
        {"  DELIMITER ;;", "(delimiter)"},
        {"delimiters (1)", ""},
        {"rollback to savepoint a", ""},
        {"rollback work to a", ""},
        {"savepoint a", ""},
        {"insert into t values ('commit'); select 'rollback'", ""},
        {"insert into t (commit) values (1)", ""},
        {"select 1 -- ; commit", ""},
        {"select 1 /* ; commit */", ""},
        {"do $$ begin insert into t values (1); end $$", ""},
        {"create table commit_log (a int)", ""},
        {"copy t from '/srv/t.csv'", ""},
        {"create trigger tr after insert on t begin insert into u values (1); end", ""},
        {"create trigger tr after insert on t begin insert into u values (1); end; commit", "commit"},
        {"create trigger tr after insert on t for each row begin if new.a then set @x = 1; end if; end",
         ""},
    };
    for (const Case& c : cases) {
        const std::string why = refusalText(dbgen::checkLine(c.line, postgresDialect(), dbgen::JoinKinds::None));
        if (*c.refusedFor == '\0') {
            EXPECT_EQ(why, "") << c.line;
        } else {
            EXPECT_NE(why.find(c.refusedFor), std::string::npos) << c.line << " -> " << why;
            EXPECT_FALSE(dbgen::checkLine(c.line, postgresDialect(), dbgen::JoinKinds::DataAndSchemaChanges).joinable);
        }
    }
    // Each database's own quoting decides where a literal ends.
    EXPECT_EQ(refusalText(dbgen::checkLine("select $a$; commit; $a$", postgresDialect(), dbgen::JoinKinds::None)), "");
    EXPECT_NE(refusalText(dbgen::checkLine("select $a$; commit; $a$", mariadbDialect(), dbgen::JoinKinds::None)), "");
    EXPECT_NE(refusalText(dbgen::checkLine("select 'a\\'; commit; --'", postgresDialect(), dbgen::JoinKinds::None)), "");
    EXPECT_EQ(refusalText(dbgen::checkLine("select 'a\\'; commit; --'", mariadbDialect(), dbgen::JoinKinds::None)), "");
    EXPECT_NE(refusalText(dbgen::checkLine("select E'\\''; commit", postgresDialect(), dbgen::JoinKinds::None)), "");
    EXPECT_EQ(refusalText(dbgen::checkLine("select 1 # ; commit", mariadbDialect(), dbgen::JoinKinds::None)), "");
    EXPECT_NE(refusalText(dbgen::checkLine("select 1 # x\n; commit", mariadbDialect(), dbgen::JoinKinds::None)), "");
}

// Each database's reading of what looks like a comment or a name: a line is
// refused where the server would run the statement, in that database only.
TEST(CheckLine, ReadsCodeWhereTheServerDoes) {
    struct Case {
        const char* line;
        const char* mariadb;  // what the refusal names there; "" when the line may be sent
        const char* postgres;
        const char* sqlite;
    } cases[] = {
        {"/*!commit*/", "commit", "", ""},
        {"/*M!100000 commit */", "commit", "", ""},
        {"/*!40101 set autocommit=1*/", "set autocommit", "", ""},
        {"insert into t values (1) /*! ; commit */", "commit", "", ""},
        {"insert into t values (1--1); commit", "commit", "", ""},
        {"insert into t values (1-- 1); commit", "", "", ""},
        {"insert into t values (1--\t1); commit", "", "", ""},
        {"insert into t values (1) --", "", "", ""},
        {"create table begin (a int); commit", "commit", "commit", "commit"},
        {"create table tb (begin int); commit", "commit", "commit", "commit"},
        {"create table t (a int, b text default 'begin'); commit", "commit", "commit", "commit"},
        {"create trigger tr after insert on t begin insert into u values (1); commit; end", "", "", ""},
        {"create definer=`u`@`h` procedure p() begin select 1; commit; end", "", "", ""},
        {"create or replace function f() returns int begin return 1; end; commit", "commit", "commit", "commit"},
        {"values (1)", "values", "", ""},
        {"(values (1))", "values", "", ""},
        {"optimize table t", "optimize table", "", ""},
        {"repair table t", "repair table", "", ""},
        {"handler t read first", "handler t", "", ""},
        {"handler t open", "", "", ""},
        {"xa recover", "xa recover", "xa recover", "xa recover"},
        {"cache index t in k", "cache index", "", ""},
        {"load index into cache t", "load index", "", ""},
        {"help 'select'", "help", "", ""},
        {"insert into t values (1); values (2)", "values", "", ""},
        {"load data local infile '/home/u/secret' into table t", "local", "", ""},
        {"/*!load data local infile '/x' into table t*/", "local", "", ""},
        {"load data infile '/srv/t.csv' into table t", "", "", ""},
        {"select 'values (1)', 'optimize'", "", "", ""},
        {"/*M!999999 select 1*/ handler t read first", "handler t", "", ""},
        {"/*!99999 commit */", "commit", "", ""},
        {"/*!select 1*/", "starts inside", "", ""},
        {"/*!40101 set names utf8 */", "", "", ""},
        {"/*!40101 set @old = @@sql_mode */", "", "", ""},
    };
    for (const Case& c : cases) {
        const std::pair<const char*, dbgen::SqlDialect> readings[] = {
            {c.mariadb, mariadbDialect()}, {c.postgres, postgresDialect()}, {c.sqlite, sqliteDialect()}};
        for (const auto& [expected, dialect] : readings) {
            const dbgen::LineCheck check = dbgen::checkLine(c.line, dialect, dbgen::JoinKinds::DataChanges);
            if (*expected == '\0') {
                EXPECT_EQ(refusalText(check), "") << c.line;
            } else {
                EXPECT_NE(refusalText(check).find(expected), std::string::npos) << c.line << " -> " << refusalText(check);
                EXPECT_FALSE(check.joinable) << c.line;
            }
        }
    }
}

// Which lines the database may commit by itself: table and rights
// statements, not those of temporary tables.
TEST(CheckLine, TellsStatementsTheDatabaseCommits) {
    for (const char* line : {"create table t (a int)", "drop table t", "alter table t add b int", "rename table a to b",
                             "truncate table t", "grant select on t to u", "insert into t values (1); drop table u",
                             "create or replace view v as select 1"})
        EXPECT_TRUE(dbgen::checkLine(line, mariadbDialect(), dbgen::JoinKinds::None).commitsItself) << line;
    for (const char* line : {"create temporary table t (a int)", "drop temporary table t",
                             "create or replace temporary table t (a int)", "set @x = 1", "select 1",
                             "insert into t values (1)", "call p()"})
        EXPECT_FALSE(dbgen::checkLine(line, mariadbDialect(), dbgen::JoinKinds::None).commitsItself) << line;
}

// A line that is one table statement gives the database one result, so a
// check of the run's own may follow it in the same call.
TEST(CheckLine, TellsALineThatIsOneTableStatement) {
    for (const char* line : {"create table t (a int)", "create table t (a int);", "drop table t; -- gone",
                             "alter table t add b int  ;  ", "create procedure p() begin select 1; select 2; end"})
        EXPECT_TRUE(dbgen::checkLine(line, mariadbDialect(), dbgen::JoinKinds::None).oneTableStatement) << line;
    for (const char* line : {"create table a (x int); create table b (y int)", "create table t (a int", "call p()",
                             "insert into t values (1)", "set @x = 1", "select 1", "commit",
                             "/*!40101 create table t (a int) */", "create table t (a int) ; rollback"})
        EXPECT_FALSE(dbgen::checkLine(line, mariadbDialect(), dbgen::JoinKinds::None).oneTableStatement) << line;
}


// Each database's own identifier quoting, and nothing else.
TEST(TableName, IdentifiersOnly) {
    dbgen::SqlDialect sqlite;
    sqlite.backtickNames = sqlite.bracketNames = true;
    const dbgen::SqlDialect pg = postgresDialect(), maria = mariadbDialect();
    struct Case {
        const char* name;
        bool onPg, onMaria, onSqlite;
    } cases[] = {
        {"Sales_fact", true, true, true},
        {" Sales_fact ", true, true, true},
        {"dw.Sales_fact", true, true, true},
        {"\"Odd name\"", true, true, true},
        {"\"a\"\"b\".\"c\"", true, true, true},
        {"Ventes_été", true, true, true},
        {"t$1", true, true, true},
        {"[Sales fact]", false, false, true},
        {"dw.[Sales fact]", false, false, true},
        {"`Sales fact`", false, true, true},
        {"`a``b`.`c`", false, true, true},
        {"[a]]b]", false, false, false},
        {"[a", false, false, false},
        {"[]", false, false, false},
        {"``", false, false, false},
        {"`open", false, false, false},
        {"`a`b", false, false, false},
        {"[a] ; commit", false, false, false},
        {"`x` where 1", false, false, false},
        {"", false, false, false},
        {"   ", false, false, false},
        {"Sales_fact; commit", false, false, false},
        {"Sales_fact where load_extension('x.so') is null", false, false, false},
        {"a.b.c", false, false, false},
        {"bad name(", false, false, false},
        {"\"open", false, false, false},
        {"\"\"", false, false, false},
        {"1abc", false, false, false},
        {"a..b", false, false, false},
        {"a\tb", false, false, false},
        {"'t'", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dbgen::isTableName(c.name, pg), c.onPg) << c.name;
        EXPECT_EQ(dbgen::isTableName(c.name, maria), c.onMaria) << c.name;
        EXPECT_EQ(dbgen::isTableName(c.name, sqlite), c.onSqlite) << c.name;
    }
}

// The five characters come off the table's own name, inside its quotes and
// after its schema; the result is a name in the same quoting.
TEST(TableName, DimensionTablesOfEveryQuoting) {
    struct Case {
        const char* fact;
        const char* firstDimension;  // nullptr: none
    } cases[] = {
        {"Sales_fact", "Salesdim1"},
        {" Sales_fact ", " Sales_dim1"},  // blanks after an unquoted name count
        {"dw.Sales_fact", "dw.Salesdim1"},
        {"\"Sales fact\"", "\"Salesdim1\""},
        {"[Sales fact]", "[Salesdim1]"},
        {"`Sales fact` ", "`Salesdim1`"},
        {"dw.[Sales fact]", "dw.[Salesdim1]"},
        {"[dw].`Sales_fact`", "[dw].`Salesdim1`"},
        {"\"a\"\"b_fact\"", "\"a\"\"bdim1\""},
        {"`x``_fact`", "`x``dim1`"},
        {"\"fact\"\"\"", "\"dim1\""},
        {"Ventes_faîte", "Ventes_dim1"},  // characters, not bytes
        {"dw.fact", nullptr},
        {"[fact]", nullptr},
        {"fact", nullptr},
        {"_fact", "dim1"},
    };
    for (const Case& c : cases) {
        const std::optional<dbgen::DimensionTables> dims = dbgen::DimensionTables::of(c.fact);
        if (!c.firstDimension) {
            EXPECT_FALSE(dims) << c.fact;
            continue;
        }
        ASSERT_TRUE(dims) << c.fact;
        EXPECT_EQ(dims->name(1), c.firstDimension) << c.fact;
    }
    EXPECT_EQ(dbgen::DimensionTables::of("[Sales fact]")->name(12), "[Salesdim12]");
}

}  // namespace

namespace {

// The bar shows what has run: lines waiting in a call that has not returned
// do not count yet.
TEST(PipelinedRun, ProgressFollowsWhatHasRun) {
    if (!testenv::postgres()) GTEST_SKIP() << "no PostgreSQL server";
    const testenv::Backend pg = testenv::backends()[1];
    testenv::reset(pg);
    const std::string first = "create table t (v text)";
    std::vector<std::string> lines{first, "insert into t select 'slow' from pg_sleep(1.5)"};
    for (int i = 0; i < 60; ++i) lines.push_back("insert into t values ('" + std::to_string(i) + "')");
    const std::string path = testenv::writeScript(lines, "progress.sql");
    RecordingFrontEnd fe;
    fe.answers({Answer::Ok});
    dbgen::Generation run(dbgen::createOdbcConnection, fe);
    run.start({pg.source, pg.user, pg.password, path});
    std::this_thread::sleep_for(700ms);
    EXPECT_LE(run.progressValue(), static_cast<double>(first.size())) << "lines still running counted as done";
    ASSERT_TRUE(fe.waitFinished(30s));
    run.join();
    EXPECT_TRUE(run.committed());
    EXPECT_GT(run.batchesSent(), 0u);
    EXPECT_GT(run.progressValue(), run.progressMax() * 0.9);
}

}  // namespace
