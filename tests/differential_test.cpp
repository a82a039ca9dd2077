// Lines sent together against one line per call, and both against the
// database's own client running the script in one transaction (psql -1 with
// ON_ERROR_STOP; the mariadb client with autocommit off, then commit),
// on the same scripts: the same outcome, the same first failing line with
// its SQLSTATE (and, between the two modes, the same messages), and the same
// database afterwards, dumped by the database's own dump tool. A failed run
// must leave the database exactly as it was before.
// Hand-written scripts cover every case the joining rules are about; a seeded
// mixer adds random scripts (DBGEN_DIFF_SEED repeats one).
#include "db/Connection.h"
#include "app/RunMessages.h"
#include "generation/Generation.h"
#include "support/OdbcQuery.h"
#include "support/ScriptFile.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>

using namespace std::chrono_literals;

namespace {

// Answers Yes to every question and OK to every message, and records them.
class Answering final : public MessageFrontEnd {
public:
    Answer ask(const std::string& title, const std::string& prompt, Buttons buttons) override {
        std::lock_guard<std::mutex> lock(m_);
        prompts_.push_back((title.empty() ? "-" : title) + ": " + prompt);
        return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
    }
    void runBusy() override {}
    void runIdle() override {}
    void afterRun() override {
        std::lock_guard<std::mutex> lock(m_);
        finished_ = true;
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, 60s, [this] { return finished_; });
    }
    std::vector<std::string> prompts() {
        std::lock_guard<std::mutex> lock(m_);
        return prompts_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool finished_ = false;
    std::vector<std::string> prompts_;
};

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The whole database as its dump tool writes it, without what no rollback
// undoes (sequence positions) and without comments.
std::string dump(const testenv::Backend& b) {
    std::string raw;
    if (b.name == "PostgreSQL") {
        const testenv::PgLogin* pg = testenv::postgres();
        raw = commandOutput("PGPASSWORD='" + pg->password + "' \"$(ls -d /usr/lib/postgresql/*/bin | sort -V | " +
                            "tail -1)/pg_dump\" -h 127.0.0.1 -p " + pg->port + " -U " + pg->user + " " +
                            pg->database + " 2>&1");
    } else {
        raw = commandOutput("MYSQL_PWD='" + b.password + "' mariadb-dump --no-defaults --skip-dump-date " +
                            "--skip-comments -h 127.0.0.1 -P " + std::getenv("DBGEN_MARIADB_PORT") + " -u " + b.user +
                            " " + std::getenv("DBGEN_MARIADB_DATABASE") + " 2>&1");
    }
    std::istringstream in(raw);
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.empty() || line.rfind("--", 0) == 0 || line.rfind("\\restrict", 0) == 0 ||
            line.rfind("\\unrestrict", 0) == 0 || line.find("pg_catalog.setval") != std::string::npos ||
            line.find("AUTO_INCREMENT=") != std::string::npos)
            continue;
        out += line + "\n";
    }
    EXPECT_FALSE(out.empty());
    return out;
}

struct Outcome {
    bool committed = false;
    std::vector<std::string> prompts;
    std::string database;
    std::uint64_t batches = 0;
};

struct Script {
    std::string name;
    std::vector<std::string> setup;  // run with autocommit before each run
    std::vector<std::string> lines;
    // Only the outcome and the database are compared: the lines pass alone,
    // so only the call can name where it failed.
    bool sameFailingLine = true;
    std::string source;  // the data source, when not the backend's own
    // Run by another session in a transaction held open while the script runs.
    std::vector<std::string> otherSession;
};

// A fresh database with the script's tables.
void setUp(const testenv::Backend& b, const Script& s) {
    testenv::reset(b);
    for (const std::string& sql : s.setup) testenv::exec(b, sql);
}

// The other session's transaction, if the script has one, held open until
// endSession (a dump taken meanwhile would wait for its locks).
std::unique_ptr<dbgen::Connection> holdOtherSession(const testenv::Backend& b, const Script& s) {
    std::unique_ptr<dbgen::Connection> other;
    if (!s.otherSession.empty()) {
        other = dbgen::createOdbcConnection();
        other->Open(b.source, b.user, b.password);
        other->BeginTrans();
        for (const std::string& sql : s.otherSession) other->Execute(sql);
    }
    return other;
}

