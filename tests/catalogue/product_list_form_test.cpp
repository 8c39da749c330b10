/*
 * Tests the product list form against a shop of two categories and six products, which SetUp
 * stores and commits. Each test builds a form while a ScriptedDialogs is in scope and drives its
 * filter widgets and handlers (searchButtonClick, searchKeyPress, categoryChange, canSale clicks).
 * It then reads the grid's code column back through codes. Other tests check the pick mode the
 * form enters when its actionPanel is hidden: a double click, Enter, or a search that leaves one
 * row accepts the dialog, while with the panel shown Enter opens the row's editor. The rest cover
 * record rights, the import's need for the insert right, products without a category, and rows
 * whose record id another product has taken.
 */
#include "catalogue/product_form.h"
#include "catalogue/product_list_form.h"
#include "catalogue_fixture.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Two categories and six products; "許" (B3 5C) and "功" (A5 5C) end in a backslash byte.
class ProductListFormTest : public CatalogueTest
{
protected:
    // Everything is committed before the test body, so each form the test opens queries stored
    // records.
    void SetUp() override
    {
        CatalogueTest::SetUp();
        drinks = addProductCategory(QStringLiteral("飲品"));
        groceries = addProductCategory(QStringLiteral("雜貨"));
        addProduct(QStringLiteral("A1"), QStringLiteral("111"), QStringLiteral("可樂"), drinks);
        addProduct(QStringLiteral("A2"), QStringLiteral("222"), QStringLiteral("It's tea"), drinks);
        addProduct(QStringLiteral("B1"), QStringLiteral("333"), QStringLiteral("50% off"), groceries);
        // B2 alone is added with the trailing false, and the cases treat it as not saleable: it is
        // listed only when canSale is unchecked.
        addProduct(QStringLiteral("B2"), QStringLiteral("4445"), QStringLiteral("許氏餅"), groceries, false);
        addProduct(QStringLiteral("C1"), QStringLiteral("555"), QStringLiteral("功夫茶"), groceries);
        // The barcode "5%5" and the name "5x5" let the cases show that % and _ in the filter text
        // match only themselves.
        addProduct(QStringLiteral("AB"), QStringLiteral("5%5"), QStringLiteral("5x5"), groceries);
        database.commit();
    }

    // Column 2 of the grid is the product code, so the cases compare codes in display order.
    static QStringList codes(const TProductListForm& form) { return column(*form.grid, 2); }

    dbReference<ProductCategory> drinks;
    dbReference<ProductCategory> groceries;
};

// One filter setting and the codes the grid must show for it, in order.
struct FilterCase
{
    const char* what;
    int category; // 0 "所有", 1 飲品, 2 雜貨
    QString id;
    QString barcode;
    QString name;
    bool canSale;
    QStringList codes;
};

// The cases show the filters' priority: a name replaces barcode, code and category; a barcode
// replaces the code; a code replaces the category. For example, code "A" with barcode "3" yields
// only B1, whose barcode is 333, and not A1, A2 or AB.
TEST_F(ProductListFormTest, FiltersSelectTheRightProducts)
{
    const FilterCase cases[] = {
        {"first category", 1, {}, {}, {}, true, {"A1", "A2"}},
        {"all saleable", 0, {}, {}, {}, true, {"A1", "A2", "B1", "C1", "AB"}},
        {"all", 0, {}, {}, {}, false, {"A1", "A2", "B1", "B2", "C1", "AB"}},
        {"code anywhere", 0, "A", {}, {}, true, {"A1", "A2", "AB"}},
        {"code replaces the category", 2, "A", {}, {}, true, {"A1", "A2", "AB"}},
        {"name replaces the code", 0, "A", {}, "茶", true, {"C1"}},
        {"barcode replaces the code", 0, "A", "3", {}, true, {"B1"}},
        {"name replaces the barcode", 0, {}, "3", "可", true, {"A1"}},
        {"blanks around ignored", 0, {}, {}, "  可樂 ", true, {"A1"}},
        {"a quote is a quote", 0, {}, {}, "'", true, {"A2"}},
        {"a quote and the rest", 0, {}, {}, "It's", true, {"A2"}},
        {"percent is literal", 0, {}, {}, "%", true, {"B1"}},
        {"percent in a barcode", 0, {}, "5%5", {}, true, {"AB"}},
        {"underscore is literal", 0, {}, {}, "5_5", true, {}},
        {"backslash trail byte", 0, {}, {}, "許", false, {"B2"}},
        {"not saleable hidden", 0, {}, {}, "許", true, {}},
        {"another backslash trail", 0, {}, {}, "功夫", true, {"C1"}},
        {"injection finds nothing", 0, {}, {}, "' or id like '%", false, {}},
    };
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    // Every case sets all five inputs, so no case depends on the one before it on the same form.
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        form.category->setCurrentIndex(c.category);
        form.id->setText(c.id);
        form.barcode->setText(c.barcode);
        form.name->setText(c.name);
        form.canSale->setChecked(c.canSale);
        // Each case runs its query through the search button handler, with the inputs as set.
        form.searchButtonClick();
        EXPECT_EQ(codes(form), c.codes);
    }
}

