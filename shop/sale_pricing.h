#pragma once
// The sale screen's pricing rules that touch no widget: quantity tiers and the order discount's shares.
// Every number is an 8-byte float; callers narrow prices to 4 bytes when they store them.

#include <optional>
#include <span>
#include <vector>

// A quantity tier: `quantity` units sold together for `price`, the price of the whole bundle.
struct PriceTier
{
    double quantity = 0;
    double price = 0;
};

// Which lines a bundle smaller than the rest may price. A new line takes only bundles of a quantity that is not
// nearly 0; a merged line takes any bundle above 0.
enum class TierRule { newLine, mergedLine };

// What `quantity` units cost by the tiers: bundles whose quantity nearly equals the units left win wherever they
// stand; otherwise the largest bundle below the units left (the first of equal ones) is taken, until no bundle
// fits, and the rest costs salePrice each. So 8 units at 10 with 3 for 25 and 2 for 18 cost 25 + 25 + 18 = 68.
// A bundle too small to lower the units left ends the walk: the rest then costs salePrice each.
double tierTotal(double quantity, double salePrice, std::span<const PriceTier> tiers, TierRule rule);

// The unit price of a line of `quantity` units priced by the tiers: tierTotal ÷ quantity.
// REQUIRES: quantity not nearly 0.
double tierUnitPrice(double quantity, double salePrice, std::span<const PriceTier> tiers, TierRule rule);

// A line of the sale as the order discount sees it.
struct LineCharge
{
    double quantity = 0;
    double price = 0; // unit price charged
};

// How an order discount of `discount` off an amount due of `amountDue` is shared by the lines, in order: each
// line but the last takes its part of the discount in proportion to its amount, in whole tenths (a cents digit of
// 6 or more rounding up, 5 or less down), never more than is left; the last line takes what is left. The walk
// stops once nothing (nearly) is left, so the lines after get 0. Returns each line's share of the amount.
// nullopt when the amount due is 0 and a line before the last would need a part of it: nothing can be shared.
std::optional<std::vector<double>> discountShares(std::span<const LineCharge> lines, double discount, double amountDue);
