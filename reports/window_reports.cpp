#include "reports/window_reports.h"

#include "reports/report_reading.h"

#include <cmath>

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
    PeriodSales selection(period, "and employee=");
    selection.query().add(employee);
    selection.query(), "and cancel=false order by", dbDateTime::ascending("transDate");
    const CategoryPositions categories = CategoryPositions::of<SaleOrderCategory>();
    std::vector<int64_t> categoryCents(size_t(categories.count()), 0);
    zorvoCursor<SaleOrder> sales;
    if (!selection.select(sales))
        return run;
    run.found = true;

    int percent = 0;
    {
        zorvoCursor<Employee> employees;
        if (const Employee* record = employees.at(employee))
            percent = record->commission;
    }
    Totals grand;
    NameTexts<Customer> customers(table, QStringLiteral("非客戶"));
    ProductTexts products(table);
    zorvoCursor<SaleItem> items;
    do {
        int row = table.addRow({ReportCell::id(sales.currentId().getOid()), ReportCell::integer(sales->id),
                                ReportCell::date(sales->transDate), ReportCell::text(customers.of(sales->customer))});
        const int position = categories.position(sales->category.getOid());
        Totals totals;
        forEachLine(*sales.get(), items, [&](const SaleItem& item) {
            const ProductTexts::Entry& product = products.of(item.product);
            const double commission = lineCommission(percent, product.commission, item.quantity, item.price);
            const int64_t cents = lineCents(item.quantity, item.price);
            table.setCells(row, 4,
                           {product.code, product.name, ReportCell::moneyOf(item.price),
                            ReportCell::quantityOf(item.quantity), ReportCell::money(cents),
                            ReportCell::moneyOf(commission)});
            row = table.addRow();
            totals.addLine(item);
            totals.commission.add(commission);
            if (position >= 0)
                categoryCents[size_t(position)] += cents;
        });
        grand.quantity += totals.quantity;
        grand.cents += totals.cents;
        grand.commission.add(totals.commission.value());
        table.setCells(row, 6,
                       {RowValue::literal(QStringLiteral("總數")), ReportCell::quantityOf(totals.quantity),
                        ReportCell::money(totals.cents), ReportCell::moneyOf(totals.commission.value())});
        table.addRow();
    } while (sales.next());
    const int4 first = sales.first()->id;
    const int4 last = sales.last()->id;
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
    zorvoCursor<SaleOrder> sales;
    if (product.getOid() == 0 || !selection.select(sales))
        return run;
    zorvoCursor<SaleItem> items;
    zorvoCursor<Customer> customers;
    std::unordered_map<oid_t, int> customerTexts;
    do {
        forEachLine(*sales.get(), items, [&](const SaleItem& item) {
            if (item.product != product)
                return;
            const int row = table.addRow();
            const oid_t customer = sales->customer.getOid();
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
            table.setCells(row, 0,
                           {ReportCell::integer(sales->transDate.stamp), ReportCell::date(sales->transDate),
                            ReportCell::integer(sales->id)});
            const int64_t cents = lineCents(item.quantity, item.price);
            table.setCells(row, 4,
                           {ReportCell::moneyOf(item.averagePrice), ReportCell::moneyOf(item.price),
                            ReportCell::quantityOf(item.quantity), ReportCell::money(cents),
                            ReportCell::money(profitCents(cents, double(item.averagePrice) * double(item.quantity)))});
        });
    } while (sales.next());
    const int rows = table.rowCount();
    if (rows == 0)
        return run;
    const int row = table.addRow();
    table.setLiteral(4, row, QStringLiteral("總數"));
    table.at(5, row) = ReportCell::quantity(int64_t(rows) * 100);
    table.at(6, row) = ReportCell::quantity(table.columnSum(6, rows));
    table.at(7, row) = ReportCell::quantity(table.columnSum(7, rows));
    table.at(8, row) = ReportCell::money(table.columnSum(8, rows));
    table.hasTotals = true;
    return run;
}
