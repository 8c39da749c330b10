/*
 * Exercises the sale list screen against a small fixture shop. It covers how the list opens and
 * filters, how voiding and un-voiding a sale move stock, customer totals and the till, and how
 * stored sales are changed through the sale screen. It also covers how the screen openers and the
 * history browser reach that screen, printing and exporting, and all-or-nothing commits under
 * injected file failures. Tests commit their data, drive the forms through scripted dialogs and
 * modal scripts, and then roll back before reading, so every check sees only what the form itself
 * committed. The money rule behind every change, saleMoneyMoves, is also checked on its own as a
 * pure function.
 */
#include "engine/db_exception.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/desktop.h"
#include "platform/print_canvas.h"
#include "platform/print_preview.h"
#include "platform/spreadsheet.h"
#include "sale_screen_fixture.h"
#include "sales/receipt_output.h"
#include "sales/so_list_form.h"
#include "shop/sale_history.h"
#include "support/faulty_file_ops.h"
#include "support/list_driver.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/category_combo.h"
#include "ui/print_preview_form.h"
#include "ui/screen_openers.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

// The shop of the sale list's tests: products A (10.00, stock 50) and B (5.50, stock 20), customers C (total 100)
// and D (total 20, a member at 10 % off), and the clock at 2026-03-10 15:00.
class SOListFormTest : public SaleScreenTest
{
protected:
    void SetUp() override
    {
        // The base setup runs first so that the database and the current employee exist before any
        // record refers to them.
        SaleScreenTest::SetUp();
        a = addProduct({.code = QStringLiteral("A"),
                        .barcode = QStringLiteral("A"),
                        .name = QStringLiteral("蘋果"),
                        .salePrice = 10,
                        .stock = 50});
        b = addProduct({.code = QStringLiteral("B"),
                        .barcode = QStringLiteral("B"),
                        .name = QStringLiteral("香蕉"),
                        .salePrice = 5.5f,
                        .stock = 20});
        c = addCustomer({.code = QStringLiteral("C"), .name = QStringLiteral("陳先生"), .mark = 100});
        // The 10 is the percentage the class comment gives for D; the customer is tied to this
        // category rather than getting its own discount.
        members = addCustomerCategory(QStringLiteral("會員"), 10, 0);
        d = addCustomer({.code = QStringLiteral("D"), .name = QStringLiteral("李太"), .category = members, .mark = 20});
        // The shop is committed so that the rollbacks tests use before reading leave it in place,
        // and so that every list form opened later sees it.
        database.commit();
    }

    // Day 10 is the fixed clock's today, so at(9, …) is yesterday and at(8, …) lies outside the
    // list's default range.
    static QDateTime at(int day, int hour, int minute = 0)
    {
        return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
    }
    // The time goes through seconds since the epoch, so the local date and time given to at() is
    // what the list later shows.
    static dbDateTime stamp(const QDateTime& when) { return dbDateTime(time_t(when.toSecsSinceEpoch())); }

    // Sale number 1 of 3 x A at 10.00 and 1 x B at 5.50 (35.50), today at 10:00.
    dbReference<SaleOrder> addTheSale(dbReference<SaleOrderCategory> category, dbReference<Customer> customer,
                                      bool voided = false)
    {
        // The received amount equals the 35.50 due, so no change is owed; the commit keeps the
        // sale across the rollbacks that follow a form's work.
        const dbReference<SaleOrder> sale = insertSale({.number = 1,
                                                        .category = category,
                                                        .employee = currentEmployee,
                                                        .customer = customer,
                                                        .lines = {{a, 3, 10}, {b, 1, 5.5f}},
                                                        .date = stamp(at(10, 10)),
                                                        .receive = 35.5f,
                                                        .cancel = voided});
        database.commit();
        return sale;
    }

    // What a void or its undoing touches.
    struct Effects
    {
        // These are the five values a void or its undoing may change, read as committed after a
        // rollback.
        double stockA, stockB, markC, markD, till;
        // The defaulted equality compares the doubles exactly, so an undo must restore each value
        // to the same amount, not just to a nearby one.
        friend bool operator==(const Effects&, const Effects&) = default;
        // gtest calls PrintTo when a comparison fails, so mismatches show as one readable line
        // instead of raw bytes.
        friend void PrintTo(const Effects& e, std::ostream* out)
        {
            *out << "{A " << e.stockA << ", B " << e.stockB << ", C " << e.markC << ", D " << e.markD << ", till "
                 << e.till << "}";
        }
    };
    // The fields are filled in declaration order: stock of A, stock of B, total of C, total of D,
    // then the till cash.
    Effects effects() { return {stockOf(a), stockOf(b), markOf(c), markOf(d), tillCash()}; }

    // A fresh cursor reads the stored cancel flag; callers roll back first so that the flag
    // reflects only committed work.
    static bool voided(dbReference<SaleOrder> sale)
    {
        dbCursor<SaleOrder> cursor;
        cursor.at(sale);
        return cursor->cancel;
    }

    // The clock is declared before its scope, so the scope is built after the clock and destroyed
    // before it while the clock is installed.
    FixedClock clock{at(10, 15)};
    ClockScope clockScope{clock};
    dbReference<Product> a;
    dbReference<Product> b;
    dbReference<Customer> c;
    dbReference<Customer> d;
    dbReference<CustomerCategory> members;
};

// --- The list -------------------------------------------------------------------------------------------

