#pragma once
// A sale as numbers: its lines, their pricing, merging and stock, both order discounts, the totals, the amount
// received and the change. No widget and no database: the sale screen keeps one, stores every line and stock it
// changes, and shows it; sale history, packages and the receipts read the same lines. Every figure shown comes
// from the lines as shown (a line's amounts rounded as the money texts round them), so totals, receipt and stored
// amount agree. Computations run in 8-byte floats; prices and quantities are narrowed to 4 bytes where a line
// keeps them, as the SaleItem stores them. Texts are Big5, as stored.

#include "engine/db_record.h"
#include "engine/db_types.h"
#include "shop/sale_pricing.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What the rules read of a product, and the stock and cost they move.
struct BasketProduct
{
    oid_t ref = 0;
    std::string code, name, unit;
    real4 salePrice = 0;
    real4 minPrice = 0; // 0 or less: none
    real8 stock = 0;
    real8 averageCost = 0;
    std::vector<PriceTier> tiers;
};

struct BasketLine
{
    oid_t item = 0; // the SaleItem holding the line; 0 until it is stored
    oid_t product = 0;
    std::string code, name, unit;
    real4 salePrice = 0; // the product's, when the line was made or shown
    real4 minPrice = 0;
    real4 quantity = 0;
    real4 price = 0;       // unit price charged
    real4 averageCost = 0; // the product's cost when the line was made

    double listAmount() const;    // quantity × sale price as the row shows it
    double chargedAmount() const; // quantity × price as the row shows it
};

// Whether the stock covers a quantity. A quantity equal to the stock as shown is covered: a stock left by binary
// fractions just below it (20.5 - 20.2 leaves 0.2999992) still sells 0.3.
bool stockCovers(double stock, double quantity);

// The price of a scanned line: salePrice less `discount` percent, computed in 8 bytes and narrowed once.
real4 scanPrice(real4 salePrice, int discount);

// Where a line went.
struct TakenLine
{
    std::size_t index = 0;
    bool merged = false;
    real4 quantity = 0;  // what this call added
    real4 unitPrice = 0; // the line's unit price afterwards
};

class SaleBasket
{
public:
    bool allowNegative = false; // the stock may go below 0

    const std::vector<BasketLine>& lines() const { return m_lines; }
    std::size_t size() const { return m_lines.size(); }
    bool empty() const { return m_lines.empty(); }
    void setItem(std::size_t index, oid_t item) { m_lines.at(index).item = item; }

    // A new line: the stock check (nullopt: refused, nothing changed), the minimum price, then merged into the
    // first line of the same product at exactly the same price or appended; the tiers price it while its price
    // is the sale price. product's stock goes down by the quantity.
    std::optional<TakenLine> add(BasketProduct& product, real4 quantity, real4 price, real4 averageCost);

    // A line taken as entered: no stock check, minimum price or tiers. The stock follows a quantity that changed
    // by more than the dialog shows.
    void change(std::size_t index, BasketProduct& product, real4 price, real4 quantity);

    // Removes a line; its units go back to stock at the cost they left at.
    void remove(std::size_t index, BasketProduct& product);

    // Every line priced afresh from its sale price at the percentage, in whole tenths, the minimum price kept.
    void applyPercentage(int percentage);

    // An amount off the sale, shared by the lines in proportion to their amounts. False when the amount due is 0
    // and there is nothing to share it by: no line changes.
    bool applyAmount(double amount);

    // Lines of a stored sale or a test's fixture, appended without rules.
    void append(BasketLine line);
    void clear();

    double amountDue() const; // the sum of the charged amounts as shown
    double listTotal() const; // the sum of the amounts at sale prices as shown
    double count() const;     // the sum of the quantities

    // The amount received follows the amount due until the cashier confirms another, and again whenever the
    // amount due changes; so the change never shows a figure left from an earlier amount.
    double received() const { return m_received; }
    double change() const { return m_received - amountDue(); }
    // The cashier's amount: taken when short by a cent at most (the comparison allows for binary fractions);
    // otherwise refused, the received amount back to the amount due.
    bool takeReceived(double amount);
    void setReceived(double amount) { m_received = amount; } // a stored sale's

private:
    void dueChanged() { m_received = amountDue(); }

    std::vector<BasketLine> m_lines;
    double m_received = 0;
};
