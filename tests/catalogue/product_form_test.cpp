// The product editor and the product list's flows around it: new product, change, delete, and the categories,
// units and tiers kept from inside the editor.

#include "catalogue/barcode_form.h"
#include "catalogue/category_form.h"
#include "catalogue/product_form.h"
#include "catalogue/product_list_form.h"
#include "catalogue_fixture.h"
#include "engine/db_query.h"
#include "shop/number_text.h"
#include "support/list_driver.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/screen_openers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// Finds the line edit whose object name is given and returns null when the form has none, so each
// caller that dereferences the result relies on the name being right.
QLineEdit* box(QWidget& form, const char* name)
{
    return form.findChild<QLineEdit*>(QLatin1String(name));
}

// Same lookup for combo boxes: null when no child carries the name.
QComboBox* list(QWidget& form, const char* name)
{
    return form.findChild<QComboBox*>(QLatin1String(name));
}

// Sets each named box's text in the order listed. A wrong name dereferences the null from box and
// crashes the test instead of failing it.
void type(QWidget& form, std::initializer_list<std::pair<const char*, QString>> texts)
{
    for (const auto& [name, text] : texts)
        box(form, name)->setText(text);
}

// Every test starts from the same committed file: one product category whose proposal prefix is
// "P" with count 7, one unit, and one stocked product that uses both.
class ProductFormTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        // The base fixture runs first, so the database is open before records are added here.
        CatalogueTest::SetUp();
        pens = addProductCategory(QStringLiteral("文具"));
        // The proposed code is the prefix followed by the count; "P" and 7 give the "P7" the first
        // test expects in a new editor.
        setPrefix(pens, "P", 7);
        piece = addUnit(QStringLiteral("枝"));
        stocked = addStockedProduct(QStringLiteral("A1"), QStringLiteral("111"), QStringLiteral("原子筆"), pens, true,
                                    10, 2, 5, piece);
        // Committing here means that a test's rollback or reopen returns to exactly these records.
        database.commit();
    }

    // Writes the prefix and count through an update cursor. The caller must commit or the change
    // is dropped at the next rollback.
    static void setPrefix(dbReference<ProductCategory> ref, const char* prefix, int4 count)
    {
        dbCursor<ProductCategory> category(dbCursorForUpdate);
        category.at(ref);
        category->initString = prefix;
        category->count = count;
        category.update();
    }

    // Counts the records of one table. Any name other than the first three falls through to
    // Discount, so a misspelt table name silently counts tiers.
    static int count(const char* table)
    {
        const std::string t = table;
        if (t == "Product") {
            zorvoCursor<Product> c;
            return int(c.select());
        }
        if (t == "ProductCategory") {
            zorvoCursor<ProductCategory> c;
            return int(c.select());
        }
        if (t == "Unit") {
            zorvoCursor<Unit> c;
            return int(c.select());
        }
        zorvoCursor<Discount> c;
        return int(c.select());
    }

    // The code is bound as a query parameter, not spliced into the text. The pointer returned is
    // the cursor's current record, so it is valid only while that cursor lives and stays on that
    // record.
    static const Product* productCoded(zorvoCursor<Product>& cursor, const char* code)
    {
        dbQuery query;
        query = "id=", code;
        return cursor.select(query) > 0 ? cursor.operator->() : nullptr;
    }

    // "加入類別" in the editor with the dialog filled and saved.
    static void addCategory(TProductForm& editor, const QString& name, const QString& prefix = {})
    {
        // The script must be installed before the click, because the category dialog runs modally
        // inside addCatClick and returns only after its save.
        auto dialog = onNextModal<TCategoryForm>(&editor, [&](TCategoryForm& d) {
            d.name->setText(name);
            d.initString->setText(prefix);
            d.uSaveClick();
        });
        editor.addCatClick();
    }

    // The open transaction is dropped and the file opened again: only what was committed remains.
    void reopen()
    {
        // The rollback comes before the close so nothing uncommitted can reach the file. Whatever
        // a later count finds was therefore committed.
        database.rollback();
        database.close();
        openDatabase();
    }

    // Category whose prefix and count drive code proposals.
    dbReference<ProductCategory> pens;
    // The only unit; a new editor chooses it, as the first test checks on the stored product.
    dbReference<Unit> piece;
    // The product with stock. Later tests rely on its code "A1", its barcode "111", a total
    // quantity of 10 and a sale price shown as "5.00".
    dbReference<Product> stocked;
};

