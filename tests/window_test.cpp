// The window, its start-up, entry checks, type selection, data source list,
// and whole runs with their failure messages, on real databases.
#include "script/ScriptReader.h"
#include "support/WindowFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QStyle>

#include <filesystem>

namespace err = dbgen::err;

namespace {

const QString kProgram = "Database Generation";
// These are the title and text of the one prompt a run shows when the whole script succeeds.
const QString kSuccessTitle = "Database Successful";
const QString kSuccess = "Database has been generated successfully";

// Two of the seven lines are comments, so five statements reach the database. The insert carries
// multi-byte UTF-8 characters, and the literal is split after the last escape so the following e
// is not read as part of the hex escape.
std::vector<std::string> starScript() {
    return {"-- sales star", "create table Salesdim1 (id integer primary key, name varchar(40))",
            "create table Sales_fact (dim1 integer references Salesdim1, units integer)",
            "insert into Salesdim1 values (1, 'cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e')",
            "-- facts", "insert into Sales_fact values (1, 5)", "insert into Sales_fact values (1, 7)"};
}

TEST_F(WindowTest, StartUpState) {
    // The whole command line, with its quotes and trailing word, is kept unparsed in the hidden
    // file field.
    makeWindow("\"/path with blanks/x.sql\" more");
    EXPECT_EQ(w->windowTitle(), kProgram);
    EXPECT_FALSE(w->windowIcon().isNull());
    EXPECT_EQ(w->txtFile->text(), "\"/path with blanks/x.sql\" more");
    EXPECT_TRUE(w->txtFile->isHidden());
    EXPECT_EQ(w->cmbDB->currentText(), "Access (Unsecured)");
    QStringList items;
    for (int i = 0; i < w->cmbDB->count(); ++i) items << w->cmbDB->itemText(i);
    EXPECT_EQ(items, QStringList({"Access (Unsecured)", "Access (Secured)", "MS SQL Server", "Oracle Server"}));
    EXPECT_TRUE(w->cmbDB->isEditable());
    EXPECT_TRUE(w->txtODBC->isEditable());
    for (QWidget* hidden : {(QWidget*)w->txtUserID, (QWidget*)w->txtPassword, (QWidget*)w->lblUserID,
                            (QWidget*)w->lblPassword, (QWidget*)w->ProgressBar1})
        EXPECT_TRUE(hidden->isHidden()) << hidden->metaObject()->className();
    EXPECT_TRUE(w->txtUserID->text().isEmpty());
    EXPECT_TRUE(w->txtPassword->text().isEmpty());
    EXPECT_TRUE(w->txtODBC->currentText().isEmpty());
    EXPECT_TRUE(w->cmdOK->isEnabled());
    EXPECT_FALSE(w->cmdCancel[0]->isEnabled());
    EXPECT_TRUE(w->cmdExit->isEnabled());
    // Focus starts on the type box.
    EXPECT_EQ(w->focusWidget(), w->cmbDB);

    EXPECT_EQ(w->Label1->text(), "Database:");
    EXPECT_EQ(w->Label4->text(), "ODBC String:");
    EXPECT_EQ(w->lblUserID->text(), "User ID:");
    EXPECT_EQ(w->lblPassword->text(), "Password:");
    EXPECT_EQ(w->Label3->text(), "ODBC data source string/name can be set up through Control Panel/Data Sources "
                                 "(ODBC) for Access, SQL or Oracle databases");
    EXPECT_EQ(w->cmdOK->text(), "&Generate Star Schema");
    EXPECT_EQ(w->cmdCancel[0]->text(), "&Abort");
    EXPECT_EQ(w->cmdExit->text(), "&Cancel");
    EXPECT_EQ(w->cmbDB->toolTip(), "Select a database type");
    EXPECT_EQ(w->txtUserID->toolTip(), "Enter database User ID");
    EXPECT_EQ(w->txtPassword->toolTip(), "Enter database password");
    EXPECT_EQ(w->cmdOK->toolTip(), "Click to create a star schema in a database");
    EXPECT_EQ(w->cmdCancel[0]->toolTip(), "Click to abort the star schema generation");
    EXPECT_EQ(w->cmdExit->toolTip(), "Click to exit the program");
    EXPECT_EQ(w->txtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w->txtPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, w->txtPassword),
              '*');

