/*
 * Checks the stock, income and slow-moving reports and the no-sale options form against the shared
 * report fixture. Helper fixtures insert products, categories, units, expenses, cash movements and
 * the stored till with Big5-encoded names, and each test compares the report tables' texts with
 * expected rows. The income tests trace how the cash flow works: amounts dated after the period
 * are undone from the stored till to reach the closing balance, and the period's flows are then
 * undone to reach the opening one. The form test fixes the clock through ClockScope so the default
 * cut-off is predictable.
 */
#include "engine/db_cursor.h"
#include "platform/clock.h"
#include "report_fixture.h"
#include "reports/income_report.h"
#include "reports/no_sale_form.h"
#include "reports/sales_brief.h"
#include "reports/stock_reports.h"
#include "shop/date_text.h"

#include <QCheckBox>
#include <QComboBox>

namespace {

using Rows = std::vector<QStringList>;

// Products are added with explicit stock, minimum, cost and sale state, so each report's boundary
// case is set by hand.
class StockReportsTest : public ReportTest
{
protected:
    struct Stocked
    {
        QString id;
        QString name;
        dbReference<ProductCategory> category;
        dbReference<Unit> unit;
        double stock;
        // By default a product is saleable, and its minimum, cost and opening stock are 0.
        float bound = 0;
        double cost = 0;
        bool canSale = true;
        float initStock = 0;
    };
    static dbReference<Product> addStocked(const Stocked& spec)
    {
        // The Big5 texts live in locals because the record takes their c_str() pointers, which
        // stay valid until insert runs. The barcode is "B" followed by the code.
        const std::string code = big5(spec.id), text = big5(spec.name), bar = big5("B" + spec.id);
        Product product;
        product.id = code.c_str();
        product.barcode = bar.c_str();
        product.name = text.c_str();
        product.category = spec.category;
        product.unit = spec.unit;
        product.totalQuantity = spec.stock;
        product.bound = spec.bound;
        product.averagePrice = spec.cost;
        // Sale price is twice the cost, which is why the expected rows pair 2.00 with 4.00 and
        // 1.50 with 3.00.
        product.salePrice = float(spec.cost * 2);
        product.canSale = spec.canSale;
        product.initStock = spec.initStock;
        return insert(product);
    }
    template <class T> static dbReference<T> addNamed(const QString& name)
    {
        const std::string text = big5(name);
        T record;
        record.name = text.c_str();
        return insert(record);
    }
};

TEST_F(StockReportsTest, StockBoundariesOfTheFourReports)
{
    const auto fruit = addNamed<ProductCategory>("水果");
    const auto drink = addNamed<ProductCategory>("飲品");
    const auto box = addNamed<Unit>("箱");
    addStocked({"A", "剛好", fruit, box, 5, 5, 2});              // at its minimum: not out of stock
    addStocked({"B", "差半", fruit, box, 4.5, 5, 2, false, 10}); // below it; discontinued with stock
    addStocked({"C", "負數", drink, {}, -2, 0, 1.5, false});     // minimum 0, negative stock; no unit
    addStocked({"D", "無類", {}, box, 0, 0, 3, false});          // no category; discontinued without stock

    // Out of stock means stock below the minimum: A at exactly 5 and D at 0 with minimum 0 are
    // left out. Totals: 4.5 - 2 = 2.50 units and 4.5 × 2 - 2 × 1.5 = 6.00 of value.
    const ReportRun lack = outOfStockReport();
    EXPECT_EQ(rows(lack.table, 1), (Rows{{"水果", "差半", "B", "箱", "5", "2.00", "4.00", "4.50", "9.00"},
                                         {"飲品", "負數", "C", "", "0", "1.50", "3.00", "-2", "-3.00"},
                                         {"總數:", "2", "", "", "", "", "", "2.50", "6.00"}}));
    EXPECT_EQ(lack.table.textCols, 5);

    // The opening report lists all four products. Its totals add opening stock 10, current stock 5
    // + 4.5 - 2 + 0 = 7.50 and value 10 + 9 - 3 + 0 = 16.
    const ReportRun opening = openingStockReport();
    EXPECT_EQ(rows(opening.table, 1).back(), (QStringList{"總數:", "4", "", "", "10", "7.50", "16"}));
    EXPECT_EQ(rows(opening.table, 1)[1], (QStringList{"水果", "箱", "B", "差半", "10", "4.50", "9.00"}));

    // Only B is discontinued with stock above zero; C's negative and D's zero stock keep them out.
    // The third column shows B's barcode.
    const ReportRun stopped = discontinuedStockReport();
    EXPECT_EQ(rows(stopped.table, 1), (Rows{{"水果", "B", "BB", "差半", "4.50"}, {"總數:", "1", "", "", "4.50"}}));
    EXPECT_EQ(stopped.table.textCols, 6);

    // No category first (the null reference), then by category; negative stock lowers its category.
    const ReportRun byCategory = categoryStockReport();
    // Fruit sums 5 + 4.5 = 9.50 units worth 10 + 9 = 19.00.
    EXPECT_EQ(rows(byCategory.table, 1), (Rows{{"", "1", "0", "0"},
                                               {"水果", "2", "9.50", "19.00"},
                                               {"飲品", "1", "-2", "-3.00"},
                                               {"總數:", "4", "7.50", "16"}}));
}

TEST_F(StockReportsTest, NothingToListIsNotFound)
{
    // With no products at all, even the opening report is not found.
    EXPECT_FALSE(openingStockReport().found);
    addStocked({"A", "足", {}, {}, 9, 1, 1});
    // A single saleable product above its minimum leaves both lists empty.
    EXPECT_FALSE(outOfStockReport().found);
    EXPECT_FALSE(discontinuedStockReport().found);
}

class IncomeReportTest : public ReportTest
{
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        shop = addShop();
        food = addNamed("食物");
        rent = addNamed("租金");
    }
    static dbReference<ExpenseCategory> addNamed(const QString& name)
    {
        const std::string text = big5(name);
        ExpenseCategory category;
        category.name = text.c_str();
        return insert(category);
    }
    // The stamp is whole seconds since the epoch, narrowed to 32 bits. cash tells whether the
    // expense is counted in the cash flow.
    static void addExpense(dbReference<ExpenseCategory> category, float cost, bool cash, const QDateTime& when)
    {
        Expense expense;
        expense.category = category;
        expense.cost = cost;
        expense.cash = cash;
        expense.transDate.stamp = int32_t(when.toSecsSinceEpoch());
        insert(expense);
    }
    static void addMovement(float amount, const QDateTime& when)
    {
        Cash cash;
        cash.amount = amount;
        cash.transDate.stamp = int32_t(when.toSecsSinceEpoch());
        insert(cash);
    }
    // The till's current cash is stored as a Config record, the end point the cash flow is rolled
    // back from.
    static void setTill(double cash)
    {
        Config config;
        config.cash = cash;
        insert(config);
    }
    Shop shop;
    dbReference<ExpenseCategory> food, rent;
};

