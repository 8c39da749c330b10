#pragma once
// The sale price of a line after the sale screen's discount percentage.

// salePrice less `discount` percent, in whole tenths: a cents digit of 5 or more rounds up, so
// 1.05 at 0 % gives 1.10.  The cents are nudged like quantityText's, so a 4-byte price held just
// below its decimal (1.05 is stored as 1.04999995) counts as that decimal.  A negative result
// goes to the tenth toward zero.  The product's minimum price is the caller's to apply.
double discountedPrice(double salePrice, int discount);
