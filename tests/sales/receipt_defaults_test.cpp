/*
 * Checks that insertFirstRunReceiptSetups, on an empty shop database, leaves one roll setup and
 * one A4 setup with the designed texts, positions, switches and fonts, together with eight default
 * widths for the sale grid. It also checks that a sale-grid width already on file stops those
 * defaults being added. Fonts are checked by decoding their stored bytes back into LogFont.
 */
#include "engine/db_cursor.h"
#include "platform/big5.h"
#include "platform/font.h"
#include "sales/receipt_defaults.h"
#include "shop/shop_database_fixture.h"
#include "shop/stored_font.h"
#include "support/device_fakes.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using FirstRunReceiptTest = ShopDatabaseTest;

// Expects the 60 stored bytes. Bytes that fail to decode give an empty LogFont, so the face and
// height checks then fail instead of reading nothing.
LogFont fontIn(const dbArray<int1>& field)
{
    EXPECT_EQ(field.length(), 60u);
    return decodeLogFont(fontBytes(field)).value_or(LogFont{});
}

} // namespace

TEST_F(FirstRunReceiptTest, ANewDatabaseGetsBothSetupsAndTheSaleGridWidths)
{
    FakeCounterDevices devices; // no real printer list
    insertFirstRunReceiptSetups();
    db.commit();

    dbCursor<POSReceiptSetup> roll;
    EXPECT_EQ(roll.select(), 1u);
    dbCursor<ReceiptSetup> a4;
    ASSERT_EQ(a4.select(), 1u);
    EXPECT_EQ(fromBig5(a4->chinese), QStringLiteral("Zorvo科技公司"));
    EXPECT_EQ(fromBig5(a4->title), QStringLiteral("收據"));
    EXPECT_TRUE(fromBig5(a4->foot).startsWith(QStringLiteral("顧客注意事項:\r\n(1) ")));
    EXPECT_EQ(fromBig5(a4->foot).count(QStringLiteral("\r\n")), 3);
    EXPECT_FLOAT_EQ(a4->pageWidth, 210);
    EXPECT_FLOAT_EQ(a4->pageHeight, 145);
    struct Position
    {
        int top, left, expectedTop, expectedLeft;
    };
    // Pairs each stored top and left with its expected value, so one loop checks all seven placed
    // blocks.
    const Position positions[] = {
        {a4->chineseTop, a4->chineseLeft, 10, 85}, {a4->englishTop, a4->englishLeft, 17, 70},
        {a4->addressTop, a4->addressLeft, 25, 60}, {a4->titleTop, a4->titleLeft, 35, 100},
        {a4->footTop, a4->footLeft, 120, 10},      {a4->tableTop, a4->tableLeft, 50, 10},
        {a4->imageTop, a4->imageLeft, 5, 10},
    };
    for (const Position& p : positions) {
        EXPECT_EQ(p.top, p.expectedTop);
        EXPECT_EQ(p.left, p.expectedLeft);
    }
    EXPECT_EQ(a4->row, 10);
    EXPECT_EQ(a4->tableHeight, 20);
    EXPECT_EQ(a4->image.length(), 0u);
    EXPECT_TRUE(a4->printMethod && a4->printEmployee && a4->printRemark);
    EXPECT_FALSE(a4->printBorder || a4->englishVersion);
    EXPECT_EQ(a4->chineseColor, kWindowsColourWindowText);

    const LogFont title = fontIn(a4->titleFont);
    EXPECT_EQ(title.faceName, QStringLiteral("細明體"));
    EXPECT_EQ(title.height, -32);
    EXPECT_EQ(title.weight, kWeightBold);
    const LogFont table = fontIn(a4->tableFont);
    EXPECT_EQ(table.faceName, QStringLiteral("Arial"));
    EXPECT_EQ(table.height, -13);
    EXPECT_EQ(table.charSet, kCharSetAnsi);
    EXPECT_EQ(fontIn(a4->addressFont).faceName, QStringLiteral("Times New Roman"));

    dbCursor<ColWidth> widths;
    // Eight rows of type 0, ordered by column. The do-while reads the row that select already
    // placed the cursor on before it calls next.
    ASSERT_EQ(widths.select("type = 0 order by col"), 8u);
    std::vector<int> seen;
    do {
        seen.push_back(widths->width);
    } while (widths.next());
    EXPECT_EQ(seen, (std::vector<int>{1, 70, 265, 60, 60, 85, 85, 85}));
}

// With one width already stored for column 2, the count of 1 shows that no default row is added
// for any column, not just that column 2 is left alone.
TEST_F(FirstRunReceiptTest, SaleGridWidthsAlreadyOnFileAreKept)
{
    FakeCounterDevices devices;
    ColWidth kept;
    kept.type = kColWidthSaleLines;
    kept.col = 2;
    kept.width = 300;
    insert(kept);
    insertFirstRunReceiptSetups();
    db.commit();
    dbCursor<ColWidth> widths;
    ASSERT_EQ(widths.select("type = 0"), 1u);
    EXPECT_EQ(widths->width, 300);
}