TEST_F(ProductFormTest, ANewProductIsProposedItsCodeAndStoredWithItsOpeningStock)
{
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    // The list's category filter names the category whose prefix the new editor proposes.
    ASSERT_EQ(form.category->currentText(), QStringLiteral("文具"));
    auto editor = onNextModal<TProductForm>(&form, [](TProductForm& e) {
        EXPECT_EQ(box(e, "id")->text(), QStringLiteral("P7"));
        EXPECT_EQ(box(e, "barcode")->text(), QStringLiteral("P7"));
        EXPECT_EQ(box(e, "name")->text(), QStringLiteral("P7"));
        // A new product gets its total quantity from the opening stock box, as the two equal fives
        // below show.
        EXPECT_FALSE(box(e, "totalQuantity")->isEnabled());
        type(e, {{"id", "X1"},
                 {"barcode", "999"},
                 {"name", QStringLiteral("鉛筆")},
                 {"initStock", "5"},
                 {"averagePrice", "1.5"},
                 {"salePrice", "3"},
                 {"commission", "0.125"}});
        e.saveActionExecute();
    });
    // Opens the editor modally; the script above runs inside this call.
    form.insertActionExecute();
    EXPECT_TRUE(dialogs.asked().empty());
    database.rollback(); // committed: nothing to drop

    zorvoCursor<Product> product;
    ASSERT_NE(productCoded(product, "X1"), nullptr);
    EXPECT_EQ(product->totalQuantity, 5);
    EXPECT_EQ(product->initStock, 5);
    EXPECT_EQ(product->averagePrice, 1.5);
    EXPECT_FLOAT_EQ(product->commission, 0.125f);
    EXPECT_EQ(product->unit, piece);
    zorvoCursor<ProductCategory> category;
    EXPECT_EQ(category.at(pens)->count, 8); // raised although the code was typed over
    // Column 2 of the list holds the code, and the list selects the row of the product just
    // stored.
    EXPECT_EQ(form.grid->cell(2, form.grid->selectedRow()), QStringLiteral("X1"));
}

TEST_F(ProductFormTest, ADuplicateCodeOrBarcodeBringsTheEditorBackWithTheInput)
{
    // One ok answer is queued for each refusal, the code first and the barcode second.
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    TProductListForm form(nullptr);
    // The first save reuses the stocked code "A1"; the barcode is new.
    auto first = onNextModal<TProductForm>(&form, [](TProductForm& e) {
        type(e, {{"id", "A1"}, {"barcode", "222"}, {"name", "x"}});
        e.saveActionExecute();
    });
    // After the refusal the editor comes back holding the typed barcode. The second save repeats
    // the stocked barcode "111" under a free code.
    auto second = onNextModal<TProductForm>(&form, [](TProductForm& e) {
        EXPECT_EQ(box(e, "barcode")->text(), QStringLiteral("222"));
        type(e, {{"id", "A2"}, {"barcode", "111"}});
        e.saveActionExecute();
    });
    auto third = onNextModal<TProductForm>(&form, [](TProductForm& e) {
        EXPECT_EQ(box(e, "id")->text(), QStringLiteral("A2"));
        e.cancelActionExecute();
    });
    form.insertActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{"貨品編號已存在.", "貨品條碼已存在."}));
    reopen();
    // Only the stocked product is on file: neither refused save was stored.
    EXPECT_EQ(count("Product"), 1);
}

// Services have no barcode: a new product and a changed one may leave it empty beside others without one.
TEST_F(ProductFormTest, AnEmptyBarcodeIsNeverADuplicate)
{
    const dbReference<Product> service = addProduct(QStringLiteral("S1"), QString(), QStringLiteral("維修"), pens);
    database.commit();
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    auto added = onNextModal<TProductForm>(&form, [](TProductForm& e) {
        type(e, {{"id", "S2"}, {"barcode", ""}, {"name", QStringLiteral("安裝")}});
        // Index 0 of the editor's category list is the only category.
        list(e, "category")->setCurrentIndex(0);
        e.saveActionExecute();
    });
    form.insertActionExecute();
    // Selects the stocked product's row by its object id so the change opens that record.
    ASSERT_TRUE(selectRecordRow(*form.grid, stocked.getOid()));
    auto changed = onNextModal<TProductForm>(&form, [](TProductForm& e) {
        // With the service, the new product and this one, three products are left with an empty
        // barcode at this save.
        type(e, {{"barcode", ""}});
        e.saveActionExecute();
    });
    form.updateActionExecute();
    // On failure, prints the messages that were asked.
    EXPECT_TRUE(dialogs.asked().empty()) << dialogs.askedTexts().join(u'|').toStdString();
    reopen();
    // The stocked product, the service and the new "S2".
    EXPECT_EQ(count("Product"), 3);
    zorvoCursor<Product> product;
    ASSERT_NE(product.at(stocked), nullptr);
    EXPECT_STREQ(product->barcode, "");
    ASSERT_NE(productCoded(product, "S2"), nullptr);
    EXPECT_STREQ(product->barcode, "");
    ASSERT_NE(product.at(service), nullptr);
}

// One refused box: its object name, the text typed and the message expected for it.
struct BoxRefusal
{
    const char* box;
    const char* text;
    const char* message;
};

