/*
 * Tests the employee and product report windows and the lineCommission function. It also tests how
 * the product, employee and customer editors and the commission report open these windows through
 * ScreenOpeners. Windows are run through their pickers and query actions, or opened as modals
 * scripted by onNextModal. The tests check the subject text, rows, sorting with totals last and
 * default periods under a fixed clock. They also check that opening a window leaves an editor's
 * pending changes and transaction alone.
 */
#include "catalogue/employee_form.h"
#include "catalogue/employee_list_form.h"
#include "catalogue/product_form.h"
#include "catalogue/product_list_form.h"
#include "platform/clock.h"
#include "platform/grid.h"
#include "report_fixture.h"
#include "reports/report_form.h"
#include "reports/report_screen.h"
#include "reports/report_windows.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/screen_openers.h"
#include "ui/transaction_free_wait.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

using Rows = std::vector<QStringList>;

TEST(LineCommissionTest, EmployeePercentPlusRateOrFixedAmount)
{
    struct Case
    {
        int percent;
        float product;
        float quantity;
        float price;
        double expected;
    };
    // The cases expect percent% of quantity × price, plus, for a product figure below 1, that rate
    // on the amount, or else the figure as a fixed amount signed by the quantity. For example, 5%
    // of 30 is 1.5, and adding 0.1 × 30 gives 4.5.
    const Case cases[] = {
        {5, 0.1f, 3, 10, 4.5},  // 1.5 + a rate of 0.1 on 30
        {5, 2, 3, 10, 3.5},     // 1.5 + 2 per line, not per unit
        {5, 1, 3, 10, 2.5},     // exactly 1 is a fixed amount
        {5, 2, -3, 10, -3.5},   // a return gives the fixed amount back
        {0, 0.05f, 3, 100, 15}, // a rate
        {-5, 0, 2, 10, -1},     // a negative percentage as stored
    };
    for (const Case& c : cases)
        EXPECT_NEAR(lineCommission(c.percent, c.product, c.quantity, c.price), c.expected, 1e-6)
            << c.percent << " " << c.product << " " << c.quantity;
}

class ReportWindowsTest : public ReportTest
{
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        shop = addShop();
        database.commit();
    }
    Shop shop;
};

TEST_F(ReportWindowsTest, EmployeeWindowThroughItsPicker)
{
    // Under this clock, the window's period defaults to the fixture day's start up to 10:00.
    const FixedClock clock(at(10, 0));
    ClockScope scope(clock);
    TEmployeeReportForm window(nullptr);
    EXPECT_EQ(window.fromDate->moment(), at(0, 0));
    EXPECT_EQ(window.toDate->moment(), at(10, 0));
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        // Querying before an employee is picked asks for one and runs nothing.
        window.queryButtonClick();
        EXPECT_EQ(dialogs.askedTexts(), QStringList({"請先選擇員工."}));
    }
    // The end moves to the day's end so every sale of this employee, 1001 to 1006, is included.
    window.toDate->setMoment(at(23, 59, 59));
    ScriptedDialogs none;
    auto pick = onNextModal(&window, [](QDialog& dialog) {
        auto& picker = dynamic_cast<TEmployeeListForm&>(dialog);
        picker.grid->setSelectedRow(rowOf(*picker.grid, 2, "黃文"));
        picker.accept();
    });
    window.selectEmployeeButtonClick();
    EXPECT_EQ(window.subject->text(), "員工: 黃文 (編號: 1)");
    EXPECT_EQ(window.textCols, 5);
    const Rows shown = gridRows(*window.grid);
    const Rows head(shown.begin(), shown.begin() + 4);
    // Sale 1001 has two lines, then its subtotal: quantity 3, 33.00, and commission 3.00 − 0.65 =
    // 2.35, followed by a blank separator row.
    EXPECT_EQ(head, (Rows{{"1001", "2026/03/10", "陳先生", "P1", "蘋果", "10.00", "2", "20.00", "3.00"},
                          {"", "", "", "P2", "香蕉", "13.00", "1", "13.00", "-0.65"},
                          {"", "", "", "", "", "總數", "3", "33.00", "2.35"},
                          {"", "", "", "", "", "", "", "", ""}}));
    const Rows tail(shown.end() - 4, shown.end());
    // The closing summary: total 40.00, commission 8.00, quantity 4, and sales numbered 1001 to
    // 1006.
    EXPECT_EQ(tail, (Rows{{"", "", "", "", "", "", "", "", ""},
                          {"", "", "", "", "", "總金額: ", "", "40.00", ""},
                          {"銷售編號:", "", "", "", "", "總佣金: ", "", "8.00", ""},
                          {"由: 1001", "至: ", "1006", "", "", "總數量: ", "", "4", ""}}));
    // The payment row of the last sale lies seven rows from the end.
    EXPECT_EQ(shown[shown.size() - 7], (QStringList{"", "", "", "收款方式:", "現金付款", "", "總額: ", "33.00", ""}));

    // A title click sorts nothing: it would tear the sales from their subtotals.
    emit window.grid->findChild<QTableView*>()->horizontalHeader()->sectionClicked(8);
    EXPECT_EQ(gridRows(*window.grid), shown);
}

