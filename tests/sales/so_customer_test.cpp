// The sale screen's customer, salesperson and payment categories.
#include "catalogue/customer_form.h"
#include "catalogue/customer_list_form.h"
#include "catalogue/employee_list_form.h"
#include "engine/db_cursor.h"
#include "platform/clock.h"
#include "platform/grid.h"
#include "sale_screen_fixture.h"
#include "sales/payment_category_form.h"
#include "shop/zorvo_cursor.h"
#include "support/list_driver.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "support/window_focus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fixture for the sale screen's customer, salesperson and payment category tests. It adds one
// product and one customer category with a discount of 10, and fixes the clock. Each test opens
// its own sale screen through the base fixture.
class SOCustomerTest : public SaleScreenTest
{
protected:
    void SetUp() override
    {
        // The base fixture runs first, so the database and the screen helpers exist before
        // anything is added here.
        SaleScreenTest::SetUp();
        // The product that most tests sell. Lines are added at 100 apiece, so a customer of the
        // 10-discount category reprices each unit to 90.
        tea = addProduct({QStringLiteral("A001"),
                          QStringLiteral("4710001"),
                          QStringLiteral("綠茶"),
                          QStringLiteral("瓶"),
                          100,
                          0,
                          50,
                          60,
                          {}});
        // The third argument is the category's expiry setting. The expiry test pairs 0 with "never
        // expires", so 365 here means membership can lapse.
        members = addCustomerCategory(QStringLiteral("會員"), 10, 365);
        // Later tests roll back or cancel the open transaction. Committing here keeps the product
        // and category through those rollbacks, so counts taken afterwards see only what the test
        // itself added.
        database.commit();
    }

    static QString text(const QLineEdit* edit) { return edit->text(); }

    // Builds the spec that most tests need: a code, a name and a category, with every other field
    // left at the spec's defaults. The expiry date is set far beyond the fixed clock so the
    // category discount applies.
    static CustomerSpec customerSpec(const QString& code, const QString& name, dbReference<CustomerCategory> category)
    {
        CustomerSpec spec;
        spec.code = code;
        spec.name = name;
        spec.category = category;
        spec.expireDate = dbDateTime(2030, 1, 1, 0, 0, 0); // a member for years to come (4-byte stamps end in 2038)
        return spec;
    }

    // Selects the picker's row of record id and closes it with OK.
    static void pickRow(StringGrid& grid, QDialog& picker, oid_t id)
    {
        // On failure the picker is still rejected, so its modal loop ends and the test reports the
        // missing row instead of waiting forever.
        if (selectRecordRow(grid, id)) {
            picker.accept();
            return;
        }
        ADD_FAILURE() << "no row of record " << id << " in the picker";
        picker.reject();
    }

    // Reads the price stored in the sale line's record, not the amount shown in the grid. Column 0
    // of the row holds the line's record id. The two can differ: for a stored sale the grid shows
    // new prices while the record keeps the old one.
    static real4 priceOfLine(const TSOForm& form, int row)
    {
        dbCursor<SaleItem> line;
        line.at(dbReference<SaleItem>(controls(form).itemList->cell(0, row).toUInt()));
        return line->price;
    }

    // Reads the category's stored counter. The tests compare it before and after a customer is
    // added, to see whether the addition was kept or rolled back.
    static int4 countOfCategory(dbReference<CustomerCategory> ref)
    {
        dbCursor<CustomerCategory> category;
        category.at(ref);
        return category->count;
    }

    // Collects the payment category combo's texts in display order, so a test can compare the
    // whole list at once.
    static QStringList categoryItems(const TSOForm& form)
    {
        QStringList items;
        for (int i = 0; i < controls(form).category->count(); ++i)
            items.append(controls(form).category->itemText(i));
        return items;
    }

    // 15:00 on 12 December 2026, local time.
    FixedClock clock{QDateTime(QDate(2026, 12, 12), QTime(15, 0))};
    // Declared after the clock, so it is built after the clock exists and torn down before the
    // clock goes away. Reordering these two members would leave the scope with a dead clock.
    ClockScope clockScope{clock};
    dbReference<Product> tea;
    dbReference<CustomerCategory> members;
};

// --- The customer -------------------------------------------------------------------------------------------

TEST_F(SOCustomerTest, TheCategoryDiscountAppliesByTheExpiryOfTheMembership)
{
    // The fixed clock reads 15:00 on this day. The cases show the expiry is compared with the
    // start of today, not with the current time. An expiry of exactly 00:00 gives no discount,
    // while 00:00:01 and 09:00 give the full 10.
    const dbDateTime startOfToday(2026, 12, 12, 0, 0, 0);
    const struct
    {
        const char* what;
        int2 expireDay;
        dbDateTime expireDate;
        const char* discount;
    } cases[] = {
        {"never expires, long expired", 0, dbDateTime(2001, 1, 1, 0, 0, 0), "10"},
        {"never expires, unset", 0, dbDateTime(), "10"},
        {"today 00:00", 365, startOfToday, "0"},
        {"yesterday", 365, dbDateTime(2026, 12, 11, 12, 0, 0), "0"},
        {"unset", 365, dbDateTime(), "0"},
        {"today 00:00:01", 365, dbDateTime(2026, 12, 12, 0, 0, 1), "10"},
        {"earlier today than now", 365, dbDateTime(2026, 12, 12, 9, 0, 0), "10"},
        {"next year", 365, dbDateTime(2027, 12, 12, 0, 0, 0), "10"},
    };
    // Numbers each case's category and customer code, so every case gets its own records and codes
    // never clash.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const dbReference<CustomerCategory> category =
            addCustomerCategory(QStringLiteral("類別%1").arg(n), 10, c.expireDay);
        CustomerSpec spec = customerSpec(QStringLiteral("C%1").arg(n++), QStringLiteral("客戶"), category);
        spec.expireDate = c.expireDate;
        const dbReference<Customer> customer = addCustomer(spec);
        // A fresh screen per case, so one case's customer or discount cannot carry over into the
        // next.
        auto form = openSaleScreenForTest();
        // No dialog answers are scripted: setting a valid customer is expected to raise no
        // question.
        ScriptedDialogs none;
        form->setSaleCustomer(customer);
        EXPECT_EQ(form->saleDraft().customer, customer);
        EXPECT_EQ(text(controls(*form).discount), QString::fromLatin1(c.discount));
    }
}

