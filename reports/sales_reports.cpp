/*
 * Builds the sales tables of the report screen from a period's non-voided sales. Most reports
 * gather Totals per key (customer, product, category or employee), look each key's record up once
 * through a cursor, write one row per key and close with addShownTotals. salesDetailReport instead
 * keeps its sales and lines as numbers in a SaleDetailRows source that writes cells only when a
 * row is asked for. It then appends payment-category and grand-total rows through
 * addPaymentAndGrandRows. Texts are shared in the table: SaleParties and StoredNames read each
 * customer, salesperson and pair once. Money stays in int64 cents until a cell is made.
 */
#include "reports/sales_reports.h"

#include "platform/big5.h"
#include "reports/report_reading.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_query.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

ReportRun customerSalesReport(const ReportPeriod& period, dbReference<Product> product)
{
    ReportRun run;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("ID"), 1},
                       {QStringLiteral("客戶名稱"), 200},
                       {QStringLiteral("客戶編號"), 100},
                       {QStringLiteral("總值分"), 80},
                       {QStringLiteral("銷售數量"), 80},
                       {QStringLiteral("銷售金額"), 80}});
    table.textCols = 2;
    PeriodSales selection(period, "and cancel=false");
    std::map<oid_t, Totals> byCustomer; // the null reference first, as the rows come
    // Sales are keyed by customer object id, so sales without a customer gather under 0.
    run.found = totalsBySale(
        selection, byCustomer, [](const SaleOrder& sale) { return sale.customer.getOid(); },
        [&](Totals& totals, const SaleItem& item) {
            // With a product given, other products' lines add nothing. A customer who bought none
            // of it keeps zero totals, and showsFigures decides whether such a row stays.
            if (product.getOid() == 0 || item.product == product)
                totals.addLine(item);
        });
    // Nothing found leaves the table empty.
    if (!run.found)
        return run;

    zorvoCursor<Customer> customers;
    for (const auto& [oid, totals] : byCustomer) {
        if (!showsFigures(totals.quantity, totals.cents))
            continue;
        const int row = table.addRow();
        // The null key skips the lookup, and a customer no longer on file gives null. Both leave
        // the mark at 0.
        const Customer* customer = oid == 0 ? nullptr : customers.at(dbReference<Customer>(oid));
        if (oid == 0)
            table.setCells(row, 1,
                           {RowValue::literal(QStringLiteral("非客戶")), RowValue::literal(QStringLiteral("0"))});
        else
            table.setCells(
                row, 1,
                {customer ? fromBig5(customer->name) : QString(), customer ? fromBig5(customer->id) : QString()});
        // Column 0 holds the object id whatever the key.
        table.at(0, row) = ReportCell::id(oid);
        table.setCells(row, 3,
                       {ReportCell::quantityOf(customer ? customer->mark : 0), ReportCell::quantityOf(totals.quantity),
                        ReportCell::money(totals.cents)});
    }
    // rows is the count before addShownTotals appends its row, so it indexes that row. Column 3
    // there gets the sum of the shown marks.
    if (table.rowCount() > 0) {
        const int rows = table.rowCount();
        addShownTotals(table, 1, 4, {5});
        table.at(3, rows) = ReportCell::quantity(table.columnSum(3, rows));
    }
    return run;
}

