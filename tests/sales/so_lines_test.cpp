// The sale screen's lines: scripted sales in, the lines, totals and stock out; the dialogs of F2 and of a line
// change; removing lines; the two order discounts; a cancel that takes everything back.
#include "catalogue/product_list_form.h"
#include "engine/db_cursor.h"
#include "engine/db_exception.h"
#include "platform/dialogs.h"
#include "sale_screen_fixture.h"
#include "sales/si_form.h"
#include "shop/engine_error_text.h"
#include "shop/sale_packages.h"
#include "shop/scripted_sales.h"
#include "shop/zorvo_cursor.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/child_database.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// A literal suffix that turns a UTF-16 literal into a QString, so u"..."_q can be passed where the
// screen and QStringList comparisons need QString. The n given by the compiler counts code units
// without the terminator.
QString operator""_q(const char16_t* s, std::size_t n)
{
    // The explicit length converts the whole literal, and qsizetype narrows size_t to the type Qt
    // takes.
    return QString::fromUtf16(s, qsizetype(n));
}

// A fixture that adds the scripted products on top of the sale screen base, and helpers that read
// the grid, the pole display and the stored lines back. Tests drive the screen through its
// handlers, not through key events, except the two-till test.
class SOLinesTest : public SaleScreenTest
{
protected:
    void SetUp() override
    {
        // The base must set up first, because addProduct and database need what it opens.
        SaleScreenTest::SetUp();
        std::vector<dbReference<Product>> refs;
        // refs follow kScriptedProducts in order, and the named members below take them by index,
        // so that table's first seven entries fix which product each name holds.
        for (const ScriptedProduct& p : kScriptedProducts)
            refs.push_back(
                addProduct({QString::fromUtf16(p.code), QString::fromUtf16(p.barcode), QString::fromUtf16(p.name),
                            QString::fromUtf16(p.unit), p.salePrice, p.minPrice, p.stock, p.averageCost, p.tiers}));
        tea = refs[0];
        mix = refs[1];
        pen = refs[2];
        cake = refs[3];
        low = refs[4];
        big = refs[5];
        small = refs[6];
        // The commit makes the products part of the state that each test's database.rollback
        // returns to, so rolling back a case drops its lines but never the products.
        database.commit();
    }

    // Enter in the barcode with that quantity typed, as the cashier does it.
    static void scan(TSOForm& form, const QString& barcode, const QString& quantity = QStringLiteral("1"))
    {
        // The quantity is set before the barcode because barcodeKeyPress takes both at once. After
        // a scan the quantity box shows "1" again (see
        // AfterAScanTheBarcodeEmptiesAndTheStockShows).
        controls(form).quantity->setText(quantity);
        controls(form).barcode->setText(barcode);
        form.barcodeKeyPress();
    }

    // What the pole display was sent, each call's text.
    QStringList poleTexts() const
    {
        QStringList texts;
        // Only calls to the display port count. Other serial traffic in devices.serial.calls is
        // ignored.
        for (const FakeSerialPorts::Call& call : devices.serial.calls)
            if (call.port == kDisplayPort) // ESC s <lamp>, ESC Q A, a blank, the text, CR
                texts.append(QString::fromLatin1(call.bytes.mid(7, call.bytes.size() - 8)));
        return texts;
    }

    // The rows as "code quantity unitPrice listAmount amount".
    static QStringList rows(const TSOForm& form)
    {
        QStringList rows;
        // Row 0 is not a line: a grid of n lines has n + 1 rows, which expectRowsAreTheStoredLines
        // also relies on.
        for (int row = 1; row < controls(form).itemList->rowCount(); ++row) {
            QStringList cells;
            // Column 0 holds the SaleItem's oid and is left out here. Columns 2 and 3 are not
            // compared.
            for (int col : {1, 4, 5, 6, 7})
                cells.append(controls(form).itemList->cell(col, row));
            rows.append(cells.join(u' '));
        }
        return rows;
    }

    static double averageCostOf(dbReference<Product> product)
    {
        // A fresh cursor reads the stored average cost, not anything the screen caches.
        dbCursor<Product> cursor;
        cursor.at(product);
        return cursor->averagePrice;
    }

    // Every grid row names a live SaleItem, and the file holds no other line.
    static void expectRowsAreTheStoredLines(const TSOForm& form)
    {
        // Equal counts plus one lookup per row mean no stored line lacks a row and no row lacks a
        // line.
        EXPECT_EQ(countOf<SaleItem>(), controls(form).itemList->rowCount() - 1);
        dbCursor<SaleItem> items;
        for (int row = 1; row < controls(form).itemList->rowCount(); ++row) {
            // Column 0 is read as the SaleItem's oid, so a row naming a removed record makes
            // items.at fail.
            const SaleItem* item = items.at(dbReference<SaleItem>(controls(form).itemList->cell(0, row).toUInt()));
            EXPECT_EQ(QString::fromStdString(quantityText(item->quantity)), controls(form).itemList->cell(4, row));
            // The amount is checked against stored quantity times stored price. A price kept at
            // 0.333 but shown as 0.33 still has to match its amount column.
            EXPECT_EQ(QString::fromStdString(roundText(double(item->quantity) * item->price)),
                      controls(form).itemList->cell(7, row));
        }
    }

    // Filled by SetUp in the order of kScriptedProducts.
    dbReference<Product> tea, mix, pen, cake, low, big, small;
};

