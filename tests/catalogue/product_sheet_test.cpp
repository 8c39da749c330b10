// The product list's sheet: the rows the export writes and what the import makes of rows read from a file.

#include "catalogue/product_sheet.h"
#include "catalogue_fixture.h"
#include "core/edit_session.h"
#include "core/referenced_name.h"
#include "engine/db_query.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

class ProductSheetTest : public CatalogueTest
{
protected:
    static QStringList row(const char* category, const char* code, const char* barcode, const char* name,
                           const char* stock = "1", const char* cost = "2")
    {
        return {QString::fromUtf8(category), QString::fromUtf8(code), QString::fromUtf8(barcode),
                QString::fromUtf8(name),     QStringLiteral("個"),    QString::fromUtf8(stock),
                QString::fromUtf8(cost),     QStringLiteral("3"),     QStringLiteral("0.5"),
                QStringLiteral("說明")};
    }
    static std::vector<QStringList> sheet(std::initializer_list<QStringList> rows)
    {
        std::vector<QStringList> all{productSheetTitles()};
        all.insert(all.end(), rows);
        return all;
    }
    template <class T> static int count()
    {
        zorvoCursor<T> cursor;
        return int(cursor.select());
    }
    // The import as the list runs it: committed when it went through, rolled back otherwise.
    static ProductImport importAndEnd(const std::vector<QStringList>& rows)
    {
        zorvoEditSession session(database);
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
        {row("新", "E1", "5", "e", ""), "第 6 列 F 欄: '' 不是數字, 沒有資料被輸入."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ProductImport result = importAndEnd(sheet({row("新", "N1", "1", "a"), row("新", "N2", "2", "b"),
                                                         row("新", "N3", "3", "c"), row("新", "N4", "4", "d"), c.bad}));
        EXPECT_EQ(result.error, QString::fromUtf8(c.message));
        database.close();
        openDatabase();
        EXPECT_EQ(count<Product>(), 0);
        EXPECT_EQ(count<ProductCategory>(), 0);
        EXPECT_EQ(count<Unit>(), 0);
    }
    const ProductImport emoji = importAndEnd(sheet({row("新", "N1", "1", "a😀")}));
    EXPECT_TRUE(emoji.error.startsWith(QStringLiteral("第 2 列 D 欄: "))) << emoji.error.toStdString();
}

TEST_F(ProductSheetTest, DuplicatesAreRefusedTogetherAndCreateNothing)
{
    addProduct(QStringLiteral("A1"), QStringLiteral("ABC"), QStringLiteral("舊"), {});
    database.commit();
    const ProductImport result = importAndEnd(sheet({
        row("新類", "A1", "999", "x"),                                // code on file
        row("新類", "B1", " abc ", "y"),                              // upper-cased: the barcode on file
        row("新類", "C1", "777", "z"), row("新類", "C1", "778", "w"), // a code earlier in the same file
    }));
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(result.rowsRead, 4);
    EXPECT_EQ(result.refusals, (QStringList{"貨品編號 'A1' 已存在, 無法匯入.", "貨品條碼 'ABC' 已存在, 無法匯入.",
                                            "貨品編號 'C1' 已存在, 無法匯入."}));
    EXPECT_EQ(count<Product>(), 2);
    EXPECT_EQ(count<ProductCategory>(), 1); // made by C1 alone
    zorvoCursor<ProductCategory> category;
    category.select();
    EXPECT_STREQ(category->initString, "");
    EXPECT_EQ(category->count, 1);
}

TEST_F(ProductSheetTest, AnEmptyCategoryCellEndsTheRowsRead)
{
    const ProductImport result =
        importAndEnd(sheet({row("甲", "A1", "1", "a"), row("", "A2", "2", "b"), row("甲", "A3", "3", "c")}));
    EXPECT_EQ(result.rowsRead, 1);
    EXPECT_EQ(count<Product>(), 1);
}

TEST_F(ProductSheetTest, AnExportedRowImportsBackWithTheDefaultsForTheRest)
{
    const dbReference<ProductCategory> drinks = addProductCategory(QStringLiteral("飲品"));
    const dbReference<Unit> bottle = addUnit(QStringLiteral("瓶"));
    const dbReference<Product> tea = addStockedProduct(QStringLiteral("T1"), QStringLiteral("471"),
                                                       QStringLiteral("綠茶"), drinks, false, 7, 1.25, 9.5f, bottle);
    database.commit();
    const QStringList exported = productSheetRow(tea.getOid());
    EXPECT_EQ(exported, (QStringList{"飲品", "T1", "471", "綠茶", "瓶", "7", "1.25", "9.50", "0", ""}));

    database.close();
    std::filesystem::remove("Tessivar.zor");
    openDatabase();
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