TEST_F(SOCustomerTest, ChoosingACustomerShowsItsDetailsAndGoesOnToTheBarcode)
{
    // The mark 1234.5 is expected to show with two decimals as 1234.50. The four address parts are
    // expected to show as two lines, each pair joined by a space.
    const dbReference<Customer> customer =
        addCustomer({QStringLiteral("C001"), QStringLiteral("黃小明"), members, QStringLiteral("2345 6789"),
                     QStringLiteral("九龍"), QStringLiteral("旺角道1號"), QStringLiteral("3樓"), QStringLiteral("A室"),
                     1234.5, false, dbDateTime(2027, 1, 1, 0, 0, 0)});
    auto form = openSaleScreenForTest();
    ScriptedDialogs none;
    form->setSaleCustomer(customer);
    EXPECT_EQ(text(controls(*form).customerId), QStringLiteral("C001"));
    EXPECT_EQ(text(controls(*form).customer), QStringLiteral("黃小明"));
    EXPECT_EQ(text(controls(*form).mark), QStringLiteral("1234.50"));
    EXPECT_EQ(text(controls(*form).telephone), QStringLiteral("2345 6789"));
    EXPECT_EQ(controls(*form).address->toPlainText(), QStringLiteral("九龍 旺角道1號\n3樓 A室"));
    // The caret sits at the start, so the address is shown from its first line.
    EXPECT_EQ(controls(*form).address->textCursor().position(), 0);
    EXPECT_EQ(text(controls(*form).discount), QStringLiteral("10"));
    // After a customer is chosen, the Enter chain moves on to the barcode field.
    EXPECT_EQ(form->focusWidget(), controls(*form).barcode);
}

TEST_F(SOCustomerTest, ACustomerWithoutACategoryOrWithAVanishedOneBuysAtFullPrice)
{
    // With a discount of 30, this category would give a visible discount if it were still found.
    // The test expects 0 instead.
    const dbReference<CustomerCategory> gone = addCustomerCategory(QStringLiteral("舊"), 30, 0);
    const dbReference<Customer> withoutCategory =
        addCustomer(customerSpec(QStringLiteral("C1"), QStringLiteral("甲"), dbReference<CustomerCategory>()));
    const dbReference<Customer> withGoneCategory =
        addCustomer(customerSpec(QStringLiteral("C2"), QStringLiteral("乙"), gone));
    {
        // Removes the category while the customer still refers to it, leaving that customer with a
        // dangling category reference. The cursor's scope ends before the commit.
        dbCursor<CustomerCategory> category(dbCursorForUpdate);
        category.at(gone);
        category.remove();
    }
    database.commit();
    auto form = openSaleScreenForTest();
    ScriptedDialogs none;
    for (const dbReference<Customer> customer : {withoutCategory, withGoneCategory}) {
        // The discount is preset to 25 before each customer. The expected 0 then shows the screen
        // resets it, rather than leaving the old value in place.
        controls(*form).discount->setText(QStringLiteral("25"));
        form->setSaleCustomer(customer);
        EXPECT_EQ(form->saleDraft().customer, customer);
        EXPECT_EQ(text(controls(*form).discount), QStringLiteral("0"));
    }
}

TEST_F(SOCustomerTest, ABlockedCustomerIsRefusedAndTheSaleKeepsItsCustomer)
{
    const dbReference<Customer> regular =
        addCustomer(customerSpec(QStringLiteral("C1"), QStringLiteral("甲"), members));
    CustomerSpec blockedSpec = customerSpec(QStringLiteral("C9"), QStringLiteral("乙"), members);
    blockedSpec.removed = true;
    const dbReference<Customer> blocked = addCustomer(blockedSpec);
    auto form = openSaleScreenForTest();
    {
        // The first customer is set with no dialog scripted. The blocked one that follows must
        // leave this one in place.
        ScriptedDialogs none;
        form->setSaleCustomer(regular);
    }
    // The single OK answers the refusal raised for the customer marked removed.
    ScriptedDialogs dialogs{DialogAnswer::ok};
    form->setSaleCustomer(blocked);
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("客戶編號 'C9' 己被刪除, 不能銷售.")});
    EXPECT_EQ(form->saleDraft().customer, regular);
    EXPECT_EQ(text(controls(*form).customerId), QStringLiteral("C1"));
    EXPECT_EQ(text(controls(*form).customer), QStringLiteral("甲"));
    // Focus goes back to the code field after the refusal, so another code can be typed at once.
    EXPECT_EQ(form->focusWidget(), controls(*form).customerId);
}