TEST_F(SOListFormTest, OpensOnYesterdayAndTodayNewestFirst)
{
    // 23:59 on the 8th falls just before yesterday and 00:00 on the 9th is its first moment, so
    // sales 12 to 14 show and sale 11 does not.
    const QDateTime when[] = {at(8, 23, 59), at(9, 0, 0), at(10, 9), at(10, 14)};
    for (int i = 0; i < 4; ++i)
        insertSale({.number = 11 + i, .category = cashCategory, .lines = {{a, 1, 10}}, .date = stamp(when[i])});
    database.commit();
    ScriptedDialogs dialogs;
    TSOListForm list(nullptr);
    EXPECT_EQ(list.windowTitle(), QStringLiteral("銷售貨品列表"));
    EXPECT_EQ(list.fromDate->date(), QDate(2026, 3, 9));
    EXPECT_EQ(list.toDate->date(), QDate(2026, 3, 10));
    // Column 3 holds the sale number, and the rows run newest first: 14 at 10:14, 13 at 10:09,
    // then 12 from yesterday.
    EXPECT_EQ(gridColumn(*list.grid, 3), (QStringList{"14", "13", "12"}));
    EXPECT_EQ(list.statusPanel->text(), QStringLiteral("顯示貨品數量: 3"));
    EXPECT_EQ(list.deleteAction->text(), QStringLiteral("注銷 F4"));
    // Row 0 is the caption row, so cell(8, 0) is the heading of the void column rather than a
    // sale's value.
    EXPECT_EQ(list.grid->colCount(), 9);
    EXPECT_EQ(list.grid->cell(8, 0), QStringLiteral("己注銷"));

    // The widths stored on the first opening are the designed ones.
    const int designed[] = {1, 130, 60, 80, 100, 100, 70, 90, 50};
    // Opening the list for the first time stores one width row per column under the sale list's
    // type, and these rows are read back in column order.
    dbCursor<ColWidth> widths;
    dbQuery query;
    int4 type = kColWidthSaleList;
    // The query binds the local type variable as a parameter, so that variable must outlive the
    // select that follows.
    query = "type=", type, "order by col";
    ASSERT_EQ(widths.select(query), 9u);
    // The cursor moves forward in step with col, so each stored width is compared with the
    // designed width of the same column.
    for (int col = 0; col < 9; ++col, widths.next())
        EXPECT_EQ(widths->width, designed[col]);
}

TEST_F(SOListFormTest, ARowShowsTheSaleAndEmptyCellsForWhatWasRemoved)
{
    // The sale is stored already voided for customer C, and the card sale at 11:00 is newer, so it
    // lands on row 1, above this one.
    const dbReference<SaleOrder> sale = addTheSale(cashCategory, c, true);
    insertSale({.number = 2, .category = cardCategory, .lines = {{a, 1.5f, 10}}, .date = stamp(at(10, 11))});
    database.commit();
    ScriptedDialogs dialogs;
    TSOListForm list(nullptr);
    ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
    const int row = list.grid->selectedRow();
    // Only the time part is compared, because the date part is formatted by the platform's date
    // text.
    EXPECT_EQ(list.grid->cell(1, row).right(5), QStringLiteral("10:00"));
    EXPECT_EQ(list.grid->cell(2, row), QStringLiteral("現金"));
    EXPECT_EQ(list.grid->cell(3, row), QStringLiteral("1"));
    EXPECT_EQ(list.grid->cell(4, row), QStringLiteral("C 陳先生"));
    EXPECT_EQ(list.grid->cell(5, row), QStringLiteral("陳大文"));
    // The quantity cell sums the lines, 3 + 1 = 4; a whole number shows without decimals, while
    // 1.5 on row 1 shows as 1.50.
    EXPECT_EQ(list.grid->cell(6, row), QStringLiteral("4"));
    EXPECT_EQ(list.grid->cell(7, row), QStringLiteral("35.50"));
    EXPECT_EQ(list.grid->cell(8, row), QStringLiteral("是"));
    // Row 1 is the newest sale, number 2, which was stored without a customer.
    EXPECT_EQ(list.grid->cell(4, 1), QString()); // no customer
    EXPECT_EQ(list.grid->cell(6, 1), QStringLiteral("1.50"));
    EXPECT_EQ(list.grid->cell(8, 1), QStringLiteral("否"));

    // The customer, the salesperson and the category removed since: empty cells, never an error.
    {
        dbCursor<Customer> customer(dbCursorForUpdate);
        customer.at(c);
        customer.remove();
        dbCursor<Employee> employee(dbCursorForUpdate);
        employee.at(currentEmployee);
        employee.remove();
        dbCursor<SaleOrderCategory> category(dbCursorForUpdate);
        category.at(cashCategory);
        category.remove();
        database.commit();
    }
    // After the reload the row is looked up again by its object id, since the reload rebuilds the
    // grid.
    list.refreshList();
    ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
    EXPECT_EQ(list.grid->cell(2, list.grid->selectedRow()), QString());
    EXPECT_EQ(list.grid->cell(4, list.grid->selectedRow()), QString());
    EXPECT_EQ(list.grid->cell(5, list.grid->selectedRow()), QString());
}

// A product removed since whose id a sale line took: the sale shows and voids as if the product were merely
// gone, and the line that took the id stays as it was.
TEST_F(SOListFormTest, AProductWhoseIdASaleLineTookIsPassedOverAsRemoved)
{
    // A sale line will reuse A's object id once A is removed, so a void that followed the line's
    // product reference would land on the wrong record.
    const dbReference<SaleOrder> sale = addTheSale(cashCategory, c);
    {
        dbCursor<Product> product(dbCursorForUpdate);
        product.at(a);
        product.remove();
        database.commit();
    }
    dbReference<SaleItem> taker;
    // Lines are inserted until one is given A's old id, with at most 40 tries; the assertion below
    // fails the test if none takes it.
    for (int i = 0; i < 40 && taker.getOid() != a.getOid(); ++i)
        taker = insert(SaleItem{1, 2, 3, b});
    ASSERT_EQ(taker.getOid(), a.getOid());
    database.commit();
    // Only B's stock and the till are checked after the void, since product A no longer exists.
    const double stockB = stockOf(b);
    const double till = tillCash();

    ScriptedDialogs dialogs{DialogAnswer::yes};
    TSOListForm list(nullptr);
    ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
    const int row = list.grid->selectedRow();
    EXPECT_EQ(list.grid->cell(3, row), QStringLiteral("1"));
    EXPECT_EQ(list.grid->cell(7, row), QStringLiteral("35.50"));
    list.deleteAction->trigger();
    // The void committed its work; the rollback drops anything left pending, so the reads below
    // see only the commit.
    database.rollback(); // what follows reads only what was committed
    EXPECT_TRUE(voided(sale));
    EXPECT_DOUBLE_EQ(stockOf(b), stockB + 1);
    EXPECT_DOUBLE_EQ(tillCash(), till - 35.5);
    dbCursor<SaleItem> line;
    ASSERT_NE(line.at(taker), nullptr);
    // The line that took A's id still holds quantity 3 and product B, so the void did not treat it
    // as one of the sale's lines or restock through it.
    EXPECT_EQ(line->quantity, 3);
    EXPECT_EQ(line->product, b);
}

