/*
 * Builds the sales brief of a time window and lays it out on a roll. briefPeriod turns two pickers
 * and time boxes into a window and moves an end that lies before its start into the next day.
 * salesBrief walks the window's non-voided sales oldest first, optionally of one employee, summing
 * quantities and cents overall and per sale category, and returns label and value rows.
 * layoutBriefRoll draws those rows under centred titles on a page whose length grows with the row
 * count. With no rows, it still draws the titles and signature lines.
 */
#include "reports/sales_brief.h"

#include "platform/print_canvas.h"
#include "reports/income_report.h"
#include "reports/report_reading.h"
#include "shop/date_text.h"

#include <QFont>

std::optional<ReportPeriod> briefPeriod(const QDateTime& fromDate, std::string_view fromTime, const QDateTime& toDate,
                                        std::string_view toTime)
{
    // An empty result from reportPeriod passes through unchanged.
    std::optional<ReportPeriod> period = reportPeriod(fromDate, fromTime, toDate, toTime);
    // Example: 22:00 to 06:00 on the same date gives from > to, so the end becomes 06:00 of the
    // following day.
    if (period && period->from > period->to) {
        // Past midnight: the same clock time of the next local day, whatever daylight saving does in between.
        const QDateTime end = QDateTime::fromSecsSinceEpoch(period->to.getTime()).addDays(1);
        // Only the end moves; the start keeps its date and time.
        period->to = toDbDateTime(end);
    }
    return period;
}

BriefRows salesBrief(const ReportPeriod& period, dbReference<Employee> employee, const QString& dateText,
                     const QString& employeeText)
{
    BriefRows rows;
    // The condition ends in "employee=" only when an employee is given, so the reference added
    // next completes it. A null employee leaves every employee's sales in.
    PeriodSales selection(period, employee.getOid() != 0 ? "and cancel=false and employee=" : "and cancel=false");
    if (employee.getOid() != 0)
        selection.query().add(employee);
    // Ascending transaction dates make the first visited sale the earliest and the last one the
    // latest, which the start and end rows rely on.
    selection.query().append("order by");
    selection.query(), dbDateTime::ascending("transDate");
    // One slot per sale category; the per-category vectors below are indexed by these positions.
    const CategoryPositions categories = CategoryPositions::of<SaleOrderCategory>();
    std::vector<double> quantities(size_t(categories.count()), 0);
    std::vector<int64_t> cents(size_t(categories.count()), 0);
    double quantity = 0;
    // The total is kept in integer cents, so it is the exact sum of the per-line cents.
    int64_t amount = 0;
    std::optional<dbDateTime> first;
    dbDateTime last;
    const uint32_t count = forEachSale(selection, [&](const SaleVisit& visit) {
        // first is set only by the earliest sale; last is overwritten by each sale, so it ends on
        // the latest.
        if (!first)
            first = visit.sale.transDate;
        last = visit.sale.transDate;
        // A negative position means the sale's category has no slot. Its lines still count in the
        // overall totals but in no category row.
        const int position = categories.position(visit.sale.category.getOid());
        visit.lines([&](const SaleItem& item) {
            const int64_t line = lineCents(item.quantity, item.price);
            quantity += item.quantity;
            amount += line;
            if (position >= 0) {
                quantities[size_t(position)] += item.quantity;
                cents[size_t(position)] += line;
            }
        });
    });
    // Without any sale the rows stay empty, and the caller gets no figures at all.
    if (count == 0)
        return rows;
    // Cents become money only here: 12345 cents is passed to moneyText as 123.45.
    const auto money = [](int64_t value) { return QString::fromStdString(moneyText(double(value) / 100.0)); };
    const auto units = [](double value) { return QString::fromStdString(quantityText(value)); };
    rows.emplace_back(QStringLiteral("報表日期"), dateText);
    rows.emplace_back(QStringLiteral("員工"), employeeText);
    rows.emplace_back(QStringLiteral("開始時間"), QString::fromStdString(timeToText(*first)));
    rows.emplace_back(QStringLiteral("結束時間"), QString::fromStdString(timeToText(last)));
    rows.emplace_back(QStringLiteral("發票數量"), QString::number(count));
    // Names are looked up once per category slot. A category record no longer on file gives an
    // empty name, so its rows read " 銷售數量" and " 銷售金額".
    zorvoCursor<SaleOrderCategory> category;
    for (int i = 0; i < categories.count(); ++i) {
        const SaleOrderCategory* record = category.at(dbReference<SaleOrderCategory>(categories.oidAt(i)));
        const QString name = record ? fromBig5(record->name) : QString();
        rows.emplace_back(name + QStringLiteral(" 銷售數量"), units(quantities[size_t(i)]));
        rows.emplace_back(name + QStringLiteral(" 銷售金額"), money(cents[size_t(i)]));
    }
    rows.emplace_back(QStringLiteral("總銷售數量"), units(quantity));
    rows.emplace_back(QStringLiteral("總銷售金額"), money(amount));
    // The till balance is read at the window's end and does not depend on the employee filter.
    rows.emplace_back(QStringLiteral("現金結餘"), money(tillBalanceCentsAt(period.to)));
    return rows;
}

void layoutBriefRoll(PrintCanvas& canvas, const QString& shopName, const BriefRows& rows, const QString& printedAt,
                     const QFont& font)
{
    constexpr double kWidth = 80;
    // The title row counts as a grid row, so ten data rows give gridRows 11.
    const int gridRows = int(rows.size()) + 1;
    // With gridRows 11, bottom is 4 × 11 + 25 = 69 and the page is 100 long, that is 4 × R + 56.
    const double bottom = 4.0 * gridRows + 25;
    canvas.setPageSize(QSizeF(kWidth, bottom + 31));
    canvas.clear();
    QFont text = font;
    // textWidth measures with the canvas's current font, so sized must run before any width used
    // for centring or alignment.
    const auto sized = [&](int points) {
        text.setPointSize(points);
        canvas.setFont(text);
    };
    sized(12);
    // Centred: x = (80 − width) / 2.
    canvas.textOut((kWidth - canvas.textWidth(shopName)) * 0.5, 5, shopName);
    sized(10);
    const QString title = QStringLiteral("銷售簡報");
    canvas.textOut((kWidth - canvas.textWidth(title)) * 0.5, 10, title);
    canvas.textOut(6, 15, QStringLiteral("項目"));
    canvas.textOut(53, 15, QStringLiteral("數據"));
    canvas.line(QPointF(3, 19), QPointF(77, 19));
    // Data row i stands at y = 4i + 17, just below the rule at 19. The last row lands 12 above
    // bottom, leaving room before the signatures.
    for (int i = 1; i < gridRows; ++i) {
        const auto& [label, value] = rows[size_t(i - 1)];
        const double y = 4.0 * i + 17;
        canvas.textOut(6, y, label);
        // Values end at x = 60, so they are right-aligned under the "數據" title.
        canvas.textOut(60 - canvas.textWidth(value), y, value);
    }
    // Each signature label has a rule 4 below it. The printing time at bottom + 16 leaves 15 to
    // the page end.
    canvas.textOut(6, bottom, QStringLiteral("負責人:"));
    canvas.line(QPointF(20, bottom + 4), QPointF(60, bottom + 4));
    canvas.textOut(6, bottom + 8, QStringLiteral("核準人:"));
    canvas.line(QPointF(20, bottom + 12), QPointF(60, bottom + 12));
    sized(8);
    canvas.textOut(6, bottom + 16, QStringLiteral("列印時間: ") + printedAt);
}
