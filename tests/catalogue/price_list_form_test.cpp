/*
 * Tests the price list in two layers. First come the pure helpers: priceListCondition, which turns
 * a category and four from/to ranges into one where text or names the first bad box, and
 * priceAfterChange. Then the form itself runs over three seeded products in two categories,
 * checking its listed figures and totals, filters and the confirmed price change over selected
 * rows. The change must refuse as a whole when any product's new price is bad or the user
 * declines. Other tests check that every search commits, which permission bit enables the change,
 * and printing and export. A fault fixture fails each file operation of the change's commit in
 * turn, crashes, and checks that the two prices never end up mixed.
 */
#include "catalogue/price_list_form.h"
#include "catalogue_fixture.h"
#include "engine/db_exception.h"
#include "platform/desktop.h"
#include "platform/print_preview.h"
#include "platform/spreadsheet.h"
#include "shop/price_list.h"
#include "shop/transaction_scope.h"
#include "support/device_fakes.h"
#include "support/faulty_file_ops.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/print_preview_form.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

// The message texts used by the next test give the order of the ranges: 0 is the purchase
// (averagePrice) range, 1 the sale price, 2 the stock quantity and 3 the profit,
// salePrice-averagePrice. A range counts only when both boxes are filled. Each number is
// re-printed, so " 1.50" becomes 1.5 and "4e1" becomes 40, and negative numbers are wrapped in
// parentheses. Parts are joined by "and" in the order category, then ranges 0 to 3.
TEST(PriceListConditionTest, FiltersBecomeOneCondition)
{
    struct Case
    {
        const char* what;
        std::string category;
        std::array<PriceRange, 4> ranges;
        std::string condition;
    };
    const Case cases[] = {
        {"nothing: every product", "", {}, ""},
        {"a from box alone is no range", "", {PriceRange{"10", ""}}, ""},
        {"category and sale range",
         "\xb6\xbc\xab\x7e", // 飲品 in Big5
         {PriceRange{}, PriceRange{"10", "20"}},
         "category.name='\xb6\xbc\xab\x7e' and salePrice>=10 and salePrice<=20"},
        {"sale range alone", "", {PriceRange{}, PriceRange{"10", "20"}}, "salePrice>=10 and salePrice<=20"},
        {"sale and profit ranges",
         "",
         {PriceRange{}, PriceRange{"10", "20"}, PriceRange{}, PriceRange{"0", "5"}},
         "salePrice>=10 and salePrice<=20 and salePrice-averagePrice>=0 and salePrice-averagePrice<=5"},
        {"every range, numbers rewritten",
         "",
         {PriceRange{" 1.50", "2"}, PriceRange{"+3", "4e1"}, PriceRange{"-5", "6"}, PriceRange{"-1", "-0.5"}},
         "averagePrice>=1.5 and averagePrice<=2 and salePrice>=3 and salePrice<=40 and totalQuantity>=(-5) and "
         "totalQuantity<=6 and salePrice-averagePrice>=(-1) and salePrice-averagePrice<=(-0.5)"},
        {"a quote in a category is doubled", "it's", {}, "category.name='it''s'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PriceListFilter filter;
        filter.categoryName = c.category;
        filter.ranges = c.ranges;
        const PriceListCondition condition = priceListCondition(filter);
        // -1 means no box was refused.
        EXPECT_EQ(condition.badRange, -1);
        EXPECT_EQ(condition.text, c.condition);
    }
}

TEST(PriceListConditionTest, ABoxThatIsNoNumberIsNamed)
{
    struct Case
    {
        int range;
        bool from;
        QString text;
        QString message;
    };
    // Text with extra words, a stray parenthesis or a digit-grouping comma is refused, so box text
    // never reaches the condition as typed.
    const Case cases[] = {
        {0, true, "x", "採購金額由必須是數值."},
        {1, false, "10 or 1=1", "銷售金額至必須是數值."},
        {2, true, "1,000", "現存量由必須是數值."},
        {3, false, "5)", "利潤至必須是數值."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        PriceListFilter filter;
        // The other box of the range gets a valid "1", so only the box under test can be named.
        filter.ranges[size_t(c.range)] = {c.from ? c.text : "1", c.from ? "1" : c.text};
        const PriceListCondition condition = priceListCondition(filter);
        EXPECT_EQ(condition.badRange, c.range);
        EXPECT_EQ(condition.badFromBox, c.from);
        EXPECT_EQ(condition.message, c.message);
        // A refused box yields no condition text at all, not a partial one.
        EXPECT_TRUE(condition.text.empty());
    }
}

TEST(PriceAfterChangeTest, StartsFromThePriceAsShown)
{
    // The change is added to the price: 12.5 + 2 gives 14.5, and 30 + 2 gives 32.
    EXPECT_EQ(float(priceAfterChange(12.5f, 2)), 14.5f);
    EXPECT_EQ(float(priceAfterChange(30.0f, 2)), 32.0f);
    EXPECT_EQ(priceAfterChange(19.9f, 0.1), 20.0); // not 19.9f's widened 19.899999618...
    // A negative result is returned as is. Refusing it is left to the form, as the -10 case of
    // RefusalsChangeNothing shows.
    EXPECT_EQ(priceAfterChange(5.0f, -10), -5.0);
}

class PriceListFormTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        seed();
    }
    // Kept apart from SetUp so the fault fixture can run it after attaching its file operations.
    void seed()
    {
        drinks = addProductCategory(QStringLiteral("飲品"));
        const dbReference<ProductCategory> snacks = addProductCategory(QStringLiteral("零食"));
        const dbReference<Unit> bottle = addUnit(QStringLiteral("瓶"));
        // Taken from the listed row: quantity 10, average price 8 and sale price 12.5. These give
        // 80.00 purchase, 125.00 sale and 4.50 profit per unit, 45.00 in all.
        tea = addStockedProduct("A1", "1", QStringLiteral("綠茶"), drinks, true, 10, 8, 12.5f, bottle);
        coffee = addStockedProduct("A2", "2", QStringLiteral("咖啡"), drinks, true, 4, 20, 30.0f, bottle);
        chips = addStockedProduct("B1", "3", QStringLiteral("薯片"), snacks, true, 2, 3, 5.0f, {});
        database.commit();
    }
    // Commits after reading so each check ends its own read transaction.
    float priceOf(dbReference<Product> product)
    {
        zorvoCursor<Product> cursor;
        const float price = cursor.at(product)->salePrice;
        database.commit();
        return price;
    }
    // Scans from row 1 because row 0 holds the captions, matching column 0 against the product's
    // object id. It returns 0 when the product is not listed.
    static int rowOf(const TPriceListForm& form, dbReference<Product> product)
    {
        for (int row = 1; row < form.grid->rowCount(); ++row)
            if (form.grid->cell(0, row).toUInt() == product.getOid())
                return row;
        return 0;
    }
    // Selects the rows of products as the mouse with Ctrl would, adjacent or not.
    static void select(TPriceListForm& form, std::initializer_list<dbReference<Product>> products)
    {
        // Grid row r is model row r-1, since the view's model has no caption row.
        QTableView* table = view(*form.grid);
        table->clearSelection();
        for (dbReference<Product> product : products)
            table->selectionModel()->select(table->model()->index(rowOf(form, product) - 1, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    dbReference<ProductCategory> drinks;
    dbReference<Product> tea, coffee, chips;
};

TEST_F(PriceListFormTest, ListsEveryProductWithItsFiguresAndTotals)
{
    TPriceListForm form(nullptr);
    // One caption row plus three products.
    ASSERT_EQ(form.grid->rowCount(), 4);
    const int row = rowOf(form, tea);
    QStringList cells;
    for (int col = 1; col < 11; ++col)
        cells << form.grid->cell(col, row);
    EXPECT_EQ(cells, (QStringList{"飲品", "綠茶", "瓶", "8.00", "12.50", "4.50", "10", "80.00", "125.00", "45.00"}));
    EXPECT_EQ(form.grid->cell(3, rowOf(form, chips)), QString()); // no unit: an empty cell
    // Totals over all three products: quantity 10+4+2 = 16, purchase 80+80+6 = 166, sale
    // 125+120+10 = 255, and profit 255-166 = 89.
    EXPECT_EQ(form.totalsPanel->text(),
              QStringLiteral("貨品資料: 3   總數量: 16   總採購金額: 166.00   總銷售金額: 255.00   總利潤: 89.00"));
}

TEST_F(PriceListFormTest, FiltersNarrowTheListAndABadBoxListsNothing)
{
    TPriceListForm form(nullptr);
    form.category->setCurrentIndex(1); // 飲品: searched at once
    // Caption row plus tea and coffee.
    EXPECT_EQ(form.grid->rowCount(), 3);
    form.saleFrom->setText("20");
    form.saleTo->setText("40");
    form.searchButtonClick();
    // Of the drinks, only coffee at 30 lies within 20 to 40, while tea at 12.5 does not.
    EXPECT_EQ(column(*form.grid, 2), QStringList{"咖啡"});

    ScriptedDialogs dialogs{DialogAnswer::ok};
    form.profitFrom->setText("x");
    form.profitTo->setText("5");
    form.searchButtonClick();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("利潤由必須是數值.")});
    // Only the caption row is left, and the refused box has its text selected so it can be
    // retyped.
    EXPECT_EQ(form.grid->rowCount(), 1);
    EXPECT_TRUE(form.profitFrom->hasSelectedText());
    EXPECT_TRUE(form.totalsPanel->text().startsWith(QStringLiteral("貨品資料: 0")));
}

TEST_F(PriceListFormTest, TwoSelectedPricesMoveTogether)
{
    TPriceListForm form(nullptr);
    select(form, {tea, coffee});
    form.updatePrice->setText("2");
    ScriptedDialogs dialogs{DialogAnswer::yes};
    form.updateActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("更改 2 個貨品的銷售金額嗎?")});
    EXPECT_EQ(priceOf(tea), 14.5f);
    EXPECT_EQ(priceOf(coffee), 32.0f);
    EXPECT_EQ(priceOf(chips), 5.0f);
    // The grid shows the new price with two decimals without a new search.
    EXPECT_EQ(form.grid->cell(5, rowOf(form, tea)), QStringLiteral("14.50"));
}