// Each case pairs a label, a change to a fresh list's filter controls, and the sale numbers
// expected in column 3, newest first.
struct FilterCase
{
    const char* what;
    std::function<void(TSOListForm&)> set;
    QStringList numbers;
};

TEST_F(SOListFormTest, FiltersNarrowTheList)
{
    // Sale 21 is C's cash sale with a percent sign in its remark, 22 is C's voided card sale with
    // a quote, 23 is D's, and 24 on the 5th lies before the default range.
    insertSale({.number = 21,
                .category = cashCategory,
                .customer = c,
                .lines = {{a, 1, 10}},
                .date = stamp(at(10, 9)),
                .remark = QStringLiteral("送貨 50%")});
    insertSale({.number = 22,
                .category = cardCategory,
                .customer = c,
                .lines = {{a, 1, 10}},
                .date = stamp(at(10, 10)),
                .remark = QStringLiteral("it's"),
                .cancel = true});
    insertSale(
        {.number = 23, .category = cashCategory, .customer = d, .lines = {{a, 1, 10}}, .date = stamp(at(10, 11))});
    insertSale({.number = 24, .category = cashCategory, .lines = {{a, 1, 10}}, .date = stamp(at(5, 11))});
    database.commit();
    // Text typed into the number, customer and remark fields that looks like a query condition is
    // matched as plain text, so those cases expect no rows or only the sale whose remark holds
    // that text.
    const FilterCase cases[] = {
        {"nothing set", [](TSOListForm&) {}, {"23", "22", "21"}},
        {"the card category", [](TSOListForm& l) { l.category->setCurrentIndex(2); }, {"22"}},
        {"a sale number", [](TSOListForm& l) { l.id->setText(QStringLiteral(" 22 ")); }, {"22"}},
        {"letters in the number", [](TSOListForm& l) { l.id->setText(QStringLiteral("2X")); }, {}},
        {"a condition in the number", [](TSOListForm& l) { l.id->setText(QStringLiteral("1 or 1=1")); }, {}},
        {"customer C", [](TSOListForm& l) { l.customer->setText(QStringLiteral("C")); }, {"22", "21"}},
        {"customer C, not voided",
         [](TSOListForm& l) {
             l.customer->setText(QStringLiteral("C"));
             l.cancel->setCurrentIndex(1);
         },
         {"21"}},
        {"voided only", [](TSOListForm& l) { l.cancel->setCurrentIndex(2); }, {"22"}},
        {"a quote in the customer",
         [](TSOListForm& l) { l.customer->setText(QStringLiteral("C' or 1=1 or id='")); },
         {}},
        {"a remark with a quote", [](TSOListForm& l) { l.remark->setText(QStringLiteral("'")); }, {"22"}},
        {"a remark with a percent", [](TSOListForm& l) { l.remark->setText(QStringLiteral("50%")); }, {"21"}},
        {"the range back to the 5th",
         [](TSOListForm& l) { l.fromDate->setDate(QDate(2026, 3, 5)); },
         {"23", "22", "21", "24"}},
        {"one day only", [](TSOListForm& l) { l.toDate->setDate(QDate(2026, 3, 9)); }, {}},
    };
    // No answers are scripted, because no filter case is expected to raise a dialog.
    ScriptedDialogs dialogs;
    for (const FilterCase& f : cases) {
        SCOPED_TRACE(f.what);
        // A new list per case starts from the default filters, so no case inherits the previous
        // case's settings.
        TSOListForm list(nullptr);
        f.set(list);
        list.searchButtonClick();
        EXPECT_EQ(gridColumn(*list.grid, 3), f.numbers);
        // The status count must match the rows shown, including zero for the cases that match
        // nothing.
        EXPECT_EQ(list.statusPanel->text(), QStringLiteral("顯示貨品數量: %1").arg(f.numbers.size()));
    }
}

// --- Voiding ------------------------------------------------------------------------------------------

struct VoidCase
{
    // Each case chooses the payment kind and the customer, then gives the till and the customer
    // total expected after the void.
    const char* what;
    bool cash;
    bool customerC; // C (total 100), else D (total 20)
    double till;    // after the void, from 0
    double mark;    // the customer's total after the void
};

TEST_F(SOListFormTest, AVoidAndItsUndoingMoveStockTotalAndTillExactlyBack)
{
    // C falls from 100 to 64.5 and D from 20 to -15.5, each by the 35.50 sale; only a cash sale
    // takes 35.50 out of a till that starts at 0.
    const VoidCase cases[] = {
        {"cash, a customer with enough", true, true, -35.5, 64.5},
        {"cash, a customer with less: no bound at 0", true, false, -35.5, -15.5},
        {"not cash: the till stays", false, true, 0, 64.5},
    };
    for (const VoidCase& v : cases) {
        SCOPED_TRACE(v.what);
        const dbReference<Customer> customer = v.customerC ? c : d;
        const dbReference<SaleOrder> sale = addTheSale(v.cash ? cashCategory : cardCategory, customer);
        const Effects before = effects();
        // The drawer count is taken before the void because the void itself opens the drawer,
        // whatever the category.
        const int drawer = drawerOpenings();
        {
            ScriptedDialogs dialogs{DialogAnswer::yes};
            TSOListForm list(nullptr);
            ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
            list.deleteAction->trigger();
            // The confirmation quotes the sale number, and it is the only question asked before
            // the void is stored.
            EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("注銷銷售編號 '1' 嗎?")});
            // Column 0 holds the record's object id, which finds the row even after the list
            // refreshes it.
            EXPECT_EQ(list.grid->cell(8, rowWithText(*list.grid, 0, QString::number(sale.getOid()))),
                      QStringLiteral("是"));
        }
        database.rollback(); // what follows reads only what was committed
        EXPECT_TRUE(voided(sale));
        EXPECT_DOUBLE_EQ(stockOf(a), before.stockA + 3);
        EXPECT_DOUBLE_EQ(stockOf(b), before.stockB + 1);
        EXPECT_DOUBLE_EQ(markOf(customer), v.mark);
        EXPECT_DOUBLE_EQ(tillCash(), v.till);
        EXPECT_EQ(drawerOpenings(), drawer + 1); // whatever the category

        {
            ScriptedDialogs dialogs{DialogAnswer::yes};
            TSOListForm list(nullptr);
            ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
            // The same delete action on a voided sale asks whether to undo the void and, when
            // answered yes, restores it.
            list.deleteActionExecute();
            EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("銷售編號 '1'已注銷, 取消注銷嗎?.")});
        }
        database.rollback();
        EXPECT_FALSE(voided(sale));
        // Undoing the void must bring stock, both customer totals and the till back exactly to
        // their values before the void.
        EXPECT_EQ(effects(), before);
        EXPECT_EQ(drawerOpenings(), drawer + 2);

        // Back to the shop of the next case.
        dbCursor<SaleOrder> sales(dbCursorForUpdate);
        sales.at(sale);
        sales.remove();
        database.commit();
    }
}

