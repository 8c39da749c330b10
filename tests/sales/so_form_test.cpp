/*
 * Tests the sale screen TSOForm end to end: its controls and stored grid widths, the rights it
 * takes from the employee's permission words, and saving a sale. Saving covers the refusal checks
 * in order, what one commit stores, the till, sale numbering and the reset for the next sale.
 * Other groups cover cancelling and closing, the received amount and change, keypad and function
 * keys, showing a stored sale, and printing receipts. RecordingReceipts stands in for receipt
 * output to capture each copy. SOFormFaultTest runs the screen over a fault-injecting disk to
 * check that a sale is stored whole or not at all. Modal screens are answered by ScriptedDialogs
 * and onNextModal scripts set up before the action that opens them.
 */
#include "catalogue/customer_form.h"
#include "catalogue/customer_list_form.h"
#include "catalogue/employee_list_form.h"
#include "catalogue/product_list_form.h"
#include "engine/db_cursor.h"
#include "engine/db_exception.h"
#include "platform/desktop.h"
#include "platform/print_canvas.h"
#include "sale_screen_fixture.h"
#include "sales/receipt_output.h"
#include "sales/si_form.h"
#include "sales/so_list_form.h"
#include "shop/zorvo_cursor.h"
#include "support/faulty_file_ops.h"
#include "support/modal_script.h"
#include "support/pdf_text.h"
#include "support/qt_print.h"
#include "support/scripted_dialogs.h"
#include "support/window_focus.h"
#include "ui/screen_openers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <vector>

namespace {

// Keeps every receipt copy the screen prints, with the number of stored sales at the moment it printed.
class RecordingReceipts : public ReceiptOutput
{
public:
    // The scope member is initialised with the object itself, so these receipts receive the
    // screen's copies for as long as the object lives.
    RecordingReceipts() : m_scope(*this) {}

    // Each copy is kept with its printer index and the number of stored sales at print time. That
    // count lets a test tell whether printing came before or after the sale's insert.
    PrintStatus print(const PrintCanvas& canvas, const POSReceiptSetup& setup) override
    {
        copies.push_back(canvas);
        printers.push_back(setup.printer);
        dbCursor<SaleOrder> sales;
        // select returns the number of records found, which here is the count of stored sales.
        salesStoredWhenPrinted.push_back(int(sales.select()));
        return {};
    }

    // Gathers the text and text-box operations of a copy's first page in drawing order; at throws
    // when the copy does not exist.
    QStringList texts(std::size_t copy) const
    {
        QStringList texts;
        for (const CanvasOperation& op : copies.at(copy).page(0).operations)
            if (op.kind == CanvasOperationKind::text || op.kind == CanvasOperationKind::textBox)
                texts.append(op.text);
        return texts;
    }

    std::vector<PrintCanvas> copies;
    std::vector<int> printers;
    std::vector<int> salesStoredWhenPrinted;

private:
    ReceiptOutputScope m_scope;
};

class SOFormTest : public SaleScreenTest
{
protected:
    void SetUp() override
    {
        SaleScreenTest::SetUp();
        // Tea sells at 25 with 100 in stock; cake sells at 60 with 10 in stock, which the tests
        // rely on for prices and stock checks.
        tea = addProduct({QStringLiteral("A001"),
                          QStringLiteral("4710001"),
                          QStringLiteral("綠茶"),
                          QStringLiteral("瓶"),
                          25,
                          20,
                          100,
                          12,
                          {}});
        cake = addProduct({QStringLiteral("B002"),
                           QStringLiteral("4710002"),
                           QStringLiteral("蛋糕"),
                           QStringLiteral("件"),
                           60,
                           50,
                           10,
                           30,
                           {}});
        members = addCustomerCategory(QStringLiteral("會員"), 10);
        // The customer starts with a mark of 500, which a saved sale raises by its amount.
        customerRef = addCustomer({QStringLiteral("C001"), QStringLiteral("王小明"), members,
                                   QStringLiteral("2345 6789"), QStringLiteral("九龍"), QStringLiteral("彌敦道 1 號"),
                                   QStringLiteral("三樓"), QStringLiteral("A 室"), 500});
        database.commit();
    }

    // Chooses the sale's customer by the code typed on the customer tab. Before the first line, so that the
    // customer's percentage prices none of the lines.
    static void chooseCustomer(TSOForm& form)
    {
        // No dialog is expected; an unexpected one would be left unanswered by this empty script.
        ScriptedDialogs none;
        controls(form).customerId->setText(QStringLiteral("C001"));
        // The key press looks up the typed code and fills in the customer's name, which the
        // assertion checks.
        form.customerIdKeyPress();
        ASSERT_EQ(controls(form).customer->text(), QStringLiteral("王小明"));
    }

    // What the pole display was sent, one (lamp, text) per call.
    std::vector<std::pair<int, QByteArray>> poleCalls() const
    {
        // Only calls to the display port count; the drawer and other serial devices are skipped.
        std::vector<std::pair<int, QByteArray>> calls;
        for (const FakeSerialPorts::Call& call : devices.serial.calls) {
            if (call.port != kDisplayPort)
                continue;
            // ESC s <lamp digit>, then ESC Q A, a blank, the text and CR.
            calls.emplace_back(call.bytes.at(2) - '0', call.bytes.mid(7, call.bytes.size() - 8));
        }
        return calls;
    }

    // Counts the sale records, committed or still in the open transaction.
    static int storedSales()
    {
        dbCursor<SaleOrder> sales;
        return int(sales.select());
    }

    dbReference<Product> tea;
    dbReference<Product> cake;
    dbReference<CustomerCategory> members;
    dbReference<Customer> customerRef;
};

// --- Controls ----------------------------------------------------------------------------------------------

TEST_F(SOFormTest, ActionButtonsShowTheirActions)
{
    auto form = openSaleScreenForTest();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("銷售貨品表格"));
    // Each pair puts a button next to its action; the button must show its action's caption.
    const std::pair<QAction*, QPushButton*> buttons[] = {
        {controls(*form).helpAction, controls(*form).helpButton},
        {controls(*form).insertItemAction, controls(*form).insertItemButton},
        {controls(*form).selectCustomerAction, controls(*form).selectButton},
        {controls(*form).historyAction, controls(*form).insertButton},
        {controls(*form).reportAction, controls(*form).saleReportButton},
        {controls(*form).drawerAction, controls(*form).BitBtn1},
        {controls(*form).saveAction, controls(*form).saveButton},
        {controls(*form).printAction, controls(*form).poPrint},
        {controls(*form).cancelAction, controls(*form).cancelButton},
    };
    for (const auto& [action, button] : buttons) {
        SCOPED_TRACE(action->objectName().toStdString());
        EXPECT_EQ(button->text(), action->text());
    }
    EXPECT_EQ(controls(*form).drawerAction->toolTip(), QStringLiteral("開啟收銀機"));
}

TEST_F(SOFormTest, TheTotalsStartAtZero)
{
    auto form = openSaleScreenForTest();
    // Every amount field starts at "0", while the quantity starts at "1".
    for (QLineEdit* edit :
         {controls(*form).orgAmount, controls(*form).totalAmount, controls(*form).receive, controls(*form).change,
          controls(*form).totalCount, controls(*form).discount, controls(*form).discountPrice, controls(*form).mark})
        EXPECT_EQ(edit->text(), QStringLiteral("0")) << edit->objectName().toStdString();
    EXPECT_EQ(controls(*form).quantity->text(), QStringLiteral("1"));
    EXPECT_EQ(controls(*form).deleteItemButton->toolTip(), QStringLiteral("減貨品"));
    EXPECT_EQ(controls(*form).PageControl1->count(), 4);
    EXPECT_EQ(controls(*form).PageControl1->tabText(0), QStringLiteral("銷售資料"));
    EXPECT_EQ(controls(*form).PageControl1->tabText(3), QStringLiteral("備註"));
    EXPECT_EQ(controls(*form).PageControl1->currentIndex(), 0);
    EXPECT_EQ(controls(*form).receiptType->count(), 2);
    EXPECT_EQ(controls(*form).receiptType->itemText(1), QStringLiteral("A4 列印機"));

    // Typed barcodes, quantities and sale numbers show in upper case.
    QTest::keyClicks(controls(*form).barcode, QStringLiteral("ab12"));
    EXPECT_EQ(controls(*form).barcode->text(), QStringLiteral("AB12"));
}

TEST_F(SOFormTest, TheLineGridHasItsCaptionsAndTheStoredWidths)
{
    auto form = openSaleScreenForTest();
    // Row 0 of the line grid holds these captions, so an empty sale has one row.
    const QStringList captions = {QStringLiteral("ID"),     QStringLiteral("貨號"),    QStringLiteral("貨品名稱"),
                                  QStringLiteral("單位"),   QStringLiteral("數量"),    QStringLiteral("單價"),
                                  QStringLiteral("總金額"), QStringLiteral("折扣金額")};
    ASSERT_EQ(controls(*form).itemList->colCount(), 8);
    EXPECT_EQ(controls(*form).itemList->rowCount(), 1);
    for (int col = 0; col < 8; ++col)
        EXPECT_EQ(controls(*form).itemList->cell(col, 0), captions[col]);
    // The first run stored the A4 receipt's widths: 1 (hidden), 70, 265, 60, 60, 85, 85, 85.
    EXPECT_EQ(controls(*form).itemList->colWidth(0), 0);
    EXPECT_EQ(controls(*form).itemList->colWidth(2), 265);
    // Text columns align left and number columns align right.
    EXPECT_TRUE(controls(*form).itemList->colAlignment(3) & Qt::AlignLeft);
    EXPECT_TRUE(controls(*form).itemList->colAlignment(4) & Qt::AlignRight);
}

