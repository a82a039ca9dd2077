// Faults a real database or file system produces: each run must end with a
// clear message, the window idle, and nothing of the run committed.
#include "support/WindowFixture.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Title of the box a committed run shows; every fault test checks that it never appears.
const QString kSuccessTitle = "Database Successful";

class Faults : public WindowTest {
protected:
    // Answers every OK box (a fault may be followed by a failing clean-up step).
    void runExpectingFailure(const testenv::Backend& b) {
        // Three Ok answers cover the error box and any boxes a failing clean-up step adds; answers
        // left unused are cleared so they cannot answer a later prompt.
        run(b, {Answer::Ok, Answer::Ok, Answer::Ok});
        prompter.answers.clear();
        // ASSERT stops the test here, so seen[0] below is only read when at least one box was
        // shown.
        ASSERT_FALSE(prompter.seen.empty());
        EXPECT_EQ(prompter.seen[0].title, "Error") << prompter.dump();
        EXPECT_FALSE(titles().contains(kSuccessTitle)) << prompter.dump();
        expectIdle();
    }
    // Builds one create line and then the given number of inserts, so script(50) gives 51 lines
    // with the create first.
    std::vector<std::string> script(int inserts) {
        std::vector<std::string> lines{"create table faulted (id integer, note varchar(200))"};
        for (int i = 0; i < inserts; ++i)
            lines.push_back("insert into faulted values (" + std::to_string(i) + ", 'some text to fill the file')");
        return lines;
    }
    void atStatement(int k, std::function<void()> action) {
        // The lambda is mutable, so n lives on between calls. Each "Execute" raises it by one, and
        // the action runs exactly once, on the k-th Execute; other operations do not count.
        before = [this, k, action, n = 0](const std::string& op, std::string_view) mutable {
            if (op == "Execute" && ++n == k) action();
        };
    }
};

class PgFaults : public Faults {
protected:
    testenv::Backend pg;
    void SetUp() override {
        if (!testenv::postgres()) GTEST_SKIP() << "no PostgreSQL server";
        pg = testenv::backends()[1];
        testenv::reset(pg);
    }
    // This ends every other session on the current database, keeping only the test's own. The
    // run's session is one of those, so it loses its connection in the middle of its transaction.
    void terminateOtherBackends() {
        testenv::scalar(pg, "select count(pg_terminate_backend(pid)) from pg_stat_activity where datname = "
                            "current_database() and pid <> pg_backend_pid()");
    }
};

TEST_F(PgFaults, BackendTerminatedMidRun) {
    makeWindow(QString::fromStdString(writeScript(script(50))));
    atStatement(20, [this] { terminateOtherBackends(); });
    runExpectingFailure(pg);
    EXPECT_FALSE(testenv::tableExists(pg, "faulted"));
}

TEST_F(PgFaults, ServerStoppedMidRun) {
    const char* control = std::getenv("DBGEN_PG_CONTROL");
    const char* dir = std::getenv("DBGEN_PG_DIR");
    if (!control || !dir) GTEST_SKIP() << "the test command did not say how to stop the server";
    const std::string halt = std::string(control) + " halt " + dir;
    const std::string resume = std::string(control) + " resume " + dir;
    makeWindow(QString::fromStdString(writeScript(script(50))));
    atStatement(20, [&] { ASSERT_EQ(std::system(halt.c_str()), 0); });
    runExpectingFailure(pg);
    // The server is resumed before tableExists, which needs it to answer.
    ASSERT_EQ(std::system(resume.c_str()), 0);
    EXPECT_FALSE(testenv::tableExists(pg, "faulted"));
}

// The deferred foreign key lets the orphan insert pass until the commit, where 23503 (foreign key
// violation) is raised. The single CommitTrans shows that the failure came from the commit itself.
TEST_F(PgFaults, CommitRefusedByADeferredConstraint) {
    makeWindow(QString::fromStdString(writeScript(
        {"create table parent (id integer primary key)",
         "create table child (parent_id integer references parent deferrable initially deferred)",
         "insert into child values (42)"})));
    runExpectingFailure(pg);
    EXPECT_TRUE(prompter.seen[0].text.contains("[23503]")) << prompter.dump();
    EXPECT_EQ(count("CommitTrans"), 1);
    EXPECT_FALSE(testenv::tableExists(pg, "parent"));
}

