#include "shop/discount_price.h"

#include <gtest/gtest.h>

namespace {

TEST(DiscountPriceTest, GoesToWholeTenthsWithAFiveRoundingUp)
{
    struct Case
    {
        float salePrice; // as stored: 4 bytes
        int discount;
        double price;
    };
    const Case cases[] = {
        {1.05f, 0, 1.10}, // stored just below 1.05: the nudge still counts the 5
        {1.04f, 0, 1.00},   {1.15f, 0, 1.20}, {0.95f, 0, 1.00},   {100.0f, 10, 90.00}, {99.0f, 15, 84.20}, // 84.15
        {12.34f, 5, 11.70},                                                                                // 11.723
        {10.0f, 100, 0.0},  {2.0f, 0, 2.0},   {-1.05f, 0, -1.00}, // a negative price goes toward zero
        {-1.07f, 0, -1.00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.salePrice << " less " << c.discount << " %");
        EXPECT_NEAR(discountedPrice(c.salePrice, c.discount), c.price, 1e-9);
    }
}

} // namespace
