// The product list's sheet: the rows the export writes and what the import makes of rows read from a file.

#include "catalogue/product_list_form.h"
#include "catalogue/product_sheet.h"
#include "catalogue_fixture.h"
#include "engine/db_exception.h"
#include "engine/db_query.h"
#include "platform/spreadsheet.h"
#include "sheet_files.h"
#include "shop/referenced_name.h"
#include "shop/transaction_scope.h"
#include "support/faulty_file_ops.h"
#include "support/scripted_dialogs.h"
#include "support/xls_writer.h"
#include "ui/dialogs.h"

#include <QDir>

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Fixture helpers that build sheet rows, count records and run the import the way the list runs
// it.
class ProductSheetTest : public CatalogueTest
{
protected:
    // The ten cells follow the sheet's columns A to J: category, code, barcode, name, unit, stock,
    // cost, price, commission, description. Errors name these letters; for example, G is the cost.
    static QStringList row(const char* category, const char* code, const char* barcode, const char* name,
                           const char* stock = "1", const char* cost = "2")
    {
        return {QString::fromUtf8(category), QString::fromUtf8(code), QString::fromUtf8(barcode),
                QString::fromUtf8(name),     QStringLiteral("個"),    QString::fromUtf8(stock),
                QString::fromUtf8(cost),     QStringLiteral("3"),     QStringLiteral("0.5"),
                QStringLiteral("說明")};
    }
    // The titles come first, so the first product row is sheet row 2. Four good rows followed by a
    // bad one put the bad row at row 6.
    static std::vector<QStringList> sheet(std::initializer_list<QStringList> rows)
    {
        std::vector<QStringList> all{productSheetTitles()};
        all.insert(all.end(), rows);
        return all;
    }
    template <class T> static int count()
    {
        // An unfiltered select returns the number of T's records.
        zorvoCursor<T> cursor;
        return int(cursor.select());
    }
    // An old workbook in code page 950 at file: the titles, then one product's cells by column; false when it could
    // not be written.
    static bool writeOldProduct(const QString& file, const std::vector<std::pair<uint16_t, XlsValue>>& product)
    {
        std::vector<XlsCell> cells;
        const QStringList titles = productSheetTitles();
        // Row 0 holds the titles, each encoded with big5. Row 1 holds the given cells, and a
        // column left out of product has no cell.
        for (uint16_t col = 0; col < titles.size(); ++col)
            cells.push_back({0, col, big5(titles[col])});
        for (const auto& [col, value] : product)
            cells.push_back({1, col, value});
        return writeBiff5Xls(file.toStdString(), 950, cells);
    }
    // "輸入 F6" of file as the list runs it: the closing box's text.
    static QString importedFrom(const QString& file)
    {
        database.commit();
        // The script answers the file question with file, then the closing box with ok.
        ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::ok};
        TProductListForm list(nullptr);
        list.importActionExecute();
        // QList::value returns an empty string when nothing was asked.
        return dialogs.askedTexts().value(dialogs.askedTexts().size() - 1);
    }
    // The import as the list runs it: committed when it went through, rolled back otherwise.
    static ProductImport importAndEnd(const std::vector<QStringList>& rows)
    {
        // Nothing persists unless the import returns with no error; a refused row alone does not
        // undo the stored ones.
        zorvoTransactionScope session(database, ScopeEnd::rollbackUnlessCommitted);
        ProductImport result = importProductRows(rows);
        if (result.error.isEmpty())
            session.commit();
        return result;
    }
};

