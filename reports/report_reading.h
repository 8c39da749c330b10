#pragma once

// What the report functions share while they read: the period's sales, a sale's lines, the per-run caches of
// names by object id, and the totals of a row. For the report sources only. User-interface thread only.

#include "platform/big5.h"
#include "reports/report_kit.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_query.h"

#include <initializer_list>
#include <map>
#include <unordered_map>
#include <vector>

// The period's sales that are not voided, then the caller's condition text (an order, more conditions).
class PeriodSales
{
public:
    PeriodSales(const ReportPeriod& period, const char* more) : m_period(period)
    {
        m_query = dbDateTime::between("transDate", m_period.from, m_period.to);
        m_query, more;
    }
    dbQuery& query() { return m_query; }
    // Selects into `sales`; false when none.
    bool select(zorvoCursor<SaleOrder>& sales) { return sales.select(m_query) > 0; }

private:
    ReportPeriod m_period;
    dbQuery m_query;
};

// Calls line(item) for every line of the sale that still exists.
template <class Line> void forEachLine(const SaleOrder& sale, zorvoCursor<SaleItem>& items, Line&& line)
{
    for (size_t i = 0; i < sale.saleItems.length(); ++i) {
        const dbReference<SaleItem> ref = sale.saleItems[i];
        if (ref.getOid() == 0)
            continue;
        if (const SaleItem* item = items.at(ref))
            line(*item);
    }
}

// One sale of the report loop: the record, its object id and its lines. Holds until the loop moves on.
class SaleVisit
{
public:
    SaleVisit(const SaleOrder& sale, oid_t oid, zorvoCursor<SaleItem>& items) : sale(sale), oid(oid), m_items(items) {}
    const SaleOrder& sale;
    const oid_t oid;
    // Calls line(item) for every line of the sale that still exists, in the sale's order.
    template <class Line> void lines(Line&& line) const { forEachLine(sale, m_items, line); }

private:
    zorvoCursor<SaleItem>& m_items;
};

// The report loop: visit(SaleVisit) for each sale the query selects (every sale for nullptr), in its order. Returns
// the number of sales visited, 0 when the selection finds none.
template <class Visit> uint32_t forEachSale(dbQuery* query, Visit&& visit)
{
    zorvoCursor<SaleOrder> sales;
    if ((query ? sales.select(*query) : sales.select()) == 0)
        return 0;
    zorvoCursor<SaleItem> items;
    uint32_t count = 0;
    do {
        visit(SaleVisit(*sales.get(), sales.currentId().getOid(), items));
        ++count;
    } while (sales.next());
    return count;
}
template <class Visit> uint32_t forEachSale(PeriodSales& selection, Visit&& visit)
{
    return forEachSale(&selection.query(), visit);
}

// Code and name of each product read in one run, as cells of the table's Big5 texts; each product read has a
// slot, numbered from 0 in the order they were first met.
class ProductTexts
{
public:
    explicit ProductTexts(ReportTable& table) : m_table(table) {}
    struct Entry
    {
        ReportCell code;
        ReportCell name;
        real4 commission = 0;
    };
    // A product no longer on file shows empty texts and earns no commission. The entry holds until the next
    // product is read.
    const Entry& of(dbReference<Product> ref) { return m_entries[size_t(slot(ref))]; }
    int slot(dbReference<Product> ref)
    {
        const int found = m_slots.find(ref.getOid());
        if (found >= 0)
            return found;
        Entry entry;
        if (const Product* product = ref.getOid() == 0 ? nullptr : m_cursor.at(ref)) {
            entry.code = ReportCell::big5(m_table.addBig5(product->id));
            entry.name = ReportCell::big5(m_table.addBig5(product->name));
            entry.commission = product->commission;
        }
        m_entries.push_back(entry);
        const int slot = int(m_entries.size()) - 1;
        m_slots.insert(ref.getOid(), slot);
        return slot;
    }
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    ReportTable& m_table;
    zorvoCursor<Product> m_cursor;
    std::vector<Entry> m_entries;
    KeySlots<oid_t> m_slots;
};

