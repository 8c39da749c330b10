#include "shop/sale_pricing.h"

#include "shop/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

double tierTotal(double quantity, double salePrice, std::span<const PriceTier> tiers, TierRule rule)
{
    double total = 0;
    double remaining = quantity;
    while (!nearlyEqual(remaining, 0)) {
        double best = -1;
        double bestPrice = 0;
        bool exact = false;
        for (const PriceTier& tier : tiers) {
            if (nearlyEqual(tier.quantity, remaining)) {
                total += tier.price;
                remaining = 0;
                exact = true;
                break;
            }
            if (tier.quantity < remaining && tier.quantity > best) {
                best = tier.quantity;
                bestPrice = tier.price;
            }
        }
        if (exact)
            break;
        const bool usable = best > 0 && (rule == TierRule::mergedLine || !nearlyEqual(best, 0));
        // A bundle lost in the rounding of the units left would never end the walk.
        if (usable && remaining - best < remaining) {
            total += bestPrice;
            remaining -= best;
        } else {
            total += salePrice * remaining;
            remaining = 0;
        }
    }
    return total;
}

double tierUnitPrice(double quantity, double salePrice, std::span<const PriceTier> tiers, TierRule rule)
{
    return tierTotal(quantity, salePrice, tiers, rule) / quantity;
}

namespace {

// The share to whole tenths: the cents digit 6 or more rounds up. The cents are nudged by a hundredth of a cent
// toward the larger magnitude, so that a share held just below its decimal in binary counts as that decimal.
double shareInTenths(double share)
{
    const double nudged = std::clamp(share + std::copysign(0.0001, share), -9.0e16, 9.0e16);
    std::int64_t cents = static_cast<std::int64_t>(nudged * 100);
    const std::int64_t r = cents % 10; // takes the sign of cents
    cents = r >= 6 ? cents - r + 10 : cents - r;
    return static_cast<double>(cents) * 0.01;
}

} // namespace

std::optional<std::vector<double>> discountShares(std::span<const LineCharge> lines, double discount, double amountDue)
{
    std::vector<double> shares(lines.size(), 0.0);
    double remaining = discount;
    for (std::size_t i = 0; i < lines.size() && !nearlyEqual(remaining, 0); ++i) {
        if (i + 1 == lines.size()) {
            shares[i] = remaining;
            remaining = 0;
            break;
        }
        if (amountDue == 0)
            return std::nullopt;
        double share = shareInTenths(lines[i].quantity * (lines[i].price * discount) / amountDue);
        if (remaining >= share) {
            remaining -= share;
        } else {
            share = remaining;
            remaining = 0;
        }
        shares[i] = share;
    }
    return shares;
}