void endSession(std::unique_ptr<dbgen::Connection>& other) {
    if (!other) return;
    other->RollbackTrans();
    other->Close();
}

Outcome run(const testenv::Backend& b, const Script& s, bool together, std::string* before) {
    setUp(b, s);
    *before = dump(b);
    const std::string path = testenv::writeScript(s.lines, "differential.sql");
    std::unique_ptr<dbgen::Connection> other = holdOtherSession(b, s);
    Answering fe;
    dbgen::Generation g(dbgen::createOdbcConnection, fe);
    dbgen::RunRequest request{s.source.empty() ? b.source : s.source, b.user, b.password, path};
    request.pipeline = together;
    g.start(request);
    EXPECT_TRUE(fe.wait());
    g.join();
    endSession(other);
    Outcome o;
    o.committed = g.committed();
    o.prompts = fe.prompts();
    o.database = dump(b);
    o.batches = g.batchesSent();
    return o;
}

// How a run ended, as the user is told: committed, or the first failing
// line and the SQLSTATE the database gave for it (line 0: none named).
struct Verdict {
    bool committed = false;
    std::uint64_t line = 0;
    std::string state;
    bool operator==(const Verdict& o) const { return committed == o.committed && line == o.line && state == o.state; }
};
std::ostream& operator<<(std::ostream& os, const Verdict& v) {
    return os << (v.committed ? "committed" : "failed at line " + std::to_string(v.line) + " [" + v.state + "]");
}

Verdict verdictOf(const Outcome& o) {
    Verdict v{o.committed, 0, {}};
    static const std::regex lineAndState(R"(Line (\d+): .*?\[([0-9A-Z]{5})\])");
    for (const std::string& p : o.prompts) {
        std::smatch m;
        if (!o.committed && std::regex_search(p, m, lineAndState)) {
            v.line = std::stoull(m[1]);
            v.state = m[2];
            break;
        }
    }
    return v;
}

// The script through the database's own client, in one transaction; each
// line becomes a statement of its own, ended on the next line (a trailing
// "--" comment would hide a terminator on the same line).
Verdict clientRun(const testenv::Backend& b, const Script& s, std::string* database) {
    setUp(b, s);
    const bool pg = b.name == "PostgreSQL";
    const std::string path = testenv::dir() + "/client.sql";
    {
        std::ofstream f(path, std::ios::binary);
        // Not "start transaction": after a statement that commits by itself
        // the client would go on in autocommit, which no run does.
        if (!pg) f << "set autocommit = 0;\n";
        for (const std::string& l : s.lines) f << l << "\n;\n";
        if (!pg) f << "commit;\n";
    }
    std::unique_ptr<dbgen::Connection> other = holdOtherSession(b, s);
    std::string out;
    if (pg) {
        const testenv::PgLogin* login = testenv::postgres();
        out = commandOutput("PGPASSWORD='" + login->password + "' \"$(ls -d /usr/lib/postgresql/*/bin | sort -V | " +
                            "tail -1)/psql\" -X -q -1 -v ON_ERROR_STOP=1 -v VERBOSITY=verbose -h 127.0.0.1 -p " +
                            login->port + " -U " + login->user + " -f " + path + " " + login->database +
                            " 2>&1 >/dev/null; echo \"exit $?\"");
    } else {
        out = commandOutput("MYSQL_PWD='" + b.password + "' mariadb --no-defaults --default-character-set=utf8mb4 -h 127.0.0.1 -P " +
                            std::getenv("DBGEN_MARIADB_PORT") + " -u " + b.user + " " +
                            std::getenv("DBGEN_MARIADB_DATABASE") + " <" + path + " 2>&1 >/dev/null; echo \"exit $?\"");
    }
    endSession(other);
    *database = dump(b);
    Verdict v;
    v.committed = out.find("exit 0\n") != std::string::npos;
    std::smatch m;
    // psql names the line that ends the statement, the mariadb client the
    // one that starts it, one line below the script's own for "set autocommit = 0".
    static const std::regex psqlError(R"(psql:[^:]*:(\d+): ERROR:  ([0-9A-Z]{5}):)");
    static const std::regex mariadbError(R"(ERROR \d+ \(([0-9A-Z]{5})\) at line (\d+))");
    if (pg && std::regex_search(out, m, psqlError)) {
        v.line = (std::stoull(m[1]) + 1) / 2;
        v.state = m[2];
    } else if (!pg && std::regex_search(out, m, mariadbError)) {
        v.line = std::stoull(m[2]) / 2;
        v.state = m[1];
    }
    EXPECT_TRUE(v.committed || v.line > 0) << out;
    return v;
}