// Row 0 is the header row: cell(9, 0) is the title of the tenth column. Index 0 of the category
// box is "所有", and the form opens on index 1.
TEST_F(ProductListFormTest, OpensOnTheFirstCategoryWithSaleableProducts)
{
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("貨品列表"));
    EXPECT_EQ(form.category->currentText(), QStringLiteral("飲品"));
    EXPECT_EQ(form.category->itemText(0), QStringLiteral("所有"));
    EXPECT_TRUE(form.canSale->isChecked());
    EXPECT_EQ(codes(form), (QStringList{"A1", "A2"}));
    EXPECT_EQ(form.grid->colCount(), 10);
    EXPECT_EQ(form.grid->cell(9, 0), QStringLiteral("賣價"));
}

// The database file is removed and reopened, so the shop has no category at all, and X1 is stored
// with none.
TEST_F(ProductListFormTest, WithoutCategoriesOpensOnAll)
{
    database.close();
    std::filesystem::remove("Tessivar.zor");
    openDatabase();
    addProduct(QStringLiteral("X1"), {}, QStringLiteral("x"), {});
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    EXPECT_EQ(form.category->currentIndex(), 0);
    EXPECT_EQ(codes(form), QStringList{"X1"});
    // Row 1 is the first data row, and column 1 is its category, which is blank.
    EXPECT_EQ(form.grid->cell(1, 1), QString()); // no category
}

// Changing the category and clicking canSale each run the query without the search button. Index 2
// is 雜貨: B2 is first hidden as unsaleable, then shown once the box is cleared.
TEST_F(ProductListFormTest, UncheckingSaleableRunsTheQueryAtOnce)
{
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    form.category->setCurrentIndex(2);
    form.categoryChange();
    EXPECT_EQ(codes(form), (QStringList{"B1", "C1", "AB"}));
    form.canSale->click();
    EXPECT_EQ(codes(form), (QStringList{"B1", "B2", "C1", "AB"}));
}

// Index 3 is the new category 存貨, after "所有", 飲品 and 雜貨. In each row the value is stock × cost.
// S1's row reads stock 2, value 20.00, cost 10.00 and price 12.50. The status line sums stock 2 +
// 0 + 5 = 7 and value 2×10 + 0×4 + 5×1 = 25.00.
TEST_F(ProductListFormTest, RowsAndStatusLineShowStockAndValue)
{
    const dbReference<Unit> box = addUnit(QStringLiteral("盒"));
    const dbReference<ProductCategory> stock = addProductCategory(QStringLiteral("存貨"));
    addStockedProduct(QStringLiteral("S1"), QStringLiteral("9"), QStringLiteral("一"), stock, true, 2, 10, 12.5f, box);
    addStockedProduct(QStringLiteral("S2"), QStringLiteral("8"), QStringLiteral("二"), stock, true, 0, 4, 5, {});
    addStockedProduct(QStringLiteral("S3"), QStringLiteral("7"), QStringLiteral("三"), stock, true, 5, 1, 2, {});
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    form.category->setCurrentIndex(3);
    form.categoryChange();
    EXPECT_EQ(form.statusPanel->text(), QStringLiteral("顯示貨品數量: 3   總存量: 7   總金額: 25.00"));
    QStringList first;
    for (int col = 1; col < 10; ++col)
        first << form.grid->cell(col, 1);
    EXPECT_EQ(first, (QStringList{"存貨", "S1", "9", "一", "盒", "2", "20.00", "10.00", "12.50"}));

    form.name->setText(QStringLiteral("沒有"));
    form.searchKeyPress();
    // One row left means only the header row: no product matches 沒有. With no rows, the total value
    // reads "0" rather than "0.00".
    EXPECT_EQ(form.grid->rowCount(), 1);
    EXPECT_EQ(form.statusPanel->text(), QStringLiteral("顯示貨品數量: 0   總存量: 0   總金額: 0"));
}