TEST_F(SOLinesTest, ScriptedSales)
{
    // Each case starts from SetUp's committed state, because the loop body ends with a rollback.
    for (const SaleCase& c : kSaleCases) {
        SCOPED_TRACE(c.what);
        // The settings are changed before the screen is opened, with the price column set to show
        // discounted prices for every case.
        changeSetting([&](Setting& setting) {
            setting.allowNegative = c.allowNegative;
            setting.priceDisplay = kPriceDisplayDiscounted;
        });
        auto form = openSaleScreenForTest();
        controls(*form).discount->setText(QString::fromLatin1(c.discount));
        // Clearing the calls drops whatever opening the screen sent, so poleTexts reflects only
        // this case's scans.
        devices.serial.calls.clear();
        ScriptedDialogs dialogs;
        // One ok is queued per message the case expects. askedTexts then checks that exactly those
        // texts were shown, in order.
        for (int i = 0; i < c.messages.size(); ++i)
            dialogs.answer(DialogAnswer::ok);
        for (const Scan& s : c.scans)
            scan(*form, QString::fromLatin1(s.barcode), QString::fromLatin1(s.quantity));

        EXPECT_EQ(dialogs.askedTexts(), c.messages);
        EXPECT_EQ(rows(*form), c.rows);
        EXPECT_EQ(controls(*form).totalAmount->text(), QString::fromLatin1(c.total));
        EXPECT_EQ(controls(*form).receive->text(), QString::fromLatin1(c.total));
        EXPECT_EQ(controls(*form).orgAmount->text(), QString::fromLatin1(c.orgAmount));
        EXPECT_EQ(controls(*form).totalCount->text(), QString::fromLatin1(c.count));
        // Each listed barcode must match exactly one product, and its stock is compared after all
        // the case's scans.
        for (const auto& [barcode, stock] : c.stock) {
            SCOPED_TRACE(barcode);
            zorvoCursor<Product> products;
            dbQuery query;
            // The comma form adds barcode as the value compared in the condition.
            query = "barcode=", barcode;
            ASSERT_EQ(products.select(query), 1u);
            EXPECT_NEAR(products->totalQuantity, stock, 1e-6);
        }
        expectRowsAreTheStoredLines(*form);
        const QStringList pole = poleTexts();
        // A case with no lastPole expects the display to have received nothing at all, not merely
        // no final text.
        if (c.lastPole) {
            ASSERT_FALSE(pole.isEmpty());
            EXPECT_EQ(pole.back(), QString::fromLatin1(c.lastPole));
        } else {
            EXPECT_TRUE(pole.isEmpty());
        }
        // The received amount is typed after the checks, and Enter on it fills the change box.
        controls(*form).receive->setText(QString::fromLatin1(c.received));
        form->receiveKeyPress();
        EXPECT_EQ(controls(*form).change->text(), QString::fromLatin1(c.change));
        // Undoes this case's lines and stock moves before the next case opens a new screen.
        database.rollback();
    }
}

TEST_F(SOLinesTest, AfterAScanTheBarcodeEmptiesAndTheStockShows)
{
    auto form = openSaleScreenForTest();
    // Pen starts at 5 in stock, so selling 2 leaves 3 in the remain box.
    scan(*form, u"4710003"_q, u"2"_q);
    EXPECT_EQ(controls(*form).barcode->text(), QString());
    EXPECT_EQ(controls(*form).quantity->text(), u"1"_q);
    EXPECT_EQ(controls(*form).remain->text(), u"3"_q);
    EXPECT_EQ(controls(*form).itemList->cell(5, 1), u"9.99"_q); // the list price while priceDisplay is 0
}

TEST_F(SOLinesTest, TextsThatAreNoNumbersStopBeforeAnythingChanges)
{
    auto form = openSaleScreenForTest();
    ScriptedDialogs none;
    // Only the quantity is malformed here, so the throw comes from reading it.
    controls(*form).quantity->setText(u"two"_q);
    controls(*form).barcode->setText(u"4710001"_q);
    EXPECT_THROW(form->barcodeKeyPress(), std::invalid_argument);
    // The quantity is made valid again so that the second throw can only come from the discount
    // amount.
    controls(*form).quantity->setText(u"1"_q);
    controls(*form).discountPrice->setText(u"ten"_q);
    EXPECT_THROW(form->discountPriceKeyPress(), std::invalid_argument);
    // After both throws the grid has only its first row, nothing is stored and tea's stock is
    // untouched.
    EXPECT_EQ(controls(*form).itemList->rowCount(), 1);
    EXPECT_EQ(countOf<SaleItem>(), 0);
    EXPECT_NEAR(stockOf(tea), 100, 1e-9);
}

TEST_F(SOLinesTest, WithoutAPaymentCategoryNoLineIsTaken)
{
    auto form = openSaleScreenForTest();
    // With the category box emptied, both the scan and F2 refuse with the same message, hence the
    // two ok answers queued.
    controls(*form).category->clear();
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    scan(*form, u"4710001"_q);
    // No onNextModal is installed, so the test relies on this path refusing before any line
    // dialog.
    form->insertItemActionExecute(); // no dialog opens
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{u"請先加入一個銷售類別."_q, u"請先加入一個銷售類別."_q}));
    EXPECT_EQ(countOf<SaleItem>(), 0);
}

TEST_F(SOLinesTest, EnterOnAnEmptyBarcodeShowsTheTotalAndMovesToTheCustomer)
{
    auto form = openSaleScreenForTest();
    // Eight of 4710002 come to 68.00, the total the display is expected to show.
    scan(*form, u"4710002"_q, u"8"_q);
    devices.serial.calls.clear();
    // Blanks count as an empty barcode: Enter adds no row and instead sends the total to the
    // display and switches to page 1.
    controls(*form).barcode->setText(u"  "_q);
    form->barcodeKeyPress();
    EXPECT_EQ(poleTexts(), QStringList{u"TOTAL: 68.00"_q});
    EXPECT_EQ(controls(*form).PageControl1->currentIndex(), 1);
    EXPECT_EQ(controls(*form).itemList->rowCount(), 2);
}

