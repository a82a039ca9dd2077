/*
 * Handles a cancel request from the window. After a Yes to the confirmation, the run is flagged to
 * stop, and the connection fields go back to an unsecured Access source with no credentials. Any
 * transaction the window still has open is rolled back.
 */
#include "app/frmDBGeneration.h"
#include "db/Error.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void frmDBGeneration::cmdCancel_Click(int /*Index*/) {
    if (confirmAbort()) abortRun();
}

bool frmDBGeneration::confirmAbort() {
    return askYesNo(QStringLiteral("Cancellation Requested"),
                    QStringLiteral("If click Yes, all the fields will be cleared and the transactions "
                                   "will be rolled back in Access or MS SQL database. "
                                   "The transactions in Oracle database will not be rolled back"));
}

// The run sees blnCancel before its next line and unwinds; a transaction the
// rollback here leaves open is rolled back there, never committed.
void frmDBGeneration::abortRun() {
    try {
        // This is set before anything else, so the flag stands even when the rollback below
        // throws.
        blnCancel = true;
        cmbDB->setEditText(QStringLiteral("Access(Unsecured)"));
        txtUserID->setText(QString());
        txtPassword->setText(QString());
        for (QWidget* w : std::initializer_list<QWidget*>{txtUserID, txtPassword, lblUserID, lblPassword})
            w->setVisible(false);
        txtODBC->setEditText(QString());
        cmdOK->setEnabled(true);
        cmdExit->setEnabled(true);
        // intTransOpen is 1 only while a transaction is open. It is reset after the rollback, so a
        // second cancel finds nothing to roll back.
        if (intTransOpen == 1) {
            cnnDB->RollbackTrans();
            intTransOpen = 0;
            stopBusyLook();
        }
    } catch (const dbgen::Error& e) {
        // A failed rollback is reported, not rethrown; the flag and the cleared fields stay as set
        // above.
        say(QString(), QStringLiteral("An error happened. Error No: ") + QString::number(e.number()) + ' ' +
                           QString::fromStdString(e.description()));
    }
}
