#pragma once

// What the report screen and the report windows show their reports with: a date picker that keeps the time of
// day it was given, and a string grid showing a report table through lazy rows (a row is formatted from the
// table when shown; showing never reads the database), with the caption sort reordering the table itself.
// User-interface thread only.

#include "platform/dialogs.h"
#include "platform/form_action.h"
#include "reports/report_kit.h"
#include "shop/zorvo_database.h"

#include <QDateEdit>
#include <QDateTime>

#include <exception>
#include <functional>
#include <optional>

class QLineEdit;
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

// The period boxes of the report screen, the report windows and the sales brief: the date pickers fromDate and
// toDate and, where the screen has them, the time boxes fromTime and toTime at "00:00" and "23:59".
struct PeriodBoxes
{
    MomentPicker* fromDate = nullptr;
    MomentPicker* toDate = nullptr;
    QLineEdit* fromTime = nullptr;
    QLineEdit* toTime = nullptr;
};
PeriodBoxes newPeriodBoxes(QWidget* parent, bool withTimes);

// The action bar of the report screen and the report windows: help (F1), export, print and close (F12), each
// running the form's handler of its name, with the captions each screen gives.
struct ReportActions
{
    QAction* help = nullptr;
    QAction* exportData = nullptr;
    QAction* print = nullptr;
    QAction* close = nullptr;
};
struct ReportActionCaptions
{
    QString help;
    QString close;
};
template <class Form> ReportActions addReportActions(Form* form, const ReportActionCaptions& captions)
{
    return {addFormAction(form, "helpAction", captions.help, Qt::Key_F1, &Form::helpActionExecute),
            addFormAction(form, "exportAction", QStringLiteral("輸出"), QKeySequence(), &Form::exportActionExecute),
            addFormAction(form, "printAction", QStringLiteral("列印"), QKeySequence(), &Form::printActionExecute),
            addFormAction(form, "closeAction", captions.close, Qt::Key_F12, &Form::closeActionExecute)};
}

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
