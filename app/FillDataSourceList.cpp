#include "app/frmDBGeneration.h"
#include "datasources/DataSources.h"

#include <QComboBox>

void frmDBGeneration::FillDataSourceList(QComboBox* box) {
    QStringList names;
    for (const std::string& name : dbgen::systemDataSourceNames()) names << QString::fromStdString(name);
    box->addItems(names);
    box->setEditText(QString());
}
