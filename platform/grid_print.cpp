/*
 * Prints a GridContents onto a PrintCanvas as rows of text boxes, caption row first. printGrid may
 * shrink the grid to the page width with gridFitScale and sets a font shrunk by the same factor.
 * It runs a GridPrinter and restores the canvas font afterwards. GridPrinter lays columns out with
 * columnPlaces, turns pixel positions into millimetres with px, and starts a new page that repeats
 * the caption row when the next row would pass bottomLimit. Each cell goes to the caller's
 * drawCell or to drawPrintedCell, and drawReportHeader prints centred title lines and a double
 * rule.
 */
#include "platform/grid_print.h"

#include "platform/grid_contents.h"
#include "platform/print_canvas.h"

#include <QPen>

#include <cmath>

namespace {

double px(double pixels)
{
    return PrintCanvas::pixelsToMillimetres(pixels);
}

// The left edge of each column in pixels from the grid's left, and its printed width.
struct ColumnPlaces
{
    std::vector<int> left;
    std::vector<int> width;
};

ColumnPlaces columnPlaces(const GridContents& grid)
{
    ColumnPlaces places;
    int x = 0;
    for (int col = 0; col < grid.colCount(); ++col) {
        int width = grid.colWidth(col);
        // Only column 0 is zeroed here when it is narrower than kHiddenColumnWidth; printRow skips
        // every column whose width is zero or less.
        if (col == 0 && width < GridContents::kHiddenColumnWidth)
            width = 0;
        places.left.push_back(x);
        places.width.push_back(width);
        x += width;
    }
    return places;
}

// The font at scale times its size.
QFont scaledFont(QFont font, double scale)
{
    // Only shrinks: a scale of 1 or more returns the font unchanged.
    if (scale >= 1)
        return font;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    else if (font.pixelSize() > 0) // pixels are screen pixels: as points, it can shrink by less than one
        font.setPointSizeF(font.pixelSize() * 72.0 / PrintCanvas::kScreenDpi * scale);
    return font;
}

class GridPrinter
{
public:
    GridPrinter(PrintCanvas& canvas, const GridContents& grid, const GridPrintOptions& options, double scale)
        : m_canvas(canvas), m_grid(grid), m_options(options), m_places(columnPlaces(grid)),
          m_lastLeft(options.lastLeftCol < 0 ? grid.colCount() - 1 : options.lastLeftCol), m_scale(scale),
          m_rowHeight(std::max(1, grid.rowHeight()) * scale)
    {}

    int print()
    {
        double top = m_options.y;
        printRow(0, top);
        top += m_rowHeight;
        bool rowOnPage = false;
        for (int row = 1; row < m_grid.rowCount(); ++row) {
            // rowOnPage makes at least one data row print on each page, so a page too short for
            // any row cannot break forever.
            if (m_options.breakPages && rowOnPage && top + m_rowHeight > bottomLimit()) {
                m_canvas.newPage();
                ++m_page;
                top = millimetresToPixels(kGridLaterPageTopMm);
                printRow(0, top);
                top += m_rowHeight;
            }
            printRow(row, top);
            top += m_rowHeight;
            rowOnPage = true;
        }
        // The number of pages this printer added, not a page index.
        return m_page;
    }

private:
    // The lowest pixel a row may reach on the current page.
    double bottomLimit() const
    {
        const int pageHeight = millimetresToPixels(m_canvas.page(m_canvas.pageCount() - 1).drawingSize().height());
        // A row starting at top fits while top plus one row height stays within this limit, which
        // keeps the margin, one spare row and the bottom cut-off free.
        return pageHeight - millimetresToPixels(kGridPageMarginMm) - m_rowHeight -
               millimetresToPixels(kGridBottomCutOffMm);
    }

