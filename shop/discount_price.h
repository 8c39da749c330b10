#pragma once
// The sale screen's discount percentage: what it may be, and the price of a line after it.

#include <optional>
#include <string_view>

// The percentage in text: a whole number from 0 to 100, blanks at either end allowed; nothing for any other text.
// Beyond 100 every line would be priced below zero (and the sale's one-byte field would wrap); below 0 the
// customer would pay more than the sale price.
std::optional<int> discountPercentage(std::string_view text);

// salePrice less `discount` percent, in whole tenths: a cents digit of 5 or more rounds up, so
// 1.05 at 0 % gives 1.10.  The cents are nudged like quantityText's, so a 4-byte price held just
// below its decimal (1.05 is stored as 1.04999995) counts as that decimal.  A negative result
// goes to the tenth toward zero.  The product's minimum price is the caller's to apply.
double discountedPrice(double salePrice, int discount);