// The code is bound as a parameter: a quote is a character of the code, never the end of a literal.
TEST_F(SOCustomerTest, ATypedCodeFindsExactlyItsCustomer)
{
    addCustomer(customerSpec(QStringLiteral("A"), QStringLiteral("甲"), members));
    addCustomer(customerSpec(QStringLiteral("A'1"), QStringLiteral("乙"), members));
    addCustomer(customerSpec(QStringLiteral("陳'"), QStringLiteral("丙"), members));
    database.commit();
    // Each row is a typed code and the name expected to be found. The misses cover a code in the
    // wrong case, quote-laden text that would widen a query built by pasting the code in, and a
    // leading space, which is not trimmed for customer codes.
    const struct
    {
        const char16_t* typed;
        const char16_t* customer; // nullptr: "客戶編號錯誤."
    } cases[] = {
        {u"A", u"甲"},    {u"A'1", u"乙"},           {u"陳'", u"丙"},
        {u"a", nullptr},  {u"A' or id<>'", nullptr}, {u"A'1' or '1'='1", nullptr},
        {u" A", nullptr}, // the code as typed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        auto form = openSaleScreenForTest();
        ScriptedDialogs dialogs;
        // Only the misses raise a dialog, so an OK answer is scripted just for them.
        if (!c.customer)
            dialogs.answer(DialogAnswer::ok);
        controls(*form).customerId->setText(QString::fromUtf16(c.typed));
        form->customerIdKeyPress();
        if (c.customer) {
            EXPECT_EQ(text(controls(*form).customer), QString::fromUtf16(c.customer));
            EXPECT_NE(form->saleDraft().customer.getOid(), 0u);
        } else {
            EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("客戶編號錯誤.")});
            EXPECT_EQ(form->saleDraft().customer.getOid(), 0u);
            // On a miss, the typed code is left selected so the next keystrokes replace it.
            EXPECT_EQ(controls(*form).customerId->selectedText(), QString::fromUtf16(c.typed));
        }
    }
}

TEST_F(SOCustomerTest, ACodeBig5CannotHoldIsRefusedByName)
{
    auto form = openSaleScreenForTest();
    ScriptedDialogs dialogs{DialogAnswer::ok};
    // The emoji has no Big5 encoding, so the code cannot be looked up. The refusal is expected to
    // name the offending character.
    controls(*form).customerId->setText(QStringLiteral("C😀"));
    form->customerIdKeyPress();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_TRUE(dialogs.askedTexts()[0].contains(QStringLiteral("😀")));
    EXPECT_EQ(form->saleDraft().customer.getOid(), 0u);
}

TEST_F(SOCustomerTest, AnEmptyCodeOffersTheAmountDueAsReceived)
{
    auto form = openSaleScreenForTest();
    // Two units at 100, so the amount due is 200.00.
    addLineForTest(*form, tea, 2, 100);
    ScriptedDialogs none;
    // A code of spaces only counts as empty. The screen then fills the amount received with the
    // amount due, selects it and moves focus there, instead of looking up a customer.
    controls(*form).customerId->setText(QStringLiteral("   "));
    controls(*form).receive->setText(QStringLiteral("0"));
    form->customerIdKeyPress();
    EXPECT_EQ(text(controls(*form).receive), QStringLiteral("200.00"));
    EXPECT_EQ(controls(*form).receive->selectedText(), QStringLiteral("200.00"));
    EXPECT_EQ(form->focusWidget(), controls(*form).receive);
}

TEST_F(SOCustomerTest, CancellingTheCustomerPickerDropsTheCustomerButKeepsThePrices)
{
    CustomerSpec spec = customerSpec(QStringLiteral("C1"), QStringLiteral("甲"), members);
    spec.telephone = QStringLiteral("123");
    spec.address1 = QStringLiteral("地址");
    const dbReference<Customer> customer = addCustomer(spec);
    auto form = openSaleScreenForTest();
    {
        ScriptedDialogs none;
        form->setSaleCustomer(customer);
    }
    // The line is added after the customer was set, so its price of 90 already carries the 10
    // discount.
    const int row = addLineForTest(*form, tea, 1, 90);
    // A discount price is typed so the test can see it cleared back to 0 when the customer is
    // dropped.
    controls(*form).discountPrice->setText(QStringLiteral("5"));
    auto script = onNextModal<TCustomerListForm>(form.get(), [](TCustomerListForm& picker) {
        // In picker mode the list's action panel is hidden.
        EXPECT_FALSE(picker.actionPanel->isVisible());
        picker.reject();
    });
    form->selectCustomerActionExecute();
    EXPECT_EQ(form->saleDraft().customer.getOid(), 0u);
    EXPECT_EQ(text(controls(*form).discount), QStringLiteral("0"));
    EXPECT_EQ(text(controls(*form).discountPrice), QStringLiteral("0"));
    EXPECT_EQ(text(controls(*form).customerId), QString());
    EXPECT_EQ(text(controls(*form).customer), QString());
    EXPECT_EQ(text(controls(*form).mark), QStringLiteral("0"));
    EXPECT_EQ(text(controls(*form).telephone), QString());
    EXPECT_EQ(controls(*form).address->toPlainText(), QString());
    // Column 7 is the line amount: 1 × 90 stays 90.00. Dropping the customer clears the customer
    // fields, but neither the shown line nor the stored price goes back to 100.
    EXPECT_EQ(controls(*form).itemList->cell(7, row), QStringLiteral("90.00"));
    EXPECT_FLOAT_EQ(priceOfLine(*form, row), 90);
}