TEST_F(ProductSheetTest, ABadCellEndsTheImportNamingItsRowAndColumnAndNothingStays)
{
    const struct
    {
        QStringList bad;
        const char* message;
    } cases[] = {
        {row("新", "E1", "5", "e", "1", "abc"), "第 6 列 G 欄: 'abc' 不是數字, 沒有資料被輸入."},
        {row("新", "  ", "5", "e"), "第 6 列 B 欄: 空白, 沒有資料被輸入."},
        {row("新", "E1", "5", " "), "第 6 列 D 欄: 空白, 沒有資料被輸入."},
        {row("新", "E1", "5", "e", ""), "第 6 列 F 欄: 空白, 沒有資料被輸入."},
        {row("新", "E1", "5", "e", "1", " "), "第 6 列 G 欄: 空白, 沒有資料被輸入."},
        {row(" ", "E1", "5", "e"), "第 6 列 A 欄: 空白, 沒有資料被輸入."},
        {{"新", "E1", "5", "e", "", "1", "2", "3", "0"}, "第 6 列 E 欄: 空白, 沒有資料被輸入."},
        {{"新", "E1", "5", "e", "個", "1", "2", "3"}, "第 6 列 I 欄: 空白, 沒有資料被輸入."},
    };
    // Each case puts four good rows before the bad one. After reopening, no product, category or
    // unit may remain, so the good rows and the category and unit they made are undone together.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ProductImport result = importAndEnd(sheet({row("新", "N1", "1", "a"), row("新", "N2", "2", "b"),
                                                         row("新", "N3", "3", "c"), row("新", "N4", "4", "d"), c.bad}));
        EXPECT_EQ(result.error, QString::fromUtf8(c.message));
        // The database is reopened so the counts read what was stored, not a transaction's view.
        database.close();
        openDatabase();
        EXPECT_EQ(count<Product>(), 0);
        EXPECT_EQ(count<ProductCategory>(), 0);
        EXPECT_EQ(count<Unit>(), 0);
    }
    // An emoji has no Big5 encoding, so the name cell of row 2 is refused.
    const ProductImport emoji = importAndEnd(sheet({row("新", "N1", "1", "a😀")}));
    EXPECT_TRUE(emoji.error.startsWith(QStringLiteral("第 2 列 D 欄: "))) << emoji.error.toStdString();
}

// The stock, price and commission cells go into 4-byte fields: a number beyond them is refused with its cell named,
// the largest they hold comes in. The cost is an 8-byte field and takes 1e39.
TEST_F(ProductSheetTest, ACellBeyondAFourByteFieldIsRefused)
{
    const struct
    {
        int col;
        char letter;
        real4 Product::*field;
    } cells[] = {{5, 'F', &Product::initStock}, {7, 'H', &Product::salePrice}, {8, 'I', &Product::commission}};
    const struct
    {
        const char* text;
        const char* why; // nullptr: it comes in
    } texts[] = {
        {"1e39", "超出範圍"}, {"-1e39", "超出範圍"}, {"inf", "不是數字"}, {"nan", "不是數字"}, {"3.4e38", nullptr}};
    for (const auto& cell : cells) {
        for (const auto& t : texts) {
            SCOPED_TRACE(testing::Message() << cell.letter << " " << t.text);
            QStringList bad = row("新", "E1", "5", "e");
            bad[cell.col] = QString::fromLatin1(t.text);
            const ProductImport result = importAndEnd(sheet({row("新", "N1", "1", "a"), bad}));
            if (t.why != nullptr) {
                EXPECT_EQ(result.error,
                          QStringLiteral("第 3 列 %1 欄: '%2' %3, 沒有資料被輸入.")
                              .arg(QChar(cell.letter), QString::fromLatin1(t.text), QString::fromUtf8(t.why)));
                EXPECT_EQ(count<Product>(), 0);
                continue;
            }
            EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
            // Opened for update so that removeAll can clear the stored products.
            zorvoCursor<Product> product(dbCursorForUpdate);
            dbQuery query;
            query = "id=", "E1";
            ASSERT_EQ(product.select(query), 1u);
            EXPECT_EQ(product.operator->()->*cell.field, 3.4e38f);
            // The next case then starts with no products, since its count checks for 0.
            product.removeAll(); // the next case starts without products
            database.commit();
        }
    }
    QStringList costly = row("新", "E2", "6", "f", "1", "1e39");
    EXPECT_TRUE(importAndEnd(sheet({costly})).error.isEmpty());
}

