// The window as a user meets it: the real window on a real X server (Xvfb),
// driven by real key and mouse events (xdotool), its real message boxes, and
// the signals a desktop session or a terminal sends to the program.
#include "app/QuitSignals.h"
#include "support/WindowFixture.h"
#include "support/XDisplay.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QWindow>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Handles events until pred holds or the time is up; returns pred().
bool waitUntil(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

void settle(int ms = 300) {
    waitUntil([] { return false; }, ms);
}

std::string at(const QPoint& global) {
    return std::to_string(global.x()) + " " + std::to_string(global.y());
}

class KeysTest : public WindowTest {
protected:
    void SetUp() override {
        makeWindow("");
        w->activateWindow();
        w->raise();
        ASSERT_TRUE(waitUntil([this] { return QApplication::activeWindow() == w.get() && w->cmbDB->hasFocus(); }))
            << "the window did not get the keyboard";
        w->txtODBC->setEditText("kept");
    }

    bool credentialsShown() const { return !w->txtUserID->isHidden() && !w->txtPassword->isHidden(); }
};

// Typing a whole entry name and leaving the box with Tab or Return is typing, not choosing.
TEST_F(KeysTest, TypedEntryNameThenTabOrReturnChoosesNothing) {
    bool first = true;
    for (const char* leaveKey : {"Tab", "Return", "KP_Enter"}) {
        SCOPED_TRACE(leaveKey);
        if (!first) SetUp();
        first = false;
        ASSERT_TRUE(xdisplay::xdotool("key ctrl+a"));
        ASSERT_TRUE(xdisplay::xdotool("type --delay 5 'Access (Secured)'"));
        ASSERT_TRUE(waitUntil([this] { return w->cmbDB->currentText() == "Access (Secured)"; }))
            << w->cmbDB->currentText().toStdString();
        ASSERT_TRUE(xdisplay::xdotool(std::string("key ") + leaveKey));
        if (std::string(leaveKey) == "Tab") {
            ASSERT_TRUE(waitUntil([this] { return !w->cmbDB->hasFocus(); }));
        } else {
            // A key typed after Enter shows that Enter has been handled.
            ASSERT_TRUE(xdisplay::xdotool("type '!'"));
            ASSERT_TRUE(waitUntil([this] { return w->cmbDB->currentText() == "Access (Secured)!"; }))
                << w->cmbDB->currentText().toStdString();
        }
        settle(100);
        EXPECT_FALSE(credentialsShown());
        EXPECT_EQ(w->txtODBC->currentText(), "kept") << "the data source text was cleared";
        EXPECT_TRUE(prompter.seen.empty());
    }
}

// The list, opened and used by keys or by the mouse, is a choice.
TEST_F(KeysTest, ChoosingFromTheListByKeysOrMouseRunsTheTypeChoice) {
    ASSERT_TRUE(xdisplay::xdotool("key alt+Down"));
    ASSERT_TRUE(waitUntil([this] { return w->cmbDB->view()->isVisible(); })) << "Alt+Down opened no list";
    ASSERT_TRUE(xdisplay::xdotool("key Down Return"));
    ASSERT_TRUE(waitUntil([this] { return credentialsShown(); })) << "the choice by keys was not run";
    EXPECT_EQ(w->cmbDB->currentText(), "Access (Secured)");
    EXPECT_TRUE(w->txtODBC->currentText().isEmpty());

    w->txtODBC->setEditText("kept again");
    const QPoint arrow = w->cmbDB->mapToGlobal(QPoint(w->cmbDB->width() - 6, w->cmbDB->height() / 2));
    ASSERT_TRUE(xdisplay::xdotool("mousemove " + at(arrow) + " click 1"));
    QAbstractItemView* list = w->cmbDB->view();
    ASSERT_TRUE(waitUntil([list] { return list->isVisible(); })) << "a click on the arrow opened no list";
    settle(200);
    const QRect item = list->visualRect(list->model()->index(0, 0));
    ASSERT_TRUE(xdisplay::xdotool("mousemove " + at(list->viewport()->mapToGlobal(item.center())) + " click 1"));
    ASSERT_TRUE(waitUntil([this] { return !credentialsShown(); })) << "the choice by mouse was not run";
    EXPECT_EQ(w->cmbDB->currentText(), "Access (Unsecured)");
    EXPECT_TRUE(w->txtODBC->currentText().isEmpty());
}

// Enter on a focused command button presses it, as Space does.
TEST_F(KeysTest, EnterPressesTheFocusedButton) {
    bool first = true;
    for (const char* key : {"Return", "KP_Enter", "space"}) {
        SCOPED_TRACE(key);
        if (!first) SetUp();
        first = false;
        // Generate with no data source: the window says what is missing.
        w->txtODBC->setEditText("");
        prompter.answers = {Prompter::Answer::Ok};
        w->cmdOK->setFocus();
        ASSERT_TRUE(waitUntil([this] { return w->cmdOK->hasFocus(); }));
        ASSERT_TRUE(xdisplay::xdotool(std::string("key ") + key));
        EXPECT_TRUE(waitUntil([this] { return !prompter.seen.empty(); })) << "Generate was not pressed";
        w->cmdExit->setFocus();
        ASSERT_TRUE(waitUntil([this] { return w->cmdExit->hasFocus(); }));
        ASSERT_TRUE(xdisplay::xdotool(std::string("key ") + key));
        EXPECT_TRUE(waitUntil([this] { return !w->isVisible(); })) << "Cancel was not pressed";
    }
}

// Alt with a letter that no enabled accelerator takes types nothing, in
// every text field: Abort's Alt+A before a run, a letter of no accelerator,
// with Shift too. The key typed last shows that the Alt keys were handled.
TEST_F(KeysTest, AltLetterOfNoEnabledAcceleratorTypesNothing) {
    w->cmbDB->setCurrentIndex(1);
    emit w->cmbDB->activated(1);
    ASSERT_TRUE(credentialsShown());
    w->txtODBC->setEditText("kept");
    w->txtUserID->setText("user");
    w->txtPassword->setText("secret");
    const struct {
        const char* name;
        QWidget* field;
        std::function<QString()> text;
    } fields[] = {
        {"type", w->cmbDB, [this] { return w->cmbDB->currentText(); }},
        {"data source", w->txtODBC, [this] { return w->txtODBC->currentText(); }},
        {"user ID", w->txtUserID, [this] { return w->txtUserID->text(); }},
        {"password", w->txtPassword, [this] { return w->txtPassword->text(); }},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        const QString before = f.text();
        f.field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return f.field->hasFocus(); }));
        ASSERT_TRUE(xdisplay::xdotool("key alt+a alt+z alt+shift+q alt+5 x"));
        ASSERT_TRUE(waitUntil([&] { return f.text().endsWith('x'); })) << f.text().toStdString();
        EXPECT_EQ(f.text().toStdString(), (before + "x").toStdString());
    }
    EXPECT_FALSE(w->isRunning()) << "an Alt key started a run";
    EXPECT_TRUE(prompter.seen.empty()) << prompter.dump();
}