// A changed line is taken as typed: the stock follows its quantity, nothing else is checked.
TEST_F(SOLinesTest, ChangingALineMovesTheStockByTheDifference)
{
    const struct
    {
        const char* what;
        const char16_t* price;
        const char16_t* quantity;
        double stock;
        const char16_t* row;
        const char16_t* total;
        const char16_t* count;
    } cases[] = {
        {"2 to 5 lowers the stock by 3 more", u"10.00", u"5", 95, u"A001 5 10.00 50.00 50.00", u"50.00", u"5"},
        {"a new price alone leaves the stock", u"7.5", u"2", 98, u"A001 2 10.00 20.00 15.00", u"15.00", u"2"},
        {"below the stock is allowed here", u"10", u"200", -100, u"A001 200 10.00 2000.00 2000.00", u"2000.00", u"200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Negative stock is switched off each time, to show the line dialog does not consult it.
        changeSetting([](Setting& setting) { setting.allowNegative = false; });
        auto form = openSaleScreenForTest();
        scan(*form, u"4710001"_q, u"2"_q);
        controls(*form).itemList->setSelectedRow(1);
        // The handler runs on the next TSIForm shown modally over the form. It stays in effect
        // while dialog is in scope for this iteration.
        auto dialog = onNextModal<TSIForm>(form.get(), [&](TSIForm& shown) {
            // On a change the product is fixed: the picker button is hidden and the barcode and
            // code boxes are disabled. Only price and quantity can be edited.
            EXPECT_TRUE(shown.selectProductButton->isHidden());
            EXPECT_FALSE(shown.barcode->isEnabled());
            EXPECT_FALSE(shown.id->isEnabled());
            EXPECT_EQ(shown.id->text(), u"A001"_q);
            EXPECT_EQ(shown.price->text(), u"10.00"_q);
            EXPECT_EQ(shown.quantity->text(), u"2"_q);
            shown.price->setText(QString::fromUtf16(c.price));
            shown.quantity->setText(QString::fromUtf16(c.quantity));
            shown.Button1Click();
        });
        // Opens the line dialog for the row selected above, and applies it once Button1Click
        // confirms.
        form->updateItemButtonClick();
        EXPECT_NEAR(stockOf(tea), c.stock, 1e-9);
        // The list price and list amount stay at 10.00 per unit. Only the amount follows the typed
        // price, e.g. 2 × 7.5 = 15.00.
        EXPECT_EQ(rows(*form), QStringList{QString::fromUtf16(c.row)});
        EXPECT_EQ(controls(*form).totalAmount->text(), QString::fromUtf16(c.total));
        EXPECT_EQ(controls(*form).totalCount->text(), QString::fromUtf16(c.count));
        expectRowsAreTheStoredLines(*form);
        database.rollback();
    }
}

// A line priced 0.333 shows "0.33": changing its quantity alone keeps the price whole, and a quantity of 2.125
// shown "2.13" stays 2.125 when only the price is typed. F2 takes the sale price whole too when it is left as
// shown.
TEST_F(SOLinesTest, TheLineDialogStoresOnlyTheBoxTypedIn)
{
    // The other fields keep their defaults. A price of 0.333 cannot be shown in two decimals,
    // which is what this test needs.
    addProduct({.code = u"C003"_q, .barcode = u"4710099"_q, .name = u"散裝糖"_q, .salePrice = 0.333f, .stock = 100});
    database.commit();
    // Checks there is exactly one stored line and returns its price and quantity as stored, for an
    // exact comparison.
    const auto storedLine = [] {
        dbCursor<SaleItem> items;
        EXPECT_EQ(items.select(), 1);
        return std::pair<real4, real4>{items->price, items->quantity};
    };
    auto form = openSaleScreenForTest();
    scan(*form, u"4710099"_q, u"3"_q);
    // The stored price after the scan becomes the price the quantity edit must leave untouched.
    const real4 price = storedLine().first;
    EXPECT_NEAR(price, 0.333f, 1e-6);
    const struct
    {
        const char* box;
        const char16_t* typed;
        const char16_t* shownQuantity;
        std::pair<real4, real4> stored;
    } edits[] = {
        {"quantity", u"2.125", u"3", {price, 2.125f}},
        {"price", u"0.5", u"2.13", {0.5f, 2.125f}},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.box);
        controls(*form).itemList->setSelectedRow(1);
        auto dialog = onNextModal<TSIForm>(form.get(), [&](TSIForm& shown) {
            EXPECT_EQ(shown.quantity->text(), QString::fromUtf16(edit.shownQuantity));
            // The box is found by object name, so each entry's box string must match a child
            // QLineEdit's name in TSIForm.
            shown.findChild<QLineEdit*>(QLatin1String(edit.box))->setText(QString::fromUtf16(edit.typed));
            shown.Button1Click();
        });
        form->updateItemButtonClick();
        EXPECT_EQ(storedLine(), edit.stored);
    }
    // The screen is destroyed before the rollback, and the F2 part then runs on a new screen with
    // no line.
    form.reset();
    database.rollback();

    form = openSaleScreenForTest();
    bool listed = false;
    auto dialog = onNextModal<TSIForm>(form.get(), [&](TSIForm& shown) {
        // F2 shows the product picker first. The dialog waits until that picker was seen and is
        // hidden again before typing a code.
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed && !shown.productPicker->isVisible(); }));
        shown.id->setText(u"C003"_q);
        // Typing the code and pressing Enter fills the dialog from the product, showing the price
        // as 0.33.
        shown.idKeyPress();
        EXPECT_EQ(shown.price->text(), u"0.33"_q);
        shown.Button1Click();
    });
    auto list = onNextModal<TProductListForm>(form.get(), [&](TProductListForm& shown) {
        listed = true;
        // The picker is dismissed, so the product comes only from the typed code.
        shown.reject();
    });
    form->insertItemActionExecute();
    // The untouched price box stores the product's full 0.333, not the 0.33 it showed, with a
    // quantity of 1.
    EXPECT_EQ(storedLine(), (std::pair<real4, real4>{0.333f, 1.0f}));
}

