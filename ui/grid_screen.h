#pragma once
// What the list and report screens share in their grid handlers: printing through the print preview, export to a
// spreadsheet and the help page, each a function over the screen's grid and its values (the table below), so a
// screen's handler is one call. Column widths, cell drawing, Enter and double click stay with the screens' bases.
// User-interface thread only; the database is open.

#include "shop/records.h"
#include "ui/grid_export.h"

#include <QString>

class GridContents;
class QWidget;

// Where line 1 of a printed header comes from; line 2 is then the caption or the screen's subject.
enum class HeaderTitle {
    shopName, // shop name / caption / third
    caption,  // caption / the screen's subject (its employee or product) / third
};

// What line 3 of a screen's printed header holds (the screen makes the text).
enum class HeaderThird {
    none,
    period,      // "由" from "至" to: the two dates as short dates, no blanks
    statusPanel, // the text of the status bar's first panel
    reportOwn,   // the report's own line, or none
    saleTotals,  // the period, then the quantity and amount totals of the rows shown (the sale list)
};

// How a screen exports its grid.
enum class GridExportKind {
    sheet,     // exportGridToSheet
    ownWriter, // the screen's own spreadsheet file
    none,
};

inline constexpr int kNoWidthType = -1;        // the screen keeps no widths in ColWidth
inline constexpr int kReportOwnAlignment = -2; // the alignment column is the report's, given at the call
inline constexpr int kNoLandscape = 0;         // the screen prints no grid
inline constexpr int kAlwaysPortrait = 0;      // the pages stay portrait whatever the widths

// One row of the family's table of values.
struct GridScreenValues
{
    int widthType;            // ColWidth type, or kNoWidthType
    bool pickMode;            // serves as a picker: print and export only while its action panel shows
    int landscapeAbove;       // pages turn landscape when the grid's widths add up to more than this
    HeaderTitle title;        // header lines 1 and 2
    HeaderThird third;        // header line 3
    int screenLastLeftCol;    // columns after it drawn right-aligned on screen
    int printLastLeftCol;     // the same on paper; -1: none right-aligned
    bool commitBeforePreview; // ends the read transaction before the preview shows
    GridExportKind exportKind;
    const char* helpPage; // under help/, without ".htm"
};

inline constexpr GridScreenValues kSaleListScreen{kColWidthSaleList,       true,  700, HeaderTitle::shopName,
                                                  HeaderThird::saleTotals, 5,     5,   true,
                                                  GridExportKind::sheet,   "sale"};
inline constexpr GridScreenValues kCustomerListScreen{kColWidthCustomerList,     true,    700, HeaderTitle::shopName,
                                                      HeaderThird::none,         5,       5,   true,
                                                      GridExportKind::ownWriter, "member"};
inline constexpr GridScreenValues kProductListScreen{kColWidthProductList,      true,     700, HeaderTitle::shopName,
                                                     HeaderThird::none,         5,        5,   false,
                                                     GridExportKind::ownWriter, "product"};
inline constexpr GridScreenValues kEmployeeListScreen{kColWidthEmployeeList, true,      700, HeaderTitle::shopName,
                                                      HeaderThird::none,     3,         -1,  true,
                                                      GridExportKind::sheet, "employee"};
inline constexpr GridScreenValues kExpenseListScreen{kColWidthExpenseList,  false,    700, HeaderTitle::shopName,
                                                     HeaderThird::period,   4,        4,   true,
                                                     GridExportKind::sheet, "expense"};
inline constexpr GridScreenValues kCashListScreen{
    kColWidthCashList,    false, kAlwaysPortrait, HeaderTitle::shopName, HeaderThird::none, 4, 4, true,
    GridExportKind::none, "cash"};
inline constexpr GridScreenValues kPriceListScreen{
    kNoWidthType, false, 700,   HeaderTitle::shopName, HeaderThird::statusPanel,
    -1,           3,     false, GridExportKind::sheet, "updatePrice"};
inline constexpr GridScreenValues kReportScreen{kNoWidthType,
                                                false,
                                                701,
                                                HeaderTitle::shopName,
                                                HeaderThird::reportOwn,
                                                kReportOwnAlignment,
                                                kReportOwnAlignment,
                                                false,
                                                GridExportKind::sheet,
                                                "report"};
inline constexpr GridScreenValues kEmployeeReportScreen{kNoWidthType,
                                                        false,
                                                        700,
                                                        HeaderTitle::caption,
                                                        HeaderThird::period,
                                                        kReportOwnAlignment,
                                                        kReportOwnAlignment,
                                                        false,
                                                        GridExportKind::sheet,
                                                        "employeeReport"};
inline constexpr GridScreenValues kProductReportScreen{kNoWidthType,
                                                       false,
                                                       700,
                                                       HeaderTitle::caption,
                                                       HeaderThird::period,
                                                       kReportOwnAlignment,
                                                       kReportOwnAlignment,
                                                       false,
                                                       GridExportKind::sheet,
                                                       "productReport"};
inline constexpr GridScreenValues kSaleChartScreen{kNoWidthType,         false,    kNoLandscape, HeaderTitle::shopName,
                                                   HeaderThird::none,    -1,       -1,           false,
                                                   GridExportKind::none, "anaylse"};

// The texts a screen gives its printed header.
struct GridPrintTexts
{
    QString caption;                       // the window's caption
    QString subject;                       // HeaderTitle::caption screens: the text of their employee or product box
    QString third;                         // empty for none
    int lastLeftCol = kReportOwnAlignment; // the report's own alignment column; otherwise the values' is used
};

// The "由" from "至" to line of a period.
QString periodLine(const QString& fromDate, const QString& toDate);

// The preview's pages turn landscape when the grid's widths (column 0 included) add up to more than the threshold.
bool printsLandscape(const GridScreenValues& values, const GridContents& grid);

// "列印": the preview over owner with the header (the shop name read from Config where the values say so) and the
// grid at x 50 and y 130, or 150 with a third line; commits first where the values say so, then shows it modally.
// The caller has checked pick mode.
void printGridScreen(const GridScreenValues& values, const GridContents& grid, const GridPrintTexts& texts,
                     QWidget* owner);

// "輸出": by the values' export kind (sheet only; the other kinds are the screen's own).
void exportGridScreen(const GridScreenValues& values, const GridContents& grid, QWidget* owner,
                      SheetRows rows = SheetRows::withCaptions);

// "說明": the screen's page under the root directory's help folder, when it exists; nothing otherwise.
void helpGridScreen(const GridScreenValues& values);

// The shop name of the first Config record, or empty when there is none.
QString shopName();