ReportRun productSalesReport(const ReportPeriod& period, const CustomerFilter& customer)
{
    ReportRun run;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("ID"), 1},
                       {QStringLiteral("貨品名稱"), 299},
                       {QStringLiteral("編號"), 70},
                       {QStringLiteral("平均成本"), 70},
                       {QStringLiteral("平均單價"), 70},
                       {QStringLiteral("數量"), 50},
                       {QStringLiteral("銷售額"), 70},
                       {QStringLiteral("銷利潤"), 70}});
    table.textCols = 2;
    // One slot per product, by object id, so that each line finds its product by binary search.
    struct Slot
    {
        oid_t oid;
        Totals totals;
    };
    std::vector<Slot> tally;
    {
        zorvoCursor<Product> products;
        // Without any product the run returns with found false.
        const uint32_t count = products.select();
        if (count == 0)
            return run;
        tally.reserve(count);
        // select leaves the cursor on the first record, hence a do-while over next().
        do
            tally.push_back({products.currentId().getOid(), {}});
        while (products.next());
    }
    // Found as soon as products exist, even when the period holds no sale.
    run.found = true;
    // Sorted by object id so each sale line finds its slot by lower_bound.
    std::sort(tally.begin(), tally.end(), [](const Slot& a, const Slot& b) { return a.oid < b.oid; });

    PeriodSales selection(period, "and cancel=false");
    forEachSale(selection, [&](const SaleVisit& visit) {
        // An empty filter keeps every sale. A filter holding the null reference keeps only sales
        // without a customer.
        if (customer && visit.sale.customer != *customer)
            return;
        visit.lines([&](const SaleItem& item) {
            const oid_t oid = item.product.getOid();
            const auto slot =
                std::lower_bound(tally.begin(), tally.end(), oid, [](const Slot& s, oid_t id) { return s.oid < id; });
            // Lines of products missing from the tally are dropped.
            if (slot != tally.end() && slot->oid == oid)
                slot->totals.addLine(item);
        });
    });

    zorvoCursor<Product> products;
    // Rows follow the sorted tally, so they come in object-id order.
    for (const Slot& slot : tally) {
        const Totals& totals = slot.totals;
        // A row with a profit stays, so that the totals hold every profit the other reports count.
        if (!showsFigures(totals.quantity, totals.cents) && totals.profitCents() == 0)
            continue;
        const Product* product = products.at(dbReference<Product>(slot.oid));
        // No averages over a quantity of nearly 0.
        const bool averages = !nearlyEqual(totals.quantity, 0);
        // Example: cost 1000 cents over a quantity of 4 gives an average cost of 2.50.
        table.addRow({ReportCell::id(slot.oid), product ? fromBig5(product->name) : QString(),
                      product ? fromBig5(product->id) : QString(),
                      averages ? ReportCell::moneyOf(double(totals.costCents) / 100.0 / totals.quantity) : ReportCell(),
                      averages ? ReportCell::moneyOf(double(totals.cents) / 100.0 / totals.quantity) : ReportCell(),
                      ReportCell::quantityOf(totals.quantity), ReportCell::money(totals.cents),
                      ReportCell::money(totals.profitCents())});
    }
    addShownTotals(table, 1, 5, {6, 7});
    return run;
}

ReportRun paymentCategoryReport(const ReportPeriod& period)
{
    ReportRun run;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("ID"), 1},
                       {QStringLiteral("銷售類別"), 100},
                       {QStringLiteral("收款方式"), 200},
                       {QStringLiteral("現金"), 50},
                       {QStringLiteral("銷售數量"), 80},
                       {QStringLiteral("銷售金額"), 80},
                       {QStringLiteral("己收金額"), 0},
                       {QStringLiteral("應收金額"), 0}});
    table.textCols = 4;
    PeriodSales selection(period, "and cancel=false");
    // The map orders rows by category object id; sales without a category come first under 0.
    std::map<oid_t, Totals> byCategory;
    run.found = totalsBySale(
        selection, byCategory, [](const SaleOrder& sale) { return sale.category.getOid(); },
        [](Totals& totals, const SaleItem& item) { totals.addLine(item); });
    if (!run.found)
        return run;

    zorvoCursor<SaleOrderCategory> categories;
    for (const auto& [oid, totals] : byCategory) {
        const SaleOrderCategory* category = oid == 0 ? nullptr : categories.at(dbReference<SaleOrderCategory>(oid));
        const int row = table.addRow({ReportCell::id(oid), category ? fromBig5(category->name) : QString(),
                                      category ? fromBig5(category->payMethod) : QString(), ReportCell(),
                                      ReportCell::quantityOf(totals.quantity), ReportCell::money(totals.cents),
                                      // nothing outstanding is ever recorded
                                      ReportCell::money(totals.cents), ReportCell::money(0)});
        // Without a record the cash cell stays empty; otherwise it reads "是" or "否".
        if (category)
            table.setLiteral(3, row, category->cash ? QStringLiteral("是") : QStringLiteral("否"));
    }
    addShownTotals(table, 2, 4, {5, 6, 7});
    return run;
}