TEST_F(ProductFormTest, ABoxThatIsNoNumberIsRefusedByItsLabelAndNothingIsStored)
{
    // Each text fails as a number in its own way: letters, a comma decimal, an empty box, two
    // points and a currency sign.
    const BoxRefusal cases[] = {
        {"bound", "abc", "最低存量錯誤."},         {"minPrice", "1,5", "最低銷售價格錯誤."},
        {"initStock", "", "期初存量錯誤."},        {"commission", "x", "利潤佣金錯誤."},
        {"averagePrice", "1..2", "銷售成本錯誤."}, {"salePrice", "$3", "銷售價格錯誤."},
    };
    for (const BoxRefusal& c : cases) {
        SCOPED_TRACE(c.box);
        // A fresh list and one ok answer per case, so each case sees only its own message.
        ScriptedDialogs dialogs{DialogAnswer::ok};
        TProductListForm form(nullptr);
        auto refused = onNextModal<TProductForm>(&form, [&c](TProductForm& e) {
            type(e, {{"id", "N1"}, {c.box, QString::fromUtf8(c.text)}});
            e.saveActionExecute();
        });
        // The editor reopens still holding the refused text, so the user can correct it.
        auto open = onNextModal<TProductForm>(&form, [&c](TProductForm& e) {
            EXPECT_EQ(box(e, c.box)->text(), QString::fromUtf8(c.text));
            e.cancelActionExecute();
        });
        form.insertActionExecute();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QString::fromUtf8(c.message)});
        reopen();
        EXPECT_EQ(count("Product"), 1);
        zorvoCursor<ProductCategory> category;
        // The count stays at 7: a refused save does not take the proposed code.
        EXPECT_EQ(category.at(pens)->count, 7);
    }
}

TEST_F(ProductFormTest, TheSaveChecksComeInOrder)
{
    // In each case one check fails: a name of only blanks, a code of only blanks, or no category
    // or unit chosen (index -1). The single message expected shows which check spoke.
    const struct
    {
        const char* name;
        const char* id;
        int category;
        int unit;
        const char* message;
    } cases[] = {
        {" ", "Q1", 0, 0, "名稱錯誤"},
        {"x", "  ", 0, 0, "編號錯誤"},
        {"x", "Q1", -1, 0, "類別錯誤"},
        {"x", "Q1", 0, -1, "單位錯誤."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        TProductForm editor(nullptr);
        type(editor, {{"name", c.name}, {"id", c.id}});
        list(editor, "category")->setCurrentIndex(c.category);
        list(editor, "unit")->setCurrentIndex(c.unit);
        editor.saveActionExecute();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QString::fromUtf8(c.message)});
        // A result of 0 is QDialog::Rejected: the refused editor was not accepted.
        EXPECT_EQ(editor.result(), 0);
    }
}

TEST_F(ProductFormTest, CancellingUndoesTheCategoryUnitAndTierAddedInTheEditor)
{
    // The text answer supplies the unit name to the editor's prompt.
    ScriptedDialogs dialogs{DialogAnswer::withText(QStringLiteral("盒"))};
    TProductListForm form(nullptr);
    auto editor = onNextModal<TProductForm>(&form, [](TProductForm& e) {
        addCategory(e, QStringLiteral("紙品"), QStringLiteral("Z"));
        EXPECT_EQ(list(e, "category")->currentText(), QStringLiteral("紙品"));
        // The new category's prefix "Z" replaces the proposal, giving "Z1".
        EXPECT_EQ(box(e, "id")->text(), QStringLiteral("Z1"));
        e.addUnitClick();
        EXPECT_EQ(list(e, "unit")->currentText(), QStringLiteral("盒"));
        type(e, {{"quantity", "10"}, {"price", "2"}});
        e.addDiscountButtonClick();
        // kept in the editor: nothing is written, no lock held while it is open
        EXPECT_FALSE(database.inTransaction());
        EXPECT_EQ(count("ProductCategory"), 1);
        EXPECT_EQ(count("Unit"), 1);
        EXPECT_EQ(count("Discount"), 0);
        // Commits whatever might be pending, so that any record the editor had written would
        // survive the reopen below and be counted.
        database.commit();
        e.cancelActionExecute();
    });
    form.insertActionExecute();
    reopen();
    EXPECT_EQ(count("ProductCategory"), 1);
    EXPECT_EQ(count("Unit"), 1);
    EXPECT_EQ(count("Discount"), 0);
    EXPECT_EQ(count("Product"), 1);
}

TEST_F(ProductFormTest, AUnitRefusalKeepsTheCategoryAddedBeforeIt)
{
    // The answers go in turn to the unit prompt (a name already on file), the "exists" message,
    // the delete confirmation and the refusal.
    ScriptedDialogs dialogs{DialogAnswer::withText(QStringLiteral("枝")), DialogAnswer::ok, DialogAnswer::yes,
                            DialogAnswer::ok};
    TProductForm editor(nullptr);
    addCategory(editor, QStringLiteral("紙品"));
    editor.addUnitClick(); // "枝" exists
    list(editor, "unit")->setCurrentIndex(0);
    editor.deleteUnitClick(); // the stocked product uses it
    EXPECT_EQ(dialogs.askedTexts(),
              (QStringList{"請輸入新單位:", "單位已存在.", "刪除這個單位?", "有貨品用這個單位, 所以不能刪除."}));
    // The category added before the refusals is still listed beside the stored one.
    EXPECT_EQ(list(editor, "category")->count(), 2);
    EXPECT_EQ(list(editor, "unit")->count(), 1);
    // Cleared only by storing; set here because a category was added.
    EXPECT_TRUE(editor.categoriesChanged);
}