TEST_F(SOFormTest, WithoutStoredWidthsTheDesignedOnesAreStored)
{
    // All width rows are removed and committed, so the screen finds none for its grid type.
    dbCursor<ColWidth> widths(dbCursorForUpdate);
    widths.select();
    widths.removeAllSelected();
    database.commit();

    auto form = openSaleScreenForTest(); // commits what the constructor inserted
    std::map<int, int> stored;
    dbCursor<ColWidth> rows;
    // Collects the stored rows of type 0 as column → width, relying on select returning the count
    // and next returning null at the end.
    for (bool more = rows.select("type = 0") > 0; more; more = rows.next() != nullptr)
        stored[rows->col] = rows->width;
    // These designed widths differ from the first-run A4 widths, so the test shows that the
    // designed set, not the first-run set, was written.
    const std::map<int, int> designed = {{0, 1}, {1, 90}, {2, 300}, {3, 60}, {4, 60}, {5, 60}, {6, 70}, {7, 70}};
    EXPECT_EQ(stored, designed);
    EXPECT_EQ(controls(*form).itemList->colWidth(2), 300);
}

TEST_F(SOFormTest, AStoredWidthBelowFiveHidesItsColumn)
{
    {
        // Only column 3 of grid type 0 is set below 5; every other column keeps its stored width.
        dbCursor<ColWidth> widths(dbCursorForUpdate);
        for (bool more = widths.select("type = 0 and col = 3") > 0; more; more = widths.next() != nullptr) {
            widths->width = 4;
            widths.update();
        }
        database.commit();
    }
    auto form = openSaleScreenForTest();
    // A width of 4 hides column 3, while column 4 keeps its 60.
    EXPECT_EQ(controls(*form).itemList->colWidth(3), 0);
    EXPECT_EQ(controls(*form).itemList->colWidth(4), 60);
}

TEST_F(SOFormTest, ConstructionCopiesSettingAndShowsZeroOnThePoleDisplay)
{
    // Each setting here is copied into the screen when it is built and then shown by one behaviour
    // below.
    changeSetting([](Setting& s) {
        s.priceDisplay = kPriceDisplayDiscounted;
        s.printCount = 3;
        s.allowNegative = false;
        s.printReceipt = true;
        s.receiptType = kReceiptA4;
    });
    TSOForm form(nullptr);
    EXPECT_TRUE(controls(form).printReceipt->isChecked());
    // kReceiptA4 selects item 1 of the receipt type combo.
    EXPECT_EQ(controls(form).receiptType->currentIndex(), 1);
    const SaleDraft draft = form.saleDraft();
    EXPECT_EQ(draft.salesperson, currentEmployee);
    // A new sale starts with no customer: a null reference has oid 0.
    EXPECT_EQ(draft.customer.getOid(), 0u);
    EXPECT_EQ(controls(form).category->count(), 2);
    EXPECT_EQ(controls(form).category->currentIndex(), -1); // the caller chooses
    // ESC s 1 lights lamp 1; ESC Q A, a blank, the text and CR write the line.
    ASSERT_EQ(devices.serial.calls.size(), 1u);
    EXPECT_EQ(devices.serial.calls[0].port, kDisplayPort);
    EXPECT_EQ(devices.serial.calls[0].baud, 2400);
    EXPECT_EQ(devices.serial.calls[0].bytes, QByteArray("\x1bs1\x1bQA 0\r"));

    // The other copies, each by what it does: the drawer's port, the unit price shown, the stock check and the
    // automatic copies.
    form.drawerActionExecute();
    // The drawer opened through the drawer's own serial port, counted separately from the pole
    // display.
    EXPECT_EQ(drawerOpenings(), 1);
    // With the discounted price display, the line shows the price given, 22.50, not the product's
    // 25.
    addLineForTest(form, tea, 2, 22.5f); // sale price 25
    EXPECT_EQ(controls(form).itemList->cell(5, 1), QStringLiteral("22.50"));
    {
        ScriptedDialogs refused{DialogAnswer::ok};
        // allowNegative is false, so selling 11 when 10 are in stock is refused with a message.
        addLineForTest(form, cake, 11, 60); // 10 in stock
        EXPECT_EQ(refused.askedTexts(), QStringList{QStringLiteral("這貨品沒有足夠庫存, 不能銷售.")});
    }
    // The roll receipt, a number and a category are set by hand because this form was built
    // directly, not through the opener that prepares them.
    controls(form).receiptType->setCurrentIndex(kReceiptRoll);
    controls(form).id->setText(QString::number(kFirstSaleNumber));
    controls(form).category->setCurrentIndex(0);
    // categoryChange must follow setCurrentIndex, which alone does not run the screen's category
    // handling.
    form.categoryChange();
    RecordingReceipts receipts;
    {
        ScriptedDialogs none;
        form.saveActionExecute();
    }
    // printReceipt is on and printCount is 3, so the save prints three copies.
    EXPECT_EQ(receipts.copies.size(), 3u);
    EXPECT_EQ(storedSales(), 1);
}

TEST_F(SOFormTest, ATemplateReceiptTypeShowsNoChoice)
{
    changeSetting([](Setting& s) { s.receiptType = kReceiptTemplate; });
    TSOForm form(nullptr);
    // A template receipt type matches no combo item, so the combo shows none (−1).
    EXPECT_EQ(controls(form).receiptType->currentIndex(), -1);
    database.rollback();
}

// --- The main menu's settings ----------------------------------------------------------------------------

struct RightsCase
{
    const char* what;
    int4 permission;
    int4 updatePermission;
    bool printReceipt;
    bool categoryButtons;
    bool numberAndPrint;
    bool salespersonChangeable;
    bool printAction;
    bool brief;
};

// Each case clears one bit and lists what changes. Bit 2 (0x4) of permission hides the category
// buttons and disables the number and print. Update bit 6 (0x40) fixes the salesperson. Bit 10
// (0x400) hides the brief button. printReceipt on turns the manual print action off. Example:
// 0x7fff & ~0x4 = 0x7ffb.
const RightsCase kRightsCases[] = {
    {"every right", 0x7fff, 0x7fff, false, true, true, true, true, true},
    {"no bit 2", 0x7fff & ~0x4, 0x7fff, false, false, false, true, false, true},
    {"no update bit 6", 0x7fff, 0x7fff & ~0x40, false, true, true, false, true, true},
    {"no bit 10", 0x7fff & ~0x400, 0x7fff, false, true, true, true, true, false},
    {"printing by itself", 0x7fff, 0x7fff, true, true, true, true, false, true},
};

// The main menu's "銷售貨品 F2" and the sale list's "加入 F2" give a cashier the same screen: the same controls hidden
// and disabled by the employee's own words, the print action by the same printing rule.
TEST_F(SOFormTest, BothPathsIntoANewSaleApplyTheEmployeesRights)
{
    // Every rights case runs once through the menu and once through the sale list.
    for (const bool fromList : {false, true}) {
        for (const RightsCase& c : kRightsCases) {
            SCOPED_TRACE(testing::Message() << (fromList ? "sale list: " : "main menu: ") << c.what);
            {
                // The words are also written to the employee record, uncommitted, so a path that
                // reads the employee sees the same rights.
                dbCursor<Employee> employee(dbCursorForUpdate);
                employee.at(currentEmployee);
                employee->permission = c.permission;
                employee->updatePermission = c.updatePermission;
                employee.update();
            }
            changeSetting([&](Setting& s) { s.printReceipt = c.printReceipt; });
            // Both paths must give a new sale number 1001, the first category, a hidden time edit
            // and the current employee, plus the rights of the case.
            const auto expectRights = [&](TSOForm& form) {
                EXPECT_EQ(controls(form).id->text(), QStringLiteral("1001"));
                EXPECT_EQ(controls(form).category->currentIndex(), 0);
                EXPECT_TRUE(controls(form).timeEdit->isHidden());
                EXPECT_EQ(controls(form).employee->text(), QStringLiteral("陳大文"));
                EXPECT_EQ(controls(form).employeeId->text(), QStringLiteral("7"));
                EXPECT_EQ(!controls(form).addCat->isHidden(), c.categoryButtons);
                EXPECT_EQ(!controls(form).editCat->isHidden(), c.categoryButtons);
                EXPECT_EQ(!controls(form).deleteCat->isHidden(), c.categoryButtons);
                EXPECT_EQ(controls(form).id->isEnabled(), c.numberAndPrint);
                EXPECT_EQ(controls(form).printAction->isEnabled(), c.printAction);
                EXPECT_EQ(controls(form).printAction->isVisible(), c.printAction);
                EXPECT_EQ(!controls(form).poPrint->isHidden(), c.printAction);
                EXPECT_EQ(controls(form).employeeId->isReadOnly(), !c.salespersonChangeable);
                EXPECT_EQ(!controls(form).selectEmployeeButton->isHidden(), c.salespersonChangeable);
                EXPECT_EQ(!controls(form).saleReportButton->isHidden(), c.brief);
            };
            if (!fromList) {
                // The menu path passes the case's permission and update words, with the other two
                // words full.
                auto form = openSaleScreenForTest({c.permission, 0x7fff, c.updatePermission, 0x7fff});
                expectRights(*form);
                // From the menu the date is never editable; from the list it follows the
                // number-and-print right.
                EXPECT_FALSE(controls(*form).transDate->isEnabled());
                continue;
            }
            ScriptedDialogs dialogs;
            TSOListForm list(nullptr);
            list.permission = c.permission;
            list.updatePermission = c.updatePermission;
            // The list opens the sale screen modally; the script checks it and cancels, and ran()
            // proves the screen appeared.
            const ModalScript script = onNextModal<TSOForm>(&list, [&](TSOForm& form) {
                expectRights(form);
                EXPECT_EQ(controls(form).transDate->isEnabled(), c.numberAndPrint);
                form.cancelActionExecute();
            });
            list.insertAction->trigger();
            EXPECT_TRUE(script.ran());
        }
    }
}

