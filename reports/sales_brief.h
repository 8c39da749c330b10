#pragma once

// The sales brief: the sales of one time window (a shift, a day), per payment category and in all, and the till
// balance at the end of the window; and its 80 mm roll. Functions over the database in the calling thread's
// transaction, which they never end. User-interface thread only.

#include "reports/report_kit.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

class PrintCanvas;
struct Employee;

// The window of two pickers and time boxes; one whose end comes before its start ends at that clock time of the
// next local day. Nothing when a time box is not hh:mm.
std::optional<ReportPeriod> briefPeriod(const QDateTime& fromDate, std::string_view fromTime, const QDateTime& toDate,
                                        std::string_view toTime);

using BriefRows = std::vector<std::pair<QString, QString>>;

// The brief's rows below its titles: "報表日期" (dateText), "員工" (employeeText), the first and last sale's
// times, the count, two rows per payment category, the totals and "現金結餘". Empty when the window holds no sale
// (of `employee`, when not null).
BriefRows salesBrief(const ReportPeriod& period, dbReference<Employee> employee, const QString& dateText,
                     const QString& employeeText);

// The roll: shop name, "銷售簡報", the titles and rows, two signature lines and the printing time, on a page
// 80 mm wide and 4 × R + 56 mm long (R: the rows with the title row).
void layoutBriefRoll(PrintCanvas& canvas, const QString& shopName, const BriefRows& rows, const QString& printedAt,
                     const QFont& font);
