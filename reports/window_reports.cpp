/*
 * Builds the two report-window tables from the period's non-voided sales. Each function sets the
 * column titles, narrows the period query with comma-chained pieces, then walks the sales through
 * forEachSale, writing cells row by row into run.table. The salesperson report computes each
 * line's commission with lineCommission and keeps per-sale totals, grand totals and
 * per-payment-category cents, then hands them to addPaymentAndGrandRows. The product report adds
 * one text per customer and ends with a totals row summed from its own columns.
 */
#include "reports/window_reports.h"

#include "reports/report_reading.h"

#include <cmath>

// Example: 5 percent, price 100 and quantity 2 give an amount of 200 and an employee part of 10. A
// product commission of 0.1 adds 20 (30 in all), and one of 3 adds 3 (13). With quantity -2 the 3
// becomes -3, giving -13.
double lineCommission(int employeePercent, real4 productCommission, real4 quantity, real4 price)
{
    const double amount = double(price) * double(quantity);
    const double employeePart = employeePercent * amount * 0.01;
    if (productCommission >= 1)
        return employeePart + std::copysign(double(productCommission), double(quantity));
    return employeePart + double(productCommission) * amount;
}

ReportRun employeeWindowReport(const ReportPeriod& period, dbReference<Employee> employee)
{
    ReportRun run;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("ID"), 1},
                       {QStringLiteral("銷售編號"), 70},
                       {QStringLiteral("日期"), 60},
                       {QStringLiteral("客戶"), 70},
                       {QStringLiteral("貨號"), 80},
                       {QStringLiteral("貨名"), 120},
                       {QStringLiteral("單價"), 70},
                       {QStringLiteral("數量"), 70},
                       {QStringLiteral("金額"), 70},
                       {QStringLiteral("佣金"), 70}});
    table.textCols = 5;
    // The query pieces are appended in order, so the employee reference must come right after its
    // "and employee=" text and the ordering clause must come last.
    PeriodSales selection(period, "and employee=");
    selection.query().add(employee);
    selection.query(), "and cancel=false order by", dbDateTime::ascending("transDate");
    const CategoryPositions categories = CategoryPositions::of<SaleOrderCategory>();
    std::vector<int64_t> categoryCents(size_t(categories.count()), 0);
    int percent = 0;
    {
        zorvoCursor<Employee> employees;
        if (const Employee* record = employees.at(employee))
            percent = record->commission;
    }
    Totals grand;
    NameTexts<Customer> customers(table, QStringLiteral("非客戶"));
    ProductTexts products(table);
    // Sales come in date order, so first and last are the numbers of the earliest and latest
    // sales, not the smallest and largest numbers.
    int4 first = 0;
    int4 last = 0;
    run.found =
        forEachSale(selection, [&](const SaleVisit& visit) {
            const SaleOrder& sale = visit.sale;
            if (table.rowCount() == 0)
                first = sale.id;
            last = sale.id;
            // The sale's own row also takes its first line's cells from column 4 on; each further
            // line gets a new row.
            int row = table.addRow({ReportCell::id(visit.oid), ReportCell::integer(sale.id),
                                    ReportCell::date(sale.transDate), ReportCell::text(customers.of(sale.customer))});
            // A negative position (a category not among the payment categories) keeps the sale's
            // amounts out of categoryCents, though they still count in the grand totals.
            const int position = categories.position(sale.category.getOid());
            Totals totals;
            visit.lines([&](const SaleItem& item) {
                const ProductTexts::Entry& product = products.of(item.product);
                const double commission = lineCommission(percent, product.commission, item.quantity, item.price);
                const int64_t cents = lineCents(item.quantity, item.price);
                table.setCells(row, 4,
                               {product.code, product.name, ReportCell::moneyOf(item.price),
                                ReportCell::quantityOf(item.quantity), ReportCell::money(cents),
                                ReportCell::moneyOf(commission)});
                // After the last line this row stays empty for the subtotal below. A sale with no
                // lines puts its subtotal on its own row.
                row = table.addRow();
                totals.addLine(item);
                totals.commission.add(commission);
                if (position >= 0)
                    categoryCents[size_t(position)] += cents;
            });
            grand.quantity += totals.quantity;
            grand.cents += totals.cents;
            grand.commission.add(totals.commission.value());
            // The subtotal label sits in the price column, followed by the quantity, amount and
            // commission.
            table.setCells(row, 6,
                           {RowValue::literal(QStringLiteral("總數")), ReportCell::quantityOf(totals.quantity),
                            ReportCell::money(totals.cents), ReportCell::moneyOf(totals.commission.value())});
            // A blank row separates this sale from the next.
            table.addRow();
        }) > 0;
    // With no sales the table holds only the titles and no total rows.
    if (!run.found)
        return run;
    addPaymentAndGrandRows(table, categories, categoryCents,
                           {{QStringLiteral("總金額: "), ReportCell::money(grand.cents)},
                            {QStringLiteral("總佣金: "), ReportCell::moneyOf(grand.commission.value())},
                            {QStringLiteral("總數量: "), ReportCell::quantityOf(grand.quantity)}},
                           first, last);
    return run;
}

