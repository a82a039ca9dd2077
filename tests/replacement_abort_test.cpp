// Table directives and Abort, on real databases, including the paths where
// a click or a close arrives in the middle of a run.
#include "support/SilentServer.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace err = dbgen::err;

namespace {

const QString kProgram = "Database Generation";
const QString kAbortTitle = "Cancellation Requested";
// The test compares this text with the window's prompt using exact equality, so any change to its
// wording or spacing must be made in both places.
const QString kAbortPrompt =
    "If click Yes, all the fields will be cleared and the transactions will be rolled back in Access or MS SQL "
    "database. The transactions in Oracle database will not be rolled back";

// Builds the expected replace question for a table name. For "Sales_fact" it yields "Table
// Sales_fact already exists. … all Sales_fact  related tables will be replaced." The double space
// before "related" is part of the expected text, and tests compare it with EXPECT_EQ.
QString replacePrompt(const QString& name) {
    return "Table " + name + " already exists. Do you want to replace it? If click Yes, all " + name +
           "  related tables will be replaced.";
}

// Runs once for every backend listed by testenv::backends(), through the instantiation that
// follows the tests.
class Replacement : public BackendWindowTest {};

// A directive naming a table that does not exist asks nothing. The only prompt is the success
// message, which the single Ok answers.
TEST_P(Replacement, MissingTableIsSilentAndTheScriptCreatesIt) {
    const auto& b = GetParam();
    makeWindow(QString::fromStdString(writeScript(
        {"-- $CRW Sales_fact", "create table Sales_fact (id integer)", "insert into Sales_fact values (1)"})));
    run(b, {Answer::Ok});
    EXPECT_EQ(titles(), QStringList{"Database Successful"}) << prompter.dump();
    EXPECT_EQ(testenv::rowCount(b, "Sales_fact"), 1);
    expectIdle();
}

// Existing dimension tables are numbered 1, 2, 3 and 5, leaving a gap at 4. The script recreates
// only 1 to 3, so Salesdim5 can only be gone if the drop went on past the missing number.
TEST_P(Replacement, YesDropsTheTableAndEveryDimensionTablePastAGap) {
    const auto& b = GetParam();
    testenv::exec(b, "create table Sales_fact (old integer)");
    testenv::exec(b, "insert into Sales_fact values (1)");
    for (const char* t : {"Salesdim1", "Salesdim2", "Salesdim3", "Salesdim5"})
        testenv::exec(b, std::string("create table ") + t + " (old integer)");
    makeWindow(QString::fromStdString(writeScript(
        {"-- $CRW Sales_fact", "create table Salesdim1 (id integer primary key, name varchar(20))",
         "create table Salesdim2 (id integer primary key)", "create table Salesdim3 (id integer primary key)",
         "create table Sales_fact (d1 integer references Salesdim1, units integer)",
         "insert into Salesdim1 values (1, 'one')", "insert into Sales_fact values (1, 10)"})));
    // Answers are consumed in order: Yes for the replace question, then Ok for the success
    // message.
    run(b, {Answer::Yes, Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 2u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].title, kProgram);
    EXPECT_EQ(prompter.seen[0].text, replacePrompt("Sales_fact"));
    EXPECT_EQ(prompter.seen[0].buttons, Prompter::Buttons::YesNo);
    EXPECT_EQ(prompter.seen[1].title, "Database Successful");
    EXPECT_EQ(testenv::rowCount(b, "Sales_fact"), 1);
    EXPECT_EQ(testenv::scalar(b, "select name from Salesdim1"), "one");
    EXPECT_FALSE(testenv::tableExists(b, "Salesdim5")) << "a table past the first missing number was left";
    // The log holds one drop for the missing Salesdim4 and one for Salesdim5, which shows the run
    // tried number 4 and kept going after it.
    EXPECT_EQ(count("Execute drop table Salesdim4"), 1);
    EXPECT_EQ(count("Execute drop table Salesdim5"), 1);
    expectIdle();
}

TEST_P(Replacement, OnlyTheFirstExistingTableIsAskedAboutAndAFailureLaterUndoesTheDrop) {
    const auto& b = GetParam();
    testenv::exec(b, "create table A_fact (id integer)");
    testenv::exec(b, "insert into A_fact values (1)");
    testenv::exec(b, "create table B_fact (id integer)");
    testenv::exec(b, "insert into B_fact values (1)");
    testenv::exec(b, "insert into B_fact values (2)");
    makeWindow(QString::fromStdString(writeScript({"-- $CRW A_fact", "-- $RDW B_fact",
                                                   "create table A_fact (id integer)",
                                                   "create table B_fact (id integer)"})));
    run(b, {Answer::Yes, Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 2u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].text, replacePrompt("A_fact"));
    EXPECT_EQ(prompter.seen[1].title, "Error");
    EXPECT_TRUE(prompter.seen[1].text.contains("Line 4: create table B_fact")) << prompter.dump();
    EXPECT_EQ(count("Execute drop table B_fact"), 0);
    EXPECT_EQ(testenv::rowCount(b, "A_fact"), 1);
    EXPECT_EQ(testenv::rowCount(b, "B_fact"), 2);
    expectIdle();
}

// Answering No undoes lines that ran before the directive as well: before_directive was created in
// the same transaction and is gone. Nothing is committed, no further prompt appears, and the
// connection's last logged operation is Close.
TEST_P(Replacement, NoRollsBackAndStopsWithoutAMessage) {
    const auto& b = GetParam();
    testenv::exec(b, "create table Sales_fact (id integer)");
    testenv::exec(b, "insert into Sales_fact values (7)");
    makeWindow(QString::fromStdString(writeScript({"create table before_directive (id integer)",
                                                   "-- $CRW Sales_fact", "create table after_directive (id integer)"})));
    run(b, {Answer::No});
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].text, replacePrompt("Sales_fact"));
    EXPECT_FALSE(testenv::tableExists(b, "before_directive"));
    EXPECT_FALSE(testenv::tableExists(b, "after_directive"));
    EXPECT_EQ(testenv::rowCount(b, "Sales_fact"), 1);
    EXPECT_EQ(count("CommitTrans"), 0);
    EXPECT_EQ(log.back(), "Close");
    expectIdle();
}

