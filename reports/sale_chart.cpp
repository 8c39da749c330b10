/*
 * Builds the sales analysis chart as plain data, with no widgets. chartLists reads the
 * product-category, customer-category, payment-category and employee tables and the sale years
 * once. A window keeps those lists and turns its list positions into ChartChoices, whose item
 * numbers are mapped back to record oids through chosenOid and to names through chosenName.
 * saleChart turns the choices into a database condition and walks the matching sales and their
 * lines through forEachSale. It adds each line into the SlotSums of the slot the grouping picks,
 * then makes one labelled bar per slot from 1 on, so the lists passed in must be the ones the
 * choices were taken from.
 */
#include "reports/sale_chart.h"

#include "platform/big5.h"
#include "reports/report_kit.h"
#include "reports/report_reading.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_query.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace {

// Reads every record of table T in cursor order, keeping the oid and the converted name at the
// same index so one item number reaches both; when select finds no rows both lists stay empty.
template <class T> ChartRecords recordsOf()
{
    ChartRecords records;
    zorvoCursor<T> cursor;
    if (cursor.select() > 0) {
        do {
            records.oids.push_back(cursor.currentId().getOid());
            records.names << fromBig5(cursor->name);
        } while (cursor.next());
    }
    return records;
}

// Item of a list standing for a record (from 1, or from 2 on the customer categories), or 0 for "所有".
oid_t chosenOid(const ChartRecords& records, int item, int firstRecordItem)
{
    // With the customer categories (firstRecordItem 2), item 3 gives position 1 and so oids[1];
    // items 0 and 1 give a negative position and so 0, as does an item past the end.
    const int position = item - firstRecordItem;
    return position >= 0 && position < int(records.oids.size()) ? records.oids[size_t(position)] : 0;
}
QString chosenName(const ChartRecords& records, int item, int firstRecordItem)
{
    // QStringList::value gives an empty string for a position out of range, so an item before the
    // records or past them names nothing instead of failing.
    return records.names.value(item - firstRecordItem);
}

// The slot of a record in a list whose records start at slot `first`; -1 when it is not listed.
class Slots
{
public:
    // Each oid maps to first plus its index, so with first 2 the third record maps to slot 4; when
    // an oid appears twice, emplace keeps its first slot.
    Slots(const ChartRecords& records, int first) : m_first(first)
    {
        for (size_t i = 0; i < records.oids.size(); ++i)
            m_slots.emplace(records.oids[i], first + int(i));
    }
    int of(oid_t oid) const
    {
        const auto found = m_slots.find(oid);
        // An oid not in the list, such as 0 for none, gives -1, and every caller skips slots below
        // 1.
        return found == m_slots.end() ? -1 : found->second;
    }

private:
    int m_first;
    std::unordered_map<oid_t, int> m_slots;
};

// The sums of one slot: line amounts and costs as the reports show them, so the bars add up to the stored sales
// and the profit is the amount less the cost of the same lines, as every report shows it.
struct SlotSums
{
    int64_t cents = 0;
    int64_t costCents = 0;
    double quantity = 0;

    // Cents and cost come from the same single line, so a slot's sums stay in whole cents and its
    // profit (cents less costCents) uses the same lines on both sides.
    void add(const SaleItem& line)
    {
        cents += lineCents(line.quantity, line.price);
        costCents += lineCostCents(line.quantity, line.averagePrice);
        quantity += line.quantity;
    }
};

// A year's, a month's or a day's first and last second, when a year is chosen: the period seeks the transDate
// index instead of testing every sale.
std::optional<ReportPeriod> chosenRange(int year, int month, int day)
{
    // With no month chosen the range is the whole year.
    QDate first(year, 1, 1), last(year, 12, 31);
    if (month >= 1) {
        first = QDate(year, month, 1);
        // One day before the first of the next month is the month's last day: month 4 runs from
        // day 1 to day 30, and month 12 passes into the next year through addMonths and comes back
        // to day 31.
        last = first.addMonths(1).addDays(-1);
        // A day beyond the month's length keeps the whole month as the range; the transDate.day
        // condition added in saleChart still narrows the sales.
        if (day >= 1 && day <= first.daysInMonth())
            first = last = QDate(year, month, day);
    }
    const dbDateTime from(first.year(), first.month(), first.day(), 0, 0, 0);
    const dbDateTime to(last.year(), last.month(), last.day(), 23, 59, 59);
    // An invalid dbDateTime gives no range, and saleChart then queries without the transDate
    // range.
    if (!from.isValid() || !to.isValid())
        return std::nullopt;
    return ReportPeriod{from, to};
}

} // namespace