TEST_F(ProductSheetTest, DuplicatesAreRefusedTogetherAndCreateNothing)
{
    addProduct(QStringLiteral("A1"), QStringLiteral("ABC"), QStringLiteral("舊"), {});
    database.commit();
    // The old product has code A1 and barcode ABC. " abc " is trimmed and upper-cased to ABC. The
    // second C1 repeats a code from earlier in the file. Every refusal is reported, and only the
    // first C1 is stored.
    const ProductImport result = importAndEnd(sheet({
        row("新類", "A1", "999", "x"),                                // code on file
        row("新類", "B1", " abc ", "y"),                              // upper-cased: the barcode on file
        row("新類", "C1", "777", "z"), row("新類", "C1", "778", "w"), // a code earlier in the same file
    }));
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(result.stored, 1);
    EXPECT_EQ(result.refusals, (QStringList{"第 2 列 B 欄: 貨品編號 'A1' 已存在, 無法匯入.",
                                            "第 3 列 C 欄: 貨品條碼 'ABC' 已存在, 無法匯入.",
                                            "第 5 列 B 欄: 貨品編號 'C1' 已存在, 無法匯入."}));
    EXPECT_EQ(count<Product>(), 2);
    // The category 新類 exists only because C1 was stored; the refused rows made none.
    EXPECT_EQ(count<ProductCategory>(), 1); // made by C1 alone
    zorvoCursor<ProductCategory> category;
    category.select();
    EXPECT_STREQ(category->initString, "");
    EXPECT_EQ(category->count, 1);
}

// Services have no barcode: none of them is the duplicate of another, on file or in the same file.
TEST_F(ProductSheetTest, ProductsWithoutBarcodesAllComeIn)
{
    // An empty or blank barcode is never compared, so S1 to S3 all come in beside S0.
    addProduct(QStringLiteral("S0"), QString(), QStringLiteral("舊服務"), {});
    database.commit();
    const ProductImport result =
        importAndEnd(sheet({row("服務", "S1", "", "a"), row("服務", "S2", " ", "b"), row("服務", "S3", "", "c")}));
    EXPECT_EQ(result.error, QString());
    EXPECT_EQ(result.refusals, QStringList());
    EXPECT_EQ(result.stored, 3);
    EXPECT_EQ(count<Product>(), 4);
}

// A blank row is skipped, wherever it stands; the rows after it come in.
TEST_F(ProductSheetTest, BlankRowsAreSkipped)
{
    // The empty list, the all-blank cells and the trailing empty row are each skipped.
    const ProductImport result =
        importAndEnd(sheet({row("甲", "A1", "1", "a"), {}, {"", " ", "", "\t"}, row("甲", "A3", "3", "c"), {}}));
    EXPECT_EQ(result.error, QString());
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(count<Product>(), 2);
}

// At most twenty refusals, then how many more; the stored and the refused rows counted apart.
TEST_F(ProductSheetTest, TheSummaryListsTwentyRefusalsAndCountsTheRest)
{
    // The summary takes the stored count and the refusals. With no refusals, it is a single line.
    const QString file = QStringLiteral("/x/a.xlsx");
    SheetImport result;
    result.stored = 3;
    EXPECT_EQ(sheetImportSummary(result, file), QStringLiteral("3資料已成功由/x/a.xlsx輸入."));
    for (int i = 0; i < 20; ++i)
        result.refusals << QStringLiteral("r%1").arg(i);
    // Exactly twenty refusals are all listed, followed by the stored line and the refused count:
    // 22 lines.
    QStringList lines = sheetImportSummary(result, file).split(u'\n');
    EXPECT_EQ(lines.size(), 22);
    EXPECT_EQ(lines[19], QStringLiteral("r19"));
    EXPECT_EQ(lines.mid(20), (QStringList{"3資料已成功由/x/a.xlsx輸入.", "20 筆無法匯入."}));
    result.refusals << QStringLiteral("r20");
    lines = sheetImportSummary(result, file).split(u'\n');
    EXPECT_EQ(lines.mid(19), (QStringList{"r19", "及其他 1 項", "3資料已成功由/x/a.xlsx輸入.", "21 筆無法匯入."}));
}

