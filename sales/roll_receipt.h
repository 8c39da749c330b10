#pragma once
// The roll receipt: one copy of a sale laid out on a narrow roll page after the one POSReceiptSetup record, and
// the sample receipt of its setup screen. The layout only draws on a PrintCanvas; printing it, and the
// messages around it, are the caller's.
//
// Every position is in millimetres from the page's top-left corner; column widths and the row height of the
// item table are screen pixels (96 dpi). Texts here are Big5 bytes, as the records and the sale screen hold
// them; they become Unicode only on the canvas. User-interface thread only.

#include "platform/print_output.h"
#include "shop/records.h"

#include <string>
#include <string_view>
#include <vector>

class PrintCanvas;

// One line of the sale as the sale screen's line grid shows it.
struct RollReceiptLine
{
    std::string itemNumber;  // the product's code
    std::string productName; // wrapped on the receipt at the setup's charCount bytes
    std::string quantity;    // quantityText of the quantity
    std::string amount;      // roundText of the charged amount
};

// The sale as the sale screen shows it: texts as shown, all Big5.
struct RollReceiptSale
{
    std::string saleNumber;
    std::string dateText;    // the sale's date and time in the user's regional format
    std::string totalAmount; // the amount due
    std::string receive;     // the amount received
    std::string change;
    std::string payMethod;  // the payment category's pay-method text
    std::string employee;   // the salesperson's name
    std::string customer;   // empty when the sale has no customer
    bool cancelled = false; // a voided sale reprinted: " (已取消)" follows the title
    std::vector<RollReceiptLine> lines;
};

// Clears the canvas and lays out one copy of the sale on one page pageWidth wide and as long as the receipt:
// the header texts, the date and sale number, the item table, the totals, payment, salesperson, customer and
// footer. REQUIRES: the sale has at least one line (the sale screen refuses to print an empty sale first).
void layOutRollReceipt(PrintCanvas& canvas, const POSReceiptSetup& setup, const RollReceiptSale& sale);

// Clears the canvas and lays out the setup screen's sample receipt: one sample line, sample texts, the
// setup's header, table and footer.
void layOutRollReceiptSample(PrintCanvas& canvas, const POSReceiptSetup& setup);

// Prints the laid-out receipt to the setup's printer (an index into the printer names sorted by name; outside
// that list, the default printer).
PrintStatus printRollReceipt(const PrintCanvas& canvas, const POSReceiptSetup& setup);

// The copies a saved sale prints by itself: Setting's printCount (at least 1) when automatic printing is
// ticked, else none. The print action prints one copy.
int automaticReceiptCopies(const Setting& setting);

// The setup record of a new database: the setup screen's designed values, with the printer index of the
// current printer (-1 when there is no printer).
POSReceiptSetup defaultPOSReceiptSetup();

// The bytes per product-name row the receipt wraps at, from the stored charCount: an entry below 9 counts as
// 10, as the setup screen shows it.
int receiptCharCount(int1 stored);

// What the setup stores for a typed bytes-per-row entry: at least 10, and at most 127, the most its one signed
// byte holds.
int1 storedCharCount(int entry);

// The lines of a memo text (footer, address): CR LF, LF or CR ends a line; a break at the very end adds no
// empty line. The lines point into text.
std::vector<std::string_view> memoLines(std::string_view text);
