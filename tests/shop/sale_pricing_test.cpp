// Quantity tiers and the order discount's shares, without a screen.
#include "shop/sale_pricing.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The expected total is for the case's quantity at a unit sale price of 10, the price the test
// passes in.
struct TierCase
{
    const char* what;
    double quantity;
    std::vector<PriceTier> tiers;
    TierRule rule;
    double total;
};

// Worked examples: 8 is 25 + 25 + 18 = 68, and 4 is one bundle of 25 plus one unit at 10, giving
// 35. For 0.02 against a 0.004 bundle, a new line pays 0.02 × 10, while a merged line takes five
// free bundles.
const TierCase kTierCases[] = {
    {"8 by 3/25, 3/25, 2/18", 8, {{3, 25}, {2, 18}}, TierRule::newLine, 68},
    {"4: one bundle, one at the sale price", 4, {{3, 25}}, TierRule::newLine, 35},
    {"3: the bundle", 3, {{3, 25}}, TierRule::mergedLine, 25},
    {"2: below the bundle", 2, {{3, 25}}, TierRule::mergedLine, 20},
    {"an exact fit wins over a larger greedy start", 5, {{3, 25}, {5, 40}}, TierRule::newLine, 40},
    {"the first of equal bundles counts", 4, {{3, 25}, {3, 24}}, TierRule::newLine, 35},
    {"no tiers", 2.5, {}, TierRule::newLine, 25},
    {"a new line takes no bundle of nearly 0", 0.02, {{0.004, 0}}, TierRule::newLine, 0.2},
    {"a merged line takes any bundle above 0", 0.02, {{0.004, 0}}, TierRule::mergedLine, 0},
    {"a bundle lost in rounding ends the walk", 1, {{1e-30, 0}}, TierRule::mergedLine, 10},
    {"bundles of 0 or less never count", 2, {{0, 1}, {-1, 1}}, TierRule::mergedLine, 20},
};

TEST(SalePricingTest, TierTotals)
{
    for (const TierCase& c : kTierCases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(tierTotal(c.quantity, 10, c.tiers, c.rule), c.total, 1e-9);
    }
    const std::vector<PriceTier> tiers{{3, 25}, {2, 18}};
    // The unit price is the tier total divided by the quantity: 68 / 8 = 8.5 and 35 / 4 = 8.75.
    EXPECT_DOUBLE_EQ(tierUnitPrice(8, 10, tiers, TierRule::newLine), 8.5);
    EXPECT_DOUBLE_EQ(tierUnitPrice(4, 10, std::vector<PriceTier>{{3, 25}}, TierRule::newLine), 8.75);
}

struct ShareCase
{
    const char* what;
    std::vector<LineCharge> lines;
    double discount;
    double amountDue;
    std::vector<double> shares;
};

// Here each share is the discount times the line's quantity × price over the amount due. For
// example, 15.5 / 100 × 10 = 1.55 is cut to 1.5, while 90 / 50 × 5 = 9 is held to the 5 that is
// left. In every case the last line takes whatever remains.
const ShareCase kShareCases[] = {
    {"in proportion, the last takes the rest", {{1, 60}, {1, 40}}, 10, 100, {6, 4}},
    {"tenths cut, the rest to the last", {{1, 33.33}, {1, 33.33}, {1, 33.34}}, 10, 100, {3.3, 3.3, 3.4}},
    {"a cents digit of 5 rounds down", {{1, 15.5}, {1, 84.5}}, 10, 100, {1.5, 8.5}},
    {"a cents digit of 6 rounds up", {{1, 15.6}, {1, 84.4}}, 10, 100, {1.6, 8.4}},
    {"a 4-byte 0.16 counts as 0.16", {{1, double(0.16f)}, {1, 1}}, 1, 1, {0.2, 0.8}},
    {"never more than is left", {{1, 90}, {1, 10}}, 5, 50, {5, 0}},
    {"quantities weigh in", {{3, 10}, {1, 20}}, 5, 50, {3, 2}},
    {"nothing to share", {{1, 60}, {1, 40}}, 0.001, 0, {0, 0}},
    {"one line takes it all, even of 0 due", {{2, 0}}, 10, 0, {10}},
};

TEST(SalePricingTest, DiscountShares)
{
    for (const ShareCase& c : kShareCases) {
        SCOPED_TRACE(c.what);
        const auto shares = discountShares(c.lines, c.discount, c.amountDue);
        // Every case is expected to give shares, one for each line, in line order.
        ASSERT_TRUE(shares.has_value());
        ASSERT_EQ(shares->size(), c.shares.size());
        for (std::size_t i = 0; i < c.shares.size(); ++i)
            EXPECT_NEAR((*shares)[i], c.shares[i], 1e-9) << "line " << i;
    }
}

TEST(SalePricingTest, NoSharesOfAnAmountDueOf0OverSeveralLines)
{
    // Here two lines of +5 and -5 leave 0 due. Unlike the single line above, the discount of 10
    // cannot be shared over them.
    EXPECT_FALSE(discountShares(std::vector<LineCharge>{{1, 5}, {1, -5}}, 10, 0).has_value());
}

} // namespace
