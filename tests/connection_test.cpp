// The same connection contract on SQLite (real driver) and PostgreSQL (psqlODBC).
#include "datasources/DataSources.h"
#include "words/Words.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "support/OdbcQuery.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using dbgen::Error;
namespace err = dbgen::err;

namespace {

// Runs f and gives the number of the dbgen::Error it throws, or 0 when f returns normally; any
// other exception passes through. When description is given, it receives the described text only
// if an error was caught.
std::int32_t errorOf(const std::function<void()>& f, std::string* description = nullptr) {
    try {
        f();
    } catch (const Error& e) {
        if (description) *description = dbgen::describe(e);
        return e.number();
    }
    return 0;
}

// Each test runs once per backend in testenv::allBackends(), and SetUp resets that backend before
// the test. open() returns a connection already opened with the backend's source, user and
// password; the test closes it.
class ConnectionContract : public ::testing::TestWithParam<testenv::Backend> {
protected:
    void SetUp() override { testenv::reset(GetParam()); }
    std::unique_ptr<dbgen::Connection> open() {
        auto c = dbgen::createOdbcConnection();
        c->Open(GetParam().source, GetParam().user, GetParam().password);
        return c;
    }
};

// The first transaction commits a table and a row, and the second creates another table and
// inserts into the first before rolling back. The UTF-8 'é' checks that text comes back byte for
// byte.
TEST_P(ConnectionContract, CommitKeepsTableAndRowsRollbackUndoesThem) {
    const auto& b = GetParam();
    auto c = open();
    c->BeginTrans();
    c->Execute("create table kept (id integer primary key, name varchar(20))");
    c->Execute("insert into kept values (1, 'caf\xC3\xA9')");
    c->CommitTrans();
    c->BeginTrans();
    c->Execute("create table undone (id integer)");
    c->Execute("insert into kept values (2, 'two')");
    c->RollbackTrans();
    // Asked before Close, while the connection is still open.
    const bool tableChangesRollBack = c->RollsBackTableChanges();
    c->Close();
    // Inserts roll back everywhere; a created table only where the driver says so.
    EXPECT_EQ(testenv::rowCount(b, "kept"), 1);
    EXPECT_EQ(testenv::scalar(b, "select name from kept"), "caf\xC3\xA9");
    EXPECT_EQ(testenv::tableExists(b, "undone"), !tableChangesRollBack);
    // MariaDB is the only backend expected to keep a created table through a rollback.
    EXPECT_EQ(tableChangesRollBack, b.name != "MariaDB");
}

// Both the one-row probe and the drop of a missing table must give err::TableNotFound.
TEST_P(ConnectionContract, MissingTableIsTheTableNotFoundNumberForProbeAndDrop) {
    auto c = open();
    c->BeginTrans();
    c->Execute("create table before_failure (id integer)");
    // The savepoint lets the transaction go on after the failed probe instead of being lost with
    // it.
    c->Savepoint();
    EXPECT_EQ(errorOf([&] { c->Execute("select * from no_such_table", dbgen::RowLimit::One); }), err::TableNotFound);
    c->RollbackToSavepoint();
    // Where table changes commit at once, a failed drop commits too: there is no savepoint to go back to.
    const bool undo = c->RollsBackTableChanges();
    if (undo) c->Savepoint();
    EXPECT_EQ(errorOf([&] { c->Execute("drop table no_such_table"); }), err::TableNotFound);
    if (undo) c->RollbackToSavepoint();
    // Back at the savepoint, the transaction goes on with what it did before.
    c->Execute("create table after_failure (id integer)");
    c->CommitTrans();
    c->Close();
    // Both tables exist after the commit, so neither failure ended the transaction or undid work
    // done before it.
    EXPECT_TRUE(testenv::tableExists(GetParam(), "before_failure"));
    EXPECT_TRUE(testenv::tableExists(GetParam(), "after_failure"));
}

// A misspelt keyword is refused as err::DatabaseError. The description must hold one of the two
// syntax error wordings the backends use.
TEST_P(ConnectionContract, RejectedStatementCarriesStateAndMessage) {
    auto c = open();
    c->BeginTrans();
    try {
        c->Execute("create tabel oops (id integer)");
        ADD_FAILURE() << "no error";
    } catch (const dbgen::Error& e) {
        const std::string& description = dbgen::describe(e);
        EXPECT_EQ(e.number(), err::DatabaseError);
        EXPECT_TRUE(description.find("syntax error") != std::string::npos ||
                    description.find("error in your SQL syntax") != std::string::npos)
            << description;
        // The state and native number as fields too, for code that decides on them.
        EXPECT_TRUE(e.sqlState() == "42601" || e.sqlState() == "HY000" || e.sqlState() == "42000") << e.sqlState();
        // The described text carries the state in brackets and the native number, so both can be
        // read off the message alone.
        EXPECT_NE(description.find("[" + e.sqlState() + "]"), std::string::npos) << description;
        EXPECT_NE(description.find("(native error " + std::to_string(e.nativeError()) + ")"), std::string::npos)
            << description;
    }
    // Reached whether or not the statement failed, so the test never leaves a transaction open.
    c->RollbackTrans();
}

// A NUL inside the statement must make it fail, not run the part before the NUL.
TEST_P(ConnectionContract, StatementWithNulByteIsRefusedNotTruncated) {
    const auto& b = GetParam();
    auto c = open();
    c->BeginTrans();
    c->Execute("create table nul_target (id integer)");
    // The explicit length keeps the bytes after the embedded NUL, which the plain const char*
    // constructor would cut off.
    const std::string sql("insert into nul_target values (1)\0 garbage", 43);
    EXPECT_EQ(errorOf([&] { c->Execute(sql); }), err::DatabaseError);
    c->CommitTrans();
    c->Close();
    // No row shows the insert before the NUL never ran, and the commit after the failure still
    // went through.
    EXPECT_EQ(testenv::rowCount(b, "nul_target"), 0);
}

// A RowLimit::One select must not limit later statements. The insert-select has to copy all 50
// rows, not one.
TEST_P(ConnectionContract, ProbeRowLimitDoesNotLimitOtherStatements) {
    const auto& b = GetParam();
    auto c = open();
    c->BeginTrans();
    c->Execute("create table src (id integer)");
    for (int i = 0; i < 50; ++i) c->Execute("insert into src values (" + std::to_string(i) + ")");
    c->Execute("select * from src", dbgen::RowLimit::One);
    c->Execute("drop table src");  // the probe holds nothing that blocks a drop
    // The table is built and probed a second time to show the limit does not stick to the
    // connection after one use.
    c->Execute("create table src (id integer)");
    for (int i = 0; i < 50; ++i) c->Execute("insert into src values (" + std::to_string(i) + ")");
    c->Execute("select * from src", dbgen::RowLimit::One);
    c->Execute("create table copy (id integer)");
    c->Execute("insert into copy select id from src");
    c->CommitTrans();
    c->Close();
    EXPECT_EQ(testenv::rowCount(b, "copy"), 50);
}

// Resident memory of this process in KiB, read from the second field of /proc/self/statm, which
// counts pages. For example, 1000 pages of 4096 bytes give 4000. The result stays 0 if the file
// cannot be read.
long residentKb() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_P(ConnectionContract, ProbeDoesNotReadTheTable) {
    const auto& b = GetParam();
    // 300000 rows are built with each backend's own row source: generate_series, MariaDB's
    // seq_1_to_300000 table, or a recursive common table expression.
    testenv::exec(b, b.name == "PostgreSQL" ? "create table big as select i as id, 'row number ' || i as note from "
                                              "generate_series(1, 300000) i"
                     : b.name == "MariaDB"
                         ? "create table big as select seq as id, concat('row number ', seq) as note from seq_1_to_300000"
                         : "create table big as with recursive c(i) as (select 1 union all select i + 1 from c "
                           "where i < 300000) select i as id, 'row number ' || i as note from c");
    auto c = open();
    c->BeginTrans();
    // The warm-up select keeps the driver's first-use allocations out of the measurement.
    c->Execute("select 1", dbgen::RowLimit::One);  // warm up the driver
    const long before = residentKb();
    c->Execute("select * from big", dbgen::RowLimit::One);
    // Growth under 4096 KiB means the one-row probe did not fetch the table into memory.
    EXPECT_LT(residentKb() - before, 4096) << "the probe buffered the table";
    c->Execute("drop table big");
    c->CommitTrans();
    c->Close();
}

// Each source must fail as err::DataSourceNotFound: an empty string, an unlisted name, an empty
// DSN, an empty DRIVER, or a Database with no source or driver named.
TEST_P(ConnectionContract, UnknownSourcesAreNotFoundBeforeAnyDriverRuns) {
    const std::string cases[] = {"", "no_such_dsn", "DSN=", "DSN=;Database=x", "DRIVER=;Database=" +
                                 testenv::dir() + "/stray.db", "Database=" + testenv::dir() + "/stray.db"};
    for (const std::string& source : cases) {
        auto c = dbgen::createOdbcConnection();
        EXPECT_EQ(errorOf([&] { c->Open(source, GetParam().user, GetParam().password); }), err::DataSourceNotFound)
            << source;
    }
    // stray.db must not exist afterwards, showing no driver got as far as opening the Database
    // path.
    EXPECT_FALSE(std::filesystem::exists(testenv::dir() + "/stray.db"));
}

TEST_P(ConnectionContract, ConnectionStringTakesUserAndPassword) {
    auto c = dbgen::createOdbcConnection();
    // A bare name is turned into "DSN=name", so Open is exercised with a connection string while
    // user and password are passed separately.
    const std::string cs = GetParam().source.find('=') == std::string::npos ? "DSN=" + GetParam().source
                                                                           : GetParam().source;
    c->Open(cs, GetParam().user, GetParam().password);
    c->BeginTrans();
    c->Execute("create table via_string (id integer)");
    c->CommitTrans();
    c->Close();
    EXPECT_TRUE(testenv::tableExists(GetParam(), "via_string"));
}

// What the run asks of the database itself: its table list, whether it
// still holds the transaction, and a transaction in which it refuses changes.
TEST_P(ConnectionContract, CatalogTransactionStateAndReadOnlyTransaction) {
    const auto& b = GetParam();
    auto c = open();
    c->BeginTrans();
    c->Execute("create table listed (id integer)");
    c->CommitTrans();
    // The catalog is listed after the commit, and the new table must appear in it with kind
    // "table".
    const dbgen::Catalog catalog = c->ListTables();
    EXPECT_NE(std::find_if(catalog.objects.begin(), catalog.objects.end(),
                           [](const dbgen::CatalogObject& o) { return o.name == "listed" && o.kind == "table"; }),
              catalog.objects.end());

    c->BeginTrans();
    c->Execute("insert into listed values (1)");
    // TransactionOpen answers only where it can. On MariaDB the create commits the open
    // transaction, so the answer turns from true to false; the other backends give no answer.
    const std::optional<bool> open = c->TransactionOpen();
    c->Execute("create table committer (id integer)");
    const std::optional<bool> afterCreate = c->TransactionOpen();
    c->RollbackTrans();
    if (b.name == "MariaDB") {
        EXPECT_EQ(open, std::optional<bool>(true));
        EXPECT_EQ(afterCreate, std::optional<bool>(false)) << "the create committed the insert";
    } else {
        EXPECT_FALSE(open.has_value());
    }

    // BeginReadOnlyTrans must report true here, and both the insert and the create must then fail
    // with some error.
    EXPECT_TRUE(c->BeginReadOnlyTrans());
    for (const char* change : {"insert into listed values (2)", "create table refused (id integer)"})
        EXPECT_NE(errorOf([&] { c->Execute(change); }), 0) << change;
    // The rollback ends the read-only transaction, and the following delete shows that writing
    // works again on the same connection.
    c->RollbackTrans();
    // The connection writes again afterwards.
    c->BeginTrans();
    c->Execute("delete from listed");
    c->CommitTrans();
    c->Close();
    EXPECT_FALSE(testenv::tableExists(b, "refused"));
    EXPECT_EQ(testenv::rowCount(b, "listed"), 0);
}

// Each instance is named after its backend, so a failing test shows which database it ran on.
INSTANTIATE_TEST_SUITE_P(Db, ConnectionContract, ::testing::ValuesIn(testenv::allBackends()),
                         [](const auto& info) { return info.param.name; });

// Skipped when no PostgreSQL server is available; otherwise pg holds the second entry of
// testenv::backends().
class Postgres : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testenv::postgres()) GTEST_SKIP() << "no PostgreSQL server";
        pg = testenv::backends()[1];
    }
    testenv::Backend pg;
};

