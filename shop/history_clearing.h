#pragma once

// Clearing old history: the sales (with their lines), expenses and cash movements dated before a day. Clearing
// removes records and nothing else: the till balance, stock, average costs, customers' totals and packages stay
// as they are. User-interface thread; the database must be open.

#include "engine/db_datetime.h"

#include <QString>

// The clearing grid's data rows, in order (row 1 to 3).
enum class HistoryTable {
    sales = 1,    // SaleOrder, "銷售記錄"
    expenses = 2, // Expense, "雜項支出記錄"
    cash = 3,     // Cash, "現金管理記錄"
};
constexpr int kHistoryTableCount = 3;

// The name the grid and the question show.
QString historyTableName(HistoryTable table);

struct HistoryCount
{
    uint32_t remaining = 0; // records dated from the limit on
    uint32_t cleared = 0;   // records whose stamp lies strictly before the limit (an unset date's -1 does)
};

// The counts of table for limit (00:00 local time of the chosen day). Reads inside the thread's transaction.
HistoryCount countHistory(HistoryTable table, dbDateTime limit);

// Removes the records of table dated strictly before limit, with, for sales, every line they refer to that is
// still a live record; returns how many records of the table went. Changes the thread's transaction only: the
// caller commits, so that all go or none.
uint32_t clearHistory(HistoryTable table, dbDateTime limit);