// Esc closes the picker with nothing chosen, as its close key does: the sale loses its customer.
TEST_F(SOCustomerTest, EscClosesTheCustomerPickerWithNothingChosen)
{
    const dbReference<Customer> customer =
        addCustomer(customerSpec(QStringLiteral("C1"), QStringLiteral("甲"), members));
    database.commit();
    auto form = openSaleScreenForTest();
    ScriptedDialogs none;
    form->setSaleCustomer(customer);
    bool closed = false;
    auto script = onNextModal<TCustomerListForm>(form.get(), [&closed](TCustomerListForm& picker) {
        // The picker must be the active window, or the key click would not reach it.
        EXPECT_TRUE(activateForKeys(picker));
        picker.grid->setFocus();
        QTest::keyClick(picker.grid, Qt::Key_Escape);
        // If Esc did not close the picker, it is rejected here so the modal loop ends and the test
        // can fail on the next check, instead of hanging.
        closed = !picker.isVisible();
        if (!closed)
            picker.reject();
    });
    form->selectCustomerActionExecute();
    EXPECT_TRUE(script.ran());
    EXPECT_TRUE(closed) << "Esc left the picker open";
    EXPECT_EQ(form->saleDraft().customer.getOid(), 0u);
    EXPECT_EQ(text(controls(*form).customerId), QString());
}

// A chosen customer's code cleared and entered: the sale loses its customer (the lines keep their prices) and the
// Enter chain goes on to the amount received.
TEST_F(SOCustomerTest, ACustomerCodeClearedAndEnteredDropsTheCustomer)
{
    const dbReference<Customer> customer =
        addCustomer(customerSpec(QStringLiteral("C1"), QStringLiteral("甲"), members));
    database.commit();
    auto form = openSaleScreenForTest();
    ScriptedDialogs none;
    controls(*form).customerId->setText(QStringLiteral("C1"));
    // The code is entered by key, as a user would, before a line is added at the discounted 90.
    form->customerIdKeyPress();
    const int row = addLineForTest(*form, tea, 1, 90);
    ASSERT_EQ(form->saleDraft().customer, customer);
    // Spaces only: the customer is dropped rather than looked up.
    controls(*form).customerId->setText(QStringLiteral("  "));
    form->customerIdKeyPress();
    EXPECT_EQ(form->saleDraft().customer.getOid(), 0u);
    EXPECT_EQ(text(controls(*form).customer), QString());
    EXPECT_EQ(text(controls(*form).discount), QStringLiteral("0"));
    EXPECT_FLOAT_EQ(priceOfLine(*form, row), 90);
    // With no customer left, the Enter chain fills the amount received with the amount due.
    EXPECT_EQ(text(controls(*form).receive), text(controls(*form).totalAmount));
}

TEST_F(SOCustomerTest, ACustomerPickedFromTheListBecomesTheSalesCustomer)
{
    const dbReference<Customer> customer =
        addCustomer(customerSpec(QStringLiteral("C7"), QStringLiteral("甲"), members));
    database.commit();
    auto form = openSaleScreenForTest();
    auto script = onNextModal<TCustomerListForm>(form.get(), [customer](TCustomerListForm& picker) {
        EXPECT_FALSE(picker.actionPanel->isVisible());
        pickRow(*picker.grid, picker, customer.getOid());
    });
    ScriptedDialogs none;
    form->selectCustomerActionExecute();
    EXPECT_EQ(form->saleDraft().customer, customer);
    EXPECT_EQ(text(controls(*form).customerId), QStringLiteral("C7"));
    // The picked customer brings its category's discount of 10, as a typed code would.
    EXPECT_EQ(text(controls(*form).discount), QStringLiteral("10"));
}

TEST_F(SOCustomerTest, AnEmployeePickedFromTheListBecomesTheSalesperson)
{
    // Employee names are stored in Big5. The string is kept in a local so the pointer given to the
    // record stays valid until the insert.
    const std::string name = big5(QStringLiteral("李四"));
    Employee other;
    other.id = 12;
    other.name = name.c_str();
    const dbReference<Employee> li = insert(other);
    database.commit();
    auto form = openSaleScreenForTest();
    auto script = onNextModal<TEmployeeListForm>(
        form.get(), [li](TEmployeeListForm& picker) { pickRow(*picker.grid, picker, li.getOid()); });
    form->selectEmployeeButtonClick();
    EXPECT_EQ(form->saleDraft().salesperson, li);
    // The number is shown as typed digits, and the name is shown decoded from Big5.
    EXPECT_EQ(text(controls(*form).employeeId), QStringLiteral("12"));
    EXPECT_EQ(text(controls(*form).employee), QStringLiteral("李四"));
}

