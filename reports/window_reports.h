#pragma once

// The reports of the two report windows: one salesperson's sales line by line with commissions, and one
// product's sale lines. Functions over the database in the calling thread's transaction, which they leave open;
// voided sales count nowhere. User-interface thread only.

#include "reports/sales_reports.h"

struct Employee;

// The line's commission: the employee's percentage of the line, plus the product's commission: a rate of the
// line below 1, else a fixed amount per line that takes the line's sign (a return gives it back).
double lineCommission(int employeePercent, real4 productCommission, real4 quantity, real4 price);

// Every sale of the salesperson in the period, oldest first, with its lines, subtotals, the payment categories'
// amounts and the grand totals.
ReportRun employeeWindowReport(const ReportPeriod& period, dbReference<Employee> employee);

// Every line of the product in the period's sales, oldest first, and a totals row when there is one. Always found
// (no lines: the titles alone, no message).
ReportRun productWindowReport(const ReportPeriod& period, dbReference<Product> product);