TEST_F(SOLinesTest, CancellingTheLineDialogChangesNothing)
{
    auto form = openSaleScreenForTest();
    scan(*form, u"4710001"_q, u"2"_q);
    controls(*form).itemList->setSelectedRow(1);
    auto dialog = onNextModal<TSIForm>(form.get(), [](TSIForm& shown) {
        shown.quantity->setText(u"9"_q);
        // Rejecting after typing 9 must leave both the row and tea's stock (100 - 2 = 98) as they
        // were after the scan.
        shown.reject();
    });
    form->updateItemButtonClick();
    EXPECT_EQ(rows(*form), QStringList{u"A001 2 10.00 20.00 20.00"_q});
    EXPECT_NEAR(stockOf(tea), 98, 1e-9);
}

TEST_F(SOLinesTest, RemovingALineReturnsItsStockAtItsCost)
{
    const struct
    {
        const char* what;
        double stockBefore;
        double costBefore;
        // These are set straight in the store to check which cost the return uses.
        double costLater; // the product's average cost when the line is removed
        double cost;      // afterwards
    } cases[] = {
        {"weighted by the stock before the return", 5, 4, 6, (3 * 6 + 2 * 4) / 5.0},
        {"stock and return summing to 0 take the line's cost", 0, 4, 9, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The stock and cost are written and committed before the screen opens, so the scan
            // reads them and rollback returns to them.
            dbCursor<Product> product(dbCursorForUpdate);
            product.at(pen);
            product->totalQuantity = c.stockBefore;
            product->averagePrice = c.costBefore;
            product.update();
        }
        database.commit();
        auto form = openSaleScreenForTest();
        // The tea line comes first so the pen line is row 2, the row removed below.
        scan(*form, u"4710001"_q);
        scan(*form, u"4710003"_q, u"2"_q);
        {
            // The cost change after the sale is not committed. The case's rollback discards it
            // with the rest.
            dbCursor<Product> product(dbCursorForUpdate);
            product.at(pen);
            product->averagePrice = c.costLater;
            product.update();
        }
        controls(*form).itemList->setSelectedRow(2);
        {
            // Answering no keeps the row, and pen stays at its stock after the sale. The question
            // names the product being removed.
            ScriptedDialogs dialogs{DialogAnswer::no};
            form->deleteItemButtonClick();
            EXPECT_EQ(dialogs.askedTexts(), QStringList{u"刪除貨品 '原子筆' 嗎?"_q});
        }
        EXPECT_EQ(controls(*form).itemList->rowCount(), 3);
        EXPECT_NEAR(stockOf(pen), c.stockBefore - 2, 1e-9);
        {
            ScriptedDialogs dialogs{DialogAnswer::yes};
            // Answering yes removes the row and returns its 2 units.
            form->deleteItemButtonClick();
        }
        EXPECT_EQ(rows(*form), QStringList{u"A001 1 10.00 10.00 10.00"_q});
        EXPECT_NEAR(stockOf(pen), c.stockBefore, 1e-9);
        EXPECT_NEAR(averageCostOf(pen), c.cost, 1e-6);
        // The remain box shows the pen's stock after the return, in the screen's quantity format.
        EXPECT_EQ(controls(*form).remain->text(), QString::fromStdString(quantityText(c.stockBefore)));
        EXPECT_EQ(controls(*form).totalAmount->text(), u"10.00"_q);
        EXPECT_EQ(controls(*form).orgAmount->text(), u"10.00"_q);
        EXPECT_EQ(controls(*form).totalCount->text(), u"1"_q);
        expectRowsAreTheStoredLines(*form);
        database.rollback();
    }
}

TEST_F(SOLinesTest, ADiscountPercentagePricesEveryLineAfreshInTenths)
{
    const struct
    {
        const char* barcode;
        const char16_t* percentage;
        const char16_t* row;
    } cases[] = {
        {"4710003", u"15", u"C003 1 8.50 9.99 8.50"},    // 8.4915: 849 cents, so 8.50
        {"4710004", u"15", u"D004 1 8.80 10.33 8.80"},   // 8.7805: 878 cents, so 8.80
        {"4710005", u"15", u"E005 1 18.00 20.00 18.00"}, // 17.00 is below the minimum price
        {"4710001", u"0", u"A001 1 10.00 10.00 10.00"},  {"4710003", u"100", u"C003 1 0 9.99 0"},
        {"4710004", u" 20 ", u"D004 1 8.30 10.33 8.30"}, // 8.264: 826 cents, so 8.30
    };
    // Set once before the loop. Each iteration opens its own screen on the same product data.
    changeSetting([](Setting& setting) { setting.priceDisplay = kPriceDisplayDiscounted; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.barcode);
        auto form = openSaleScreenForTest();
        scan(*form, QString::fromLatin1(c.barcode));
        // The percentage is entered after the scan, so Enter in the discount box re-prices an
        // existing line.
        controls(*form).discount->setText(QString::fromUtf16(c.percentage));
        form->discountKeyPress();
        EXPECT_EQ(rows(*form), QStringList{QString::fromUtf16(c.row)});
        expectRowsAreTheStoredLines(*form);
        database.rollback();
    }
}