// A name of a record as a text index, read once per record and run; `absent` for a null reference.
template <class T> class NameTexts
{
public:
    NameTexts(ReportTable& table, const QString& absent) : m_table(table), m_absent(absent) {}
    int of(dbReference<T> ref)
    {
        if (ref.getOid() == 0)
            return m_table.literal(m_absent);
        const auto found = m_names.find(ref.getOid());
        if (found != m_names.end())
            return found->second;
        const T* record = m_cursor.at(ref);
        const int index = m_table.addText(record ? fromBig5(record->name) : QString());
        return m_names.emplace(ref.getOid(), index).first->second;
    }

private:
    ReportTable& m_table;
    QString m_absent;
    zorvoCursor<T> m_cursor;
    std::unordered_map<oid_t, int> m_names;
};

inline void setColumns(ReportTable& table, std::initializer_list<ReportColumn> columns)
{
    table.columns.assign(columns);
}

inline bool showsFigures(double quantity, int64_t cents)
{
    return !nearlyEqual(quantity, 0) || !nearlyEqual(double(cents) / 100.0, 0);
}

// Lines added up as the reports show them: amounts and costs in cents, line by line, so that a profit is the
// amount less the cost of the same lines, whatever they are grouped by.
struct Totals
{
    double quantity = 0;
    int64_t cents = 0;
    int64_t costCents = 0;
    CompensatedSum commission;

    void addLine(const SaleItem& item) { addLine(item, lineCents(item.quantity, item.price)); }
    // The line whose cents the caller has.
    void addLine(const SaleItem& item, int64_t lineCents)
    {
        quantity += item.quantity;
        cents += lineCents;
        costCents += lineCostCents(item.quantity, item.averagePrice);
    }
    int64_t profitCents() const { return cents - costCents; }
};

// The grouping shape of the period reports: line(totals, item) for each line of each sale, with the totals of
// the key keyOf(sale) gives it, in ascending key order (0, sales without one, first). False when no sale.
template <class KeyOf, class Line>
bool totalsBySale(PeriodSales& selection, std::map<oid_t, Totals>& byKey, KeyOf&& keyOf, Line&& line)
{
    return forEachSale(selection, [&](const SaleVisit& visit) {
               Totals& totals = byKey[keyOf(visit.sale)];
               visit.lines([&](const SaleItem& item) { line(totals, item); });
           }) > 0;
}

// The totals row of a report whose sums add the texts shown: `label` in labelCol, the row count after it, and
// each summed column's shown figures.
// quantityCol holds quantities, the other summed columns money.
inline void addShownTotals(ReportTable& table, int labelCol, int quantityCol, std::initializer_list<int> moneyCols)
{
    const int rows = table.rowCount();
    const int row = table.addRow();
    table.setLiteral(labelCol, row, QStringLiteral("總數:"));
    table.at(labelCol + 1, row) = ReportCell::integer(rows);
    table.at(quantityCol, row) = ReportCell::quantity(table.columnSum(quantityCol, rows));
    for (const int col : moneyCols)
        table.at(col, row) = ReportCell::money(table.columnSum(col, rows));
    table.hasTotals = true;
}

// The end of the sales detail and the employee window: a blank row, one "收款方式:" row per payment category in
// table order (its pay method and amount), a blank row, then each grand figure (label in column 6, value in 8);
// "銷售編號:" in column 1 of the last figure but one, and "由: first", "至: ", last on the last figure's row.
struct GrandFigure
{
    QString label;
    ReportCell value;
};
void addPaymentAndGrandRows(ReportTable& table, const CategoryPositions& categories,
                            const std::vector<int64_t>& categoryCents, const std::vector<GrandFigure>& figures,
                            int4 firstId, int4 lastId);
