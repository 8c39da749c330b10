/*
 * Exercises the sales reports and the report toolkit against a shared fixture day of sales. Each
 * test builds a ReportRun through a report function, then compares the table's texts, totals rows
 * and column settings with expected rows. Tests that need their own sales add them on a separate
 * day through addSale and build a ReportPeriod with reportPeriod, so the fixture's sales stay out
 * of that period. The global decimalLength sets how money is shown, and several tests set it back
 * before ending. The toolkit tests cover cell texts, row sorting, line cents, compensated sums,
 * key slots and Big5 texts.
 */
#include "engine/db_cursor.h"
#include "platform/big5.h"
#include "report_fixture.h"
#include "reports/sales_reports.h"
#include "shop/sale_amount.h"

#include <algorithm>
#include <random>

namespace {

using Rows = std::vector<QStringList>;

// Each test starts from ReportTest's fixture, then adds the shop whose references the expected
// rows name.
class SalesReportsTest : public ReportTest
{
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        // Runs after the base SetUp, so the shop is added on top of what the base prepared. Every
        // test names customers, products, employees and payment categories through this member.
        shop = addShop();
    }
    Shop shop;
};

TEST_F(SalesReportsTest, CustomerSalesHaveWalkInsFirstAndKeepReturnsInTheTotals)
{
    // An empty filter takes all products. The walk-in row, ID 0, comes first. The totals row
    // counts rows rather than sales: 3 rows, 0 + 3 + 12.50 = 15.50, 1 + 3 + 2 = 6 units and 10 +
    // 30 + 200 = 240.00.
    const ReportRun run = customerSalesReport(fixtureDay(), {});
    ASSERT_TRUE(run.found);
    EXPECT_EQ(titles(run.table), QStringList({"ID", "客戶名稱", "客戶編號", "總值分", "銷售數量", "銷售金額"}));
    EXPECT_EQ(rows(run.table), (Rows{
                                   {"0", "非客戶", "0", "0", "1", "10.00"},
                                   {oidText(shop.chan), "陳先生", "C001", "3", "3", "30.00"},
                                   {oidText(shop.lee), "李小姐", "C002", "12.50", "2", "200.00"},
                                   {"", "總數:", "3", "15.50", "6", "240.00"},
                               }));
    EXPECT_TRUE(run.table.hasTotals);
    EXPECT_EQ(run.table.textCols, 2);
}

TEST_F(SalesReportsTest, OneProductsCustomersCountOnlyItsLines)
{
    const ReportRun apple = customerSalesReport(fixtureDay(), shop.apple);
    // rows(table, 1) drops column 0, the ID. Only apple lines count: the walk-in's 1 unit and
    // Chan's 3, for 10 + 30 = 40.00. The totals row's first figure counts its 2 rows, while the
    // stored values still sum to 0 + 3.
    EXPECT_EQ(rows(apple.table, 1), (Rows{
                                        {"非客戶", "0", "0", "1", "10.00"},
                                        {"陳先生", "C001", "3", "3", "30.00"},
                                        {"總數:", "2", "3", "4", "40.00"},
                                    }));
    // Bought and brought back: no row, no totals, but sales were found.
    const ReportRun banana = customerSalesReport(fixtureDay(), shop.banana);
    // The report still finds sales, yet no customer nets a row, and the table holds no rows at
    // all, not even totals.
    EXPECT_TRUE(banana.found);
    EXPECT_EQ(banana.table.rowCount(), 0);
}