ReportRun employeeSalesReport(const ReportPeriod& period)
{
    ReportRun run;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("ID"), 1},
                       {QStringLiteral("編號"), 80},
                       {QStringLiteral("員工名稱"), 150},
                       {QStringLiteral("佣金設定"), 50},
                       {QStringLiteral("銷售數量"), 80},
                       {QStringLiteral("銷售金額"), 80},
                       {QStringLiteral("銷售利潤"), 80},
                       {QStringLiteral("銷售佣金"), 80},
                       {QStringLiteral("貨品佣金"), 80}});
    table.textCols = 2;
    PeriodSales selection(period, "and cancel=false");
    std::map<oid_t, Totals> byEmployee;
    // Product records are read once per product for the commission lookups.
    ProductTexts products(table);
    run.found = totalsBySale(
        selection, byEmployee, [](const SaleOrder& sale) { return sale.employee.getOid(); },
        [&](Totals& totals, const SaleItem& item) {
            totals.addLine(item);
            // A commission of 0 or more is per unit, below 0 a rate of the line; a return's sign takes it back.
            const double commission = products.of(item.product).commission;
            // Example: a commission of 2 on a line of 3 units adds 6.
            totals.commission.add(commission >= 0 ? commission * double(item.quantity)
                                                  : commission * (double(item.quantity) * double(item.price)));
        });
    if (!run.found)
        return run;

    zorvoCursor<Employee> employees;
    for (const auto& [oid, totals] : byEmployee) {
        const Employee* employee = oid == 0 ? nullptr : employees.at(dbReference<Employee>(oid));
        // Sales without a salesperson, or with one no longer on file, get a percentage of 0.
        const int percent = employee ? employee->commission : 0;
        // Sales commission is percent × sales money ÷ 100: 5 and 20000 cents give 10.00. Product
        // commission is forced to 0 for the null key.
        table.addRow({ReportCell::id(oid), ReportCell::integer(employee ? employee->id : 0),
                      oid == 0 ? RowValue::literal(QStringLiteral("非員工"))
                               : RowValue(employee ? fromBig5(employee->name) : QString()),
                      ReportCell::integer(percent), ReportCell::quantityOf(totals.quantity),
                      ReportCell::money(totals.cents), ReportCell::money(totals.profitCents()),
                      ReportCell::moneyOf(percent * (double(totals.cents) / 100.0) * 0.01),
                      ReportCell::money(oid == 0 ? 0 : moneyCents(totals.commission.value()))});
    }
    addShownTotals(table, 1, 4, {5, 6, 7, 8});
    return run;
}

namespace {

// The sale totals row of the statement: written on the last row.
void writeSaleTotals(ReportTable& table, int labelCol, const Totals& totals)
{
    // Callers add one row after each line, so the last row is the empty one after the sale's last
    // line, or the sale row itself when it has no lines.
    const int row = table.rowCount() - 1;
    table.setLiteral(labelCol, row, QStringLiteral("總數:"));
    table.at(labelCol + 1, row) = ReportCell::quantityOf(totals.quantity);
    table.at(labelCol + 2, row) = ReportCell::money(totals.cents);
}

} // namespace

void addPaymentAndGrandRows(ReportTable& table, const CategoryPositions& categories,
                            const std::vector<int64_t>& categoryCents, const std::vector<GrandFigure>& figures,
                            int4 firstId, int4 lastId)
{
    // A blank row separates the category block from what stands above.
    table.addRow();
    zorvoCursor<SaleOrderCategory> category;
    // One row per category slot. Columns 4 to 8 hold the label, the payment method, a gap, "總額: "
    // and the category's cents.
    for (int i = 0; i < categories.count(); ++i) {
        const SaleOrderCategory* record = category.at(dbReference<SaleOrderCategory>(categories.oidAt(i)));
        const int row = table.addRow();
        table.setCells(row, 4,
                       {RowValue::literal(QStringLiteral("收款方式:")),
                        record ? fromBig5(record->payMethod) : QString(), ReportCell(),
                        RowValue::literal(QStringLiteral("總額: ")), ReportCell::money(categoryCents[size_t(i)])});
    }
    table.addRow();
    // Each grand figure takes its own row, with the label in column 6 and the value in column 8.
    for (const GrandFigure& figure : figures) {
        const int row = table.addRow();
        table.setLiteral(6, row, figure.label);
        table.at(8, row) = figure.value;
    }
    // The sale-id range goes into columns 1 to 3 of the last two rows, beside the last grand
    // figures.
    const int last = table.rowCount() - 1;
    table.setLiteral(1, last - 1, QStringLiteral("銷售編號:"));
    table.setText(1, last, QStringLiteral("由: ") + QString::number(firstId));
    table.setLiteral(2, last, QStringLiteral("至: "));
    table.at(3, last) = ReportCell::integer(lastId);
}

