/*
 * Turns the price list's typed filters into a query condition and computes a bulk price change.
 * priceListCondition starts from the category test and appends one bounded clause per fully filled
 * range, in kRangeFields order; the first box readNumber rejects ends the walk with an empty text
 * and a message.
 */
#include "shop/price_list.h"

#include "engine/db_quote.h"
#include "shop/field_number.h"
#include "shop/number_text.h"

namespace {

struct RangeField
{
    const char* expression; // what the range bounds
    const char* fromLabel;
    const char* toLabel;
};

const RangeField kRangeFields[4] = {
    {"averagePrice", "採購金額由", "採購金額至"},
    {"salePrice", "銷售金額由", "銷售金額至"},
    {"totalQuantity", "現存量由", "現存量至"},
    {"salePrice-averagePrice", "利潤由", "利潤至"},
};

// A number as the query language reads it; a negative one in parentheses, so no operator runs into its sign.
std::string numberLiteral(double value)
{
    const std::string text = generalText(value);
    return value < 0 ? "(" + text + ")" : text;
}

} // namespace

PriceListCondition priceListCondition(const PriceListFilter& filter)
{
    PriceListCondition condition;
    std::string& text = condition.text;
    if (!filter.categoryName.empty())
        text = "category.name=" + dbQuoteText(filter.categoryName);
    for (int r = 0; r < 4; ++r) {
        const PriceRange& range = filter.ranges[size_t(r)];
        if (range.from.isEmpty() || range.to.isEmpty())
            continue; // a range is used only with both ends
        const std::optional<double> from = readNumber(range.from);
        const std::optional<double> to = readNumber(range.to);
        if (!from || !to) {
            // Only the first bad range is reported; with both boxes bad the from box is named, as
            // from is tested first.
            condition.badRange = r;
            condition.badFromBox = !from;
            condition.message = QString::fromUtf8(from ? kRangeFields[r].toLabel : kRangeFields[r].fromLabel) +
                                QStringLiteral("必須是數值.");
            condition.text.clear();
            return condition;
        }
        const std::string field = kRangeFields[r].expression;
        // Appends field>=from and field<=to, both ends included; for profit the field is the
        // expression salePrice-averagePrice. A from above to is kept as typed, so no row matches.
        text += (text.empty() ? "" : " and ") + field + ">=" + numberLiteral(*from) + " and " + field +
                "<=" + numberLiteral(*to);
    }
    return condition;
}

double priceAfterChange(float salePrice, double amount)
{
    // The float passes through generalText so the amount is added to the price as its decimal text
    // reads.
    return textToFloat(generalText(salePrice)) + amount;
}