TEST_F(PriceListFormTest, RefusalsChangeNothing)
{
    struct Case
    {
        QString amount;
        std::vector<DialogAnswer> answers;
        QStringList asked;
    };
    // "-10" passes the confirmation and then fails on chips (5 - 10 = -5). Tea's 2.5 must not be
    // written either, which shows the change is all or nothing. "1e39" exceeds the float range and
    // "-1e39" is below zero, both first met on tea. "inf" and "nan" are refused as non-numbers
    // before the confirmation.
    const Case cases[] = {
        {"x", {DialogAnswer::ok}, {"更改銷售金額必須是數值."}},
        {"0.005", {DialogAnswer::ok}, {"請輸入更改銷售金額, 正數代表加價, 負數代表減價."}},
        {"-10",
         {DialogAnswer::yes, DialogAnswer::ok},
         {"更改 2 個貨品的銷售金額嗎?", "貨品 '薯片' 的銷售金額不能少於0."}},
        {"2", {DialogAnswer::no}, {"更改 2 個貨品的銷售金額嗎?"}},
        {"1e39",
         {DialogAnswer::yes, DialogAnswer::ok},
         {"更改 2 個貨品的銷售金額嗎?", "貨品 '綠茶' 的銷售金額超出範圍."}},
        {"-1e39",
         {DialogAnswer::yes, DialogAnswer::ok},
         {"更改 2 個貨品的銷售金額嗎?", "貨品 '綠茶' 的銷售金額不能少於0."}},
        {"inf", {DialogAnswer::ok}, {"更改銷售金額必須是數值."}},
        {"nan", {DialogAnswer::ok}, {"更改銷售金額必須是數值."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount.toStdString());
        TPriceListForm form(nullptr);
        select(form, {tea, chips}); // not adjacent
        form.updatePrice->setText(c.amount);
        ScriptedDialogs dialogs;
        for (const DialogAnswer& answer : c.answers)
            dialogs.answer(answer);
        form.updateActionExecute();
        EXPECT_EQ(dialogs.askedTexts(), c.asked);
        // Checked for every case, including those where one of the two products alone could have
        // been changed.
        EXPECT_EQ(priceOf(tea), 12.5f);
        EXPECT_EQ(priceOf(chips), 5.0f);
    }
}

TEST_F(PriceListFormTest, CtrlAChangesEveryListedProductAndOnlyThose)
{
    TPriceListForm form(nullptr);
    form.category->setCurrentIndex(1);
    form.selectAllAction->trigger();
    // Ctrl-A selects only the two listed drinks, so chips, filtered out, stays at 5 while tea goes
    // 12.5 to 13.5 and coffee 30 to 31.
    EXPECT_EQ(form.grid->selectedRows().size(), 2u);
    form.updatePrice->setText("1");
    ScriptedDialogs dialogs{DialogAnswer::yes};
    form.updateActionExecute();
    EXPECT_EQ(priceOf(tea), 13.5f);
    EXPECT_EQ(priceOf(coffee), 31.0f);
    EXPECT_EQ(priceOf(chips), 5.0f);
}

TEST_F(PriceListFormTest, WithoutTheProductRightNothingChanges)
{
    TPriceListForm form(nullptr);
    // A disabled action must also stop a direct call to updateActionExecute. With no answers
    // queued, any question it asked would fail the test.
    form.updateAction->setEnabled(false);
    select(form, {tea});
    form.updatePrice->setText("1");
    ScriptedDialogs none;
    form.updateActionExecute();
    EXPECT_EQ(priceOf(tea), 12.5f);
}

// The settings screen's opener offers "更改 F3" by the product bit (2) of the update word alone; the list always
// ends with Cancel.
// Each search commits, so the settings screen's rollback after the list finds nothing of it to undo.
TEST_F(PriceListFormTest, EachSearchCommits)
{
    TPriceListForm form(nullptr);
    Cash cash;
    cash.remark = "open when the search runs";
    // Inserted and not committed, so only a commit made by the search can let it survive the
    // rollback below.
    insert(cash);
    form.searchButtonClick();
    database.rollback();
    zorvoCursor<Cash> cursor;
    EXPECT_EQ(cursor.select(), 1u);
}

TEST_F(PriceListFormTest, TheOpenerOffersTheChangeByTheProductBitOfTheUpdateWord)
{
    const struct
    {
        int4 updatePermission;
        bool offered;
    } cases[] = {{0x4, true}, {0x7f, true}, {0x7b, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.updatePermission);
        // Starts opposite to the expected value, so a script that never ran fails the check.
        bool offered = !c.offered;
        const ModalScript script = onNextModal<TPriceListForm>(nullptr, [&](TPriceListForm& list) {
            offered = list.updateAction->isEnabled();
            list.closeActionExecute();
        });
        EXPECT_FALSE(openPriceList(nullptr, c.updatePermission));
        EXPECT_EQ(offered, c.offered);
    }
}

TEST_F(PriceListFormTest, PrintsTheTotalsLineUnderTheCaptionAndExportsTheRows)
{
    Config config;
    config.regName = "Zorvo";
    insert(config);
    database.commit();
    FakeCounterDevices devices;
    RecordingDesktop desktop;
    DesktopScope desktopScope{desktop};
    TPriceListForm form(nullptr);
    form.category->setCurrentIndex(1);
    ASSERT_TRUE(form.printAction->isEnabled());
    ASSERT_TRUE(form.exportAction->isEnabled());

    std::vector<QString> texts;
    {
        const ModalScript script = onNextModal<TPrintPreviewForm>(&form, [&](TPrintPreviewForm& preview) {
            for (const CanvasOperation& op : preview.GmPreview1->canvas.page(0).operations)
                if (op.kind == CanvasOperationKind::text)
                    texts.push_back(op.text);
            preview.reject();
        });
        form.printAction->trigger();
    }
    // Page 0 holds exactly three texts: regName, the title and the totals line, in that order.
    ASSERT_EQ(texts.size(), 3u); // the header; the grid's cells are drawn as cells
    EXPECT_EQ(texts[0], QStringLiteral("Zorvo"));
    EXPECT_EQ(texts[1], QStringLiteral("貨品價格列表"));
    EXPECT_EQ(texts[2], form.totalsPanel->text());
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("貨品資料: 2")));

    const QString sheet = QString::fromStdString(dir.file("prices.xlsx"));
    ScriptedDialogs dialogs{DialogAnswer::withText(sheet), DialogAnswer::no};
    form.exportAction->trigger();
    const SheetReadResult read = readSheet(sheet);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    // One caption row plus the two drinks.
    ASSERT_EQ(read.rows.size(), 3u);
    EXPECT_EQ(read.rows[0].value(0), QStringLiteral("類別"));
    EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("2資料已成功輸出到%1, 開啟嗎?").arg(sheet));

    form.saleFrom->setText("1000");
    form.saleTo->setText("2000");
    // No drink costs 1000 to 2000, so the export has nothing to write and only reports that.
    form.searchButtonClick();
    dialogs.answer(DialogAnswer::ok);
    form.exportAction->trigger();
    EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("沒有資料."));
}