TEST_F(IncomeReportTest, IncomeExpensesAndTheCashFlowRolledBackFromTheTill)
{
    // Till 1000 rolls back past the next day: less its cash sale of 10 and movement of 100, plus
    // the undone 20 expense, giving 910. The opening is then 910 - 233 + 50 + 25 = 752.
    setTill(1000);
    addExpense(food, 50, true, at(9, 0));
    addExpense(rent, 300, false, at(9, 30));
    addMovement(-30, at(16, 0));
    // After the period: the next day's cash sale (fixture), a cash expense and a movement, all undone.
    addExpense(food, 20, true, at(8, 0, 0, 1));
    addMovement(100, at(9, 0, 0, 1));
    // Exactly at the end of the period: in it.
    addMovement(5, at(23, 59, 59));

    // Profit 128.00 less 350.00 of expenses gives -222.00. Both expenses count there, but only the
    // 50 cash one appears in the flow.
    const ReportRun run = incomeExpenseReport(fixtureDay());
    EXPECT_EQ(titles(run.table), QStringList({"", "銷售收入:", "", ""}));
    // Cash categories: 33 - 100 (cash) and 300 (octopus); card 10 - 3.
    EXPECT_EQ(rows(run.table, 1), (Rows{
                                      {"", "銷售類別", "收入"},
                                      {"", "現金", "-67.00"},
                                      {"", "信用卡", "7.00"},
                                      {"", "八達通", "300.00"},
                                      {"", "", ""},
                                      {"", "銷售總收入:", "240.00"},
                                      {"", "銷售總成本:", "112.00"},
                                      {"", "銷售總利潤:", "128.00"},
                                      {"", "", ""},
                                      {"雜項支出", "", ""},
                                      {"", "支出類別", "支出"},
                                      {"", "食物", "50.00"},
                                      {"", "租金", "300.00"},
                                      {"", "雜項總支出:", "350.00"},
                                      {"", "", ""},
                                      {"", "毛利:", "-222.00"},
                                      {"", "", ""},
                                      {"現金流", "", ""},
                                      {"", "期初現金結餘:", "752.00"},
                                      {"", "+ 銷售現金收入:", "233.00"},
                                      {"", "- 雜項支出:", "-50.00"},
                                      {"", "- 現金管理更改:", "-25.00"},
                                      {"", "= 現金結餘:", "910.00"},
                                  }));
}