TEST_P(Replacement, ProbeFailingForAnotherReasonIsShownAndTheRunGoesOn) {
    const auto& b = GetParam();
    struct Case {
        std::string directive;
        std::int32_t number;
        const char* cause;  // what the message says after "Line 1: <directive>: "
        // Whether the probe reaches the database. It is checked by counting logged "Execute
        // select" operations.
        bool probed;
    } cases[] = {
        // Not a table name: nothing goes to the database.
        {"-- $CRW bad name(", err::InvalidArgument, "the directive's name \"bad name(\" is not a table name", false},
        {"-- $CRW", err::InvalidArgument, "the directive's name \"\" is not a table name", false},
        {"-- $CRW Sales_fact; commit", err::InvalidArgument, "is not a table name", false},
        {"-- $CRW Sales_fact where 1 = 1", err::InvalidArgument, "is not a table name", false},
        // A name the database itself rejects in the probe.
        {"-- $CRW select", err::DatabaseError, "[", true},
    };
    // Each case resets the database, the recorded prompts and the operation log, so the counts
    // below cover that case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directive);
        testenv::reset(b);
        prompter.seen.clear();
        log.clear();
        testenv::exec(b, "create table Sales_fact (id integer)");
        makeWindow(QString::fromStdString(
            writeScript({"insert into Sales_fact values (1)", c.directive, "create table after_probe (id integer)"})));
        // The first Ok dismisses the probe error and the second dismisses the success message.
        run(b, {Answer::Ok, Answer::Ok});
        ASSERT_EQ(prompter.seen.size(), 2u) << prompter.dump();
        EXPECT_EQ(prompter.seen[0].title, kProgram);
        EXPECT_TRUE(prompter.seen[0].text.startsWith("Error: " + QString::number(c.number) + "  Line 2: " +
                                                     QString::fromStdString(c.directive) + ": "))
            << prompter.dump();
        EXPECT_TRUE(prompter.seen[0].text.contains(c.cause)) << prompter.dump();
        EXPECT_EQ(count("Execute select"), c.probed ? 1 : 0);
        EXPECT_EQ(prompter.seen[1].title, "Database Successful");
        // The run's transaction survives the failed probe, whatever the data source says about errors.
        EXPECT_TRUE(testenv::tableExists(b, "after_probe"));
        EXPECT_EQ(testenv::rowCount(b, "Sales_fact"), 1);
        expectIdle();
    }
}