// A category a product names stays; a freed id would be taken by the next new category, which the product
// would then name instead.
TEST_F(ProductFormTest, ACategoryInUseIsNotDeleted)
{
    TProductForm editor(nullptr);
    addCategory(editor, QStringLiteral("紙品"));
    // Answers: confirm deleting the stored category, acknowledge its refusal, then confirm
    // deleting the added one.
    ScriptedDialogs dialogs{DialogAnswer::yes, DialogAnswer::ok, DialogAnswer::yes};
    QComboBox* categories = list(editor, "category");
    categories->setCurrentIndex(categories->findText(QStringLiteral("文具")));
    editor.deleteCatClick();
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{"刪除這個類別?", "還有貨品使用這類別, 不能刪除."}));
    EXPECT_EQ(categories->count(), 2);

    categories->setCurrentIndex(categories->findText(QStringLiteral("紙品")));
    editor.deleteCatClick();
    EXPECT_EQ(categories->count(), 1);
    EXPECT_EQ(categories->currentText(), QStringLiteral("文具"));
    // Only the stored category is on file; the added one was only ever kept in the editor.
    EXPECT_EQ(count("ProductCategory"), 1);
    zorvoCursor<Product> product;
    ASSERT_NE(product.at(stocked), nullptr);
    EXPECT_EQ(product->category, pens);
}

TEST_F(ProductFormTest, TiersRefuseBadInputAndKeepTheirOrderWhenOneGoes)
{
    const struct
    {
        const char* quantity;
        const char* price;
        const char* message; // empty: added
    } steps[] = {
        {"2", "9", ""},          {"0.005", "1", "數量錯誤."},           {"x", "1", "數量錯誤."},
        {"3", "0", "金額錯誤."}, {"2.001", "8", "這數量的折扣已存在."}, {"5", "20", ""},
        {"10", "35", ""},
    };
    // Answers are queued step by step, one ok just before each step that expects a refusal.
    ScriptedDialogs dialogs;
    TProductForm editor(nullptr);
    QStringList expected;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.quantity);
        // An empty message marks a step whose tier is added.
        if (*step.message != '\0') {
            dialogs.answer(DialogAnswer::ok);
            expected << QString::fromUtf8(step.message);
        }
        type(editor, {{"quantity", step.quantity}, {"price", step.price}});
        editor.addDiscountButtonClick();
        EXPECT_EQ(dialogs.askedTexts(), expected);
    }
    StringGrid& grid = *editor.findChild<StringGrid*>(QStringLiteral("grid"));
    // Column 1 lists the quantities. Row 0 is a heading, so the tier "5" sits in row 2.
    EXPECT_EQ(gridColumn(grid, 1), (QStringList{"2", "5", "10"}));
    grid.setSelectedRow(2);
    dialogs.answer(DialogAnswer::yes);
    editor.removeDiscountButtonClick();
    // The confirmation shows the price with two decimals, "20.00".
    EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("刪減特別折扣數量 '5' 價格 '20.00' 嗎?"));
    EXPECT_EQ(gridColumn(grid, 1), (QStringList{"2", "10"}));
    EXPECT_EQ(count("Discount"), 0) << "kept until the product is stored";
    // Writes the kept tiers, and only now do they reach the file. The rollback then drops them
    // again.
    ASSERT_TRUE(editor.storeKeptChanges());
    EXPECT_EQ(count("Discount"), 2);
    database.rollback();
}

// Enter in the price box adds the tier typed, as "加" does, and leaves the editor open for the next one.
TEST_F(ProductFormTest, EnterInThePriceBoxAddsATier)
{
    ScriptedDialogs dialogs;
    TProductForm editor(nullptr);
    editor.show();
    // Key events reach the box only once the window is shown. The wait allows up to 60 seconds.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, 60000));
    type(editor, {{"quantity", "6"}, {"price", "4"}});
    box(editor, "price")->setFocus();
    QTest::keyClick(box(editor, "price"), Qt::Key_Return);
    StringGrid& grid = *editor.findChild<StringGrid*>(QStringLiteral("grid"));
    EXPECT_EQ(gridColumn(grid, 1), QStringList{"6"});
    EXPECT_TRUE(editor.isVisible());
    // Enter did not accept the dialog: the result is still 0 and the editor stays visible.
    EXPECT_EQ(editor.result(), 0);
    // Focus goes back to the quantity box, ready for the next tier.
    EXPECT_EQ(editor.focusWidget(), box(editor, "quantity"));
}

// A tier removed behind the product's back is not shown, and reading the editor back drops its reference.
TEST_F(ProductFormTest, TiersWhoseRecordsAreGoneAreLeftOutAndDroppedWhenStored)
{
    const std::pair<float, float> stored[] = {{2, 9}, {5, 8}, {10, 7}};
    std::vector<dbReference<Discount>> tiers;
    // Three tiers are stored and the product names all of them.
    for (const auto& [quantity, price] : stored) {
        Discount tier;
        tier.quantity = quantity;
        tier.price = price;
        tiers.push_back(insert(tier));
    }
    {
        dbCursor<Product> product(dbCursorForUpdate);
        product.at(stocked);
        for (dbReference<Discount> tier : tiers)
            product->discounts.append(tier);
        product.update();
        // The middle tier's record is removed while the product still names it.
        dbCursor<Discount> gone(dbCursorForUpdate);
        gone.at(tiers[1]);
        gone.remove();
        database.commit();
    }
    ScriptedDialogs dialogs;
    TProductForm editor(nullptr);
    editor.productToForm(stocked);
    // Only the quantities of the two records still on file are listed.
    EXPECT_EQ(gridColumn(*editor.findChild<StringGrid*>(QStringLiteral("grid")), 1), (QStringList{"2", "10"}));
    zorvoCursor<Product> product;
    Product* record = product.at(stocked);
    ASSERT_NE(record, nullptr);
    // Reading the editor back keeps the surviving references in their order and drops the one
    // whose record is gone.
    ASSERT_TRUE(editor.formToProduct(*record));
    ASSERT_EQ(record->discounts.length(), 2u);
    EXPECT_EQ(record->discounts[0], tiers[0]);
    EXPECT_EQ(record->discounts[1], tiers[2]);
    EXPECT_TRUE(dialogs.asked().empty());
}

