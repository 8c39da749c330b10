/*
 * Builds the income and expense report as a four-column ReportTable. It sums the period's
 * uncancelled sales by payment category, with their line costs, and sums the period's expenses by
 * expense category. It then works out the till balance at the period's end by rolling Config's
 * cash back over later records, and derives the opening balance from that closing one.
 * readCategories gives each category table a CategoryList whose vectors are all indexed by table
 * position, so each sum lands beside its own name. Rows writes section titles in column 1, labels
 * in column 2 and amounts in column 3.
 */
#include "reports/income_report.h"

#include "reports/report_reading.h"

#include <cmath>
#include <vector>

namespace {

// A category table's records in table order: positions, names and (payment categories) the cash mark.
struct CategoryList
{
    // Maps each oid to its table position; names, cash and cents all use those same indices.
    CategoryPositions positions;
    std::vector<QString> names;
    // Filled only for SaleOrderCategory lists, so isCashCategory must only be given a payment
    // list.
    std::vector<bool> cash;
    std::vector<int64_t> cents; // the period's sum of each
};

// Reads one record per position, in order, so index i of every vector describes the record at
// positions.oidAt(i).
template <class T> CategoryList readCategories()
{
    CategoryList list;
    list.positions = CategoryPositions::of<T>();
    zorvoCursor<T> cursor;
    for (int i = 0; i < list.positions.count(); ++i) {
        const T* record = cursor.at(dbReference<T>(list.positions.oidAt(i)));
        // A position whose record is not found still gets an empty name, which keeps the vectors
        // aligned with the positions.
        list.names.push_back(record ? fromBig5(record->name) : QString());
        if constexpr (std::is_same_v<T, SaleOrderCategory>)
            list.cash.push_back(record && record->cash);
    }
    // Zeroed once the count is known; callers add into these slots.
    list.cents.assign(size_t(list.positions.count()), 0);
    return list;
}

bool isCashCategory(const CategoryList& categories, oid_t oid)
{
    // A negative position means the oid is not among the table's records, as with a sale without a
    // category; it reads as not cash and also guards the index.
    const int position = categories.positions.position(oid);
    return position >= 0 && categories.cash[size_t(position)];
}

// The sale's amount in cents; its lines' costs are added to costCents when given.
int64_t saleCents(const SaleVisit& sale, int64_t* costCents = nullptr)
{
    // Costs use each line's averagePrice, so profit is measured against average cost.
    int64_t cents = 0;
    sale.lines([&](const SaleItem& item) {
        cents += lineCents(item.quantity, item.price);
        if (costCents)
            *costCents += lineCostCents(item.quantity, item.averagePrice);
    });
    return cents;
}

// Config `cash` rolled back to `end`: every later sale of a category marked cash, cash-paid expense and cash
// movement undone, each at its stored amount.
int64_t tillCentsAt(const dbDateTime& end, const CategoryList& payments)
{
    // Stays zero when there is no Config record; Config cash is in currency units and is rounded
    // to cents.
    int64_t balance = 0;
    {
        zorvoCursor<Config> config;
        if (config.select() > 0)
            balance = std::llround(config->cash * 100.0);
    }
    {
        dbQuery query;
        // Each of the three queries selects records whose transDate follows end, and takes them
        // back out of Config's cash.
        query = end.fieldAfter("transDate");
        // Cancelled sales never reached the till, so they are not undone.
        query, "and cancel=false";
        forEachSale(&query, [&](const SaleVisit& later) {
            if (isCashCategory(payments, later.sale.category.getOid()))
                balance -= saleCents(later);
        });
    }
    {
        dbQuery query;
        query = end.fieldAfter("transDate");
        query, "and cash=true";
        zorvoCursor<Expense> later;
        if (later.select(query) > 0) {
            do
                balance += storedAmountCents(later->cost);
            while (later.next());
        }
    }
    {
        dbQuery query;
        query = end.fieldAfter("transDate");
        zorvoCursor<Cash> later;
        if (later.select(query) > 0) {
            do
                balance -= storedAmountCents(later->amount);
            while (later.next());
        }
    }
    return balance;
}

// Appends rows to a borrowed ReportTable, which must outlive it.
class Rows
{
public:
    explicit Rows(ReportTable& table) : m_table(table) {}
    void blank() { m_table.addRow(); }
    void title(const QString& text) { m_table.setLiteral(1, m_table.addRow(), text); }
    void label(const QString& text, const QString& amount)
    {
        const int row = m_table.addRow();
        m_table.setLiteral(2, row, text);
        m_table.setLiteral(3, row, amount);
    }
    // Fixed captions use setLiteral; category names read from the database pass literal as false
    // and go through setText.
    void figure(const QString& text, int64_t cents, bool literal = true)
    {
        const int row = m_table.addRow();
        if (literal)
            m_table.setLiteral(2, row, text);
        else
            m_table.setText(2, row, text);
        m_table.at(3, row) = ReportCell::money(cents);
    }

private:
    ReportTable& m_table;
};

} // namespace