// Alt+G and at once Alt+A (the click comes about 100 ms after Alt+G, and
// Abort is off until the run has connected): the run uses the data source as
// typed, and nothing is added to it. During the run, Alt+G and Alt+C (both
// off then) type nothing either.
TEST_F(KeysTest, AltKeysAroundARunLeaveTheDataSourceAsTyped) {
    const std::string db = testenv::dir() + "/alt-keys.db";
    makeWindow(QString::fromStdString(writeScript({"create table one (id integer)", "create table two (id integer)"})));
    w->activateWindow();
    ASSERT_TRUE(waitUntil([this] { return QApplication::activeWindow() == w.get(); }));
    const QString source = QString::fromStdString(testenv::sqliteSource(db));
    w->txtODBC->setEditText(source);
    w->txtODBC->setFocus();
    ASSERT_TRUE(waitUntil([this] { return w->txtODBC->hasFocus(); }));
    QString duringRun;
    queueAt("create table two", [&] {
        xdisplay::xdotool("key alt+g alt+c x");
        waitUntil([&] { return w->txtODBC->currentText().endsWith('x'); });
        duringRun = w->txtODBC->currentText();
    });
    prompter.answers = {Answer::Ok};
    ASSERT_TRUE(xdisplay::xdotool("key alt+g alt+a"));
    ASSERT_TRUE(waitUntil([this] { return !prompter.seen.empty(); }, 20000)) << "Alt+G started no run";
    waitForRun();
    EXPECT_EQ(titles(), QStringList{"Database Successful"}) << prompter.dump();
    EXPECT_TRUE(fs::exists(db));
    EXPECT_FALSE(fs::exists(db + "a")) << "Alt+A was typed into the data source";
    EXPECT_EQ(duringRun.toStdString(), (source + "x").toStdString()) << "typed before the x: Alt+A, Alt+G, Alt+C";
    expectIdle();
}