TEST_F(SOFormTest, ScreensNotInTheBuildHaveTheirKeysOff)
{
    auto form = openSaleScreenForTest();
    EXPECT_TRUE(controls(*form).historyAction->isEnabled()); // the sale list is in every build
    EXPECT_FALSE(controls(*form).reportAction->isEnabled()); // no sales brief installed
    EXPECT_FALSE(controls(*form).savePackage->isHidden());   // packages are in every build
    EXPECT_TRUE(controls(*form).loadPackage->isEnabled());

    // With a brief opener installed, the report action is enabled and calls the opener exactly
    // once.
    int opened = 0;
    ScreenOpeners openers;
    openers.salesBrief = [&](QWidget*) { ++opened; };
    ScreenOpenersScope scope(openers);
    auto withBrief = openSaleScreenForTest();
    EXPECT_TRUE(controls(*withBrief).reportAction->isEnabled());
    withBrief->reportActionExecute();
    EXPECT_EQ(opened, 1);
}

// --- Saving ----------------------------------------------------------------------------------------------

struct RefusalCase
{
    const char* what;
    std::function<void(TSOForm&)> arrange;
    const char16_t* message;
};

TEST_F(SOFormTest, ASaveIsRefusedInTheOrderOfItsChecks)
{
    // Each case removes the first fault of the one before it, so the message shows which check
    // runs first: category, then number, then at least one line.
    const RefusalCase cases[] = {
        {"no category, blank number, no line",
         [](TSOForm& f) {
             controls(f).category->setCurrentIndex(-1);
             controls(f).id->setText(QStringLiteral("  "));
         },
         u"類別錯誤"},
        {"blank number, no line", [](TSOForm& f) { controls(f).id->setText(QStringLiteral(" ")); }, u"編號錯誤"},
        {"no line", [](TSOForm&) {}, u"最少要輸入一個銷售貨品"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto form = openSaleScreenForTest();
        c.arrange(*form);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        form->saveActionExecute();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QString::fromUtf16(c.message)});
        // A refused save leaves the save action enabled, stores nothing and does not use up the
        // next number.
        EXPECT_TRUE(controls(*form).saveAction->isEnabled());
        EXPECT_EQ(storedSales(), 0);
        EXPECT_EQ(nextSaleNumber(), kFirstSaleNumber);
        database.rollback();
    }
}

// A number the cashier typed (here one below the next) is refused when a stored sale has it.
TEST_F(SOFormTest, ATypedNumberAlreadyStoredIsRefusedAndSelected)
{
    // Sale 990 is stored directly, with no lines, below the next number 1001.
    SaleOrder stored;
    stored.id = 990;
    insert(stored);
    database.commit();
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 1, 25);
    controls(*form).id->setText(QStringLiteral("990"));
    ScriptedDialogs dialogs{DialogAnswer::ok};
    form->saveActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("銷售編號已存在")});
    // The number is selected, ready to retype, and the sale with its one line stays on the screen.
    EXPECT_EQ(controls(*form).id->selectedText(), QStringLiteral("990"));
    EXPECT_TRUE(controls(*form).saveAction->isEnabled());
    EXPECT_EQ(storedSales(), 1);
    EXPECT_EQ(controls(*form).itemList->rowCount(), 2); // the sale stays on the screen
}

TEST_F(SOFormTest, ANumberThatIsNoNumberStopsWithTheConversionErrorAndStoresNothing)
{
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 1, 25);
    controls(*form).id->setText(QStringLiteral("12X"));
    // The text conversion's std::invalid_argument leaves the save uncaught. Before it, nothing is
    // stored and the screen is unchanged.
    EXPECT_THROW(form->saveActionExecute(), std::invalid_argument);
    EXPECT_TRUE(controls(*form).saveAction->isEnabled());
    EXPECT_EQ(storedSales(), 0);
    EXPECT_EQ(controls(*form).itemList->rowCount(), 2);
}

TEST_F(SOFormTest, ACashSaleIsStoredWithItsLinesTillNumberAndCustomerInOneCommit)
{
    auto form = openSaleScreenForTest();
    chooseCustomer(*form);
    // Tea: 2 at 22.50 = 45; cake: 1 at 54. The sale is due 99 and received 200.
    const int firstRow = addLineForTest(*form, tea, 2, 22.5f);
    addLineForTest(*form, cake, 1, 54);
    controls(*form).discount->setText(QStringLiteral("10"));
    controls(*form).remark->setPlainText(QStringLiteral("送貨到府"));
    controls(*form).receive->setText(QStringLiteral("200"));
    // The hidden ID column holds the line's record oid, used to match the stored order's first
    // line.
    const dbReference<SaleItem> firstLine(controls(*form).itemList->cell(0, firstRow).toUInt());
    {
        ScriptedDialogs none;
        form->saveActionExecute();
    }
    // The form is destroyed and the database closed and reopened, so only what the commit made
    // durable is read back.
    form.reset();
    database.close(); // what the file holds after a crash now is what the commit made durable
    openDatabase();

    dbCursor<SaleOrder> sale;
    ASSERT_EQ(sale.select(), 1u);
    EXPECT_EQ(sale->id, 1001);
    EXPECT_EQ(sale->category, cashCategory);
    EXPECT_EQ(sale->customer, customerRef);
    EXPECT_EQ(sale->employee, currentEmployee);
    EXPECT_EQ(sale->discount, 10);
    EXPECT_FLOAT_EQ(sale->receive, 200);
    // The remark is stored in Big5 and read back through fromBig5.
    EXPECT_EQ(fromBig5(sale->remark), QStringLiteral("送貨到府"));
    EXPECT_FALSE(sale->cancel);
    ASSERT_EQ(sale->saleItems.length(), 2u);
    EXPECT_EQ(sale->saleItems[0], firstLine);
    // The till and the customer's mark both rise by the 99 the sale was due: 45 + 54.
    EXPECT_NEAR(tillCash(), 45 + 54, 1e-9);
    EXPECT_NEAR(markOf(customerRef), 500 + 99, 1e-9);
    // Saving as 1001 moves the next number to 1002; stock drops by 2 teas and 1 cake.
    EXPECT_EQ(nextSaleNumber(), 1002);
    EXPECT_NEAR(stockOf(tea), 98, 1e-9);
    EXPECT_NEAR(stockOf(cake), 9, 1e-9);
}

TEST_F(SOFormTest, AfterASaveTheScreenStartsTheNextSale)
{
    auto form = openSaleScreenForTest();
    // Every field the save resets is first set to something else, so each reset shows.
    controls(*form).category->setCurrentIndex(1);
    chooseCustomer(*form);
    addLineForTest(*form, tea, 1, 25);
    controls(*form).discount->setText(QStringLiteral("10"));
    controls(*form).discountPrice->setText(QStringLiteral("5"));
    controls(*form).remark->setPlainText(QStringLiteral("x"));
    controls(*form).telephone->setText(QStringLiteral("1"));
    controls(*form).mark->setText(QStringLiteral("9"));
    controls(*form).remain->setText(QStringLiteral("99"));
    controls(*form).receiptType->setCurrentIndex(1);
    controls(*form).quantity->setText(QStringLiteral("3"));
    controls(*form).PageControl1->setCurrentIndex(2);
    // Earlier pole calls are cleared so that the check below sees only what the save sent.
    devices.serial.calls.clear();
    {
        ScriptedDialogs none;
        form->saveActionExecute();
    }
    // The next sale takes the next number, and only the caption row is left.
    EXPECT_EQ(controls(*form).id->text(), QStringLiteral("1002"));
    EXPECT_EQ(controls(*form).itemList->rowCount(), 1);
    for (QLineEdit* edit :
         {controls(*form).totalAmount, controls(*form).orgAmount, controls(*form).totalCount, controls(*form).receive,
          controls(*form).change, controls(*form).discount, controls(*form).discountPrice, controls(*form).mark})
        EXPECT_EQ(edit->text(), QStringLiteral("0")) << edit->objectName().toStdString();
    for (QLineEdit* edit :
         {controls(*form).customerId, controls(*form).customer, controls(*form).telephone, controls(*form).remain})
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    EXPECT_TRUE(controls(*form).remark->toPlainText().isEmpty());
    EXPECT_EQ(form->saleDraft().customer.getOid(), 0u);
    EXPECT_EQ(controls(*form).category->currentIndex(), 0);
    EXPECT_EQ(controls(*form).PageControl1->currentIndex(), 0);
    EXPECT_TRUE(controls(*form).saveAction->isEnabled());
    // What stays: the salesperson, the receipt type, the quantity.
    EXPECT_EQ(form->saleDraft().salesperson, currentEmployee);
    EXPECT_EQ(controls(*form).employee->text(), QStringLiteral("陳大文"));
    EXPECT_EQ(controls(*form).receiptType->currentIndex(), 1);
    EXPECT_EQ(controls(*form).quantity->text(), QStringLiteral("3"));
    ASSERT_FALSE(poleCalls().empty());
    // After the save the pole shows 0 on lamp 1.
    EXPECT_EQ(poleCalls().back(), std::make_pair(1, QByteArray("0")));

    // The next sale is saved under the next number in a fresh transaction.
    addLineForTest(*form, cake, 1, 60);
    {
        ScriptedDialogs none;
        form->saveActionExecute();
    }
    EXPECT_EQ(storedSales(), 2);
    EXPECT_EQ(nextSaleNumber(), 1003);
}