// Each backend instance is named through backendName.
INSTANTIATE_TEST_SUITE_P(Db, Replacement, ::testing::ValuesIn(testenv::backends()), backendName);

// This test is not parameterised, so it uses the first backend and resets it itself. With the
// three-letter name "abc", Yes drops abc and then an error with code 5 is shown. No table starting
// with "dim" is dropped, so dim1 survives. Three answers cover the replace question, the error and
// the success message.
TEST_F(WindowTest, NameShorterThanFiveCharactersIsShownAfterTheTableWasDropped) {
    const testenv::Backend b = testenv::backends()[0];
    testenv::reset(b);
    testenv::exec(b, "create table abc (old integer)");
    testenv::exec(b, "create table dim1 (old integer)");
    makeWindow(QString::fromStdString(writeScript({"-- $CRW abc", "create table abc (id integer)"})));
    run(b, {Answer::Yes, Answer::Ok, Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 3u) << prompter.dump();
    EXPECT_TRUE(prompter.seen[1].text.startsWith("Error: 5  ")) << prompter.dump();
    EXPECT_EQ(prompter.seen[2].title, "Database Successful");
    EXPECT_EQ(count("Execute drop table abc"), 1);
    EXPECT_EQ(count("Execute drop table dim"), 0);
    EXPECT_TRUE(testenv::tableExists(b, "dim1"));
    expectIdle();
}

// Abort pressed by the user while the run processes events after a line.
class Abort : public BackendWindowTest {
protected:
    // Five statements in this script give queued clicks a line to land on, with lines still to
    // come after it.
    std::string script() {
        return writeScript({"create table one (id integer)", "create table two (id integer)",
                            "insert into one values (1)", "create table three (id integer)",
                            "insert into two values (2)"});
    }
};

// The click is queued for when the run reaches "create table two". Answering No to the abort
// question lets the remaining lines run, so table three exists and success is shown.
TEST_P(Abort, NoLetsTheRunGoOn) {
    const auto& b = GetParam();
    makeWindow(QString::fromStdString(script()));
    queueAt("create table two", [this] { w->cmdCancel[0]->click(); });
    run(b, {Answer::No, Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 2u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].title, kAbortTitle);
    EXPECT_EQ(prompter.seen[0].text, kAbortPrompt);
    EXPECT_EQ(prompter.seen[0].buttons, Prompter::Buttons::YesNo);
    EXPECT_EQ(prompter.seen[1].title, "Database Successful");
    EXPECT_TRUE(testenv::tableExists(b, "three"));
    expectIdle();
}

// This test drives the login fields and the Generate button itself rather than calling run(), so
// the fields' state after the abort can be checked. Empty credentials are replaced with
// placeholder text so the fields start out non-empty.
TEST_P(Abort, YesRollsBackClearsTheFieldsAndStopsBeforeTheNextLine) {
    const auto& b = GetParam();
    makeWindow(QString::fromStdString(script()));
    w->cmbDB->setCurrentIndex(1);
    // QComboBox::setCurrentIndex does not emit activated, so the signal is sent explicitly to make
    // the window react as it would to a user's choice.
    emit w->cmbDB->activated(1);
    w->txtUserID->setText(QString::fromStdString(b.user.empty() ? "anyone" : b.user));
    w->txtPassword->setText(QString::fromStdString(b.password.empty() ? "anything" : b.password));
    w->txtODBC->setEditText(QString::fromStdString(b.source));
    queueAt("insert into one", [this] { w->cmdCancel[0]->click(); });
    // Only Yes is supplied: a confirmed abort ends with no further prompt.
    prompter.answers = {Answer::Yes};
    w->cmdOK->click();
    // The run started by the click is waited for here, because run() was not used.
    waitForRun();
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_EQ(w->cmbDB->currentText(), "Access(Unsecured)");
    EXPECT_TRUE(w->txtODBC->currentText().isEmpty());
    for (QLineEdit* f : {w->txtUserID, w->txtPassword}) {
        EXPECT_TRUE(f->text().isEmpty());
        EXPECT_TRUE(f->isHidden());
    }
    EXPECT_TRUE(w->lblUserID->isHidden());
    EXPECT_TRUE(w->lblPassword->isHidden());
    EXPECT_EQ(count("Execute"), 3) << "no line after the one the abort came in";
    EXPECT_EQ(count("CommitTrans"), 0);
    EXPECT_EQ(count("RollbackTrans"), 1);
    EXPECT_EQ(log.back(), "Close");
    EXPECT_FALSE(testenv::tableExists(b, "one"));
    EXPECT_FALSE(testenv::tableExists(b, "two"));
    expectIdle();
}

INSTANTIATE_TEST_SUITE_P(Db, Abort, ::testing::ValuesIn(testenv::backends()), backendName);

// Each test uses the first backend, which SetUp resets.
class StoppedRun : public WindowTest {
protected:
    testenv::Backend b = testenv::backends()[0];
    void SetUp() override { testenv::reset(b); }
    // Wraps any existing before hook so it still runs, then throws a -77 error on the first
    // RollbackTrans only. The failed flag is a mutable capture, so it lives in the stored lambda
    // and later rollbacks pass through.
    void failFirstRollback() {
        auto previous = before;
        before = [this, previous, failed = false](const std::string& op, std::string_view sql) mutable {
            if (previous) previous(op, sql);
            if (op == "RollbackTrans" && !failed) {
                failed = true;
                throw dbgen::Error(-77, dbgen::Why::Unexpected, {"rollback refused"});
            }
        };
    }
    std::string script() {
        return writeScript({"create table one (id integer)", "create table two (id integer)",
                            "create table three (id integer)"});
    }
};

TEST_F(StoppedRun, RollbackFailingAfterNoStillCommitsNothing) {
    testenv::exec(b, "create table Sales_fact (id integer)");
    testenv::exec(b, "insert into Sales_fact values (1)");
    makeWindow(QString::fromStdString(writeScript({"create table before_directive (id integer)",
                                                   "-- $CRW Sales_fact", "create table after_directive (id integer)"})));
    failFirstRollback();
    run(b, {Answer::No, Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 2u) << prompter.dump();
    EXPECT_EQ(prompter.seen[1].text, "Error: -77  Line 2: -- $CRW Sales_fact: rollback refused");
    EXPECT_EQ(count("CommitTrans"), 0);
    EXPECT_EQ(count("Execute create table after_directive"), 0);
    // The table created before the directive is absent even though its rollback threw, because the
    // run never commits.
    EXPECT_FALSE(testenv::tableExists(b, "before_directive"));
    EXPECT_EQ(testenv::rowCount(b, "Sales_fact"), 1);
    expectIdle();
}

// A failed rollback after Abort's Yes is reported in a different form from line errors ("An error
// happened. Error No: …"), and no success message follows.
TEST_F(StoppedRun, AbortWhoseRollbackFailsNeverCommits) {
    makeWindow(QString::fromStdString(script()));
    queueAt("create table two", [this] { w->cmdCancel[0]->click(); });
    failFirstRollback();
    run(b, {Answer::Yes, Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 2u) << prompter.dump();
    EXPECT_EQ(prompter.seen[1].text, "An error happened. Error No: -77 rollback refused");
    EXPECT_FALSE(titles().contains("Database Successful"));
    EXPECT_EQ(count("CommitTrans"), 0);
    EXPECT_FALSE(testenv::tableExists(b, "one"));
    expectIdle();
}

// All three clicks come from one queued callback, while the confirmed abort is still unwinding. A
// single connection shows that the Generate click started no second run. The window's hidden state
// shows the Exit click took effect after the run.
TEST_F(StoppedRun, ClicksQueuedBehindAnAbortNeitherNestARunNorDestroyTheWindow) {
    makeWindow(QString::fromStdString(script()));
    queueAt("create table two", [this] {
        w->cmdCancel[0]->click();
        // The abort enabled both buttons; the user clicks them before the run has unwound.
        w->cmdOK->click();
        w->cmdExit->click();
    });
    run(b, {Answer::Yes});
    EXPECT_EQ(connectionsMade, 1);
    EXPECT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_FALSE(w->isVisible()) << "the exit click closes the window once the run is over";
    EXPECT_FALSE(testenv::tableExists(b, "one"));
    expectIdle();
}

// closes is what the window should end up as: closed, with the rest of the script skipped, or
// still open, with the run finished.
struct CloseCase {
    Answer answer;
    bool closes;
};

class CloseDuringRun : public StoppedRun, public ::testing::WithParamInterface<CloseCase> {};

// Closing the window mid-run asks the same question as Abort. Yes closes the window before table
// three is created. No keeps the window open and lets the run finish, which needs an extra Ok for
// the success message.
TEST_P(CloseDuringRun, AsksLikeAbort) {
    makeWindow(QString::fromStdString(script()));
    queueAt("create table two", [this] { w->close(); });
    if (GetParam().closes)
        run(b, {Answer::Yes});
    else
        run(b, {Answer::No, Answer::Ok});
    EXPECT_EQ(prompter.seen[0].title, kAbortTitle);
    EXPECT_EQ(w->isVisible(), !GetParam().closes);
    EXPECT_EQ(testenv::tableExists(b, "three"), !GetParam().closes);
    expectIdle();
}

INSTANTIATE_TEST_SUITE_P(Window, CloseDuringRun,
                         ::testing::Values(CloseCase{Answer::Yes, true}, CloseCase{Answer::No, false}));

// A driver whose cancel waits on a server that does not answer: Abort's Yes
// returns after a short wait, and the run stops and rolls back when the
// cancel returns.
TEST_P(Abort, YesReturnsSoonWhileTheDriversCancelHangs) {
    const auto& b = GetParam();
    makeWindow(QString::fromStdString(writeScript(
        {"create table one (id integer)", "create table two (id integer)", "create table three (id integer)"})));
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Stands in for a driver cancel that blocks for up to 3 seconds until the test releases it.
    onCancel = [&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::seconds(3), [&] { return release; });
    };
    std::chrono::steady_clock::duration clickTook{};
    // The click's duration is measured around the confirmed abort. The release timer is set only
    // after the click returns and needs the UI event loop, so a click that waited on the cancel
    // would run into the 3-second cap.
    queueAt("create table two", [&] {
        const auto start = std::chrono::steady_clock::now();
        w->cmdCancel[0]->click();
        clickTook = std::chrono::steady_clock::now() - start;
        QTimer::singleShot(300, w.get(), [&] {
            std::lock_guard<std::mutex> lock(m);
            release = true;
            cv.notify_all();
        });
    });
    run(b, {Answer::Yes});
    // Two seconds is below the cancel's 3-second cap, so a window that waited for the cancel to
    // give up fails this check.
    EXPECT_LT(clickTook, std::chrono::milliseconds(2000)) << "the window waited for the driver's cancel";
    EXPECT_FALSE(testenv::tableExists(b, "one"));
    EXPECT_FALSE(testenv::tableExists(b, "three"));
    EXPECT_EQ(count("CommitTrans"), 0);
    expectIdle();
}

// A statement whose driver does not return after Abort's Yes: 5 seconds
// later the window says what becomes of the run, in the database's terms
// (SQLite has no server).
TEST_P(Abort, FiveSilentSecondsAfterYesAreExplainedInTheDatabasesTerms) {
    const auto& b = GetParam();
    makeWindow(QString::fromStdString(writeScript({"create table one (id integer)", "create table two (id integer)"})));
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // When "create table two" is executed, the hook asks the UI thread to click Abort, then blocks
    // the statement for up to 20 seconds until the 5-second notice releases it.
    before = [&](const std::string& op, std::string_view sql) {
        if (op != "Execute" || sql.find("create table two") == std::string_view::npos) return;
        onUi([&] { w->cmdCancel[0]->click(); });
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    };
    QString said;
    bool generateEnabled = true;
    // When the 5-second notice appears, the hook records its text and whether Generate was enabled
    // at that moment, then releases the blocked statement.
    prompter.onPrompt = [&](const auto& p) {
        if (!p.text.contains("has not answered for 5 seconds")) return;
        said = p.text;
        generateEnabled = w->cmdOK->isEnabled();
        std::lock_guard<std::mutex> lock(m);
        release = true;
        cv.notify_all();
    };
    // Yes answers the abort question and Ok dismisses the 5-second notice.
    run(b, {Answer::Yes, Answer::Ok});
    ASSERT_FALSE(said.isEmpty()) << prompter.dump();
    // Only backends other than SQLite should mention a server in the notice.
    EXPECT_EQ(said.contains("server"), b.name != "SQLite") << said.toStdString();
    // Generate would do nothing while the stuck run lasts: it is off until the run has unwound.
    EXPECT_FALSE(generateEnabled);
    EXPECT_TRUE(w->cmdOK->isEnabled());
    EXPECT_FALSE(testenv::tableExists(b, "one"));
}

// A server that took the connection and never answers: closing the window
// still works. The stuck run is left to the process's end, and never commits.
TEST_F(WindowTest, ClosingWorksWhileTheServerNeverAnswers) {
    // The server accepts the connection but never answers, so the driver stays inside its call.
    SilentServer silent;
    makeWindow(QString::fromStdString(writeScript({"create table one (id integer)"})));
    bool left = false;
    // Replaces the process exit so the test survives and can see that the window chose to leave.
    w->leaveProcess = [&](int) { left = true; };
    enterLogin({"PostgreSQL", silent.pgSource(), "u", "p"});
    // Yes answers the abort question that the close raises.
    prompter.answers = {Answer::Yes};
    w->cmdOK->click();
    QEventLoop loop;
    // Closes the window after 300 ms, polls every 20 ms for the leave, and caps the wait at 8
    // seconds; the check below requires under 7.
    QTimer::singleShot(300, w.get(), [this] { w->close(); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (left) loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(8000, &loop, &QEventLoop::quit);
    const auto start = std::chrono::steady_clock::now();
    loop.exec();
    EXPECT_TRUE(left) << "the window waited for the driver";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(titles(), QStringList{kAbortTitle}) << prompter.dump();
    silent.stop();  // the driver returns now, and the run ends here as in a process that lives on
    waitForRun();
    EXPECT_EQ(count("CommitTrans"), 0);
}

}  // namespace

namespace {

// Abort, or the window's close button, while the commit runs: nothing can
// stop it, the window says so instead of offering a rollback, and the run
// tells its outcome.
class AbortDuringCommit : public WindowTest, public ::testing::WithParamInterface<bool> {};

// A hook on CommitTrans asks the UI thread to click Abort or close the window while the commit
// runs. The expected result is a "Commit Under Way" notice and then success, with the fields
// intact, the window open and the row committed.
TEST_P(AbortDuringCommit, IsRefusedAndTheOutcomeTold) {
    const bool byClose = GetParam();
    const testenv::Backend sqlite = testenv::backends()[0];
    testenv::reset(sqlite);
    makeWindow(QString::fromStdString(writeScript({"create table t (id integer)", "insert into t values (1)"})));
    before = [this, byClose](const std::string& op, std::string_view) {
        if (op != "CommitTrans") return;
        onUi([this, byClose] {
            if (byClose)
                w->close();
            else
                w->cmdCancel[0]->click();
        });
    };
    // The first Ok dismisses the commit notice and the second dismisses the success message.
    run(sqlite, {Answer::Ok, Answer::Ok});
    EXPECT_EQ(titles(), (QStringList{"Commit Under Way", "Database Successful"})) << prompter.dump();
    ASSERT_FALSE(prompter.seen.empty());
    EXPECT_TRUE(prompter.seen[0].text.startsWith("The commit is under way and cannot be stopped"));
    EXPECT_EQ(w->txtODBC->currentText().toStdString(), sqlite.source);  // nothing cleared
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(testenv::rowCount(sqlite, "t"), 1);
    expectIdle();
}

// Names the instances after which control interrupts the commit.
INSTANTIATE_TEST_SUITE_P(Window, AbortDuringCommit, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CloseButton" : "AbortButton"; });

}  // namespace

namespace {

// SIGTERM or Ctrl-C while the commit runs: the window neither clears its
// fields nor starts the wait that would leave the run behind; it closes once
// the commit has ended.
class SignalDuringCommit : public WindowTest {};

// A signal raised during the commit is checked right away on the UI thread: the fields must not be
// cleared and Generate must not be offered. The row is then committed, and the window is expected
// to close within 5 seconds, polled every 20 ms.
TEST_F(SignalDuringCommit, WaitsForTheCommitThenCloses) {
    const testenv::Backend sqlite = testenv::backends()[0];
    testenv::reset(sqlite);
    makeWindow(QString::fromStdString(writeScript({"create table t (id integer)", "insert into t values (1)"})));
    bool cleared = false, generateOffered = false;
    before = [&](const std::string& op, std::string_view) {
        if (op != "CommitTrans") return;
        onUi([&] {
            w->quitBySignal();
            cleared = w->txtODBC->currentText().isEmpty();
            generateOffered = w->cmdOK->isEnabled();
        });
    };
    // No answers are supplied because no prompt is expected.
    run(sqlite, {});
    EXPECT_FALSE(cleared) << "the fields were cleared as for a rollback";
    EXPECT_FALSE(generateOffered);
    EXPECT_EQ(testenv::rowCount(sqlite, "t"), 1);
    QElapsedTimer t;
    t.start();
    while (w->isVisible() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(w->isVisible()) << "the window stayed open";
}

// A commit the driver does not return from cannot hold the window: told
// twice, it leaves, with the outcome unknown (exit status 5).
TEST_F(SignalDuringCommit, ToldTwiceLeavesACommitThatDoesNotEnd) {
    // The first signal must not leave, while the second leaves with status 5. The hook holds the
    // commit until the second signal sets release, or for 10 seconds at most.
    const testenv::Backend sqlite = testenv::backends()[0];
    testenv::reset(sqlite);
    makeWindow(QString::fromStdString(writeScript({"create table t (id integer)", "insert into t values (1)"})));
    int status = -1;
    w->leaveProcess = [&](int s) { status = s; };
    // Atomic because it is written in the UI callback and read by the loop holding the commit
    // inside the hook.
    std::atomic<bool> release{false};
    before = [&](const std::string& op, std::string_view) {
        if (op != "CommitTrans") return;
        onUi([&] {
            w->quitBySignal();
            EXPECT_EQ(status, -1) << "left at the first signal";
            w->quitBySignal();
            release = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    run(sqlite, {});
    EXPECT_EQ(status, 5);
    EXPECT_FALSE(w->isVisible());
}

}  // namespace