TEST_F(ProductSheetTest, AnExportedRowImportsBackWithTheDefaultsForTheRest)
{
    const dbReference<ProductCategory> drinks = addProductCategory(QStringLiteral("飲品"));
    const dbReference<Unit> bottle = addUnit(QStringLiteral("瓶"));
    // The product is exported as not saleable, with stock 7, cost 1.25 and price 9.5.
    const dbReference<Product> tea = addStockedProduct(QStringLiteral("T1"), QStringLiteral("471"),
                                                       QStringLiteral("綠茶"), drinks, false, 7, 1.25, 9.5f, bottle);
    database.commit();
    // The unset commission exports as "0", and the empty description as "".
    const QStringList exported = productSheetRow(tea.getOid());
    EXPECT_EQ(exported, (QStringList{"飲品", "T1", "471", "綠茶", "瓶", "7", "1.25", "9.50", "0", ""}));

    database.close();
    std::filesystem::remove("Tessivar.zor");
    openDatabase();
    // The row is imported into a fresh database. The stock becomes both totalQuantity and
    // initStock, and the cost becomes averagePrice. minPrice, bound and discounts take their empty
    // defaults.
    const ProductImport result = importAndEnd(sheet({exported}));
    ASSERT_TRUE(result.error.isEmpty());
    zorvoCursor<Product> product;
    ASSERT_EQ(product.select(), 1u);
    EXPECT_STREQ(product->id, "T1");
    EXPECT_EQ(product->totalQuantity, 7);
    EXPECT_EQ(product->initStock, 7);
    EXPECT_EQ(product->averagePrice, 1.25);
    EXPECT_EQ(product->salePrice, 9.5f);
    EXPECT_EQ(product->minPrice, 0);
    EXPECT_EQ(product->bound, 0);
    EXPECT_TRUE(product->canSale); // saleable whatever the file came from
    EXPECT_EQ(product->discounts.length(), 0u);
    EXPECT_EQ(referencedName(product->category), QStringLiteral("飲品"));
    EXPECT_EQ(referencedName(product->unit), QStringLiteral("瓶"));
}

} // namespace

namespace {

TEST_F(ProductSheetTest, F5ThenF6IntoAnEmptyShopBringsTheProductsBackAndTheSameFileAgainIsRefused)
{
    const dbReference<ProductCategory> drinks = addProductCategory(QStringLiteral("飲品"));
    const dbReference<Unit> bottle = addUnit(QStringLiteral("瓶"));
    addStockedProduct(QStringLiteral("007"), QStringLiteral("471"), QStringLiteral("綠茶"), drinks, true, 7, 1.25, 9.5f,
                      bottle);
    addStockedProduct(QStringLiteral("T2"), QStringLiteral("472"), QStringLiteral("紅茶"), drinks, true, 0, 2, 10,
                      bottle);
    database.commit();
    // Export and import go through the list's own handlers, with the same absolute file name.
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("products.xlsx"));
    {
        // "no" answers the export's offer to open the file.
        ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::no};
        TProductListForm list(nullptr);
        list.exportActionExecute();
        EXPECT_EQ(dialogs.askedTexts().last(),
                  QStringLiteral("2資料已成功輸出到") + file + QStringLiteral(", 開啟嗎?"));
    }
    // The written file holds the titles and one row per product: three rows.
    const SheetReadResult written = readSheet(file);
    ASSERT_TRUE(written.ok()) << written.error.toStdString();
    ASSERT_EQ(written.rows.size(), 3u);
    EXPECT_EQ(written.rows[0], productSheetTitles());
    // A row ends at its last cell: the empty description is not in the file.
    EXPECT_EQ(written.rows[1], (QStringList{"飲品", "007", "471", "綠茶", "瓶", "7", "1.25", "9.50", "0"}));

    database.close();
    std::filesystem::remove("Tessivar.zor");
    openDatabase();
    database.commit();
    {
        ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::ok};
        TProductListForm list(nullptr);
        list.importActionExecute();
        EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("2資料已成功由") + file + QStringLiteral("輸入."));
        // Three rows are the header and the two imported products.
        EXPECT_EQ(list.grid->rowCount(), 3);
    }
    database.close();
    openDatabase();
    zorvoCursor<Product> product;
    ASSERT_EQ(product.select("id='007'"), 1u); // a code with a leading zero stays text
    EXPECT_EQ(product->initStock, 7);
    EXPECT_EQ(product->totalQuantity, 7);
    EXPECT_TRUE(product->canSale);
    EXPECT_EQ(count<Product>(), 2);
    database.commit();
    {
        ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::ok};
        TProductListForm list(nullptr);
        list.importActionExecute();
        // The second import is of the same file: both codes are now on file, so both rows are
        // refused and the summary shows 0 stored.
        ASSERT_EQ(dialogs.asked().size(), 2u); // the file, then one summary
        EXPECT_EQ(dialogs.askedTexts().last(),
                  QStringLiteral("第 2 列 B 欄: 貨品編號 '007' 已存在, 無法匯入.\n第 3 列 B 欄: 貨品編號 'T2' 已存在, "
                                 "無法匯入.\n0資料已成功由") +
                      file + QStringLiteral("輸入.\n2 筆無法匯入."));
    }
    database.close();
    openDatabase();
    EXPECT_EQ(count<Product>(), 2);
}