// Scripts the client reads otherwise than a driver does, or that hold what
// the program does on purpose where the client knows nothing (a table
// directive's question, a refused line, a data source of its own).
bool clientComparable(const Script& s, const Outcome& o) {
    if (!s.source.empty()) return false;
    for (const std::string& l : s.lines) {
        if (l.empty() || l.find_first_of(std::string("\0\r\n{}?", 7)) != std::string::npos ||
            l.find("client_encoding") != std::string::npos || l.find("set names") != std::string::npos ||
            std::count(l.begin(), l.end(), '\'') % 2 != 0)  // the client reads on into the next line
            return false;
    }
    for (const std::string& p : o.prompts)
        if (p.find("already exists") != std::string::npos || p.find("Error number: 17 ") != std::string::npos ||
            p.find("Error: 5 ") != std::string::npos)
            return false;
    return true;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += s + "\n";
    return out;
}

void compare(const testenv::Backend& b, const Script& s) {
    SCOPED_TRACE(s.name + "\n" + joined(s.lines));
    std::string before, unused;
    const Outcome alone = run(b, s, false, &before);
    const Outcome together = run(b, s, true, &unused);
    EXPECT_EQ(alone.batches, 0u);
    if (s.name == "Success") {
        EXPECT_GT(together.batches, 0u) << "nothing was sent together";
    }
    EXPECT_EQ(together.committed, alone.committed) << joined(together.prompts) << "---\n" << joined(alone.prompts);
    if (s.sameFailingLine) {
        EXPECT_EQ(together.prompts, alone.prompts);
    } else {
        EXPECT_EQ(together.prompts.size(), alone.prompts.size());
    }
    EXPECT_EQ(together.database, alone.database);
    if (clientComparable(s, alone)) {
        std::string clientDatabase;
        const Verdict client = clientRun(b, s, &clientDatabase);
        EXPECT_EQ(verdictOf(alone), client) << "one line per call against the database's own client\n"
                                            << joined(alone.prompts);
        EXPECT_EQ(verdictOf(together), client) << "sent together against the database's own client\n"
                                               << joined(together.prompts);
        EXPECT_EQ(alone.database, clientDatabase) << "the database's own client left another database";
    }
    // Where table changes are committed at once, a failed run keeps them (and says so).
    if (!alone.committed && b.name != "MariaDB") {
        EXPECT_EQ(alone.database, before) << "a failed run left something behind";
    }
}

const std::vector<std::string> kTables{
    "create table t (v varchar(200) primary key)", "create table u (v varchar(200))", "create table keepx (v integer)",
    "insert into keepx values (1)"};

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

