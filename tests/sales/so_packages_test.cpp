// Packages: a sale's lines kept as a package (the sale rolled back), poured into an empty sale through the line
// rules, and the picker that lists, picks and deletes them.
#include "engine/db_cursor.h"
#include "sale_screen_fixture.h"
#include "sales/package_list_form.h"
#include "shop/sale_packages.h"
#include "shop/zorvo_cursor.h"
#include "support/list_driver.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Products A (10.00, stock 50) and B (5.50, stock 20).
class SOPackagesTest : public SaleScreenTest
{
protected:
    // Products are committed here so that a test's database.rollback() returns to this stock (A
    // 50, B 20) and not to an empty catalogue.
    void SetUp() override
    {
        SaleScreenTest::SetUp();
        a = addProduct({.code = QStringLiteral("A"), .barcode = QStringLiteral("A1"), .salePrice = 10, .stock = 50});
        b = addProduct({.code = QStringLiteral("B"), .barcode = QStringLiteral("B1"), .salePrice = 5.5f, .stock = 20});
        database.commit();
    }

    // Quantity goes in before the barcode so the line that barcodeKeyPress adds carries it, e.g.
    // "A1" with "2" gives the row "A 2 20.00".
    static void scan(TSOForm& form, const QString& barcode, const QString& quantity)
    {
        controls(form).quantity->setText(quantity);
        controls(form).barcode->setText(barcode);
        form.barcodeKeyPress();
    }

    // A stored package, committed.
    static void addPackage(const QString& name, const std::vector<PackageLine>& lines)
    {
        // The commit lets the package outlive any rollback a test makes later, as the picker's
        // delete test relies on.
        insertPackage(big5(name), lines);
        database.commit();
    }

    // Each package's name and its items as "code quantity price".
    static std::vector<std::pair<QString, QStringList>> storedPackages()
    {
        // Stays empty when select finds no rows; otherwise the cursor sits on the first package,
        // hence the do-while, and rows come in name order.
        std::vector<std::pair<QString, QStringList>> found;
        dbCursor<Package> packages;
        if (packages.select("order by name") == 0)
            return found;
        do {
            QStringList items;
            for (const PackageLine& line : storedPackageLines(*packages.get()))
                items << QStringLiteral("%1 %2 %3").arg(fromBig5(line.code)).arg(line.quantity).arg(line.price);
            found.emplace_back(fromBig5(packages->name), items);
        } while (packages.next());
        return found;
    }

    // Rows of the sale grid as "code quantity amount".
    static QStringList rows(const TSOForm& form)
    {
        QStringList rows;
        // Row 0 is not an item row (an empty sale has rowCount 1), so reading starts at 1; columns
        // 1, 4 and 7 give code, quantity and amount.
        for (int row = 1; row < controls(form).itemList->rowCount(); ++row)
            rows << controls(form).itemList->cell(1, row) + u' ' + controls(form).itemList->cell(4, row) + u' ' +
                        controls(form).itemList->cell(7, row);
        return rows;
    }

    // "取" with the package of that name picked.
    static void loadPackage(TSOForm& form, const QString& name)
    {
        // The script is set up before the click because the picker runs modally and the click
        // returns only once it closes; a failed ASSERT inside the lambda leaves just the lambda.
        const ModalScript script = onNextModal<TPackageListForm>(&form, [&](TPackageListForm& picker) {
            ASSERT_TRUE(selectRowWithText(*picker.grid, 1, name));
            picker.selectButton->click();
        });
        controls(form).loadPackage->click();
        EXPECT_TRUE(script.ran());
    }

    // The name of the package whose id the picker's caller reads.
    static QString fromBig5Row(const TPackageListForm& picker)
    {
        // An id that does not resolve to a Package yields an empty string rather than a name.
        dbCursor<Package> package;
        return package.at(dbReference<Package>(pickedRecordId(*picker.grid))) ? fromBig5(package->name) : QString();
    }

    dbReference<Product> a;
    dbReference<Product> b;
};

// --- The rules ------------------------------------------------------------------------------------------------