TEST_F(SOListFormTest, UndoingAVoidTakesStockBelowZero)
{
    // The sale is stored already voided and without a customer, so undoing the void adds its 35.50
    // back to the till.
    const dbReference<SaleOrder> sale = addTheSale(cashCategory, {}, true);
    {
        dbCursor<Product> product(dbCursorForUpdate);
        product.at(b);
        // B's stock is set to zero so that taking one more B for the restored sale has to go below
        // zero.
        product->totalQuantity = 0;
        product.update();
        database.commit();
    }
    // The shop forbids negative stock, yet the undo still goes through and leaves B at -1.
    changeSetting([](Setting& s) { s.allowNegative = false; });
    ScriptedDialogs dialogs{DialogAnswer::yes};
    TSOListForm list(nullptr);
    ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
    list.deleteActionExecute();
    database.rollback();
    EXPECT_DOUBLE_EQ(stockOf(b), -1);
    EXPECT_DOUBLE_EQ(tillCash(), 35.5);
}

TEST_F(SOListFormTest, NoAnswerNoRowAndTheHiddenPanelChangeNothing)
{
    const dbReference<SaleOrder> sale = addTheSale(cashCategory, c);
    const Effects before = effects();
    {
        // Answering no to the confirmation must leave the sale as it was.
        ScriptedDialogs dialogs{DialogAnswer::no};
        TSOListForm list(nullptr);
        ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
        list.deleteActionExecute();
    }
    {
        ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
        TSOListForm list(nullptr);
        // The voided-only filter matches nothing here, because the only sale is not voided.
        list.cancel->setCurrentIndex(2); // no voided sale: no row
        list.searchButtonClick();
        // Selected row 0 is the caption row, which is how the list shows that no sale is chosen.
        ASSERT_EQ(list.grid->selectedRow(), 0);
        list.deleteActionExecute();
        list.updateActionExecute();
        // Both the void and the change report the missing selection with the same message, and
        // neither goes further.
        EXPECT_EQ(dialogs.askedTexts(),
                  (QStringList{QStringLiteral("沒有選擇資料."), QStringLiteral("沒有選擇資料.")}));
    }
    {
        ScriptedDialogs dialogs; // nothing may ask
        TSOListForm list(nullptr);
        // With the action panel hidden, none of the four actions may do anything, and no dialog
        // may be asked.
        list.actionPanel->hide();
        ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
        list.deleteActionExecute();
        list.insertActionExecute();
        list.printActionExecute();
        list.exportActionExecute();
    }
    database.rollback();
    EXPECT_FALSE(voided(sale));
    EXPECT_EQ(effects(), before);
    // The drawer never opened, because none of the three blocks stored a void.
    EXPECT_EQ(drawerOpenings(), 0);
}

