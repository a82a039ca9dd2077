#pragma once
// The program's one window. It holds the run state and every handler; the
// handlers of each subsystem are defined in that subsystem's folder.
#include "app/ProgressModel.h"
#include "app/Prompter.h"
#include "db/Connection.h"
#include "app/RunMessages.h"
#include "generation/Generation.h"

#include <QByteArray>
#include <QTimer>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStyle;

class frmDBGeneration : public QWidget, private MessageFrontEnd {
    Q_OBJECT
public:
    static const QString ProgramTitle;

    // commandLine: the script path as the bytes the system gave.
    frmDBGeneration(const QByteArray& commandLine, dbgen::ConnectionFactory factory, Prompter& prompter,
                    QWidget* parent = nullptr);
    frmDBGeneration(const QString& commandLine, dbgen::ConnectionFactory factory, Prompter& prompter,
                    QWidget* parent = nullptr);
    ~frmDBGeneration() override;

    // Controls, named as users and tests know them.
    QLabel* Label1;
    QComboBox* cmbDB;
    QLabel* Label4;
    QComboBox* txtODBC;
    QLineEdit* txtFile;
    QFrame* Shape1;
    QLabel* Label3;
    QLabel* lblUserID;
    QLineEdit* txtUserID;
    QLabel* lblPassword;
    QLineEdit* txtPassword;
    QProgressBar* ProgressBar1;
    QPushButton* cmdOK;
    QPushButton* cmdCancel[1];
    QPushButton* cmdExit;

    ProgressModel progress;

    // The run engine; it holds the run state (intTransOpen, blnReplaceAll,
    // blnCancel, cnnDB) and works on its own thread.
    dbgen::Generation& engine() { return generation_; }
    bool isRunning() const { return running_; }
    // Ends the process when the window closes on a run stuck in the driver
    // (the stuck run cannot commit afterwards), or is told twice to close
    // during a commit that does not end, with the exit status given. Tests
    // replace it.
    std::function<void(int status)> leaveProcess;

public slots:
    void cmbDB_Click();
    void cmdOK_Click();
    void cmdCancel_Click(int Index);
    void cmdExit_Click();
    // SIGTERM, SIGINT or SIGHUP: quits as Cancel would, or during a run as
    // Abort's Yes would, closing once the run has unwound.
    void quitBySignal();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load(const QString& commandLine);
    void FillDataSourceList(QComboBox* box);

    // The engine's questions and signs, called on its worker thread.
    Answer ask(const std::string& title, const std::string& prompt, Buttons buttons) override;
    void runBusy() override;
    void runIdle() override;
    void afterRun() override;

    struct PendingQuestion {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        Answer answer = Answer::No;
    };
    void answer(const std::shared_ptr<PendingQuestion>& q, Answer a);
    void showQuestion(const std::shared_ptr<PendingQuestion>& q, const QString& title, const QString& prompt,
                      Buttons buttons);

    void buildControls();
    void layoutToFont();
    void fitToScreen();
    void say(const QString& title, const QString& prompt);
    bool askYesNo(const QString& title, const QString& prompt);
    bool confirmAbort();
    bool askToAbort();
    void abortRun();
    void afterOwnQuestion(bool aborted);
    void stopBusyLook();
    void refreshProgress();
    void runFinish();

    QScrollArea* scroll_ = nullptr;
    QWidget* page_ = nullptr;  // holds every control
    Prompter& prompter_;
    QByteArray scriptPath_;
    std::unique_ptr<QStyle> passwordStyle_;
    QTimer progressTimer_;
    bool running_ = false;
    bool closeRequested_ = false;
    bool quitting_ = false;  // a signal asked the program to end: no more questions
    bool typedInType_ = false;  // the type box's text is being committed from typing, not chosen

    // A question of the run that arrived while the window's own Abort
    // question was open waits here, and is dropped if the Abort goes ahead.
    int ownQuestionOpen_ = 0;
    struct DeferredQuestion {
        std::shared_ptr<PendingQuestion> q;
        QString title, prompt;
        Buttons buttons;
    };
    std::optional<DeferredQuestion> deferred_;

    // A run whose driver has not returned for kStuckAfterAbortMs after an
    // Abort is left behind when the window closes: the process ends, and the
    // server ends the run's session when it notices.
    static constexpr int kStuckAfterAbortMs = 5000;
    QTimer abortDeadline_;
    bool runStuck_ = false;
    int commitLeaveAsks_ = 0;  // Abort, close or a signal while the commit runs
    bool leaveIfToldTwiceInCommit();
    void leaveStuckRun();

    std::mutex questionMutex_;
    std::shared_ptr<PendingQuestion> pending_;  // the run's question being waited for
    bool closing_ = false;

    dbgen::Generation generation_;  // last: it stops its thread before the rest goes
};