// The emoji is text the Big5 encoding lacks. One box names it, the grid keeps the rows it had on
// opening, and the offending character is left selected in the name box.
TEST_F(ProductListFormTest, TextBig5LacksIsRefusedAndTheGridKept)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    TProductListForm form(nullptr);
    form.name->setText(QStringLiteral("茶😀"));
    form.searchButtonClick();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_TRUE(dialogs.askedTexts()[0].contains(QStringLiteral("😀")));
    EXPECT_EQ(codes(form), (QStringList{"A1", "A2"}));
    EXPECT_EQ(form.name->selectedText(), QStringLiteral("😀"));
}

// With actionPanel hidden the form picks. Under "所有" the saleable rows are A1, A2, B1, C1, AB, so
// the double click at column 4, row 3 lands on B1.
TEST_F(ProductListFormTest, DoubleClickOnADataRowPicks)
{
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    form.actionPanel->hide();
    form.category->setCurrentIndex(0);
    form.categoryChange();
    form.show();
    // The window must be exposed before synthetic mouse and key events reach the grid.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
    doubleClick(*form.grid, 4, 3);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.grid->cell(2, form.grid->selectedRow()), QStringLiteral("B1"));
    zorvoCursor<Product> product;
    // pickedId gives the picked row's record id, which must lead back to B1's record.
    ASSERT_NE(product.at(dbReference<Product>(pickedId(*form.grid))), nullptr);
    EXPECT_STREQ(product->id, "B1");
}

TEST_F(ProductListFormTest, EnterOnADataRowPicks)
{
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    form.actionPanel->hide();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
    // On opening, the list shows the first category, so row 2 is A2.
    form.grid->setSelectedRow(2);
    QTest::keyClick(view(*form.grid), Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.grid->cell(2, form.grid->selectedRow()), QStringLiteral("A2"));
}

// With the action panel shown, Enter and the double click each open a TProductForm modally, and
// the two queued handlers cancel them in turn. In pick mode with only the header row, Enter finds
// no row to pick.
TEST_F(ProductListFormTest, EnterWithoutRowsOrOutsidePickModeDoesNotClose)
{
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
    {
        // Management mode: Enter and a double click open the row's change, here cancelled.
        auto enter = onNextModal<TProductForm>(&form, [](TProductForm& editor) { editor.cancelActionExecute(); });
        // Two handlers are queued because two editors open, one for the Enter key and one for the
        // double click.
        auto click = onNextModal<TProductForm>(&form, [](TProductForm& editor) { editor.cancelActionExecute(); });
        QTest::keyClick(view(*form.grid), Qt::Key_Return);
        doubleClick(*form.grid, 2, 1);
    }
    EXPECT_TRUE(form.isVisible());

    form.actionPanel->hide();
    form.name->setText(QStringLiteral("沒有"));
    form.searchButtonClick();
    QTest::keyClick(view(*form.grid), Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
}

// Only 功夫茶 contains 茶: A2's name is "It's tea". So the name search leaves C1 alone and picks it.
TEST_F(ProductListFormTest, ASearchLeavingOneProductPicksIt)
{
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    form.actionPanel->hide();
    form.show();
    form.category->setCurrentIndex(0);
    form.categoryChange(); // five products: waits
    EXPECT_TRUE(form.isVisible());
    form.name->setText(QStringLiteral("茶"));
    form.searchKeyPress();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.grid->cell(2, form.grid->selectedRow()), QStringLiteral("C1"));

    // The sale screen shows the same picker again: its filters stayed.
    form.show();
    EXPECT_EQ(form.name->text(), QStringLiteral("茶"));
    form.name->setText(QStringLiteral("沒有"));
    // A search leaving no row does not close the form.
    form.searchButtonClick();
    EXPECT_TRUE(form.isVisible());
}