// A category added in the editor of a stored product comes into the list's filter, chosen, and the list shows
// the new product under it.
TEST_F(ProductFormTest, ACategoryAddedInTheEditorIsChosenInTheListsFilter)
{
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    // The list's category filter holds an entry for all categories plus the one stored category.
    ASSERT_EQ(form.category->count(), 2); // "所有", "文具"
    auto editor = onNextModal<TProductForm>(&form, [](TProductForm& e) {
        addCategory(e, QStringLiteral("紙品"), QStringLiteral("Z"));
        // No code is typed, so the proposal "Z1" from the new category's prefix is used.
        type(e, {{"barcode", "Z-1"}, {"name", QStringLiteral("信紙")}});
        e.saveActionExecute();
    });
    form.insertActionExecute();
    EXPECT_TRUE(dialogs.asked().empty());
    EXPECT_EQ(form.category->count(), 3);
    EXPECT_EQ(form.category->currentText(), QStringLiteral("紙品"));
    EXPECT_EQ(column(*form.grid, 2), QStringList{"Z1"});
    // Row 0 of the grid is its heading, so the first product row is 1.
    EXPECT_EQ(form.grid->selectedRow(), 1);
    reopen();
    zorvoCursor<ProductCategory> categories;
    // The category added in the editor was stored with the product.
    EXPECT_EQ(categories.select(), 2u);
}

// What the editor kept (a new category, a unit renamed, a new unit, tiers added and one removed) is stored with
// the product in its save, and the product names the new records.
TEST_F(ProductFormTest, WhatTheEditorKeptIsStoredWithTheProduct)
{
    // Answers: the new name for the renamed unit, the name of the added unit, then yes to removing
    // a tier.
    ScriptedDialogs dialogs{DialogAnswer::withText(QStringLiteral("支")), DialogAnswer::withText(QStringLiteral("盒")),
                            DialogAnswer::yes};
    TProductListForm form(nullptr);
    auto editor = onNextModal<TProductForm>(&form, [](TProductForm& e) {
        addCategory(e, QStringLiteral("紙品"), QStringLiteral("Z"));
        list(e, "unit")->setCurrentIndex(0);
        e.editUnitClick(); // "枝" becomes "支"
        e.addUnitClick();
        // Tiers 10 and 20 are added; row 1 is tier 10, so removing it leaves 20.
        for (const char* quantity : {"10", "20"}) {
            type(e, {{"quantity", quantity}, {"price", "2"}});
            e.addDiscountButtonClick();
        }
        e.findChild<StringGrid*>(QStringLiteral("grid"))->setSelectedRow(1);
        e.removeDiscountButtonClick();
        type(e, {{"name", QStringLiteral("信紙")}});
        e.saveActionExecute();
    });
    form.insertActionExecute();
    reopen();
    zorvoCursor<Product> product;
    ASSERT_EQ(product.select(("id=" + dbQuoteText("Z1")).c_str()), 1u);
    zorvoCursor<ProductCategory> category;
    ASSERT_NE(category.at(product->category), nullptr);
    EXPECT_EQ(fromBig5(category->name), QStringLiteral("紙品"));
    // The proposal "Z1" was taken, so the new category's count went from 1 to 2.
    EXPECT_EQ(category->count, 2);
    zorvoCursor<Unit> unit;
    ASSERT_NE(unit.at(product->unit), nullptr);
    EXPECT_EQ(fromBig5(unit->name), QStringLiteral("盒"));
    ASSERT_NE(unit.at(piece), nullptr);
    EXPECT_EQ(fromBig5(unit->name), QStringLiteral("支"));
    ASSERT_EQ(product->discounts.length(), 1u);
    zorvoCursor<Discount> tier;
    ASSERT_NE(tier.at(product->discounts[0]), nullptr);
    EXPECT_EQ(tier->quantity, 20);
    EXPECT_EQ(count("Discount"), 1);
    // The renamed unit and the added one.
    EXPECT_EQ(count("Unit"), 2);
}

