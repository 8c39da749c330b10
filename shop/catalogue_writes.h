#pragma once

// The catalogue's writes of money and prices without a window: an expense stored or removed with its move of the
// till, and a bulk change of sale prices. User-interface thread; the database open.

#include "shop/listed_record.h"
#include "shop/records.h"

#include <optional>
#include <string>
#include <vector>

class zorvoDatabase;

// What an expense took from the till: its amount as typed (tillAmount) when it was paid in cash; otherwise 0.
real8 expenseTillShare(const Expense& expense);

// What storing or removing an expense did.
struct ExpenseWrite
{
    oid_t id = 0;            // the expense stored or removed; 0 when the one named no longer lives
    bool drawerOwed = false; // the drawer opens once the caller's commit is on disk
};

// Stores record as a new expense (id 0) or over the stored expense id, and moves the till by what the stored one
// took from it less what record takes. The drawer is owed for a new cash expense and for a change that moved the
// till by 0.01 or more. An expense to change that no longer lives changes nothing (id 0). Writes into the calling
// thread's open transaction; the caller commits or rolls back.
ExpenseWrite storeExpense(oid_t id, const Expense& record);

// Removes the expense id and puts back into the till what it took; the drawer is owed when it was paid in cash.
// One that no longer lives changes nothing (id 0). Writes into the open transaction as storeExpense does.
ExpenseWrite removeExpense(oid_t id);

// Why a bulk price change was refused: the first product whose new price would be below 0 or beyond what the
// 4-byte price holds.
struct PriceChangeRefusal
{
    std::string productName; // Big5
    bool belowZero = false;  // otherwise out of range
};

// What a bulk price change did.
struct PriceChange
{
    std::optional<PriceChangeRefusal> refusal; // nothing was changed
    std::vector<size_t> leftOut;               // places in the list of the products not changed: removed, or
                                               // another product took the id, since they were listed
};

// Changes the sale price of every listed product by amount (priceAfterChange) and commits the prices in db
// together, or none of them when an engine error comes half way. Under the write lock, each product is checked to
// be the one listed (its code) and left out otherwise; every new price is worked out and checked before the first
// is written, so a refusal writes nothing (the transaction is committed empty).
PriceChange changeSalePrices(zorvoDatabase& db, const ListedRows& products, double amount);
