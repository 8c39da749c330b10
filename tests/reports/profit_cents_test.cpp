#include "report_fixture.h"
#include "reports/income_report.h"
#include "reports/sale_chart.h"
#include "reports/sales_reports.h"
#include "reports/window_reports.h"
#include "shop/number_text.h"

#include <cmath>
#include <string>

namespace {

// The cents a money cell holds, what a total adds (its text is rounded to the money decimals); 0 for any other.
int64_t cellCents(const ReportTable& table, int col, int row)
{
    const ReportCell cell = table.at(col, row);
    return cell.kind() == ReportCell::Kind::money ? cell.value() : 0;
}
// The column's cents over the data rows, the totals row left out.
int64_t rowsSum(const ReportTable& table, int col)
{
    int64_t sum = 0;
    for (int row = 0; row + 1 < table.rowCount(); ++row)
        sum += cellCents(table, col, row);
    return sum;
}
int64_t total(const ReportTable& table, int col)
{
    return cellCents(table, col, table.rowCount() - 1);
}
std::string totalText(const ReportTable& table, int col)
{
    return table.cellText(col, table.rowCount() - 1).toStdString();
}
// The row whose labelCol reads label, or -1.
int labelledRow(const ReportTable& table, int labelCol, const QString& label)
{
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.cellText(labelCol, row) == label)
            return row;
    }
    ADD_FAILURE() << "no row " << label.toStdString();
    return -1;
}
// The cents in valueCol of the row whose labelCol reads label.
int64_t labelled(const ReportTable& table, int labelCol, const QString& label, int valueCol)
{
    const int row = labelledRow(table, labelCol, label);
    return row < 0 ? 0 : cellCents(table, valueCol, row);
}
std::string labelledText(const ReportTable& table, int labelCol, const QString& label, int valueCol)
{
    const int row = labelledRow(table, labelCol, label);
    return row < 0 ? std::string() : table.cellText(valueCol, row).toStdString();
}

// A cost is rounded to whole cents, half away from zero, whatever the money decimals: it is never charged. The
// binary figure decides (0.5 x 0.01 lies below half a cent; 99.99 as a 4-byte float is 99.9899978...).
TEST(ReportKitTest, ALinesCostIsInWholeCentsWhateverTheDecimals)
{
    const struct
    {
        float quantity;
        float averagePrice;
        int64_t cents;
    } cases[] = {
        {1, 0.333f, 33},   {3, 0.333f, 100}, {100, 0.333f, 3330}, {1, 0.125f, 13},
        {-1, 0.125f, -13}, {2, 2.005f, 401}, {1, 1.005f, 100},    {-3, 0.335f, -101},
        {0, 5, 0},         {1, 0.004f, 0},   {0.5f, 0.01f, 0},    {1e6f, 99.99f, 9998999786},
    };
    for (const int decimals : {2, 1, 0, -1}) {
        SCOPED_TRACE(decimals);
        decimalLength = decimals;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.quantity << " x " << c.averagePrice);
            EXPECT_EQ(lineCostCents(c.quantity, c.averagePrice), c.cents);
        }
    }
    decimalLength = 2;
}

