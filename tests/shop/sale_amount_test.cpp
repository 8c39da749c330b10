#include "engine/db_cursor.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/sale_amount.h"
#include "shop/shop_database_fixture.h"

#include <gtest/gtest.h>

namespace {

// decimalLength is global; every test here sets the one it needs and restores -1.
class SaleAmountTest : public ShopDatabaseTest
{
protected:
    void TearDown() override
    {
        decimalLength = -1;
        ShopDatabaseTest::TearDown();
    }

    static dbReference<SaleItem> addLine(real4 quantity, real4 price)
    {
        SaleItem item;
        item.quantity = quantity;
        item.price = price;
        return insert(item);
    }
};

struct LineCase
{
    int decimals;
    real4 quantity;
    real4 price;
    double amount;
};

const LineCase kLineCases[] = {
    {2, 1, 0.125f, 0.13},   // half a cent rounds up
    {2, 3, 0.1f, 0.30},     // the float product 0.3000000044 is shown as 0.30
    {2, 1, 1.005f, 1.00},   // the float just below 1.005 stays 1.00, as its text shows
    {2, -1, 0.125f, -0.13}, // a returned line: the same magnitude, negative
    {0, 3, 0.5f, 2},        // no decimals: 1.5 rounds half up
    {1, 2, 1.26f, 2.5},     // 2.52 at one decimal
};

TEST_F(SaleAmountTest, ALineAmountIsItsShownRoundedProduct)
{
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(testing::Message() << c.quantity << " x " << c.price << " at " << c.decimals << " decimals");
        decimalLength = c.decimals;
        const double amount = saleLineAmount(c.quantity, c.price);
        EXPECT_NEAR(amount, c.amount, 1e-9);
        EXPECT_EQ(roundText(amount), roundText(real8(c.quantity) * real8(c.price))); // what the row shows
    }
}

// Two lines of 0.125 show 0.13 each: the sale is 0.26, what the rows add up to, not the 0.25 of the raw products.
TEST_F(SaleAmountTest, TheSaleAmountAddsTheShownLineAmounts)
{
    decimalLength = 2;
    SaleOrder sale;
    sale.saleItems.append(addLine(1, 0.125f));
    sale.saleItems.append(addLine(1, 0.125f));
    sale.saleItems.append(addLine(2, 10.5f));
    EXPECT_NEAR(saleAmount(sale), 0.26 + 21.0, 1e-9);
}

TEST_F(SaleAmountTest, ALineNoLongerStoredCountsNothing)
{
    decimalLength = 2;
    SaleOrder sale;
    sale.saleItems.append(addLine(1, 5));
    const dbReference<SaleItem> gone = addLine(1, 7);
    sale.saleItems.append(gone);
    sale.saleItems.append(dbReference<SaleItem>());
    dbCursor<SaleItem> cursor(dbCursorForUpdate);
    cursor.at(gone);
    cursor.remove();
    EXPECT_NEAR(saleAmount(sale), 5.0, 1e-9);
}

TEST_F(SaleAmountTest, AnEmptySaleIsZero)
{
    EXPECT_EQ(saleAmount(SaleOrder{}), 0.0);
}

} // namespace
