/*
 * Tests the report screen TReportForm against the fixture's shop data. Each test opens the screen
 * on the fixture's day and runs a report through an action, a button or a direct handler call,
 * then checks the caption, reportType, textCols and grid rows. Double-clicks drill down between
 * customer, product and product-customer views. The tests also check that a refused time box, a
 * cancelled picker or an empty result leaves the screen as it was. ScriptedDialogs holds answers
 * for message boxes and records the texts asked, and onNextModal scripts the next modal dialog
 * opened under a parent.
 */
#include "catalogue/customer_form.h"
#include "catalogue/customer_list_form.h"
#include "engine/db_exception.h"
#include "platform/clock.h"
#include "platform/grid.h"
#include "report_fixture.h"
#include "reports/no_sale_form.h"
#include "reports/report_form.h"
#include "reports/report_screen.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/screen_openers.h"
#include "ui/transaction_free_wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <functional>

namespace {

using Rows = std::vector<QStringList>;

class ReportFormTest : public ReportTest
{
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        shop = addShop();
        // Committing here makes the shop data stored, so the tests that roll back and reopen the
        // database count customers against it.
        database.commit();
    }

    // The screen on the fixture's day.
    std::unique_ptr<TReportForm> openScreen(bool endsReads = true)
    {
        // The default endsReads is true; the engine-error test passes false while an editor's
        // transaction is kept open.
        auto form = std::make_unique<TReportForm>(nullptr, endsReads);
        // The span covers the whole fixture day, the same start and end the date pickers default
        // to for today.
        form->fromDate->setMoment(at(0, 0));
        form->toDate->setMoment(at(23, 59, 59));
        return form;
    }
    static void clickTitle(StringGrid& grid, int col)
    {
        // Emitting sectionClicked stands in for a click on column col's title, so the header need
        // not be shown on screen.
        emit grid.findChild<QTableView*>()->horizontalHeader()->sectionClicked(col);
    }
    static int customerCount()
    {
        // A fresh cursor's select returns the number of stored customers.
        dbCursor<Customer> customers;
        return int(customers.select());
    }

    Shop shop;
};

TEST_F(ReportFormTest, StartsEmptyWithTodayAndItsTimeBoxes)
{
    // With the fixed clock as "today", the pickers default to that day's 00:00 and 23:59:59,
    // whatever the clock's time of day.
    const FixedClock clock(QDateTime(QDate(2026, 5, 4), QTime(15, 30)));
    ClockScope scope(clock);
    TReportForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), "報表");
    EXPECT_EQ(form.fromDate->moment(), QDateTime(QDate(2026, 5, 4), QTime(0, 0)));
    EXPECT_EQ(form.toDate->moment(), QDateTime(QDate(2026, 5, 4), QTime(23, 59, 59)));
    EXPECT_EQ(form.fromTime->text(), "00:00");
    EXPECT_EQ(form.toTime->text(), "23:59");
    EXPECT_EQ(form.reportType, 2);
    EXPECT_EQ(form.textCols, 0);
    EXPECT_EQ(form.grid->colCount(), 1);
}

