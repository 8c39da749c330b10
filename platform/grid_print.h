#pragma once
// Laying a string grid out on the pages of a PrintCanvas, and the report header above it: what the print preview
// of every list and report, and the A4 receipt's table, draw.
//
// Positions are screen pixels (1/96 inch) from the page's top-left corner, as the callers give them, cut to whole
// pixels; column widths and the row height are the grid's own, not scaled, unless the grid is to fit the page's
// width. A page keeps a 5 mm margin on every side and, above the bottom margin, a footer band one grid row high
// that nothing is printed in. User-interface thread only.

#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>

class GridContents;
class PrintCanvas;

// One cell as the grid printer places it.
struct PrintedCell
{
    int col = 0;
    int row = 0;             // the grid's row: 0 is the caption row, repeated at the top of every page
    int page = 0;            // the canvas page, from 0
    QRectF box;              // millimetres on the page; the cell's full size
    QString text;            // the grid's text
    Qt::Alignment alignment; // left or right, centred vertically
};

// Draws one cell. The default (drawPrintedCell) writes the text in its box with a white pen, so no border shows;
// a hook may draw it and add rules of its own.
using PrintCellHook = std::function<void(PrintCanvas& canvas, const PrintedCell& cell)>;
void drawPrintedCell(PrintCanvas& canvas, const PrintedCell& cell);

struct GridPrintOptions
{
    double x = 50;          // pixels: the grid's left edge on every page
    double y = 130;         // pixels: the grid's top on the first page; later pages start 15 mm from the top
    int lastLeftCol = -1;   // columns after it are right-aligned; -1 stands for the last column (none is)
    PrintCellHook drawCell; // null: drawPrintedCell
    bool breakPages = true; // false: the whole grid on the current page, however long (a receipt's table)
    // A grid reaching past the right margin is scaled as a whole (widths, row height, font) to end at it, so no
    // column is lost off the page.
    bool fitWidth = false;
};

// Page geometry, in whole pixels, of the grid printer.
inline constexpr double kGridPageMarginMm = 5.0;
inline constexpr double kGridBottomCutOffMm = 5.0; // a row reaching below this much above the footer band moves on
inline constexpr double kGridLaterPageTopMm = 15.0;
int millimetresToPixels(double millimetres); // cut to a whole pixel

// The factor a grid of printed width gridPixels starting at x pixels is scaled by to end at the right margin of
// a page pageWidthMm wide: 1 when it fits.
double gridFitScale(double x, double gridPixels, double pageWidthMm);

// Lays grid out from the canvas's current page on, adding pages as needed; the canvas's font and pen are left as
// they were. Column 0 narrower than GridContents::kHiddenColumnWidth takes no room (the identifier column); other
// narrow columns print at their width. Every page after the first starts with the caption row again. A row that
// would reach below the cut-off goes to the next page, but every page holds at least one data row. Returns the
// number of the page (from 0) the grid ends on.
int printGrid(PrintCanvas& canvas, const GridContents& grid, const GridPrintOptions& options);

// The header of a printed list on the canvas's current page: title at 18 points, subtitle at 14 and third at 12
// (the last two only when not blank), each centred on the page width of the current orientation at y 50, 75 and
// 100 pixels, then a double rule from x 50 to the width less 50: at 120/125 with both lines, 100/105 with only the
// subtitle, else 80/85. font gives the face; its size is set per line.
void drawReportHeader(PrintCanvas& canvas, const QString& title, const QString& subtitle, const QString& third,
                      const QFont& font);

// The face of printed headers: 細明體, regular.
QFont reportHeaderFont();
