/*
 * Runs a generation script from the window, on the window's own thread. cmdOK_Click checks the
 * typed fields, opens the connection and the script, and runs each statement line inside one
 * transaction, after which it commits or rolls back. Any error or exception raised along the way
 * is routed to handleRunFailure, which tells the user, rolls back and closes. runFinish always
 * comes last, and it returns the window to idle. The local trimmedBlanks and atLine helpers
 * prepare the connection arguments and the error text.
 */
#include "app/frmDBGeneration.h"
#include "db/Error.h"
#include "generation/EventPump.h"
#include "generation/FailureMessages.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Only spaces (0x20) are removed, working on the UTF-8 bytes, so tabs stay: "  dsn\t " becomes
// "dsn\t".
std::string trimmedBlanks(const QString& text) {
    const QByteArray b = text.toUtf8();
    qsizetype first = 0, last = b.size();
    while (first < last && b[first] == ' ') ++first;
    while (last > first && b[last - 1] == ' ') --last;
    return b.mid(first, last - first).toStdString();
}

// "Line 42: create tabel Salesdim3 (...: <driver message>"
dbgen::Error atLine(const dbgen::Error& e, std::uint64_t line, std::string_view statement) {
    // kShown counts characters, not bytes.
    constexpr std::size_t kShown = 40;
    std::string head;
    std::size_t chars = 0, i = 0;
    for (; i < statement.size() && chars < kShown; ++i) {
        head += statement[i];
        // Continuation bytes (10xxxxxx) are copied together with their lead byte, so a multibyte
        // character is never split and counts as one.
        while (i + 1 < statement.size() && (static_cast<unsigned char>(statement[i + 1]) & 0xC0) == 0x80)
            head += statement[++i];
        ++chars;
    }
    // The "..." is added only when characters were left over: a 45-character statement shows its
    // first 40 followed by "...".
    if (i < statement.size()) head += "...";
    return dbgen::Error(e.number(), "Line " + std::to_string(line) + ": " + head + ": " + e.description());
}

}  // namespace

void frmDBGeneration::cmdOK_Click() {
    // A click still queued while a stopped run unwinds must not start a run inside it.
    if (running_) return;

    // A hidden box is not required. Each early return still goes through runFinish, so the buttons
    // and flags are reset.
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

    // running_ is set before anything can fail, and runFinish clears it on every path.
    running_ = true;
    try {
        cmdOK->setEnabled(false);
        cmdExit->setEnabled(false);
        cnnDB = factory_();
        cnnDB->Open(trimmedBlanks(txtODBC->currentText()), trimmedBlanks(txtUserID->text()),
                    trimmedBlanks(txtPassword->text()));
        // encodeName gives the path as the bytes the file system expects.
        file_ = std::make_unique<dbgen::ScriptReader>(QFile::encodeName(txtFile->text()).toStdString());

        // If the run was already cancelled, the transaction is never begun, intTransOpen stays 0,
        // and the commit block below is skipped.
        if (!blnCancel) {
            progress.setMin(0);
            progress.setValue(0);
            progress.setMax(static_cast<double>(file_->length()));
            cnnDB->BeginTrans();
            // The flag is set only after BeginTrans returns, so the failure handler rolls back
            // only a transaction that was actually begun.
            intTransOpen = 1;
            ProgressBar1->setVisible(true);
            cmdCancel[0]->setEnabled(true);
            setCursor(Qt::WaitCursor);

            EventPump events;
            // The flag is tested again after afterLine, before each next line is read, so a stop
            // takes effect between lines.
            while (!blnCancel && !file_->atEnd()) {
                const std::string_view line = file_->next();
                // Progress counts the line's characters before it runs, measured against the
                // file's length in bytes.
                progress.advance(static_cast<double>(dbgen::countChars(line)));
                std::string_view table;
                switch (dbgen::classifyLine(line, &table)) {
                case dbgen::LineKind::Directive:
                    ReplaceExistingTable(std::string(table));
                    break;
                case dbgen::LineKind::Comment:
                    break;
                case dbgen::LineKind::Statement:
                    try {
                        cnnDB->Execute(line);
                    } catch (const dbgen::Error& e) {
                        throw atLine(e, file_->lineNumber(), line);
                    }
                    break;
                }
                events.afterLine();
            }
        }

        if (intTransOpen != 0) {
            if (blnCancel) {
                // Stopped, but an earlier rollback failed: never commit a stopped run.
                cnnDB->RollbackTrans();
                intTransOpen = 0;
                stopBusyLook();
            } else {
                // The success message is shown only after the commit has returned.
                cnnDB->CommitTrans();
                intTransOpen = 0;
                stopBusyLook();
                say(QStringLiteral("Database Successful"), QStringLiteral("Database has been generated successfully"));
            }
        }
        // The script is released before the connection is closed.
        file_.reset();
        cnnDB->Close();
        cnnDB.reset();
    } catch (const dbgen::Error& e) {
        handleRunFailure(e);
    } catch (const std::exception& e) {
        handleRunFailure(dbgen::Error(dbgen::err::DatabaseError, e.what()));
    }
    runFinish();
}

// Tells the user, then undoes and releases everything; every step is tried
// even when an earlier one fails, and nothing is ever committed here.
void frmDBGeneration::handleRunFailure(const dbgen::Error& e) {
    const dbgen::FailureMessage m = dbgen::runFailureMessage(e.number(), e.description());
    say(QString::fromStdString(m.title), QString::fromStdString(m.prompt));

    std::vector<dbgen::Error> cleanupErrors;
    file_.reset();
    // Rollback and Close are tried only when a transaction was open. Each failure of theirs is
    // kept and shown only after the connection has been reset.
    if (intTransOpen == 1) {
        try {
            cnnDB->RollbackTrans();
        } catch (const dbgen::Error& r) {
            cleanupErrors.push_back(r);
        }
        stopBusyLook();
        try {
            cnnDB->Close();
        } catch (const dbgen::Error& c) {
            cleanupErrors.push_back(c);
        }
        intTransOpen = 0;
    }
    cnnDB.reset();
    for (const dbgen::Error& c : cleanupErrors) {
        const dbgen::FailureMessage cm = dbgen::runFailureMessage(c.number(), c.description());
        say(QString::fromStdString(cm.title), QString::fromStdString(cm.prompt));
    }
}

void frmDBGeneration::stopBusyLook() {
    ProgressBar1->setVisible(false);
    cmdCancel[0]->setEnabled(false);
    unsetCursor();
}

void frmDBGeneration::runFinish() {
    // Also on paths that never reached the busy look: the window must end idle.
    if (intTransOpen == 0) stopBusyLook();
    cmdOK->setEnabled(true);
    cmdExit->setEnabled(true);
    blnReplaceAll = false;
    blnCancel = false;
    running_ = false;
    // A close asked for during the run happens here, once running_ is false.
    if (closeRequested_) {
        closeRequested_ = false;
        close();
    }
}
