#include "app/frmDBGeneration.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

// Only the chosen type decides whether credentials are asked for.
void frmDBGeneration::cmbDB_Click() {
    const bool unsecured = cmbDB->currentText() == QStringLiteral("Access (Unsecured)");
    txtUserID->setText(QString());
    txtPassword->setText(QString());
    txtODBC->setEditText(QString());
    for (QWidget* w : std::initializer_list<QWidget*>{txtUserID, txtPassword, lblUserID, lblPassword})
        w->setVisible(!unsecured);
}