TEST_F(ReportWindowsTest, ProductWindowListsItsLinesAndSortsWithTotalsLast)
{
    TProductReportForm window(nullptr);
    window.setProduct(shop.apple);
    EXPECT_EQ(window.subject->text(), "蘋果 (編號: P1 條碼: P1)");
    // setProduct only fills the subject; the grid keeps its two rows until the query runs.
    EXPECT_EQ(window.grid->rowCount(), 2); // not run until "查詢 F4"
    window.fromDate->setMoment(at(0, 0));
    window.toDate->setMoment(at(23, 59, 59));
    ScriptedDialogs none;
    window.soAction->trigger();
    // Totals: 3 lines, quantity 2 + 1 + 1 = 4, amount 40 and 28.00.
    EXPECT_EQ(gridRows(*window.grid),
              (Rows{{"2026/03/10", "1001", "陳先生 (C001)", "3.00", "10.00", "2", "20.00", "14.00"},
                    {"2026/03/10", "1002", "", "3.00", "10.00", "1", "10.00", "7.00"},
                    {"2026/03/10", "1006", "陳先生 (C001)", "3.00", "10.00", "1", "10.00", "7.00"},
                    {"", "", "", "總數", "3", "4", "40", "28.00"}}));
    // Column 0, left out of gridRows, holds sale 1001's moment as seconds since the epoch.
    EXPECT_EQ(window.grid->cell(0, 1), QString::number(at(10, 0).toSecsSinceEpoch()));
    emit window.grid->findChild<QTableView*>()->horizontalHeader()->sectionClicked(8);
    // After two clicks on column 8, 1001 is first again and the totals row is still last.
    emit window.grid->findChild<QTableView*>()->horizontalHeader()->sectionClicked(8);
    EXPECT_EQ(gridRows(*window.grid).front()[1], "1001");
    EXPECT_EQ(gridRows(*window.grid).back()[3], "總數");

    // Nothing in the period: titles alone, no message.
    window.fromDate->setMoment(at(0, 0, 0, 40));
    window.toDate->setMoment(at(0, 0, 0, 40));
    window.soActionExecute();
    EXPECT_EQ(window.grid->rowCount(), 1);
}

TEST_F(ReportWindowsTest, ProductPickerSetsTheProductWithoutRunning)
{
    TProductReportForm window(nullptr);
    auto pick = onNextModal(&window, [](QDialog& dialog) {
        auto& picker = dynamic_cast<TProductListForm&>(dialog);
        picker.grid->setSelectedRow(rowOf(*picker.grid, 2, "P3"));
        picker.accept();
    });
    window.selectProductButtonClick();
    // The picker sets reportProduct to orange but does not run the window.
    EXPECT_EQ(window.reportProduct, shop.orange);
    EXPECT_EQ(window.grid->rowCount(), 2);
}

TEST_F(ReportWindowsTest, ProductEditorOpensTheWindowOfItsProductAndKeepsItsPendingChanges)
{
    ScreenOpeners openers;
    openers.productSalesReport = openProductSalesReport;
    ScreenOpenersScope scope(openers);
    TProductForm editor(nullptr);
    editor.productRef = shop.apple;
    editor.productToForm(shop.apple);
    editor.findChild<QLineEdit*>(QStringLiteral("quantity"))->setText("10");
    editor.findChild<QLineEdit*>(QStringLiteral("price"))->setText("2");
    // The discount tier exists only in the editor's grid, not in the database.
    editor.addDiscountButtonClick(); // a tier kept in the editor until the product is stored
    QString subject;
    int rows = 0;
    auto script = onNextModal(&editor, [&](QDialog& dialog) {
        auto& window = dynamic_cast<TProductReportForm&>(dialog);
        subject = window.subject->text();
        rows = window.grid->rowCount();
        dialog.reject();
    });
    ScriptedDialogs none;
    editor.findChild<QPushButton*>(QStringLiteral("reportButton"))->click();
    EXPECT_TRUE(script.ran());
    EXPECT_EQ(subject, "蘋果 (編號: P1 條碼: P1)");
    // The window opens unrun, the editor's tier row is still there, and no Discount record was
    // written.
    EXPECT_EQ(rows, 2); // waits for "查詢 F4"
    // the tier is still kept
    EXPECT_EQ(editor.findChild<StringGrid*>(QStringLiteral("grid"))->rowCount(), 2);
    dbCursor<Discount> tiers;
    EXPECT_EQ(tiers.select(), 0u); // nothing written by the window
}