TEST_P(ConnectionContract, ValuesThatCouldAddConnectionOptionsAreRefusedInAConnectionString) {
    // Each would end the value early for a driver that does not honour braces
    // (the SQLite driver): transactions off, another journal, a library loaded.
    const std::string cs = GetParam().source.find('=') == std::string::npos ? "DSN=" + GetParam().source
                                                                           : GetParam().source;
    // The first three values close a brace and add a driver option of their own, and the last
    // three hold a lone ';', '{' or '}'.
    for (const std::string value : {"x};NoTXN=1;{", "x};JournalMode=WAL;{", "x};LoadExt=/tmp/evil.so;{", "a;b",
                                    "a{b", "a}b"}) {
        // Each value is tried as the user and then as the password.
        for (const bool asUser : {true, false}) {
            auto c = dbgen::createOdbcConnection();
            std::string description;
            // Open must refuse the value with err::InvalidArgument. The message must not repeat
            // the value, and it must point to a named data source instead.
            EXPECT_EQ(errorOf([&] { c->Open(cs, asUser ? value : "someone", asUser ? "secret" : value); },
                              &description),
                      err::InvalidArgument)
                << value;
            EXPECT_EQ(description.find(value), std::string::npos) << description;
            EXPECT_NE(description.find("named data source"), std::string::npos) << description;
        }
    }
}

