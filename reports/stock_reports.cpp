/*
 * Builds the stock tables of the report screen straight from the product file: out of stock,
 * opening stock, discontinued stock, stock per category and slow movers. Each report selects
 * products by a condition and returns with found false when none match. It writes one row per
 * product, or per category, with category and unit names shared through NameTexts, and closes with
 * a totals row. Only the slow-moving report reads sales: it keeps the latest sale stamp of each
 * selected product over every sale, voided ones included, and lists those not sold after the
 * cut-off.
 */
#include "reports/stock_reports.h"

#include "reports/report_reading.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Selects the products of condition (every product for an empty one); false when none.
bool selectProducts(zorvoCursor<Product>& products, const char* condition)
{
    // The first character decides whether a condition was given.
    return (*condition ? products.select(condition) : products.select()) > 0;
}

int64_t stockValueCents(const Product& product)
{
    // Example: an average price of 2.50 and a quantity of 4 give 1000 cents.
    return moneyCents(product.averagePrice * product.totalQuantity);
}

// The totals row of the product lists: "總數:", the count, then each summed column as quantity text of the sum of
// its shown figures (money columns too, as the stock reports show them).
void addStockTotals(ReportTable& table, std::initializer_list<int> summed)
{
    // rows is the product-row count before the totals row is added; it is both the count shown and
    // the range summed.
    const int rows = table.rowCount();
    const int row = table.addRow();
    table.setLiteral(1, row, QStringLiteral("總數:"));
    table.at(2, row) = ReportCell::integer(rows);
    for (const int col : summed)
        table.at(col, row) = ReportCell::quantity(table.columnSum(col, rows));
    // hasTotals marks the table as carrying a totals row.
    table.hasTotals = true;
}

} // namespace

ReportRun outOfStockReport()
{
    ReportRun run;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("ID"), 1},
                       {QStringLiteral("貨品類別"), 70},
                       {QStringLiteral("貨品名稱"), 170},
                       {QStringLiteral("編號"), 80},
                       {QStringLiteral("單位"), 50},
                       {QStringLiteral("最低存量"), 50},
                       {QStringLiteral("採購額"), 70},
                       {QStringLiteral("銷售額"), 70},
                       {QStringLiteral("現存量"), 50},
                       {QStringLiteral("現存額"), 70}});
    table.textCols = 5;
    zorvoCursor<Product> products;
    // Products whose minimum stock is above their current quantity.
    if (!selectProducts(products, "bound>totalQuantity"))
        return run;
    run.found = true;
    NameTexts<ProductCategory> categories(table, QString());
    NameTexts<Unit> units(table, QString());
    // select leaves the cursor on the first match, hence a do-while over next().
    do
        table.addRow({ReportCell::id(products.currentId().getOid()),
                      ReportCell::text(categories.of(products->category)), fromBig5(products->name),
                      fromBig5(products->id), ReportCell::text(units.of(products->unit)),
                      ReportCell::quantityOf(products->bound), ReportCell::moneyOf(products->averagePrice),
                      ReportCell::moneyOf(products->salePrice), ReportCell::quantityOf(products->totalQuantity),
                      ReportCell::money(stockValueCents(*products.get()))});
    while (products.next());
    const int rows = table.rowCount();
    addStockTotals(table, {8});
    // The stock value column is summed as money into the totals row made above.
    table.at(9, rows) = ReportCell::money(table.columnSum(9, rows));
    return run;
}

ReportRun openingStockReport()
{
    ReportRun run;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("ID"), 1},
                       {QStringLiteral("類別"), 100},
                       {QStringLiteral("單位"), 70},
                       {QStringLiteral("編號"), 70},
                       {QStringLiteral("貨品名稱"), 250},
                       {QStringLiteral("期初存量"), 70},
                       {QStringLiteral("現存量"), 69},
                       {QStringLiteral("總金額"), 70}});
    table.textCols = 4;
    zorvoCursor<Product> products;
    // Every product, each with its opening and current quantity.
    if (!selectProducts(products, ""))
        return run;
    run.found = true;
    NameTexts<ProductCategory> categories(table, QString());
    NameTexts<Unit> units(table, QString());
    do
        table.addRow({ReportCell::id(products.currentId().getOid()),
                      ReportCell::text(categories.of(products->category)), ReportCell::text(units.of(products->unit)),
                      fromBig5(products->id), fromBig5(products->name), ReportCell::quantityOf(products->initStock),
                      ReportCell::quantityOf(products->totalQuantity),
                      ReportCell::money(stockValueCents(*products.get()))});
    while (products.next());
    addStockTotals(table, {5, 6, 7});
    return run;
}

ReportRun discontinuedStockReport()
{
    ReportRun run;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("ID"), 1},
                       {QStringLiteral("貨品類別"), 60},
                       {QStringLiteral("貨品編號"), 100},
                       {QStringLiteral("貨品條碼"), 90},
                       {QStringLiteral("貨品名稱"), 249},
                       {QStringLiteral("庫存數量"), 60}});
    table.textCols = 6;
    zorvoCursor<Product> products;
    // Products no longer for sale that still hold stock.
    if (!selectProducts(products, "canSale=false and totalQuantity>0"))
        return run;
    run.found = true;
    NameTexts<ProductCategory> categories(table, QString());
    do
        table.addRow({ReportCell::id(products.currentId().getOid()),
                      ReportCell::text(categories.of(products->category)), fromBig5(products->id),
                      fromBig5(products->barcode), fromBig5(products->name),
                      ReportCell::quantityOf(products->totalQuantity)});
    while (products.next());
    addStockTotals(table, {5});
    return run;
}