// A product row as a spreadsheet program keeps it: the four numbers as number cells.
SheetRow productRow(const char* category, const char* code, const char* barcode)
{
    return {QString::fromUtf8(category),
            QString::fromUtf8(code),
            QString::fromUtf8(barcode),
            QStringLiteral("貨"),
            QStringLiteral("個"),
            1.0,
            2.5,
            3.0,
            0.5};
}

// "輸入 F6" from a file of either format into an empty shop: the closing box ("FILE" stands for the file's name)
// and the products stored.
TEST_F(ProductSheetTest, ImportsFromBothFormats)
{
    // The first R1 is stored at sheet row 2. Rows 3 to 502 repeat it, giving 500 refusals. The
    // first twenty are listed (rows 3 to 22), and "及其他 480 項" covers the rest.
    std::vector<SheetRow> duplicates{productRow("甲", "R1", "")};
    QStringList refused;
    for (int row = 3; row <= 502; ++row) {
        duplicates.push_back(productRow("甲", "R1", ""));
        if (row <= 22)
            refused << QStringLiteral("第 %1 列 B 欄: 貨品編號 'R1' 已存在, 無法匯入.").arg(row);
    }
    const struct
    {
        const char* what;
        std::vector<SheetRow> rows; // after the titles
        QStringList closing;
        int stored;
    } cases[] = {
        {"three products without barcodes",
         {productRow("服務", "S1", ""), productRow("服務", "S2", ""), productRow("服務", "S3", "")},
         {"3資料已成功由FILE輸入."},
         3},
        {"a blank row between good rows",
         {productRow("甲", "A1", "1"), {}, textRow({" ", "", " "}), productRow("甲", "A2", "2")},
         {"2資料已成功由FILE輸入."},
         2},
        {"a row with content and a blank category",
         {productRow("甲", "A1", "1"), productRow("", "A2", "2")},
         {"第 3 列 A 欄: 空白, 沒有資料被輸入."},
         0},
        {"a duplicate code with its row",
         {productRow("甲", "D1", "1"), productRow("甲", "D2", "2"), productRow("甲", "D1", "3")},
         {"第 4 列 B 欄: 貨品編號 'D1' 已存在, 無法匯入.", "2資料已成功由FILE輸入.", "1 筆無法匯入."},
         2},
        {"500 refusals", duplicates,
         refused + QStringList{"及其他 480 項", "1資料已成功由FILE輸入.", "500 筆無法匯入."}, 1},
    };
    // Every case runs in both formats, each time on a freshly created database.
    for (const SheetFormat format : {SheetFormat::xlsx, SheetFormat::xls}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in ." + extensionOf(format));
            database.close();
            std::filesystem::remove("Tessivar.zor");
            openDatabase();
            database.commit();
            const QString file = QDir::current().absoluteFilePath(QStringLiteral("import.") + extensionOf(format));
            // The titles are written as text cells ahead of the case's rows.
            std::vector<SheetRow> rows{textRow(productSheetTitles())};
            rows.insert(rows.end(), c.rows.begin(), c.rows.end());
            ASSERT_TRUE(writeSheetFile(file, format, rows));
            {
                ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::ok};
                TProductListForm list(nullptr);
                list.importActionExecute();
                // Exactly two questions are asked, the file and the closing box: no row brings a
                // box of its own.
                ASSERT_EQ(dialogs.asked().size(), 2u);
                EXPECT_EQ(dialogs.askedTexts().last().split(u'\n'),
                          QStringList(c.closing).replaceInStrings(QStringLiteral("FILE"), file));
            }
            database.close();
            openDatabase();
            EXPECT_EQ(count<Product>(), c.stored);
        }
    }
}