// The new customer lives in the sale's open transaction, with its category's counter.
TEST_F(SOCustomerTest, ACustomerAddedFromTheScreenIsGoneAgainWhenTheSaleIsCancelled)
{
    // A category whose expiry setting is 0, with a discount of 5. The new customer is counted
    // against it, and the discount shown later is 5.
    const dbReference<CustomerCategory> lifelong = addCustomerCategory(QStringLiteral("永久"), 5, 0);
    addCustomer(customerSpec(QStringLiteral("C1"), QStringLiteral("甲"), members));
    database.commit();
    // The counter is read after the commit, so the comparisons below measure only the customer
    // added from the screen.
    const int4 countBefore = countOfCategory(lifelong);
    auto form = openSaleScreenForTest();
    // Two OK answers, one for each refused save: the duplicate code and then the blank name.
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    // The three scripts run in order, one for each time the editor opens. Each refused save
    // reopens the editor with the values as they were left, so the third save keeps the category
    // chosen in the first.
    auto taken = onNextModal<TCustomerForm>(form.get(), [](TCustomerForm& editor) {
        editor.id->setText(QStringLiteral("C1"));
        editor.name->setText(QStringLiteral("新客"));
        // Index 1 is expected to be the category with discount 5, as the shown discount later
        // confirms.
        editor.category->setCurrentIndex(1);
        editor.saveAction->trigger();
    });
    auto nameless = onNextModal<TCustomerForm>(form.get(), [](TCustomerForm& editor) {
        EXPECT_EQ(editor.id->text(), QStringLiteral("C1")); // shown again as it was
        editor.id->setText(QStringLiteral("C2"));
        // A name of spaces only is refused like an empty one.
        editor.name->setText(QStringLiteral("  "));
        editor.saveAction->trigger();
    });
    auto good = onNextModal<TCustomerForm>(form.get(), [](TCustomerForm& editor) {
        editor.name->setText(QStringLiteral("新客"));
        editor.saveAction->trigger();
    });
    form->addCustomerButtonClick();
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{QStringLiteral("客戶編號已存在"), QStringLiteral("名稱錯誤")}));
    EXPECT_EQ(text(controls(*form).customerId), QStringLiteral("C2"));
    EXPECT_EQ(text(controls(*form).customer), QStringLiteral("新客"));
    EXPECT_EQ(text(controls(*form).discount), QStringLiteral("5"));
    // Two customers: the committed C1 and the new C2, which is still in the sale's open
    // transaction.
    EXPECT_EQ(countOf<Customer>(), 2);
    EXPECT_EQ(countOfCategory(lifelong), countBefore + 1);

    ScriptedDialogs none;
    // Cancelling the sale rolls back its transaction. The new customer and the category counter's
    // increase both disappear.
    form->cancelActionExecute(); // no line: closes without a question
    EXPECT_EQ(countOf<Customer>(), 1);
    EXPECT_EQ(countOfCategory(lifelong), countBefore);
}

// Every line is priced again from its product's sale price, whatever price it had.
TEST_F(SOCustomerTest, ChoosingACustomerRepricesEveryLine)
{
    // A second product, sold at 9.99. With the 10 discount, its line is expected to reprice to
    // 9.00.
    const dbReference<Product> cake = addProduct({QStringLiteral("B002"),
                                                  QStringLiteral("4710002"),
                                                  QStringLiteral("蛋糕"),
                                                  QStringLiteral("件"),
                                                  9.99f,
                                                  0,
                                                  10,
                                                  5,
                                                  {}});
    const dbReference<Customer> customer =
        addCustomer(customerSpec(QStringLiteral("C1"), QStringLiteral("甲"), members));
    database.commit();
    auto form = openSaleScreenForTest();
    // The tea line is typed at 80. Choosing the customer reprices it from the sale price of 100,
    // to 90, not from 80.
    const int typed = addLineForTest(*form, tea, 2, 80); // a price typed in the line dialog
    const int plain = addLineForTest(*form, cake, 1, 9.99f);
    ScriptedDialogs none;
    form->setSaleCustomer(customer);
    EXPECT_FLOAT_EQ(priceOfLine(*form, typed), 90);
    EXPECT_FLOAT_EQ(priceOfLine(*form, plain), 9.0f);
    EXPECT_EQ(controls(*form).itemList->cell(7, typed), QStringLiteral("180.00"));
    EXPECT_EQ(controls(*form).itemList->cell(7, plain), QStringLiteral("9.00"));
    // Total after repricing: 2 × 90 + 9.00 = 189.00. The original amount, 209.99, is 2 × 100 +
    // 9.99 at the products' own sale prices.
    EXPECT_EQ(text(controls(*form).totalAmount), QStringLiteral("189.00"));
    EXPECT_EQ(text(controls(*form).orgAmount), QStringLiteral("209.99"));
}

// A stored sale's new prices are shown at once and stored only with the change's save.
TEST_F(SOCustomerTest, ChoosingACustomerForAStoredSaleRepricesItsLines)
{
    const dbReference<Customer> customer =
        addCustomer(customerSpec(QStringLiteral("C1"), QStringLiteral("甲"), members));
    database.commit();
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 2, 100);
    {
        ScriptedDialogs none;
        // Saves the sale, which is then reloaded into a second screen as a stored sale.
        form->saveActionExecute();
    }
    dbCursor<SaleOrder> stored;
    ASSERT_EQ(stored.select(), 1u);
    const SaleOrder sale = *stored.get();

    // A second screen built directly, not through the fixture helper. Its action panel is hidden
    // and its received field disabled before the stored sale is loaded.
    TSOForm shown(nullptr);
    controls(shown).actionPanel->hide();
    controls(shown).receive->setEnabled(false);
    shown.loadSaleOrder(sale);
    ScriptedDialogs none;
    shown.setSaleCustomer(customer);
    EXPECT_EQ(shown.saleDraft().customer, customer);
    // Row 1 is the first line because row 0 of the grid is its header. The grid shows 2 × 90, but
    // the stored record keeps 100 and the database holds no pending change.
    EXPECT_EQ(controls(shown).itemList->cell(7, 1), QStringLiteral("180.00"));
    EXPECT_FLOAT_EQ(priceOfLine(shown, 1), 100);
    EXPECT_FALSE(database.hasChanges());
}

