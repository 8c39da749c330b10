/*
 * Keeps a sale's lines in memory and applies the pricing rules to them. add checks stock, raises a
 * price to the minimum, merges into a line of equal product and price and prices it by tiers;
 * change, remove and the two discounts rewrite lines in place. Each line-changing method here
 * except clear ends in dueChanged, which resets the received amount to the new amount due. So
 * takeReceived has to come after the last line change.
 */
#include "shop/sale_basket.h"

#include "shop/discount_price.h"
#include "shop/number_text.h"
#include "shop/sale_amount.h"

#include <algorithm>

namespace {

// Binary fractions of 4-byte quantities and prices stay far below this; a hundredth of what a quantity text shows.
constexpr double kBinaryFraction = 0.0001;

} // namespace

double BasketLine::listAmount() const
{
    return saleLineAmount(quantity, salePrice);
}

double BasketLine::chargedAmount() const
{
    return saleLineAmount(quantity, price);
}

bool stockCovers(double stock, double quantity)
{
    // The margin lets a stock left just under the quantity by float error still cover it: stock
    // 0.2999992 plus 0.0001 is 0.3000992, which is at least 0.3.
    return stock + kBinaryFraction >= quantity;
}

real4 scanPrice(real4 salePrice, int discount)
{
    // Example: salePrice 100 and discount 15 give 100 × 85 × 0.01 = 85, narrowed to real4 only at
    // the end.
    return real4(double(salePrice) * double(100 - discount) * 0.01);
}

std::optional<TakenLine> SaleBasket::add(BasketProduct& product, real4 quantity, real4 price, real4 averageCost)
{
    if (!allowNegative && !stockCovers(product.stock, quantity))
        return std::nullopt;
    // A minimum of 0 or less means none; otherwise a lower price is raised to it before the tier
    // and merge checks, so merging compares the raised price.
    if (product.minPrice > 0 && product.minPrice > price)
        price = product.minPrice;
    // The tiers price a line only while its price is the sale price (no percentage, no minimum price).
    const bool tiered = !product.tiers.empty() && price == product.salePrice;
    TakenLine taken;
    taken.quantity = quantity;
    // Lines match on exact real4 price, so a line whose price the tiers already changed is matched
    // only by an add at that tier price.
    const auto same = std::find_if(m_lines.begin(), m_lines.end(), [&](const BasketLine& line) {
        return line.product == product.ref && line.price == price;
    });
    if (same != m_lines.end()) {
        same->quantity += quantity;
        same->salePrice = product.salePrice;
        // The merged line is re-priced from its whole new quantity under the mergedLine rule; a
        // quantity netting to about zero keeps its old price, since tierUnitPrice divides by the
        // quantity.
        if (tiered && !nearlyEqual(same->quantity, 0))
            same->price = real4(tierUnitPrice(same->quantity, product.salePrice, product.tiers, TierRule::mergedLine));
        taken.index = std::size_t(same - m_lines.begin());
        taken.merged = true;
        taken.unitPrice = same->price;
    } else {
        if (tiered && !nearlyEqual(quantity, 0))
            price = real4(tierUnitPrice(quantity, product.salePrice, product.tiers, TierRule::newLine));
        BasketLine line;
        line.product = product.ref;
        line.code = product.code;
        line.name = product.name;
        line.unit = product.unit;
        line.salePrice = product.salePrice;
        line.minPrice = product.minPrice;
        line.quantity = quantity;
        line.price = price;
        line.averageCost = averageCost;
        m_lines.push_back(std::move(line));
        taken.index = m_lines.size() - 1;
        taken.unitPrice = price;
    }
    product.stock -= quantity;
    dueChanged();
    return taken;
}

void SaleBasket::change(std::size_t index, BasketProduct& product, real4 price, real4 quantity)
{
    BasketLine& line = m_lines.at(index);
    line.price = price;
    line.salePrice = product.salePrice;
    // The dialog shows the quantity to hundredths; a quantity it shows unchanged stays as it was, stock and all.
    if (!nearlyEqual(quantity, line.quantity)) {
        // The stock gets back the old quantity and loses the new one: a change from 3 to 5 takes 2
        // more from stock.
        product.stock += double(line.quantity) - double(quantity);
        line.quantity = quantity;
    }
    dueChanged();
}

void SaleBasket::remove(std::size_t index, BasketProduct& product)
{
    const BasketLine& line = m_lines.at(index);
    // Returned units are averaged into the cost by quantity: stock 4 at cost 10 plus 2 returned at
    // 13 gives (40 + 26) / 6 = 11. When the stock after the return is about zero, the line's cost
    // is taken as is, with no division.
    const double stockAfter = double(line.quantity) + product.stock;
    if (nearlyEqual(stockAfter, 0))
        product.averageCost = line.averageCost;
    else
        product.averageCost =
            (product.stock * product.averageCost + double(line.quantity) * line.averageCost) / stockAfter;
    product.stock += line.quantity;
    m_lines.erase(m_lines.begin() + std::ptrdiff_t(index));
    dueChanged();
}

void SaleBasket::applyPercentage(int percentage)
{
    for (BasketLine& line : m_lines) {
        line.price = real4(discountedPrice(line.salePrice, percentage));
        if (line.minPrice > 0 && line.minPrice > line.price)
            line.price = line.minPrice;
    }
    dueChanged();
}

bool SaleBasket::applyAmount(double amount)
{
    std::vector<LineCharge> charges;
    for (const BasketLine& line : m_lines)
        charges.push_back({line.quantity, line.price});
    const std::optional<std::vector<double>> shares = discountShares(charges, amount, amountDue());
    if (!shares)
        return false;
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (!nearlyEqual((*shares)[i], 0))
            m_lines[i].price = real4(m_lines[i].price - (*shares)[i] / m_lines[i].quantity);
    dueChanged();
    return true;
}

void SaleBasket::append(BasketLine line)
{
    m_lines.push_back(std::move(line));
    dueChanged();
}

void SaleBasket::clear()
{
    m_lines.clear();
    m_received = 0;
}

double SaleBasket::amountDue() const
{
    double sum = 0;
    for (const BasketLine& line : m_lines)
        sum += line.chargedAmount();
    return sum;
}

double SaleBasket::listTotal() const
{
    double sum = 0;
    for (const BasketLine& line : m_lines)
        sum += line.listAmount();
    return sum;
}

double SaleBasket::count() const
{
    double sum = 0;
    for (const BasketLine& line : m_lines)
        sum += line.quantity;
    return sum;
}

bool SaleBasket::takeReceived(double amount)
{
    constexpr double kCentTolerance = 0.01 + 1e-9;
    // Example: due 12.30 and typed 12.29 give −0.01, within the tolerance, so 12.29 is kept and
    // change shows −0.01. Typed 12.28 is refused, and received goes back to 12.30.
    const double shown = roundValue(amount);
    const bool enough = shown - amountDue() >= -kCentTolerance;
    m_received = enough ? shown : amountDue();
    return enough;
}