struct TillCase
{
    const char* what;
    // category is the combo index: 0 is the cash category and 1 is not.
    int category; // item index
    double till;  // Config cash after the sale
};

TEST_F(SOFormTest, OnlyACashCategoryMovesTheTill)
{
    const TillCase cases[] = {{"cash", 0, 50}, {"card", 1, 0}};
    for (const TillCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round resets the number to 1001, removes stored sales and zeroes the till, then
        // commits, so both rounds start alike.
        changeSetting([](Setting& s) { s.soID = 1001; });
        {
            dbCursor<SaleOrder> sales(dbCursorForUpdate);
            if (sales.select() > 0)
                sales.removeAllSelected();
            dbCursor<Config> config(dbCursorForUpdate);
            config.select();
            config->cash = 0;
            config.update();
            database.commit();
        }
        auto form = openSaleScreenForTest();
        controls(*form).category->setCurrentIndex(c.category);
        addLineForTest(*form, tea, 2, 25);
        ScriptedDialogs none;
        form->saveActionExecute();
        // Cash adds 2 × 25 = 50 to the till; the other category leaves it at 0.
        EXPECT_NEAR(tillCash(), c.till, 1e-9);
    }
}

// Two lines of 1 x 0.125 show 0.13 each: the till and the customer move by the 0.26 the receipt shows.
TEST_F(SOFormTest, TheTillAndTheCustomerMoveByTheShownLineAmounts)
{
    const dbReference<Product> sweet = addProduct(
        {QStringLiteral("S1"), QStringLiteral("S1"), QStringLiteral("糖"), QStringLiteral("粒"), 0.125f, 0, 0, 0, {}});
    // Two products are used because the same product scanned twice would merge into one line of 2
    // × 0.125 = 0.25.
    const dbReference<Product> mint = addProduct( // a second product: the same one would merge into one line
        {QStringLiteral("S2"),
         QStringLiteral("S2"),
         QStringLiteral("薄荷糖"),
         QStringLiteral("粒"),
         0.125f,
         0,
         0,
         0,
         {}});
    database.commit();
    auto form = openSaleScreenForTest();
    chooseCustomer(*form);
    addLineForTest(*form, sweet, 1, 0.125f);
    addLineForTest(*form, mint, 1, 0.125f);
    // Each line rounds 0.125 to 0.13, so the total reads 0.26, not 0.25.
    ASSERT_EQ(controls(*form).totalAmount->text(), QStringLiteral("0.26"));
    ScriptedDialogs none;
    form->saveActionExecute();
    // The till and the mark move by the shown 0.26, not by the exact 0.25.
    EXPECT_NEAR(tillCash(), 0.26, 1e-9);
    EXPECT_NEAR(markOf(customerRef), 500.26, 1e-9);
}

struct ReceiveStoredCase
{
    const char16_t* received;
    float stored;
};

TEST_F(SOFormTest, TheStoredReceiveIsAtLeastTheAmountDue)
{
    // The due amount is 2 × 25 = 50, and the stored receive is the larger of received and due: 0
    // and 49.99 store 50, 100 stores 100.
    const ReceiveStoredCase cases[] = {{u"0", 50}, {u"49.99", 50}, {u"50", 50}, {u"100", 100}};
    // Each round saves under the next number, starting at the first, and finds its sale by that
    // id.
    int4 number = kFirstSaleNumber;
    for (const ReceiveStoredCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.received).toStdString());
        auto form = openSaleScreenForTest();
        addLineForTest(*form, tea, 2, 25);
        controls(*form).receive->setText(QString::fromUtf16(c.received));
        ScriptedDialogs none;
        form->saveActionExecute();
        dbCursor<SaleOrder> sale;
        int4 id = number++;
        dbQuery query;
        query = "id=", id;
        ASSERT_EQ(sale.select(query), 1u);
        EXPECT_FLOAT_EQ(sale->receive, c.stored);
    }
}

TEST_F(SOFormTest, ANumberTypedBelowTheNextOneIsStoredAndKeptInTheEdit)
{
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 1, 25);
    // 500 is below the next number, so it is stored as typed and does not move the next number.
    controls(*form).id->setText(QStringLiteral("500"));
    {
        ScriptedDialogs none;
        form->saveActionExecute();
    }
    // The edit keeps 500 instead of moving on to the next number.
    EXPECT_EQ(controls(*form).id->text(), QStringLiteral("500"));
    EXPECT_EQ(nextSaleNumber(), kFirstSaleNumber);
    dbCursor<SaleOrder> sale;
    ASSERT_EQ(sale.select(), 1u);
    EXPECT_EQ(sale->id, 500);

    // Saving again with 500 in the edit is refused because sale 500 now exists.
    addLineForTest(*form, tea, 1, 25);
    ScriptedDialogs dialogs{DialogAnswer::ok};
    form->saveActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("銷售編號已存在")});

    // A number above the next one moves the next one past it.
    controls(*form).id->setText(QStringLiteral("2000"));
    ScriptedDialogs none;
    form->saveActionExecute();
    EXPECT_EQ(nextSaleNumber(), 2001);
    EXPECT_EQ(controls(*form).id->text(), QStringLiteral("2001"));
}

TEST_F(SOFormTest, TheSaveStoresTheGridsColumnWidths)
{
    auto form = openSaleScreenForTest();
    controls(*form).itemList->setColWidth(2, 222);
    // A width of 3 is below 5, so the column is hidden and its stored width stays below 5.
    controls(*form).itemList->setColWidth(5, 3); // hidden
    addLineForTest(*form, tea, 1, 25);
    ScriptedDialogs none;
    form->saveActionExecute();
    std::map<int, int> stored;
    dbCursor<ColWidth> rows;
    for (bool more = rows.select("type = 0") > 0; more; more = rows.next() != nullptr)
        stored[rows->col] = rows->width;
    EXPECT_EQ(stored[2], 222);
    EXPECT_LT(stored[5], 5);
    // Untouched column 1 keeps the first-run width of 70; all eight columns are stored.
    EXPECT_EQ(stored[1], 70);
    EXPECT_EQ(stored.size(), 8u);
}

TEST_F(SOFormTest, ARemarkWithACharacterBig5LacksIsRefusedBeforeAnythingIsStored)
{
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 1, 25);
    // The emoji has no Big5 code, so the remark cannot be stored.
    controls(*form).remark->setPlainText(QStringLiteral("好😀"));
    ScriptedDialogs dialogs{DialogAnswer::ok};
    form->saveActionExecute();
    // One message, no sale, and the screen keeps its line and an enabled save.
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(storedSales(), 0);
    EXPECT_TRUE(controls(*form).saveAction->isEnabled());
    EXPECT_EQ(controls(*form).itemList->rowCount(), 2);
}

// --- Closing ---------------------------------------------------------------------------------------------

TEST_F(SOFormTest, CancellingASaleWithLinesAsksFirstAndYesRollsEverythingBack)
{
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 3, 25);
    // The customer is inserted in the same open transaction as the sale, as adding one from the
    // screen would do.
    Customer added;
    added.id = "NEW";
    insert(added); // a customer added from the screen
    {
        // Answering no keeps the sale and its line, still uncommitted.
        ScriptedDialogs dialogs{DialogAnswer::no};
        form->cancelActionExecute();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("取消此單嗎?")});
    }
    EXPECT_EQ(controls(*form).itemList->rowCount(), 2);
    EXPECT_NEAR(stockOf(tea), 97, 1e-9); // still in the open transaction
    EXPECT_EQ(countOf<SaleItem>(), 1);
    devices.serial.calls.clear();
    {
        ScriptedDialogs dialogs{DialogAnswer::yes};
        form->cancelActionExecute();
    }
    // Yes rejects the dialog and rolls back all of it: stock back to 100, no line, and only the
    // fixture's customer.
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_NEAR(stockOf(tea), 100, 1e-9);
    EXPECT_EQ(countOf<SaleItem>(), 0);
    EXPECT_EQ(countOf<Customer>(), 1);
    // Cancelling sends 0 to the pole on lamp 1.
    EXPECT_EQ(poleCalls(), (std::vector<std::pair<int, QByteArray>>{{1, "0"}}));
}

