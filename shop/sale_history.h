#pragma once
// What a stored sale does to the till, the customers' running totals and the stock, and how voiding it, undoing
// the void and changing it move them. A sale's money is its stored amount (shop/sale_amount): voiding takes
// exactly that back and undoing the void puts exactly that back, with no bound at 0, so the two always cancel;
// a change of a stored sale undoes the old sale's effect (its payment category's cash flag, its customer, its
// amount) and applies the new one. The writes go into the calling thread's open transaction; the caller commits.
//
// These writes follow a wait for the user (the list's question, the change screen), and the engine gives a freed
// id to the next new record: so each first checks, in the transaction that writes, that the sale at the id is
// still the one its user saw (a void: its number, time and void state; a change: the whole sale and its lines as
// the screen read them) and otherwise writes nothing. User-interface thread; the database open.

#include "engine/db_reference.h"
#include "engine/db_types.h"
#include "shop/records.h"

#include <QString>

#include <cstdint>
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

// What a user is told when a payment category chosen from a list is gone or is another one now: the cashier
// picks again.
inline const QString kCategoryGoneText = QStringLiteral("這個銷售類別已被另一個程式刪除或更改, 請重新選擇.");
// ... and when the customer chosen for a sale is gone or is another one now.
inline const QString kCustomerGoneText = QStringLiteral("這個客戶已被另一個程式刪除或更改, 請重新選擇.");
// ... and when the salesperson chosen for a sale is gone or is another one now.
inline const QString kEmployeeGoneText = QStringLiteral("這個員工已被另一個程式刪除或更改, 請重新選擇.");

// Whether the payment category at ref is still the record the screen listed under name (Unicode), the customer
// at ref still the one chosen by its code (Big5) and the employee at ref the one chosen by its number: another
// program may have removed any of them since, and the engine gives a freed id to the next new record. Read in the
// calling thread's transaction.
bool categoryIsListed(dbReference<SaleOrderCategory> ref, const QString& name);
bool customerIsChosen(dbReference<Customer> ref, const std::string& code);
bool employeeIsChosen(dbReference<Employee> ref, int4 number);

// What a list row or a question shows a sale by: its number and its time.
struct SaleIdentity
{
    int4 number = 0;
    int64_t time = 0;
    bool operator==(const SaleIdentity&) const = default;
};
SaleIdentity saleIdentity(const SaleOrder& sale);

// How a write after a wait ended.
enum class SaleWrite {
    stored,
    changedElsewhere, // the sale is gone, another took its id, or it is no longer as its user saw it: nothing written
    categoryGone,     // the payment category chosen is gone or is another one now: nothing written
    customerGone,     // the customer chosen is gone or is another one now: nothing written
    employeeGone,     // the salesperson chosen is gone or is another one now: nothing written
};

// Voids the sale (voided true) or undoes its void: `cancel` set, each line's quantity back into its product's
// stock (or out again), and the money moved. Only when the sale at the id is the one asked about (seen) and still
// in the state the question named; otherwise nothing is written (changedElsewhere).
SaleWrite setSaleVoided(dbReference<SaleOrder> sale, const SaleIdentity& seen, bool voided);

// One line of a stored sale as a screen read it.
struct SaleLineSeen
{
    oid_t item = 0;
    oid_t product = 0;
    real4 quantity = 0;
    real4 price = 0;
    bool operator==(const SaleLineSeen&) const = default;
};

// A stored sale as a screen read it before it waited: every field, and its lines (a line removed since reads as
// item 0).
struct SaleSeen
{
    SaleIdentity identity;
    oid_t category = 0;
    oid_t customer = 0;
    oid_t employee = 0;
    std::string remark; // Big5
    int1 discount = 0;
    real4 receive = 0;
    bool cancel = false;
    std::vector<SaleLineSeen> lines;
    bool operator==(const SaleSeen&) const = default;
};
SaleSeen saleSeen(const SaleOrder& sale);

// A line's price as the change screen priced it.
struct SaleLinePrice
{
    oid_t item = 0;
    real4 price = 0;
};

// What the change screen stores of a stored sale.
struct StoredSaleChange
{
    dbReference<SaleOrderCategory> category; // null: the sale keeps its category
    QString categoryName;                    // the chosen category's name as the screen listed it
    dbReference<Customer> customer;
    std::string customerCode; // Big5: the chosen customer's code
    dbReference<Employee> employee;
    int4 employeeNumber = 0;           // the chosen salesperson's number
    std::string remark;                // Big5
    std::optional<int1> discount;      // the percentage the lines are priced at now; none: the sale keeps its own
    std::vector<SaleLinePrice> prices; // the lines re-priced on the screen (a member chosen); empty: as stored
};

// Stores the change of a stored sale that is not voided, once the sale at the id is exactly as seen (the screen's
// read), a chosen category is still the record of that name, a chosen customer the one of that code and a chosen
// salesperson the one of that number: the lines' new
// prices, its category, customer, salesperson, remark and discount, and the money moved from what the sale counted to
// what it counts now. The received amount is never below the amount due, as at the save: it becomes the larger of the
// stored one and the amount the lines now make. Otherwise, and for a voided sale (changedElsewhere), nothing is
// written.
SaleWrite applyStoredSaleChange(dbReference<SaleOrder> sale, const SaleSeen& seen, const StoredSaleChange& change);
