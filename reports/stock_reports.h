#pragma once

// The stock reports of the report screen, from the Product records alone (no sales, no period): out of stock,
// opening stock, discontinued stock and stock by category. Functions over the database in the calling thread's
// transaction, which they leave open. A missing category or unit shows empty. User-interface thread only.

#include "reports/sales_reports.h"

struct ProductCategory;

// Products whose stock is below their minimum, in table order.
ReportRun outOfStockReport();
// Every product with its opening and current stock, in table order.
ReportRun openingStockReport();
// Products not for sale that still have stock above 0, in table order.
ReportRun discontinuedStockReport();
// One row per category that has products, in category object-id order.
ReportRun categoryStockReport();

// The slow-moving goods: the chosen products (of one category, or all when category is null; only those with
// stock above 0 when stockOnly) whose latest sale, voided ones included, is not later than cutOff. One pass over
// every sale. Never sold shows an empty date.
ReportRun slowMovingReport(dbDateTime cutOff, dbReference<ProductCategory> category, bool stockOnly);
