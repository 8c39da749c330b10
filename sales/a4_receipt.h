#pragma once
// The A4 receipt: one page of a sale laid out after the ReceiptSetup record, the block of totals under its table,
// and the setup screen's sample page. The layout only draws on a PrintCanvas; printing it is the caller's.
//
// Positions are millimetres from the page's top-left corner; the table's column widths and row height are screen
// pixels (96 dpi). Record texts are Big5; the page's own texts (the sale's) are Unicode. User-interface thread.

#include "shop/records.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <array>

class GridContents;
class PrintCanvas;

inline constexpr int kA4TableColumns = 7;
inline constexpr double kA4ValueRight = 190; // mm: where dates, numbers and totals end

// The item table as the setup screen holds it: its seven column widths (pixels) and the captions in force.
struct A4ReceiptTable
{
    std::array<int, kA4TableColumns> widths{70, 265, 60, 60, 85, 85, 85};
    QStringList captions;
};

// The table's captions in Chinese or in English.
QStringList a4TableCaptions(bool english);

// What a page of a sale shows around its lines.
struct A4ReceiptPage
{
    QString customer; // left out when blank
    QString date;
    QString number; // the sale number, with its page mark on a long sale
    bool voided = false;
};

// The sale's figures under the table, as the sale screen shows them.
struct A4ReceiptTotals
{
    QString orgAmount;
    QString totalAmount;
    QString receive;
    QString change;
    QString payMethod;
    QString employee;
    QString remark; // lines joined by line breaks
};

// Clears the canvas to one page of the setup's size and lays out the page: logo at half its 96-dpi size, names,
// address, footer with the remark heading, title (" (已取消)" or " (VOID)" when voided), the table of `row` rows
// taking lines's rows 1 to `row` (sale-grid columns 1 to 7; missing rows empty), and the customer, date and number
// lines above it. Leaves the canvas font the table's at 12 points, no style. Returns the bottom of the table's
// last row in hundredths of a millimetre.
int layOutA4Receipt(PrintCanvas& canvas, const ReceiptSetup& setup, const A4ReceiptTable& table, const QImage& logo,
                    const GridContents& lines, const A4ReceiptPage& page);

// The block under the table of a printed receipt: totals (a discount line only when the two amounts differ, the
// change line only when there is change), payment and salesperson lines as the setup asks, and the remark under
// the footer.
void drawA4Totals(PrintCanvas& canvas, const ReceiptSetup& setup, int tableBottom, const A4ReceiptTotals& totals);

// The setup screen's sample page: two sample lines (when `row` is 3 or more), sample texts and totals. Returns the
// table's bottom as layOutA4Receipt does.
int layOutA4Sample(PrintCanvas& canvas, const ReceiptSetup& setup, const A4ReceiptTable& table, const QImage& logo);

// The page mark of a sale longer than a page: " (頁: n/m)", or " (PAGE: n/m)" in English.
QString a4PageMark(bool english, int page, int pages);
