#pragma once

// What the report screen and the report windows show their reports with: a date picker that keeps the time of
// day it was given, and a string grid showing a report table through lazy rows (a row is formatted from the
// table when shown; showing never reads the database), with the caption sort reordering the table itself.
// User-interface thread only.

#include "shop/zorvo_database.h"
#include "platform/dialogs.h"
#include "reports/report_kit.h"

#include <QDateEdit>
#include <QDateTime>

#include <exception>
#include <functional>
#include <optional>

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

// Runs a screen's read: when the screen ends its reads, success commits and an engine error rolls back (it wrote
// nothing); opened over an editor it does neither, so the editor's pending changes stay as they were. An error is
// shown over owner and gives nothing.
template <class Result>
std::optional<Result> runReading(const std::function<Result()>& make, bool endsReads, QWidget* owner)
{
    std::optional<Result> result;
    try {
        result = make();
    } catch (const std::exception& error) {
        if (endsReads)
            database.rollback();
        showException(error, owner);
        return std::nullopt;
    }
    if (endsReads)
        database.commit();
    return result;
}

// The printed header's "由" from "至" to line of two pickers: their dates only.
QString periodLine(const MomentPicker& from, const MomentPicker& to);

// Shows table on grid: its titles and widths, columns after textCols right-aligned, its rows lazily. The grid
// reads `table` whenever it shows a row: it must outlive the rows (until the next showReportTable).
void showReportTable(StringGrid& grid, const ReportTable& table, int textCols);

// The caption sort of a report grid: allowed from title, two data rows and a totals row on, when allowed()
// says so; the totals row stays last. Reorders *table and asks the grid again.
void sortReportsByTitle(StringGrid& grid, ReportTable* table, std::function<bool()> allowed);