TEST_F(IncomeReportTest, AnEmptyPeriodEndingNowClosesAtTheTill)
{
    setTill(1234.56);
    // Only movements fall on this day and nothing is dated later, so the closing balance is the
    // stored till.
    addMovement(100, at(9, 0, 0, 3));
    addMovement(-100, at(9, 30, 0, 3));
    const ReportPeriod later = *reportPeriod(at(0, 0, 0, 3), "00:00", at(0, 0, 0, 3), "23:59");
    // rows(..., 1) starts at column 1. Row 1 is blank because no category row is listed.
    const Rows shown = rows(incomeExpenseReport(later).table, 1);
    EXPECT_EQ(shown[1], (QStringList{"", "", ""}));
    EXPECT_EQ(shown[2], (QStringList{"", "銷售總收入:", "0"}));
    const Rows flow(shown.end() - 4, shown.end());
    // +100 and -100 cancel: no movement row; no cash expense row.
    EXPECT_EQ(flow, (Rows{{"現金流", "", ""},
                          {"", "期初現金結餘:", "1234.56"},
                          {"", "+ 銷售現金收入:", "0"},
                          {"", "= 現金結餘:", "1234.56"}}));
}

TEST_F(IncomeReportTest, OpeningPlusFlowsEqualsClosingToTheCent)
{
    decimalLength = 2;
    setTill(500);
    // Thirty sales of 0.333 × 1.005 alternate card and cash. The expenses of 0.1 × i are cash
    // every third one, and the movements alternate -0.3 and 0.7. These float inputs make any cent
    // drift show.
    for (int i = 0; i < 30; ++i) {
        addSale({5000 + i, at(8, i, 0, 2), {}, {}, i % 2 ? shop.cash : shop.card, {{shop.apple, 0.333f, 1.005f}}});
        addExpense(food, 0.1f * float(i), i % 3 == 0, at(9, i, 0, 2));
        addMovement(i % 2 ? 0.7f : -0.3f, at(10, i, 0, 2));
    }
    const ReportPeriod day = *reportPeriod(at(0, 0, 0, 2), "00:00", at(0, 0, 0, 2), "23:59");
    const ReportTable table = incomeExpenseReport(day).table;
    int64_t opening = 0, flows = 0, closing = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        // Labels are in column 2 and amounts in column 3, read as raw cents from money cells only.
        // The flows are the rows labelled with + and -.
        const QString label = table.cellText(2, row);
        const int64_t cents = table.at(3, row).kind() == ReportCell::Kind::money ? table.at(3, row).value() : 0;
        if (label == "期初現金結餘:")
            opening = cents;
        else if (label.startsWith("+ ") || label.startsWith("- "))
            flows += cents;
        else if (label == "= 現金結餘:")
            closing = cents;
    }
    EXPECT_EQ(opening + flows, closing);
    // Nothing is dated later: the period closes at the till.
    EXPECT_EQ(closing, 50000);
}

// Two categories are marked cash: later sales of both come off the till, the card's do not. A sale without a
// payment category is income, but the till never moved for it.
TEST_F(IncomeReportTest, EveryCashCategoryRollsBackAndASaleWithoutOneIsIncomeOnly)
{
    setTill(1000);
    // 6001 has no payment category and falls inside the period; 6002 and 6003 fall on the next
    // day.
    addSale({6001, at(16, 0), {}, {}, {}, {{shop.apple, 2, 10}}});
    addSale({6002, at(9, 0, 0, 1), {}, {}, shop.octopus, {{shop.orange, 1, 100}}});
    addSale({6003, at(9, 30, 0, 1), {}, {}, shop.card, {{shop.orange, 1, 100}}});
    // rows(..., 2) starts at the label column, so row[0] is the label and row[1] the amount.
    const Rows shown = rows(incomeExpenseReport(fixtureDay()).table, 2);
    const auto amountOf = [&](const QString& label) {
        for (const QStringList& row : shown) {
            if (row[0] == label)
                return row[1];
        }
        return QStringLiteral("(none)");
    };
    // The categories' rows hold the fixture's sales alone.
    EXPECT_EQ(amountOf("現金"), "-67.00");
    EXPECT_EQ(amountOf("信用卡"), "7.00");
    EXPECT_EQ(amountOf("八達通"), "300.00");
    // 240.00 plus 6001's 2 × 10 gives 260.00, while the cash income stays at 233.00.
    EXPECT_EQ(amountOf("銷售總收入:"), "260.00");
    EXPECT_EQ(amountOf("+ 銷售現金收入:"), "233.00");
    // 1000 less the next day's cash sale of 10 and octopus sale of 100.
    EXPECT_EQ(amountOf("= 現金結餘:"), "890.00");
    // 890.00 - 233.00 = 657.00.
    EXPECT_EQ(amountOf("期初現金結餘:"), "657.00");
    // The sales brief closes at the same till.
    EXPECT_EQ(salesBrief(fixtureDay(), {}, "", "").back(), (std::pair<QString, QString>{"現金結餘", "$ 890"}));
}

