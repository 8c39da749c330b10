/*
 * Drives the cash list and cash dialog through their actions against the test database. The checks
 * cover the stored Cash records, the till held in the config, the grid and balance texts, and how
 * often the drawer opens. The fixture fixes the clock and stores movements directly with
 * addMovement, leaving the till alone. Each modal TCashForm is answered by an onNextModal script
 * that must be set up before the action that opens it. ScriptedDialogs answers message boxes and
 * records their texts. A rollback after an action shows what that action committed.
 * CashListFaultTest fails each file operation of a commit in turn and reopens the file after a
 * simulated crash.
 */
#include "engine/db_exception.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/print_preview.h"
#include "sale_screen_fixture.h"
#include "sales/cash_form.h"
#include "sales/cash_list_form.h"
#include "shop/col_widths.h"
#include "support/faulty_file_ops.h"
#include "support/list_driver.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/print_preview_form.h"

#include <QAction>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <vector>

namespace {

// Row 0 of the grid is its caption row, so data rows start at 1. Column 0 carries the designed
// width 1 in the stored widths checked below.
constexpr int kDateCol = 1;
constexpr int kEmployeeIdCol = 2;
constexpr int kEmployeeNameCol = 3;
constexpr int kRemarkCol = 4;
constexpr int kAmountCol = 5;

// The shop of the sale screen's tests (the drawer on COM1, employee 7 "陳大文" logged in, the till at 0), the
// clock at 2026-03-10 15:00.
class CashListFormTest : public SaleScreenTest
{
protected:
    // Every test time falls in the same year as the fixed clock.
    static QDateTime at(int month, int day, int hour, int minute = 0)
    {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute));
    }

    // A movement stored directly, the till left alone.
    static dbReference<Cash> addMovement(real4 amount, const QDateTime& when, const QString& remark = {},
                                         dbReference<Employee> employee = {})
    {
        // The remark is stored as Big5 bytes, which are held in text until the insert and commit
        // below.
        const std::string text = big5(remark);
        Cash movement;
        movement.employee = employee;
        // The local QDateTime is stored as seconds since the epoch.
        movement.transDate = RecordDateTime(dbDateTime(time_t(when.toSecsSinceEpoch())));
        movement.amount = amount;
        movement.remark = text.c_str();
        const dbReference<Cash> added = insert(movement);
        // The commit lets a list opened afterwards read the movement. The config's till is not
        // touched.
        database.commit();
        return added;
    }

    // Runs an action of list that opens the cash dialog, which takes amount and remark and is saved.
    static void enterInDialog(TCashListForm& list, QAction* action, const QString& amount, const QString& remark = {})
    {
        // The script must be in place before the trigger, because the modal dialog blocks inside
        // the action until it closes.
        const ModalScript script = onNextModal<TCashForm>(&list, [&](TCashForm& form) {
            form.amount->setText(amount);
            form.remark->setText(remark);
            form.saveAction->trigger();
        });
        action->trigger();
        // ran() is false when the action never opened the dialog.
        EXPECT_TRUE(script.ran());
    }

    static real4 amountOf(dbReference<Cash> movement)
    {
        dbCursor<Cash> cursor;
        // A movement that is no longer stored reads as 0.
        return cursor.at(movement) ? cursor->amount : 0;
    }

    // clockScope is declared after clock, so it is built after the clock and torn down before it.
    FixedClock clock{at(3, 10, 15)};
    ClockScope clockScope{clock};
};

// --- Moving the till ------------------------------------------------------------------------------------