TEST_F(ReportFormTest, CustomerSalesDrillDownToProductsAndTheirCustomers)
{
    auto form = openScreen();
    ScriptedDialogs none;
    form->customerAction->trigger();
    EXPECT_EQ(form->windowTitle(), "客戶銷售報表");
    EXPECT_EQ(form->reportType, 4);
    // Five rows: the title row, three customers (非客戶, 陳先生, 李小姐) and the totals row.
    EXPECT_EQ(form->grid->rowCount(), 5);
    // Amount columns are right-aligned and the name column left-aligned.
    EXPECT_EQ(form->grid->colAlignment(3), Qt::AlignRight);
    EXPECT_EQ(form->grid->colAlignment(2), Qt::AlignLeft);

    // A double-click in column 1 on a customer's row drills down to that customer's products as
    // reportType 8.
    form->gridDblClickCell(1, rowOf(*form->grid, 1, "陳先生"));
    EXPECT_EQ(form->reportType, 8);
    EXPECT_EQ(form->windowTitle(), "客戶 '陳先生' 銷售貨品報表");
    EXPECT_EQ(gridRows(*form->grid), (Rows{{"蘋果", "P1", "3.00", "10.00", "3", "30.00", "21.00"},
                                           {"總數:", "1", "", "", "3", "30.00", "21.00"}}));
    // The drill-down does not leave the customer in reportCustomer.
    EXPECT_FALSE(form->reportCustomer.has_value());

    // Row 1 is the first data row, apple, so this drills down to apple's customers as reportType
    // 6.
    form->gridDblClickCell(1, 1);
    EXPECT_EQ(form->reportType, 6);
    EXPECT_EQ(form->windowTitle(), "貨品 '蘋果' 客戶報表");
    // The walk-in row has code 0. Totals: 2 rows, quantity 1 + 3 = 4, amount 10.00 + 30.00 =
    // 40.00.
    EXPECT_EQ(gridRows(*form->grid), (Rows{{"非客戶", "0", "0", "1", "10.00"},
                                           {"陳先生", "C001", "3", "3", "30.00"},
                                           {"總數:", "2", "3", "4", "40.00"}}));

    // New dates and "查詢": the same product's customers for the next day.
    form->fromDate->setMoment(at(0, 0, 0, 1));
    form->toDate->setMoment(at(0, 0, 0, 1));
    // 查詢 reruns reportType 6 for the same product over the new span. On that day 陳先生 bought one
    // apple.
    form->queryButtonClick();
    EXPECT_EQ(gridRows(*form->grid), (Rows{{"陳先生", "C001", "3", "1", "10.00"}, {"總數:", "1", "3", "1", "10.00"}}));
    // Titles and totals rows do nothing.
    form->gridDblClickCell(1, 0);
    // Row 0 is the title row and row 2 is now the totals row. Neither one drills down, so
    // reportType stays 6.
    form->gridDblClickCell(1, 2);
    EXPECT_EQ(form->reportType, 6);
}

TEST_F(ReportFormTest, WalkInRowDrillsDownToTheSalesWithoutACustomer)
{
    auto form = openScreen();
    ScriptedDialogs none;
    form->customerActionExecute();
    // The walk-in row drills down to the sales made without a customer: one apple, 10.00.
    form->gridDblClickCell(1, rowOf(*form->grid, 1, "非客戶"));
    EXPECT_EQ(gridRows(*form->grid), (Rows{{"蘋果", "P1", "3.00", "10.00", "1", "10.00", "7.00"},
                                           {"總數:", "1", "", "", "1", "10.00", "7.00"}}));
    // The next run counts every customer again.
    form->queryButtonClick();
    // Column 2 of the totals row counts the products. Here 2 (apple and orange), not 1, shows the
    // walk-in filter is gone.
    EXPECT_EQ(form->grid->cell(2, form->grid->rowCount() - 1), "2");
}

TEST_F(ReportFormTest, TitleSortKeepsTheTotalsRowLast)
{
    auto form = openScreen();
    ScriptedDialogs none;
    form->customerActionExecute();
    // Column 5 is the amount: 非客戶 10.00, 陳先生 30.00, 李小姐 200.00. The first click sorts ascending,
    // so 非客戶 is first and 李小姐 third.
    clickTitle(*form->grid, 5);
    EXPECT_EQ(gridRows(*form->grid).front()[0], "非客戶");
    EXPECT_EQ(gridRows(*form->grid)[2][0], "李小姐");
    // The second click reverses the order, and the totals row stays last either way.
    clickTitle(*form->grid, 5);
    EXPECT_EQ(gridRows(*form->grid).front()[0], "李小姐");
    EXPECT_EQ(gridRows(*form->grid).back(), (QStringList{"總數:", "3", "15.50", "6", "240.00"}));

    // One data row: nothing to sort. The detail never sorts.
    form->gridDblClickCell(1, rowOf(*form->grid, 1, "陳先生"));
    const Rows before = gridRows(*form->grid);
    clickTitle(*form->grid, 1);
    EXPECT_EQ(gridRows(*form->grid), before);
    // The detail asks for its order, so one answer is queued before it runs.
    none.answer(DialogAnswer::yes);
    form->invoiceReportExecute();
    const Rows detail = gridRows(*form->grid);
    clickTitle(*form->grid, 1);
    EXPECT_EQ(gridRows(*form->grid), detail);
}