namespace {

// The sales detail's sales, each a sale row with its lines, its totals row and a blank row, kept as numbers and
// written out only when a row is shown. A sale of n lines takes n + 2 rows: its first line stands on the sale
// row, its totals on the row after its last line (on the sale row when it has none).
class SaleDetailRows final : public ReportRowSource
{
public:
    // One shown sale with its own totals, so its totals row needs no summing when it is drawn.
    struct Sale
    {
        oid_t oid = 0;
        int4 id = 0;
        dbDateTime date;
        int who = -1;       // Big5 text of customer and salesperson
        // Lines of a sale are contiguous in lines, from first for count entries.
        uint32_t first = 0; // its first line in lines
        uint32_t count = 0; // its lines
        double quantity = 0;
        int64_t costCents = 0;
        int64_t cents = 0;
    };
    struct Line
    {
        // Index into products, which is filled only after the last sale is read.
        int product = -1; // slot in products
        real4 quantity = 0;
        real4 price = 0;
        real4 averagePrice = 0;
    };

    std::deque<Sale> sales; // no copy of all when they grow
    std::deque<Line> lines;
    std::vector<ProductTexts::Entry> products;
    int totalLabel = -1; // "總數"

    // n lines plus a sale row and a blank row per sale beyond its first line. Example: sales of 2
    // and 0 lines give 2 + 4 = 6 rows.
    int rowCount() const override { return int(lines.size() + 2 * sales.size()); }

