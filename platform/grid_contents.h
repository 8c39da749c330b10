#pragma once

// What a printer or an exporter reads of a string grid: the grid as the user sees it, caption row included.
// StringGrid offers it; the print preview and the spreadsheet export take it, so they never touch the widget.

#include <QFont>
#include <QString>

// A read-only view of a string grid. Row 0 is the caption row and data rows follow from 1; column 0 is the
// identifier column, whose width of 1 (below kHiddenColumnWidth) keeps it off the screen and off the page.
// Implementations answer on the user-interface thread only.
class GridContents
{
public:
    // A column narrower than this is not shown; printers leave it out too.
    static constexpr int kHiddenColumnWidth = 5;

    virtual int colCount() const = 0;
    virtual int rowCount() const = 0;                      // the caption row included, so at least 1
    virtual QString cell(int col, int row) const = 0;      // the text as shown; empty outside the grid
    virtual int colWidth(int col) const = 0;               // screen pixels, as the user left it; 0 outside
    virtual Qt::Alignment colAlignment(int col) const = 0; // Qt::AlignLeft or Qt::AlignRight
    virtual int rowHeight() const = 0;                     // screen pixels, every row the same
    virtual QFont cellFont() const = 0;

protected:
    ~GridContents() = default;
};