// Every file operation of the change's commit fails in turn: after a crash both prices are old or both new.
class PriceListFaultTest : public PriceListFormTest
{
protected:
    // Calls ShopScreenTest::SetUp instead of the parent's, so seed runs once, only after
    // setFileOps and the reopen route every write through disk.
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        database.setFileOps(&disk);
        openDatabase();
        seed();
    }
    void TearDown() override
    {
        // The file operations are detached only after the base teardown, so that teardown still
        // goes through disk.
        PriceListFormTest::TearDown();
        database.setFileOps(nullptr);
    }
    FaultyFileOps disk;
};

TEST_F(PriceListFaultTest, AFailureHalfWayLeavesEveryPriceAsItWas)
{
    // n names the file operation to fail, counting up. The loop ends at the first n the change
    // never reaches, so every one of its operations has been failed once.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "failing file operation #" << n);
        bool failed = false;
        {
            TPriceListForm form(nullptr);
            select(form, {tea, coffee});
            form.updatePrice->setText("2");
            ScriptedDialogs dialogs{DialogAnswer::yes};
            disk.failOperation(n);
            try {
                form.updateActionExecute();
            } catch (const dbException&) {
                failed = true;
            }
        }
        const bool fired = disk.faultFired();
        // The crash drops whatever the failed commit had not made durable, and the reopen reads
        // what survived.
        disk.crash();
        database.close();
        openDatabase();
        const std::pair<float, float> prices{priceOf(tea), priceOf(coffee)};
        // A thrown failure may leave either the old pair or the new pair, never a mix such as 14.5
        // with 30. A change that did not throw must be complete.
        if (failed)
            EXPECT_TRUE(prices == std::make_pair(12.5f, 30.0f) || prices == std::make_pair(14.5f, 32.0f));
        else
            EXPECT_EQ(prices, std::make_pair(14.5f, 32.0f));
        if (!fired)
            break;
        // Restores both prices in one committed action, so the next n starts again from 12.5 and
        // 30.
        zorvoCommitAction(database, [&] {
            for (auto [product, price] : {std::make_pair(tea, 12.5f), std::make_pair(coffee, 30.0f)}) {
                dbCursor<Product> cursor(dbCursorForUpdate);
                cursor.at(product);
                cursor->salePrice = price;
                cursor.update();
            }
        });
    }
}
