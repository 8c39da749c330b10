/*
 * Builds and fills the report widgets: the date picker that carries a time of day, the period
 * boxes, the header's period line and the grid binding for a report table. showReportTable sets
 * titles and widths, then hands the grid a row source that formats table rows on demand, so the
 * table must stay alive while the grid shows it. sortReportsByTitle makes the caption sort reorder
 * that same table.
 */
#include "reports/report_widgets.h"

#include "platform/date_time_text.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "ui/grid_screen.h"

#include <QLineEdit>

MomentPicker::MomentPicker(QWidget* parent, const char* name) : QDateEdit(parent)
{
    setObjectName(QLatin1String(name));
    setCalendarPopup(true);
    setDisplayFormat(dateFormat());
}

void MomentPicker::setMoment(const QDateTime& value)
{
    setDate(value.date());
    // QDateEdit keeps only the date, so the time part is held apart for moment() to rebuild the
    // full value.
    m_clock = value.time();
}

PeriodBoxes newPeriodBoxes(QWidget* parent, bool withTimes)
{
    PeriodBoxes boxes{new MomentPicker(parent, "fromDate"), new MomentPicker(parent, "toDate")};
    if (withTimes) {
        boxes.fromTime = newNamedEdit(parent, "fromTime");
        boxes.toTime = newNamedEdit(parent, "toTime");
        boxes.fromTime->setText(QStringLiteral("00:00"));
        boxes.toTime->setText(QStringLiteral("23:59"));
    }
    return boxes;
}

QString periodLine(const MomentPicker& from, const MomentPicker& to)
{
    return periodLine(dateText(from.date()), dateText(to.date()));
}

void showReportTable(StringGrid& grid, const ReportTable& table, int textCols)
{
    grid.setPlainRows();
    grid.setColCount(table.colCount());
    for (int col = 0; col < table.colCount(); ++col) {
        grid.setCell(col, 0, table.columns[size_t(col)].title);
        grid.setColWidth(col, table.columns[size_t(col)].width);
    }
    grid.alignRightAfter(textCols);
    // Grid row 0 is the title row, so grid row n reads table row n - 1.
    grid.setRowSource(table.rowCount(), [&table](int row) { return table.rowTexts(row - 1); });
}

void sortReportsByTitle(StringGrid& grid, ReportTable* table, std::function<bool()> allowed)
{
    grid.setTitleSort([&grid, table, allowed = std::move(allowed)](int) {
        // Title, two data rows and the totals row at least; the totals row stays out of the sort.
        if (grid.rowCount() < 4 || !table->hasTotals || !allowed())
            return 0;
        return grid.rowCount() - 2;
    });
    grid.setLazySort([table](int col, Qt::SortOrder order, int rows) { table->sortRows(col, order, rows); });
}