// A sum of whole cents is shown rounded to the money decimals, half away from zero, in whole numbers: 2.05 is no
// binary figure, and rounding the double would show 2.0.
TEST(ReportKitTest, CentsAreShownRoundedToTheMoneyDecimals)
{
    const struct
    {
        int decimals;
        int64_t cents;
        const char* text;
    } cases[] = {
        {2, 201, "2.01"},  {1, 201, "2.0"}, {0, 201, "2"},   {1, 205, "2.1"},   {1, -205, "-2.1"},
        {0, 250, "3"},     {0, -250, "-3"}, {0, 149, "1"},   {0, -40, "0"},     {1, 4, "0"},
        {-1, 205, "2.05"}, {2, 0, "0"},     {0, 2618, "26"}, {1, 2618, "26.2"}, {2, 2618, "26.18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cents << " at " << c.decimals);
        decimalLength = c.decimals;
        EXPECT_EQ(centsText(c.cents).toStdString(), c.text);
    }
    decimalLength = 2;
}

// Average costs carry fractions of a cent. Every report that shows a profit, the product window and the chart
// must count the same line costs in cents: then any grouping of the same lines gives one profit to the cent,
// each total adds its rows, and the amount less the cost shown is the profit shown.
class ProfitCentsTest : public ReportTest
{
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        const auto stationery = insertProductCategory(QStringLiteral("文具"));
        const auto drinks = insertProductCategory(QStringLiteral("飲品"));
        const auto member = insertCustomerCategory({QStringLiteral("會員")});
        const auto vip = insertCustomerCategory({QStringLiteral("VIP")});
        cash = addPaymentCategory(QStringLiteral("現金"), QStringLiteral("現金付款"), true);
        card = addPaymentCategory(QStringLiteral("信用卡"), QStringLiteral("刷卡"), false);
        const auto product = [](const char* code, const QString& name, dbReference<ProductCategory> category) {
            const QString id = QString::fromLatin1(code);
            return insertProduct({.code = id, .barcode = id, .name = name, .category = category});
        };
        pen = product("P1", QStringLiteral("筆"), stationery);
        tea = product("P2", QStringLiteral("茶"), drinks);
        clip = product("P3", QStringLiteral("夾"), stationery);
        eraser = product("P4", QStringLiteral("膠擦"), stationery);
        chan = insertCustomer({.code = QStringLiteral("C1"), .name = QStringLiteral("陳先生"), .category = member});
        lee = insertCustomer({.code = QStringLiteral("C2"), .name = QStringLiteral("李小姐"), .category = vip});
        wong = addStaff(1, QStringLiteral("黃文"), 0);
        ho = addStaff(2, QStringLiteral("何明"), 0);
        lam = addStaff(3, QStringLiteral("林森"), 0);
    }

    static QDateTime on(int month, int day, int hour) { return QDateTime(QDate(2026, month, day), QTime(hour, 0)); }
    static ReportPeriod monthOf(int month)
    {
        return *reportPeriod(on(month, 1, 0), "00:00", on(month, 28, 0), "23:59");
    }

    dbReference<SaleOrderCategory> cash, card;
    dbReference<Product> pen, tea, clip, eraser;
    dbReference<Customer> chan, lee;
    dbReference<Employee> wong, ho, lam;
};

// The sales detail: each sale's cost adds its lines' costs, the grand cost adds the sales', and the grand profit
// is the grand amount less the grand cost. Returns the grand profit in cents.
int64_t checkedDetailProfit(const ReportTable& detail)
{
    int64_t saleCost = 0, grandCost = 0;
    for (int row = 0; row < detail.rowCount(); ++row) {
        if (detail.cellText(5, row) == "總數") {
            EXPECT_EQ(cellCents(detail, 7, row), saleCost) << "sale totals on row " << row;
            grandCost += saleCost;
            saleCost = 0;
        } else if (!detail.cellText(4, row).isEmpty() && detail.cellText(4, row) != "收款方式:") { // a line
            saleCost += cellCents(detail, 7, row);
        }
    }
    const int64_t amount = labelled(detail, 6, "總金額: ", 8);
    const int64_t cost = labelled(detail, 6, "總成本: ", 8);
    const int64_t profit = labelled(detail, 6, "總利潤: ", 8);
    EXPECT_EQ(cost, grandCost);
    EXPECT_EQ(amount - cost, profit);
    return profit;
}