TEST_F(SalesReportsTest, ProductSalesForAllCustomersOneCustomerAndWalkIns)
{
    struct Case
    {
        const char* name;
        CustomerFilter filter;
        Rows expected;
    };
    // Profit is the amount less units times the cost column: apple 40.00 - 4 × 3.00 = 28.00,
    // orange 200.00 - 2 × 50.00 = 100.00, total 128.00. std::nullopt means all customers, while a
    // null dbReference<Customer> selects the walk-in sales only.
    const Case cases[] = {
        {"all",
         std::nullopt,
         {{oidText(shop.apple), "蘋果", "P1", "3.00", "10.00", "4", "40.00", "28.00"},
          {oidText(shop.orange), "橙", "P3", "50.00", "100.00", "2", "200.00", "100.00"},
          {"", "總數:", "2", "", "", "6", "240.00", "128.00"}}},
        {"chan",
         shop.chan,
         {{oidText(shop.apple), "蘋果", "P1", "3.00", "10.00", "3", "30.00", "21.00"},
          {"", "總數:", "1", "", "", "3", "30.00", "21.00"}}},
        {"walk-in",
         dbReference<Customer>(),
         {{oidText(shop.apple), "蘋果", "P1", "3.00", "10.00", "1", "10.00", "7.00"},
          {"", "總數:", "1", "", "", "1", "10.00", "7.00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportRun run = productSalesReport(fixtureDay(), c.filter);
        EXPECT_TRUE(run.found);
        EXPECT_EQ(rows(run.table), c.expected);
    }
}

// An exchange at another price leaves no units but money: the row stays, without averages over no units, and the
// totals keep its amount.
TEST_F(SalesReportsTest, RowsOfNoUnitsButSomeMoneyStay)
{
    // A day apart from the fixture's sales, so only the sale added below falls in the period.
    const ReportPeriod day = *reportPeriod(at(0, 0, 0, 50), "00:00", at(0, 0, 0, 50), "23:59");
    // Lines are product, quantity, price and cost. +1 at 13 and -1 at 10 net 0 units and 3.00 of
    // money. The costs cancel, so profit is also 3.00, and the cost and price columns stay blank.
    addSale({8001, at(9, 0, 0, 50), shop.lee, {}, shop.cash, {{shop.unsold, 1, 13, 4}, {shop.unsold, -1, 10, 4}}});
    EXPECT_EQ(rows(productSalesReport(day, std::nullopt).table),
              (Rows{{oidText(shop.unsold), "梨", "P4", "", "", "0", "3.00", "3.00"},
                    {"", "總數:", "1", "", "", "0", "3.00", "3.00"}}));
    // The customer's stored 12.50 still shows in her row and in the totals, beside 0 units.
    EXPECT_EQ(rows(customerSalesReport(day, {}).table, 1),
              (Rows{{"李小姐", "C002", "12.50", "0", "3.00"}, {"總數:", "1", "12.50", "0", "3.00"}}));
}

TEST_F(SalesReportsTest, ProductSalesWithoutSalesStillHaveTheirTotalsRow)
{
    const ReportPeriod empty = *reportPeriod(at(0, 0, 0, 5), "00:00", at(0, 0, 0, 5), "23:59");
    // Unlike the other reports, the product report is found and keeps a totals row of zeros when
    // the period holds no sales.
    const ReportRun run = productSalesReport(empty, std::nullopt);
    EXPECT_TRUE(run.found);
    EXPECT_EQ(rows(run.table), (Rows{{"", "總數:", "0", "", "", "0", "0", "0"}}));
}

TEST_F(SalesReportsTest, PaymentCategoriesCountEveryCategoryUsed)
{
    const ReportRun run = paymentCategoryReport(fixtureDay());
    // The totals row's 3 counts the category rows. The other figures add down the rows: 2 + 1 + 3
    // = 6, and -67.00 + 7.00 + 300.00 = 240.00.
    EXPECT_EQ(rows(run.table, 1), (Rows{
                                      {"現金", "現金付款", "是", "2", "-67.00", "-67.00", "0"},
                                      {"信用卡", "刷卡", "否", "1", "7.00", "7.00", "0"},
                                      {"八達通", "拍卡", "是", "3", "300.00", "300.00", "0"},
                                      {"", "總數:", "3", "6", "240.00", "240.00", "0"},
                                  }));
    // The width-0 columns 6 and 7 are the repeated amount and the trailing "0" in the rows above.
    EXPECT_EQ(run.table.columns[6].width, 0);
    EXPECT_EQ(run.table.columns[7].width, 0);
    EXPECT_EQ(run.table.textCols, 4);
}

TEST_F(SalesReportsTest, EmployeeSalesWithSalesAndProductCommissions)
{
    // Product commissions add across rows: 4 apples × 2 = 8.00 for 黃文, -1 orange × 0.05 = -0.05
    // for 何明, 8.00 - 0.05 = 7.95 in total. The walk-in row, ID 0, leads as on the customer report.
    const ReportRun run = employeeSalesReport(fixtureDay());
    // Apple: 2 per unit; banana: 10 % of the line, taken back on the exchange; orange: 0.05 per unit.
    EXPECT_EQ(rows(run.table), (Rows{
                                   {"0", "0", "非員工", "0", "3", "300.00", "150.00", "0", "0"},
                                   {oidText(shop.wong), "1", "黃文", "5", "4", "40.00", "28.00", "2.00", "8.00"},
                                   {oidText(shop.ho), "2", "何明", "0", "-1", "-100.00", "-50.00", "0", "-0.05"},
                                   {"", "總數:", "3", "", "6", "240.00", "128.00", "2.00", "7.95"},
                               }));
}

TEST_F(SalesReportsTest, SalesDetailInBothOrders)
{
    const ReportRun byDate = salesDetailReport(fixtureDay(), DetailOrder::date);
    // Each sale gives its line rows, a 總數 subtotal row and a blank row. Only the sale's first row
    // carries the number, date and customer/salesperson.
    const Rows all = rows(byDate.table, 1);
    const Rows head(all.begin(), all.begin() + 8);
    const QStringList blank(8, QString());
    EXPECT_EQ(head, (Rows{
                        {"1001", "2026/03/10", "陳先生/黃文", "P1", "蘋果", "2", "6.00", "20.00"},
                        {"", "", "", "P2", "香蕉", "1", "7.00", "13.00"},
                        {"", "", "", "", "總數", "3", "13.00", "33.00"},
                        blank,
                        {"1002", "2026/03/10", "非客戶/黃文", "P1", "蘋果", "1", "3.00", "10.00"},
                        {"", "", "", "", "總數", "1", "3.00", "10.00"},
                        blank,
                        {"1003", "2026/03/10", "李小姐", "P3", "橙", "3", "150.00", "300.00"},
                    }));
    // The last nine rows are: a blank, one total per payment category, a blank, then amount, cost,
    // profit (240.00 - 112.00 = 128.00) and units. The final row also holds the first and last
    // sale numbers in table order.
    const Rows tail(all.end() - 9, all.end());
    EXPECT_EQ(tail, (Rows{
                        blank,
                        {"", "", "", "收款方式:", "現金付款", "", "總額: ", "-67.00"},
                        {"", "", "", "收款方式:", "刷卡", "", "總額: ", "7.00"},
                        {"", "", "", "收款方式:", "拍卡", "", "總額: ", "300.00"},
                        blank,
                        {"", "", "", "", "", "總金額: ", "", "240.00"},
                        {"", "", "", "", "", "總成本: ", "", "112.00"},
                        {"銷售編號:", "", "", "", "", "總利潤: ", "", "128.00"},
                        {"由: 1001", "至: ", "1006", "", "", "總數量: ", "", "6"},
                    }));

    // Salesperson order: the sale without one first, then by salesperson and date.
    const ReportRun byEmployee = salesDetailReport(fixtureDay(), DetailOrder::employee);
    // Picks the rows whose column 0 holds an unsigned ID, which are the sales' first rows, and
    // reads each sale's number from column 1.
    QStringList numbers;
    for (int row = 0; row < byEmployee.table.rowCount(); ++row) {
        if (byEmployee.table.at(0, row).kind() == ReportCell::Kind::unsignedId)
            numbers << byEmployee.table.cellText(1, row);
    }
    EXPECT_EQ(numbers, QStringList({"1003", "1001", "1002", "1006", "1005"}));
    // In this order the range runs from the first listed sale, 1003, to the last, 1005, not from
    // the smallest number to the largest.
    EXPECT_EQ(rows(byEmployee.table, 1).back(), (QStringList{"由: 1003", "至: ", "1005", "", "", "總數量: ", "", "6"}));
}

// A sale without lines keeps its totals on its own row; the rows of the next sale follow on.
TEST_F(SalesReportsTest, SalesDetailOfASaleWithoutLines)
{
    // 8101 has no lines. 8102 is a walk-in with one apple at price 10, cost 3, and two oranges at
    // 100, cost 50 each.
    addSale({8101, at(9, 0, 0, 60), shop.lee, {}, shop.cash, {}});
    addSale({8102, at(10, 0, 0, 60), {}, {}, shop.card, {{shop.apple, 1, 10, 3}, {shop.orange, 2, 100, 50}}});
    const ReportPeriod day = *reportPeriod(at(0, 0, 0, 60), "00:00", at(0, 0, 0, 60), "23:59");
    const ReportRun run = salesDetailReport(day, DetailOrder::date);
    const Rows all = rows(run.table, 1);
    const QStringList blank(8, QString());
    // Guards the seven-row slice below.
    ASSERT_GE(all.size(), 7u);
    EXPECT_EQ(Rows(all.begin(), all.begin() + 7),
              (Rows{{"8101", "2026/05/09", "李小姐", "", "總數", "0", "0", "0"},
                    blank,
                    {"8102", "2026/05/09", "非客戶", "P1", "蘋果", "1", "3.00", "10.00"},
                    {"", "", "", "P3", "橙", "2", "100.00", "200.00"},
                    {"", "", "", "", "總數", "3", "103.00", "210.00"},
                    blank,
                    blank}));
    // Row 2 is 8102's first row, right after 8101's single row and its blank, so a sale without
    // lines takes one row.
    EXPECT_EQ(run.table.at(0, 2).kind(), ReportCell::Kind::unsignedId);
    // Column 8 holds amounts. 8102's subtotal on row 4 is 10.00 + 200.00 = 210.00.
    EXPECT_EQ(run.table.cellText(8, 4), "210.00");
    // Units total 0 + 1 + 2 = 3.
    EXPECT_EQ(all.back(), (QStringList{"由: 8101", "至: ", "8102", "", "", "總數量: ", "", "3"}));
}

TEST_F(SalesReportsTest, StatementListsOneCustomersSalesWithSubtotals)
{
    // Sale 1006 nets a banana return of -13.00 and an apple of 10.00, giving 0 units and -3.00.
    // The closing row adds 3 + 0 units and 33.00 - 3.00 = 30.00.
    const ReportRun run = customerStatement(fixtureDay(), shop.chan);
    EXPECT_EQ(rows(run.table, 1), (Rows{
                                      {"1001", "2026/03/10", "P1", "蘋果", "10.00", "2", "20.00"},
                                      {"", "", "P2", "香蕉", "13.00", "1", "13.00"},
                                      {"", "", "", "", "總數:", "3", "33.00"},
                                      {"", "", "", "", "", "", ""},
                                      {"1006", "2026/03/10", "P2", "香蕉", "13.00", "-1", "-13.00"},
                                      {"", "", "P1", "蘋果", "10.00", "1", "10.00"},
                                      {"", "", "", "", "總數:", "0", "-3.00"},
                                      {"", "", "", "", "", "", ""},
                                      {"", "", "總數量: ", "3", "", "總金額: ", "30.00"},
                                  }));
    // A customer with no sales in the period gives a run that is not found.
    EXPECT_FALSE(customerStatement(fixtureDay(), addCustomer("C009", "無")).found);
}

TEST_F(SalesReportsTest, NothingInThePeriodIsNotFound)
{
    const ReportPeriod later = *reportPeriod(at(0, 0, 0, 9), "00:00", at(0, 0, 0, 9), "23:59");
    EXPECT_FALSE(customerSalesReport(later, {}).found);
    EXPECT_FALSE(paymentCategoryReport(later).found);
    EXPECT_FALSE(employeeSalesReport(later).found);
    EXPECT_FALSE(salesDetailReport(later, DetailOrder::date).found);
    // From after to selects nothing.
    const ReportPeriod backwards = *reportPeriod(at(0, 0, 0, 1), "00:00", at(0, 0), "23:59");
    EXPECT_FALSE(customerSalesReport(backwards, {}).found);
}

TEST_F(SalesReportsTest, PeriodEdgesAndTimeBoxes)
{
    // Lines here omit the cost. The amounts 1, 2 and 4 make each expected sum unique: 1 + 2 + 4 =
    // 7, 2 alone, and 2 + 4 = 6.
    addSale({2001, at(23, 59, 30), {}, {}, shop.cash, {{shop.unsold, 1, 1}}});
    addSale({2002, at(12, 30), {}, {}, shop.cash, {{shop.unsold, 1, 2}}});
    addSale({2003, at(12, 59, 59), {}, {}, shop.cash, {{shop.unsold, 1, 4}}});
    struct Case
    {
        const char* toTime;
        const char* unsoldAmount; // the fixture's P4 row, or "" when it has none
    };
    // 23:59:30 is in, the next day's 00:00:00 out; "12:30" ends at 12:30:00, "12:59" at 12:59:59.
    const Case cases[] = {{"23:59", "7.00"}, {"12:30", "2.00"}, {"12:59", "6.00"}, {"12:29", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toTime);
        // The period always starts at the day's beginning, so only the end time varies between
        // cases.
        const ReportRun run =
            productSalesReport(*reportPeriod(at(0, 0), "00:00", at(23, 59, 59), c.toTime), std::nullopt);
        QString amount;
        // Column 2 holds the product code and column 6 the amount, as in the product rows above.
        for (int row = 0; row < run.table.rowCount(); ++row) {
            if (run.table.cellText(2, row) == "P4")
                amount = run.table.cellText(6, row);
        }
        EXPECT_EQ(amount, c.unsoldAmount);
    }
    // Rejects hour 24, minute 60, a missing colon, a one-digit minute, letters, an empty text and
    // a trailing space. reportPeriod then returns an empty value.
    for (const char* bad : {"24:00", "12:60", "1230", "12:3", "ab:cd", "", "12:30 "})
        EXPECT_FALSE(reportPeriod(at(0, 0), "00:00", at(23, 59, 59), bad)) << bad;
}

// Random sales of awkward amounts: every money total equals the sum of the stored sale amounts.
TEST_F(SalesReportsTest, MoneyTotalsEqualTheStoredSaleAmounts)
{
    // Fractional quantities, negatives and prices such as 1.005 and 2.675, which have no exact
    // binary form, make rounding differences show if the totals drifted from the stored amounts.
    const float quantities[] = {1, 0.333f, 3, -1, 2.5f, -0.333f};
    const float prices[] = {0.333f, 1.005f, 10.4f, 0.5f, 2.675f, 1};
    for (const int decimals : {0, 1, 2}) {
        SCOPED_TRACE(decimals);
        decimalLength = decimals;
        // Each decimals setting uses its own day and seed, so the periods do not overlap and the
        // runs repeat.
        const QDateTime day = at(0, 0, 0, 20 + decimals);
        std::mt19937 random(unsigned(decimals) + 7);
        const dbReference<Customer> customers[] = {{}, shop.chan, shop.lee};
        const dbReference<Employee> employees[] = {{}, shop.wong, shop.ho};
        const dbReference<Product> products[] = {shop.apple, shop.banana, shop.orange};
        for (int s = 0; s < 40; ++s) {
            // 40 sales a minute apart, each with a random customer and salesperson (null ones
            // included) and 0 to 3 lines; empty sales count too.
            Sale sale{3000 + s, day.addSecs(60 * s), customers[random() % 3], employees[random() % 3], shop.cash, {}};
            const int lines = int(random() % 4);
            for (int l = 0; l < lines; ++l)
                sale.lines.push_back({products[random() % 3], quantities[random() % 6], prices[random() % 6]});
            addSale(sale);
        }
        const ReportPeriod period = *reportPeriod(day, "00:00", day, "23:59");
        // The reference total sums each stored sale's amount in cents as integers.
        int64_t stored = 0;
        dbCursor<SaleOrder> sales;
        dbQuery query;
        query = dbDateTime::between("transDate", period.from, period.to);
        // The ASSERT makes sure the cursor holds rows before the do/while reads the first one.
        ASSERT_EQ(sales.select(query), 40u);
        do
            stored += moneyCents(saleAmount(*sales.get()));
        while (sales.next());

        // Reads a report's grand total from its last row in the given column.
        const auto total = [](const ReportRun& run, int col) {
            const ReportTable& t = run.table;
            return textToFloat(t.cellText(col, t.rowCount() - 1).toStdString());
        };
        const double expected = double(stored) / 100.0;
        EXPECT_DOUBLE_EQ(total(customerSalesReport(period, {}), 5), expected);
        EXPECT_DOUBLE_EQ(total(productSalesReport(period, std::nullopt), 6), expected);
        EXPECT_DOUBLE_EQ(total(paymentCategoryReport(period), 5), expected);
        EXPECT_DOUBLE_EQ(total(employeeSalesReport(period), 5), expected);
        const ReportRun detail = salesDetailReport(period, DetailOrder::date);
        // rowCount() - 4 is the 總金額 row; the cost, profit and units rows follow it.
        EXPECT_DOUBLE_EQ(textToFloat(detail.table.cellText(8, detail.table.rowCount() - 4).toStdString()), expected);
    }
}

// A sale's total is the sum of its lines as shown, as on the receipt: three lines of 0.333 at two decimals total
// 0.99, two of 10.4 at none total 20, in the detail's and the statement's subtotals and grand totals alike.
TEST_F(SalesReportsTest, SaleTotalsAddTheLinesAsShown)
{
    struct Case
    {
        int decimals;
        std::vector<float> prices;
        const char* line;
        const char* total;
    };
    // line is one line's shown amount and total the sale's. Three lines of 0.33 give 0.99 rather
    // than 0.999 rounded to 1.00, and two lines of 10 give 20 rather than 20.8 rounded to 21.
    const Case cases[] = {{2, {0.333f, 0.333f, 0.333f}, "0.33", "0.99"}, {0, {10.4f, 10.4f}, "10", "20"}};
    int day = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimals);
        decimalLength = c.decimals;
        // Each case gets its own day, 40 then 41, and its own sale number.
        Sale sale{7000 + day, at(9, 0, 0, day), shop.lee, {}, shop.cash, {}};
        for (const float price : c.prices)
            sale.lines.push_back({shop.unsold, 1, price});
        addSale(sale);
        const ReportPeriod period = *reportPeriod(at(0, 0, 0, day), "00:00", at(0, 0, 0, day), "23:59");
        ++day;
        const int lines = int(c.prices.size());

        const ReportTable detail = salesDetailReport(period, DetailOrder::date).table;
        // The sale's lines fill rows 0 to lines - 1, and its subtotal follows at row lines.
        EXPECT_EQ(detail.cellText(8, 0), c.line);
        EXPECT_EQ(detail.cellText(5, lines), "總數");
        EXPECT_EQ(detail.cellText(8, lines), c.total);
        EXPECT_EQ(detail.cellText(6, detail.rowCount() - 4), "總金額: ");
        EXPECT_EQ(detail.cellText(8, detail.rowCount() - 4), c.total);

        // The statement puts amounts in column 7 and its grand total on the last row.
        const ReportTable statement = customerStatement(period, shop.lee).table;
        EXPECT_EQ(statement.cellText(7, 0), c.line);
        EXPECT_EQ(statement.cellText(5, lines), "總數:");
        EXPECT_EQ(statement.cellText(7, lines), c.total);
        EXPECT_EQ(statement.cellText(6, statement.rowCount() - 1), "總金額: ");
        EXPECT_EQ(statement.cellText(7, statement.rowCount() - 1), c.total);
    }
    // Restores two decimals for the tests that follow.
    decimalLength = 2;
}

TEST(ReportKitTest, ShownFiguresReadBackAsTheirTexts)
{
    for (const int decimals : {0, 1, 2}) {
        decimalLength = decimals;
        // For each decimals setting, a money cell made from a double must show what roundText
        // gives. A quantity stored in hundredths must show what quantityText gives, across halves,
        // tiny negatives and a large value.
        for (const double value :
             {0.0, 0.333, 1.005, -1.005, 10.4, 10.5, 2.675, 0.0049, -0.0049, -0.995, 1234567.891}) {
            ReportTable table;
            table.columns = {{"figure", 70}};
            table.at(0, table.addRow()) = ReportCell::moneyOf(value);
            EXPECT_EQ(table.cellText(0, 0).toStdString(), roundText(value)) << value << " " << decimals;
            EXPECT_EQ(hundredthsText(quantityHundredths(value)).toStdString(), quantityText(value)) << value;
        }
    }
    decimalLength = -1;
}

TEST(ReportKitTest, TitleSortKeepsRowsWholeAndLeavesTheRestAlone)
{
    ReportTable table;
    table.columns = {{"ID", 1}, {"name", 100}, {"amount", 80}};
    const int names[] = {table.addText("b"), table.addText("a"), table.addText("c"), table.literal("總數:")};
    const int64_t cents[] = {1000, -50, 250, 1200};
    for (int i = 0; i < 4; ++i) {
        const int row = table.addRow();
        table.at(0, row) = ReportCell::id(oid_t(i + 1));
        table.at(1, row) = ReportCell::text(names[i]);
        table.at(2, row) = ReportCell::money(cents[i]);
    }
    decimalLength = 2;
    // Only the first three rows are sorted, so the 總數: row stays last. Ascending -0.50, 2.50,
    // 10.00 puts a's row first and b's third, with the IDs moving along with their rows.
    table.sortRows(2, Qt::AscendingOrder, 3);
    EXPECT_EQ(table.rowTexts(0), (QStringList{"2", "a", "-0.50"}));
    EXPECT_EQ(table.rowTexts(2), (QStringList{"1", "b", "10.00"}));
    EXPECT_EQ(table.rowTexts(3), (QStringList{"4", "總數:", "12.00"}));
    // Descending by name, c leads.
    table.sortRows(1, Qt::DescendingOrder, 3);
    EXPECT_EQ(table.rowTexts(0), (QStringList{"3", "c", "2.50"}));
    decimalLength = -1;
}

TEST_F(SalesReportsTest, CategoryPositionsNeverPlaceAnUnknownCategory)
{
    // Positions follow SaleOrderCategory: octopus is the third of three. Oid 0 and a product's oid
    // both give -1.
    const CategoryPositions positions = CategoryPositions::of<SaleOrderCategory>();
    EXPECT_EQ(positions.count(), 3);
    EXPECT_EQ(positions.position(shop.octopus.getOid()), 2);
    EXPECT_EQ(positions.position(0), -1);
    EXPECT_EQ(positions.position(shop.apple.getOid()), -1);
}

// A line's cents are those of its amount as shown at the decimals of the moment: a pair of quantity and price
// asked again, after the decimals changed or among thousands of other pairs, gives what working it out afresh
// gives.
TEST(ReportKitTest, LineCentsFollowTheDecimalsForEveryPair)
{
    // Hand-picked edge pairs come first: negative zero, a tiny price, a negative price and a large
    // quantity. The random rest have quantities in quarters from -12.5 to 37.25 and prices from 0
    // to 99.999.
    std::vector<std::pair<float, float>> pairs = {{1, 0.333f},   {3, 0.333f},     {-1, 2.675f}, {0.333f, 1.005f},
                                                  {2.5f, 10.4f}, {-0.333f, 1.0f}, {0, 5},       {1e6f, 99.99f},
                                                  {-0.0f, 3.0f}, {1, -0.005f},    {2, 1e-7f}};
    std::mt19937 random(3);
    while (pairs.size() < 20000)
        pairs.push_back({float(int(random() % 200) - 50) / 4, float(random() % 100000) / 1000});
    // Two passes, shuffled in between, and a decimals list that returns to 2, so every pair is
    // asked again after the decimals changed and in a new order.
    for (int pass = 0; pass < 2; ++pass) {
        for (const int decimals : {2, 0, 1, -1, 2}) {
            SCOPED_TRACE(decimals);
            decimalLength = decimals;
            int wrong = 0;
            for (const auto& [quantity, price] : pairs)
                wrong += lineCents(quantity, price) != std::llround(saleLineAmount(quantity, price) * 100.0);
            EXPECT_EQ(wrong, 0);
        }
        std::shuffle(pairs.begin(), pairs.end(), random);
    }
    decimalLength = 2;
    // 3 × 0.333 shows as 1.00 at two decimals and as 1 at none, 100 cents both times. 10.4 at none
    // shows as 10, which is 1000 cents.
    EXPECT_EQ(lineCents(3, 0.333f), 100);
    decimalLength = 0;
    EXPECT_EQ(lineCents(3, 0.333f), 100);
    EXPECT_EQ(lineCents(1, 10.4f), 1000);
    decimalLength = -1;
}

TEST(ReportKitTest, CompensatedSumsKeepTheirSmallParts)
{
    // Ten additions of 0.1 in plain doubles end just below 1.0. The compensated sum must reach
    // exactly 1.0.
    CompensatedSum sum;
    for (int i = 0; i < 10; ++i)
        sum.add(0.1);
    EXPECT_EQ(sum.value(), 1.0);
}

} // namespace