    // Tab order with every field shown.
    for (QWidget* f : {(QWidget*)w->txtUserID, (QWidget*)w->txtPassword}) f->show();
    // This walks the focus chain from the type box and keeps only tab-focusable widgets on the
    // same parent. The cap of 30 stops the walk if the chain never returns to its start.
    std::vector<QWidget*> order{w->cmbDB};
    for (QWidget* f = w->cmbDB->nextInFocusChain(); f != w->cmbDB && order.size() < 30; f = f->nextInFocusChain())
        if (f->focusPolicy() & Qt::TabFocus && f->parentWidget() == w->cmbDB->parentWidget()) order.push_back(f);
    std::vector<QWidget*> expected{w->cmbDB, w->txtUserID, w->txtPassword, w->cmdOK, w->cmdCancel[0], w->cmdExit,
                                   w->txtODBC};
    EXPECT_EQ(order, expected);
    for (QWidget* noFocus : {(QWidget*)w->Label1, (QWidget*)w->Label3, (QWidget*)w->ProgressBar1,
                             (QWidget*)w->txtFile})
        EXPECT_FALSE(noFocus->focusPolicy() & Qt::TabFocus);
    // Start-up alone shows no prompt.
    EXPECT_TRUE(prompter.seen.empty());
}

// Each caption must get at least its size hint, so no text is clipped. The wrapped note must fit
// its height at its width and lie inside its frame.
TEST_F(WindowTest, LayoutFitsEveryCaption) {
    makeWindow("");
    for (QPushButton* b : {w->cmdOK, w->cmdCancel[0], w->cmdExit})
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    for (QLabel* l : {w->Label1, w->Label4, w->lblUserID, w->lblPassword})
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
    EXPECT_GE(w->cmbDB->width(), w->cmbDB->sizeHint().width());
    EXPECT_LE(w->Label3->heightForWidth(w->Label3->width()), w->Label3->height());
    EXPECT_TRUE(w->Shape1->geometry().contains(w->Label3->geometry()));
}

// Each entry case gives the type index, the three field values, the prompt expected for the first
// missing entry and the field that gets focus after it.
struct EntryCase {
    const char* name;
    int type;  // 0 hides the credentials
    QString user, password, source;
    QString title, prompt;
    const char* focus;  // "user", "password" or "odbc"
};

class EntryChecks : public WindowTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryChecks, ShowTheMessageAndFocusTheField) {
    const EntryCase& c = GetParam();
    // This table must never be created, because the checks stop the run before any connection
    // exists.
    makeWindow(QString::fromStdString(writeScript({"create table never (id integer)"})));
    w->cmbDB->setCurrentIndex(c.type);
    emit w->cmbDB->activated(c.type);
    w->txtUserID->setText(c.user);
    w->txtPassword->setText(c.password);
    w->txtODBC->setEditText(c.source);
    // The single Ok answers the one message box.
    prompter.answers = {Answer::Ok};
    w->cmdOK->click();
    waitForRun();
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].title, c.title);
    EXPECT_EQ(prompter.seen[0].text, c.prompt);
    EXPECT_EQ(prompter.seen[0].buttons, Prompter::Buttons::Ok);
    QWidget* focus = std::string(c.focus) == "user" ? (QWidget*)w->txtUserID
                     : std::string(c.focus) == "password" ? (QWidget*)w->txtPassword
                                                          : (QWidget*)w->txtODBC;
    EXPECT_EQ(w->focusWidget(), focus);
    // The connection factory was never called, so the checks run before any database work.
    EXPECT_EQ(connectionsMade, 0);
    expectIdle();
}

const QString kOdbcMissing =
    "Please fill in the ODBC Data Source string in the text box. An ODBC Data Source string for different "
    "databases can be set up through Control Panel/Data Sources (ODBC)";