class SqliteFaults : public Faults {
protected:
    testenv::Backend sqlite = testenv::backends()[0];
    void SetUp() override { testenv::reset(sqlite); }
};

TEST_F(SqliteFaults, DatabaseLockedByAnotherProcess) {
    testenv::exec(sqlite, "create table existing (id integer)");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child opens its own connection and holds an open write transaction. It then writes one
    // byte to the pipe and sleeps in pause() until it is killed; _exit ends it without running the
    // parent's clean-up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds a write lock until killed.
        auto holder = dbgen::createOdbcConnection();
        holder->Open(testenv::kSqliteDsn, "", "");
        holder->BeginTrans();
        holder->Execute("insert into existing values (1)");
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char c;
    // This blocks until the child has written its byte, so the run starts only once the lock is
    // held.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    makeWindow(QString::fromStdString(writeScript(script(3))));
    runExpectingFailure(sqlite);
    EXPECT_TRUE(prompter.seen[0].text.contains("locked")) << prompter.dump();
    // The child is killed and reaped before tableExists, so its lock is gone when the table is
    // checked.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(testenv::tableExists(sqlite, "faulted"));
}

TEST_F(SqliteFaults, FileSystemFull) {
    const std::string mnt = testenv::dir() + "/small";
    fs::create_directory(mnt);
    // Mounting needs privileges; the test is skipped where mount fails. 200 rows of 8000 bytes,
    // about 1.6 MB, cannot fit in 512 KiB, so the database file runs out of space.
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=512k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    const testenv::Backend small{"SQLite", testenv::sqliteSource(mnt + "/full.db"), "", ""};
    std::vector<std::string> lines{"create table faulted (id integer, note text)"};
    for (int i = 0; i < 200; ++i)
        lines.push_back("insert into faulted values (" + std::to_string(i) + ", '" + std::string(8000, 'x') + "')");
    makeWindow(QString::fromStdString(writeScript(lines)));
    runExpectingFailure(small);
    EXPECT_TRUE(prompter.seen[0].text.contains("full")) << prompter.dump();
    EXPECT_FALSE(testenv::tableExists(small, "faulted"));
    // MNT_DETACH unmounts even if the file is still open.
    umount2(mnt.c_str(), MNT_DETACH);
}

TEST_F(SqliteFaults, ScriptTruncatedWhileRead) {
    const std::string path = writeScript(script(20000));  // larger than one read
    makeWindow(QString::fromStdString(path));
    // At the 10th Execute the file is cut to 100 bytes, while most of the 20001 lines are still
    // unread.
    atStatement(10, [&] { fs::resize_file(path, 100); });
    runExpectingFailure(sqlite);
    EXPECT_TRUE(prompter.seen[0].text.contains("became shorter")) << prompter.dump();
    EXPECT_FALSE(testenv::tableExists(sqlite, "faulted"));
}

TEST_F(SqliteFaults, ScriptGrowingWhileReadIsNotCommitted) {
    // A script still being written: the lines it had at the start run, and the change stops the commit.
    const std::string path = writeScript(script(20000));
    makeWindow(QString::fromStdString(path));
    atStatement(10, [&] { std::ofstream(path, std::ios::app | std::ios::binary) << "drop table faulted\r\n"; });
    runExpectingFailure(sqlite);
    EXPECT_TRUE(prompter.seen[0].text.contains("Line 20001: The script")) << prompter.dump();
    EXPECT_TRUE(prompter.seen[0].text.contains("changed while the run was reading it")) << prompter.dump();
    EXPECT_FALSE(testenv::tableExists(sqlite, "faulted"));
}

TEST_F(SqliteFaults, ScriptDeletedWhileReadIsRunToItsEnd) {
    // The open file stays readable: the run uses the script it opened.
    const std::string path = writeScript(script(20000));
    makeWindow(QString::fromStdString(path));
    // Unlinking the path leaves the already opened file readable, so all 20000 inserts run and
    // commit.
    atStatement(10, [&] { fs::remove(path); });
    run(sqlite, {Answer::Ok});
    EXPECT_EQ(titles(), QStringList{kSuccessTitle}) << prompter.dump();
    EXPECT_EQ(testenv::rowCount(sqlite, "faulted"), 20000);
    expectIdle();
}

}  // namespace
