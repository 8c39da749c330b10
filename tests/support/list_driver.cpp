/*
 * Helpers for tests that walk a StringGrid's data rows, 1 to rowCount() - 1, match cells as text,
 * and act through the grid's selection or its inner QTableView.
 */
#include "support/list_driver.h"

#include "platform/grid.h"

#include <QAbstractItemModel>
#include <QTableView>
#include <QTest>

QStringList gridColumn(const StringGrid& grid, int col)
{
    QStringList texts;
    for (int row = 1; row < grid.rowCount(); ++row)
        texts << grid.cell(col, row);
    return texts;
}

oid_t pickedRecordId(const StringGrid& grid)
{
    const int row = grid.selectedRow();
    // A selected row of 0 or less means nothing is selected and gives 0; a cell that does not
    // parse as unsigned also gives 0 through toUInt.
    return row > 0 ? oid_t(grid.cell(0, row).toUInt()) : 0;
}

int rowWithText(const StringGrid& grid, int col, const QString& text)
{
    for (int row = 1; row < grid.rowCount(); ++row) {
        if (grid.cell(col, row) == text)
            return row;
    }
    return 0;
}

bool selectRecordRow(StringGrid& grid, oid_t id)
{
    return selectRowWithText(grid, 0, QString::number(id));
}

bool selectRowWithText(StringGrid& grid, int col, const QString& text)
{
    const int row = rowWithText(grid, col, text);
    if (row == 0)
        return false;
    grid.setSelectedRow(row);
    return true;
}

void doubleClickCell(StringGrid& grid, int col, int row)
{
    QTableView* view = grid.findChild<QTableView*>();
    // The view's model counts data rows from 0, so grid row r is model row r - 1.
    const QPoint centre = view->visualRect(view->model()->index(row - 1, col)).center();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
}