TEST_F(CashListFormTest, EachMovementMovesTheBalanceByItsShortestDecimalAndOpensTheDrawer)
{
    // No message box is expected here: asked() must stay empty at the end.
    ScriptedDialogs dialogs;
    TCashListForm list(nullptr);
    EXPECT_EQ(list.balance->text(), QStringLiteral("0"));
    struct Step
    {
        const char* amount;
        real8 till;
        const char16_t* balance;
    };
    // The till is a real8 that adds each float amount's shortest decimal. Adding 1234.7 and then
    // taking 1234.7 out returns exactly to 70, with no leftover from 1234.69995.
    const Step steps[] = {
        {"100", 100, u"$ 100"},
        {"-30", 70, u"$ 70"},
        {"1234.7", 70 + 1234.7, u"$ 1,304.7"}, // the float's own decimal, not the widened 1234.69995...
        {"-1234.7", 70, u"$ 70"},              // taken out exactly as it went in
    };
    int drawers = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.amount);
        enterInDialog(list, list.insertAction, QString::fromLatin1(step.amount), QStringLiteral("找續"));
        EXPECT_EQ(list.balance->text(), QString::fromUtf16(step.balance));
        EXPECT_DOUBLE_EQ(tillCash(), step.till);
        // Every stored movement opens the drawer once.
        EXPECT_EQ(drawerOpenings(), ++drawers);
    }
    database.rollback(); // what the file holds
    EXPECT_EQ(countOf<Cash>(), 4);
    EXPECT_DOUBLE_EQ(tillCash(), 70);
    // After four inserts the newest row, 4, is selected: rows 1 to 4 follow the caption row.
    const int newest = list.grid->selectedRow();
    EXPECT_EQ(newest, 4);
    EXPECT_EQ(list.grid->cell(kEmployeeIdCol, newest), QStringLiteral("7"));
    EXPECT_EQ(list.grid->cell(kEmployeeNameCol, newest), QStringLiteral("陳大文"));
    EXPECT_EQ(list.grid->cell(kRemarkCol, newest), QStringLiteral("找續"));
    // A negative amount shows as "- " before the dollar sign.
    EXPECT_EQ(list.grid->cell(kAmountCol, newest), QStringLiteral("- $ 1,234.7"));
    EXPECT_EQ(list.grid->cell(kDateCol, newest), dateText(QDate(2026, 3, 10)));
    EXPECT_TRUE(dialogs.asked().empty());
}

// The largest movement a 4-byte amount holds shows in the balance and its row in digits, never with an exponent.
TEST_F(CashListFormTest, AHugeMovementShowsInDigits)
{
    ScriptedDialogs dialogs;
    TCashListForm list(nullptr);
    // 3.4e38 is still within a 4-byte float, so the dialog accepts it.
    enterInDialog(list, list.insertAction, QStringLiteral("3.4e38"), QStringLiteral("大數"));
    const QString digits = QStringLiteral("$ 340,000,000,000,000,000,000,000,000,000,000,000,000");
    EXPECT_EQ(list.balance->text(), digits);
    EXPECT_EQ(list.grid->cell(kAmountCol, list.grid->selectedRow()), digits);
}