TEST_F(SOFormTest, TheCloseBoxPassesTheSameQuestion)
{
    auto form = openSaleScreenForTest();
    // A shown window is needed so that close() runs the close event.
    form->show();
    addLineForTest(*form, tea, 1, 25);
    {
        ScriptedDialogs dialogs{DialogAnswer::no};
        // The close box asks the same question; no leaves the window open and the line in place.
        form->close();
    }
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(countOf<SaleItem>(), 1);
    {
        ScriptedDialogs dialogs{DialogAnswer::yes};
        form->close();
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(countOf<SaleItem>(), 0);
}

TEST_F(SOFormTest, AnEmptySaleClosesWithoutAQuestion)
{
    auto form = openSaleScreenForTest();
    // Without lines the cancel asks nothing; an empty script would leave any question unanswered.
    ScriptedDialogs none;
    form->cancelActionExecute();
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

// The stored-sale state: the sale list hides the line panel and stores the changes itself.
TEST_F(SOFormTest, AStoredSaleClosesWithOKOnF8AndWritesNothing)
{
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 1, 25);
    {
        ScriptedDialogs none;
        form->saveActionExecute();
    }
    dbCursor<SaleOrder> stored;
    stored.select();
    // A copy of the stored sale, as the sale list would pass to the screen.
    const SaleOrder sale = *stored.get();
    const real8 till = tillCash();

    TSOForm shown(nullptr);
    // A hidden action panel puts the screen in its stored-sale state, in which saving writes
    // nothing.
    controls(shown).actionPanel->hide();
    shown.loadSaleOrder(sale);
    {
        dbCursor<Product> product(dbCursorForUpdate); // a change the sale list would store with its commit
        product.at(cake);
        product->salePrice = 61;
        product.update();
    }
    ScriptedDialogs none; // no question: the screen shows no new sale
    // F8 accepts without committing or rolling back, so the till is unchanged and the uncommitted
    // price change survives.
    shown.saveActionExecute();
    EXPECT_EQ(shown.result(), QDialog::Accepted);
    EXPECT_EQ(storedSales(), 1);
    EXPECT_NEAR(tillCash(), till, 1e-9);
    dbCursor<Product> product;
    product.at(cake);
    EXPECT_FLOAT_EQ(product->salePrice, 61); // not rolled back

    TSOForm again(nullptr);
    controls(again).actionPanel->hide();
    again.loadSaleOrder(sale);
    // Cancelling the stored-sale screen rolls back, taking the price back to 60.
    again.cancelActionExecute();
    product.at(cake);
    EXPECT_FLOAT_EQ(product->salePrice, 60); // F12 rolls back
}

// --- Received amount and change ----------------------------------------------------------------------------

struct ReceiveCase
{
    const char* what;
    // A price of 0 means the case adds no line, so the due amount is 0.
    real4 price; // one line of quantity 1; 0: no line
    const char16_t* received;
    bool accepted;
    const char16_t* change;  // when accepted
    const char16_t* receive; // the edit afterwards
    bool drawer;
};

// Short by one cent or less is accepted and shows −0.01; two cents short is refused and the
// receive field is reset to the due amount. Exact payment shows "0", not "0.00". Without a line
// the change equals the received amount, and the drawer stays shut.
const ReceiveCase kReceiveCases[] = {
    {"exact", 100, u"100", true, u"0", u"100.00", true}, // no change shows "0"
    {"more", 100, u"150.5", true, u"50.50", u"150.50", true},
    {"a cent short", 100, u"99.99", true, u"-0.01", u"99.99", true},
    {"a cent short of 100.02", 100.02f, u"100.01", true, u"-0.01", u"100.01", true},
    {"a cent short of 0.30", 0.3f, u"0.29", true, u"-0.01", u"0.29", true},
    {"two cents short", 100, u"99.98", false, u"0", u"100.00", false},
    {"no line", 0, u"5", true, u"5.00", u"5.00", false},
};

TEST_F(SOFormTest, TheReceivedAmountGivesTheChangeWithinACent)
{
    // Product P is used only so that each case can add a line at its own price.
    const dbReference<Product> any = addProduct(
        {QStringLiteral("P"), QStringLiteral("P"), QStringLiteral("P"), QStringLiteral("個"), 1, 0, 0, 0, {}});
    database.commit();
    for (const ReceiveCase& c : kReceiveCases) {
        SCOPED_TRACE(c.what);
        auto form = openSaleScreenForTest();
        if (c.price != 0)
            addLineForTest(*form, any, 1, c.price);
        controls(*form).receive->setText(QString::fromUtf16(c.received));
        // Pole calls are cleared so the check sees only what the received amount sent.
        devices.serial.calls.clear();
        ScriptedDialogs dialogs;
        // The refused case must answer its message; the accepted ones expect no dialog.
        if (!c.accepted)
            dialogs.answer(DialogAnswer::ok);
        form->receiveKeyPress();
        EXPECT_EQ(controls(*form).change->text(), QString::fromUtf16(c.change));
        EXPECT_EQ(controls(*form).receive->text(), QString::fromUtf16(c.receive));
        EXPECT_EQ(drawerOpenings(), c.drawer ? 1 : 0);
        if (c.accepted) {
            EXPECT_TRUE(dialogs.asked().empty());
            // An accepted amount sends the change text to the pole on lamp 4.
            EXPECT_EQ(poleCalls(),
                      (std::vector<std::pair<int, QByteArray>>{{4, QString::fromUtf16(c.change).toLatin1()}}));
        } else {
            EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("收取不能少於應收.")});
            // A refused amount is selected whole, ready to retype, and nothing goes to the pole.
            EXPECT_EQ(controls(*form).receive->selectedText(), controls(*form).receive->text());
            EXPECT_TRUE(poleCalls().empty());
        }
        // The rollback drops the case's line before the next round.
        database.rollback();
    }
}

TEST_F(SOFormTest, EnterInTheAmountEditsAndTheKeypadRunTheReceivedAmount)
{
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 1, 25);
    controls(*form).receive->setText(QStringLiteral("30"));
    // Return in the total field runs the received amount: 30 − 25 = 5.00.
    QTest::keyClick(controls(*form).totalAmount, Qt::Key_Return);
    EXPECT_EQ(controls(*form).change->text(), QStringLiteral("5.00"));

    ScriptedDialogs dialogs{DialogAnswer::withText(QStringLiteral("40"))};
    // The keypad fills the received amount with 40, formatted as 40.00, and gives the change 40 −
    // 25 = 15.00.
    form->Label16Click();
    EXPECT_EQ(controls(*form).receive->text(), QStringLiteral("40.00"));
    EXPECT_EQ(controls(*form).change->text(), QStringLiteral("15.00"));
}

// --- Other keys --------------------------------------------------------------------------------------------

TEST_F(SOFormTest, AQuantityThatIsNoNumberIsRefused)
{
    auto form = openSaleScreenForTest();
    controls(*form).quantity->setText(QStringLiteral("2X"));
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        // "2X" is refused and left selected for retyping.
        form->quantityKeyPress();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("數量錯誤.")});
    }
    EXPECT_EQ(controls(*form).quantity->selectedText(), QStringLiteral("2X"));

    // The keypad sets the quantity as typed; a cancelled keypad leaves 2.5 unchanged.
    ScriptedDialogs keypad{DialogAnswer::withText(QStringLiteral("2.5"))};
    form->Label5Click();
    EXPECT_EQ(controls(*form).quantity->text(), QStringLiteral("2.5"));
    ScriptedDialogs cancelled{DialogAnswer::cancel};
    form->Label5Click();
    EXPECT_EQ(controls(*form).quantity->text(), QStringLiteral("2.5"));
}

TEST_F(SOFormTest, TheBarcodeKeypadScansWhatItWasGiven)
{
    auto form = openSaleScreenForTest();
    {
        // The keypad's text is scanned like a barcode: 4710002 adds cake, shown by its code in row
        // 1.
        ScriptedDialogs keypad{DialogAnswer::withText(QStringLiteral("4710002"))};
        form->Label7Click();
    }
    ASSERT_EQ(controls(*form).itemList->rowCount(), 2);
    EXPECT_EQ(controls(*form).itemList->cell(1, 1), QStringLiteral("B002"));
    {
        ScriptedDialogs cancelled{DialogAnswer::cancel};
        // A cancelled keypad scans nothing, so there is still one line.
        form->Label7Click();
    }
    EXPECT_EQ(controls(*form).itemList->rowCount(), 2);
    database.rollback();
}

TEST_F(SOFormTest, HistoryAndBriefAreRefusedOnceTheSaleHasLines)
{
    int opened = 0;
    ScreenOpeners openers;
    openers.salesBrief = [&](QWidget*) { ++opened; };
    ScreenOpenersScope scope(openers);
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 1, 25);
    // Both keys are refused once the sale has a line, and the brief opener is not called.
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    form->historyActionExecute();
    form->reportActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{QStringLiteral("在銷售貨品後不能使用此功能."),
                                                 QStringLiteral("在銷售貨品後不能使用此功能.")}));
    EXPECT_EQ(opened, 0);

    controls(*form).saleReportButton->hide(); // without bit 10 the key does nothing at all
    controls(*form).itemList->setSelectedRow(1);
    {
        ScriptedDialogs yes{DialogAnswer::yes};
        // Yes deletes the only line, so the sale has no lines again.
        form->deleteItemButtonClick(); // the sale has no lines again
    }
    database.rollback();
    // With the brief button hidden, the report key opens nothing even without lines.
    form->reportActionExecute();
    EXPECT_EQ(opened, 0);
}

