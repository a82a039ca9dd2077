// The generation run as the window shows it: the entry checks, the start of
// the run on the engine's thread, Abort, and the engine's questions shown as
// the window's message boxes.
#include "app/frmDBGeneration.h"

#include <cstdio>
#include "db/Error.h"
#include "words/Words.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>

void frmDBGeneration::cmdOK_Click() {
    // A click still queued while a stopped run unwinds must not start another.
    if (running_) return;

    if (!txtUserID->isHidden() && txtUserID->text().isEmpty()) {
        say(QStringLiteral("User ID Missing"), QStringLiteral("Please fill in the User ID text box."));
        txtUserID->setFocus();
        runFinish();
        return;
    }
    if (!txtPassword->isHidden() && txtPassword->text().isEmpty()) {
        say(QStringLiteral("Password Missing"), QStringLiteral("Please fill in the Password text box."));
        txtPassword->setFocus();
        runFinish();
        return;
    }
    if (txtODBC->currentText().isEmpty()) {
        say(QStringLiteral("ODBC String (Service Name) Missing"),
            QStringLiteral("Please fill in the ODBC Data Source string in the text box. An ODBC Data Source "
                           "string for different databases can be set up through Control Panel/Data "
                           "Sources (ODBC)"));
        txtODBC->setFocus();
        runFinish();
        return;
    }

    running_ = true;
    commitLeaveAsks_ = 0;
    cmdOK->setEnabled(false);
    cmdExit->setEnabled(false);
    generation_.start({txtODBC->currentText().toStdString(), txtUserID->text().toStdString(),
                       txtPassword->text().toStdString(), scriptPath_.toStdString()});
    progressTimer_.start();
}

void frmDBGeneration::cmdCancel_Click(int /*Index*/) {
    if (!running_ || generation_.blnCancel) return;
    askToAbort();
}

// The run goes on with its statement, but starts no line, commits nothing
// and asks nothing until this question is answered.
bool frmDBGeneration::askToAbort() {
    dbgen::Generation::Hold hold = generation_.hold();
    // Past this point nothing stops the run: say so, and let it tell its
    // outcome, unless told again.
    if (generation_.committing() || generation_.committed()) {
        if (leaveIfToldTwiceInCommit()) return false;
        say(QStringLiteral("Commit Under Way"),
            QStringLiteral("The commit is under way and cannot be stopped. The window tells its outcome as soon "
                           "as the database gives it. Close the window again to leave without waiting; the "
                           "outcome is then unknown."));
        return false;
    }
    ++ownQuestionOpen_;
    const bool yes = confirmAbort();
    --ownQuestionOpen_;
    if (yes) abortRun();
    hold.release();
    afterOwnQuestion(yes);
    return yes;
}

bool frmDBGeneration::confirmAbort() {
    return askYesNo(QStringLiteral("Cancellation Requested"),
                    QStringLiteral("If click Yes, all the fields will be cleared and the transactions "
                                   "will be rolled back in Access or MS SQL database. "
                                   "The transactions in Oracle database will not be rolled back"));
}

// The fields are cleared here; the rollback is the run's, on its own thread
// (the connection is busy there), right after the statement running now is
// cancelled. It then hides the progress bar and withdraws Abort.
void frmDBGeneration::abortRun() {
    try {
        // Refused once the commit is under way: the run ends with its outcome.
        if (!generation_.requestAbort()) return;
        cmbDB->setEditText(QStringLiteral("Access(Unsecured)"));
        txtUserID->setText(QString());
        txtPassword->setText(QString());
        for (QWidget* w : std::initializer_list<QWidget*>{txtUserID, txtPassword, lblUserID, lblPassword})
            w->setVisible(false);
        txtODBC->setEditText(QString());
        cmdOK->setEnabled(true);
        cmdExit->setEnabled(true);
        abortDeadline_.start(kStuckAfterAbortMs);
    } catch (const dbgen::Error& e) {
        say(QString(), QStringLiteral("An error happened. Error No: ") + QString::number(e.number()) + ' ' +
                           QString::fromStdString(dbgen::describe(e)));
    }
}

void frmDBGeneration::quitBySignal() {
    quitting_ = true;
    if (running_ && (generation_.committing() || generation_.committed()) && leaveIfToldTwiceInCommit()) return;
    if (running_) {
        if (!generation_.blnCancel) abortRun();
        closeRequested_ = true;
        std::lock_guard<std::mutex> lock(questionMutex_);
        if (pending_) answer(pending_, Answer::No);
    }
    prompter_.dismissAll();
    if (!running_) close();
}

// A question of the run that came in while the window's own was open: shown
// now, or dropped when the run was aborted.
void frmDBGeneration::afterOwnQuestion(bool aborted) {
    if (ownQuestionOpen_ > 0 || !deferred_) return;
    DeferredQuestion d = std::move(*deferred_);
    deferred_.reset();
    if (aborted && d.buttons != Buttons::Ok) {
        answer(d.q, Answer::No);
        return;
    }
    // A message stays, even after an Abort.
    showQuestion(d.q, d.title, d.prompt, d.buttons);
}