// Each line keeps its quantity as shown and the price that gives its amount as shown at that quantity.
TEST(PackageLinesTest, KeepTheAmountAsShownOverTheQuantityAsShown)
{
    // kept false means packageLines drops the line; the stored values then go unchecked.
    struct Case
    {
        real4 quantity, price;
        bool kept;
        real4 storedQuantity, storedPrice;
    };
    const Case cases[] = {
        {3, 8.3333f, true, 3, real4(25.0 / 3)}, // the row shows 25.00
        {2, 10, true, 2, 10},
        {1.004f, 10, true, 1, 10.04f}, // quantity shown 1, amount shown 10.04
        {0.004f, 10, false, 0, 0},     // quantity shown "0": no unit price
        {-1, 5.5f, true, -1, 5.5f},    // a return line
    };
    // decimalLength is shared state: with 2 places, 3 x 8.3333 = 24.9999 shows as 25.00, so the
    // stored price is 25/3; 1.004 shows as 1 with amount 10.04, so the price becomes 10.04; 0.004
    // shows as 0 and gives no unit price. It is set back to -1 at the end so other tests are
    // unaffected.
    decimalLength = 2;
    for (const Case& c : cases) {
        // Names the failing case among the loop's iterations.
        SCOPED_TRACE(testing::Message() << c.quantity << " x " << c.price);
        SaleBasket basket;
        BasketLine line;
        line.code = "A";
        line.quantity = c.quantity;
        line.price = c.price;
        basket.append(line);
        const std::vector<PackageLine> lines = packageLines(basket);
        ASSERT_EQ(lines.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(lines[0].code, "A");
            EXPECT_EQ(lines[0].quantity, c.storedQuantity);
            EXPECT_EQ(lines[0].price, c.storedPrice);
        }
    }
    decimalLength = -1;
}

// --- "存" -----------------------------------------------------------------------------------------------------

TEST_F(SOPackagesTest, StoringThePackageRollsTheSaleBackAndClearsTheScreen)
{
    auto form = openSaleScreenForTest();
    scan(*form, QStringLiteral("A1"), QStringLiteral("3"));
    scan(*form, QStringLiteral("B1"), QStringLiteral("1"));
    const dbReference<Customer> added = addCustomer({.code = QStringLiteral("C9"), .name = QStringLiteral("新客")});
    form->setSaleCustomer(added);
    controls(*form).remark->setPlainText(QStringLiteral("早上"));
    // Scanning already took stock (50 - 3), which the rollback below must undo.
    ASSERT_EQ(stockOf(a), 47);
    // Answers the name prompt with "早餐", then dismisses the success message.
    ScriptedDialogs dialogs{DialogAnswer::withText(QStringLiteral("早餐")), DialogAnswer::ok};
    controls(*form).savePackage->click();
    EXPECT_EQ(dialogs.askedTexts(),
              QStringList({QStringLiteral("請輸入套裝的名稱:"), QStringLiteral("套裝已成功儲存.")}));

    // Undoes everything not committed: the sale, its stock moves and the customer go, while the
    // package stays, so storing committed only the package.
    database.rollback(); // only what was committed
    EXPECT_EQ(stockOf(a), 50);
    EXPECT_EQ(stockOf(b), 20);
    EXPECT_EQ(countOf<SaleItem>(), 0);
    EXPECT_EQ(countOf<SaleOrder>(), 0);
    EXPECT_EQ(countOf<Customer>(), 0); // added during the sale: gone with it
    const auto packages = storedPackages();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].first, QStringLiteral("早餐"));
    EXPECT_EQ(packages[0].second, QStringList({"A 3 10", "B 1 5.5"}));

    // Only the non-item row 0 remains, and the draft, total, customer and remark are cleared as
    // well.
    EXPECT_EQ(controls(*form).itemList->rowCount(), 1);
    EXPECT_TRUE(form->saleDraft().lines.empty());
    EXPECT_EQ(controls(*form).totalAmount->text(), QStringLiteral("0"));
    EXPECT_TRUE(controls(*form).customerId->text().isEmpty());
    EXPECT_EQ(form->saleDraft().customer.getOid(), 0u);
    EXPECT_TRUE(controls(*form).remark->toPlainText().isEmpty());
    // The sale number was not used up by the rolled-back sale.
    EXPECT_EQ(nextSaleNumber(), kFirstSaleNumber);
}