// Every case the joining rules exist for, and every construct the lexer knows.
std::vector<Script> handWritten(const testenv::Backend& b) {
    const bool pg = b.name == "PostgreSQL";
    std::vector<Script> out = {
        {"Success", kTables, concat({inserts("t", 0, 250), inserts("u", 0, 30)})},
        {"FailingLineStartsACall", kTables, concat({{"insert into nowhere values ('x')"}, inserts("t", 0, 20)})},
        {"FailingLineMidCall", kTables,
         concat({inserts("t", 0, 10), {"insert into nowhere values ('x')"}, inserts("t", 10, 20)})},
        {"FailingLineEndsTheScript", kTables, concat({inserts("t", 0, 10), {"insert into nowhere values ('x')"}})},
        {"DuplicateKeyMidCall", kTables, concat({inserts("t", 0, 10), {"insert into t values ('3')"}})},
        {"SyntaxErrorHidesAnEarlierRunTimeError", kTables,
         {"insert into t values ('1')", "insert into t values (1/0)", "insert intu t values ('x')"}},
        {"SyntaxErrorInALaterCall", kTables, concat({inserts("t", 0, 150), {"insert intu u values ('x')"}})},
        // Calls have grown to many lines, so the database tells a block of
        // them, not the line (on PostgreSQL): a missing table, and a key the
        // same block inserted a few lines before.
        {"FailingLineDeepInALongCall", kTables,
         concat({inserts("t", 0, 264), {"insert into nowhere values ('x')"}, inserts("t", 264, 300)})},
        {"DuplicateFromItsOwnBlockDeepInALongCall", kTables,
         concat({inserts("t", 0, 264), {"insert into t values ('262')"}, inserts("t", 264, 300)})},
        // A line sent alone between two calls: the failed call goes back to
        // where it began, after that line, not to where the last call ended.
        {"FailedCallAfterALineSentAlone", kTables,
         concat({inserts("t", 0, 5), {"create table d (v varchar(20)) -- alone"}, inserts("d", 0, 5),
                 {"insert into t values ('1')"}})},
        {"NulByteIsRefusedNotCut", kTables,
         {"insert into u values ('a')", std::string("delete from keepx\0 where v = 5", 30)}},
        {"LineEndsInsideALine", kTables,
         {"insert into u values ('a') -- c\ninsert into u values ('b')", "insert into u values ('c')",
          "insert into u values ('d') -- c\r; delete from keepx", "insert into u values ('e')"}},
        {"QuotedSeparatorsAndCommentMarks", kTables,
         {"insert into t values ('a;b -- c /* d')", "insert into t values ('e'';f')",
          "insert into t values ('$a$ ? {fn x}')", "insert into u values ('after')"}},
        {"TrailingAndBlockComments", kTables,
         {"insert into t values ('a') -- the next line still runs", "insert into t values ('b') /* c */",
          "insert into t values ('c')"}},
        {"UnbalancedQuoteFailsAlone", kTables, {"insert into t values ('a)", "insert into t values ('b')"}},
        {"SeveralStatementsOnALine", kTables,
         {"insert into t values ('a'); insert into t values ('b')", "insert into t values ('c')"}},
        {"TransactionLinesAreRefused", kTables,
         concat({inserts("t", 0, 3), {"commit"}, inserts("u", 0, 3)})},
        {"RollbackLineIsRefused", kTables, concat({inserts("t", 0, 3), {"rollback"}, inserts("u", 0, 3)})},
        {"CommitAfterASemicolonIsRefused", kTables, {"insert into t values ('a'); commit", "insert into u values ('b')"}},
        {"ScriptSavepointBetweenCalls", kTables,
         concat({inserts("t", 0, 3), {"savepoint mine"}, inserts("t", 3, 6), {"rollback to savepoint mine"},
                 inserts("u", 0, 3), {"release savepoint mine"}, inserts("u", 3, 6)})},
        {"RollbackToSavepointIsTheScriptsOwn", kTables,
         {"savepoint mine", "insert into t values ('a')", "rollback to savepoint mine", "insert into t values ('b')"}},
        {"DirectiveNameThatIsNotATableName", concat({kTables, {"create table Sales_fact (v text)"}}),
         {"insert into u values ('x')", "-- $CRW Sales_fact; commit", "-- $CRW Sales_fact; drop table keepx",
          "insert into u values ('y')"}},
        {"DirectiveSeesTheLinesBeforeIt", kTables,
         {"create table Sales_fact (v text)", "insert into Sales_fact values ('old')", "-- $CRW Sales_fact",
          "create table Sales_fact (v text)", "insert into Sales_fact values ('new')"}},
        {"ReplacementThenFailure",
         concat({kTables, {"create table Sales_fact (v text)", "create table Salesdim1 (v text)"}}),
         concat({{"-- $CRW Sales_fact", "create table Sales_fact (v text)"}, inserts("Sales_fact", 0, 5),
                 {"insert into nowhere values (1)"}})},
        // A lock another session holds through both runs: the call and the line alone both wait it out.
        {"LockWaitTimeoutInACall", concat({kTables, {"insert into t values ('held')"}}),
         concat({{pg ? "set lock_timeout = '300ms'" : "set innodb_lock_wait_timeout = 1"}, inserts("u", 0, 5),
                 {"update t set v = 'mine' where v = 'held'"}, inserts("u", 5, 10)}),
         true, "", {"update t set v = 'theirs' where v = 'held'"}},
        {"TableDdlInCalls", kTables,
         {"create table d1 (a integer primary key, b varchar(10))", "create index d1_b on d1 (b)",
          "insert into d1 values (1, 'x')", "alter table d1 add column c integer", "create view d1v as select a from d1",
          "update d1 set c = 2", "comment on table d1 is 'dimension'", "drop view d1v", "insert into d1 values (1, 'y')"}},
        // Table statements after rows, then one that fails among them.
        {"TableStatementsTogetherOneFails", kTables,
         concat({inserts("u", 0, 3),
                 {"create table d1 (a integer)", "create table d2 (a integer)", "create index d2_a on d2 (a)",
                  "alter table d2 add column b integer", "create table d1 (a integer)", "create table d3 (a integer)"},
                 inserts("u", 3, 5)})},
    };
    if (pg) {
        std::vector<Script> more = {
            {"DollarQuotedBodyGoesAlone", kTables,
             {"do $body$ begin insert into t values ('d1'); insert into t values ('d2'); end $body$",
              "insert into u values ('after')"}},
            {"DollarQuoteHidingADrop", kTables,
             {"insert into u values ('a')", "select $x$ -- \n$x$; drop table keepx", "insert into u values ('b')"}},
            {"DriverEscapesAndMarkers", kTables,
             {"insert into u values ({fn ucase('a')})", "insert into u values ('b')",
              "insert into u select v from u where v ? 'x'", "insert into u values ('c')"}},
            {"ClientEncodingChangedByTheScript", kTables,
             {"insert into u values ('caf\xC3\xA9')", "set client_encoding to 'LATIN1'", "insert into u values ('caf\xE9')",
              "set names 'UTF8'", "insert into u values ('caf\xC3\xA9')"}},
            {"PrepareAndDeallocate", kTables,
             {"prepare p as insert into t values ($1)", "execute p('a')", "deallocate p", "insert into t values ('a')"}},
            {"RowReturningLines", kTables, {"insert into t values ('a')", "select 1/0", "selec 2"}},
            {"CopyIsRefused", kTables, {"insert into t values ('a')", "copy t from stdin", "insert into t values ('b')"}},
            {"EStringBackslash", kTables, {"insert into t values (E'a\\'b')", "insert into t values ('c')"}},
            // What the program sends must not show to the script: its
            // savepoint, the probe's, or a query before line 1.
            {"ReadOnlyAfterACall", kTables,
             concat({inserts("t", 0, 3), {"set transaction read only"}, inserts("t", 3, 5)})},
            {"ReadOnlyAfterADirective", kTables,
             {"insert into u values ('a')", "-- $CRW not_there", "set transaction read only",
              "insert into u values ('b')"}},
            {"SnapshotExportAfterACall", kTables, concat({inserts("t", 0, 3), {"select pg_export_snapshot()"}})},
            {"IsolationLevelAsLineOne", kTables,
             concat({{"set transaction isolation level serializable"}, inserts("t", 0, 5)})},
            {"ScriptUsesTheOldMarkName", kTables,
             {"insert into t values ('a')", "savepoint dbgen_undo", "insert into t values ('b')",
              "insert into t values ('c')", "rollback to savepoint dbgen_undo", "insert into t values ('d')",
              "release savepoint dbgen_undo", "insert into t values ('e')", "insert into t values ('f')"}},
            {"ReleaseOfTheOldMarkNameFails", kTables,
             concat({inserts("t", 0, 3), {"release savepoint dbgen_undo"}, inserts("t", 3, 5)})},
            // The failing line of a call is found without running earlier lines
            // again from the state the call left (a serial it advanced).
            {"SerialAheadThenAMissingTable",
             {"create table s (id serial primary key, v text)", "insert into s (id, v) values (4, 'there')"},
             {"insert into s (v) values ('a')", "insert into s (v) values ('b')", "insert into s (v) values ('c')",
              "insert into nowhere values (1)"}},
            {"StatementTimeIsPerLine", {"create table ts (at timestamptz unique)"},
             {"insert into ts values (statement_timestamp())", "insert into ts values (statement_timestamp())",
              "insert into ts values (statement_timestamp())", "delete from ts"}},
            {"SerialAdvancedByTheFailedCall",
             {"create table s (id serial primary key, v text)", "insert into s (id, v) values (2, 'there')"},
             {"insert into s (v) values ('a')", "insert into s (v) values ('b')"}, false},
            // A data source whose driver would roll back the whole transaction on an error.
            {"WholeTransactionRollbackDataSource",
             concat({kTables, {"create table Sales_fact (v text)", "insert into Sales_fact values ('old')",
                               "create table Salesdim1 (v text)"}}),
             {"-- $CRW Sales_fact", "create table Sales_fact (v text)", "insert into Sales_fact values ('new')"}, true,
             std::string("DSN=") + testenv::kPgDsn + ";Protocol=7.4-1"},
        };
        out.insert(out.end(), more.begin(), more.end());
    } else {
        // What MariaDB reads differently from the other databases.
        std::vector<Script> more = {
            {"RowsTheDriverLeavesUnread", kTables,
             concat({inserts("t", 0, 5), {"values (1)"}, inserts("u", 0, 5)})},
            {"TwoStatementsOnALine", kTables,
             concat({inserts("t", 0, 3), {"create table z (a int); insert into u values ('2')"}, inserts("t", 3, 6)})},
            {"LaterStatementOfALineFails", kTables,
             concat({inserts("t", 0, 3), {"insert into u values ('a'); insert into nowhere values (1)"},
                     inserts("t", 3, 6)})},
            {"ExecutableCommentCommit", kTables, concat({inserts("t", 0, 3), {"/*!commit*/"}, inserts("u", 0, 3)})},
            {"DashWithoutBlankIsArithmetic", kTables,
             concat({inserts("t", 0, 3), {"insert into keepx values (1--1); commit"}, inserts("u", 0, 3)})},
            {"NothingStartedBeforeLineOne", kTables,
             {"set @x = 1", "create temporary table tt (a int)", "insert into nowhere values (1)"}},
        };
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// Random scripts mixed from lines of every kind, good and bad.
std::vector<Script> mixed(unsigned seed, int count) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<Script> out;
    for (int k = 0; k < count; ++k) {
        Script s{"Mixed seed " + std::to_string(seed) + " #" + std::to_string(k), kTables, {}};
        const int lines = 5 + pick(160);
        const int failAt = pick(3) == 0 ? pick(lines) : -1;  // about a third of the scripts fail
        for (int i = 0; i < lines; ++i) {
            const std::string v = std::to_string(i);
            if (i == failAt) {
                static const char* const bad[] = {"insert into nowhere values (1)", "insert into t values ('0')",
                                                  "insert intu t values ('x')", "insert into t values (1/0)",
                                                  "update t set v = null", "commit", "insert into t values ('open)"};
                s.lines.push_back(bad[pick(7)]);
                continue;
            }
            switch (pick(12)) {
            case 0:
                s.lines.push_back("-- comment " + v);
                break;
            case 1:
                s.lines.push_back("update u set v = v || 'x' where v = '" + std::to_string(pick(i + 1)) + "'");
                break;
            case 2:
                s.lines.push_back("delete from u where v = '" + std::to_string(pick(i + 1)) + "'");
                break;
            case 3:
                s.lines.push_back("insert into u values ('q;" + v + "''s -- /* $a$ ?')");
                break;
            case 4:
                s.lines.push_back("create table x" + v + " (a integer)");
                break;
            case 5:
                s.lines.push_back("insert into u values ('" + v + "') -- note; ' \"");
                break;
            case 6:
                s.lines.push_back("-- $CRW x" + std::to_string(pick(i + 1)));
                break;
            case 7:
                s.lines.push_back("insert into \"u\" values ('" + v + "'); insert into u values ('" + v + "b')");
                break;
            default:
                s.lines.push_back("insert into t values ('" + v + "')");
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<testenv::Backend> differentialBackends() {
    std::vector<testenv::Backend> out;
    for (const testenv::Backend& b : testenv::allBackends())
        if (b.name != "SQLite") out.push_back(b);
    return out;
}

class Differential : public ::testing::TestWithParam<testenv::Backend> {};

TEST_P(Differential, HandWrittenScripts) {
    for (const Script& s : handWritten(GetParam())) compare(GetParam(), s);
}

TEST_P(Differential, RandomScripts) {
    unsigned seed = std::random_device{}();
    if (const char* fixed = std::getenv("DBGEN_DIFF_SEED")) seed = static_cast<unsigned>(std::stoul(fixed));
    SCOPED_TRACE("DBGEN_DIFF_SEED=" + std::to_string(seed));
    std::printf("DBGEN_DIFF_SEED=%u\n", seed);
    for (const Script& s : mixed(seed, 30)) {
        compare(GetParam(), s);
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Db, Differential, ::testing::ValuesIn(differentialBackends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
