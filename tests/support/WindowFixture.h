#pragma once
// The real window on the offscreen platform, wired to a scripted prompter
// and to the real ODBC connection through a wrapper.
#include "support/OdbcQuery.h"
#include "support/ScriptFile.h"
#include "support/TestEnv.h"
#include "support/WindowHarness.h"

#include <QComboBox>
#include <QFile>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QMetaObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fstream>

using Answer = Prompter::Answer;

using testenv::writeScript;

class WindowTest : public ::testing::Test {
protected:
    ScriptedPrompter prompter;
    std::vector<std::string> log;  // every connection call of the last run
    bool released = true;
    int connectionsMade = 0;
    std::function<void(const std::string&, std::string_view)> before;
    std::function<void()> onCancel;  // on the thread that cancels, before the driver's cancel
    std::unique_ptr<frmDBGeneration> w;

    void makeWindow(const QString& commandLine) { makeWindowBytes(QFile::encodeName(commandLine)); }
    void makeWindowBytes(const QByteArray& commandLine) {
        w = std::make_unique<frmDBGeneration>(
            commandLine,
            [this] {
                ++connectionsMade;
                log.clear();
                released = false;
                WrappedConnection::Hooks h;
                h.log = &log;
                h.released = &released;
                h.cancel = [this] {
                    if (onCancel) onCancel();
                };
                h.before = [this](const std::string& op, std::string_view sql) {
                    if (before) before(op, sql);
                };
                return std::make_unique<WrappedConnection>(dbgen::createOdbcConnection(), h);
            },
            prompter);
        w->show();
    }

    // Runs the script against a backend, answering prompts in order.
    void run(const testenv::Backend& b, std::initializer_list<Answer> answers) {
        enterLogin(b);
        prompter.answers.assign(answers.begin(), answers.end());
        w->cmdOK->click();
        waitForRun();
    }

    // Fills the type, credential and data source fields for a backend.
    void enterLogin(const testenv::Backend& b) {
        if (!b.user.empty()) {
            w->cmbDB->setCurrentIndex(2);
            emit w->cmbDB->activated(2);
            w->txtUserID->setText(QString::fromStdString(b.user));
            w->txtPassword->setText(QString::fromStdString(b.password));
        }
        w->txtODBC->setEditText(QString::fromStdString(b.source));
    }

    // Keeps the user-interface thread handling events until the run is over.
    void waitForRun(int timeoutMs = 120000) {
        if (!w->isRunning()) return;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!w->isRunning()) loop.quit();
        });
        poll.start(2);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_FALSE(w->isRunning()) << "the run did not end";
    }

    // From the worker thread: runs fn on the user-interface thread and waits for it.
    void onUi(const std::function<void()>& fn) {
        QMetaObject::invokeMethod(w.get(), fn, Qt::BlockingQueuedConnection);
    }

    void expectIdle() {
        EXPECT_FALSE(w->isRunning());
        EXPECT_TRUE(w->cmdOK->isEnabled());
        EXPECT_TRUE(w->cmdExit->isEnabled());
        EXPECT_FALSE(w->cmdCancel[0]->isEnabled());
        EXPECT_TRUE(w->ProgressBar1->isHidden());
        EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor) << "hourglass left on";
        EXPECT_EQ(w->engine().intTransOpen, 0);
        EXPECT_FALSE(w->engine().blnCancel);
        EXPECT_FALSE(w->engine().blnReplaceAll);
        EXPECT_TRUE(w->engine().connectionReleased());
        EXPECT_TRUE(released) << "connection not released";
        EXPECT_TRUE(prompter.answers.empty()) << "prompts not shown:\n" << prompter.dump();
    }

    // Does an action (a click, a close) on the user-interface thread when the
    // statement containing marker is about to run, and lets the run go on
    // once the action has returned.
    void queueAt(const std::string& marker, std::function<void()> action) {
        before = [this, marker, action](const std::string& op, std::string_view sql) {
            if (op == "Execute" && sql.find(marker) != std::string_view::npos) onUi(action);
        };
    }

    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : log) n += l.rfind(prefix, 0) == 0;
        return n;
    }

    QStringList titles() const {
        QStringList t;
        for (const auto& p : prompter.seen) t << p.title;
        return t;
    }
};

class BackendWindowTest : public WindowTest, public ::testing::WithParamInterface<testenv::Backend> {
protected:
    void SetUp() override { testenv::reset(GetParam()); }
};

inline std::string backendName(const ::testing::TestParamInfo<testenv::Backend>& info) { return info.param.name; }