ChartLists chartLists()
{
    ChartLists lists;
    lists.productCategories = recordsOf<ProductCategory>();
    lists.customerCategories = recordsOf<CustomerCategory>();
    lists.saleTypes = recordsOf<SaleOrderCategory>();
    lists.employees = recordsOf<Employee>();
    dbQuery byDate;
    byDate = "order by";
    // Sales come in ascending transDate order, so equal years arrive together and a year is
    // appended only when it differs from the last one kept: sales in years Y, Y and Y+2 give [Y,
    // Y+2].
    byDate, dbDateTime::ascending("transDate");
    zorvoCursor<SaleOrder> sales;
    if (sales.select(byDate) > 0) {
        do {
            const int year = sales->transDate.year();
            if (lists.years.empty() || lists.years.back() != year)
                lists.years.push_back(year);
        } while (sales.next());
    }
    return lists;
}

ChartChoices resetFiltersFor(ChartChoices choices, ChartGrouping grouping)
{
    // Only the filter of the new grouping (and, for year and month, the finer date filters) goes
    // back to 0; every other filter is kept, and the grouping is stored last.
    switch (grouping) {
    case ChartGrouping::productCategory:
        choices.productCategory = 0;
        break;
    case ChartGrouping::customerCategory:
        choices.customerCategory = 0;
        break;
    case ChartGrouping::saleType:
        choices.saleType = 0;
        break;
    case ChartGrouping::employee:
        choices.employee = 0;
        break;
    case ChartGrouping::year:
        choices.year = 0;
        choices.month = 0;
        choices.day = 0;
        break;
    case ChartGrouping::month:
        choices.month = 0;
        choices.day = 0;
        break;
    case ChartGrouping::day:
        choices.day = 0;
        break;
    }
    choices.grouping = grouping;
    return choices;
}

QString chartTitleLine(ChartGrouping grouping, ChartFigure figure)
{
    // Both tables are indexed by the enum's value, so their order must follow ChartGrouping and
    // ChartFigure: grouping day (6) picks "每日", figure profit (2) picks "利潤".
    static const char* const groupingWords[] = {"貨品類別", "客戶類別", "銷售類別", "員工", "每年", "每月", "每日"};
    static const char* const figureWords[] = {"銷售額", "銷售量", "利潤"};
    return QString::fromUtf8(groupingWords[int(grouping)]) + QString::fromUtf8(figureWords[int(figure)]) +
           QStringLiteral("分析報表");
}

QString chartFilterLine(const ChartLists& lists, const ChartChoices& choices)
{
    QString line;
    if (choices.productCategory >= 1)
        line += QStringLiteral(" 貨品: ") + chosenName(lists.productCategories, choices.productCategory, 1);
    // customerCategory 1 is the fixed no-customer item with no record, so its text is written
    // directly; the category records start at item 2.
    if (choices.customerCategory == 1)
        line += QStringLiteral(" 客戶: 非客戶");
    else if (choices.customerCategory >= 2)
        line += QStringLiteral(" 客戶: ") + chosenName(lists.customerCategories, choices.customerCategory, 2);
    if (choices.saleType >= 1)
        line += QStringLiteral(" 銷售: ") + chosenName(lists.saleTypes, choices.saleType, 1);
    if (choices.employee >= 1)
        line += QStringLiteral(" 員工: ") + chosenName(lists.employees, choices.employee, 1);
    // The year item is checked against the list before indexing; month and day are written as
    // numbers because their item equals their value.
    if (choices.year >= 1 && choices.year <= int(lists.years.size()))
        line += QStringLiteral(" 年: ") + QString::number(lists.years[size_t(choices.year - 1)]);
    if (choices.month >= 1)
        line += QStringLiteral(" 月: ") + QString::number(choices.month);
    if (choices.day >= 1)
        line += QStringLiteral(" 日: ") + QString::number(choices.day);
    return line;
}