// Each place that reads the percentage refuses a text that is no whole number from 0 to 100 and changes nothing
// there: Enter re-prices no line, a scan adds none and keeps its barcode, "取" opens no picker, the save stores
// nothing and leaves the screen (its date included) as it was.
TEST_F(SOLinesTest, ADiscountThatIsNoWholeNumberFrom0To100IsRefusedWhereverItIsRead)
{
    // A package is needed so that "取" has something it could offer if the percentage were
    // accepted.
    insertPackage(big5(u"早餐"_q), {{big5(u"A001"_q), 10, 1}});
    database.commit();
    enum class Place { enter, scan, package, save };
    const std::pair<Place, const char*> places[] = {
        {Place::enter, "Enter in discount"}, {Place::scan, "a scan"}, {Place::package, "取"}, {Place::save, "F8"}};
    // These cover empty, fractional, non-numeric, below 0, above 100 and blank-only texts.
    const char16_t* const texts[] = {u"", u"12.5", u"abc", u"-1", u"101", u"200", u"-50", u" "};
    for (const char16_t* typed : texts) {
        for (const auto& [place, where] : places) {
            SCOPED_TRACE(testing::Message() << where << ", '" << QString::fromUtf16(typed).toStdString() << "'");
            auto form = openSaleScreenForTest();
            // The screen is shown so that focusWidget and selectedText reflect where the refusal
            // puts the cursor.
            form->show();
            // The package path runs on an empty sale. The others first get a line whose rows,
            // stock and date must survive the refusal.
            if (place != Place::package)
                scan(*form, u"4710003"_q); // a line at 9.99, the percentage 0
            const QStringList rowsBefore = rows(*form);
            const QDateTime dateBefore = controls(*form).transDate->dateTime();
            const real8 stockBefore = stockOf(pen);
            controls(*form).discount->setText(QString::fromUtf16(typed));
            {
                ScriptedDialogs dialogs{DialogAnswer::ok};
                switch (place) {
                case Place::enter:
                    form->discountKeyPress();
                    break;
                case Place::scan:
                    controls(*form).barcode->setText(u"4710003"_q);
                    form->barcodeKeyPress();
                    // A refused scan keeps its barcode in the box, unlike a taken one.
                    EXPECT_EQ(controls(*form).barcode->text(), u"4710003"_q);
                    break;
                case Place::package:
                    form->loadPackageClick(); // a picker opened would fail the test
                    break;
                case Place::save:
                    form->saveActionExecute();
                    // A refused save leaves the save action enabled and the order number at 1001,
                    // and stores no SaleOrder (checked below).
                    EXPECT_TRUE(controls(*form).saveAction->isEnabled());
                    EXPECT_EQ(controls(*form).id->text(), u"1001"_q);
                    break;
                }
                // Each attempt shows the error exactly once, answered by the single ok.
                EXPECT_EQ(dialogs.askedTexts(), QStringList{u"折扣錯誤."_q});
            }
            // After any refusal the screen turns to page 2, focuses the discount box and selects
            // all its text.
            EXPECT_EQ(controls(*form).PageControl1->currentIndex(), 2); // "其他資料"
            EXPECT_EQ(form->focusWidget(), controls(*form).discount);
            EXPECT_EQ(controls(*form).discount->selectedText(), QString::fromUtf16(typed));
            EXPECT_EQ(rows(*form), rowsBefore);
            expectRowsAreTheStoredLines(*form);
            // Exact equality holds because a refused attempt must not touch the pen's stock at
            // all.
            EXPECT_EQ(stockOf(pen), stockBefore);
            EXPECT_EQ(controls(*form).transDate->dateTime(), dateBefore);
            EXPECT_EQ(countOf<SaleOrder>(), 0);
            form->hide();
            database.rollback();
        }
    }
}