int64_t storedAmountCents(real4 amount)
{
    // Example: a stored 12.35 reads back as the text 12.35, becomes 1235.0 and then 1235 cents;
    // llround rounds halves away from zero.
    return std::llround(textToFloat(generalText(amount)) * 100.0);
}

int64_t tillBalanceCentsAt(const dbDateTime& end)
{
    return tillCentsAt(end, readCategories<SaleOrderCategory>());
}

ReportRun incomeExpenseReport(const ReportPeriod& period)
{
    ReportRun run;
    // Set before anything is read, so an empty period still shows every section.
    run.found = true;
    ReportTable& table = run.table;
    // Four columns, 150, 150, 100 and 100 wide; only the second has a heading, which serves as the
    // sales section's title.
    setColumns(table, {{QString(), 150}, {QStringLiteral("銷售收入:"), 150}, {QString(), 100}, {QString(), 100}});
    table.textCols = 1;
    Rows rows(table);

    // Sales of the period.
    CategoryList payments = readCategories<SaleOrderCategory>();
    int64_t income = 0, cashIncome = 0, costCents = 0;
    {
        PeriodSales selection(period, "and cancel=false");
        forEachSale(selection, [&](const SaleVisit& sale) {
            // Adds the sale's line costs into costCents while returning its amount.
            const int64_t cents = saleCents(sale, &costCents);
            income += cents;
            const oid_t category = sale.sale.category.getOid();
            const int position = payments.positions.position(category);
            // A sale whose category is not in the table still counts in income, but in no category
            // row.
            if (position >= 0)
                payments.cents[size_t(position)] += cents;
            if (isCashCategory(payments, category))
                cashIncome += cents;
        });
    }
    // Example: income 50000 and cost 32000 give a profit of 18000 cents.
    const int64_t profit = income - costCents;
    rows.label(QStringLiteral("銷售類別"), QStringLiteral("收入"));
    // Only categories with a nonzero sum get a row, in table order.
    for (size_t i = 0; i < payments.cents.size(); ++i) {
        if (payments.cents[i] != 0)
            rows.figure(payments.names[i], payments.cents[i], false);
    }
    rows.blank();
    rows.figure(QStringLiteral("銷售總收入:"), income);
    rows.figure(QStringLiteral("銷售總成本:"), costCents);
    rows.figure(QStringLiteral("銷售總利潤:"), profit);

    // Expenses of the period.
    rows.blank();
    rows.title(QStringLiteral("雜項支出"));
    CategoryList expenseCategories = readCategories<ExpenseCategory>();
    int64_t expense = 0, cashExpense = 0;
    {
        dbQuery query;
        query = dbDateTime::between("transDate", period.from, period.to);
        zorvoCursor<Expense> expenses;
        if (expenses.select(query) > 0) {
            do {
                const int64_t cents = storedAmountCents(expenses->cost);
                expense += cents;
                const int position = expenseCategories.positions.position(expenses->category.getOid());
                if (position >= 0)
                    expenseCategories.cents[size_t(position)] += cents;
                // Cash-paid expenses also feed the cash-flow section.
                if (expenses->cash)
                    cashExpense += cents;
            } while (expenses.next());
        }
    }
    rows.label(QStringLiteral("支出類別"), QStringLiteral("支出"));
    for (size_t i = 0; i < expenseCategories.cents.size(); ++i) {
        if (expenseCategories.cents[i] != 0)
            rows.figure(expenseCategories.names[i], expenseCategories.cents[i], false);
    }
    rows.figure(QStringLiteral("雜項總支出:"), expense);
    rows.blank();
    // Sales profit less all expenses, whether paid in cash or not.
    rows.figure(QStringLiteral("毛利:"), profit - expense);

    // Cash flow: Config `cash` rolled back over every later cash record to the end of the period.
    int64_t movements = 0;
    {
        // Counts only the period's own movements, which are used solely to derive the opening
        // balance.
        dbQuery query;
        query = dbDateTime::between("transDate", period.from, period.to);
        zorvoCursor<Cash> cash;
        if (cash.select(query) > 0) {
            do
                movements += storedAmountCents(cash->amount);
            while (cash.next());
        }
    }
    // Reuses the payment list so that the cash marks agree with the income sums.
    const int64_t balance = tillCentsAt(period.to, payments);
    rows.blank();
    rows.title(QStringLiteral("現金流"));
    // Example: closing 100000, cash sales 30000, cash expenses 5000, movements 10000 give 100000 -
    // 30000 + 5000 - 10000 = 65000 cents.
    rows.figure(QStringLiteral("期初現金結餘:"), balance - cashIncome + cashExpense - movements);
    rows.figure(QStringLiteral("+ 銷售現金收入:"), cashIncome);
    // The expense and movement rows are added only when nearlyEqual finds them nonzero in currency
    // units; the sales cash row is always added.
    if (!nearlyEqual(double(cashExpense) / 100.0, 0))
        rows.figure(QStringLiteral("- 雜項支出:"), -cashExpense);
    if (!nearlyEqual(double(movements) / 100.0, 0))
        rows.figure(QStringLiteral("- 現金管理更改:"), movements);
    rows.figure(QStringLiteral("= 現金結餘:"), balance);
    return run;
}