TEST_F(SOFormTest, F6OpensTheDrawerAndF1TheHelpPageWhenItExists)
{
    auto form = openSaleScreenForTest();
    form->drawerActionExecute();
    EXPECT_EQ(drawerOpenings(), 1);

    // The recording desktop catches the opened URL instead of launching a browser.
    RecordingDesktop desktop;
    DesktopScope scope(desktop);
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        form->helpActionExecute();
        ASSERT_EQ(dialogs.askedTexts().size(), 1);
        // Without a help folder, a message starting with the folder-not-found text is shown and
        // nothing is opened.
        EXPECT_TRUE(dialogs.askedTexts()[0].startsWith(QStringLiteral("找不到說明資料夾 ")));
    }
    EXPECT_TRUE(desktop.opened().empty());
    // The page is created relative to the current directory, where the screen looks for
    // help/sale.htm.
    QDir().mkpath(QStringLiteral("help"));
    QFile page(QStringLiteral("help/sale.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    form->helpActionExecute();
    ASSERT_EQ(desktop.opened().size(), 1u);
    EXPECT_TRUE(desktop.opened()[0].toLocalFile().endsWith(QStringLiteral("/help/sale.htm")));
}

TEST_F(SOFormTest, EnterInTheCategoryGoesToTheCustomer)
{
    auto form = openSaleScreenForTest();
    form->show();
    // The window must really be active for QTest key events to reach focused widgets.
    ASSERT_TRUE(activateForKeys(*form));
    controls(*form).category->setFocus();
    QTest::keyClick(controls(*form).category, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), controls(*form).customerId);
    form->hide();
}

TEST_F(SOFormTest, FunctionKeysWorkWhereverTheFocusIsAndEnterOnSaveSaves)
{
    auto form = openSaleScreenForTest();
    form->show();
    ASSERT_TRUE(activateForKeys(*form));
    controls(*form).barcode->setFocus();
    // F6 opens the drawer even with focus in the barcode field.
    QTest::keyClick(controls(*form).barcode, Qt::Key_F6);
    EXPECT_EQ(drawerOpenings(), 1);

    addLineForTest(*form, tea, 2, 25);
    controls(*form).receive->setFocus();
    controls(*form).receive->setText(QStringLiteral("60"));
    QTest::keyClick(controls(*form).receive, Qt::Key_Return); // the change, the drawer, then the save button
    EXPECT_EQ(controls(*form).change->text(), QStringLiteral("10.00"));
    EXPECT_EQ(QApplication::focusWidget(), controls(*form).saveButton);
    {
        ScriptedDialogs none;
        // Return on the save button saves, and focus goes back to the barcode for the next sale.
        QTest::keyClick(controls(*form).saveButton, Qt::Key_Return);
    }
    EXPECT_EQ(storedSales(), 1);
    EXPECT_EQ(QApplication::focusWidget(), controls(*form).barcode);

    addLineForTest(*form, tea, 1, 25);
    {
        ScriptedDialogs dialogs{DialogAnswer::yes};
        // F12 from the barcode asks the cancel question; yes closes the screen and leaves only the
        // saved sale's line.
        QTest::keyClick(controls(*form).barcode, Qt::Key_F12);
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("取消此單嗎?")});
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(countOf<SaleItem>(), 1); // the saved sale's line only
}

// The opener commits before the screen shows, so that closing it rolls back nothing but the screen's own work.
TEST_F(SOFormTest, TheMenusOpenerShowsTheScreenReadyForASale)
{
    Unit pending;
    pending.name = "pending";
    // This unit is left uncommitted, so the test can show that the opener commits it before the
    // screen starts.
    insert(pending); // an earlier action's change, not yet committed
    bool shown = false;
    // The script checks that the screen opened ready for a sale, with focus on the barcode, then
    // cancels.
    auto script = onNextModal<TSOForm>(nullptr, [&](TSOForm& form) {
        shown = true;
        EXPECT_EQ(controls(form).id->text(), QStringLiteral("1001"));
        EXPECT_EQ(controls(form).category->currentIndex(), 0);
        EXPECT_EQ(controls(form).employee->text(), QStringLiteral("陳大文"));
        EXPECT_EQ(form.focusWidget(), controls(form).barcode);
        controls(form).cancelAction->trigger();
    });
    openSaleScreen(nullptr, kEveryPermissionWords);
    EXPECT_TRUE(shown);
    // The cancel rolled back nothing but the screen's work: the committed pending unit is still
    // counted.
    EXPECT_EQ(countOf<Unit>(), 3); // the two products' units and the pending one
}

// --- A stored sale shown -------------------------------------------------------------------------------------

TEST_F(SOFormTest, AStoredSaleIsShownAsItWasSaved)
{
    // With the discounted price display, the shown line keeps both the full and the discounted
    // amounts.
    changeSetting([](Setting& s) { s.priceDisplay = kPriceDisplayDiscounted; });
    SaleOrder sale;
    {
        auto form = openSaleScreenForTest();
        // Category 1 is the card category, shown back as the card payment method.
        controls(*form).category->setCurrentIndex(1);
        chooseCustomer(*form);
        addLineForTest(*form, tea, 2, 22.5f);
        addLineForTest(*form, cake, 1, 54);
        controls(*form).discount->setText(QStringLiteral("10"));
        controls(*form).remark->setPlainText(QStringLiteral("備註一"));
        controls(*form).receive->setText(QStringLiteral("120"));
        ScriptedDialogs none;
        form->saveActionExecute();
    }
    dbCursor<SaleOrder> stored(dbCursorForUpdate);
    stored.select();
    // The sale is marked void without a commit, and the copy handed to the screen carries the
    // flag.
    stored->cancel = true;
    stored.update();
    sale = *stored.get();

    TSOForm form(nullptr);
    controls(form).actionPanel->hide();
    form.loadSaleOrder(sale);
    EXPECT_EQ(controls(form).category->currentIndex(), 1);
    EXPECT_EQ(controls(form).payMethod->text(), QStringLiteral("信用卡付款"));
    EXPECT_EQ(controls(form).id->text(), QStringLiteral("1001"));
    EXPECT_EQ(form.saleDraft().customer, customerRef);
    EXPECT_EQ(controls(form).customerId->text(), QStringLiteral("C001"));
    EXPECT_EQ(controls(form).customer->text(), QStringLiteral("王小明"));
    // The first two address parts are joined by a space on one line, then the last two on the
    // next.
    EXPECT_EQ(controls(form).address->toPlainText(), QStringLiteral("九龍 彌敦道 1 號\n三樓 A 室"));
    // The mark shown is the customer's after the sale: 500 + 99.
    EXPECT_EQ(controls(form).mark->text(), QStringLiteral("599.00"));
    EXPECT_EQ(controls(form).telephone->text(), QStringLiteral("2345 6789"));
    EXPECT_EQ(controls(form).remark->toPlainText(), QStringLiteral("備註一"));
    ASSERT_EQ(controls(form).itemList->rowCount(), 3);
    // Tea row: 2 at 22.50, full amount 2 × 25 = 50.00, discounted 2 × 22.50 = 45.00.
    const QStringList row1 = {QStringLiteral("A001"), QStringLiteral("綠茶"),  QStringLiteral("瓶"),
                              QStringLiteral("2"),    QStringLiteral("22.50"), QStringLiteral("50.00"),
                              QStringLiteral("45.00")};
    for (int col = 1; col < 8; ++col)
        EXPECT_EQ(controls(form).itemList->cell(col, 1), row1[col - 1]) << col;
    // Count 2 + 1 = 3.00; due 45 + 54 = 99.00; full 50 + 60 = 110.00; change 120 − 99 = 21.00.
    EXPECT_EQ(controls(form).totalCount->text(), QStringLiteral("3.00"));
    EXPECT_EQ(controls(form).totalAmount->text(), QStringLiteral("99.00"));
    EXPECT_EQ(controls(form).orgAmount->text(), QStringLiteral("110.00"));
    EXPECT_EQ(controls(form).receive->text(), QStringLiteral("120.00"));
    EXPECT_EQ(controls(form).change->text(), QStringLiteral("21.00"));
    EXPECT_EQ(controls(form).discount->text(), QStringLiteral("10"));
    EXPECT_EQ(form.saleDraft().salesperson, currentEmployee);
    EXPECT_EQ(controls(form).employee->text(), QStringLiteral("陳大文"));
    EXPECT_EQ(controls(form).employeeId->text(), QStringLiteral("7"));
    RecordingReceipts receipts; // the voided sale's copy says so
    controls(form).receiptType->setCurrentIndex(kReceiptRoll);
    form.printSaleReceipt();
    ASSERT_EQ(receipts.copies.size(), 1u);
    EXPECT_TRUE(receipts.texts(0).join(QString()).contains(QStringLiteral("(已取消)")));
    database.rollback();
}

// --- Receipts ------------------------------------------------------------------------------------------------

TEST_F(SOFormTest, ASaleWithoutLinesPrintsNothing)
{
    RecordingReceipts receipts;
    auto form = openSaleScreenForTest();
    ScriptedDialogs dialogs{DialogAnswer::ok};
    // With no line the print is refused with a message, and no copy reaches the output.
    form->printActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("請先輸入銷售貨品.")});
    EXPECT_TRUE(receipts.copies.empty());
}

