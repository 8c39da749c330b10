#pragma once

// The rules of the price list without its window: the search condition from its filters, and the new sale price
// of a bulk change. Pure functions; safe on any thread.

#include <QString>

#include <array>
#include <optional>
#include <string>

// One range filter: its two boxes as typed.
struct PriceRange
{
    QString from;
    QString to;
};

// The filters as typed; categoryName in Big5, empty for "所有". Ranges in screen order: purchase (average
// cost), sale price, stock, profit.
struct PriceListFilter
{
    std::string categoryName;
    std::array<PriceRange, 4> ranges;
};

// The search condition, or the box that holds no number.
struct PriceListCondition
{
    std::string text;        // empty: every product
    int badRange = -1;       // the range of the box that is not a number, -1 when none
    bool badFromBox = false; // that box is the range's "from" box
    QString message;         // "<box>必須是數值." naming it
};

// The category filter as a quoted text element, then each range whose two boxes are both filled, both ends
// included, joined by "and". The boxes are read as numbers and written as numbers, never pasted; a filled box
// that is not a number gives badRange and its message instead of a condition.
PriceListCondition priceListCondition(const PriceListFilter& filter);

// The sale price after a change by amount: the stored 4-byte price's own shortest decimal plus the amount, so
// that 12.5 + 2 is 14.5 exactly and repeated changes do not drift. Computed in 8 bytes; the caller stores it.
double priceAfterChange(float salePrice, double amount);