// The window's size is fixed: the window manager is told to offer no
// maximize (Motif hints: functions bit 0x10, decorations bit 0x40).
TEST_F(KeysTest, WindowOffersNoMaximize) {
    const std::string cmd = "xprop -id " + std::to_string(w->winId()) + " _MOTIF_WM_HINTS";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    const std::string said = fgets(buf, sizeof buf, p) ? buf : "";
    pclose(p);
    unsigned flags = 0, functions = 0, decorations = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %x, %x, %x", &flags, &functions,
                          &decorations), 3) << said;
    EXPECT_EQ(functions & 0x10u, 0u) << said;
    EXPECT_EQ(decorations & 0x40u, 0u) << said;
}

// A Yes/No box has no escape answer; Yes is its default.
TEST(MessageBoxKeys, EscapeAndCloseDoNothingAndReturnIsYes) {
    MessageBoxPrompter prompter;
    QWidget parent;
    parent.show();
    bool escapeIgnored = false, closeIgnored = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
        QWidget* box = QApplication::activeModalWidget();
        box->activateWindow();
        waitUntil([box] { return QApplication::activeWindow() == box; });
        xdisplay::xdotool("key Escape");
        settle();
        escapeIgnored = box->isVisible();
        QCloseEvent close;  // what the window manager's close button sends
        QApplication::sendEvent(box->windowHandle(), &close);
        settle(100);
        closeIgnored = box->isVisible();
        xdisplay::xdotool("key Return");
    });
    EXPECT_EQ(prompter.ask(&parent, "Database Generation", "Table t already exists. Replace it?",
                           Prompter::Buttons::YesNo),
              Prompter::Answer::Yes);
    EXPECT_TRUE(escapeIgnored) << "Escape answered the box";
    EXPECT_TRUE(closeIgnored) << "the close button answered the box";
    // Keys go to the window again once the box is gone, with or without a
    // window manager to hand the focus back (Xvfb has none).
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &parent; }, 2000))
        << "the window did not get the keyboard back";
}

// A box is wide enough for its title as a window manager shows it: bold,
// beside an icon and three buttons, each with its padding about two and a
// half lines wide (a box 179 pixels wide showed "No F… und").
TEST(MessageBoxTitle, BoxIsWideEnoughForItsTitle) {
    MessageBoxPrompter prompter;
    QWidget parent;
    parent.show();
    const struct {
        const char *title, *prompt;
    } boxes[] = {{"No File Found", "File cannot be located."},
                 {"Syntax Error", "Syntax error in field definition."},
                 {"Database Successful", "Database has been generated successfully"}};
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.title);
        int width = 0, needed = 0;
        QString shownTitle;
        QTimer::singleShot(0, [&] {
            waitUntil([] { return QApplication::activeModalWidget() != nullptr; });
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            waitUntil([box] { return box->windowHandle() && box->windowHandle()->isExposed(); });
            QFont bold = box->font();
            bold.setBold(true);
            const QFontMetrics m(bold);
            needed = m.horizontalAdvance(b.title) + 4 * 5 * m.height() / 2;
            width = box->frameGeometry().width();
            shownTitle = box->windowTitle();
            static_cast<QMessageBox*>(box)->accept();
        });
        prompter.ask(&parent, b.title, b.prompt, Prompter::Buttons::Ok);
        EXPECT_EQ(shownTitle, b.title);
        EXPECT_GE(width, needed);
    }
}