// The invoice kinds (1, and none chosen) print the invoice on the default printer as one spooled job, no roll copy.
TEST_F(SOFormTest, TheInvoiceKindsPrintTheInvoiceOnTheDefaultPrinter)
{
    RecordingReceipts receipts;
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 1, 25);
    // Both the invoice item and no choice send one PDF job to the default printer and make no roll
    // copy.
    for (int kind : {1, -1}) {
        SCOPED_TRACE(kind);
        devices.spooler.jobs.clear();
        controls(*form).receiptType->setCurrentIndex(kind);
        ScriptedDialogs dialogs;
        form->printActionExecute();
        EXPECT_TRUE(dialogs.asked().empty());
        ASSERT_EQ(devices.spooler.jobs.size(), 1u);
        EXPECT_EQ(devices.spooler.jobs[0].printer, QStringLiteral("Zebra"));
        EXPECT_TRUE(devices.spooler.jobs[0].bytes.startsWith("%PDF"));
    }
    EXPECT_TRUE(receipts.copies.empty());
}

TEST_F(SOFormTest, TheRollReceiptShowsTheSaleAsTheScreenShowsIt)
{
    RecordingReceipts receipts;
    auto form = openSaleScreenForTest();
    chooseCustomer(*form);
    addLineForTest(*form, tea, 2, 22.5f);
    addLineForTest(*form, cake, 1, 54);
    controls(*form).payMethod->setText(QStringLiteral("現金"));
    controls(*form).receive->setText(QStringLiteral("100.00"));
    // The change is typed by hand, so the receipt shows what the screen shows rather than
    // recomputing it.
    controls(*form).change->setText(QStringLiteral("1.00"));
    form->printActionExecute();
    ASSERT_EQ(receipts.copies.size(), 1u);
    const QStringList texts = receipts.texts(0);
    // Each expected text must appear as a whole operation text on the copy's first page.
    for (const QString& expected :
         {QStringLiteral("A001"), QStringLiteral("綠茶"), QStringLiteral("45.00"), QStringLiteral("B002"),
          QStringLiteral("54.00"), QStringLiteral("99.00"), QStringLiteral("100.00"), QStringLiteral("1.00"),
          QStringLiteral("銷售編號: 1001"), QStringLiteral("付款方式: 現金"), QStringLiteral("員工: 陳大文"),
          QStringLiteral("客戶: 王小明")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    EXPECT_EQ(receipts.printers, std::vector<int>{2}); // the setup's printer: the default, "Zebra"

    // The same copy on paper.
    const QString pdf = QString::fromStdString(dir.path()) + QStringLiteral("/receipt.pdf");
    // The same canvas printed to PDF must still carry the product name and the customer line.
    ASSERT_TRUE(printToPdf(receipts.copies[0], pdf).ok());
    const QString text = pdfLayoutText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("蛋糕"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("客戶: 王小明"))) << text.toStdString();
    database.rollback();
}

TEST_F(SOFormTest, AVoidedSaleReprintedIsMarkedCancelled)
{
    {
        auto form = openSaleScreenForTest();
        addLineForTest(*form, tea, 1, 25);
        ScriptedDialogs none;
        form->saveActionExecute();
    }
    // The flag is set on the committed sale and then rolled back each round, so only the voided
    // copy carries the mark.
    for (const bool voided : {true, false}) {
        SCOPED_TRACE(voided);
        SaleOrder sale;
        {
            dbCursor<SaleOrder> stored(dbCursorForUpdate);
            ASSERT_EQ(stored.select(), 1u);
            stored->cancel = voided;
            stored.update();
            sale = *stored.get();
        }
        RecordingReceipts receipts;
        TSOForm form(nullptr);
        controls(form).actionPanel->hide();
        controls(form).receiptType->setCurrentIndex(kReceiptRoll);
        form.loadSaleOrder(sale);
        form.printSaleReceipt();
        ASSERT_EQ(receipts.copies.size(), 1u);
        EXPECT_EQ(receipts.texts(0).join(QString()).contains(QStringLiteral("(已取消)")), voided);
        database.rollback();
    }
}

TEST_F(SOFormTest, ASaleNumberWithACharacterBig5LacksIsRefusedAndNothingPrinted)
{
    RecordingReceipts receipts;
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 1, 25);
    // The number has a character Big5 lacks, so the receipt cannot be made.
    controls(*form).id->setText(QStringLiteral("12😀"));
    ScriptedDialogs dialogs{DialogAnswer::ok};
    form->printSaleReceipt();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    // The message is built from the number's Big5 conversion, and nothing is printed.
    EXPECT_EQ(dialogs.askedTexts()[0], big5RefusalText(toBig5(QStringLiteral("12😀"))));
    EXPECT_TRUE(receipts.copies.empty());
    database.rollback();
}

struct CopiesCase
{
    bool ticked;
    int1 count;
    std::size_t copies;
};

TEST_F(SOFormTest, ASaveWithAutomaticPrintingPrintsItsCopiesBeforeStoring)
{
    // Unticked prints nothing whatever the count; ticked prints count copies, and a count of 0
    // still prints one.
    const CopiesCase cases[] = {{false, 3, 0}, {true, 1, 1}, {true, 3, 3}, {true, 0, 1}};
    for (const CopiesCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticked << " x" << int(c.count));
        changeSetting([&](Setting& s) {
            s.printReceipt = c.ticked;
            s.printCount = c.count;
        });
        RecordingReceipts receipts;
        auto form = openSaleScreenForTest();
        const int before = storedSales();
        addLineForTest(*form, tea, 1, 25);
        ScriptedDialogs none;
        form->saveActionExecute();
        EXPECT_EQ(receipts.copies.size(), c.copies);
        // Every copy was printed while the sale count was still the old one, so printing comes
        // before the insert.
        for (int stored : receipts.salesStoredWhenPrinted)
            EXPECT_EQ(stored, before);
        EXPECT_EQ(storedSales(), before + 1);
    }
}

// The PDF printer chosen for the roll receipt: the automatic receipt asks for its file, and the sale is stored.
TEST_F(SOFormTest, AnAutomaticReceiptOnThePdfPrinterAsksForItsFile)
{
    {
        dbCursor<POSReceiptSetup> setup(dbCursorForUpdate);
        ASSERT_GT(setup.select(), 0u);
        setup->printer = 3; // after "Alpha", "Kitchen" and "Zebra"
        setup.update();
        database.commit();
    }
    // This confirms that index 3 really is the PDF printer before relying on it.
    ASSERT_EQ(printerNameAtIndex(3), pdfPrinterName());
    changeSetting([](Setting& s) {
        s.printReceipt = true;
        s.printCount = 1;
    });
    const QString pdf = QString::fromStdString(dir.file("sale-receipt.pdf"));
    auto form = openSaleScreenForTest();
    const int before = storedSales();
    addLineForTest(*form, cake, 1, 54);
    {
        // The only dialog is the save-file question, answered with the PDF path; no
        // missing-printer message appears.
        ScriptedDialogs dialogs{DialogAnswer::withFile(pdf, QStringLiteral("PDF (*.pdf)"))};
        form->saveActionExecute();
        ASSERT_EQ(dialogs.asked().size(), 1u); // no "找不到列印機"
        EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::saveFile);
    }
    EXPECT_EQ(storedSales(), before + 1);
    // The sale is stored, and the PDF holds the cake line and the sale number.
    const QString text = pdfLayoutText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("蛋糕"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("銷售編號: 1001"))) << text.toStdString();
}

TEST_F(SOFormTest, AFailedPrintIsReported)
{
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 1, 25);
    // The spooler refuses the job, and the failure is reported in one non-empty message.
    devices.spooler.failJobs = true;
    ScriptedDialogs dialogs{DialogAnswer::ok};
    form->printSaleReceipt();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_FALSE(dialogs.askedTexts()[0].isEmpty());
    database.rollback();
}

} // namespace

namespace {

// What a save changes in the file.
struct Seen
{
    int sales;
    double till;
    int4 next;
    double stock;
    int lines;
    friend bool operator==(const Seen&, const Seen&) = default;
    friend void PrintTo(const Seen& s, std::ostream* out)
    {
        *out << "{sales " << s.sales << ", till " << s.till << ", next " << s.next << ", stock " << s.stock
             << ", lines " << s.lines << "}";
    }
};

// The same screen over an in-memory disk that fails where a test asks.
class SOFormFaultTest : public SaleScreenTest
{
protected:
    void SetUp() override
    {
        // Only the shop base setup runs here, so that the fault-injecting disk is in place before
        // the database is opened on it.
        ShopScreenTest::SetUp();
        database.setFileOps(&disk);
        openDatabase();
        // With the database now open on that disk, the first-run records and the product are
        // created there too.
        insertFirstRunRecords();
        // decimalLength is set to 2, the number of decimals the amounts in these tests use.
        decimalLength = 2;
        tea = addProduct({QStringLiteral("A001"),
                          QStringLiteral("4710001"),
                          QStringLiteral("綠茶"),
                          QStringLiteral("瓶"),
                          25,
                          20,
                          100,
                          12,
                          {}});
        database.commit();
    }
    void TearDown() override
    {
        // The base teardown runs first; only then is the disk detached.
        SaleScreenTest::TearDown();
        database.setFileOps(nullptr);
    }