ReportRun categoryStockReport()
{
    ReportRun run;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("ID"), 1},
                       {QStringLiteral("貨品類別"), 200},
                       {QStringLiteral("貨品數量"), 100},
                       {QStringLiteral("總存量"), 100},
                       {QStringLiteral("總金額"), 100}});
    table.textCols = 1;
    zorvoCursor<Product> products;
    if (!selectProducts(products, ""))
        return run;
    run.found = true;
    struct Stock
    {
        int64_t count = 0;
        double quantity = 0;
        CompensatedSum value;
    };
    std::map<oid_t, Stock> byCategory; // ascending category object id, as "order by category" gives
    do {
        // The first product of a category creates its zeroed entry; products without a category
        // gather under 0.
        Stock& stock = byCategory[products->category.getOid()];
        ++stock.count;
        stock.quantity += products->totalQuantity;
        // Each product adds average price × quantity, summed with compensation.
        stock.value.add(products->averagePrice * products->totalQuantity);
    } while (products.next());
    NameTexts<ProductCategory> categories(table, QString());
    for (const auto& [oid, stock] : byCategory)
        table.addRow({ReportCell::id(oid), ReportCell::text(categories.of(dbReference<ProductCategory>(oid))),
                      ReportCell::integer(stock.count), ReportCell::quantityOf(stock.quantity),
                      ReportCell::moneyOf(stock.value.value())});
    const int rows = table.rowCount();
    const int row = table.addRow();
    table.setLiteral(1, row, QStringLiteral("總數:"));
    table.at(2, row) = ReportCell::quantity(table.columnSum(2, rows) * 100);
    table.at(3, row) = ReportCell::quantity(table.columnSum(3, rows));
    table.at(4, row) = ReportCell::quantity(table.columnSum(4, rows));
    table.hasTotals = true;
    return run;
}

ReportRun slowMovingReport(dbDateTime cutOff, dbReference<ProductCategory> category, bool stockOnly)
{
    ReportRun run;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("ID"), 1},
                       {QStringLiteral("類別"), 100},
                       {QStringLiteral("最近銷售"), 80},
                       {QStringLiteral("編號"), 70},
                       {QStringLiteral("貨品名稱"), 250},
                       {QStringLiteral("平均買價"), 70},
                       {QStringLiteral("現存量"), 59},
                       {QStringLiteral("總金額"), 70}});
    table.textCols = 4;
    dbQuery query;
    // Conditions are chained: with stockOnly the category clause starts with "and".
    if (stockOnly)
        query.append("totalQuantity>0");
    if (category.getOid() != 0) {
        query.append(stockOnly ? "and category=" : "category=");
        query.add(category);
    }
    zorvoCursor<Product> products;
    // The built query is used only when it holds a condition; otherwise every product is selected.
    if ((category.getOid() != 0 || stockOnly ? products.select(query) : products.select()) == 0)
        return run;
    run.found = true;
    struct Latest
    {
        oid_t oid;
        // 0 means no sale was found for the product.
        int32_t stamp;
    };
    std::vector<Latest> latest;
    latest.reserve(products.recordCount());
    do
        latest.push_back({products.currentId().getOid(), 0});
    while (products.next());
    // Sorted by object id for the lower_bound in slotOf.
    std::sort(latest.begin(), latest.end(), [](const Latest& a, const Latest& b) { return a.oid < b.oid; });
    // Null for products outside the selection, so their lines are skipped.
    const auto slotOf = [&](oid_t oid) -> Latest* {
        const auto found =
            std::lower_bound(latest.begin(), latest.end(), oid, [](const Latest& l, oid_t id) { return l.oid < id; });
        return found != latest.end() && found->oid == oid ? &*found : nullptr;
    };

    // Voided sales count here: the product was sold then, whatever became of the sale.
    forEachSale(nullptr, [&](const SaleVisit& visit) {
        const int32_t when = visit.sale.transDate.stamp;
        visit.lines([&](const SaleItem& item) {
            // Only a later stamp replaces the kept one, so the latest sale wins whatever the
            // visiting order.
            if (Latest* slot = slotOf(item.product.getOid()); slot && slot->stamp < when)
                slot->stamp = when;
        });
    });

    NameTexts<ProductCategory> categories(table, QString());
    zorvoCursor<Product> product;
    for (const Latest& slot : latest) {
        // Example: with a cut-off stamp of 1000, a product last sold at 1200 is dropped, and one
        // at 800 stays. A never-sold product (stamp 0) stays for any non-negative cut-off.
        if (slot.stamp > cutOff.stamp)
            continue;
        const Product* record = product.at(dbReference<Product>(slot.oid));
        // Products no longer on file are left out.
        if (!record)
            continue;
        // Never sold: an empty date.
        dbDateTime date;
        date.stamp = slot.stamp;
        table.addRow({ReportCell::id(slot.oid), ReportCell::text(categories.of(record->category)),
                      slot.stamp != 0 ? ReportCell::date(date) : ReportCell(), fromBig5(record->id),
                      fromBig5(record->name), ReportCell::moneyOf(record->averagePrice),
                      ReportCell::quantityOf(record->totalQuantity), ReportCell::money(stockValueCents(*record))});
    }
    // Column 6 sums the current quantities and column 7 the stock values, both written as quantity
    // text.
    addStockTotals(table, {6, 7});
    return run;
}