// The quantity, the received amount and the amount off the sale go into 4-byte fields: a number beyond them stops
// the handler with the conversion error, as a text that is none does, before anything changes.
TEST_F(SOLinesTest, ANumberAFourByteFieldCannotHoldStopsBeforeAnythingChanges)
{
    enum class Box { quantity, receive, receiveAtSave, discountAmount };
    const std::pair<Box, const char*> boxes[] = {{Box::quantity, "quantity"},
                                                 {Box::receive, "receive"},
                                                 {Box::receiveAtSave, "receive at the save"},
                                                 {Box::discountAmount, "discountPrice"}};
    // Finite values beyond a float's range give the out-of-range text. inf and nan give the
    // not-a-number text. %1 is filled with the typed text.
    const std::pair<const char16_t*, const char16_t*> texts[] = {
        {u"1e39", u"'%1' 超出範圍."},
        {u"-1e39", u"'%1' 超出範圍."},
        {u"inf", u"'%1' 不是正確的數字."},
        {u"nan", u"'%1' 不是正確的數字."},
    };
    for (const auto& [which, name] : boxes) {
        for (const auto& [typed, error] : texts) {
            SCOPED_TRACE(testing::Message() << name << " " << QString::fromUtf16(typed).toStdString());
            auto form = openSaleScreenForTest();
            // After this line pen has 4 left. cake, 4710004, stays at 10 because the quantity
            // path's scan is refused.
            scan(*form, u"4710003"_q); // a line at 9.99
            const QStringList rowsBefore = rows(*form);
            const QString text = QString::fromUtf16(typed);
            ScriptedDialogs none;
            QString thrown;
            try {
                switch (which) {
                case Box::quantity:
                    scan(*form, u"4710004"_q, text);
                    break;
                case Box::receive:
                    controls(*form).receive->setText(text);
                    form->receiveKeyPress();
                    break;
                case Box::receiveAtSave:
                    controls(*form).receive->setText(text);
                    form->saveActionExecute();
                    break;
                case Box::discountAmount:
                    controls(*form).discountPrice->setText(text);
                    form->discountPriceKeyPress();
                    break;
                }
            } catch (const std::invalid_argument& e) {
                thrown = QString::fromUtf8(e.what());
            }
            // The quantity box upper-cases what is typed, so its message names e.g. "1E39" rather
            // than "1e39".
            const QString shown = which == Box::quantity ? text.toUpper() : text; // the quantity box's case
            EXPECT_EQ(thrown, QString::fromUtf16(error).arg(shown));
            EXPECT_EQ(rows(*form), rowsBefore);
            expectRowsAreTheStoredLines(*form);
            EXPECT_NEAR(stockOf(pen), 4, 1e-9);
            // Stock is checked for both products whatever box was tried, since no path may move
            // either.
            EXPECT_NEAR(stockOf(cake), 10, 1e-9);
            EXPECT_EQ(countOf<SaleOrder>(), 0);
            database.rollback();
        }
    }
}

// The largest amount a 4-byte field holds is taken, shown in digits and stored as it was received.
TEST_F(SOLinesTest, TheLargestReceivedAmountIsShownInDigitsAndStored)
{
    auto form = openSaleScreenForTest();
    scan(*form, u"4710003"_q);
    controls(*form).receive->setText(u"3.4e38"_q);
    form->receiveKeyPress();
    // 3.4e38 is just within a float's largest finite value. It is shown as the float's exact
    // integer value with two decimals, not in exponent form.
    EXPECT_EQ(controls(*form).receive->text(), u"339999995214436424907732413799364296704.00"_q);
    EXPECT_EQ(controls(*form).change->text(),
              controls(*form).receive->text()); // 9.99 is far below the figure's precision
    ScriptedDialogs none;
    // Saving must store the same float that was received.
    form->saveActionExecute();
    dbCursor<SaleOrder> sale;
    ASSERT_EQ(sale.select(), 1u);
    EXPECT_EQ(sale->receive, 3.4e38f);
}

TEST_F(SOLinesTest, ADiscountPercentageReplacesTiersAndLeavesStockAndListTotal)
{
    changeSetting([](Setting& setting) { setting.priceDisplay = kPriceDisplayDiscounted; });
    auto form = openSaleScreenForTest();
    // Three teas and one D004, whose list price is 10.33.
    scan(*form, u"4710001"_q, u"3"_q);
    scan(*form, u"4710004"_q);
    controls(*form).discount->setText(u"0"_q);
    form->discountKeyPress();
    // 10.33 at 0 % goes to tenths too: 10.30.
    EXPECT_EQ(rows(*form), (QStringList{u"A001 3 10.00 30.00 30.00"_q, u"D004 1 10.30 10.33 10.30"_q}));
    // The amount due follows the re-priced lines, while orgAmount stays at the list total 30 +
    // 10.33 = 40.33.
    EXPECT_EQ(controls(*form).totalAmount->text(), u"40.30"_q);
    EXPECT_EQ(controls(*form).receive->text(), u"40.30"_q);
    EXPECT_EQ(controls(*form).orgAmount->text(), u"40.33"_q);
    // Re-pricing moves no stock: the three teas stay sold.
    EXPECT_NEAR(stockOf(tea), 97, 1e-9);
    // A scan after the percentage is priced without the tenths rounding, so it starts a line of its own.
    scan(*form, u"4710004"_q);
    // The new D004 line at 10.33 differs from the row at 10.30, so the grid has a header plus
    // three lines.
    EXPECT_EQ(controls(*form).itemList->rowCount(), 4);
}

TEST_F(SOLinesTest, ADiscountAmountIsSharedByTheLinesInTenths)
{
    changeSetting([](Setting& setting) { setting.priceDisplay = kPriceDisplayDiscounted; });
    auto form = openSaleScreenForTest();
    scan(*form, u"4710006"_q);
    scan(*form, u"4710007"_q);
    ScriptedDialogs none;
    // 10 off a due of 100 is 10 %, so 60 becomes 54 and 40 becomes 36.
    controls(*form).discountPrice->setText(u"10"_q);
    form->discountPriceKeyPress();
    EXPECT_EQ(rows(*form), (QStringList{u"F006 1 54.00 60.00 54.00"_q, u"G007 1 36.00 40.00 36.00"_q}));
    EXPECT_EQ(controls(*form).totalAmount->text(), u"90.00"_q);
    EXPECT_EQ(controls(*form).receive->text(), u"90.00"_q);
    // The amount box returns to "0" once the discount is shared out.
    EXPECT_EQ(controls(*form).discountPrice->text(), u"0"_q);
    EXPECT_EQ(controls(*form).orgAmount->text(), u"100.00"_q);
    // A second amount comes off the prices as they now stand.
    controls(*form).discountPrice->setText(u"9"_q);
    form->discountPriceKeyPress();
    EXPECT_EQ(rows(*form), (QStringList{u"F006 1 48.60 60.00 48.60"_q, u"G007 1 32.40 40.00 32.40"_q}));
    EXPECT_EQ(controls(*form).totalAmount->text(), u"81.00"_q);
    expectRowsAreTheStoredLines(*form);
}