TEST_F(ReportFormTest, BadTimeOrNoSalesRunNothing)
{
    auto form = openScreen();
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        // 25:00 is not a valid hh:mm, so the run stops at the message.
        form->toTime->setText("25:00");
        form->soButtonClick();
        EXPECT_EQ(dialogs.askedTexts(), QStringList({"時間錯誤."}));
        EXPECT_EQ(form->reportType, 2);
    }
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        form->toTime->setText("23:59");
        // Thirty days on, the payment report finds nothing. The grid keeps only its title row, and
        // textCols keeps the 0 from before.
        form->fromDate->setMoment(at(0, 0, 0, 30));
        form->toDate->setMoment(at(0, 0, 0, 30));
        form->salePaymentActionExecute();
        EXPECT_EQ(dialogs.askedTexts(), QStringList({"沒有資料."}));
        EXPECT_EQ(form->grid->rowCount(), 1);
        EXPECT_EQ(form->grid->cell(1, 0), "銷售類別");
        EXPECT_EQ(form->textCols, 0); // kept from before
    }
}

// A refused time box changes nothing on the screen: not the caption, the report type, the rows nor a drill-down's
// filters; the next "貨品銷售" then covers every customer's sales.
TEST_F(ReportFormTest, ARefusedTimeBoxChangesNothing)
{
    using Step = std::function<void(TReportForm&)>;
    // Each case first shows one report, then runs a second that meets the bad time box.
    struct Case
    {
        const char* what;
        Step shown;   // the report on screen before
        Step refused; // run with a time box that is not hh:mm
    };
    const Step customers = [](TReportForm& form) { form.customerAction->trigger(); };
    const Step products = [](TReportForm& form) { form.soButtonClick(); };
    const Step appleCustomers = [](TReportForm& form) {
        form.soButtonClick();
        form.gridDblClickCell(1, rowOf(*form.grid, 1, "蘋果"));
    };
    // The refused run is a customer drill-down, a product drill-down, the customer report (F4) or
    // 查詢 over one product's customers.
    const Case cases[] = {
        {"customer drill-down", customers,
         [](TReportForm& form) { form.gridDblClickCell(1, rowOf(*form.grid, 1, "陳先生")); }},
        {"product drill-down", products,
         [](TReportForm& form) { form.gridDblClickCell(1, rowOf(*form.grid, 1, "蘋果")); }},
        {"F4", products, customers},
        {"查詢 on one product's customers", appleCustomers, [](TReportForm& form) { form.queryButtonClick(); }},
    };
    // The product sales of the whole day. Totals: 2 products, quantity 4 + 2 = 6, amount 40.00 +
    // 200.00 = 240.00, and 28.00 + 100.00 = 128.00.
    const Rows allSales = {{"蘋果", "P1", "3.00", "10.00", "4", "40.00", "28.00"},
                           {"橙", "P3", "50.00", "100.00", "2", "200.00", "100.00"},
                           {"總數:", "2", "", "", "6", "240.00", "128.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto form = openScreen();
        {
            // The shown report runs in its own scope, so the refusal gets a fresh script holding
            // only its ok.
            ScriptedDialogs none;
            c.shown(*form);
        }
        const QString caption = form->windowTitle();
        const int type = form->reportType;
        const Rows shown = gridRows(*form->grid);
        // The product oid is kept so the check can show a refused product drill-down did not set
        // reportProduct.
        const oid_t product = form->reportProduct.getOid();
        // 24:00 is refused just as 25:00 is.
        form->toTime->setText("24:00");
        {
            ScriptedDialogs refusal{DialogAnswer::ok};
            c.refused(*form);
            EXPECT_EQ(refusal.askedTexts(), QStringList({"時間錯誤."}));
        }
        EXPECT_EQ(form->windowTitle(), caption);
        EXPECT_EQ(form->reportType, type);
        EXPECT_EQ(gridRows(*form->grid), shown);
        EXPECT_FALSE(form->reportCustomer.has_value());
        EXPECT_EQ(form->reportProduct.getOid(), product);

        form->toTime->setText("23:59");
        ScriptedDialogs none;
        // With a valid time, the product report must list every sale again, so no filter from the
        // refused run remains.
        form->soButtonClick();
        EXPECT_EQ(form->windowTitle(), "貨品銷售報表");
        EXPECT_EQ(form->reportType, 8);
        EXPECT_EQ(gridRows(*form->grid), allSales);
    }
}

TEST_F(ReportFormTest, DetailAsksForItsOrderAndQueryLeavesItAlone)
{
    auto form = openScreen();
    // The order question is answered no, and the first data cell is sale 1003.
    ScriptedDialogs dialogs{DialogAnswer::no};
    form->invoiceReport->trigger();
    EXPECT_EQ(dialogs.askedTexts(), QStringList({"請選擇排序資料:"}));
    EXPECT_EQ(form->windowTitle(), "銷售詳表");
    EXPECT_EQ(form->reportType, 13);
    EXPECT_EQ(form->textCols, 6);
    EXPECT_EQ(form->grid->cell(1, 1), "1003");
    form->fromDate->setMoment(at(0, 0, 0, 1));
    // 查詢 after a date change does not rerun the detail, so the first cell stays 1003.
    form->queryButtonClick();
    EXPECT_EQ(form->grid->cell(1, 1), "1003");
}

TEST_F(ReportFormTest, StatementOfTheCustomerPicked)
{
    auto form = openScreen();
    ScriptedDialogs none;
    // The picker selects the row whose column 2 holds C002 and accepts it.
    auto pick = onNextModal(form.get(), [](QDialog& dialog) {
        auto& picker = dynamic_cast<TCustomerListForm&>(dialog);
        picker.grid->setSelectedRow(rowOf(*picker.grid, 2, "C002"));
        picker.accept();
    });
    // The statement shares reportType 13 with the detail. Its last row carries the customer's
    // totals: quantity 2, amount 200.00.
    form->monthButtonClick();
    EXPECT_EQ(form->windowTitle(), "C002 月結單");
    EXPECT_EQ(form->reportType, 13);
    EXPECT_EQ(gridRows(*form->grid).back(), (QStringList{"", "", "總數量: ", "2", "", "總金額: ", "200.00"}));

    // Cancelled: nothing changes.
    auto cancel = onNextModal(form.get(), [](QDialog& dialog) { dialog.reject(); });
    form->customerActionExecute();
    form->monthButtonClick();
    EXPECT_EQ(form->reportType, 4);
    EXPECT_EQ(form->windowTitle(), "客戶銷售報表");
}

// The stock, income and slow-moving reports run from their own buttons: "查詢" reruns none of them, whatever the
// dates now say.
TEST_F(ReportFormTest, ReportsOfTheirOwnButtonsAreNotRunAgainByQuery)
{
    auto form = openScreen();
    struct Case
    {
        const char* what;
        std::function<void()> run;
        int reportType;
        QString caption;
        // textCols -1 marks a report that finds nothing and asks 沒有資料.
        int textCols; // -1: nothing found, "沒有資料."
    };
    const Case cases[] = {
        {"out of stock", [&] { form->lackAction->trigger(); }, 12, "缺貨報表", -1},
        {"opening stock", [&] { form->initStockButton->click(); }, 15, "期初存貨報表", 4},
        {"discontinued", [&] { form->stopStockButton->click(); }, 17, "停銷存貨報表", -1},
        {"stock by category", [&] { form->categoryStockButton->click(); }, 22, "貨品類別存貨報表", 1},
        {"income and expense", [&] { form->expenseAction->trigger(); }, 14, "收支報表", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->fromDate->setMoment(at(0, 0));
        // Resetting to the fixture day and textCols 0 keeps one case's state from passing the
        // next.
        form->textCols = 0;
        ScriptedDialogs dialogs;
        if (c.textCols < 0)
            dialogs.answer(DialogAnswer::ok);
        c.run();
        EXPECT_EQ(form->reportType, c.reportType);
        EXPECT_EQ(form->windowTitle(), c.caption);
        // max(-1, 0) = 0: a report that finds nothing leaves textCols at the 0 set above.
        EXPECT_EQ(form->textCols, std::max(c.textCols, 0));
        EXPECT_EQ(dialogs.askedTexts(), c.textCols < 0 ? QStringList{"沒有資料."} : QStringList());
        // Rows from row 0 include the titles, so the check covers the whole grid.
        const Rows shown = gridRows(*form->grid, 0);
        // Moving the start a day on would change any report rerun over the period, so an unchanged
        // grid shows 查詢 ran nothing.
        form->fromDate->setMoment(at(0, 0, 0, 1));
        form->queryButtonClick();
        EXPECT_EQ(gridRows(*form->grid, 0), shown);
    }

    // The income report's top row is drawn like its other rows, and never sorts.
    EXPECT_EQ(form->grid->colours().captionBackground, form->palette().color(QPalette::Base));
    const Rows income = gridRows(*form->grid, 0);
    clickTitle(*form->grid, 3);
    EXPECT_EQ(gridRows(*form->grid, 0), income);
    ScriptedDialogs none;
    form->fromDate->setMoment(at(0, 0));
    form->customerActionExecute();
    // After the customer report, captionBackground is an invalid colour again.
    EXPECT_FALSE(form->grid->colours().captionBackground.isValid());
    // F2 runs the product sales.
    form->productSaleAction->trigger();
    EXPECT_EQ(form->reportType, 8);
    EXPECT_EQ(form->windowTitle(), "貨品銷售報表");
}

TEST_F(ReportFormTest, SlowMovingGoodsAfterTheirOptions)
{
    auto form = openScreen();
    ScriptedDialogs none;
    form->customerActionExecute();
    const Rows customers = gridRows(*form->grid, 0);
    // Cancelled: the grid keeps the last report.
    auto cancel = onNextModal<TNoSaleForm>(form.get(), [](TNoSaleForm& options) { options.NoAction->trigger(); });
    form->slowButton->click();
    // The caption and reportType switch to the slow-moving report even when it is cancelled, while
    // the rows stay those of the customer report.
    EXPECT_EQ(form->windowTitle(), "滯銷報表");
    EXPECT_EQ(form->reportType, 23);
    EXPECT_EQ(gridRows(*form->grid, 0), customers);

    // Every category, stock or not, unsold since the fixture's day began: the product never sold.
    auto all = onNextModal<TNoSaleForm>(form.get(), [](TNoSaleForm& options) {
        options.category->setCurrentIndex(0);
        options.showStockOnly->setChecked(false);
        options.transDate->setDate(QDate(2026, 3, 10));
        options.YesAction->trigger();
    });
    form->slowButton->click();
    EXPECT_EQ(form->textCols, 4);
    // Only P4 (梨) went unsold: one data row of zeros, with textCols 4.
    EXPECT_EQ(gridRows(*form->grid), (Rows{{"", "", "P4", "梨", "0", "0", "0"}, {"總數:", "1", "", "", "", "0", "0"}}));
}

// From the main menu every run ends its read, one that found nothing too: a change pending before it is stored.
TEST_F(ReportFormTest, EveryRunEndsItsReadAlsoAnEmptyOne)
{
    // The loop runs once with sales found and once on an empty span, 30 days on.
    for (const bool found : {true, false}) {
        SCOPED_TRACE(found);
        const int before = customerCount();
        {
            // The customer is added uncommitted before the screen opens. Codes R1 and R2 keep the
            // two passes apart.
            addCustomer(found ? "R1" : "R2", "待存");
            auto form = openScreen();
            if (!found) {
                form->fromDate->setMoment(at(0, 0, 0, 30));
                form->toDate->setMoment(at(0, 0, 0, 30));
            }
            ScriptedDialogs dialogs;
            if (!found)
                dialogs.answer(DialogAnswer::ok);
            form->customerActionExecute();
            EXPECT_EQ(form->grid->rowCount() > 1, found);
        }
        // The rollback runs after the screen is destroyed. Finding one more stored customer after
        // the reopen shows the run itself committed the pending change.
        database.rollback();
        database.close();
        openDatabase();
        EXPECT_EQ(customerCount(), before + 1);
    }
}

// Opened over an editor's pending changes, a run broken by an engine error shows it and leaves them pending: a
// later commit stores them whole, a rollback none.
TEST_F(ReportFormTest, AnEngineErrorHalfWayLeavesTheEditorsChangesPending)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        const int before = customerCount();
        {
            // The kept transaction holds the editor's change open while the screen runs.
            const KeptTransaction openSale; // as the sale screen keeps a customer added for its open sale
            addCustomer(keep ? "N1" : "N2", "新客");
            auto form = openScreen(false);
            ScriptedDialogs dialogs{DialogAnswer::ok};
            form->customerActionExecute();
            ASSERT_GT(form->grid->rowCount(), 1);
            // The run reads the customer sales and then throws an engine error halfway.
            form->showReport([&]() -> ReportRun {
                customerSalesReport(fixtureDay(), {});
                throw dbException(0, "broken", 0);
            });
            // Exactly one message (the error) is shown, and the grid drops back to its title row.
            EXPECT_EQ(dialogs.asked().size(), 1u);
            EXPECT_EQ(form->grid->rowCount(), 1);
        }
        // Only the test's own commit or rollback decides the customer's fate: before + 1 or
        // before.
        if (keep)
            database.commit();
        else
            database.rollback();
        database.close();
        openDatabase();
        EXPECT_EQ(customerCount(), before + (keep ? 1 : 0));
    }
}