// SIGTERM during a run, with the replacement question open: the run is
// rolled back as after Abort's Yes, and the window closes.
TEST(QuitSignals, SignalDuringARunRollsBackAndCloses) {
    const testenv::Backend b = testenv::backends()[0];
    testenv::reset(b);
    testenv::exec(b, "create table Sales_fact (old integer)");
    const std::string script =
        writeScript({"create table early (id integer)", "-- $CRW Sales_fact", "create table later (id integer)"});
    MessageBoxPrompter prompter;
    frmDBGeneration w(QString::fromStdString(script), dbgen::createOdbcConnection, prompter);
    quitOnSignals(w);
    w.show();
    w.txtODBC->setEditText(QString::fromStdString(b.source));
    // The question box runs its own event loop: the signal is sent from inside it.
    bool signalled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!signalled && qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            signalled = true;
            ::raise(SIGTERM);
        }
    });
    poll.start(20);
    w.cmdOK->click();
    EXPECT_TRUE(waitUntil([&] { return !w.isRunning() && !w.isVisible(); }, 20000));
    ASSERT_TRUE(signalled) << "the replacement question was not shown";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a box is still open";
    EXPECT_FALSE(testenv::tableExists(b, "early")) << "not rolled back";
    EXPECT_FALSE(testenv::tableExists(b, "later"));
    EXPECT_TRUE(testenv::tableExists(b, "Sales_fact"));
    EXPECT_EQ(w.engine().intTransOpen, 0);
    EXPECT_TRUE(w.engine().connectionReleased());
}

// Without a reachable display the installed window says what to use instead
// and exits 1, leaving no runtime folder (Qt alone would abort).
TEST(NoDisplay, SaysSoExitsOneAndLeavesNothing) {
    const struct {
        const char* name;
        const char* display;  // nullptr: unset
    } cases[] = {{"no DISPLAY", nullptr}, {"unreachable DISPLAY", ":97"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tmp = fs::path(testenv::dir()) / (std::string("nodisplay-") + (c.display ? "set" : "unset"));
        fs::create_directories(tmp);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            bool dropped = false;
            for (const char* name : {"XDG_RUNTIME_DIR=", "TMPDIR=", "QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="})
                dropped = dropped || v.rfind(name, 0) == 0;
            if (!dropped) env.push_back(v);
        }
        env.push_back("TMPDIR=" + tmp.string());
        if (c.display) env.push_back(std::string("DISPLAY=") + c.display);
        std::vector<char*> envp;
        for (auto& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        const std::string errFile = tmp.string() + ".err";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string app = DBGEN_APP, script = "/nowhere.sql";
        char* argv[] = {app.data(), script.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, DBGEN_APP, &fa, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 1);
        }
        std::ifstream f(errFile);
        const std::string said(std::istreambuf_iterator<char>(f), {});
        // The program's words come first, before any of Qt's own.
        EXPECT_EQ(said.rfind("dbgeneration: the window needs a graphical session", 0), 0u) << said;
        EXPECT_NE(said.find("dbgeneration-cli run SCRIPT"), std::string::npos) << said;
        EXPECT_TRUE(fs::is_empty(tmp)) << "a runtime folder was left";
    }
}

// The program idle in its window: each signal ends it as Cancel does, with
// nothing left in the temporary folder.
TEST(QuitSignals, IdleWindowQuitsCleanlyOnEachSignal) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const fs::path tmp = fs::path(testenv::dir()) / ("tmp-" + std::to_string(sig));
        fs::create_directories(tmp);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("XDG_RUNTIME_DIR=", 0) != 0 && v.rfind("TMPDIR=", 0) != 0 &&
                v.rfind("QT_QPA_PLATFORM=", 0) != 0)
                env.push_back(v);
        }
        env.push_back("TMPDIR=" + tmp.string());
        env.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (auto& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string app = DBGEN_APP;
        char* argv[] = {app.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, DBGEN_APP, nullptr, nullptr, argv, envp.data()), 0);
        auto leftovers = [&] {
            int n = 0;
            for (const auto& e : fs::directory_iterator(tmp)) n += e.path().filename().string().rfind("dbgeneration-", 0) == 0;
            return n;
        };
        QElapsedTimer t;
        t.start();
        while (leftovers() == 0 && t.elapsed() < 10000) usleep(20000);
        ASSERT_EQ(leftovers(), 1) << "the program made no runtime folder";
        usleep(500000);  // the window is up
        kill(pid, sig);
        int status = 0;
        t.restart();
        while (waitpid(pid, &status, WNOHANG) == 0 && t.elapsed() < 10000) usleep(20000);
        if (t.elapsed() >= 10000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the window did not quit";
        }
        EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        EXPECT_EQ(leftovers(), 0) << "dbgeneration-XXXXXX left in the temporary folder";
    }
}

}  // namespace