ReportRun productWindowReport(const ReportPeriod& period, dbReference<Product> product)
{
    ReportRun run;
    // Found even with a null product or no lines, so the window shows the bare titles.
    run.found = true;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("D"), 1},
                       {QStringLiteral("日期"), 80},
                       {QStringLiteral("銷售編號"), 60},
                       {QStringLiteral("客戶"), 229},
                       {QStringLiteral("成本"), 70},
                       {QStringLiteral("單價"), 70},
                       {QStringLiteral("數量"), 50},
                       {QStringLiteral("金額"), 70},
                       {QStringLiteral("利潤"), 70}});
    table.textCols = 3;
    PeriodSales selection(period, "and cancel=false order by");
    selection.query(), dbDateTime::ascending("transDate");
    // A null product returns before any sale is read.
    if (product.getOid() == 0)
        return run;
    zorvoCursor<Customer> customers;
    // Maps each customer object id to its text's index, so a customer's text is added to the table
    // once however many lines name it. A missing record gets an empty text.
    std::unordered_map<oid_t, int> customerTexts;
    forEachSale(selection, [&](const SaleVisit& visit) {
        const SaleOrder& sale = visit.sale;
        visit.lines([&](const SaleItem& item) {
            if (item.product != product)
                return;
            const int row = table.addRow();
            const oid_t customer = sale.customer.getOid();
            // Lines of sales without a customer leave the customer cell empty.
            if (customer != 0) {
                auto found = customerTexts.find(customer);
                if (found == customerTexts.end()) {
                    const Customer* record = customers.at(dbReference<Customer>(customer));
                    const QString text = record ? fromBig5(record->name) + QStringLiteral(" (") + fromBig5(record->id) +
                                                      QStringLiteral(")")
                                                : QString();
                    found = customerTexts.emplace(customer, table.addText(text)).first;
                }
                table.at(3, row) = ReportCell::text(found->second);
            }
            // Column 0 takes the date's raw stamp as an integer, ahead of the shown date and the
            // sale number.
            table.setCells(row, 0,
                           {ReportCell::integer(sale.transDate.stamp), ReportCell::date(sale.transDate),
                            ReportCell::integer(sale.id)});
            const int64_t cents = lineCents(item.quantity, item.price);
            table.setCells(row, 4,
                           {ReportCell::moneyOf(item.averagePrice), ReportCell::moneyOf(item.price),
                            ReportCell::quantityOf(item.quantity), ReportCell::money(cents),
                            ReportCell::money(cents - lineCostCents(item.quantity, item.averagePrice))});
        });
    });
    // Taken before the totals row is added, so the column sums below cover the line rows only.
    const int rows = table.rowCount();
    if (rows == 0)
        return run;
    const int row = table.addRow();
    table.setLiteral(4, row, QStringLiteral("總數"));
    // The price column shows the number of lines, times 100 as this quantity cell takes it: 7
    // lines give 700.
    table.at(5, row) = ReportCell::quantity(int64_t(rows) * 100);
    table.at(6, row) = ReportCell::quantity(table.columnSum(6, rows));
    table.at(7, row) = ReportCell::quantity(table.columnSum(7, rows));
    table.at(8, row) = ReportCell::money(table.columnSum(8, rows));
    table.hasTotals = true;
    return run;
}