TEST_F(ReportFormTest, CustomerEditorOpensTheProductsOfTheStoredCustomer)
{
    ScreenOpeners openers;
    openers.customerProductReport = openCustomerProductReport;
    // The scope routes the editor's product button to openCustomerProductReport.
    ScreenOpenersScope scope(openers);
    TCustomerForm editor(nullptr);
    // The button is enabled even for a customer not yet stored; clicking it then opens nothing.
    EXPECT_TRUE(editor.productButton->isEnabled());
    // A new customer not yet stored: nothing happens.
    editor.productButtonClick();

    editor.customerToForm(shop.lee);
    // 李小姐 is loaded and C001 is then typed, so the report must follow the loaded customer: her
    // single orange sale.
    editor.id->setText("C001"); // the typed code does not choose the customer
    QString caption;
    Rows shown;
    // The caption and rows are read inside the modal loop, before the dialog is rejected.
    auto script = onNextModal(&editor, [&](QDialog& dialog) {
        auto& form = dynamic_cast<TReportForm&>(dialog);
        caption = form.windowTitle();
        shown = gridRows(*form.grid);
        dialog.reject();
    });
    ScriptedDialogs none;
    editor.productButtonClick();
    EXPECT_EQ(caption, "客戶 '李小姐' 貨品銷售報表");
    EXPECT_EQ(shown, (Rows{{"橙", "P3", "50.00", "100.00", "2", "200.00", "100.00"},
                           {"總數:", "1", "", "", "2", "200.00", "100.00"}}));
}

} // namespace