    Seen seen() { return {countOf<SaleOrder>(), tillCash(), nextSaleNumber(), stockOf(tea), countOf<SaleItem>()}; }
    // kBefore is the state before any sale; kSaved is after one sale of 2 × 25: one order and
    // line, till 50, next number 1002, 98 left.
    static constexpr Seen kBefore{0, 0, 1001, 100, 0};
    static constexpr Seen kSaved{1, 50, 1002, 98, 1};

    FaultyFileOps disk;
    dbReference<Product> tea;
};

// The sale's own writes need the file to grow (a long remark) and the disk is full: the insert fails after the
// till was raised. Nothing of the sale stays for a later commit, the screen starts over and the error goes on
// to be shown.
TEST_F(SOFormFaultTest, AnEngineErrorHalfWayThroughTheSaveLeavesNothingOfTheSale)
{
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 2, 25);
    // About 3 million characters of remark force the file to grow, so the disk-full state hits the
    // sale's own writes.
    controls(*form).remark->setPlainText(QString(100, QLatin1Char('a')).append(QLatin1Char('\n')).repeated(30000));
    disk.setDiskFull(true);
    {
        ScriptedDialogs none;
        // The engine error leaves the save uncaught, after the screen has discarded the sale.
        EXPECT_THROW(form->saveActionExecute(), dbException);
    }
    disk.setDiskFull(false);
    // The disk is usable again before the check, so reading the state cannot fail.
    EXPECT_EQ(seen(), kBefore);
    EXPECT_EQ(controls(*form).itemList->rowCount(), 1);
    EXPECT_TRUE(controls(*form).remark->toPlainText().isEmpty());
    EXPECT_TRUE(controls(*form).saveAction->isEnabled());
    EXPECT_EQ(controls(*form).id->text(), QStringLiteral("1001"));

    // The next sale is whole.
    addLineForTest(*form, tea, 2, 25);
    {
        ScriptedDialogs none;
        form->saveActionExecute();
    }
    EXPECT_EQ(seen(), kSaved);
}

// Every file operation of the save's commit fails in turn; after a crash the file holds the whole sale or none
// of it, and a failed save says so.
TEST_F(SOFormFaultTest, EveryFailurePointOfTheCommitLeavesTheWholeSaleOrNone)
{
    // Each round fails file operation n. When the fault never fires, the save used fewer than n
    // operations, every point has been tried, and the loop ends.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "failing file operation #" << n);
        auto form = openSaleScreenForTest();
        addLineForTest(*form, tea, 2, 25);
        disk.failOperation(n);
        bool failed = false;
        try {
            ScriptedDialogs none;
            form->saveActionExecute();
        } catch (const dbException&) {
            failed = true;
        }
        const bool fired = disk.faultFired();
        // A failed save must start the screen over at the same number.
        if (failed) {
            EXPECT_EQ(controls(*form).itemList->rowCount(), 1); // the screen starts over
            EXPECT_EQ(controls(*form).id->text(), QStringLiteral("1001"));
        }
        // The form is destroyed, the disk crashes, and the database is reopened, so the state is
        // judged from what survived.
        form.reset();
        disk.crash();
        database.close();
        openDatabase();
        const Seen after = seen();
        if (failed) {
            // After a failure the file may hold the sale or not, but never part of it; a save that
            // did not fail must have stored it.
            EXPECT_TRUE(after == kBefore || after == kSaved) << testing::PrintToString(after);
        } else {
            EXPECT_EQ(after, kSaved);
        }
        if (!fired)
            break;
        // Back to the state before the sale for the next failure point.
        if (after == kSaved) {
            dbCursor<SaleOrder> sales(dbCursorForUpdate);
            sales.select();
            sales.removeAllSelected();
            dbCursor<SaleItem> lines(dbCursorForUpdate);
            lines.select();
            lines.removeAllSelected();
            dbCursor<Product> product(dbCursorForUpdate);
            product.at(tea);
            product->totalQuantity = 100;
            product.update();
            dbCursor<Config> config(dbCursorForUpdate);
            config.select();
            config->cash = 0;
            config.update();
            changeSetting([](Setting& s) { s.soID = 1001; });
        }
        ASSERT_EQ(seen(), kBefore);
        database.commit();
    }
}

} // namespace

namespace {

// Picks the record id in a list opened as a picker, as a double click on its row does.
template <class List> void pickRecord(List& list, oid_t id)
{
    // Row 0 holds captions, so the search starts at row 1, comparing column 0 with the record id.
    StringGrid& grid = *list.grid;
    int row = 1;
    while (row < grid.rowCount() && grid.cell(0, row) != QString::number(id))
        ++row;
    ASSERT_LT(row, grid.rowCount()) << "record " << id << " not listed";
    grid.setSelectedRow(row);
    // The double click picks the selected row, as a picker expects.
    list.gridDblClick(1, row);
}

// Every screen the sale screen opens works inside the sale's open transaction, and none of them commits while
// the sale has lines: the line dialog with the product picker, the line change, the customer picker and editor,
// the employee picker, the keypad (the shared dialog), the category dialogs (refused while selling) and the receipt.
// Cancelling the sale then leaves the file as it was.
TEST_F(SOFormTest, NothingOfAnUnsavedSaleIsCommittedByAnotherScreenOpenedMidSale)
{
    RecordingReceipts receipts;
    auto form = openSaleScreenForTest();
    controls(*form).barcode->setText(QStringLiteral("4710001"));
    // The barcode adds tea, the first line.
    form->barcodeKeyPress();
    ASSERT_EQ(controls(*form).itemList->rowCount(), 2);

    {
        // The line dialog waits until the product picker has filled in the name, then sets 2 and
        // confirms. The picker picks cake.
        auto lineDialog = onNextModal<TSIForm>(form.get(), [](TSIForm& dialog) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.name->text().isEmpty(); }, 60000));
            dialog.quantity->setText(QStringLiteral("2"));
            dialog.Button1Click();
        });
        auto productPicker =
            onNextModal<TProductListForm>(form.get(), [&](TProductListForm& list) { pickRecord(list, cake.getOid()); });
        form->insertItemActionExecute();
    }
    ASSERT_EQ(controls(*form).itemList->rowCount(), 3);
    {
        controls(*form).itemList->setSelectedRow(2);
        // Row 2, the cake line, is changed to quantity 3 through the same dialog.
        auto change = onNextModal<TSIForm>(form.get(), [](TSIForm& dialog) {
            dialog.quantity->setText(QStringLiteral("3"));
            dialog.Button1Click();
        });
        form->updateItemButtonClick();
    }
    {
        auto picker = onNextModal<TCustomerListForm>(
            form.get(), [&](TCustomerListForm& list) { pickRecord(list, customerRef.getOid()); });
        form->selectCustomerActionExecute();
    }
    ASSERT_EQ(form->saleDraft().customer, customerRef);
    {
        // The editor stores a new customer, C900, in the first category, inside the sale's
        // transaction.
        auto editor = onNextModal<TCustomerForm>(form.get(), [](TCustomerForm& customer) {
            customer.category->setCurrentIndex(0);
            customer.categoryChange();
            customer.id->setText(QStringLiteral("C900"));
            customer.name->setText(QStringLiteral("新客戶"));
            customer.saveActionExecute();
        });
        form->addCustomerButtonClick();
    }
    {
        auto picker = onNextModal<TEmployeeListForm>(
            form.get(), [&](TEmployeeListForm& list) { pickRecord(list, currentEmployee.getOid()); });
        form->selectEmployeeButtonClick();
    }
    {
        ScriptedDialogs keypad{DialogAnswer::withText(QStringLiteral("500"))}; // the shared keypad
        form->Label16Click();
    }
    EXPECT_EQ(controls(*form).receive->text(), QStringLiteral("500.00"));
    {
        // All three category dialogs are refused while the sale has lines.
        ScriptedDialogs refused{DialogAnswer::ok, DialogAnswer::ok, DialogAnswer::ok};
        form->addCatClick();
        form->editCatClick();
        form->deleteCatClick();
        EXPECT_EQ(refused.askedTexts(), QStringList(3, QStringLiteral("銷售中不能用此功能.")));
    }
    form->printActionExecute();
    EXPECT_EQ(receipts.copies.size(), 1u);
    EXPECT_GT(countOf<SaleItem>(), 0); // all of it is still in the open transaction
    // The new customer, like the lines, is uncommitted but visible within the transaction.
    EXPECT_EQ(countOf<Customer>(), 2);

    {
        ScriptedDialogs yes{DialogAnswer::yes};
        // Yes cancels the sale, and reopening shows that nothing of it reached the file.
        form->cancelActionExecute();
    }
    form.reset();
    database.close();
    openDatabase();
    EXPECT_EQ(countOf<SaleItem>(), 0);
    EXPECT_EQ(countOf<SaleOrder>(), 0);
    EXPECT_EQ(countOf<Customer>(), 1);
    EXPECT_EQ(countOf<SaleOrderCategory>(), 2);
    EXPECT_NEAR(stockOf(tea), 100, 1e-9);
    EXPECT_NEAR(stockOf(cake), 10, 1e-9);
    EXPECT_NEAR(markOf(customerRef), 500, 1e-9);
    EXPECT_NEAR(tillCash(), 0, 1e-9);
    EXPECT_EQ(nextSaleNumber(), kFirstSaleNumber);
    dbCursor<CustomerCategory> category;
    category.at(members);
    // The members category's count reads 0 after reopening.
    EXPECT_EQ(category->count, 0);
}

} // namespace
