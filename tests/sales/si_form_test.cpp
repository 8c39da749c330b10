// The sale-line dialog: picking a product by barcode, code or picker, and the checks of "確定".
#include "catalogue/product_list_form.h"
#include "engine/db_cursor.h"
#include "platform/big5.h"
#include "platform/grid.h"
#include "sales/si_form.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "support/list_driver.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "support/window_focus.h"
#include "ui/shop_screen_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <gtest/gtest.h>

namespace {

class SIFormTest : public ShopScreenTest
{
protected:
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        openDatabase();
        const dbReference<Unit> boxUnit = insertUnit(QStringLiteral("盒"));
        tea = addProduct("A1", "4710001", u"綠茶", 12.5f, boxUnit);
        // The barcode is shaped like a query fragment and the code holds a quote, so the lookup
        // test can show that both are matched as literal text; this product has no unit record, so
        // its unit text is expected empty.
        quoted = addProduct("Q'1", "X' OR '1'='1", u"引號", 3, dbReference<Unit>());
        addProduct("B2", "4710002", u"紅茶", 20, boxUnit);
        database.commit();
    }

    // The unit text is left empty and only the unit record is passed, yet expectShows expects "盒"
    // for tea and B2, so the dialog's unit field shows the record's name.
    static dbReference<Product> addProduct(const char* code, const char* barcode, const char16_t* name, float price,
                                           dbReference<Unit> unit)
    {
        return insertProduct({.code = QString::fromLatin1(code),
                              .barcode = QString::fromLatin1(barcode),
                              .name = QString::fromUtf16(name),
                              .unit = {},
                              .salePrice = price,
                              .unitRecord = unit});
    }

    // Chooses product in the picker as a double click would: its row selected, the list closed with OK. A picker
    // whose filters hide the product gets a row for it.
    static void pick(TProductListForm& picker, dbReference<Product> product)
    {
        StringGrid& grid = *picker.grid;
        // The grid gets at least one column so the row added below has a cell to hold the
        // product's oid as text.
        grid.setColCount(std::max(grid.colCount(), 1));
        // When no row carries the product's oid, a row holding it is appended and selected, so
        // accept still hands that product back.
        if (!selectRecordRow(grid, product.getOid()))
            grid.setSelectedRow(grid.addRow({QString::number(product.getOid())}));
        picker.accept();
    }

    static void expectShows(const TSIForm& form, const char16_t* code, const char16_t* barcode, const char16_t* name,
                            const char16_t* unit, const char16_t* price)
    {
        EXPECT_EQ(form.id->text(), QString::fromUtf16(code));
        EXPECT_EQ(form.barcode->text(), QString::fromUtf16(barcode));
        EXPECT_EQ(form.name->text(), QString::fromUtf16(name));
        EXPECT_EQ(form.unit->text(), QString::fromUtf16(unit));
        EXPECT_EQ(form.price->text(), QString::fromUtf16(price));
    }

    dbReference<Product> tea;
    dbReference<Product> quoted;
    QWidget owner;
};

// The dialog's script is registered before the picker's, but the picker opens first from inside
// exec; the dialog's script waits up to 60 s until the picker's script has picked and the picker
// is hidden.
TEST_F(SIFormTest, ANewLineStartsInThePickerAndItsChoiceFillsTheDialog)
{
    TProductListForm picker(&owner);
    picker.actionPanel->hide();
    TSIForm form(&owner);
    form.productPicker = &picker;
    bool picked = false;
    auto dialog = onNextModal<TSIForm>(&owner, [&](TSIForm& shown) {
        // The picker opens from the dialog's own loop, right after this script starts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return picked && !picker.isVisible(); }, 60000));
        expectShows(shown, u"A1", u"4710001", u"綠茶", u"盒", u"12.50");
        // The quantity starts at 1, focused and fully selected, so the cashier's first digit
        // replaces it.
        EXPECT_EQ(shown.quantity->text(), QStringLiteral("1"));
        EXPECT_EQ(shown.focusWidget(), shown.quantity); // where the focus is when the dialog is active again
        EXPECT_EQ(shown.quantity->selectedText(), QStringLiteral("1"));
        QTest::mouseClick(shown.BitBtn2, Qt::LeftButton);
    });
    auto list = onNextModal<TProductListForm>(&owner, [&](TProductListForm& shown) {
        pick(shown, tea);
        picked = true;
    });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_EQ(form.id->text(), QStringLiteral("A1"));
}