    void printRow(int row, double top)
    {
        for (int col = 0; col < m_grid.colCount(); ++col) {
            const int width = m_places.width[std::size_t(col)];
            if (width <= 0)
                continue;
            PrintedCell cell;
            cell.col = col;
            cell.row = row;
            cell.page = m_canvas.pageCount() - 1;
            // The x offset is not scaled; column positions and widths are, and everything is
            // converted from screen pixels to millimetres.
            cell.box = QRectF(px(m_options.x + m_places.left[std::size_t(col)] * m_scale), px(top), px(width * m_scale),
                              px(m_rowHeight));
            cell.text = m_grid.cell(col, row);
            cell.alignment = (col <= m_lastLeft ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
            if (m_options.drawCell)
                m_options.drawCell(m_canvas, cell);
            else
                drawPrintedCell(m_canvas, cell);
        }
    }

    PrintCanvas& m_canvas;
    const GridContents& m_grid;
    const GridPrintOptions& m_options;
    ColumnPlaces m_places;
    int m_lastLeft;
    double m_scale;
    double m_rowHeight;
    int m_page = 0;
};

} // namespace

int millimetresToPixels(double millimetres)
{
    // The small epsilon keeps a product that should be a whole number, but lands just under it in
    // floating point, from flooring one pixel short.
    return int(std::floor(millimetres * PrintCanvas::kScreenDpi / PrintCanvas::kMillimetresPerInch + 1e-9));
}

double gridFitScale(double x, double gridPixels, double pageWidthMm)
{
    // Not cut to whole pixels: the grid ends on the margin, never a fraction past it.
    const double room =
        (pageWidthMm - kGridPageMarginMm) * PrintCanvas::kScreenDpi / PrintCanvas::kMillimetresPerInch - x;
    // Only a grid wider than the room shrinks: with 700 pixels of room and a 1000-pixel grid the
    // scale is 0.7. An empty grid or no room keeps scale 1.
    if (gridPixels <= room || gridPixels <= 0 || room <= 0)
        return 1;
    return room / gridPixels;
}

void drawPrintedCell(PrintCanvas& canvas, const PrintedCell& cell)
{
    // The text box is drawn with a white pen of the current width, and the caller's pen is put
    // back afterwards.
    const QPen pen = canvas.pen();
    canvas.setPen(QPen(Qt::white, pen.widthF()));
    canvas.textBox(cell.box, cell.text, cell.alignment);
    canvas.setPen(pen);
}

int printGrid(PrintCanvas& canvas, const GridContents& grid, const GridPrintOptions& options)
{
    // Nothing is printed, and the current page index is returned.
    if (grid.colCount() <= 0 || grid.rowCount() <= 0)
        return canvas.pageCount() - 1;
    double scale = 1;
    if (options.fitWidth) {
        const ColumnPlaces places = columnPlaces(grid);
        const double pageWidth = canvas.page(canvas.pageCount() - 1).drawingSize().width();
        scale = gridFitScale(options.x, places.left.back() + places.width.back(), pageWidth);
    }
    const QFont font = canvas.font();
    canvas.setFont(scaledFont(grid.cellFont(), scale));
    const int firstPage = canvas.pageCount() - 1;
    const int last = GridPrinter(canvas, grid, options, scale).print();
    canvas.setFont(font);
    // The index of the last page printed: the starting page plus the pages the printer added.
    return firstPage + last;
}

QFont reportHeaderFont()
{
    QFont font(QStringLiteral("細明體"));
    font.setWeight(QFont::Normal);
    return font;
}

void drawReportHeader(PrintCanvas& canvas, const QString& title, const QString& subtitle, const QString& third,
                      const QFont& font)
{
    const QFont previousFont = canvas.font();
    const QPen previousPen = canvas.pen();
    const int pageWidth = millimetresToPixels(canvas.page(canvas.pageCount() - 1).drawingSize().width());
    // Centres each line from its measured width, converted to pixels, with integer halving of the
    // space left.
    const auto centred = [&](const QString& text, double points, int y) {
        QFont sized = font;
        sized.setPointSizeF(points);
        canvas.setFont(sized);
        const int width = millimetresToPixels(canvas.textWidth(text));
        canvas.textOut(px((pageWidth - width) / 2), px(y), text);
    };
    const bool hasSubtitle = !subtitle.trimmed().isEmpty();
    const bool hasThird = !third.trimmed().isEmpty();
    centred(title, 18, 50);
    if (hasSubtitle)
        centred(subtitle, 14, 75);
    if (hasThird)
        centred(third, 12, 100);
    // The double rule sits below the last line printed: with a title only it is at 80 and 85, with
    // all three lines at 120 and 125.
    const int rule = hasSubtitle && hasThird ? 120 : hasSubtitle ? 100 : 80;
    canvas.setPen(QPen(Qt::black, previousPen.widthF()));
    for (const int y : {rule, rule + 5})
        canvas.line(QPointF(px(50), px(y)), QPointF(px(pageWidth - 50), px(y)));
    canvas.setFont(previousFont);
    canvas.setPen(previousPen);
}