// The money boxes show the configured decimals and an unchanged save stores what they show; the commission
// always shows two decimals.
// A box saved as it was shown keeps the stored figure whole; only a box typed in is read back.
TEST_F(ProductFormTest, MoneyBoxesShowTheConfiguredDecimalsAndTheCommissionTwo)
{
    const struct
    {
        int decimals;
        double cost;
        const char* shown;
        double stored;
    } cases[] = {{2, 12.346, "12.35", 12.346}, {1, 12.346, "12.3", 12.346}, {0, 12.3, "12", 12.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decimals);
        // The global setting that fixes how many decimals money boxes show.
        decimalLength = c.decimals;
        {
            dbCursor<Product> product(dbCursorForUpdate);
            product.at(stocked);
            product->averagePrice = c.cost;
            // The commission is set so that its two-decimal form can be checked in every case.
            product->commission = 1.5f;
            product.update();
            database.commit();
        }
        ScriptedDialogs none;
        TProductForm editor(nullptr);
        // With 2 decimals 12.346 shows "12.35", with 1 "12.3", and with 0 the 12.3 shows "12".
        // Each saves back as 12.346 or 12.3.
        editor.productToForm(stocked);
        EXPECT_EQ(box(editor, "averagePrice")->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(box(editor, "commission")->text(), QStringLiteral("1.50"));
        zorvoCursor<Product> product;
        Product* record = product.at(stocked);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(editor.formToProduct(*record));
        EXPECT_DOUBLE_EQ(record->averagePrice, c.stored);
        EXPECT_FLOAT_EQ(record->commission, 1.5f);
    }
}

// A product imported with a cost of 0.333 shows "0.33"; changing its minimum stock alone must not change its cost
// (its stock value would drop from 30.64 to 30.36), nor any other figure shown rounded. A cost typed is stored as
// typed, and the boxes not typed in still keep theirs.
TEST_F(ProductFormTest, AnEditStoresOnlyTheBoxesWhoseTextChanged)
{
    {
        // Each figure has more digits than its box shows.
        dbCursor<Product> product(dbCursorForUpdate);
        product.at(stocked);
        product->averagePrice = 0.333;
        product->salePrice = 1.255f;
        product->minPrice = 0.125f;
        product->commission = 0.125f;
        product->totalQuantity = 92.004;
        product->bound = 2.345f;
        product.update();
        database.commit();
    }
    struct Edit
    {
        const char* what;
        const char* box;
        QString typed;
        double cost;
        float bound;
    };
    // The first edit types only the minimum stock. The second types the cost and finds the minimum
    // stock still 4 from the first edit, which was committed.
    const Edit edits[] = {
        {"another box", "bound", QStringLiteral("4"), 0.333, 4.0f},
        {"the cost", "averagePrice", QStringLiteral("0.5"), 0.5, 4.0f},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        ScriptedDialogs dialogs;
        TProductListForm form(nullptr);
        ASSERT_TRUE(selectRecordRow(*form.grid, stocked.getOid()));
        auto editor = onNextModal<TProductForm>(&form, [&edit](TProductForm& e) {
            EXPECT_EQ(box(e, "averagePrice")->text(), QStringLiteral("0.33"));
            // The total 92.004 is shown as "92" yet stays 92.004 after both saves.
            EXPECT_EQ(box(e, "totalQuantity")->text(), QStringLiteral("92"));
            type(e, {{edit.box, edit.typed}});
            e.saveActionExecute();
        });
        form.updateActionExecute();
        reopen();
        zorvoCursor<Product> product;
        ASSERT_NE(product.at(stocked), nullptr);
        EXPECT_EQ(product->averagePrice, edit.cost);
        EXPECT_EQ(product->bound, edit.bound);
        EXPECT_EQ(product->salePrice, 1.255f);
        EXPECT_EQ(product->minPrice, 0.125f);
        EXPECT_EQ(product->commission, 0.125f);
        EXPECT_EQ(product->totalQuantity, 92.004);
        database.commit();
    }
}

// A number a 4-byte field cannot hold is refused by its box's own message and the record is left as it was; the
// largest figures such a field holds are taken, and shown again in digits that read back as the same figure.
TEST_F(ProductFormTest, ANumberAFourByteFieldCannotHoldIsRefusedByItsBox)
{
    const struct
    {
        const char* box;
        // A pointer to the real4 member lets one loop check every box against its own field.
        real4 Product::*field;
        const char* message;
    } boxes[] = {
        {"salePrice", &Product::salePrice, "銷售價格錯誤."},   {"minPrice", &Product::minPrice, "最低銷售價格錯誤."},
        {"bound", &Product::bound, "最低存量錯誤."},           {"initStock", &Product::initStock, "期初存量錯誤."},
        {"commission", &Product::commission, "利潤佣金錯誤."},
    };
    const struct
    {
        const char* text;
        real4 stored; // 0: refused
    } texts[] = {{"1e39", 0},         {"-1e39", 0},          {"inf", 0},   {"nan", 0},
                 {"3.4e38", 3.4e38f}, {"-3.4e38", -3.4e38f}, {"1e3", 1000}};
    for (const auto& b : boxes) {
        for (const auto& t : texts) {
            SCOPED_TRACE(testing::Message() << b.box << " " << t.text);
            ScriptedDialogs dialogs;
            // A refusal shows one message, so only then is one ok answer queued.
            if (t.stored == 0)
                dialogs.answer(DialogAnswer::ok);
            TProductForm editor(nullptr);
            // The editor is filled from the record so the other boxes read back as they were.
            editor.productToForm(stocked);
            box(editor, b.box)->setText(QString::fromLatin1(t.text));
            zorvoCursor<Product> product;
            Product* record = product.at(stocked);
            ASSERT_NE(record, nullptr);
            const real4 before = record->*b.field;
            // formToProduct returns false on a refusal, and then the field keeps the value read
            // before.
            EXPECT_EQ(editor.formToProduct(*record), t.stored != 0);
            EXPECT_EQ(record->*b.field, t.stored != 0 ? t.stored : before);
            EXPECT_EQ(dialogs.askedTexts(), t.stored != 0 ? QStringList{} : QStringList{QString::fromUtf8(b.message)});
        }
    }

    // Stored at the top of the range, each figure comes back unchanged from an editor saved as it was shown.
    {
        dbCursor<Product> product(dbCursorForUpdate);
        product.at(stocked);
        for (const auto& b : boxes)
            product.get()->*b.field = 3.4e38f;
        product.update();
        database.commit();
    }
    ScriptedDialogs none;
    TProductForm editor(nullptr);
    editor.productToForm(stocked);
    zorvoCursor<Product> product;
    Product* record = product.at(stocked);
    ASSERT_TRUE(editor.formToProduct(*record));
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.box);
        // Shown in plain digits with no exponent, the text still reads back as the same float.
        EXPECT_FALSE(box(editor, b.box)->text().contains(u'e'));
        EXPECT_EQ(record->*b.field, 3.4e38f);
    }
}