TEST_F(SIFormTest, CancellingThePickerLeavesTheDialogEmptyAndEnterInAnEmptyCodeOpensItAgain)
{
    TProductListForm picker(&owner);
    TSIForm form(&owner);
    form.productPicker = &picker;
    int shownTimes = 0;
    {
        auto first = onNextModal<TProductListForm>(&owner, [&](TProductListForm& shown) {
            ++shownTimes;
            shown.reject();
        });
        // This script's scope ends before the second is registered, so each opening of the picker
        // meets its own script; the cancel leaves all five texts empty.
        form.selectProductButtonClick();
    }
    expectShows(form, u"", u"", u"", u"", u"");
    auto second = onNextModal<TProductListForm>(&owner, [&](TProductListForm& shown) {
        ++shownTimes;
        pick(shown, tea);
    });
    // Enter in the empty code opens the picker again; shownTimes reaching 2 proves both openings.
    form.idKeyPress();
    EXPECT_EQ(shownTimes, 2);
    expectShows(form, u"A1", u"4710001", u"綠茶", u"盒", u"12.50");
    EXPECT_EQ(form.quantity->text(), QString()); // not on screen: the quantity is the caller's
}

TEST_F(SIFormTest, ChangingALineOpensNoPickerAndKeepsTheCallersTexts)
{
    TProductListForm picker(&owner);
    TSIForm form(&owner);
    form.productPicker = &picker;
    zorvoCursor<Product> products(dbCursorViewOnly);
    // The dialog is filled as a line change fills it: the picker button hidden and both code
    // fields disabled, so exec opens no picker and the caller's price and quantity survive.
    form.showProduct(*products.at(tea));
    form.selectProductButton->hide();
    form.barcode->setEnabled(false);
    form.id->setEnabled(false);
    form.price->setText(QStringLiteral("11.00"));
    form.quantity->setText(QStringLiteral("2"));
    auto dialog = onNextModal<TSIForm>(&owner, [](TSIForm& shown) {
        QTest::qWait(20); // room for a picker that must not open
        EXPECT_EQ(shown.quantity->text(), QStringLiteral("2"));
        EXPECT_EQ(shown.price->text(), QStringLiteral("11.00"));
        shown.quantity->setText(QStringLiteral("5"));
        shown.Button1Click();
    });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_EQ(form.quantity->text(), QStringLiteral("5"));
}

TEST_F(SIFormTest, BarcodeAndCodeAreBoundAsTheyStandAndUnknownOnesChangeNothing)
{
    TSIForm form(&owner);
    // No answers are queued, so any message raised below would be recorded and fail the test.
    ScriptedDialogs dialogs; // no message for anything below
    form.barcode->setText(QStringLiteral("4710001"));
    form.barcodeKeyPress();
    expectShows(form, u"A1", u"4710001", u"綠茶", u"盒", u"12.50");

    form.barcode->setText(QStringLiteral("X' OR '1'='1")); // a quote is part of the barcode
    form.barcodeKeyPress();
    expectShows(form, u"Q'1", u"X' OR '1'='1", u"引號", u"", u"3.00");

    // A barcode and a code that match nothing leave the quoted product's texts in place.
    form.barcode->setText(QStringLiteral("' OR ''='"));
    form.barcodeKeyPress();
    form.id->setText(QStringLiteral("NOPE"));
    form.idKeyPress();
    EXPECT_EQ(form.name->text(), QStringLiteral("引號")); // nothing found, nothing changed

    form.id->setText(QStringLiteral("B2"));
    form.idKeyPress();
    expectShows(form, u"B2", u"4710002", u"紅茶", u"盒", u"20.00");
}

TEST_F(SIFormTest, CodesAreTypedInUpperCase)
{
    TSIForm form(&owner);
    // keyClicks types lowercase; the fields turn it into uppercase, and the uppercase code then
    // finds A1.
    QTest::keyClicks(form.id, QStringLiteral("a1"));
    QTest::keyClicks(form.barcode, QStringLiteral("abc"));
    EXPECT_EQ(form.id->text(), QStringLiteral("A1"));
    EXPECT_EQ(form.barcode->text(), QStringLiteral("ABC"));
    form.idKeyPress();
    EXPECT_EQ(form.name->text(), QStringLiteral("綠茶"));
}