TEST_F(SOPackagesTest, NoLinesACancelledNameOrANameInUseStoreNothing)
{
    // This committed package makes "早餐" a name already in use.
    addPackage(QStringLiteral("早餐"), {{"B", 5.5f, 2}});
    auto form = openSaleScreenForTest();
    {
        // With no lines, saving reports and stops before any name is asked.
        ScriptedDialogs dialogs{DialogAnswer::ok};
        form->savePackageClick();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("請先輸入銷售的貨品.")});
    }
    scan(*form, QStringLiteral("A1"), QStringLiteral("2"));
    struct Case
    {
        DialogAnswer name;
        QStringList asked;
    };
    // A cancel ends after the prompt; a duplicate, an empty name or blanks alone (full-width space
    // included) each get one more message.
    const Case cases[] = {
        {DialogAnswer::cancel, {QStringLiteral("請輸入套裝的名稱:")}},
        {DialogAnswer::withText(QStringLiteral("早餐")),
         {QStringLiteral("請輸入套裝的名稱:"), QStringLiteral("套裝名稱己存在.")}},
        {DialogAnswer::withText(QString()), {QStringLiteral("請輸入套裝的名稱:"), QStringLiteral("請先輸入名稱.")}},
        {DialogAnswer::withText(QStringLiteral(" \t\u3000")), // blanks, a full-width one too
         {QStringLiteral("請輸入套裝的名稱:"), QStringLiteral("請先輸入名稱.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.join(u' ').toStdString());
        ScriptedDialogs dialogs{c.name};
        // The extra ok is queued only for cases that show a second message.
        if (c.asked.size() > 1)
            dialogs.answer(DialogAnswer::ok);
        form->savePackageClick();
        EXPECT_EQ(dialogs.askedTexts(), c.asked);
        EXPECT_EQ(rows(*form), QStringList{"A 2 20.00"}); // the sale stays
        // 48 is the stock after the one scan of 2; no failed save touches it.
        EXPECT_EQ(stockOf(a), 48);
    }
    EXPECT_EQ(storedPackages().size(), 1u);
}

// --- "取" -----------------------------------------------------------------------------------------------------

// Items at the sale's discount, merged where product and price agree, a missing code and a line the stock refuses
// reported and skipped.
TEST_F(SOPackagesTest, LoadingAddsTheItemsThroughTheLineRules)
{
    // "ZZ" matches no product, B 100 exceeds stock 20 once negatives are barred, and the two A
    // lines at 10 merge into one line of 3.
    addPackage(QStringLiteral("早餐"), {{"A", 10, 2}, {"ZZ", 1, 1}, {"B", 5.5f, 100}, {"A", 10, 1}});
    changeSetting([](Setting& setting) { setting.allowNegative = false; });
    auto form = openSaleScreenForTest();
    // With a 10 discount, A's 10 becomes 9, so 3 units show 27.00.
    controls(*form).discount->setText(QStringLiteral("10"));
    // One ok for each reported line: the missing code and the short stock.
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    loadPackage(*form, QStringLiteral("早餐"));
    EXPECT_EQ(dialogs.askedTexts(),
              QStringList({QStringLiteral("ZZ 貨號錯誤."), QStringLiteral("這貨品沒有足夠庫存, 不能銷售.")}));
    EXPECT_EQ(rows(*form), QStringList{"A 3 27.00"});
    const std::vector<SaleItem> lines = saleItemsOf(*form);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].price, 9.0f);
    // Loading takes stock the way scanning does: 50 - 3.
    EXPECT_EQ(stockOf(a), 47);
    EXPECT_EQ(countOf<SaleItem>(), 1);
    // Focus can only be checked while the form is shown.
    EXPECT_TRUE(controls(*form).barcode->hasFocus() || !form->isVisible());
}

// 3 units whose amount showed 25.00 come back at 25 / 3 each, less the discount.
TEST_F(SOPackagesTest, AStoredAmountComesBackAtTheDiscount)
{
    auto form = openSaleScreenForTest();
    // 3 x 8.3333 shows 25.00, so saving stores 25/3 per unit and clears the sale.
    addLineForTest(*form, a, 3, 8.3333f);
    ScriptedDialogs dialogs{DialogAnswer::withText(QStringLiteral("組合")), DialogAnswer::ok};
    form->savePackageClick();
    controls(*form).discount->setText(QStringLiteral("10"));
    loadPackage(*form, QStringLiteral("組合"));
    const std::vector<SaleItem> lines = saleItemsOf(*form);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].quantity, 3.0f);
    // 25/3 at 90% is 7.5 per unit, 22.50 for three; computed through double and back to real4 as
    // the expected float.
    EXPECT_EQ(lines[0].price, real4(double(real4(25.0 / 3)) * 90 * 0.01));
    EXPECT_EQ(rows(*form), QStringList{"A 3 22.50"});
}

TEST_F(SOPackagesTest, LoadingNeedsAnEmptySaleAndAStoredPackage)
{
    // Nothing stored yet, so loading reports that and opens no picker.
    auto form = openSaleScreenForTest();
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        form->loadPackageClick();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("沒有套裝記錄.")});
    }
    addPackage(QStringLiteral("早餐"), {{"B", 5.5f, 2}});
    // A sale that already has a line refuses loading, and row 263 shows it untouched.
    scan(*form, QStringLiteral("A1"), QStringLiteral("1"));
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        form->loadPackageClick();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("己有銷售貨品, 不能用此功能.")});
    }
    EXPECT_EQ(rows(*form), QStringList{"A 1 10.00"});
}

// --- The picker -----------------------------------------------------------------------------------------------