    // Example with those two sales: rows 0 and 1 are the first sale's lines, row 2 its totals and
    // row 3 blank. Row 4 holds the second sale and its totals, and row 5 is blank.
    void writeRow(int row, ReportCell* cells) const override
    {
        // The last sale whose first row is not after row.
        size_t low = 0;
        size_t high = sales.size();
        // Invariant: firstRow(low) ≤ row < firstRow(high). It starts true because firstRow(0) is
        // 0, and it needs at least one sale.
        while (high - low > 1) {
            const size_t middle = low + (high - low) / 2;
            if (firstRow(middle) <= row)
                low = middle;
            else
                high = middle;
        }
        const Sale& sale = sales[low];
        const int index = row - firstRow(low);
        // Only the sale's first row carries its id, date and parties.
        if (index == 0) {
            cells[0] = ReportCell::id(sale.oid);
            cells[1] = ReportCell::integer(sale.id);
            cells[2] = ReportCell::date(sale.date);
            cells[3] = ReportCell::big5(sale.who);
        }
        // Indexes past count and beyond the totals row leave the cells blank, which gives the
        // blank row.
        if (uint32_t(index) < sale.count) {
            const Line& line = lines[sale.first + uint32_t(index)];
            const ProductTexts::Entry& product = products[size_t(line.product)];
            cells[4] = product.code;
            cells[5] = product.name;
            cells[6] = ReportCell::quantityOf(line.quantity);
            // Cost is taken from the line's average price, the amount from its sale price.
            cells[7] = ReportCell::money(lineCostCents(line.quantity, line.averagePrice));
            cells[8] = ReportCell::money(lineCents(line.quantity, line.price));
        } else if (uint32_t(index) == sale.count) {
            cells[5] = ReportCell::text(totalLabel);
            cells[6] = ReportCell::quantityOf(sale.quantity);
            cells[7] = ReportCell::money(sale.costCents);
            cells[8] = ReportCell::money(sale.cents);
        }
    }

private:
    // Row of a sale's first line: the lines before it plus two rows for each earlier sale.
    int firstRow(size_t sale) const { return int(sales[sale].first + 2 * uint32_t(sale)); }
};

// The stored name of each record of T read in one run, as Big5 bytes; a record no longer on file has none.
template <class T> class StoredNames
{
public:
    // The name is copied into a deque, whose growth at the end keeps earlier elements in place.
    // Returned views stay valid while this object lives.
    std::string_view of(dbReference<T> ref)
    {
        int slot = m_slots.find(ref.getOid());
        if (slot < 0) {
            const T* record = m_cursor.at(ref);
            // A missing record stores an empty name, so later calls for it also skip the lookup.
            m_names.emplace_back(record ? std::string_view(record->name) : std::string_view());
            slot = int(m_names.size()) - 1;
            m_slots.insert(ref.getOid(), slot);
        }
        return m_names[size_t(slot)];
    }

private:
    zorvoCursor<T> m_cursor;
    std::deque<std::string> m_names;
    KeySlots<oid_t> m_slots;
};

// "customer/salesperson" of each pair met, as a Big5 text of the table: "非客戶" without a customer, no "/" and
// no name without a salesperson. Joined in Big5: a "/" is never half of a Big5 character, so the joined bytes
// decode as the parts would.
class SaleParties
{
public:
    explicit SaleParties(ReportTable& table) : m_table(table) {}
    int of(const SaleOrder& sale)
    {
        // Key: customer id in the high 32 bits, employee id in the low. Customer 7 with employee 3
        // gives 7 << 32 | 3.
        const uint64_t pair = (uint64_t(sale.customer.getOid()) << 32) | sale.employee.getOid();
        int text = m_texts.find(pair);
        if (text < 0) {
            std::string bytes(sale.customer.getOid() != 0 ? m_customers.of(sale.customer) : nonCustomer());
            if (sale.employee.getOid() != 0)
                bytes.append("/").append(m_employees.of(sale.employee));
            // The joined bytes are stored once in the table, and its index is cached for the pair.
            text = m_table.addBig5(bytes);
            m_texts.insert(pair, text);
        }
        return text;
    }

private:
    std::string_view nonCustomer()
    {
        // Converted on first use only and kept afterwards.
        if (m_nonCustomer.empty())
            m_nonCustomer = toBig5(QStringLiteral("非客戶")).bytes;
        return m_nonCustomer;
    }
    ReportTable& m_table;
    StoredNames<Customer> m_customers;
    StoredNames<Employee> m_employees;
    KeySlots<uint64_t> m_texts;
    std::string m_nonCustomer;
};

} // namespace