TEST_F(SOLinesTest, ADiscountAmountOnAnAmountDueOf0ChangesNoLine)
{
    auto form = openSaleScreenForTest();
    scan(*form, u"4710001"_q);
    scan(*form, u"4710001"_q, u"-1"_q); // a return at the same price: merged into one line of 0
    scan(*form, u"4710006"_q);
    // 60 for the 4710006 line and -60 for the 4710007 line make the due 0 even though neither line
    // is 0.
    scan(*form, u"4710007"_q, u"-1.5"_q); // 60 - 60: due 0 over two lines
    const QStringList before = rows(*form);
    ASSERT_EQ(controls(*form).totalAmount->text(), u"0"_q);
    controls(*form).discountPrice->setText(u"10"_q);
    // With nothing due, the amount is not shared out, and every row and the total stay as before.
    form->discountPriceKeyPress();
    EXPECT_EQ(rows(*form), before);
    EXPECT_EQ(controls(*form).totalAmount->text(), u"0"_q);
    expectRowsAreTheStoredLines(*form);
}

// Chooses product in the picker as a double click would.
void pick(TProductListForm& picker, dbReference<Product> product)
{
    // Column 0 of the picker's grid holds each product's oid, matched as decimal text.
    StringGrid& grid = *picker.grid;
    const QString oid = QString::number(product.getOid());
    int row = 1;
    while (row < grid.rowCount() && grid.cell(0, row) != oid)
        ++row;
    // If no row names the product the assertion stops pick without accepting, and the caller's
    // wait times out.
    ASSERT_LT(row, grid.rowCount());
    grid.setSelectedRow(row);
    // Accepts with the matching row selected, as a double click on that row would.
    picker.accept();
}

TEST_F(SOLinesTest, F2AddsFromTheDialogAndKeepsOnePicker)
{
    auto form = openSaleScreenForTest();
    std::vector<const TProductListForm*> pickers; // the picker each F2 showed
    // Each call installs handlers for the line dialog and for the picker it opens. The dialog
    // handler waits up to 60 s for the pick before typing.
    const auto addThroughDialog = [&](dbReference<Product> product, const QString& price, const QString& quantity) {
        bool picked = false;
        auto dialog = onNextModal<TSIForm>(form.get(), [&](TSIForm& shown) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return picked && !shown.productPicker->isVisible(); }, 60000));
            // An empty price leaves whatever the dialog filled in from the product.
            if (!price.isEmpty())
                shown.price->setText(price);
            shown.quantity->setText(quantity);
            shown.Button1Click();
        });
        auto list = onNextModal<TProductListForm>(form.get(), [&](TProductListForm& shown) {
            // The picker is shown without its action panel when opened from the line dialog.
            EXPECT_TRUE(shown.actionPanel->isHidden());
            pickers.push_back(&shown);
            pick(shown, product);
            picked = true;
        });
        form->insertItemActionExecute();
    };
    controls(*form).discount->setText(u"50"_q); // not applied on this path
    addThroughDialog(tea, QString(), u"3"_q);
    addThroughDialog(mix, u"9.5"_q, u"3"_q); // not the sale price: no tiers
    ASSERT_EQ(pickers.size(), 2u);
    // Both F2s showed the same picker object, not a new one each time.
    EXPECT_EQ(pickers[0], pickers[1]);
    // The unit price and list amount columns stay at the list price. Only the amount reflects
    // tiers or the typed 9.5, which gives 3 × 9.5 = 28.50.
    EXPECT_EQ(rows(*form), (QStringList{u"A001 3 10.00 30.00 25.00"_q, u"B002 3 10.00 30.00 28.50"_q}));
    EXPECT_EQ(controls(*form).barcode->text(), QString());
    expectRowsAreTheStoredLines(*form);
}

TEST_F(SOLinesTest, F2WithACodeNoProductHasAddsNothing)
{
    auto form = openSaleScreenForTest();
    bool listed = false;
    auto dialog = onNextModal<TSIForm>(form.get(), [&](TSIForm& shown) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed && !shown.productPicker->isVisible(); }, 60000));
        // The code is typed after the picker is dismissed, so the dialog has no product except
        // what this code names.
        shown.id->setText(u"NOPE"_q);
        shown.price->setText(u"1"_q);
        shown.quantity->setText(u"1"_q);
        shown.Button1Click();
    });
    auto list = onNextModal<TProductListForm>(form.get(), [&](TProductListForm& shown) {
        listed = true;
        shown.reject();
    });
    ScriptedDialogs dialogs{DialogAnswer::ok};
    form->insertItemActionExecute();
    // An unknown code shows the error and stores no line.
    EXPECT_EQ(dialogs.askedTexts(), QStringList{u"貨號錯誤."_q});
    EXPECT_EQ(countOf<SaleItem>(), 0);
}