TEST_F(IncomeReportTest, StoredAmountsReadAsEntered)
{
    // Floats such as 1234.7f are not exact in binary, yet their cents come out as typed.
    EXPECT_EQ(storedAmountCents(1234.7f), 123470);
    EXPECT_EQ(storedAmountCents(-0.3f), -30);
    EXPECT_EQ(storedAmountCents(0.1f), 10);
}

} // namespace

namespace {

class SlowMovingTest : public ReportTest
{
protected:
    // Turns a QDateTime into the database's date type for the cut-off argument.
    static dbDateTime toDb(const QDateTime& moment) { return toDbDateTime(moment); }
    template <class T> static dbReference<T> addNamed(const QString& name)
    {
        const std::string text = big5(name);
        T record;
        record.name = text.c_str();
        return insert(record);
    }
    void SetUp() override
    {
        ReportTest::SetUp();
        shop = addShop();
    }
    Shop shop;
};

TEST_F(SlowMovingTest, LatestSaleAgainstTheCutOffToTheSecond)
{
    const dbReference<Product> voided = addProduct("P5", "退單");
    // P5's only sale is voided and dated after both cut-offs.
    addSale({4001, at(9, 0, 0, 5), {}, {}, shop.cash, {{voided, 1, 1}}, true});
    struct Case
    {
        QDateTime cutOff;
        QStringList codes;
    };
    // Banana last sold at 15:00:00; the voided sale still counts as P5's latest sale.
    const Case cases[] = {{at(15, 0), {"P2", "P3", "P4"}}, {at(14, 59, 59), {"P3", "P4"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutOff.toString().toStdString());
        // With the third argument false, products are listed whatever their stock.
        const ReportRun run = slowMovingReport(toDb(c.cutOff), {}, false);
        QStringList codes;
        // The last row is the totals row, so only the rows before it give codes; column 3 holds
        // the code.
        for (int row = 0; row + 1 < run.table.rowCount(); ++row)
            codes << run.table.cellText(3, row);
        EXPECT_EQ(codes, c.codes);
        // The totals row's second text counts the listed products.
        EXPECT_EQ(rows(run.table, 1).back()[1], QString::number(c.codes.size()));
    }
    const ReportRun run = slowMovingReport(toDb(at(15, 0)), {}, false);
    // Column 2 shows the last sale date. P4 on row 2 was never sold, so the cell is empty.
    EXPECT_EQ(run.table.cellText(2, 0), "2026/03/10");
    EXPECT_EQ(run.table.cellText(2, 2), ""); // never sold
    // Only products in stock: none here.
    EXPECT_FALSE(slowMovingReport(toDb(at(15, 0)), {}, true).found);
}

TEST_F(SlowMovingTest, OptionsDefaultToAYearBackAndTheFirstCategory)
{
    // The clock is fixed on a leap day, so going a year back lands on the day after it, as the
    // expected cut-off shows.
    const FixedClock clock(QDateTime(QDate(2028, 2, 29), QTime(10, 0)));
    ClockScope scope(clock);
    {
        TNoSaleForm options(nullptr);
        EXPECT_EQ(options.cutOff(), QDateTime(QDate(2027, 3, 1), QTime(0, 0)));
        // With no categories, the index is 0, and showStockOnly starts checked.
        EXPECT_EQ(options.category->currentIndex(), 0);
        EXPECT_TRUE(options.showStockOnly->isChecked());
    }
    addNamed<ProductCategory>("水果");
    TNoSaleForm options(nullptr);
    // Once a category exists, index 0 holds the 所有 entry and the default moves to index 1, the
    // first category.
    EXPECT_EQ(options.category->currentIndex(), 1);
    EXPECT_EQ(options.category->itemText(0), "所有");
}

} // namespace