namespace {

// Every key stored finds its value through growth and wrapped probes; a key never stored finds nothing.
template <class Key> void checkKeySlots(const std::vector<Key>& keys, const std::vector<Key>& absent)
{
    // A lookup before any insert must give -1. Each key then stores its own index.
    KeySlots<Key> table;
    EXPECT_EQ(table.find(keys.front()), -1);
    for (size_t i = 0; i < keys.size(); ++i)
        table.insert(keys[i], int(i));
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(table.find(keys[i]), int(i)) << keys[i];
    for (const Key key : absent)
        EXPECT_EQ(table.find(key), -1) << key;
}

TEST(ReportKitTest, KeySlotsFindEveryStoredKey)
{
    std::mt19937_64 random(7);
    // Even steps give multiples of 64, which share their low bits. Odd steps give random values
    // with the top bit set. The list also holds 0, 1 and a value near the top of the range.
    std::vector<uint32_t> oids = {0, 1, 0xFFFFFFFEu};
    for (uint32_t i = 0; oids.size() < 20000; ++i)
        oids.push_back(i % 2 == 0 ? 64 * i : uint32_t(random() % 0xFFFFFFF0u) | 0x80000000u);
    std::sort(oids.begin(), oids.end());
    // checkKeySlots checks each key against the index of its own insert, so duplicates must go.
    oids.erase(std::unique(oids.begin(), oids.end()), oids.end());
    // 2, 3 and 65 are neither multiples of 64 nor have the top bit set, so no step could have
    // stored them.
    checkKeySlots<uint32_t>(oids, {2, 3, 65, 0xFFFFFFFDu});

    std::vector<uint64_t> pairs;
    // Keys pack a customer into the high 32 bits and an employee into the low. The absent keys use
    // customer 300, employee 7, or employee 1.
    for (uint64_t customer = 0; customer < 300; ++customer)
        for (uint64_t employee : {0, 5, 6, 1000000})
            pairs.push_back((customer << 32) | employee);
    checkKeySlots<uint64_t>(pairs, {(uint64_t(300) << 32) | 5, 7, uint64_t(5) << 32 | 1});
}

// Stored texts kept in Big5 show as their decoded texts, damaged bytes as U+FFFD; joined with "/" in Big5 they
// show as the parts joined, as the sales detail's customer and salesperson do.
TEST(ReportKitTest, Big5TextsShowAsTheirDecodedTexts)
{
    // The texts are an empty one, plain ASCII, Big5-encoded names and byte sequences the decoder
    // has to treat as damaged.
    const std::string texts[] = {"",
                                 "P0001",
                                 toBig5(QStringLiteral("陳先生")).bytes,
                                 toBig5(QStringLiteral("非客戶")).bytes,
                                 "\xA4",
                                 "ab\x80"
                                 "c",
                                 toBig5(QStringLiteral("黃文")).bytes + "\xA4"};
    ReportTable table;
    table.columns = {{"one", 70}, {"joined", 70}};
    // Every ordered pair of texts makes one row, so row i × rowsEach holds texts[i] in column 0.
    for (const std::string& first : texts) {
        for (const std::string& second : texts) {
            const int row = table.addRow();
            table.at(0, row) = ReportCell::big5(table.addBig5(first));
            table.at(1, row) = ReportCell::big5(table.addBig5(first + "/" + second));
            EXPECT_EQ(table.cellText(0, row), fromBig5(first));
            EXPECT_EQ(table.cellText(1, row), fromBig5(first) + "/" + fromBig5(second))
                << table.cellText(1, row).toStdString();
        }
    }
    const int rowsEach = int(std::size(texts));
    // Row 2 × rowsEach is the first row for texts[2], and row 4 × rowsEach the first row for
    // texts[4].
    EXPECT_EQ(table.cellText(0, 2 * rowsEach), QStringLiteral("陳先生"));
    EXPECT_EQ(table.cellText(0, 4 * rowsEach), QStringLiteral("\uFFFD"));
}

} // namespace
