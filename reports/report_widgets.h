#pragma once

// What the report screen and the report windows show their reports with: a date picker that keeps the time of
// day it was given, and a string grid showing a report table through lazy rows (a row is formatted from the
// table when shown; showing never reads the database), with the caption sort reordering the table itself.
// User-interface thread only.

#include "reports/report_kit.h"

#include <QDateEdit>
#include <QDateTime>

#include <functional>

class StringGrid;

// A date-only picker whose value keeps the time of day a caller gave it (00:00:00 unless set).
class MomentPicker : public QDateEdit
{
    Q_OBJECT

public:
    explicit MomentPicker(QWidget* parent, const char* name);
    QDateTime moment() const { return QDateTime(date(), m_clock); }
    void setMoment(const QDateTime& value);

private:
    QTime m_clock{0, 0};
};

// The printed header's "由" from "至" to line of two pickers: their dates only.
QString periodLine(const MomentPicker& from, const MomentPicker& to);

// Shows table on grid: its titles and widths, columns after textCols right-aligned, its rows lazily. The grid
// reads `table` whenever it shows a row: it must outlive the rows (until the next showReportTable).
void showReportTable(StringGrid& grid, const ReportTable& table, int textCols);

// The caption sort of a report grid: allowed from title, two data rows and a totals row on, when allowed()
// says so; the totals row stays last. Reorders *table and asks the grid again.
void sortReportsByTitle(StringGrid& grid, ReportTable* table, std::function<bool()> allowed);