// The tiers' quantity and price are 4-byte fields too.
TEST_F(ProductFormTest, ATierBeyondAFourByteFieldIsRefused)
{
    const struct
    {
        const char* quantity;
        const char* price;
        const char* message;
    } cases[] = {
        // a box that holds no number a tier can keep gives "數量錯誤.", whichever box it is
        {"1e39", "1", "數量錯誤."}, {"inf", "1", "數量錯誤."},   {"2", "1e39", "數量錯誤."},
        {"2", "nan", "數量錯誤."},  {"2", "-1e39", "數量錯誤."}, {"3.4e38", "3.4e38", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quantity << " for " << c.price);
        const QString message = QString::fromUtf8(c.message);
        ScriptedDialogs dialogs;
        if (!message.isEmpty())
            dialogs.answer(DialogAnswer::ok);
        TProductForm editor(nullptr);
        type(editor, {{"quantity", QString::fromLatin1(c.quantity)}, {"price", QString::fromLatin1(c.price)}});
        editor.addDiscountButtonClick();
        EXPECT_EQ(dialogs.askedTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
        // Row 0 is the heading, so 2 rows mean one tier was added and 1 row means none.
        EXPECT_EQ(editor.findChild<StringGrid*>(QStringLiteral("grid"))->rowCount(), message.isEmpty() ? 2 : 1);
        // Drops whatever the case left in the transaction before the next case.
        database.rollback();
    }
}

TEST_F(ProductFormTest, AChangeRewritesItsRowAndKeepsTheOpeningStock)
{
    ScriptedDialogs dialogs;
    TProductListForm form(nullptr);
    ASSERT_TRUE(selectRecordRow(*form.grid, stocked.getOid()));
    auto editor = onNextModal<TProductForm>(&form, [](TProductForm& e) {
        // The opening stock of a stored product cannot be changed.
        EXPECT_FALSE(box(e, "initStock")->isEnabled());
        EXPECT_EQ(box(e, "salePrice")->text(), QStringLiteral("5.00"));
        EXPECT_EQ(box(e, "commission")->text(), QStringLiteral("0")); // rounding text shows nothing as 0
        EXPECT_EQ(box(e, "barcode")->text(), QStringLiteral("111"));
        // The total quantity can be set directly when changing a product.
        type(e, {{"totalQuantity", "3"}, {"name", QStringLiteral("藍筆")}});
        e.saveActionExecute();
    });
    form.updateActionExecute();
    reopen();
    zorvoCursor<Product> product;
    ASSERT_NE(product.at(stocked), nullptr);
    EXPECT_EQ(product->totalQuantity, 3);
    // The opening stock stays at the 0 stored for this product.
    EXPECT_EQ(product->initStock, 0);
    // Column 4 of the list holds the name; the row is rewritten in place.
    EXPECT_EQ(form.grid->cell(4, form.grid->selectedRow()), QStringLiteral("藍筆"));
    zorvoCursor<ProductCategory> category;
    // A change does not take a proposed code, so the count stays 7.
    EXPECT_EQ(category.at(pens)->count, 7);
}

TEST_F(ProductFormTest, AProductInASaleStaysAndOneWithoutSalesGoesWithItsTiers)
{
    // A stored sale of three lines, one of them the stocked product.
    const dbReference<Product> other =
        addProduct(QStringLiteral("B1"), QStringLiteral("222"), QStringLiteral("簿"), pens);
    SaleOrder sale;
    sale.id = 1;
    // The stocked product is on two of the three lines and the other product on one.
    for (dbReference<Product> sold : {stocked, other, stocked}) {
        SaleItem line;
        line.product = sold;
        line.quantity = 1;
        sale.saleItems.append(insert(line));
    }
    insert(sale);
    // This tier belongs to the product that stays on file.
    Discount tier;
    tier.quantity = 2;
    const dbReference<Discount> tierRef = insert(tier);
    {
        dbCursor<Product> product(dbCursorForUpdate);
        product.at(other);
        product->discounts.append(tierRef);
        product.update();
    }
    // A product on no sale line, with a tier of its own.
    const dbReference<Product> unsold =
        addProduct(QStringLiteral("C1"), QStringLiteral("333"), QStringLiteral("夾"), pens);
    {
        dbCursor<Product> product(dbCursorForUpdate);
        product.at(unsold);
        Discount own;
        own.quantity = 3;
        product->discounts.append(insert(own));
        product.update();
    }
    database.commit();

    // Answers: confirm deleting A1, acknowledge its refusal, confirm deleting C1.
    ScriptedDialogs dialogs{DialogAnswer::yes, DialogAnswer::ok, DialogAnswer::yes};
    TProductListForm form(nullptr);
    ASSERT_TRUE(selectRecordRow(*form.grid, stocked.getOid()));
    form.deleteActionExecute();
    ASSERT_TRUE(selectRecordRow(*form.grid, unsold.getOid()));
    form.deleteActionExecute();
    EXPECT_EQ(dialogs.askedTexts(),
              (QStringList{"刪除貨品編號 'A1' 嗎?", "貨品有銷售記錄, 不能刪除.", "刪除貨品編號 'C1' 嗎?"}));
    reopen();
    zorvoCursor<Product> product;
    EXPECT_NE(product.at(stocked), nullptr);
    EXPECT_EQ(product.at(unsold), nullptr);
    EXPECT_EQ(count("Discount"), 1); // only the tier of the product still on file
    zorvoCursor<SaleOrder> sales;
    ASSERT_EQ(sales.select(), 1u);
    // The sale and its lines are untouched by the refused delete.
    EXPECT_EQ(sales->saleItems.length(), 3u);
    zorvoCursor<SaleItem> lines;
    EXPECT_EQ(lines.select(), 3u);
    // The refused delete left the stocked quantity at 10.
    EXPECT_EQ(product.at(stocked)->totalQuantity, 10);
}

TEST_F(ProductFormTest, F11PrintsLabelsOfTheBoxesAsTheyStand)
{
    TProductForm editor(nullptr);
    type(editor, {{"name", QStringLiteral("鉛筆")}, {"salePrice", "3.5"}, {"barcode", "ABC1"}});
    // Slot 1 of the label form gets the name and slot 2 the price with its label. The barcode box
    // gets the barcode as typed, before any save.
    ModalScript script = onNextModal<TBarCodeForm>(&editor, [](TBarCodeForm& labels) {
        EXPECT_EQ(labels.strings[1]->text(), QStringLiteral("鉛筆"));
        EXPECT_EQ(labels.strings[2]->text(), QStringLiteral("價錢: 3.5"));
        EXPECT_EQ(labels.barcodeText->text(), QStringLiteral("ABC1"));
        labels.reject();
    });
    // The print action is reached through its object name, as the key binding would trigger it.
    editor.findChild<QAction*>(QStringLiteral("printAction"))->trigger();
    // Proves the label form was opened, not only that no check failed.
    EXPECT_TRUE(script.ran());
}

TEST_F(ProductFormTest, AReportOfANewProductIsRefused)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    TProductForm editor(nullptr);
    // A new editor has no stored product to report on, so the button only shows the message.
    editor.reportButtonClick();
    EXPECT_EQ(dialogs.askedTexts(),
              QStringList{"加入貨品時無法使用這功能, 請儲存, 然後 [更改] 貨品, 才可以使用這功能."});
}

