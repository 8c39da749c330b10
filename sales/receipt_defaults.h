#pragma once

// The designed values of the A4 receipt setup, and the receipt setup records a new database starts with.

#include "shop/records.h"

#include <vector>

// A ReceiptSetup holding the A4 setup screen's designed values: texts, positions, 60-byte fonts in the window-text
// colour, a 210 × 145 mm page, ten 20-pixel table rows, the current printer, no logo. Its texts point at storage
// that lives for the whole run.
ReceiptSetup defaultReceiptSetup();

// The first run's receipt records: the roll receipt setup, the A4 receipt setup, and the ColWidth rows of
// the sale screen's line grid (type 0: column 0 width 1, then 70, 265, 60, 60, 85, 85, 85) when it has none.
// Writes in the calling thread's transaction; the caller commits.
void insertFirstRunReceiptSetups();

// The sale screen's line grid widths that go with the A4 table's designed ones: column 0 (the hidden identifier)
// 1, then the table's columns as sale columns 1 to 7.
std::vector<int> designedSaleLineWidths();