TEST_F(ProductSheetTest, ABadCellHalfWayThroughAFileLeavesTheShopAsItWas)
{
    // The bad cost cell is in row 6 of a real file, which the list imports through its own
    // handler.
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("bad.xlsx"));
    std::vector<QStringList> rows{productSheetTitles()};
    for (const char* code : {"N1", "N2", "N3", "N4"})
        rows.push_back(row("新", code, code, "x"));
    rows.push_back(row("新", "N5", "N5", "x", "1", "abc"));
    ASSERT_TRUE(writeXlsx(file, RowsSheet(rows)).ok());
    database.commit();
    {
        ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::ok};
        TProductListForm list(nullptr);
        list.importActionExecute();
        EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("第 6 列 G 欄: 'abc' 不是數字, 沒有資料被輸入."));
    }
    database.close();
    openDatabase();
    EXPECT_EQ(count<Product>(), 0);
    EXPECT_EQ(count<ProductCategory>(), 0);
    EXPECT_EQ(count<Unit>(), 0);
}

TEST_F(ProductSheetTest, AnOldWorkbookInCodePage950ImportsItsNamesIntact)
{
    // The barcode is a number cell of 13 digits, and the description is a date cell.
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("big5.xls"));
    // 許功蓋 ends each character on a backslash's byte; a barcode kept as a number cell; a date as description.
    ASSERT_TRUE(writeOldProduct(file, {{0, big5(QStringLiteral("類別"))},
                                       {1, std::string("P001")},
                                       {2, 4710088410008.0},
                                       {3, big5(QStringLiteral("許功蓋貨品"))},
                                       {4, big5(QStringLiteral("單位"))},
                                       {5, 7.0},
                                       {6, 1.25},
                                       {7, 9.5},
                                       {8, 0.5},
                                       {9, XlsDate{2026, 3, 10}}}));
    EXPECT_EQ(importedFrom(file), QStringLiteral("1資料已成功由") + file + QStringLiteral("輸入."));
    database.close();
    openDatabase();
    zorvoCursor<Product> stored;
    ASSERT_EQ(stored.select(), 1u);
    // The stored name equals its Big5 bytes: no byte of the name was dropped or altered.
    EXPECT_EQ(std::string(stored->name), big5(QStringLiteral("許功蓋貨品")));
    EXPECT_EQ(referencedName(stored->category), QStringLiteral("類別"));
    EXPECT_EQ(referencedName(stored->unit), QStringLiteral("單位"));
    EXPECT_STREQ(stored->id, "P001");
    // A whole-number cell becomes text without a fraction or an exponent.
    EXPECT_STREQ(stored->barcode, "4710088410008");
    // A date cell becomes text in year-month-day form.
    EXPECT_STREQ(stored->description, "2026-03-10");
    EXPECT_EQ(stored->totalQuantity, 7);
    EXPECT_EQ(stored->averagePrice, 1.25);
    EXPECT_EQ(stored->salePrice, 9.5f);
    EXPECT_EQ(stored->commission, 0.5f);
}

// A computed number reads as spreadsheet programs show it, 15 significant digits: so in a text column; a number
// field takes the number the file holds, as exact as ever.
TEST_F(ProductSheetTest, AComputedNumberIsShownInATextAndKeptExactInANumber)
{
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("computed.xls"));
    // The cost and the description hold the same computed double. Column 2 has no cell, so the
    // barcode is left empty.
    ASSERT_TRUE(writeOldProduct(file, {{0, big5(QStringLiteral("類別"))},
                                       {1, std::string("P001")},
                                       {3, big5(QStringLiteral("貨品"))},
                                       {4, big5(QStringLiteral("單位"))},
                                       {5, 1.0},
                                       {6, 19.9 * 1.5},
                                       {7, 0.1 + 0.2},
                                       {8, 0.0},
                                       {9, 19.9 * 1.5}}));
    EXPECT_EQ(importedFrom(file), QStringLiteral("1資料已成功由") + file + QStringLiteral("輸入."));
    database.close();
    openDatabase();
    zorvoCursor<Product> stored;
    ASSERT_EQ(stored.select(), 1u);
    // The text column shows the number as a spreadsheet program does, "29.85", while averagePrice
    // keeps the computed double, which differs from 29.85.
    EXPECT_STREQ(stored->description, "29.85");
    EXPECT_EQ(stored->averagePrice, 19.9 * 1.5);
    EXPECT_NE(stored->averagePrice, 29.85);
    // The price field is a float, so it holds 0.1 + 0.2 converted to float.
    EXPECT_EQ(stored->salePrice, float(0.1 + 0.2));
}

