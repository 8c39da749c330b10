#pragma once
// What a stored sale does to the till, the customers' running totals and the stock, and how voiding it, undoing
// the void and changing it move them. A sale's money is its stored amount (shop/sale_amount): voiding takes
// exactly that back and undoing the void puts exactly that back, with no bound at 0, so the two always cancel;
// a change of a stored sale undoes the old sale's effect (its payment category's cash flag, its customer, its
// amount) and applies the new one. The writes go into the calling thread's open transaction; the caller commits.
// User-interface thread; the database open.

#include "engine/db_reference.h"
#include "engine/db_types.h"
#include "shop/records.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The money side of a sale that counts (not voided).
struct SaleMoney
{
    real8 amount = 0;  // the stored amount
    bool cash = false; // its payment category takes cash into the till
    oid_t customer = 0;
};

// How the till and the customers' running totals change.
struct MoneyMoves
{
    real8 till = 0;
    std::vector<std::pair<oid_t, real8>> customers; // each customer once, with the change of its total
};

// The moves that turn the effect `before` into `after`; nullopt stands for a sale that counts nothing (voided).
MoneyMoves saleMoneyMoves(const std::optional<SaleMoney>& before, const std::optional<SaleMoney>& after);

// The sale's money as the file holds it now: its stored amount, its category's cash flag (false for a category
// removed since) and its customer.
SaleMoney saleMoneyOf(const SaleOrder& sale);

// Config's till and the customers' totals move by moves; a customer removed since is passed over.
void applyMoneyMoves(const MoneyMoves& moves);

// Voids the sale (voided true) or undoes its void: `cancel` set, each line's quantity back into its product's
// stock (or out again), and the money moved. A sale already in that state, or removed, is left alone: false.
bool setSaleVoided(dbReference<SaleOrder> sale, bool voided);

// What the sale screen hands back after a stored sale was looked at and closed with OK.
struct StoredSaleChange
{
    dbReference<SaleOrderCategory> category; // null: the sale keeps its category
    dbReference<Customer> customer;
    dbReference<Employee> employee;
    std::string remark;           // Big5
    std::optional<int1> discount; // the percentage the lines are priced at now; none: the sale keeps its own
};

// Stores the change of a sale that is not voided: its category, customer, salesperson, remark and discount, and
// the money moved from `before` (read when the change began, before the screen re-priced its lines) to what the
// sale now counts. The received amount is never below the amount due, as at the save: it becomes the larger of the
// stored one and the amount the lines now make. False, nothing written, for a voided or removed sale.
bool applyStoredSaleChange(dbReference<SaleOrder> sale, const SaleMoney& before, const StoredSaleChange& change);