TEST_F(ProductFormTest, TheReportButtonOpensTheStoredProductThroughItsOpener)
{
    {
        TProductForm editor(nullptr);
        // No report screens in this build.
        EXPECT_FALSE(editor.findChild<QPushButton*>(QStringLiteral("reportButton"))->isEnabled());
    }
    std::vector<std::pair<QWidget*, dbReference<Product>>> opened;
    ScreenOpeners openers;
    openers.productSalesReport = [&opened](QWidget* owner, dbReference<Product> product) {
        opened.emplace_back(owner, product);
    };
    // The openers are installed only for the lifetime of this scope.
    ScreenOpenersScope scope(openers);

    ScriptedDialogs dialogs{DialogAnswer::ok};
    TProductListForm form(nullptr);
    // Even with the button enabled, a new product's report is refused and no opener is called.
    auto added = onNextModal<TProductForm>(&form, [](TProductForm& e) {
        EXPECT_TRUE(e.findChild<QPushButton*>(QStringLiteral("reportButton"))->isEnabled());
        e.reportButtonClick();
        e.reject();
    });
    form.insertActionExecute();
    EXPECT_TRUE(opened.empty());
    // The one message is the refusal.
    EXPECT_EQ(dialogs.askedTexts().size(), 1);

    ASSERT_TRUE(selectRecordRow(*form.grid, stocked.getOid()));
    QWidget* shownBy = nullptr;
    // On a change the opener gets the editor as its owner and the stored product.
    auto changed = onNextModal<TProductForm>(&form, [&shownBy](TProductForm& e) {
        shownBy = &e;
        e.reportButtonClick();
        e.reject();
    });
    form.updateActionExecute();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, shownBy);
    EXPECT_EQ(opened[0].second, stocked);
}

} // namespace