TEST_F(SOCustomerTest, ANewCustomersCodeBig5CannotHoldIsRefusedInTheEditor)
{
    auto form = openSaleScreenForTest();
    // One OK, for the refused code. The second editor is then cancelled without a question.
    ScriptedDialogs dialogs{DialogAnswer::ok};
    auto typed = onNextModal<TCustomerForm>(form.get(), [](TCustomerForm& editor) {
        editor.id->setText(QStringLiteral("C😀"));
        editor.name->setText(QStringLiteral("新客"));
        editor.category->setCurrentIndex(0);
        editor.saveAction->trigger();
    });
    auto cancelled = onNextModal<TCustomerForm>(form.get(), [](TCustomerForm& editor) {
        // The refused code is shown again in the reopened editor, so the user can correct it.
        EXPECT_EQ(editor.id->text(), QStringLiteral("C😀"));
        editor.cancelAction->trigger();
    });
    form->addCustomerButtonClick();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_TRUE(dialogs.askedTexts()[0].contains(QStringLiteral("😀")));
    // Nothing is stored, and the sale still has no customer.
    EXPECT_EQ(countOf<Customer>(), 0);
    EXPECT_EQ(form->saleDraft().customer.getOid(), 0u);
}

// The sale screen runs the list's save sequence: a total that is no number is refused like any other input, the
// editor comes back with it, and the customer is stored with the sale's lines still open.
TEST_F(SOCustomerTest, ANewCustomersTotalThatIsNoNumberIsRefusedAndTheEditorComesBack)
{
    auto form = openSaleScreenForTest();
    // A line is added first, so the new customer must be stored while the sale's transaction is
    // still open.
    addLineForTest(*form, tea, 1, 100);
    const int4 countBefore = countOfCategory(members);
    ScriptedDialogs dialogs{DialogAnswer::ok};
    auto typed = onNextModal<TCustomerForm>(form.get(), [](TCustomerForm& editor) {
        editor.category->setCurrentIndex(0);
        // Changing the combo's index by code raises no user event, so the category change handler
        // is called by hand.
        editor.categoryChange();
        editor.name->setText(QStringLiteral("新客"));
        // A total written in words, not digits, is refused. The editor comes back with the other
        // fields kept.
        editor.mark->setText(QStringLiteral("一百"));
        editor.saveAction->trigger();
    });
    auto fixed = onNextModal<TCustomerForm>(form.get(), [](TCustomerForm& editor) {
        EXPECT_EQ(editor.name->text(), QStringLiteral("新客"));
        editor.mark->setText(QStringLiteral("100"));
        editor.saveAction->trigger();
    });
    form->addCustomerButtonClick();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("總值分錯誤.")});
    ASSERT_NE(form->saleDraft().customer.getOid(), 0u);
    zorvoCursor<Customer> added;
    // The customer is read back from the database by the sale's reference, to check the corrected
    // total of 100 was stored.
    ASSERT_NE(added.at(form->saleDraft().customer), nullptr);
    EXPECT_DOUBLE_EQ(added->mark, 100);
    EXPECT_EQ(countOfCategory(members), countBefore + 1);
    // Two rows: the grid's header and the one sale line.
    EXPECT_EQ(controls(*form).itemList->rowCount(), 2); // the sale's line is still there
    EXPECT_EQ(countOf<SaleItem>(), 1);                  // and still stored in the open transaction
}

// --- The salesperson ----------------------------------------------------------------------------------------

// The number is bound as an integer; a text that is not a number finds no one. The removed mark is not consulted.
TEST_F(SOCustomerTest, ASalespersonIsFoundOnlyByANumber)
{
    // Inserts an employee with the given number, name and removed flag, with permission 0.
    const auto addEmployee = [](int4 id, const QString& name, bool removed) {
        return insertEmployee({.id = id, .name = name, .permission = 0, .removed = removed});
    };
    addEmployee(12, QStringLiteral("李四"), false);
    addEmployee(13, QStringLiteral("王五"), true);
    database.commit();
    // Each row is the typed number, the name expected, and the number expected to be shown. Spaces
    // are trimmed and leading zeros dropped, so " 12 " and "012" both show 12. 99999999999 is
    // beyond the int4 maximum of 2147483647 and is refused like the other non-numbers.
    const struct
    {
        const char* typed;
        const char16_t* name; // nullptr: "員工編號錯誤."
        const char* shown;
    } cases[] = {
        {"12", u"李四", "12"},      {" 12 ", u"李四", "12"}, {"012", u"李四", "12"},
        {"13", u"王五", "13"},      {"14", nullptr, ""},     {"12a", nullptr, ""},
        {"12 or 1=1", nullptr, ""}, {"1.2e1", nullptr, ""},  {"99999999999", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto form = openSaleScreenForTest();
        // The salesperson when the screen opens, which the last two tests show is the current
        // employee.
        const dbReference<Employee> before = form->saleDraft().salesperson;
        // A line at 100, so a found salesperson sends the Enter chain to the amount received,
        // filled as 100.00.
        addLineForTest(*form, tea, 1, 100);
        ScriptedDialogs dialogs;
        if (!c.name)
            dialogs.answer(DialogAnswer::ok);
        controls(*form).employeeId->setText(QString::fromLatin1(c.typed));
        form->employeeIdKeyPress();
        if (c.name) {
            EXPECT_NE(form->saleDraft().salesperson, before);
            EXPECT_EQ(text(controls(*form).employee), QString::fromUtf16(c.name));
            EXPECT_EQ(text(controls(*form).employeeId), QString::fromLatin1(c.shown));
            EXPECT_EQ(text(controls(*form).receive), QStringLiteral("100.00"));
            EXPECT_EQ(form->focusWidget(), controls(*form).receive);
        } else {
            EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("員工編號錯誤.")});
            EXPECT_EQ(form->saleDraft().salesperson, before);
            // On a miss, the typed text is selected and the salesperson is unchanged.
            EXPECT_EQ(controls(*form).employeeId->selectedText(), QString::fromLatin1(c.typed));
        }
    }
}