TEST_F(ReportWindowsTest, CommissionReportDrillsDownToTheEmployeeWindow)
{
    TReportForm form(nullptr);
    form.fromDate->setMoment(at(0, 0));
    form.toDate->setMoment(at(23, 59, 59));
    ScriptedDialogs none;
    form.employeeSaleActionExecute();
    QString subject;
    int rows = 0;
    auto script = onNextModal(&form, [&](QDialog& dialog) {
        auto& window = dynamic_cast<TEmployeeReportForm&>(dialog);
        subject = window.subject->text();
        rows = window.grid->rowCount();
        dialog.reject();
    });
    // Row 3 of the commission report belongs to 何明, and a double-click there opens his window with
    // its rows.
    form.gridDblClickCell(2, 3);
    EXPECT_EQ(subject, "員工: 何明 (編號: 2)");
    EXPECT_GT(rows, 1);
    // "非員工" opens nothing.
    form.gridDblClickCell(2, 1);
}

// The product editor's window covers the last 30 days up to the moment it was built; the employee editor's runs
// at once over today so far.
TEST_F(ReportWindowsTest, EditorsReportWindowsCoverTheirDefaultPeriods)
{
    const FixedClock clock(at(10, 30));
    ClockScope clockScope(clock);
    ScreenOpeners openers;
    openers.employeeSalesReport = openEmployeeSalesReport;
    openers.productSalesReport = openProductSalesReport;
    ScreenOpenersScope scope(openers);
    ScriptedDialogs none;

    TProductForm product(nullptr);
    product.productRef = shop.orange; // as the product list's change does
    product.productToForm(shop.orange);
    QDateTime from, to;
    auto productWindow = onNextModal<TProductReportForm>(&product, [&](TProductReportForm& window) {
        from = window.fromDate->moment();
        to = window.toDate->moment();
        window.reject();
    });
    product.reportButtonClick();
    // The product window starts at midnight 30 days before the fixture day and ends at the clock's
    // 10:30.
    EXPECT_EQ(from, QDateTime(QDate(2026, 2, 8), QTime(0, 0)));
    EXPECT_EQ(to, at(10, 30));

    TEmployeeForm employee(nullptr);
    EXPECT_TRUE(employee.productButton->isEnabled());
    employee.employee = shop.wong;
    QString subject;
    Rows shown;
    auto employeeWindow = onNextModal<TEmployeeReportForm>(&employee, [&](TEmployeeReportForm& window) {
        subject = window.subject->text();
        shown = gridRows(*window.grid);
        window.reject();
    });
    employee.productButtonClick();
    EXPECT_EQ(subject, "員工: 黃文 (編號: 1)");
    // Sale 1001 at 10:00 is in; 1002 at 11:00 is after the moment the window was built.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().front(), "1001");
    // Only sale 1001 falls before 10:30: one sale, quantity 3.
    EXPECT_EQ(shown.back(), (QStringList{"由: 1001", "至: ", "1001", "", "", "總數量: ", "", "3", ""}));
}

TEST_F(ReportWindowsTest, EditorsOpenersNeverEndTheEditorsTransaction)
{
    const KeptTransaction openSale; // a customer added for the sale screen's open sale stays in its transaction
    addCustomer("N9", "未存");
    // Scripting a parentless modal catches the window, which the opener shows without a parent.
    auto shown = onNextModal(nullptr, [](QDialog& dialog) { dialog.reject(); });
    ScriptedDialogs answers{DialogAnswer::ok};
    openEmployeeSalesReport(nullptr, shop.wong); // today: no sale, "沒有資料."
    // The rollback drops the uncommitted customer. Finding only the two stored customers shows the
    // opener committed nothing.
    database.rollback();
    dbCursor<Customer> customers;
    customers.select();
    EXPECT_EQ(customers.recordCount(), 2u);
}

} // namespace