// saleMoneyMoves takes the sale's money effect before and after a change and returns how the till
// and each customer's total must move.
TEST(SaleMoneyMovesTest, UndoTheOldEffectAndApplyTheNew)
{
    struct Case
    {
        const char* what;
        // A SaleMoney holds the amount, whether it was paid in cash, and the customer's object id,
        // where 0 means no customer; nullopt means the sale has no effect, as when it is voided.
        std::optional<SaleMoney> before, after;
        double till;
        // Each pair is a customer's object id and the amount to add to that customer's total.
        std::vector<std::pair<oid_t, real8>> customers;
    };
    // In the re-priced case, 35.50 cash leaves the till and 32 cash comes in, so -3.5; customer 7
    // loses 35.5 and customer 8 gains 32.
    const Case cases[] = {
        {"void", SaleMoney{35.5, true, 7}, std::nullopt, -35.5, {{7, -35.5}}},
        {"undo the void", std::nullopt, SaleMoney{35.5, true, 7}, 35.5, {{7, 35.5}}},
        {"void without customer, not cash", SaleMoney{35.5, false, 0}, std::nullopt, 0, {}},
        {"cash to card", SaleMoney{35.5, true, 7}, SaleMoney{35.5, false, 7}, -35.5, {{7, 0}}},
        {"card to cash", SaleMoney{35.5, false, 0}, SaleMoney{35.5, true, 0}, 35.5, {}},
        {"cash to cash", SaleMoney{35.5, true, 0}, SaleMoney{35.5, true, 0}, 0, {}},
        {"customer C to D", SaleMoney{35.5, false, 7}, SaleMoney{35.5, false, 8}, 0, {{7, -35.5}, {8, 35.5}}},
        {"customer dropped", SaleMoney{35.5, false, 7}, SaleMoney{35.5, false, 0}, 0, {{7, -35.5}}},
        {"re-priced for D", SaleMoney{35.5, true, 7}, SaleMoney{32, true, 8}, -3.5, {{7, -35.5}, {8, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MoneyMoves moves = saleMoneyMoves(c.before, c.after);
        EXPECT_DOUBLE_EQ(moves.till, c.till);
        EXPECT_EQ(moves.customers, c.customers);
    }
}

// --- Changing a stored sale -------------------------------------------------------------------------------

TEST_F(SOListFormTest, ChangingBetweenCashAndCardMovesTheTill)
{
    // Both directions are run, each on a fresh sale that is removed at the end of its pass.
    for (const bool toCard : {true, false}) {
        SCOPED_TRACE(toCard ? "cash to card" : "card to cash");
        const dbReference<SaleOrder> sale = addTheSale(toCard ? cashCategory : cardCategory, {});
        const double till = tillCash();
        {
            ScriptedDialogs dialogs;
            TSOListForm list(nullptr);
            ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
            // The script runs inside the next TSOForm the list opens modally; when the list edits
            // a stored sale, it hides the action panel and locks the sale number and the history.
            const ModalScript script = onNextModal<TSOForm>(&list, [&](TSOForm& form) {
                EXPECT_TRUE(controls(form).actionPanel->isHidden());
                EXPECT_FALSE(controls(form).id->isEnabled());
                EXPECT_FALSE(controls(form).historyAction->isEnabled());
                // In the sale screen's category combo, index 1 is the card category and index 0 is
                // cash.
                controls(form).category->setCurrentIndex(toCard ? 1 : 0);
                controls(form).remark->setPlainText(QStringLiteral("改了"));
                form.saveActionExecute();
            });
            list.updateAction->trigger();
            // The list updates the edited row itself, so the category cell shows the new name
            // without a new search.
            EXPECT_EQ(list.grid->cell(2, list.grid->selectedRow()),
                      toCard ? QStringLiteral("信用卡") : QStringLiteral("現金"));
        }
        database.rollback();
        // Moving the sale out of cash takes its 35.50 out of the till, and moving it into cash
        // puts 35.50 in.
        EXPECT_DOUBLE_EQ(tillCash(), till + (toCard ? -35.5 : 35.5));
        dbCursor<SaleOrder> stored(dbCursorForUpdate);
        stored.at(sale);
        EXPECT_EQ(stored->category, toCard ? cardCategory : cashCategory);
        // The remark is stored in Big5 and compared after decoding it.
        EXPECT_EQ(fromBig5(stored->remark), QStringLiteral("改了"));
        stored.remove();
        database.commit();
    }
}

TEST_F(SOListFormTest, ANewCustomerMovesTheAmountAndItsDiscountRepricesTheSale)
{
    const dbReference<SaleOrder> sale = addTheSale(cashCategory, c);
    const Effects before = effects();
    ScriptedDialogs dialogs;
    QString shownAmount;
    {
        TSOListForm list(nullptr);
        ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
        const int row = list.grid->selectedRow();
        const ModalScript script = onNextModal<TSOForm>(&list, [&](TSOForm& form) {
            // Any change that adds or moves customer totals re-prices every line with the new
            // customer's percentage.
            form.setSaleCustomer(d); // the member's 10 % re-prices every line
            form.saveActionExecute();
        });
        // A double click on the row opens the same stored-sale screen as the update action.
        list.gridDblClick(1, row);
        EXPECT_EQ(list.grid->cell(4, row), QStringLiteral("D 李太"));
        EXPECT_NE(list.grid->cell(7, row), QStringLiteral("35.50")); // the row shows the new amount
        shownAmount = list.grid->cell(7, row);
    }
    database.rollback();
    dbCursor<SaleOrder> stored;
    stored.at(sale);
    const double after = saleAmount(*stored.get());
    EXPECT_LT(after, 35.5);
    // The row shows the stored amount, formatted as roundText formats it.
    EXPECT_EQ(shownAmount, QString::fromStdString(roundText(after)));
    // The old customer loses the whole old amount and the new one gains the new amount; the cash
    // till moves by their difference.
    EXPECT_DOUBLE_EQ(markOf(c), before.markC - 35.5);
    EXPECT_DOUBLE_EQ(markOf(d), before.markD + after);
    EXPECT_DOUBLE_EQ(tillCash(), before.till - 35.5 + after);
    EXPECT_EQ(stored->customer, d);
}

// Keeps the A4 pages the sale screen prints.
class RecordingA4 : public ReceiptOutput
{
public:
    // The scope is given this object, so it is installed as the receipt output for the recorder's
    // lifetime; texts is declared before the scope and therefore outlives its removal.
    RecordingA4() : m_scope(*this) {}
    // Ordinary receipts are accepted and dropped; only A4 pages are recorded.
    PrintStatus print(const PrintCanvas&, const POSReceiptSetup&) override { return {}; }
    // Only the first page's non-empty text operations are kept, which is where the amounts of a
    // single sale appear.
    PrintStatus printA4(const PrintCanvas& canvas, int) override
    {
        for (const CanvasOperation& op : canvas.page(0).operations)
            if (!op.text.isEmpty())
                texts << op.text;
        return {};
    }

    QStringList texts;

private:
    ReceiptOutputScope m_scope;
};

// Another customer's percentage re-prices a stored sale up or down: the sale keeps that percentage, and its
// received amount becomes the larger of what was received and the new amount due, so that reopened and reprinted
// it never shows a negative change.
TEST_F(SOListFormTest, ARepricedStoredSaleIsNeverShortOfItsAmountDue)
{
    struct Case
    {
        const char* what;
        // For D, the lines are 3 x 9.00 + 1 x 5.00 = 32.00; for C, they are 3 x 10.00 + 1 x 5.50 =
        // 35.50.
        bool member; // stored for D at 10 % (9.00 and 5.00: 32.00), else for C at full price (35.50)
        real4 received;
        const char16_t* amount;
        const char16_t* receive;
        const char16_t* change;
        int1 discount;
    };
    // From D to C, 32 received against 35.50 due raises the received amount to 35.50 with no
    // change; from C to D, 35.50 stays against 32.00, leaving 3.50 change; 50 against 35.50 stays
    // with 14.50 change.
    const Case cases[] = {
        {"up: from D to C", true, 32, u"35.50", u"35.50", u"0", 0},
        {"down: from C to D", false, 35.5f, u"32.00", u"35.50", u"3.50", 10},
        {"up, less than was received", true, 50, u"35.50", u"50.00", u"14.50", 0},
    };
    // Each case stores a new sale under the next number, since the earlier cases' sales are not
    // removed.
    int4 number = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const dbReference<SaleOrder> sale =
            insertSale({.number = number++,
                        .category = cashCategory,
                        .employee = currentEmployee,
                        .customer = k.member ? d : c,
                        .lines = k.member ? std::vector<SaleLineSpec>{{a, 3, 9}, {b, 1, 5}}
                                          : std::vector<SaleLineSpec>{{a, 3, 10}, {b, 1, 5.5f}},
                        .date = stamp(at(10, 10)),
                        .discount = int1(k.member ? 10 : 0),
                        .receive = k.received});
        database.commit();
        ScriptedDialogs dialogs;
        TSOListForm list(nullptr);
        ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
        {
            const ModalScript script = onNextModal<TSOForm>(&list, [&](TSOForm& form) {
                form.setSaleCustomer(k.member ? c : d);
                EXPECT_EQ(controls(form).totalAmount->text(), QString::fromUtf16(k.amount));
                // The form already shows the raised received amount before saving, so what is
                // saved matches what was shown.
                EXPECT_EQ(controls(form).receive->text(), QString::fromUtf16(k.receive)); // as it will be stored
                EXPECT_EQ(controls(form).change->text(), QString::fromUtf16(k.change));
                form.saveActionExecute();
            });
            list.updateActionExecute();
        }
        {
            dbCursor<SaleOrder> stored;
            stored.at(sale);
            EXPECT_EQ(stored->discount, k.discount);
            EXPECT_EQ(QString::fromStdString(roundText(stored->receive)), QString::fromUtf16(k.receive));
        }
        // The recorder must be installed before the sale is reopened, so that the printout made
        // inside the modal script is caught.
        RecordingA4 printed;
        const ModalScript reopened = onNextModal<TSOForm>(&list, [&](TSOForm& form) {
            EXPECT_EQ(controls(form).totalAmount->text(), QString::fromUtf16(k.amount));
            EXPECT_EQ(controls(form).receive->text(), QString::fromUtf16(k.receive));
            EXPECT_EQ(controls(form).change->text(), QString::fromUtf16(k.change));
            EXPECT_EQ(controls(form).discount->text(), QString::number(k.discount));
            // The A4 layout is selected so that printing goes through printA4 and is recorded.
            controls(form).receiptType->setCurrentIndex(kReceiptA4);
            form.printActionExecute();
            form.cancelActionExecute();
        });
        list.updateActionExecute();
        // The printed page carries the stored received amount, and no printed text starts with a
        // minus sign.
        EXPECT_TRUE(printed.texts.contains(QString::fromUtf16(k.receive)));
        for (const QString& text : printed.texts)
            EXPECT_FALSE(text.startsWith(u'-')) << text.toStdString();
    }
}

TEST_F(SOListFormTest, DroppingTheCustomerOnlyLowersTheOldOne)
{
    // The sale is a card sale, so dropping the customer cannot move the till.
    const dbReference<SaleOrder> sale = addTheSale(cardCategory, c);
    ScriptedDialogs dialogs;
    {
        TSOListForm list(nullptr);
        ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
        const ModalScript script = onNextModal<TSOForm>(&list, [&](TSOForm& form) {
            form.dropSaleCustomer();
            form.saveActionExecute();
        });
        list.updateActionExecute();
        EXPECT_EQ(list.grid->cell(4, list.grid->selectedRow()), QString());
    }
    database.rollback();
    // C falls from 100 by the 35.50 sale, while D, who was never involved, keeps 20.
    EXPECT_DOUBLE_EQ(markOf(c), 64.5);
    EXPECT_DOUBLE_EQ(markOf(d), 20);
    EXPECT_DOUBLE_EQ(tillCash(), 0);
}

TEST_F(SOListFormTest, AVoidedSaleIsOnlyLookedAtAndACancelledChangeWritesNothing)
{
    const dbReference<SaleOrder> voidedSale = addTheSale(cashCategory, c, true);
    const Effects before = effects();
    ScriptedDialogs dialogs;
    TSOListForm list(nullptr);
    ASSERT_TRUE(selectRecordRow(*list.grid, voidedSale.getOid()));
    {
        RecordingA4 printed;
        const ModalScript script = onNextModal<TSOForm>(&list, [&](TSOForm& form) {
            // A voided sale opens with saving disabled, so it can only be looked at.
            EXPECT_FALSE(controls(form).saveAction->isEnabled());
            controls(form).receiptType->setCurrentIndex(kReceiptA4);
            form.printSaleReceipt(); // shown as voided: its copy says so
            // Joining the texts finds the voided marker even if it is drawn apart from the other
            // words.
            EXPECT_TRUE(printed.texts.join(QString()).contains(QStringLiteral("(已取消)")));
            form.setSaleCustomer(d);
            // Changing the customer and accepting the dialog must still write nothing, because the
            // sale is voided.
            form.accept(); // even an OK stores nothing for a voided sale
        });
        list.updateActionExecute();
    }
    {
        const ModalScript script = onNextModal<TSOForm>(&list, [&](TSOForm& form) {
            // Changing the category and then cancelling is the second way that must leave the
            // stored sale as it was.
            controls(form).category->setCurrentIndex(1);
            form.cancelActionExecute();
        });
        list.updateActionExecute();
    }
    database.rollback();
    EXPECT_EQ(effects(), before);
    dbCursor<SaleOrder> stored;
    stored.at(voidedSale);
    // The stored customer and category are still the original ones after both openings.
    EXPECT_EQ(stored->customer, c);
    EXPECT_EQ(stored->category, cashCategory);
}

// --- A new sale and the history browser ----------------------------------------------------------------------

TEST_F(SOListFormTest, ANewSaleIsStoredByTheSaleScreenAndListed)
{
    ScriptedDialogs dialogs;
    TSOListForm list(nullptr);
    // With permission 0 the new sale screen hides its sales report button.
    list.permission = 0; // no sales brief
    // The category chosen in the list, index 2 being the card category, is handed to the new sale
    // screen as its starting category.
    list.category->setCurrentIndex(2);
    list.searchButtonClick();
    const ModalScript script = onNextModal<TSOForm>(&list, [&](TSOForm& form) {
        EXPECT_EQ(controls(form).category->currentText(), QStringLiteral("信用卡"));
        // The number offered is the one the list shows after the save, 1001.
        EXPECT_EQ(controls(form).id->text(), QStringLiteral("1001"));
        EXPECT_TRUE(controls(form).timeEdit->isHidden());
        EXPECT_TRUE(controls(form).saleReportButton->isHidden());
        EXPECT_EQ(controls(form).employeeId->text(), QString::number(kEmployeeNumber));
        addLineForTest(form, a, 2, 10);
        // Saving stores the sale, and cancelling then closes the screen, so the list regains
        // control.
        form.saveActionExecute();
        form.cancelActionExecute();
    });
    list.insertAction->trigger();
    EXPECT_EQ(gridColumn(*list.grid, 3), QStringList{"1001"});
    database.rollback();
    EXPECT_EQ(countOf<SaleOrder>(), 1);
    // The sale was paid by card, so the till does not move.
    EXPECT_DOUBLE_EQ(tillCash(), 0); // a card sale
}

// The list reaches the sale screen only through its openers: what it hands them, and nothing without them.
TEST_F(SOListFormTest, TheSaleScreenIsOpenedThroughTheOpenersWithTheListsWordsAndCategory)
{
    const dbReference<SaleOrder> sale = addTheSale(cardCategory, c);
    database.commit();
    int newSales = 0;
    oid_t chosen = 0;
    int4 permission = 0;
    std::optional<PermissionWords> storedWords;
    ScreenOpeners openers;
    // The opener records what the list hands over and returns false.
    openers.newSaleFromList = [&](QWidget*, int4 words, oid_t category) {
        ++newSales;
        permission = words;
        chosen = category;
        return false;
    };
    // The stored-sale opener must receive the sale on the selected row, together with both
    // permission words of the list.
    openers.storedSale = [&](QWidget*, dbReference<SaleOrder> shown, const PermissionWords& words) {
        EXPECT_EQ(shown, sale);
        storedWords = words;
        return false;
    };
    TSOListForm list(nullptr);
    list.permission = 5;
    list.updatePermission = 64;
    list.category->setCurrentIndex(2);
    list.searchButtonClick();
    // Row selection finds the sale by its number, 1, in column 3.
    list.grid->setSelectedRow(rowWithText(*list.grid, 3, QStringLiteral("1")));
    {
        // The openers are installed only inside this block, so the triggers below reach them and
        // no real screen opens.
        ScreenOpenersScope scope(openers);
        list.insertAction->trigger();
        list.updateAction->trigger();
    }
    EXPECT_EQ(newSales, 1);
    EXPECT_EQ(permission, 5);
    EXPECT_EQ(chosen, cardCategory.getOid());
    ASSERT_TRUE(storedWords.has_value());
    EXPECT_EQ(storedWords->permission, 5);
    EXPECT_EQ(storedWords->updatePermission, 64);
    // Neither opener stored anything, so the one sale is still the only one.
    EXPECT_EQ(countOf<SaleOrder>(), 1);

    // With empty openers, both actions must do nothing at all: no screen, no dialog, no new sale.
    ScreenOpeners none;
    ScreenOpenersScope empty(none);
    ScriptedDialogs dialogs; // nothing is asked
    list.insertAction->trigger();
    list.updateAction->trigger();
    EXPECT_EQ(countOf<SaleOrder>(), 1);
}

TEST_F(SOListFormTest, FromTheSaleScreenItBrowsesTheCustomersSales)
{
    addTheSale(cashCategory, c);
    // Sale 2 is C's but voided, and sale 3 belongs to D, so the browser's filters should leave
    // only sale 1.
    insertSale({.number = 2,
                .category = cashCategory,
                .customer = c,
                .lines = {{a, 1, 10}},
                .date = stamp(at(10, 11)),
                .cancel = true});
    insertSale(
        {.number = 3, .category = cashCategory, .customer = d, .lines = {{a, 1, 10}}, .date = stamp(at(10, 12))});
    // The cashier may change sales but not the salesperson.
    {
        dbCursor<Employee> employee(dbCursorForUpdate);
        employee.at(currentEmployee);
        employee->updatePermission = 1;
        employee.update();
    }
    database.commit();
    ScriptedDialogs dialogs;
    auto form = openSaleScreenForTest();
    controls(*form).customerId->setText(QStringLiteral("C"));
    EXPECT_TRUE(controls(*form).historyAction->isEnabled());
    // The history browser is a TSOListForm opened modally from the sale screen; it comes up with
    // the screen's customer and the not-voided filter.
    const ModalScript browse = onNextModal<TSOListForm>(form.get(), [&](TSOListForm& list) {
        EXPECT_TRUE(list.actionPanel->isHidden());
        EXPECT_EQ(list.customer->text(), QStringLiteral("C"));
        EXPECT_EQ(list.cancel->currentIndex(), 1);
        EXPECT_EQ(gridColumn(*list.grid, 3), QStringList{"1"});
        // In the browser these actions are inert, whatever their enabled state.
        for (QAction* action : {list.insertAction, list.deleteAction, list.exportAction, list.printAction})
            action->trigger(); // nothing opens, nothing is asked
        // Row 1 is the only data row, so the double click opens sale 1.
        list.grid->setSelectedRow(1);
        {
            const ModalScript look = onNextModal<TSOForm>(&list, [&](TSOForm& stored) {
                // With update bit 0 but no right over the salesperson, the stored sale opens with
                // the employee locked.
                EXPECT_TRUE(controls(stored).employeeId->isReadOnly());
                EXPECT_TRUE(controls(stored).selectEmployeeButton->isHidden());
                stored.cancelActionExecute();
            });
            list.gridDblClick(1, 1);
        }
        list.grid->setColWidth(4, 222);
        // Return in the grid accepts the browser; width 222 was set just before so that storing it
        // would show in the query below.
        QTest::keyClick(list.grid, Qt::Key_Return);
        EXPECT_EQ(list.result(), QDialog::Accepted);
    });
    controls(*form).historyAction->trigger();
    database.rollback();
    dbCursor<ColWidth> widths;
    EXPECT_EQ(widths.select("width=222"), 0u); // the browser stores no widths
}

// In the sale screen's history a double click opens the sale only for a cashier holding the sale list's update
// right (bit 0), as every other list.
TEST_F(SOListFormTest, TheHistoryOpensASaleOnlyWithTheCashiersUpdateRight)
{
    addTheSale(cashCategory, c);
    // 0x1 holds only bit 0; 0x7e holds bits 1 to 6 but not bit 0.
    for (const int4 updatePermission : {0x1, 0x7e}) {
        SCOPED_TRACE(updatePermission);
        {
            dbCursor<Employee> employee(dbCursorForUpdate);
            employee.at(currentEmployee);
            employee->updatePermission = updatePermission;
            employee.update();
        }
        database.commit();
        ScriptedDialogs dialogs;
        auto form = openSaleScreenForTest();
        controls(*form).customerId->setText(QStringLiteral("C"));
        bool opened = false;
        const ModalScript browse = onNextModal<TSOListForm>(form.get(), [&](TSOListForm& list) {
            // The update action is enabled exactly when bit 0 is set.
            EXPECT_EQ(list.updateAction->isEnabled(), (updatePermission & 1) != 0);
            ASSERT_EQ(gridColumn(*list.grid, 3), QStringList{"1"});
            // Without the right no sale screen may open: an unscripted one fails the test.
            std::optional<ModalScript> look;
            // A sale screen is scripted only when the right is held, so an unexpected opening
            // without the right fails the test.
            if ((updatePermission & 1) != 0)
                look.emplace(onNextModal<TSOForm>(&list, [&](TSOForm& stored) {
                    opened = true;
                    stored.cancelActionExecute();
                }));
            list.gridDblClick(1, 1);
            list.closeActionExecute();
        });
        controls(*form).historyAction->trigger();
        // The browser script must have run, or the checks inside it would be skipped silently.
        EXPECT_TRUE(browse.ran());
        EXPECT_EQ(opened, (updatePermission & 1) != 0);
        database.rollback();
    }
}

TEST_F(SOListFormTest, TheManagementCloseStoresTheWidths)
{
    ScriptedDialogs dialogs;
    {
        TSOListForm list(nullptr);
        list.grid->setColWidth(4, 222);
        // Closing through the list's own close action stores the grid's widths, unlike the
        // browser's Return.
        list.closeActionExecute();
    }
    database.rollback();
    dbCursor<ColWidth> width;
    dbQuery query;
    int4 type = kColWidthSaleList;
    int4 col = 4;
    // As in the first test, the query binds type and col by variable, so both must stay alive
    // until the select.
    query = "type=", type, "and col=", col;
    ASSERT_EQ(width.select(query), 1u);
    EXPECT_EQ(width->width, 222);
}

// --- Print and export ------------------------------------------------------------------------------------

TEST_F(SOListFormTest, PrintsTheTotalsOfTheRowsShownAndExportsOnlyTheDataRows)
{
    // The totals cover every row shown, the voided one included: quantity 4 + 1.5 = 5.50 and
    // amount 35.50 + 15.00 = 50.50.
    addTheSale(cashCategory, c, true);
    insertSale({.number = 2, .category = cardCategory, .lines = {{a, 1.5f, 10}}, .date = stamp(at(10, 11))});
    database.commit();
    RecordingDesktop desktop;
    DesktopScope desktopScope{desktop};
    ScriptedDialogs dialogs;
    TSOListForm list(nullptr);
    QString third;
    double gridTop = 0;
    {
        // The preview script reads the first page's canvas: the line that starts with the range
        // word, and the y position of the date heading.
        const ModalScript script = onNextModal<TPrintPreviewForm>(&list, [&](TPrintPreviewForm& preview) {
            for (const CanvasOperation& op : preview.GmPreview1->canvas.page(0).operations) {
                if (op.kind == CanvasOperationKind::text && op.text.startsWith(QStringLiteral("由")))
                    third = op.text;
                if (op.text == QStringLiteral("日期"))
                    gridTop = op.position.y();
            }
            // Rejecting the preview closes it without printing.
            preview.reject();
        });
        list.printAction->trigger();
    }
    const QString from = dateText(QDate(2026, 3, 9));
    const QString to = dateText(QDate(2026, 3, 10));
    // The third line names the list's date range and the totals of the rows shown.
    EXPECT_EQ(third, QStringLiteral("由%1至%2   總數量: 5.50   總金額: 50.50").arg(from, to));
    EXPECT_GE(gridTop, 15.0); // the grid starts below the third line

    const QString sheet = QString::fromStdString(dir.file("sales.xlsx"));
    // The first answer supplies the file path and the second declines opening the file after the
    // export.
    dialogs.answer(DialogAnswer::withText(sheet));
    dialogs.answer(DialogAnswer::no);
    list.exportAction->trigger();
    const SheetReadResult read = readSheet(sheet);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    // Two sales give two rows, with no caption row in front of them.
    ASSERT_EQ(int(read.rows.size()), 2);
    EXPECT_EQ(read.rows[0].value(2), QStringLiteral("2")); // the newest sale's number, no caption row
    // The closing question starts with the number of rows written.
    EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("2資料已成功輸出到%1, 開啟嗎?").arg(sheet));
}

// --- Failures ---------------------------------------------------------------------------------------------

class SOListFaultTest : public SOListFormTest
{
protected:
    void SetUp() override
    {
        // The faulty file layer is installed before the base setup, so the shop's own files also
        // go through it.
        database.setFileOps(&disk);
        SOListFormTest::SetUp();
    }
    void TearDown() override
    {
        // The base teardown runs while the faulty layer is still in place, and the layer is
        // removed only afterwards.
        SOListFormTest::TearDown();
        database.setFileOps(nullptr);
    }
    FaultyFileOps disk;
};

// Every file operation of the void's commit fails in turn; after a crash the file holds the whole void or none
// of it.
TEST_F(SOListFaultTest, EveryFailurePointOfAVoidLeavesAllOrNothing)
{
    // The void moves A up 3, B up 1, C down 35.50 and the till down 35.50; D is untouched.
    const dbReference<SaleOrder> sale = addTheSale(cashCategory, c);
    const Effects before = effects();
    const Effects after{before.stockA + 3, before.stockB + 1, before.markC - 35.5, before.markD, before.till - 35.5};
    // Each pass fails the nth file operation; once n passes the number of operations the void
    // performs, no fault fires and the loop ends.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "failing file operation #" << n);
        {
            ScriptedDialogs dialogs{DialogAnswer::yes};
            TSOListForm list(nullptr);
            // Anything the list left pending while opening is committed first, so the failing
            // operation falls on the void's own writes.
            database.commit();
            ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
            disk.failOperation(n);
            // A failed commit may throw a database exception; it is caught so that the crash and
            // the reopen below always run.
            try {
                list.deleteActionExecute();
            } catch (const dbException&) {
            }
        }
        const bool fired = disk.faultFired();
        // The simulated crash drops whatever the failed operation left unwritten, and reopening
        // reads only what reached the file.
        disk.crash();
        database.close();
        openDatabase();
        const Effects seen = effects();
        const bool isVoided = voided(sale);
        // After any failure point, the file must hold either the whole void or none of it, never a
        // mix of the two.
        EXPECT_TRUE((seen == before && !isVoided) || (seen == after && isVoided)) << testing::PrintToString(seen);
        if (!fired)
            break;
        // A void that did get through is undone with the stored sale's identity, so the next pass
        // starts from the state before the void.
        if (isVoided) {
            SaleIdentity identity;
            {
                dbCursor<SaleOrder> stored;
                identity = saleIdentity(*stored.at(sale));
            }
            ASSERT_EQ(setSaleVoided(sale, identity, false), SaleWrite::stored);
            database.commit();
        }
    }
}

} // namespace