TEST_F(CashListFormTest, AChangeTakesTheOldAmountOutAndTheNewInAndADeletionTakesItOut)
{
    ScriptedDialogs dialogs;
    TCashListForm list(nullptr);
    enterInDialog(list, list.insertAction, QStringLiteral("100"));
    dbCursor<Cash> stored;
    // select() returns the number of records found. Exactly one means the insert stored a single
    // movement.
    ASSERT_EQ(stored.select(), 1);
    const dbReference<Cash> movement = stored.currentId();
    database.commit();

    // The dialog shows the stored amount; its employee stays whoever is logged in when it changes.
    const dbReference<Employee> other = addEmployee({.id = 8, .name = QStringLiteral("李四")});
    // The logged-in employee changes before the edit, to show that the dialog shows the current
    // login rather than the stored one.
    currentEmployee = other;
    database.commit();
    ASSERT_TRUE(selectRecordRow(*list.grid, movement.getOid()));
    const ModalScript script = onNextModal<TCashForm>(&list, [](TCashForm& form) {
        EXPECT_EQ(form.amount->text(), QStringLiteral("100.00"));
        EXPECT_EQ(form.employee_id->text(), QStringLiteral("8"));
        form.amount->setText(QStringLiteral("40"));
        form.saveAction->trigger();
    });
    // Double-clicking a row opens the same edit dialog as updateAction.
    doubleClickCell(*list.grid, kRemarkCol, list.grid->selectedRow());
    EXPECT_TRUE(script.ran());
    // The till takes the old 100 out and puts the new 40 in: 0 − 100 + 100 − 100 + 40 leaves 40.
    EXPECT_DOUBLE_EQ(tillCash(), 40);
    EXPECT_EQ(list.balance->text(), QStringLiteral("$ 40"));
    EXPECT_EQ(amountOf(movement), 40.0f);
    EXPECT_EQ(list.grid->cell(kEmployeeIdCol, 1), QStringLiteral("7")); // the record keeps who entered it
    // Two openings: one for the insert and one for the change.
    EXPECT_EQ(drawerOpenings(), 2);

    // Answering no keeps the movement and leaves the drawer shut.
    dialogs.answer(DialogAnswer::no);
    list.deleteAction->trigger();
    EXPECT_EQ(countOf<Cash>(), 1);
    EXPECT_EQ(drawerOpenings(), 2);

    dialogs.answer(DialogAnswer::yes);
    list.deleteAction->trigger();
    const QString question = QStringLiteral("刪除 '") + dateText(QDate(2026, 3, 10)) + QStringLiteral("' 的資料嗎?");
    // The question is asked once for each deletion attempt, with the movement's date quoted.
    EXPECT_EQ(dialogs.askedTexts(), QStringList({question, question}));
    database.rollback();
    EXPECT_EQ(countOf<Cash>(), 0);
    EXPECT_DOUBLE_EQ(tillCash(), 0);
    EXPECT_EQ(list.balance->text(), QStringLiteral("0"));
    // Only the caption row is left.
    EXPECT_EQ(list.grid->rowCount(), 1);
    // The accepted deletion opens the drawer for the third time.
    EXPECT_EQ(drawerOpenings(), 3);
}

// The amount shows at the money decimals: a change of the remark alone keeps the stored amount whole, so the till
// takes out exactly what it puts back in.
TEST_F(CashListFormTest, ARemarkChangedKeepsTheAmountAndTheTill)
{
    // 12.345f is shown as 12.35. If it were saved back from that text, the amount would change and
    // the till would not return to 0.
    const dbReference<Cash> movement = addMovement(12.345f, at(3, 10, 9));
    ScriptedDialogs dialogs;
    TCashListForm list(nullptr);
    ASSERT_TRUE(selectRecordRow(*list.grid, movement.getOid()));
    const ModalScript script = onNextModal<TCashForm>(&list, [](TCashForm& form) {
        EXPECT_EQ(form.amount->text(), QStringLiteral("12.35"));
        form.remark->setText(QStringLiteral("找續"));
        form.saveAction->trigger();
    });
    list.updateAction->trigger();
    EXPECT_TRUE(script.ran());
    database.rollback(); // the change committed
    EXPECT_EQ(amountOf(movement), 12.345f);
    // The till was never raised by addMovement, so taking out and putting back the same amount
    // leaves it at 0.
    EXPECT_EQ(tillCash(), 0.0);
}

TEST_F(CashListFormTest, ACancelledDialogAndNoRowChangeNothing)
{
    ScriptedDialogs dialogs;
    TCashListForm list(nullptr);
    {
        const ModalScript script = onNextModal<TCashForm>(&list, [](TCashForm& form) {
            form.amount->setText(QStringLiteral("50"));
            form.cancelAction->trigger();
        });
        // Cancelling stores nothing and opens no drawer.
        list.insertAction->trigger();
    }
    // With no row selected, update and delete each show the same message, which is answered with
    // ok.
    dialogs.answer(DialogAnswer::ok);
    list.updateAction->trigger();
    dialogs.answer(DialogAnswer::ok);
    list.deleteAction->trigger();
    EXPECT_EQ(dialogs.askedTexts(), QStringList({QStringLiteral("沒有選擇資料."), QStringLiteral("沒有選擇資料.")}));
    database.rollback();
    EXPECT_EQ(countOf<Cash>(), 0);
    EXPECT_DOUBLE_EQ(tillCash(), 0);
    EXPECT_EQ(drawerOpenings(), 0);
}