// Abort's Yes came and the driver has not returned since: the window does
// not wait for it any longer.
// The second Abort, close or signal while the commit runs leaves the
// process with what is known of it, as the command line does on a second
// Ctrl-C: a commit the driver never returns from must not hold the window.
bool frmDBGeneration::leaveIfToldTwiceInCommit() {
    if (++commitLeaveAsks_ < 2) return false;
    const bool committed = generation_.committed();
    const std::string words =
        committed ? "the run is committed; the program left while the connection was closing"
                  : "the outcome of the commit is unknown: the program left while the commit was under way, and "
                    "the database either commits the whole run or rolls it all back. " +
                        dbgen::findOutcomeAdvice(generation_.outcomeQuery(), generation_.clusterNode());
    std::fprintf(stderr, "dbgeneration: %s\n", words.c_str());
    hide();
    if (leaveProcess) leaveProcess(committed ? 0 : 5);
    return true;
}

void frmDBGeneration::leaveStuckRun() {
    runStuck_ = true;
    if (closeRequested_) {
        hide();
        if (leaveProcess) leaveProcess(0);
        return;
    }
    stopBusyLook();
    // Another run cannot start before this one has unwound.
    cmdOK->setEnabled(false);
    say(QString(), generation_.databaseInProcess()
                       ? QStringLiteral("The database has not answered for 5 seconds since the Abort. Nothing of the "
                                        "run will be committed; the database file is rolled back when it is next "
                                        "opened. Close the window to leave the run behind.")
                       : QStringLiteral("The database has not answered for 5 seconds since the Abort. Nothing of the "
                                        "run will be committed; the server ends its side when it notices the lost "
                                        "connection. Close the window to leave the run behind."));
}

void frmDBGeneration::answer(const std::shared_ptr<PendingQuestion>& q, Answer a) {
    {
        std::lock_guard<std::mutex> lock(q->m);
        if (q->done) return;
        q->done = true;
        q->answer = a;
    }
    q->cv.notify_all();
}

// Worker thread: shown on the user-interface thread, waited for here.
dbgen::FrontEnd::Answer frmDBGeneration::ask(const std::string& title, const std::string& prompt, Buttons buttons) {
    auto q = std::make_shared<PendingQuestion>();
    {
        std::lock_guard<std::mutex> lock(questionMutex_);
        if (closing_) return Answer::No;
        pending_ = q;
    }
    const QString t = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    const QString p = QString::fromUtf8(prompt.data(), static_cast<qsizetype>(prompt.size()));
    QMetaObject::invokeMethod(this, [this, q, t, p, buttons] { showQuestion(q, t, p, buttons); },
                              Qt::QueuedConnection);
    Answer a;
    {
        std::unique_lock<std::mutex> lock(q->m);
        q->cv.wait(lock, [&] { return q->done; });
        a = q->answer;
    }
    std::lock_guard<std::mutex> lock(questionMutex_);
    pending_.reset();
    return a;
}

void frmDBGeneration::showQuestion(const std::shared_ptr<PendingQuestion>& q, const QString& title,
                                   const QString& prompt, Buttons buttons) {
    {
        std::lock_guard<std::mutex> lock(q->m);
        if (q->done) return;  // dropped while it waited to be shown
    }
    if (quitting_) {
        answer(q, buttons == Buttons::Ok ? Answer::Ok : Answer::No);
        return;
    }
    if (ownQuestionOpen_ > 0) {
        deferred_ = DeferredQuestion{q, title, prompt, buttons};
        return;
    }
    // A run that asks has answered since the Abort: the wait for a stuck
    // driver counts again once the user has.
    const bool deadline = abortDeadline_.isActive();
    abortDeadline_.stop();
    const Prompter::Answer a = prompter_.ask(this, title.isEmpty() ? ProgramTitle : title, prompt,
                                             buttons == Buttons::Ok ? Prompter::Buttons::Ok
                                                                    : Prompter::Buttons::YesNo);
    if (deadline && running_) abortDeadline_.start(kStuckAfterAbortMs);
    answer(q, a == Prompter::Answer::Yes ? Answer::Yes : a == Prompter::Answer::Ok ? Answer::Ok : Answer::No);
}

void frmDBGeneration::runBusy() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            progress.setMin(0);
            progress.setValue(0);
            progress.setMax(generation_.progressMax());
            ProgressBar1->setVisible(true);
            cmdCancel[0]->setEnabled(true);
            setCursor(Qt::WaitCursor);
        },
        Qt::QueuedConnection);
}

void frmDBGeneration::runIdle() {
    QMetaObject::invokeMethod(this, [this] { stopBusyLook(); }, Qt::QueuedConnection);
}

void frmDBGeneration::afterRun() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            generation_.join();
            progressTimer_.stop();
            refreshProgress();
            runFinish();
        },
        Qt::QueuedConnection);
}

void frmDBGeneration::refreshProgress() {
    progress.setValue(generation_.progressValue());
}

void frmDBGeneration::stopBusyLook() {
    ProgressBar1->setVisible(false);
    cmdCancel[0]->setEnabled(false);
    unsetCursor();
}

void frmDBGeneration::runFinish() {
    abortDeadline_.stop();
    runStuck_ = false;
    // Also on paths that never reached the busy look: the window must end idle.
    if (generation_.intTransOpen == 0) stopBusyLook();
    cmdOK->setEnabled(true);
    cmdExit->setEnabled(true);
    running_ = false;
    if (closeRequested_) {
        closeRequested_ = false;
        close();
    }
}