TEST_F(SIFormTest, ATextBig5LacksIsRefused)
{
    TSIForm form(&owner);
    ScriptedDialogs dialogs{DialogAnswer::ok};
    // The emoji has no Big5 form; the refusal names it, and no lookup fills the name.
    form.id->setText(QStringLiteral("A😀"));
    form.idKeyPress();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_TRUE(dialogs.asked()[0].text.contains(QStringLiteral("😀")));
    EXPECT_EQ(form.name->text(), QString());
}

TEST_F(SIFormTest, OkChecksCodePriceAndQuantityInOrder)
{
    // A message is the first failing check in the order code, price, quantity, so the first case
    // never reaches its bad price. A quantity under 0.01 in size counts as zero (0.004, -0.009),
    // while 0.01 passes. Limits are those of a float: 1e39, -1e39, inf and nan are refused, but
    // ±3.4e38 pass. "1,000" is refused, while a padded " 12.5 " and "1e1" are accepted.
    const struct
    {
        const char16_t* id;
        const char16_t* price;
        const char16_t* quantity;
        const char16_t* message; // empty: closes with OK
    } cases[] = {
        {u"", u"x", u"x", u"貨號錯誤"},
        {u"A1", u"", u"1", u"單價錯誤"},
        {u"A1", u"1,000", u"1", u"單價錯誤"},
        {u"A1", u"10", u"one", u"數量錯誤"},
        {u"A1", u"10", u"0.004", u"數量不能是0."},
        {u"A1", u"10", u"-0.009", u"數量不能是0."},
        {u"A1", u"10", u"0.01", u""},
        {u"A1", u"-3", u"-2", u""},      // a return at a negative price passes
        {u"ZZ", u" 12.5 ", u"1e1", u""}, // the code is the caller's to check
        // both go into 4-byte fields
        {u"A1", u"1e39", u"1", u"單價錯誤"},
        {u"A1", u"-1e39", u"1", u"單價錯誤"},
        {u"A1", u"inf", u"1", u"單價錯誤"},
        {u"A1", u"10", u"1e39", u"數量錯誤"},
        {u"A1", u"10", u"nan", u"數量錯誤"},
        {u"A1", u"3.4e38", u"-3.4e38", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.quantity).toStdString());
        TSIForm form(&owner);
        form.id->setText(QString::fromUtf16(c.id));
        form.price->setText(QString::fromUtf16(c.price));
        form.quantity->setText(QString::fromUtf16(c.quantity));
        const QString message = QString::fromUtf16(c.message);
        ScriptedDialogs dialogs;
        if (!message.isEmpty())
            dialogs.answer(DialogAnswer::ok);
        // -1 is neither Accepted nor Rejected, so a refusal, which leaves the dialog open, is told
        // apart from a close.
        form.setResult(-1);
        form.Button1Click();
        EXPECT_EQ(dialogs.askedTexts(), message.isEmpty() ? QStringList() : QStringList{message});
        EXPECT_EQ(form.result(), message.isEmpty() ? int(QDialog::Accepted) : -1);
    }
}

TEST_F(SIFormTest, EnterInQuantityAndPriceMovesOn)
{
    TSIForm form(&owner);
    auto dialog = onNextModal<TSIForm>(&owner, [](TSIForm& shown) {
        // The dialog must be the active window for key clicks to follow the focus. Enter moves
        // quantity to price, price to BitBtn2, and BitBtn3 then closes it as Rejected.
        ASSERT_TRUE(activateForKeys(shown));
        shown.quantity->setFocus();
        QTest::keyClick(shown.quantity, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), shown.price);
        QTest::keyClick(shown.price, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), shown.BitBtn2);
        QTest::mouseClick(shown.BitBtn3, Qt::LeftButton);
    });
    form.selectProductButton->hide(); // no picker here
    EXPECT_EQ(form.exec(), QDialog::Rejected);
}

} // namespace