SaleChart saleChart(const ChartLists& lists, const ChartChoices& choices)
{
    SaleChart chart;
    chart.title << chartTitleLine(choices.grouping, choices.figure) << chartFilterLine(lists, choices);

    // Turns the year item into the year itself: item 1 is years[0]; 0 or an item past the list
    // gives 0, meaning no year filter.
    const int year =
        choices.year >= 1 && choices.year <= int(lists.years.size()) ? lists.years[size_t(choices.year - 1)] : 0;
    // Pieces of condition text go through append: a text right after a text would be taken as its parameter.
    dbQuery query;
    // Only a chosen year gives a transDate range; month and day alone are filtered by the
    // conditions further down, over every year.
    const std::optional<ReportPeriod> range = year != 0 ? chosenRange(year, choices.month, choices.day) : std::nullopt;
    if (range) {
        query = dbDateTime::between("transDate", range->from, range->to);
        query.append("and cancel=false");
    } else {
        query = "cancel=false";
    }
    // Item 1 keeps sales with no customer; a category item keeps sales whose customer is in that
    // category, and chosenOid gives 0 for "所有", so no condition is added.
    if (choices.customerCategory == 1) {
        query.append("and customer=null");
    } else if (const oid_t category = chosenOid(lists.customerCategories, choices.customerCategory, 2)) {
        query.append("and customer!=null and customer.category=");
        query.add(dbReference<CustomerCategory>(category));
    }
    if (const oid_t category = chosenOid(lists.saleTypes, choices.saleType, 1)) {
        query.append("and category=");
        query.add(dbReference<SaleOrderCategory>(category));
    }
    if (const oid_t employee = chosenOid(lists.employees, choices.employee, 1)) {
        query.append("and employee=");
        query.add(dbReference<Employee>(employee));
    }
    // With a year chosen these match the range already; without one, month 3 keeps every sale of
    // month 3 in any year.
    if (year != 0)
        query.append("and transDate.year=").add(int4{year});
    if (choices.month >= 1)
        query.append("and transDate.month=").add(int4{choices.month});
    if (choices.day >= 1)
        query.append("and transDate.day=").add(int4{choices.day});
    // The product category belongs to lines, not sales, so it cannot go into the sale condition
    // and is tested per line below.
    const oid_t productCategoryFilter = chosenOid(lists.productCategories, choices.productCategory, 1);

    // Slot 0 stands for "所有" and is never shown.
    int slotCount = 0;
    switch (choices.grouping) {
    case ChartGrouping::productCategory:
        // Each count is 1 for slot 0 plus one slot per bar: two product categories give 3.
        slotCount = 1 + int(lists.productCategories.oids.size());
        break;
    case ChartGrouping::customerCategory:
        // Slot 1 is kept for sales with no customer, so the categories start at slot 2.
        slotCount = 2 + int(lists.customerCategories.oids.size());
        break;
    case ChartGrouping::saleType:
        slotCount = 1 + int(lists.saleTypes.oids.size());
        break;
    case ChartGrouping::employee:
        slotCount = 1 + int(lists.employees.oids.size());
        break;
    case ChartGrouping::year:
        slotCount = 1 + int(lists.years.size());
        break;
    case ChartGrouping::month:
        // Month and day slots are their own numbers, 1 to 12 and 1 to 31, after slot 0.
        slotCount = 13;
        break;
    case ChartGrouping::day:
        slotCount = 32;
        break;
    }
    std::vector<SlotSums> sums(static_cast<size_t>(slotCount));

    // The slot maps use the same first items as the choice lists, so a record's slot equals its
    // list item and its bar ends up at index slot - 1.
    const Slots productCategorySlots(lists.productCategories, 1);
    const Slots customerCategorySlots(lists.customerCategories, 2);
    const Slots saleTypeSlots(lists.saleTypes, 1);
    const Slots employeeSlots(lists.employees, 1);
    zorvoCursor<Product> products;
    zorvoCursor<Customer> customers;
    // A product's category, read once per product and run; 0 for none or a product no longer on file.
    std::unordered_map<oid_t, oid_t> categoryOfProduct;
    // Both the product-category grouping and the product filter use this lookup, so each product
    // is read at most once per run.
    const auto productCategory = [&](dbReference<Product> product) {
        const auto found = categoryOfProduct.find(product.getOid());
        if (found != categoryOfProduct.end())
            return found->second;
        const Product* record = product.getOid() == 0 ? nullptr : products.at(product);
        const oid_t category = record ? record->category.getOid() : 0;
        categoryOfProduct.emplace(product.getOid(), category);
        return category;
    };
    // The slot of a sale is found once, before its lines; for the product-category grouping it
    // stays -1 and each line picks its own.
    chart.found = forEachSale(&query, [&](const SaleVisit& visit) {
                      const SaleOrder& sale = visit.sale;
                      int slot = -1;
                      switch (choices.grouping) {
                      case ChartGrouping::productCategory:
                          break; // per line
                      case ChartGrouping::customerCategory:
                          // A sale with no customer goes to slot 1; a customer that cannot be read
                          // leaves -1, and its sale adds nothing.
                          if (sale.customer.getOid() == 0) {
                              slot = 1;
                          } else if (const Customer* customer = customers.at(sale.customer)) {
                              slot = customerCategorySlots.of(customer->category.getOid());
                          }
                          break;
                      case ChartGrouping::saleType:
                          slot = saleTypeSlots.of(sale.category.getOid());
                          break;
                      case ChartGrouping::employee:
                          slot = employeeSlots.of(sale.employee.getOid()); // none: left out
                          break;
                      case ChartGrouping::year: {
                          const auto found = std::find(lists.years.begin(), lists.years.end(), sale.transDate.year());
                          // The slot is 1 plus the year's position in the list, or -1 for a year
                          // not read into the lists.
                          slot = found == lists.years.end() ? -1 : 1 + int(found - lists.years.begin());
                          break;
                      }
                      case ChartGrouping::month:
                          // The guard below drops any month or day number outside 1 to slotCount -
                          // 1.
                          slot = sale.transDate.month();
                          break;
                      case ChartGrouping::day:
                          slot = sale.transDate.day();
                          break;
                      }
                      visit.lines([&](const SaleItem& line) {
                          if (choices.grouping == ChartGrouping::productCategory) {
                              // Every line, whatever category is chosen.
                              const int lineSlot = productCategorySlots.of(productCategory(line.product));
                              if (lineSlot >= 1)
                                  sums[size_t(lineSlot)].add(line);
                              return;
                          }
                          // Drops sales with no slot (-1) or slot 0 and any slot past the vector,
                          // before the product lookup is paid for.
                          if (slot < 1 || slot >= slotCount)
                              return;
                          // Only lines in the chosen product category count: a sale with three
                          // lines, one of them in that category, adds just that line.
                          if (productCategoryFilter != 0 && productCategory(line.product) != productCategoryFilter)
                              return;
                          sums[size_t(slot)].add(line);
                      });
                  }) > 0;
    // With no matching sale the chart keeps its two title lines and no bars.
    if (!chart.found)
        return chart;

    int64_t totalCents = 0;
    int64_t totalCostCents = 0;
    double totalQuantity = 0;
    // Slot 0 is skipped, and every later slot gets a bar even when it is zero, so bar i holds slot
    // i + 1.
    for (int slot = 1; slot < slotCount; ++slot) {
        const SlotSums& sum = sums[size_t(slot)];
        ChartBar bar;
        switch (choices.grouping) {
        case ChartGrouping::productCategory:
            bar.label = lists.productCategories.names.value(slot - 1);
            break;
        case ChartGrouping::customerCategory:
            bar.label = slot == 1 ? QStringLiteral("非客戶") : lists.customerCategories.names.value(slot - 2);
            break;
        case ChartGrouping::saleType:
            bar.label = lists.saleTypes.names.value(slot - 1);
            break;
        case ChartGrouping::employee:
            bar.label = lists.employees.names.value(slot - 1);
            break;
        case ChartGrouping::year:
            bar.label = QString::number(lists.years[size_t(slot - 1)]);
            break;
        case ChartGrouping::month:
        case ChartGrouping::day:
            bar.label = QString::number(slot);
            break;
        }
        switch (choices.figure) {
        case ChartFigure::amount:
            // Amounts go through moneyCents and profits through shownCents, so each bar is rounded
            // as the reports round it.
            bar.value = double(moneyCents(double(sum.cents) / 100.0)) / 100.0;
            break;
        case ChartFigure::quantity:
            bar.value = std::trunc(sum.quantity) + 0.0; // -0.1 shows 0, not -0
            break;
        case ChartFigure::profit:
            bar.value = double(shownCents(sum.cents - sum.costCents)) / 100.0;
            break;
        }
        chart.bars.push_back(bar);
        // The totals add each slot's raw sums, not the rounded bar values, so the total line can
        // differ from the sum of the bars.
        totalCents += sum.cents;
        totalQuantity += sum.quantity;
        totalCostCents += sum.costCents;
    }
    // Only the month and day groupings get a third title line.
    if (choices.grouping == ChartGrouping::month || choices.grouping == ChartGrouping::day) {
        QString total;
        switch (choices.figure) {
        case ChartFigure::amount:
            total = centsText(totalCents);
            break;
        case ChartFigure::quantity:
            total = QString::fromStdString(roundText(totalQuantity));
            break;
        case ChartFigure::profit:
            total = centsText(totalCents - totalCostCents);
            break;
        }
        chart.title << QStringLiteral("總數: ") + total;
    }
    return chart;
}
