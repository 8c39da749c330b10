#include "report_fixture.h"
#include "reports/income_report.h"
#include "reports/sale_chart.h"
#include "reports/sales_reports.h"
#include "reports/window_reports.h"
#include "shop/number_text.h"

#include <cmath>
#include <string>

namespace {

// A money text of a report in cents; an empty cell reads 0.
int64_t cents(const QString& money)
{
    return money.isEmpty() ? 0 : std::llround(textToFloat(money.toStdString()) * 100.0);
}
// The column's figures over the data rows, the totals row left out.
int64_t rowsSum(const ReportTable& table, int col)
{
    int64_t sum = 0;
    for (int row = 0; row + 1 < table.rowCount(); ++row)
        sum += cents(table.cellText(col, row));
    return sum;
}
int64_t total(const ReportTable& table, int col)
{
    return cents(table.cellText(col, table.rowCount() - 1));
}
// The figure in valueCol of the row whose labelCol reads label.
int64_t labelled(const ReportTable& table, int labelCol, const QString& label, int valueCol)
{
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.cellText(labelCol, row) == label)
            return cents(table.cellText(valueCol, row));
    }
    ADD_FAILURE() << "no row " << label.toStdString();
    return 0;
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

// The sales detail: each sale's cost adds its lines' costs as shown, the grand cost adds the sales', and the grand
// profit is the grand amount less the grand cost. Returns the grand profit.
int64_t checkedDetailProfit(const ReportTable& detail)
{
    int64_t saleCost = 0, grandCost = 0;
    for (int row = 0; row < detail.rowCount(); ++row) {
        if (detail.cellText(5, row) == "總數") {
            EXPECT_EQ(cents(detail.cellText(7, row)), saleCost) << "sale totals on row " << row;
            grandCost += saleCost;
            saleCost = 0;
        } else if (!detail.cellText(4, row).isEmpty() && detail.cellText(4, row) != "收款方式:") { // a line
            saleCost += cents(detail.cellText(7, row));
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

    struct Case
    {
        const char* what;
        int month;
        int decimals;
        std::string profit;
    };
    const Case cases[] = {
        {"three sales of 0.333", 3, 2, "2.01"}, // 1.00 - 0.33 each, never 3.00 - 0.999
        {"three sales of 0.333, one decimal", 3, 1, "2.1"},
        {"three sales of 0.333, whole units", 3, 0, "3"},
        {"a month of sales", 4, 2, "26.18"},
        {"a month of sales, one decimal", 4, 1, "26.3"},
        {"a month of sales, whole units", 4, 0, "29"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        decimalLength = c.decimals;
        const ReportPeriod period = monthOf(c.month);
        const int64_t profit = cents(QString::fromStdString(c.profit));

        const ReportTable products = productSalesReport(period, std::nullopt).table;
        EXPECT_EQ(products.cellText(7, products.rowCount() - 1).toStdString(), c.profit) << "product sales";
        EXPECT_EQ(rowsSum(products, 7), profit);

        const ReportTable employees = employeeSalesReport(period).table;
        EXPECT_EQ(employees.cellText(6, employees.rowCount() - 1).toStdString(), c.profit) << "employee sales";
        EXPECT_EQ(rowsSum(employees, 6), profit);
        EXPECT_EQ(total(employees, 5), total(products, 6));

        EXPECT_EQ(checkedDetailProfit(salesDetailReport(period, DetailOrder::employee).table), profit)
            << "sales detail";

        const ReportTable income = incomeExpenseReport(period).table;
        const int64_t amount = labelled(income, 2, "銷售總收入:", 3);
        EXPECT_EQ(amount, total(products, 6));
        EXPECT_EQ(amount - labelled(income, 2, "銷售總成本:", 3), profit) << "income and expense";
        EXPECT_EQ(labelled(income, 2, "銷售總利潤:", 3), profit);

        int64_t windows = 0;
        for (const dbReference<Product> product : {pen, tea, clip, eraser}) {
            const ReportTable window = productWindowReport(period, product).table;
            if (window.rowCount() == 0)
                continue;
            EXPECT_EQ(rowsSum(window, 8), total(window, 8));
            windows += total(window, 8);
        }
        EXPECT_EQ(windows, profit) << "product windows";

        int64_t withSalesperson = 0; // the sales without one have no bar
        for (int row = 0; row + 1 < employees.rowCount(); ++row) {
            if (employees.cellText(0, row) != "0")
                withSalesperson += cents(employees.cellText(6, row));
        }
        const ChartLists lists = chartLists();
        for (const ChartGrouping grouping :
             {ChartGrouping::day, ChartGrouping::productCategory, ChartGrouping::customerCategory,
              ChartGrouping::saleType, ChartGrouping::employee}) {
            SCOPED_TRACE(int(grouping));
            const SaleChart chart = saleChart(lists, {ChartFigure::profit, grouping, 0, 0, 0, 0, 1, c.month});
            int64_t bars = 0;
            for (const ChartBar& bar : chart.bars) {
                bars += std::llround(bar.value * 100.0);
                if (grouping == ChartGrouping::employee) { // the salesperson's row of the employee sales
                    EXPECT_EQ(std::llround(bar.value * 100.0), labelled(employees, 2, bar.label, 6))
                        << bar.label.toStdString();
                }
            }
            EXPECT_EQ(bars, grouping == ChartGrouping::employee ? withSalesperson : profit);
            if (grouping == ChartGrouping::day) {
                EXPECT_EQ(chart.title.value(2).toStdString(), "總數: " + c.profit);
            }
        }
    }
}

} // namespace