TEST_F(SOCustomerTest, AnEmptyNumberOffersTheAmountDue)
{
    auto form = openSaleScreenForTest();
    // Three units at 100, so the amount due is 300.00.
    addLineForTest(*form, tea, 3, 100);
    ScriptedDialogs none;
    controls(*form).employeeId->clear();
    form->employeeIdKeyPress();
    EXPECT_EQ(text(controls(*form).receive), QStringLiteral("300.00"));
    EXPECT_EQ(form->focusWidget(), controls(*form).receive);
    // An empty number keeps the current employee as the salesperson, unlike cancelling the picker
    // in the next test.
    EXPECT_EQ(form->saleDraft().salesperson, currentEmployee);
}

TEST_F(SOCustomerTest, CancellingTheEmployeePickerLeavesNoSalesperson)
{
    auto form = openSaleScreenForTest();
    ASSERT_EQ(form->saleDraft().salesperson, currentEmployee);
    auto script = onNextModal<TEmployeeListForm>(form.get(), [](TEmployeeListForm& picker) {
        EXPECT_FALSE(picker.actionPanel->isVisible());
        picker.reject();
    });
    form->selectEmployeeButtonClick();
    // Rejecting the picker clears the salesperson entirely, leaving a null reference and empty
    // fields.
    EXPECT_EQ(form->saleDraft().salesperson.getOid(), 0u);
    EXPECT_EQ(text(controls(*form).employeeId), QString());
    EXPECT_EQ(text(controls(*form).employee), QString());
}

// --- Payment categories -------------------------------------------------------------------------------------

TEST_F(SOCustomerTest, ChoosingACategoryShowsItsPayMethod)
{
    auto form = openSaleScreenForTest();
    // Index 0 of the fixture's two payment categories pays in cash. Index 1 is the card category,
    // with its own pay method text.
    EXPECT_EQ(text(controls(*form).payMethod), QStringLiteral("現金"));
    controls(*form).category->setCurrentIndex(1);
    // Setting the index by code raises no signal, so the change handler is called by hand to
    // refresh the pay method.
    form->categoryChange();
    EXPECT_EQ(text(controls(*form).payMethod), QStringLiteral("信用卡付款"));
}

TEST_F(SOCustomerTest, TheCategoryButtonsAreRefusedWhileTheSaleHasLines)
{
    auto form = openSaleScreenForTest();
    // One line makes the sale active. Each of the three category buttons is then refused with the
    // same message.
    addLineForTest(*form, tea, 1, 100);
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok, DialogAnswer::ok};
    form->addCatClick();
    form->editCatClick();
    form->deleteCatClick();
    EXPECT_EQ(dialogs.askedTexts(), QStringList(3, QStringLiteral("銷售中不能用此功能.")));
    // Still the fixture's two categories.
    EXPECT_EQ(countOf<SaleOrderCategory>(), 2);
    EXPECT_FALSE(form->paymentCategoriesChanged());
}

TEST_F(SOCustomerTest, AddingACategoryRefusesAUsedNameThenStoresAndChoosesIt)
{
    auto form = openSaleScreenForTest();
    ScriptedDialogs dialogs{DialogAnswer::ok};
    // The dialog opens with cash checked and the method label's default text. The first name
    // entered belongs to an existing category, so the save is refused.
    auto first = onNextModal<TPaymentCategoryForm>(form.get(), [](TPaymentCategoryForm& dialog) {
        EXPECT_EQ(dialog.method->text(), QStringLiteral("收款方式"));
        EXPECT_TRUE(dialog.cash->isChecked());
        dialog.name->setText(QStringLiteral("信用卡"));
        dialog.uSaveClick();
    });
    auto second = onNextModal<TPaymentCategoryForm>(form.get(), [](TPaymentCategoryForm& dialog) {
        // The refused name is shown again in the reopened dialog.
        EXPECT_EQ(dialog.name->text(), QStringLiteral("信用卡")); // shown again as it was
        dialog.name->setText(QStringLiteral("支票"));
        dialog.payMethod->setText(QStringLiteral("支票付款"));
        dialog.cash->setChecked(false);
        dialog.uSaveClick();
    });
    form->addCatClick();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("這類別已存在.")});
    EXPECT_EQ(categoryItems(*form),
              (QStringList{QStringLiteral("現金"), QStringLiteral("信用卡"), QStringLiteral("支票")}));
    // The new category is appended after the existing two, at index 2, and becomes the chosen one.
    EXPECT_EQ(controls(*form).category->currentIndex(), 2);
    EXPECT_EQ(text(controls(*form).payMethod), QStringLiteral("支票付款"));
    EXPECT_TRUE(form->paymentCategoriesChanged());
    // A rollback here discards nothing the dialog saved. The query below still finding the new
    // category shows it was committed.
    database.rollback(); // committed already
    dbCursor<SaleOrderCategory> categories;
    dbQuery query;
    // Names are stored in Big5, so the query compares against the Big5 bytes of the name.
    query = "name=", big5(QStringLiteral("支票")).c_str();
    ASSERT_EQ(categories.select(query), 1u);
    EXPECT_EQ(fromBig5(categories->payMethod), QStringLiteral("支票付款"));
    EXPECT_FALSE(categories->cash);
}

