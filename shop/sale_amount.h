#pragma once
// The money of a sale. A sale's stored amount is what its receipt shows as the total: the sum of its line
// amounts as shown, each the charged amount rounded as the money texts round it (roundValue, so it follows
// decimalLength). The till, the customer's running total and a void all move by exactly that amount, and the
// sale screen's amount due shows it. User-interface thread (decimalLength, and the database for saleAmount).

#include "engine/db_types.h"

struct SaleOrder;

// The charged amount of one line as its row shows it: roundValue(quantity x price), in 8-byte arithmetic.
real8 saleLineAmount(real4 quantity, real4 price);

// The sale's stored amount: the sum of saleLineAmount over its lines, read in the calling thread's transaction.
// A line that no longer exists counts nothing. REQUIRES: the database open.
real8 saleAmount(const SaleOrder& sale);