ReportRun salesDetailReport(const ReportPeriod& period, DetailOrder order)
{
    ReportRun run;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("ID"), 1},
                       {QStringLiteral("銷售編號"), 80},
                       {QStringLiteral("日期"), 70},
                       {QStringLiteral("客戶/員工"), 70},
                       {QStringLiteral("貨號"), 80},
                       {QStringLiteral("貨名"), 189},
                       {QStringLiteral("數量"), 70},
                       {QStringLiteral("總成本"), 70},
                       {QStringLiteral("總金額"), 70}});
    table.textCols = 6;
    // By date, or by employee then date. The ascending transDate term appended next completes
    // either clause.
    PeriodSales selection(period, order == DetailOrder::date ? "and cancel=false order by"
                                                             : "and cancel=false order by employee,");
    selection.query(), dbDateTime::ascending("transDate");
    const CategoryPositions categories = CategoryPositions::of<SaleOrderCategory>();
    std::vector<int64_t> categoryCents(size_t(categories.count()), 0);
    // Shared, because the table takes ownership of the source once it is filled.
    auto rows = std::make_shared<SaleDetailRows>();
    // The "總數" label is stored once in the table and shared by every totals row.
    rows->totalLabel = table.literal(QStringLiteral("總數"));
    Totals grand;
    SaleParties parties(table);
    ProductTexts products(table);
    int4 first = 0;
    int4 last = 0;
    run.found =
        forEachSale(selection, [&](const SaleVisit& visit) {
            const SaleOrder& sale = visit.sale;
            // The first visited sale gives the range's start id; last follows each sale.
            if (rows->sales.empty())
                first = sale.id;
            last = sale.id;
            const int position = categories.position(sale.category.getOid());
            // Nothing else is pushed to sales while this sale is filled, so the reference stays
            // valid.
            SaleDetailRows::Sale& shown = rows->sales.emplace_back();
            shown.oid = visit.oid;
            shown.id = sale.id;
            shown.date = sale.transDate;
            shown.who = parties.of(sale);
            shown.first = uint32_t(rows->lines.size());
            Totals totals;
            visit.lines([&](const SaleItem& item) {
                rows->lines.push_back({products.slot(item.product), item.quantity, item.price, item.averagePrice});
                // Cents are worked out once and handed to both totals, so the sale totals and the
                // grand totals add the same amounts.
                const int64_t cents = lineCents(item.quantity, item.price);
                totals.addLine(item, cents);
                grand.addLine(item, cents);
                if (position >= 0)
                    categoryCents[size_t(position)] += cents;
            });
            shown.count = uint32_t(rows->lines.size()) - shown.first;
            shown.quantity = totals.quantity;
            shown.costCents = totals.costCents;
            shown.cents = totals.cents;
        }) > 0;
    if (!run.found)
        return run;
    // Product entries are copied only after every line has taken its slot.
    rows->products = products.entries();
    // Filled before the move, since rows is empty afterwards.
    table.setRowSource(std::move(rows));
    addPaymentAndGrandRows(table, categories, categoryCents,
                           {{QStringLiteral("總金額: "), ReportCell::money(grand.cents)},
                            {QStringLiteral("總成本: "), ReportCell::money(grand.costCents)},
                            {QStringLiteral("總利潤: "), ReportCell::money(grand.profitCents())},
                            {QStringLiteral("總數量: "), ReportCell::quantityOf(grand.quantity)}},
                           first, last);
    return run;
}

ReportRun customerStatement(const ReportPeriod& period, dbReference<Customer> customer)
{
    ReportRun run;
    ReportTable& table = run.table;
    setColumns(table, {{QStringLiteral("ID"), 1},
                       {QStringLiteral("銷售編號"), 80},
                       {QStringLiteral("日期"), 70},
                       {QStringLiteral("貨號"), 80},
                       {QStringLiteral("貨名"), 250},
                       {QStringLiteral("單價"), 70},
                       {QStringLiteral("數量"), 70},
                       {QStringLiteral("金額"), 70}});
    table.textCols = 4;
    PeriodSales selection(period, "and cancel=false and customer=");
    selection.query().add(customer);
    selection.query(), "order by", dbDateTime::ascending("transDate");
    Totals grand;
    ProductTexts products(table);
    run.found = forEachSale(selection, [&](const SaleVisit& visit) {
                    // The sale row carries its id and date; its first line's cells are written
                    // onto this same row.
                    int row = table.addRow({ReportCell::id(visit.oid), ReportCell::integer(visit.sale.id),
                                            ReportCell::date(visit.sale.transDate)});
                    Totals totals;
                    visit.lines([&](const SaleItem& item) {
                        const ProductTexts::Entry& product = products.of(item.product);
                        table.setCells(row, 3,
                                       {product.code, product.name, ReportCell::moneyOf(item.price),
                                        ReportCell::quantityOf(item.quantity),
                                        ReportCell::money(lineCents(item.quantity, item.price))});
                        // Each line opens the next row, so the row after the last line is left
                        // free for the sale's totals.
                        row = table.addRow();
                        totals.addLine(item);
                        grand.addLine(item);
                    });
                    writeSaleTotals(table, 5, totals);
                    // A blank row after each sale's totals.
                    table.addRow();
                }) > 0;
    if (!run.found)
        return run;
    // The grand totals take the row after the last sale's blank row.
    const int row = table.addRow();
    table.setCells(row, 3,
                   {RowValue::literal(QStringLiteral("總數量: ")), ReportCell::quantityOf(grand.quantity), ReportCell(),
                    RowValue::literal(QStringLiteral("總金額: ")), ReportCell::money(grand.cents)});
    return run;
}
