#pragma once

// The income and expense report: the period's sales income per payment category with cost and profit, its
// expenses per expense category, the gross profit, and the cash flow from the till balance at the start of the
// period to the one at its end, rolled back from Config `cash` over the later records. Money in cents: sales at
// their stored amounts, expenses and cash movements at their amounts as entered. A function over the database in
// the calling thread's transaction, which it leaves open. User-interface thread only.

#include "reports/sales_reports.h"

// Always found: an empty period still shows every section. A sale without a payment category counts as income
// but not as cash (the till never moved for it).
ReportRun incomeExpenseReport(const ReportPeriod& period);

// Cents of an amount stored as a 4-byte float, read from its shortest decimal form (1234.7, not 1234.69995).
int64_t storedAmountCents(real4 amount);

// The till balance at `end`, in cents: Config `cash` less every later sale of a payment category marked cash,
// plus every later cash-paid expense, less every later cash movement. Voided sales were never in the till.
int64_t tillBalanceCentsAt(const dbDateTime& end);
