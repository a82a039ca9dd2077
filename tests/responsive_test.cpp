// The real window stays alive while a statement runs for seconds: it keeps
// handling events, asks the Abort question at once, and Yes (or the close
// button) ends even a running statement.
#include "support/WindowFixture.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString kAbortTitle = "Cancellation Requested";

std::string longStatement(const testenv::Backend& b) {
    return b.name == "SQLite" ? "create table big as with recursive c(x) as (select 1 union all select x + 1 "
                                "from c where x < 500000000) select x from c"
                              : "select pg_sleep(30)";
}

class Responsive : public BackendWindowTest {
protected:
    // Keeps handling events for ms milliseconds.
    void spin(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Starts the run and returns once its long second statement is running.
    void startLong() {
        const auto& b = GetParam();
        makeWindow(QString::fromStdString(
            writeScript({"create table marker (id integer)", longStatement(b), "create table never (id integer)"})));
        enterLogin(b);
        w->cmdOK->click();
        QElapsedTimer t;
        t.start();
        while (w->engine().statementsRun() < 1 && t.elapsed() < 20000) spin(5);
        spin(300);
        ASSERT_TRUE(w->isRunning()) << "the long statement ended on its own";
    }
    // Times from now to the prompt, and from its answer to an idle window.
    void timeAbort(const std::function<void()>& act, long* toPrompt, long* toIdle) {
        QElapsedTimer clock;
        prompter.onPrompt = [&](const Prompt&) { *toPrompt = clock.elapsed(); };
        clock.start();
        act();
        const long answered = clock.elapsed();
        waitForRun(10000);
        *toIdle = clock.elapsed() - answered;
    }
};

TEST_P(Responsive, EventsGoOnDuringALongStatementAndAbortEndsIt) {
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    startLong();
    EXPECT_GE(ticks, 10) << "the user-interface thread stopped handling events";
    prompter.answers = {Answer::Yes};
    long toPrompt = -1, toIdle = -1;
    timeAbort([&] { w->cmdCancel[0]->click(); }, &toPrompt, &toIdle);
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].title, kAbortTitle);
    EXPECT_LT(toPrompt, 200);
    EXPECT_LT(toIdle, 1000);
    EXPECT_FALSE(testenv::tableExists(GetParam(), "marker"));
    expectIdle();
}

TEST_P(Responsive, CloseButtonDuringALongStatementAsksThenRollsBackAndCloses) {
    startLong();
    prompter.answers = {Answer::Yes};
    long toPrompt = -1, toIdle = -1;
    timeAbort([&] { w->close(); }, &toPrompt, &toIdle);
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].title, kAbortTitle);
    EXPECT_LT(toPrompt, 200);
    EXPECT_LT(toIdle, 1000);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(testenv::tableExists(GetParam(), "marker"));
    expectIdle();
}

// The Abort question opens while the last line runs and stays open after it
// has finished: the run waits for the answer.
TEST_P(Responsive, LastLineFinishingWhileTheAbortQuestionIsOpenWaitsForTheAnswer) {
    const auto& b = GetParam();
    for (const Answer answer : {Answer::Yes, Answer::No}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
        testenv::reset(b);
        prompter.seen.clear();
        makeWindow(QString::fromStdString(writeScript({"create table one (id integer)", "insert into one values (1)"})));
        std::atomic<bool> questionOpen{false};
        before = [&](const std::string& op, std::string_view sql) {
            if (op != "Execute" || sql.find("insert") == std::string_view::npos) return;
            QMetaObject::invokeMethod(w.get(), [this] { w->cmdCancel[0]->click(); }, Qt::QueuedConnection);
            // The last line starts once the question is on the screen.
            for (int i = 0; i < 500 && !questionOpen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        bool committedWhileOpen = false;
        prompter.onPrompt = [&](const Prompt& p) {
            if (p.title != kAbortTitle) return;
            questionOpen = true;
            spin(400);  // the question stays open; the last line finishes meanwhile
            committedWhileOpen = count("CommitTrans") > 0 || !w->isRunning();
        };
        if (answer == Answer::Yes)
            run(b, {Answer::Yes});
        else
            run(b, {Answer::No, Answer::Ok});
        EXPECT_FALSE(committedWhileOpen);
        EXPECT_EQ(titles(), answer == Answer::Yes ? QStringList{kAbortTitle}
                                                  : QStringList({kAbortTitle, "Database Successful"}));
        EXPECT_EQ(testenv::rowCount(b, "one"), answer == Answer::Yes ? -1 : 1);
        expectIdle();
    }
}

INSTANTIATE_TEST_SUITE_P(Db, Responsive, ::testing::ValuesIn(testenv::backends()), backendName);

}  // namespace