// Two wrong passwords, tried by bare name and as a DSN= string, must both be refused as
// err::LoginRefused with the server's own wording.
TEST_F(Postgres, WrongPasswordIsLoginRefusedAndNotShown) {
    for (const std::string wrong : {"Wr0ng-Secret", "e"}) {
        for (const std::string& source : {std::string(testenv::kPgDsn), "DSN=" + std::string(testenv::kPgDsn)}) {
            auto c = dbgen::createOdbcConnection();
            std::string description;
            EXPECT_EQ(errorOf([&] { c->Open(source, pg.user, wrong); }, &description), err::LoginRefused) << source;
            // The one-letter password is left out of this check, because "e" occurs in ordinary
            // words of the message such as "authentication".
            if (wrong.size() > 1) {
                EXPECT_EQ(description.find(wrong), std::string::npos) << description;
            }
            // Nothing is blanked out of the driver's text: a blanked letter would give the password away.
            EXPECT_EQ(description.find("***"), std::string::npos) << description;
            EXPECT_NE(description.find("authentication failed"), std::string::npos) << description;
        }
    }
    auto c = dbgen::createOdbcConnection();
    // An empty password is refused the same way.
    EXPECT_EQ(errorOf([&] { c->Open(testenv::kPgDsn, pg.user, ""); }), err::LoginRefused);
}