TEST_F(ProfitCentsTest, EveryReportWindowAndTheChartShowOneProfitToTheCent)
{
    // March: three one-line sales at 1.00 with an average cost of 0.333, one per salesperson. April: several
    // products, customers, salespeople and days, an exchange that leaves no units and no money but a profit,
    // a return, a sale without a salesperson and a voided sale.
    addSale({1, on(3, 10, 9), chan, wong, cash, {{pen, 1, 1, 0.333f}}});
    addSale({2, on(3, 10, 10), lee, ho, cash, {{pen, 1, 1, 0.333f}}});
    addSale({3, on(3, 11, 11), {}, lam, card, {{pen, 1, 1, 0.333f}}});
    addSale({11, on(4, 1, 9), chan, wong, cash, {{pen, 3, 1, 0.333f}, {tea, 3, 2.5f, 0.125f}}});
    addSale({12, on(4, 1, 15), {}, ho, card, {{clip, 2, 5, 2.005f}, {tea, 1.5f, 2.5f, 0.125f}}});
    addSale({13, on(4, 2, 10), lee, lam, cash, {{pen, 7, 1, 0.333f}, {clip, 1, 5, 2.005f}, {eraser, 1, 0.8f, 0.333f}}});
    addSale(
        {14, on(4, 3, 11), chan, ho, cash, {{clip, -1, 5, 2.005f}, {pen, 1, 1, 0.333f}, {eraser, -1, 0.8f, 0.125f}}});
    addSale({15, on(4, 3, 16), lee, {}, card, {{tea, 1, 2.5f, 0.125f}}});
    addSale({16, on(4, 3, 17), chan, lam, cash, {{pen, 100, 1, 0.333f}}, true});
    database.commit();

    // The profit in cents: the amounts as charged at the decimals, less the costs in whole cents; only its text
    // is rounded.
    struct Case
    {
        const char* what;
        int month;
        int decimals;
        int64_t profit;
        std::string shown;
    };
    const Case cases[] = {
        {"three sales of 0.333", 3, 2, 201, "2.01"}, // 1.00 - 0.33 each, never 3.00 - 0.999
        {"three sales of 0.333, one decimal", 3, 1, 201, "2.0"},
        {"three sales of 0.333, whole units", 3, 0, 201, "2"}, // never 3
        {"a month of sales", 4, 2, 2618, "26.18"},
        {"a month of sales, one decimal", 4, 1, 2623, "26.2"}, // 34.80 - 8.57
        {"a month of sales, whole units", 4, 0, 2743, "27"},   // 36 - 8.57
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        decimalLength = c.decimals;
        const ReportPeriod period = monthOf(c.month);

        const ReportTable products = productSalesReport(period, std::nullopt).table;
        EXPECT_EQ(totalText(products, 7), c.shown) << "product sales";
        EXPECT_EQ(total(products, 7), c.profit);
        EXPECT_EQ(rowsSum(products, 7), c.profit);

        const ReportTable employees = employeeSalesReport(period).table;
        EXPECT_EQ(totalText(employees, 6), c.shown) << "employee sales";
        EXPECT_EQ(total(employees, 6), c.profit);
        EXPECT_EQ(rowsSum(employees, 6), c.profit);
        EXPECT_EQ(total(employees, 5), total(products, 6));

        const ReportTable detail = salesDetailReport(period, DetailOrder::employee).table;
        EXPECT_EQ(checkedDetailProfit(detail), c.profit) << "sales detail";
        EXPECT_EQ(labelledText(detail, 6, "總利潤: ", 8), c.shown);

        const ReportTable income = incomeExpenseReport(period).table;
        const int64_t amount = labelled(income, 2, "銷售總收入:", 3);
        EXPECT_EQ(amount, total(products, 6));
        EXPECT_EQ(amount - labelled(income, 2, "銷售總成本:", 3), c.profit) << "income and expense";
        EXPECT_EQ(labelled(income, 2, "銷售總利潤:", 3), c.profit);
        EXPECT_EQ(labelledText(income, 2, "銷售總利潤:", 3), c.shown);

        int64_t windows = 0;
        for (const dbReference<Product> product : {pen, tea, clip, eraser}) {
            const ReportTable window = productWindowReport(period, product).table;
            if (window.rowCount() == 0)
                continue;
            EXPECT_EQ(rowsSum(window, 8), total(window, 8));
            windows += total(window, 8);
        }
        EXPECT_EQ(windows, c.profit) << "product windows";

        // Each bar is its group's profit rounded as shown, a salesperson's that of the salesperson's row; with
        // whole cents shown, the bars add up to the profit.
        int64_t withSalesperson = 0; // the sales without one have no bar
        for (int row = 0; row + 1 < employees.rowCount(); ++row) {
            if (employees.cellText(0, row) != "0")
                withSalesperson += cellCents(employees, 6, row);
        }
        const ChartLists lists = chartLists();
        for (const ChartGrouping grouping :
             {ChartGrouping::day, ChartGrouping::productCategory, ChartGrouping::customerCategory,
              ChartGrouping::saleType, ChartGrouping::employee}) {
            SCOPED_TRACE(int(grouping));
            const SaleChart chart = saleChart(lists, {ChartFigure::profit, grouping, 0, 0, 0, 0, 1, c.month});
            int64_t bars = 0;
            for (const ChartBar& bar : chart.bars) {
                const int64_t barCents = std::llround(bar.value * 100.0);
                EXPECT_EQ(barCents, shownCents(barCents)) << bar.label.toStdString();
                bars += barCents;
                if (grouping == ChartGrouping::employee) {
                    EXPECT_EQ(barCents, shownCents(labelled(employees, 2, bar.label, 6))) << bar.label.toStdString();
                }
            }
            if (c.decimals == 2) {
                EXPECT_EQ(bars, grouping == ChartGrouping::employee ? withSalesperson : c.profit);
            }
            if (grouping == ChartGrouping::day) {
                EXPECT_EQ(chart.title.value(2).toStdString(), "總數: " + c.shown);
            }
        }
    }
    decimalLength = 2;
}

} // namespace