// UserCheckedFirst leaves all three fields empty and gets the User ID prompt, so the user is
// checked first. OdbcMissingWithCredentials shows that a blank user and password pass their
// checks. Type 0 hides the credentials, so only the source is checked.
INSTANTIATE_TEST_SUITE_P(
    Window, EntryChecks,
    ::testing::Values(
        EntryCase{"UserMissing", 1, "", "pw", "x", "User ID Missing", "Please fill in the User ID text box.", "user"},
        EntryCase{"UserCheckedFirst", 3, "", "", "", "User ID Missing", "Please fill in the User ID text box.",
                  "user"},
        EntryCase{"PasswordMissing", 2, "u", "", "x", "Password Missing", "Please fill in the Password text box.",
                  "password"},
        EntryCase{"OdbcMissing", 0, "", "", "", "ODBC String (Service Name) Missing", kOdbcMissing, "odbc"},
        EntryCase{"OdbcMissingWithCredentials", 1, " ", " ", "", "ODBC String (Service Name) Missing", kOdbcMissing,
                  "odbc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(BackendWindowTest, WholeRunCreatesTheSchemaAndEndsIdle) {
    const auto& b = GetParam();
    const std::string path = writeScript(starScript());
    makeWindow(QString::fromStdString(path));
    bool busyLookSeen = false;
    // call() logs an operation before running this hook. The count is therefore 3 while the third
    // statement, the first insert, is about to run. The window is inspected then, mid-run, with
    // one transaction open.
    before = [&](const std::string& op, std::string_view) {
        if (op == "Execute" && count("Execute") == 3)
            onUi([&] {
                busyLookSeen = !w->ProgressBar1->isHidden() && w->cmdCancel[0]->isEnabled() &&
                               !w->cmdOK->isEnabled() && !w->cmdExit->isEnabled() &&
                               w->cursor().shape() == Qt::WaitCursor && w->engine().intTransOpen == 1;
            });
    };
    run(b, {Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].title, kSuccessTitle);
    EXPECT_EQ(prompter.seen[0].text, kSuccess);
    EXPECT_TRUE(busyLookSeen);
    // Both tables hold their rows, so the commit went through.
    EXPECT_EQ(testenv::rowCount(b, "Salesdim1"), 1);
    EXPECT_EQ(testenv::rowCount(b, "Sales_fact"), 2);
    // The accented text comes back unchanged from the database.
    EXPECT_EQ(testenv::scalar(b, "select name from Salesdim1"), "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e");
    // Seven lines give five Execute calls, because the comment lines are skipped.
    EXPECT_EQ(count("Execute"), 5) << "comments are not sent";
    EXPECT_EQ(count("CommitTrans"), 1);
    expectIdle();

    // The bar counts characters, not bytes or terminators.
    std::uint64_t chars = 0;
    // The expected value sums each line's characters. The maximum is the file's size in bytes, so
    // the two are measured differently.
    for (const auto& l : starScript()) chars += dbgen::countChars(l);
    EXPECT_EQ(w->progress.value(), static_cast<double>(chars));
    EXPECT_EQ(w->progress.max(), static_cast<double>(std::filesystem::file_size(path)));
}

TEST_P(BackendWindowTest, RejectedStatementNamesTheLineAndLeavesNothing) {
    const auto& b = GetParam();
    makeWindow(QString::fromStdString(writeScript({"-- broken", "create table Salesdim1 (id integer)",
                                                   "insert into Salesdim1 values (1)",
                                                   "create tabel Salesdim3 (id integer, name varchar(10))",
                                                   "create table never_run (id integer)"})));
    run(b, {Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].title, "Error");
    const std::string text = prompter.seen[0].text.toStdString();
    // This is a starts-with check. The expected text cuts the statement after its first 40
    // characters and adds "...". The 36-character statement in the failure table is shown whole.
    // The driver's own text follows the ": [".
    EXPECT_EQ(text.rfind("An error happened. Error number: " + std::to_string(err::DatabaseError) +
                             " Line 4: create tabel Salesdim3 (id integer, name...: [",
                         0),
              0u)
        << text;
    // The table created before the failure is gone, so the run is one transaction, rolled back as
    // a whole.
    EXPECT_FALSE(testenv::tableExists(b, "Salesdim1"));
    EXPECT_FALSE(testenv::tableExists(b, "never_run"));
    EXPECT_EQ(count("RollbackTrans"), 1);
    EXPECT_EQ(count("CommitTrans"), 0);
    expectIdle();
}

TEST_P(BackendWindowTest, DeadConnectionAtCommitIsAFailureNotASuccess) {
    const auto& b = GetParam();
    // The next step needs a server whose sessions can be terminated from another connection.
    if (b.name != "PostgreSQL") GTEST_SKIP() << "needs a server whose backend can be terminated";
    makeWindow(QString::fromStdString(writeScript({"create table lost (id integer)"})));
    // Just before the commit, another session terminates every other backend on the same database,
    // which cuts the window's own connection.
    before = [&](const std::string& op, std::string_view) {
        if (op == "CommitTrans")
            testenv::scalar(b, "select count(pg_terminate_backend(pid)) from pg_stat_activity where datname = "
                               "current_database() and pid <> pg_backend_pid()");
    };
    // How many prompts follow the lost connection is not fixed, so extra Oks are queued. Only the
    // first title and the absence of success are checked.
    run(b, {Answer::Ok, Answer::Ok, Answer::Ok});
    ASSERT_FALSE(prompter.seen.empty());
    EXPECT_EQ(prompter.seen[0].title, "Error") << prompter.dump();
    EXPECT_FALSE(titles().contains(kSuccessTitle)) << prompter.dump();
    EXPECT_FALSE(testenv::tableExists(b, "lost"));
    // Unused answers are dropped so that the empty-queue check in expectIdle does not fail on
    // them.
    prompter.answers.clear();
    expectIdle();
}

// Each backend test runs once per configured backend, named by the backend's name.
INSTANTIATE_TEST_SUITE_P(Db, BackendWindowTest, ::testing::ValuesIn(testenv::backends()), backendName);

// Each row of the failure table, matched by number whatever raised it.
struct FailureCase {
    const char* name;
    std::int32_t number;
    // This is the operation at which the hook throws the case's error, in place of the database.
    const char* failingOp;  // where the wrapper raises it
    QString title, prompt;
};

class FailureTable : public WindowTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTable, ShowsTheMessageForTheNumberAndRollsBack) {
    const FailureCase& c = GetParam();
    // The first backend is used for every row, reset to an empty state.
    const testenv::Backend b = testenv::backends()[0];
    testenv::reset(b);
    makeWindow(QString::fromStdString(
        writeScript({"create table first_one (id integer)", "create table second_one (id integer)"})));
    // An Execute fault is raised only at the second statement, so the first one has run and must
    // be rolled back. Other operations fail the first time they are called.
    before = [&](const std::string& op, std::string_view sql) {
        if (op == c.failingOp && (op != "Execute" || sql.find("second_one") != std::string_view::npos))
            throw dbgen::Error(c.number, dbgen::Why::Unexpected, {"injected"});
    };
    run(b, {Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].title, c.title);
    EXPECT_EQ(prompter.seen[0].text, c.prompt);
    // The first table is absent in every row: it is either rolled back or never created because
    // Open failed.
    EXPECT_FALSE(testenv::tableExists(b, "first_one"));
    EXPECT_EQ(count("CommitTrans"), std::string(c.failingOp) == "CommitTrans" ? 1 : 0);
    // When Open fails no transaction was begun, so there is nothing to roll back.
    EXPECT_EQ(count("RollbackTrans"), std::string(c.failingOp) == "Open" ? 0 : 1);
    expectIdle();
}

// Numbers 53 and 3292 get their own titles whatever raised them. The Other row shows the generic
// text with the number, the line, the statement and the error's own words.
INSTANTIATE_TEST_SUITE_P(
    Window, FailureTable,
    ::testing::Values(
        FailureCase{"FileNotFound", 53, "Execute", "No File Found", "File cannot be located."},
        FailureCase{"SyntaxError", 3292, "Execute", "Syntax Error", "Syntax error in field definition."},
        FailureCase{"SourceNotFound", err::DataSourceNotFound, "Open", "ODBC Service Name Not Found",
                    "ODBC data source string (service name) not found. Please make sure it has been created or "
                    "typed correctly."},
        FailureCase{"LoginRefused", err::LoginRefused, "Open", "Invalid User ID/Password",
                    "Invalid userID/password. Logon denied. Please make sure the user account exists and type "
                    "userID/password correctly."},
        FailureCase{"Other", 1234, "Execute", "Error",
                    "An error happened. Error number: 1234 Line 2: create table second_one (id integer): injected"}),
    [](const auto& info) { return std::string(info.param.name); });

// A commit that fails without the database's own words is not called a
// rollback on a guess: SQLite cannot tell afterwards whether it happened.
TEST_F(WindowTest, CommitErrorOfUnknownOutcomeIsNotCalledARollback) {
    const testenv::Backend b = testenv::backends()[0];
    testenv::reset(b);
    makeWindow(QString::fromStdString(writeScript({"create table first_one (id integer)"})));
    before = [&](const std::string& op, std::string_view) {
        // The hook throws before the real commit is called, so the commit never reaches the
        // database.
        if (op == "CommitTrans") throw dbgen::Error(-42, dbgen::Why::Unexpected, {"injected"});
    };
    run(b, {Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    // The window reports an unknown outcome rather than success or rollback.
    EXPECT_EQ(prompter.seen[0].title, "Commit Outcome Unknown");
    EXPECT_TRUE(prompter.seen[0].text.startsWith("The outcome of the commit is unknown: the commit failed"))
        << prompter.dump();
    EXPECT_FALSE(titles().contains("Database Successful"));
    // Never committed here: the connection's close leaves it to SQLite.
    EXPECT_FALSE(testenv::tableExists(b, "first_one"));
    expectIdle();
}

TEST_F(WindowTest, RealFailuresBeforeTheTransaction) {
    // The cases are a missing file, an empty command line, a quoted path whose quotes are not
    // stripped, and a padded unknown source name.
    const testenv::Backend sqlite = testenv::backends()[0];
    struct Case {
        QString commandLine, source;
        QString title;
        bool opened;  // the connection was opened before the failure
    } cases[] = {
        {QString::fromStdString(testenv::dir() + "/missing.sql"), "dbgen_sqlite", "No File Found", true},
        {"", "dbgen_sqlite", "Error", true},
        {QString::fromStdString("\"" + writeScript({"select 1"}) + "\""), "dbgen_sqlite", "No File Found", true},
        {QString::fromStdString(writeScript({"select 1"})), "  no_such_source  ", "ODBC Service Name Not Found",
         false},
    };
    for (const Case& c : cases) {
        // The prompter outlives each window, so the prompts of the previous case are cleared.
        prompter.seen.clear();
        makeWindow(c.commandLine);
        w->txtODBC->setEditText(c.source);
        prompter.answers = {Answer::Ok};
        w->cmdOK->click();
        waitForRun();
        ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
        EXPECT_EQ(prompter.seen[0].title, c.title) << prompter.dump();
        // Open is logged first in every case, with the source trimmed. The connection is opened
        // before the script file is read.
        EXPECT_EQ(log.front(), "Open " + c.source.trimmed().toStdString());
        EXPECT_EQ(count("BeginTrans"), 0);
        // No Close is logged, yet expectIdle still requires the connection to be released.
        EXPECT_EQ(count("Close"), 0);
        expectIdle();
    }
}

// A listed name the driver manager cannot take is a data source that cannot
// be found, not a connection-string syntax error.
TEST_F(WindowTest, DataSourceNameLongerThanOdbcAllowsIsNotFound) {
    const QString script = QString::fromStdString(writeScript({"create table t (id integer)"}));
    // The name fails both as a bare name and inside a DSN= connection string.
    for (const QString& source : {QString(testenv::kLongDsn), QString("DSN=") + testenv::kLongDsn + ";"}) {
        SCOPED_TRACE(source.toStdString());
        prompter.seen.clear();
        connectionsMade = 0;
        makeWindow(script);
        // The test only means something if the name appears in the window's list.
        ASSERT_GE(w->txtODBC->findText(testenv::kLongDsn), 0) << "the name is not listed";
        w->txtODBC->setEditText(source);
        prompter.answers = {Answer::Ok};
        w->cmdOK->click();
        waitForRun();
        ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
        EXPECT_EQ(prompter.seen[0].title, "ODBC Service Name Not Found") << prompter.dump();
        expectIdle();
    }
}

TEST_F(WindowTest, WrongPasswordIsNeverShown) {
    if (!testenv::postgres()) GTEST_SKIP() << "no PostgreSQL server";
    // The skip above makes sure the second backend exists.
    testenv::Backend pg = testenv::backends()[1];
    pg.password = "Secret-That-Is-Wrong";
    makeWindow(QString::fromStdString(writeScript({"select 1"})));
    run(pg, {Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].title, "Invalid User ID/Password");
    // The typed password appears in no prompt text at all.
    EXPECT_EQ(prompter.dump().find(pg.password), std::string::npos);
    expectIdle();
}

struct TypeCase {
    int index;
    bool credentialsShown;
};

class TypeSelection : public WindowTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypeSelection, ShowsOrHidesAndEmptiesTheFields) {
    makeWindow("");
    // Changing the type must leave the data source list untouched, so its size is taken first.
    const int listSize = w->txtODBC->count();
    // A credential type is chosen first so that all three fields are shown and filled before the
    // switch.
    w->cmbDB->setCurrentIndex(1);
    emit w->cmbDB->activated(1);
    w->txtUserID->setText("u");
    w->txtPassword->setText("p");
    w->txtODBC->setEditText("source");
    w->cmbDB->setCurrentIndex(GetParam().index);
    emit w->cmbDB->activated(GetParam().index);
    for (QWidget* f : {(QWidget*)w->txtUserID, (QWidget*)w->txtPassword, (QWidget*)w->lblUserID,
                       (QWidget*)w->lblPassword})
        EXPECT_EQ(f->isHidden(), !GetParam().credentialsShown);
    EXPECT_TRUE(w->txtUserID->text().isEmpty());
    EXPECT_TRUE(w->txtPassword->text().isEmpty());
    EXPECT_TRUE(w->txtODBC->currentText().isEmpty());
    EXPECT_EQ(w->txtODBC->count(), listSize) << "only the text is emptied, not the list";
}

INSTANTIATE_TEST_SUITE_P(Window, TypeSelection,
                         ::testing::Values(TypeCase{0, false}, TypeCase{1, true}, TypeCase{2, true},
                                           TypeCase{3, true}));

// Types text into a box's field as a user does, key by key.
void type(QComboBox* box, const QString& text) {
    // Selecting all makes the first key replace whatever text the field already holds.
    box->setFocus();
    box->lineEdit()->selectAll();
    for (const QChar c : text) {
        // The key code is 0, so the field inserts the event's text as typed, one character per
        // event.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box->lineEdit(), &press);
    }
}

void leave(QComboBox* box, bool withEnter) {
    if (withEnter) {
        // Return is sent only when asked, to cover both ways of leaving the field.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box->lineEdit(), &enter);
    }
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box->lineEdit(), &out);
    // Pending events are processed so that any handler reacting to the focus loss has run before
    // the checks.
    QApplication::processEvents();
}

TEST_F(WindowTest, TypedTypeTextChangesNothing) {
    makeWindow("");
    // Even the exact item text typed into the type box neither completes nor selects a type. The
    // credentials stay hidden and the data source text is kept; only the activated signal changes
    // the type.
    for (const QString& typed : {QString("o"), QString("oracle server"), QString("MS SQL Server")}) {
        for (const bool enter : {false, true}) {
            w->txtODBC->setEditText("kept");
            type(w->cmbDB, typed);
            leave(w->cmbDB, enter);
            EXPECT_EQ(w->cmbDB->currentText(), typed) << "completed or replaced";
            EXPECT_TRUE(w->txtUserID->isHidden()) << typed.toStdString();
            EXPECT_EQ(w->txtODBC->currentText(), "kept") << typed.toStdString();
        }
    }
    EXPECT_TRUE(prompter.seen.empty());
}

TEST_F(WindowTest, TypedPrefixOfADataSourceIsUsedAsTyped) {
    makeWindow(QString::fromStdString(writeScript({"create table t (id integer)"})));
    // The prefix of a listed source is not completed to the full name.
    type(w->txtODBC, "dbgen_sq");
    leave(w->txtODBC, true);
    EXPECT_EQ(w->txtODBC->currentText(), "dbgen_sq");
    prompter.answers = {Answer::Ok};
    w->cmdOK->click();
    waitForRun();
    ASSERT_EQ(prompter.seen.size(), 1u) << prompter.dump();
    EXPECT_EQ(prompter.seen[0].title, "ODBC Service Name Not Found");
    // Open receives the typed prefix as it stands, and that name is not found.
    EXPECT_EQ(log.front(), "Open dbgen_sq");
    expectIdle();
}

TEST_F(WindowTest, ScriptPathIsBytesNotText) {
    const testenv::Backend b = testenv::backends()[0];
    testenv::reset(b);
    // 0xE9 followed by a dot is not valid UTF-8, so the path must pass through as bytes.
    const QByteArray latin1 = QByteArray::fromStdString(testenv::dir()) + "/caf\xE9.sql";
    // The line ends in CR LF.
    std::ofstream(latin1.toStdString(), std::ios::binary) << "create table latin (id integer)\r\n";
    makeWindowBytes(latin1);
    run(b, {Answer::Ok});
    EXPECT_EQ(titles(), QStringList{kSuccessTitle}) << prompter.dump();
    EXPECT_TRUE(testenv::tableExists(b, "latin"));
    expectIdle();
}

// A table name goes into the probe and the drops as it stands, trailing
// blank included; anything else that is not a table name never reaches SQL.
TEST_F(WindowTest, DirectiveNameIsUsedAsItStands) {
    const testenv::Backend b = testenv::backends()[0];
    testenv::reset(b);
    testenv::exec(b, "create table Sales_fact (old integer)");
    testenv::exec(b, "create table Sales_dim1 (old integer)");
    testenv::exec(b, "create table keepx (v integer)");
    makeWindow(QString::fromStdString(writeScript(
        {"-- $CRW Sales_fact; drop table keepx", "-- $CRW Sales_fact ", "create table Sales_fact (id integer)"})));
    // The answers are Ok for the refused name, Yes to replace the existing table, and Ok for the
    // success prompt.
    run(b, {Answer::Ok, Answer::Yes, Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 3u) << prompter.dump();
    EXPECT_TRUE(prompter.seen[0].text.contains("is not a table name")) << prompter.dump();
    EXPECT_EQ(prompter.seen[1].text, "Table Sales_fact  already exists. Do you want to replace it? If click Yes, all "
                                     "Sales_fact   related tables will be replaced.");
    EXPECT_EQ(prompter.seen[2].title, kSuccessTitle);
    // The probe uses the name with its blank, never the refused name with the semicolon.
    EXPECT_EQ(count("Execute select * from Sales_fact;"), 0);
    EXPECT_EQ(count("Execute select * from Sales_fact "), 1);
    EXPECT_EQ(count("Execute drop table Sales_fact "), 1);
    // The dimension prefix drops the name's last five characters, the blank among them.
    EXPECT_EQ(count("Execute drop table Sales_dim1"), 1);
    EXPECT_FALSE(testenv::tableExists(b, "Sales_dim1"));
    // The drop smuggled into the first directive never ran.
    EXPECT_TRUE(testenv::tableExists(b, "keepx"));
    // The table was dropped and created anew, so it is empty.
    EXPECT_EQ(testenv::rowCount(b, "Sales_fact"), 0);
    expectIdle();
}

// Blanks after the name count in the dimension rule; where they leave a
// name that is no table name, no dimension drop reaches SQL.
TEST_F(WindowTest, DimensionNamesThatAreNoTableNamesAreNotSent) {
    const testenv::Backend b = testenv::backends()[0];
    testenv::reset(b);
    testenv::exec(b, "create table Sales_fact (old integer)");
    makeWindow(QString::fromStdString(writeScript({"-- $CRW Sales_fact      ", "create table Sales_fact (id integer)"})));
    // The answers are Yes to replace, Ok for the error about the dimension names, and Ok for
    // success.
    run(b, {Answer::Yes, Answer::Ok, Answer::Ok});
    ASSERT_EQ(prompter.seen.size(), 3u) << prompter.dump();
    EXPECT_TRUE(prompter.seen[1].text.startsWith("Error: 5  Line 1: ")) << prompter.dump();
    EXPECT_TRUE(prompter.seen[1].text.contains("are not table names")) << prompter.dump();
    EXPECT_EQ(prompter.seen[2].title, kSuccessTitle);
    // The name here is 16 characters. Cutting five leaves "Sales_fact " plus "dim1", a name with a
    // blank, so only the fact table's drop is sent.
    EXPECT_EQ(count("Execute drop table Sales_fact      "), 1);
    EXPECT_EQ(count("Execute drop table Sales_fact dim1"), 0);
    expectIdle();
}

TEST_F(WindowTest, DataSourceListComesFromTheSystemDataSources) {
    makeWindow("");
    std::vector<std::string> items;
    for (int i = 0; i < w->txtODBC->count(); ++i) items.push_back(w->txtODBC->itemText(i).toStdString());
    // The list matches the system data source names in the same order, and no name is preselected.
    EXPECT_EQ(items, testenv::dataSourceNames());
    EXPECT_TRUE(w->txtODBC->currentText().isEmpty());
    // The open list shows the longest name whole.
    const QAbstractItemView* list = w->txtODBC->view();
    EXPECT_GT(list->minimumWidth(), list->fontMetrics().horizontalAdvance(testenv::kLongDsn));
}

TEST_F(WindowTest, CancelButtonClosesTheWindow) {
    makeWindow("");
    ASSERT_TRUE(w->isVisible());
    // The button captioned Cancel hides the window with no prompt.
    w->cmdExit->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(prompter.seen.empty());
}

}  // namespace