TEST_F(SOLinesTest, CancellingTheSaleTakesBackEveryLineAndStockChange)
{
    auto form = openSaleScreenForTest();
    scan(*form, u"4710001"_q, u"2"_q);
    scan(*form, u"4710003"_q, u"3"_q);
    scan(*form, u"4710006"_q);
    // Row 3 is the 4710006 line. It is removed before the cancel, so the cancel must not return
    // its stock a second time.
    controls(*form).itemList->setSelectedRow(3);
    {
        ScriptedDialogs dialogs{DialogAnswer::yes};
        form->deleteItemButtonClick();
    }
    controls(*form).discount->setText(u"10"_q);
    // The lines are re-priced before the cancel, so the cancel also covers lines changed after
    // they were scanned.
    form->discountKeyPress();
    ASSERT_EQ(countOf<SaleItem>(), 2);
    {
        ScriptedDialogs dialogs{DialogAnswer::yes};
        form->cancelActionExecute();
        // Answering yes to the question undoes every remaining line and stock move, bringing tea,
        // pen and big back to their starting stock.
        EXPECT_EQ(dialogs.askedTexts(), QStringList{u"取消此單嗎?"_q});
    }
    EXPECT_EQ(countOf<SaleItem>(), 0);
    EXPECT_NEAR(stockOf(tea), 100, 1e-9);
    EXPECT_NEAR(stockOf(pen), 5, 1e-9);
    EXPECT_NEAR(stockOf(big), 10, 1e-9);
}

} // namespace

namespace {

// An engine error half way through a line's writes: the sale's transaction is rolled back whole, and the screen
// drops the lines it showed, so nothing half done can be saved later.
TEST_F(SOLinesTest, AnEngineErrorHalfWayDropsTheWholeUnsavedSale)
{
    auto form = openSaleScreenForTest();
    scan(*form, u"4710001"_q, u"2"_q);
    scan(*form, u"4710006"_q);
    {
        // The record behind row 2 is removed directly, so the screen still shows a row for a line
        // that no longer exists.
        dbCursor<SaleItem> lost(dbCursorForUpdate);
        lost.at(dbReference<SaleItem>(controls(*form).itemList->cell(0, 2).toUInt()));
        lost.remove(); // row 2 now names no record: merging into it fails
    }
    ScriptedDialogs none;
    controls(*form).quantity->setText(u"1"_q);
    controls(*form).barcode->setText(u"4710006"_q);
    // The same barcode would merge into row 2, and the engine refuses the write with dbException.
    EXPECT_THROW(form->barcodeKeyPress(), dbException);
    // After the error the grid is back to its first row only and both totals read 0. Tea's 2 are
    // back in stock and no line is stored.
    EXPECT_EQ(controls(*form).itemList->rowCount(), 1);
    EXPECT_EQ(controls(*form).totalAmount->text(), u"0"_q);
    EXPECT_EQ(controls(*form).totalCount->text(), u"0"_q);
    EXPECT_EQ(countOf<SaleItem>(), 0);
    EXPECT_NEAR(stockOf(tea), 100, 1e-9);
    EXPECT_NEAR(stockOf(pen), 5, 1e-9);
}

// Two tills on one data file: the other has read and waits to write while this one, which has read too, scans. The
// engine refuses this till's write (a deadlock on upgrade); the cashier reads why in Chinese, the line is not
// taken, and the other till's write goes through once this one lets go.
TEST_F(SOLinesTest, AnotherTillWritingMeanwhileIsSaidInChinese)
{
    auto form = openSaleScreenForTest();
    // ready tells this process the other till holds its shared lock. go tells the other till to
    // start writing.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t other = spawnOnDatabase([&](zorvoDatabase& till) {
        zorvoCursor<Product> products;
        products.select(); // its shared lock
        char byte = 1;
        // Exit code 3 marks a failed pipe exchange, so the waitpid check below fails instead of
        // the child going on.
        if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1)
            _exit(3);
        Cash movement;
        movement.amount = 7;
        movement.remark = "other till";
        // The other till's write needs this process's shared lock released, so it waits.
        insert(movement); // waits for this process's shared lock
        till.commit();
    });
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    {
        zorvoCursor<Product> products;
        // The lock is taken the way a scan reads, so the later scan meets the other till already
        // waiting to upgrade.
        products.select(); // this till's shared lock, as a scan takes it
    }
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    const bool waits = waitUntilUpgradeWaits(other);
    // If the other till never reaches the wait, it is killed so the test fails without leaving the
    // child running.
    if (!waits)
        kill(other, SIGKILL);
    ASSERT_TRUE(waits);

    testing::internal::CaptureStderr();
    {
        // The scope installs engineExceptionText, which turns the engine's error into the shown
        // text.
        const ExceptionTextScope words(engineExceptionText);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        controls(*form).quantity->setText(u"1"_q);
        controls(*form).barcode->setText(u"4710001"_q);
        // A real key click is used, so the error passes through the screen's own key handling and
        // is shown as an exception dialog, not thrown to the test.
        QTest::keyClick(controls(*form).barcode, Qt::Key_Return);
        EXPECT_EQ(dialogs.askedTexts(), QStringList{u"其他程式正在寫入資料庫, 請再試一次."_q});
        ASSERT_EQ(dialogs.asked().size(), 1u);
        EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::exception);
    }
    // The engine's text once, a line of its own, beside the refusal shown.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Deadlock is caused by upgrading shared locks to exclusive\n");
    EXPECT_EQ(controls(*form).itemList->rowCount(), 1);
    // The rollback releases this till's lock, letting the other till's insert and commit finish.
    database.rollback(); // nothing of the scan is left to keep
    int status = 0;
    waitpid(other, &status, 0);
    // The child must exit normally with 0, meaning its pipe exchange and its commit both
    // completed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        close(fd);
    EXPECT_EQ(countOf<SaleItem>(), 0);
    EXPECT_NEAR(stockOf(tea), 100, 1e-9);
    zorvoCursor<Cash> cash;
    // The other till's cash movement is stored exactly once, after this till took nothing from the
    // scan.
    EXPECT_EQ(cash.select("remark='other till'"), 1u);
}

} // namespace