// LibreOffice keeps a formula's last result in the file: 售價 of P005 is =G6*1.5 over a cost of 19.9.
TEST_F(ProductSheetTest, AFormulaCellImportsItsStoredResult)
{
    // The fixture workbook holds five products.
    const QString file = QStringLiteral(ZORVO_XLS_FIXTURES "/libreoffice_products.xls");
    database.commit();
    {
        ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::ok};
        TProductListForm list(nullptr);
        list.importActionExecute();
        EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("5資料已成功由") + file + QStringLiteral("輸入."));
    }
    database.close();
    openDatabase();
    zorvoCursor<Product> stored;
    ASSERT_EQ(stored.select("id='P005'"), 1u);
    EXPECT_EQ(stored->averagePrice, 19.9);
    // The price is the formula's stored result of 19.9 × 1.5, read as a float.
    EXPECT_EQ(stored->salePrice, 29.85f);
    EXPECT_STREQ(stored->barcode, "4710088410022");
    EXPECT_EQ(count<Product>(), 5);
}

} // namespace

namespace {

// The same shop over an in-memory disk that fails where the test asks.
class ProductImportFaultTest : public CatalogueTest
{
protected:
    // disk becomes the database's file operations before the database is opened, so every later
    // file operation goes through it.
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        database.setFileOps(&disk);
        openDatabase();
        database.commit();
    }
    void TearDown() override
    {
        // The base teardown runs first, while disk is still in use; only then is it detached.
        CatalogueTest::TearDown();
        database.setFileOps(nullptr);
    }
    FaultyFileOps disk;
};

TEST_F(ProductImportFaultTest, AnImportWhoseCommitFailsStoresNothing)
{
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("two.xlsx"));
    std::vector<QStringList> rows{productSheetTitles()};
    rows.push_back({"新", "N1", "1", "a", "個", "1", "2", "3", "0", ""});
    rows.push_back({"新", "N2", "2", "b", "個", "1", "2", "3", "0", ""});
    ASSERT_TRUE(writeXlsx(file, RowsSheet(rows)).ok());
    {
        const TProductListForm first(nullptr); // its first opening stores its column widths, before any fault
    }
    // Run n makes the nth file operation fail. The loop stops at the first n whose fault did not
    // fire, since the import then needed fewer than n operations.
    for (int n = 1; n < 40; ++n) {
        SCOPED_TRACE(testing::Message() << "failing file operation #" << n);
        disk.failOperation(n);
        bool failed = false;
        {
            ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::ok};
            try {
                // A dbException from the form or its import marks the run as failed.
                TProductListForm list(nullptr);
                list.importActionExecute();
            } catch (const dbException&) {
                failed = true;
            }
            // When the closing box never came, one more box is shown with this text, which the
            // script has no answer left for.
            if (dialogs.unanswered() == 1)
                showMessageBox(QStringLiteral("the closing message never came"), nullptr);
        }
        const bool fired = disk.faultFired();
        // The disk is crashed and the database reopened, so the count sees only what was kept on
        // the disk.
        disk.crash();
        database.close();
        openDatabase();
        zorvoCursor<Product> products;
        const uint32_t stored = products.select();
        // The import is all or nothing: either no product remains, or both rows remain and no
        // exception was thrown.
        EXPECT_TRUE(stored == 0 || (!failed && stored == 2)) << stored;
        // Back to an empty shop for the next failure point.
        dbCursor<Product> all(dbCursorForUpdate);
        if (all.select() > 0)
            all.removeAllSelected();
        database.commit();
        if (!fired)
            break;
    }
}

} // namespace