// Through a named data source a password of any characters reaches the
// server, and the run's own connection settings are in force with it.
TEST(MariaDbLogin, PasswordWithSemicolonAndBraceWorksThroughANamedDataSource) {
    const testenv::Backend* m = testenv::mariadb();
    if (!m) GTEST_SKIP() << "no MariaDB server";
    // The folder holds the administrator's socket, which is needed to create the test user.
    const char* dir = std::getenv("DBGEN_MARIADB_DIR");
    if (!dir) GTEST_SKIP() << "DBGEN_MARIADB_DIR (the server's folder, for its administrator's socket) is not set";
    // The password holds ';' and '}' plus text shaped like a driver option, to check that it
    // reaches the server whole.
    const std::string nasty = "a;b}c;OPTION=4194304";
    ASSERT_EQ(std::system((std::string("mariadb --no-defaults -S ") + dir + "/sock -u root -e \"create or replace "
                           "user dbgen_nasty@'127.0.0.1' identified by '" + nasty + "'; grant all on *.* to "
                           "dbgen_nasty@'127.0.0.1'\"").c_str()),
              0);
    auto c = dbgen::createOdbcConnection();
    c->Open(testenv::kMariaDsn, "dbgen_nasty", nasty);
    // A result other than None shows the run's own connection settings applied alongside the odd
    // password.
    EXPECT_NE(c->LinesJoinable(), dbgen::JoinKinds::None) << "the run's own settings are not in force";
    c->BeginTrans();
    c->ExecuteBatch({"set @dbgen_a = 1", "set @dbgen_b = 2"});
    c->RollbackTrans();
    c->Close();
    auto refused = dbgen::createOdbcConnection();
    // A wrong password is still refused, so the login really checked the password.
    EXPECT_EQ(errorOf([&] { refused->Open(testenv::kMariaDsn, "dbgen_nasty", "a"); }), err::LoginRefused);
}

