#pragma once

// The sales reports of the report screen, each a function over the database that returns its table: customer
// sales (all lines, or one product's), product sales, payment categories, employee sales and commission, the
// sales detail and a customer's statement. They read in the calling thread's transaction and leave ending it to
// the caller; voided sales count nowhere. Money totals add the line amounts as shown, in cents, so they equal the
// stored sale amounts. Engine errors arrive as dbException. User-interface thread only.

#include "reports/report_kit.h"

#include <optional>

struct Customer;
struct Product;

// A report's table, and whether its main selection found anything (else the screen shows "沒有資料.").
struct ReportRun
{
    bool found = false;
    ReportTable table;
};

// Which sales the product sales report counts: every sale, the sales without a customer (a null reference) or
// one customer's.
using CustomerFilter = std::optional<dbReference<Customer>>;

// One row per customer, sales without a customer first as "非客戶"; only lines of `product` when it is not null.
ReportRun customerSalesReport(const ReportPeriod& period, dbReference<Product> product);
// One row per product sold, in object-id order, with the totals row.
ReportRun productSalesReport(const ReportPeriod& period, const CustomerFilter& customer);
// One row per payment category used, in object-id order; the received and outstanding columns are width 0.
ReportRun paymentCategoryReport(const ReportPeriod& period);
// One row per salesperson, sales without one first as "非員工", with sales and product commissions.
ReportRun employeeSalesReport(const ReportPeriod& period);

enum class DetailOrder { date, employee };
// Every sale with its lines and totals, the payment categories' totals and the grand totals.
ReportRun salesDetailReport(const ReportPeriod& period, DetailOrder order);
// One customer's sales oldest first with their lines, subtotals and the grand total.
ReportRun customerStatement(const ReportPeriod& period, dbReference<Customer> customer);