// Without the cash rights the actions do nothing, from their keys or buttons.
TEST_F(CashListFormTest, ActionsFollowTheRights)
{
    ScriptedDialogs dialogs;
    const dbReference<Cash> movement = addMovement(10, at(3, 10, 9));
    TCashListForm list(nullptr);
    // All three record rights are switched off.
    list.setRecordRights({false, false, false});
    ASSERT_TRUE(selectRecordRow(*list.grid, movement.getOid()));
    list.insertAction->trigger();
    // The Execute methods are called directly, so the rights are checked inside them and not only
    // through the actions' enabled state.
    list.updateActionExecute();
    list.deleteActionExecute();
    // Double-clicking a row is refused as well.
    doubleClickCell(*list.grid, kRemarkCol, 1);
    EXPECT_TRUE(list.printAction->isEnabled());
    EXPECT_FALSE(list.exportAction->isEnabled()); // the list has no export
    EXPECT_EQ(list.findChild<QPushButton*>(QStringLiteral("exportButton")), nullptr);
    EXPECT_EQ(countOf<Cash>(), 1);
    EXPECT_EQ(drawerOpenings(), 0);
}

// --- The dialog -----------------------------------------------------------------------------------------

TEST_F(CashListFormTest, TheDialogRefusesAnAmountOfNothing)
{
    struct Case
    {
        const char* amount;
        bool accepted;
    };
    // Zero, text, empty, out-of-range (1e39, inf, 1e300), not-a-number and 1e-50 are all refused.
    // 1e-50 rounds to 0 as a float. Signs, surrounding spaces and exponents within range are
    // accepted.
    const Case cases[] = {
        {"0", false},     {"0.000", false}, {"abc", false},   {"", false},       {"1e300", false},
        {"1e-50", false}, {"-30", true},    {" 12.5 ", true}, {"1e39", false},   {"-1e39", false},
        {"inf", false},   {"nan", false},   {"3.4e38", true}, {"-3.4e38", true}, {"1e3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        ScriptedDialogs dialogs;
        if (!c.accepted)
            dialogs.answer(DialogAnswer::ok);
        TCashForm form(nullptr);
        form.amount->setText(QString::fromLatin1(c.amount));
        form.saveActionExecute();
        EXPECT_EQ(form.result() == QDialog::Accepted, c.accepted);
        const QStringList asked = c.accepted ? QStringList{} : QStringList{QStringLiteral("請輸入金額.")};
        EXPECT_EQ(dialogs.askedTexts(), asked);
    }
}

TEST_F(CashListFormTest, TheDialogKeepsTheStoredTimeOfDay)
{
    const QDateTime when = at(3, 2, 18, 45);
    Cash stored;
    stored.transDate = RecordDateTime(dbDateTime(time_t(when.toSecsSinceEpoch())));
    stored.amount = 1234.7f;
    stored.remark = "";
    TCashForm form(nullptr);
    // A new dialog starts at the clock's current time.
    EXPECT_EQ(form.transDate->dateTime().toSecsSinceEpoch(), clock.now().toSecsSinceEpoch());
    form.cashToForm(stored);
    EXPECT_EQ(form.amount->text(), QStringLiteral("1234.70"));
    form.remark->setText(QStringLiteral("銀行"));
    Cash read;
    read.employee = currentEmployee;
    ASSERT_TRUE(form.formToCash(read));
    // The loaded time of day survives the round trip instead of being replaced by the clock's
    // time.
    EXPECT_EQ(read.transDate.getTime(), when.toSecsSinceEpoch());
    EXPECT_EQ(read.amount, 1234.7f);
    EXPECT_EQ(fromBig5(read.remark), QStringLiteral("銀行"));
    EXPECT_EQ(read.employee, currentEmployee);
}

// --- The list -------------------------------------------------------------------------------------------

TEST_F(CashListFormTest, OpensOnTheLastThirtyDaysOldestFirst)
{
    // The window runs from midnight 30 days before the clock's day to the end of that day.
    addMovement(1, at(2, 7, 23, 59));                  // 31 days back: out
    addMovement(2, at(2, 8, 0, 0));                    // 30 days back at 00:00: in
    addMovement(3, at(3, 10, 23, 30));                 // later today: in
    addMovement(4, at(3, 10, 8), {}, currentEmployee); // today, with who entered it
    addMovement(5, at(3, 11, 0, 0));                   // tomorrow: out
    ScriptedDialogs dialogs;
    TCashListForm list(nullptr);
    EXPECT_EQ(list.fromDate->date(), QDate(2026, 2, 8));
    EXPECT_EQ(list.toDate->date(), QDate(2026, 3, 10));
    // Rows are ordered by time: 08:00 (4) comes before 23:30 (3) on the same day.
    EXPECT_EQ(gridColumn(*list.grid, kAmountCol), QStringList({"$ 2", "$ 4", "$ 3"}));
    // A movement with no employee shows empty id and name cells.
    EXPECT_EQ(gridColumn(*list.grid, kEmployeeIdCol), QStringList({"", "7", ""}));
    EXPECT_EQ(gridColumn(*list.grid, kEmployeeNameCol), QStringList({"", "陳大文", ""}));
}

// The remark is found literally wherever it stands; the dates change the list only on a search.
TEST_F(CashListFormTest, TheRemarkFilterMatchesTheTextLiterally)
{
    // The remarks hold a quote, a percent sign and digits, so filters on these characters must
    // match them literally.
    addMovement(1, at(3, 10, 9), QStringLiteral("it's 100%"));
    addMovement(2, at(3, 10, 10), QStringLiteral("its 1000"));
    addMovement(3, at(3, 10, 11), QStringLiteral("銀行 存款"));
    ScriptedDialogs dialogs;
    TCashListForm list(nullptr);
    struct Case
    {
        const char16_t* remark;
        QStringList amounts;
    };
    const Case cases[] = {
        {u"'s", {"$ 1"}}, {u"100%", {"$ 1"}}, {u"_", {}}, {u" 存款 ", {"$ 3"}}, {u"", {"$ 1", "$ 2", "$ 3"}},
    };
    for (const Case& c : cases) {
        const QString remark = QString::fromUtf16(c.remark);
        SCOPED_TRACE(remark.toStdString());
        list.remark->setText(remark);
        // Return in the remark field runs the search.
        QTest::keyClick(list.remark, Qt::Key_Return);
        EXPECT_EQ(gridColumn(*list.grid, kAmountCol), c.amounts);
    }
    list.fromDate->setDate(QDate(2026, 3, 11));
    // Changing the date alone leaves the list as it is: the caption row plus 3 rows.
    EXPECT_EQ(list.grid->rowCount(), 4);
    list.searchButton->click();
    // After the search only the caption row remains, because the new range starts after every
    // stored movement.
    EXPECT_EQ(list.grid->rowCount(), 1);
}

TEST_F(CashListFormTest, StoresTheDesignedWidthsOnceAndTheGridsOnClose)
{
    {
        ScriptedDialogs dialogs;
        TCashListForm list(nullptr);
        // Opening the list committed the designed widths, so they survive the rollback.
        database.rollback(); // the refresh committed them
        std::vector<int> widths;
        for (const ColWidth& row : storedColWidths(kColWidthCashList))
            widths.push_back(row.width);
        EXPECT_EQ(widths, std::vector<int>({1, 100, 80, 100, 300, 100}));
        list.grid->setColWidth(kRemarkCol, 250);
        // Closing stores the grid's current widths: the reopened list shows 250 and still has six
        // width records.
        list.closeActionExecute();
    }
    database.rollback();
    ScriptedDialogs dialogs;
    TCashListForm again(nullptr);
    EXPECT_EQ(again.grid->colWidth(kRemarkCol), 250);
    EXPECT_EQ(storedColWidths(kColWidthCashList).size(), 6u);
}

TEST_F(CashListFormTest, PrintsInPortraitWithTheShopNameAndCaption)
{
    addMovement(-30, at(3, 10, 9), QStringLiteral("午餐"));
    ScriptedDialogs dialogs;
    TCashListForm list(nullptr);
    list.grid->setColWidth(kRemarkCol, 2000); // wide enough to turn any landscape screen's pages
    QStringList texts;
    bool portrait = false;
    {
        const ModalScript script = onNextModal<TPrintPreviewForm>(&list, [&](TPrintPreviewForm& preview) {
            // The page turns to portrait, whatever the grid's width.
            portrait = preview.GmPreview1->canvas.orientation() == QPageLayout::Portrait;
            for (const CanvasOperation& op : preview.GmPreview1->canvas.page(0).operations)
                if (!op.text.isEmpty())
                    texts << op.text;
            // Rejecting the preview closes it, so the print action returns.
            preview.reject();
        });
        list.printAction->trigger();
    }
    EXPECT_TRUE(portrait);
    ASSERT_GE(texts.size(), 2);
    // The shop name is the first text and the list's caption is the second.
    EXPECT_EQ(texts[0], QStringLiteral("Zorvo"));
    EXPECT_EQ(texts[1], QStringLiteral("現金管理列表"));
    EXPECT_TRUE(texts.contains(QStringLiteral("- $ 30")));
}

// --- Failures ---------------------------------------------------------------------------------------------

class CashListFaultTest : public CashListFormTest
{
protected:
    // The file operations are routed through disk before the base setup runs, so the database is
    // opened through it. They are reset only after the base teardown.
    void SetUp() override
    {
        database.setFileOps(&disk);
        CashListFormTest::SetUp();
    }
    void TearDown() override
    {
        CashListFormTest::TearDown();
        database.setFileOps(nullptr);
    }
    FaultyFileOps disk;
};

// Every file operation of a movement's commit fails in turn; after a crash the file holds the movement with its
// till or neither, and the drawer opened only for a movement that was stored.
TEST_F(CashListFaultTest, EveryFailurePointOfAMovementLeavesAllOrNothing)
{
    // n counts up until a round in which the n-th operation is never reached.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "failing file operation #" << n);
        const int drawersBefore = drawerOpenings();
        bool stored = false;
        {
            ScriptedDialogs dialogs;
            TCashListForm list(nullptr);
            const ModalScript script = onNextModal<TCashForm>(&list, [](TCashForm& form) {
                form.amount->setText(QStringLiteral("100"));
                form.saveAction->trigger();
            });
            // Only the n-th file operation from here on fails.
            disk.failOperation(n);
            try {
                // The Execute method is called directly, so a dbException from the failed commit
                // reaches this catch. stored is set only when it returns normally.
                list.insertActionExecute();
                stored = true;
            } catch (const dbException&) {
            }
        }
        // This is read before crash(), which could change what the flag reports.
        const bool fired = disk.faultFired();
        disk.crash();
        database.close();
        // Reopening the database reads what survived the crash.
        openDatabase();
        const int movements = countOf<Cash>();
        const real8 till = tillCash();
        // Either neither the movement nor the till change survived, or both did.
        EXPECT_TRUE((movements == 0 && till == 0) || (movements == 1 && till == 100)) << movements << " " << till;
        EXPECT_TRUE(!stored || movements == 1);
        // The drawer opens only when the insert returned normally.
        EXPECT_EQ(drawerOpenings() - drawersBefore, stored ? 1 : 0);
        // Once the fault no longer fires, every failure point has been tried.
        if (!fired)
            break;
        // A surviving movement and its till are cleared, so each round starts from an empty file.
        if (movements == 1) {
            dbCursor<Cash> cursor(dbCursorForUpdate);
            cursor.select();
            cursor.removeAll();
            dbCursor<Config> config(dbCursorForUpdate);
            config.select();
            config->cash = 0;
            config.update();
            database.commit();
        }
    }
}

} // namespace
