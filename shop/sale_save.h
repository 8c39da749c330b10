#pragma once
// Saving a new sale from the sale screen, as plain data: what the screen shows goes in as a draft, and either
// the stored sale or the reason it was refused comes out. The screen prints its receipts between the check and
// the save, so both are offered: the check alone, and the save, which checks again and then writes and commits.
//
// A number the screen proposed and its user left alone is no choice of the user's: when another till stored a sale
// under it meanwhile, the sale takes the first number free from the next one (settleSaleDraft), and only a number
// the user typed is refused as taken. The screen's sale holds the write lock from its first line, so the number
// settled at the check before the receipts print is still free at the save that follows in the same transaction.

#include "shop/records.h"

#include <QString>

#include <optional>
#include <string>
#include <variant>
#include <vector>

class zorvoDatabase;

// What the sale screen holds when "儲存 F8" is pressed.
struct SaleDraft
{
    std::string number;                      // the sale number as shown
    bool numberProposed = false;             // the screen proposed it and the user left it alone
    dbDateTime date;                         // when the sale is saved
    dbReference<Customer> customer;          // null when none
    std::string customerCode;                // Big5: its code when it was chosen
    dbReference<Employee> salesperson;       // null when none
    int4 salespersonNumber = 0;              // its number when it was chosen
    dbReference<SaleOrderCategory> category; // the chosen payment category; null when none is chosen
    QString categoryName;                    // its name as the screen listed it
    std::string discount;                    // the discount percentage as typed
    double received = 0;                     // the amount received as typed
    QString remark;
    std::vector<oid_t> lines;   // the sale's SaleItem rows, in the grid's order
    std::vector<int> colWidths; // the line grid's column widths, column 0 first
};

// Why a draft is not saved. field names the control the screen takes the cashier to.
struct SaleRefusal
{
    enum class Field {
        category,
        customer,
        number,
        lines,
        discount,
        numberTaken,
        remark,
        salesperson,
    };
    Field field;
    QString message;
};

struct StoredSale
{
    int4 number = 0;                // the number stored (a proposed one renewed when it was taken)
    real8 amount = 0;               // the sale's stored amount (saleAmount)
    std::optional<int4> nextNumber; // Setting's next number when the save moved it past this sale's
};

// The first refusal of the draft, in the order the save checks: a chosen category, a number, at least one line,
// the discount, a typed number not stored yet (a proposed one that is stored is renewed instead), the chosen
// category still the record of the name listed (another program may have removed it, or given its id to another,
// since the screen listed it: the cashier picks again), the customer still the one of the code chosen and the
// salesperson the one of the number chosen (the same), a remark Big5 can hold. nullopt when it may be saved. A number
// that is no number throws the conversion error (std::invalid_argument) once every check passed. Reads in the
// calling thread's transaction.
std::optional<SaleRefusal> saleDraftRefusal(const SaleDraft& draft);

// The same checks; when they pass and draft's number is a proposed one that a stored sale has now, draft.number
// becomes the first number no sale has, from Setting's next number on (or the one after it, without Setting).
std::optional<SaleRefusal> settleSaleDraft(SaleDraft& draft);

// Checks and settles the draft as settleSaleDraft does, then writes the sale in the open transaction, with its lines as
// the screen stored them: the till (cash categories only), the SaleOrder, the next sale number (moved past this one,
// never back), the customer's running total and the line grid's widths (rows for columns the draft lacks stay),
// and commits them in one step (db is the database of the calling thread's transaction). The till and the customer move
// by the sale's amount; the received amount stored is at least that. When an engine error stops the writes half way,
// the whole transaction is rolled back (the sale's lines with it) and the error goes on.
std::variant<StoredSale, SaleRefusal> saveSale(zorvoDatabase& db, const SaleDraft& draft);
