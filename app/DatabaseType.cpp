/*
 * Reacts to a choice of database type. The credentials and data source text are cleared, and the
 * user ID and password fields and their labels are shown only for types other than unsecured
 * Access. Any error is reported in a message box with its number.
 */
#include "app/frmDBGeneration.h"
#include "db/Error.h"
#include "words/Words.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <exception>

// Only the chosen type decides whether credentials are asked for.
void frmDBGeneration::cmbDB_Click() {
    try {
        const bool unsecured = cmbDB->currentText() == QStringLiteral("Access (Unsecured)");
        txtUserID->setText(QString());
        txtPassword->setText(QString());
        txtODBC->setEditText(QString());
        for (QWidget* w : std::initializer_list<QWidget*>{txtUserID, txtPassword, lblUserID, lblPassword})
            w->setVisible(!unsecured);
    } catch (const dbgen::Error& e) {
        say(QString(), QStringLiteral("An error happened.  ") + QString::number(e.number()) + QStringLiteral("  ") +
                           QString::fromStdString(dbgen::describe(e)));
    } catch (const std::exception& e) {
        // A standard exception carries no number of its own, so the generic database error number
        // is shown with its text.
        say(QString(), QStringLiteral("An error happened.  ") + QString::number(dbgen::err::DatabaseError) +
                           QStringLiteral("  ") + QString::fromUtf8(e.what()));
    }
}