TEST_F(SOPackagesTest, ThePickerListsByNameWithTotals)
{
    // Totals: 乙 has 1.5 + 2 = 3.50 units worth 15 + 11 = 26.00, 甲 has 1 unit at 5.50, and the
    // empty A組 shows "0" in both columns.
    addPackage(QStringLiteral("乙"), {{"A", 10, 1.5f}, {"B", 5.5f, 2}});
    addPackage(QStringLiteral("甲"), {{"B", 5.5f, 1}});
    addPackage(QStringLiteral("A組"), {});
    TPackageListForm picker(nullptr);
    EXPECT_EQ(gridColumn(*picker.grid, 1), QStringList({"A組", "乙", "甲"})); // by the stored Big5 name
    EXPECT_EQ(gridColumn(*picker.grid, 2), QStringList({"0", "3.50", "1.00"}));
    EXPECT_EQ(gridColumn(*picker.grid, 3), QStringList({"0", "26.00", "5.50"}));
    EXPECT_EQ(picker.grid->colWidth(2), 80);
}

TEST_F(SOPackagesTest, ThePickerPicksOnlyARowAndDeletesDurably)
{
    // With no rows, select and delete each report the missing choice, and Return on the grid
    // leaves the dialog unaccepted.
    ScriptedDialogs dialogs;
    {
        TPackageListForm empty(nullptr);
        dialogs.answer(DialogAnswer::ok);
        empty.selectButton->click();
        dialogs.answer(DialogAnswer::ok);
        empty.deleteButton->click();
        QTest::keyClick(empty.grid, Qt::Key_Return);
        EXPECT_NE(empty.result(), QDialog::Accepted);
        EXPECT_EQ(dialogs.askedTexts(),
                  QStringList({QStringLiteral("沒有選擇資料."), QStringLiteral("沒有選擇資料.")}));
    }
    addPackage(QStringLiteral("乙"), {{"A", 10, 1}, {"B", 5.5f, 2}});
    addPackage(QStringLiteral("甲"), {{"B", 5.5f, 1}});
    TPackageListForm picker(nullptr);
    ASSERT_TRUE(selectRowWithText(*picker.grid, 1, QStringLiteral("乙")));
    // Declining the question keeps both rows (rowCount 3 counts row 0).
    dialogs.answer(DialogAnswer::no);
    picker.deleteButton->click();
    EXPECT_EQ(picker.grid->rowCount(), 3);
    dialogs.answer(DialogAnswer::yes);
    picker.deleteButton->click();
    // mid(2) skips the two messages from the empty picker.
    EXPECT_EQ(dialogs.askedTexts().mid(2),
              QStringList({QStringLiteral("刪除套裝 '乙' 嗎?"), QStringLiteral("刪除套裝 '乙' 嗎?")}));
    EXPECT_EQ(gridColumn(*picker.grid, 1), QStringList{"甲"});
    // The rollback cannot bring 乙 back: 甲 and its one item are all that remain.
    database.rollback(); // the deletion was committed at once
    EXPECT_EQ(storedPackages().size(), 1u);
    EXPECT_EQ(countOf<PackageItem>(), 1);

    // 甲 is the only row left, so Return accepts it.
    QTest::keyClick(picker.grid, Qt::Key_Return);
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(fromBig5Row(picker), QStringLiteral("甲"));
}

// The picker opens with the focus on its grid, so that a cashier's Enter picks the chosen package and never
// presses "刪除".
TEST_F(SOPackagesTest, ThePickerOpensWithTheFocusOnItsGrid)
{
    addPackage(QStringLiteral("早餐"), {{"A", 10, 2}});
    auto form = openSaleScreenForTest();
    // No answers are scripted, since no delete question is expected.
    ScriptedDialogs none; // no delete question
    bool onGrid = false;
    // Starts true so that the check fails if the script never runs.
    bool onDelete = true;
    const ModalScript script = onNextModal<TPackageListForm>(form.get(), [&](TPackageListForm& picker) {
        // Waits up to 2000 ms for a focus widget, as focus may arrive after the dialog shows.
        static_cast<void>(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 2000));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        onGrid = picker.grid->hasFocus();
        onDelete = picker.deleteButton->hasFocus();
        ASSERT_TRUE(selectRowWithText(*picker.grid, 1, QStringLiteral("早餐")));
        // Return goes to whatever has focus, so on the delete button it would press delete instead
        // of picking.
        QTest::keyClick(focused, Qt::Key_Return);
    });
    controls(*form).loadPackage->click();
    EXPECT_TRUE(script.ran());
    EXPECT_TRUE(onGrid);
    EXPECT_FALSE(onDelete);
    EXPECT_EQ(rows(*form), QStringList{"A 2 20.00"});
    // The package is still stored, so picking did not delete it.
    EXPECT_EQ(storedPackages().size(), 1u);
}

} // namespace