TEST_F(Postgres, PasswordWithSemicolonAndBraceWorksThroughANamedDataSource) {
    const std::string nasty = "a;b}c;Database=postgres";
    // The role is dropped first, so a rerun can create it again.
    testenv::exec(pg, "drop role if exists dbgen_nasty");
    testenv::exec(pg, "create role dbgen_nasty login password '" + nasty + "'");
    auto c = dbgen::createOdbcConnection();
    c->Open(testenv::kPgDsn, "dbgen_nasty", nasty);
    c->BeginTrans();
    c->Execute("create temporary table t (id integer)");
    c->CommitTrans();
    c->Close();
    auto refused = dbgen::createOdbcConnection();
    EXPECT_EQ(errorOf([&] { refused->Open(testenv::kPgDsn, "dbgen_nasty", "a"); }), err::LoginRefused);
    // The same password inside a DSN= string is refused as err::InvalidArgument rather than sent
    // to the server.
    auto viaString = dbgen::createOdbcConnection();
    EXPECT_EQ(errorOf([&] { viaString->Open("DSN=" + std::string(testenv::kPgDsn), "dbgen_nasty", nasty); }),
              err::InvalidArgument);
}

// SQLite's own "connect failed (native error 14)" names neither the file
// nor why it could not be opened; the message does.
TEST(SqliteOpen, AFileThatCannotBeOpenedIsNamedWithTheCause) {
    const std::string notAFolder = testenv::dir() + "/plain-file";
    // A plain file is created so that a path under it has a parent that is not a folder.
    std::ofstream(notAFolder).close();
    const struct {
        std::string file, says;
    } cases[] = {
        {testenv::dir() + "/no-such-folder/x.db", testenv::dir() + "/no-such-folder does not exist"},
        {notAFolder + "/x.db", notAFolder + " is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto conn = dbgen::createOdbcConnection();
        try {
            conn->Open(testenv::sqliteSource(c.file), "", "");
            ADD_FAILURE() << "opened";
        } catch (const dbgen::Error& e) {
            // The message must name the file and the cause, and also say what the folder needs.
            EXPECT_NE(dbgen::describe(e).find("the SQLite file " + c.file + " could not be opened: " + c.says),
                      std::string::npos)
                << dbgen::describe(e);
            EXPECT_NE(dbgen::describe(e).find("its folder must exist and be writable"), std::string::npos);
        }
    }
}

TEST(DataSources, ListsThePrivateSystemDataSourcesInFileOrder) {
    // Names and order must match what testenv lists for the test's own configuration.
    EXPECT_EQ(dbgen::systemDataSourceNames(), testenv::dataSourceNames());
}

// The names listed from an odbc.ini holding these sections, in a folder of their own.
std::vector<std::string> listedFrom(const std::string& folder, const std::vector<std::string>& sections) {
    // listedFrom writes an empty odbcinst.ini and an odbc.ini with one section per name, each with
    // a Driver line, in a folder of its own.
    const std::string dir = testenv::dir() + "/" + folder;
    std::filesystem::create_directory(dir);
    std::ofstream(dir + "/odbcinst.ini").close();
    std::ofstream ini(dir + "/odbc.ini");
    for (const std::string& s : sections) ini << "[" << s << "]\nDriver=/nowhere.so\n\n";
    ini.close();
    // The driver manager keeps the configuration folder it saw first: ask a new process.
    FILE* out = popen(("ODBCSYSINI='" + dir + "' " DBGEN_LIST_DATA_SOURCES).c_str(), "r");
    if (!out) throw std::runtime_error("popen");
    std::vector<std::string> names;
    char line[2048];
    while (fgets(line, sizeof line, out)) names.emplace_back(line, strcspn(line, "\n"));
    // The child must exit with status 0.
    EXPECT_EQ(pclose(out), 0);
    return names;
}

TEST(DataSources, ListsEveryNameOfALongFileUnfiltered) {
    // "ODBC" and 1000 names in descending order must come back in file order, with ODBC listed
    // like any other section.
    std::vector<std::string> expected{"ODBC"};
    for (int i = 999; i >= 0; --i) expected.push_back("warehouse_" + std::to_string(i));
    EXPECT_EQ(listedFrom("many", expected), expected);
}

// A name that does not fit a 255-byte buffer with its terminating NUL ends the list.
TEST(DataSources, ANameOf255BytesOrMoreEndsTheList) {
    const struct {
        std::size_t length;
        bool listed;
    } cases[] = {{254, true}, {255, false}, {300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string name(c.length, 'n');
        const std::vector<std::string> listed = listedFrom("long-" + std::to_string(c.length), {"first", name, "after"});
        const std::vector<std::string> all{"first", name, "after"}, cut{"first"};
        EXPECT_EQ(listed, c.listed ? all : cut);
    }
}

}  // namespace

// The data source's driver tells the run's own setting before the connect:
// one login per run, not a login to learn the driver and another to use it.
TEST(MariaDbConnection, OneLoginWithTheRunsOwnSetting) {
    const testenv::Backend* m = testenv::mariadb();
    if (!m) GTEST_SKIP() << "no MariaDB server";
    // Reads the server's CONNECTIONS counter, which opens a login of its own.
    const auto logins = [&] {
        return std::stol(testenv::scalar(
            *m, "select variable_value from information_schema.global_status where variable_name = 'CONNECTIONS'").value_or("0"));
    };
    for (const std::string& source : {std::string(testenv::kMariaDsn), "DSN=" + std::string(testenv::kMariaDsn)}) {
        SCOPED_TRACE(source);
        const long before = logins();
        auto c = dbgen::createOdbcConnection();
        c->Open(source, m->user, m->password);
        EXPECT_EQ(c->LinesJoinable(), dbgen::JoinKinds::DataAndSchemaChanges);
        c->Close();
        // The difference counts the second counter read's own login plus Open, so 2 means Open
        // logged in exactly once.
        EXPECT_EQ(logins() - before, 2) << "the check's own login and the run's";
    }
}

// SQLite's NoTXN=1 would run every statement in autocommit: the run's own
// connection keeps its transaction, whether the setting is typed or in odbc.ini.
TEST(SqliteConnection, NoTxnInTheDataSourceStillGivesATransaction) {
    const std::string file = testenv::dir() + "/notxn.db";
    {
        // A source with NoTXN=1 is appended to the test odbc.ini.
        std::ofstream ini(testenv::dir() + "/odbc.ini", std::ios::app);
        ini << "\n[dbgen_sqlite_notxn]\nDriver=SQLite3\nDatabase=" << file << "\nNoTXN=1\n";
    }
    // The driver reads no braces and takes the first of two values: a
    // password, or a braced value, holding the option gets no say either.
    const std::pair<std::string, std::string> cases[] = {
        {testenv::sqliteSource(file) + ";NoTXN=1", ""},
        {testenv::sqliteSource(file) + ";X={;NoTXN=1}", ""},
        {"dbgen_sqlite_notxn", ""},
        {"dbgen_sqlite_notxn", "pw;NoTXN=1"},
        {"dbgen_sqlite_notxn", " pw"},
    };
    for (const auto& [source, password] : cases) {
        SCOPED_TRACE(source + " / " + password);
        // The file is removed so each case starts without table t.
        std::filesystem::remove(file);
        auto c = dbgen::createOdbcConnection();
        // A user is named only when there is a password to go with it.
        c->Open(source, password.empty() ? "" : "someone", password);
        c->BeginTrans();
        c->Execute("create table t (a int)");
        c->Execute("insert into t values (1)");
        c->RollbackTrans();
        c->Close();
        auto after = dbgen::createOdbcConnection();
        after->Open(testenv::sqliteSource(file), "", "");
        // A new connection must find no table t. Missing t proves the create ran inside a
        // transaction that the rollback undid.
        try {
            after->Execute("select * from t", dbgen::RowLimit::One);
            ADD_FAILURE() << "the rolled back table is there";
        } catch (const dbgen::Error& e) {
            EXPECT_EQ(e.number(), dbgen::err::TableNotFound) << dbgen::describe(e);
        }
        after->Close();
    }
}