// A fresh database holds only X1, so the opening query leaves one row. The form still stays open,
// and its result is still 0.
TEST_F(ProductListFormTest, TheFirstQueryNeverPicks)
{
    database.close();
    std::filesystem::remove("Tessivar.zor");
    openDatabase();
    addProduct(QStringLiteral("X1"), {}, QStringLiteral("x"), {});
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    form.actionPanel->hide();
    form.show();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.result(), 0);
}

TEST_F(ProductListFormTest, RecordActionsFollowTheRights)
{
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    // The flags are in the order insert, update, remove, as the checks below read them.
    const RecordRights cases[] = {{true, true, true}, {false, false, false}, {true, false, true}, {false, true, false}};
    for (const RecordRights& rights : cases) {
        form.setRecordRights(rights);
        EXPECT_EQ(form.insertAction->isEnabled(), rights.insert);
        EXPECT_EQ(form.updateAction->isEnabled(), rights.update);
        EXPECT_EQ(form.deleteAction->isEnabled(), rights.remove);
        // Close and help stay enabled after every combination, including the one with no rights.
        EXPECT_EQ(form.importAction->isEnabled(), rights.insert); // an import adds products
    }
    EXPECT_TRUE(form.closeAction->isEnabled());
    EXPECT_TRUE(form.helpAction->isEnabled());
}

// Without the right to add products, "輸入 F6" does nothing: no file is asked for.
TEST_F(ProductListFormTest, AnImportNeedsTheRightToAddProducts)
{
    ScriptedDialogs none; // any question fails the test
    TProductListForm form(nullptr);
    form.setRecordRights({false, true, true});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
    // Both the F6 key and the direct call must do nothing here. The grid keeps the opening rows.
    QTest::keyClick(&form, Qt::Key_F6);
    form.importActionExecute();
    EXPECT_EQ(codes(form), (QStringList{"A1", "A2"}));
}

} // namespace

namespace {

// An imported product may have no category: the category filter passes over it.
TEST_F(ProductListFormTest, AProductWithoutCategoryIsOnlyInAll)
{
    // Z1 is committed before the form opens. Under 飲品 it is absent, and under "所有" it comes after
    // the other saleable products, while B2 stays hidden.
    addProduct(QStringLiteral("Z1"), {}, QStringLiteral("無類"), {});
    database.commit();
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    EXPECT_EQ(codes(form), (QStringList{"A1", "A2"}));
    form.category->setCurrentIndex(0);
    form.categoryChange();
    EXPECT_EQ(codes(form), (QStringList{"A1", "A2", "B1", "C1", "AB", "Z1"}));
}

} // namespace

namespace {

// Another program removes a listed product and adds one, which takes the freed id: the row is blank, never the
// new product's; a product changed under its code shows as it is now.
TEST_F(ProductListFormTest, ARowWhoseIdAnotherProductTookShowsBlank)
{
    // The form opens on 飲品, so row 2 is A2. The product is removed and A1 renamed in one commit,
    // then Z9 is stored and receives A2's freed id.
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    ASSERT_EQ(codes(form), (QStringList{"A1", "A2"}));
    // Column 0 is hidden and holds each row's record id; row 2 is A2.
    const oid_t listed = form.grid->cell(0, 2).toUInt(); // the hidden id column
    {
        dbCursor<Product> product(dbCursorForUpdate);
        ASSERT_GT(product.select("id='A2'"), 0);
        product.remove();
        ASSERT_GT(product.select("id='A1'"), 0);
        product->name = "Cola";
        product.update();
        database.commit();
    }
    const dbReference<Product> taker = addProduct(QStringLiteral("Z9"), QStringLiteral("999"), QStringLiteral("新品"), drinks);
    database.commit();
    ASSERT_EQ(taker.getOid(), listed); // the engine gave the freed id to the new record

    // refreshRows reads each listed row's record again. Row 2 must come back as nine blank cells
    // rather than Z9's values, while row 1 shows A1 under its new name.
    form.grid->refreshRows();
    QStringList second;
    for (int col = 1; col < 10; ++col)
        second << form.grid->cell(col, 2);
    EXPECT_EQ(second, QStringList(9, QString()));
    EXPECT_EQ(form.grid->cell(2, 1), QStringLiteral("A1"));
    EXPECT_EQ(form.grid->cell(4, 1), QStringLiteral("Cola"));
}

} // namespace