TEST_F(SOCustomerTest, ChangingACategoryRefusesAnotherCategorysName)
{
    auto form = openSaleScreenForTest();
    controls(*form).category->setCurrentIndex(1);
    form->categoryChange();
    ScriptedDialogs dialogs{DialogAnswer::ok};
    auto first = onNextModal<TPaymentCategoryForm>(form.get(), [](TPaymentCategoryForm& dialog) {
        // The dialog opens filled from the chosen card category.
        EXPECT_EQ(dialog.name->text(), QStringLiteral("信用卡"));
        EXPECT_EQ(dialog.payMethod->text(), QStringLiteral("信用卡付款"));
        EXPECT_FALSE(dialog.cash->isChecked());
        EXPECT_EQ(dialog.method->text(), QStringLiteral("收款方式"));
        dialog.name->setText(QStringLiteral("現金"));
        dialog.uSaveClick();
    });
    auto second = onNextModal<TPaymentCategoryForm>(form.get(), [](TPaymentCategoryForm& dialog) {
        dialog.name->setText(QStringLiteral("信用卡")); // its own name is no clash
        dialog.payMethod->setText(QStringLiteral("刷卡"));
        dialog.uSaveClick();
    });
    form->editCatClick();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("這類別已存在.")});
    // The edited category stays chosen, and its new pay method is shown at once.
    EXPECT_EQ(controls(*form).category->currentIndex(), 1);
    EXPECT_EQ(text(controls(*form).payMethod), QStringLiteral("刷卡"));
    EXPECT_TRUE(form->paymentCategoriesChanged());
    database.rollback(); // committed already
    dbCursor<SaleOrderCategory> card;
    card.at(cardCategory);
    EXPECT_EQ(fromBig5(card->payMethod), QStringLiteral("刷卡"));
    EXPECT_EQ(countOf<SaleOrderCategory>(), 2);
}

TEST_F(SOCustomerTest, ChangingOrRemovingWithoutAChosenCategoryIsRefused)
{
    auto form = openSaleScreenForTest();
    // With index -1 nothing is chosen, so both change and remove ask the user to choose first.
    controls(*form).category->setCurrentIndex(-1);
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    form->editCatClick();
    form->deleteCatClick();
    EXPECT_EQ(dialogs.askedTexts(),
              (QStringList{QStringLiteral("請先選擇要更改的類別."), QStringLiteral("請先選擇要刪除的類別.")}));
}

TEST_F(SOCustomerTest, ACategoryThatStoredSalesUseIsKept)
{
    // A stored sale uses the card category, so removing that category is refused even after the
    // user confirms.
    insertSale({.number = 1, .category = cardCategory});
    database.commit();
    auto form = openSaleScreenForTest();
    controls(*form).category->setCurrentIndex(1);
    // Yes confirms the removal. OK answers the refusal that follows.
    ScriptedDialogs dialogs{DialogAnswer::yes, DialogAnswer::ok};
    form->deleteCatClick();
    EXPECT_EQ(dialogs.askedTexts(),
              (QStringList{QStringLiteral("刪除這個類別?"), QStringLiteral("還有銷售貨品使用這類別, 不能刪除.")}));
    EXPECT_EQ(countOf<SaleOrderCategory>(), 2);
    EXPECT_FALSE(form->paymentCategoriesChanged());
}

TEST_F(SOCustomerTest, RemovingEveryCategoryLeavesTheComboEmpty)
{
    auto form = openSaleScreenForTest();
    controls(*form).category->setCurrentIndex(1);
    {
        // Answering no keeps both categories.
        ScriptedDialogs dialogs{DialogAnswer::no};
        form->deleteCatClick();
    }
    EXPECT_EQ(countOf<SaleOrderCategory>(), 2);
    EXPECT_EQ(controls(*form).category->currentIndex(), 0); // refilled all the same
    EXPECT_FALSE(form->paymentCategoriesChanged());

    // Removes index 0 twice, confirming each time. After each removal, the stored count and the
    // combo's item count drop together: first to 1, then to 0.
    for (int left = 1; left >= 0; --left) {
        controls(*form).category->setCurrentIndex(0);
        ScriptedDialogs dialogs{DialogAnswer::yes};
        form->deleteCatClick();
        // The rollback cannot undo the removal, because the removal is already committed.
        database.rollback(); // committed already
        EXPECT_EQ(countOf<SaleOrderCategory>(), left);
        EXPECT_EQ(controls(*form).category->count(), left);
    }
    // With no category left, the combo has no current item.
    EXPECT_EQ(controls(*form).category->currentIndex(), -1);
    EXPECT_TRUE(form->paymentCategoriesChanged());

    ScriptedDialogs dialogs{DialogAnswer::ok};
    // A known barcode is entered, but with no payment category the sale cannot take a line.
    controls(*form).barcode->setText(QStringLiteral("4710001"));
    form->barcodeKeyPress();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("請先加入一個銷售類別.")});
    // Only the grid's header row remains, so no line was added.
    EXPECT_EQ(controls(*form).itemList->rowCount(), 1);
}

// The category actions end with a commit, cancelled or not: whatever the open transaction holds becomes durable.
TEST_F(SOCustomerTest, ACancelledCategoryDialogStillCommits)
{
    auto form = openSaleScreenForTest();
    // The customer is added without a commit, so it exists only in the open transaction.
    addCustomer(customerSpec(QStringLiteral("C5"), QStringLiteral("甲"), members));
    auto script = onNextModal<TPaymentCategoryForm>(form.get(), [](TPaymentCategoryForm& dialog) {
        dialog.name->setText(QStringLiteral("支票"));
        // The dialog is closed by its cancel button, with no category saved.
        dialog.BitBtn2->click();
    });
    form->addCatClick();
    // The customer survives this rollback, which shows the cancelled dialog still committed the
    // open transaction. The categories are unchanged.
    database.rollback();
    EXPECT_EQ(countOf<Customer>(), 1);
    EXPECT_EQ(countOf<SaleOrderCategory>(), 2);
    EXPECT_FALSE(form->paymentCategoriesChanged());
}

} // namespace
