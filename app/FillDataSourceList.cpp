/*
 * Fills a combo box with the system's data source names, leaves its edit text empty, and widens
 * the drop-down list to fit the longest name.
 */
#include "app/frmDBGeneration.h"
#include "datasources/DataSources.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>

#include <algorithm>

void frmDBGeneration::FillDataSourceList(QComboBox* box) {
    QStringList names;
    for (const std::string& name : dbgen::systemDataSourceNames()) names << QString::fromStdString(name);
    box->addItems(names);
    box->setEditText(QString());
    // The list opens as wide as its longest name, so that no name is cut.
    QAbstractItemView* list = box->view();
    const QFontMetrics m = list->fontMetrics();
    int widest = 0;
    for (const QString& name : names) widest = std::max(widest, m.horizontalAdvance(name));
    // For example, a 200-pixel name with 1-pixel frames, a 16-pixel scroll bar and 7-pixel
    // characters gives 232.
    list->setMinimumWidth(widest + 2 * list->frameWidth() + box->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                          2 * m.averageCharWidth());
}
