/*
 * Tests printGrid and drawReportHeader by drawing onto a PrintCanvas and inspecting the operations
 * it records. fill builds a StringGrid whose row 0 is the caption and whose cells name their own
 * column and row. boxes and boxWithText pick text boxes out of one page or all pages. Expected
 * positions are written in screen pixels and converted with px, so each case reads as pixel
 * geometry: the identifier column, paging with a repeated caption, scaling to page width,
 * alignment, the cell hook and the report header.
 */
#include "platform/grid.h"
#include "platform/grid_print.h"
#include "platform/print_canvas.h"
#include "support/qt_print.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Canvas coordinates are millimetres; expectations go through the canvas's own conversion so
// EXPECT_DOUBLE_EQ can compare exactly.
double px(int pixels)
{
    return PrintCanvas::pixelsToMillimetres(pixels);
}

// A grid of cols columns of the given widths and rows data rows; cell texts are "c<col>r<row>".
void fill(StringGrid& grid, const std::vector<int>& widths, int rows)
{
    grid.setColCount(int(widths.size()));
    // One row more than asked for: row 0 is the caption row, and rows 1 through rows hold data.
    grid.setRowCount(rows + 1);
    // Every row is 21 pixels, the height the paging and scaling arithmetic below counts in.
    grid.setRowHeight(21);
    for (int col = 0; col < int(widths.size()); ++col) {
        grid.setColWidth(col, widths[std::size_t(col)]);
        for (int row = 0; row <= rows; ++row)
            grid.setCell(col, row, QStringLiteral("c%1r%2").arg(col).arg(row));
    }
}

std::vector<const CanvasOperation*> boxes(const CanvasPage& page)
{
    // Only text boxes are kept, in page order; lines and plain text are skipped.
    std::vector<const CanvasOperation*> found;
    for (const CanvasOperation& op : page.operations)
        if (op.kind == CanvasOperationKind::textBox)
            found.push_back(&op);
    return found;
}

const CanvasOperation* boxWithText(const PrintCanvas& canvas, const QString& text)
{
    // Searches every page and returns the first match, or null when the text was never drawn, so a
    // missing cell fails an ASSERT_NE instead of crashing.
    for (const CanvasPage& page : canvas.pages())
        for (const CanvasOperation& op : page.operations)
            if (op.kind == CanvasOperationKind::textBox && op.text == text)
                return &op;
    return nullptr;
}

TEST(GridPrintTest, IdentifierColumnUnderFivePixelsTakesNoRoom)
{
    struct Case
    {
        int idWidth;
        bool printed;
        int firstColumnX; // pixels
    };
    // Below 5 pixels column 0 is left out and column 1 starts at the left edge of 50; from 5 up it
    // is printed and pushes column 1 right by its width, so a width of 40 puts column 1 at 90.
    const Case cases[] = {{1, false, 50}, {4, false, 50}, {5, true, 55}, {40, true, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idWidth);
        StringGrid grid;
        fill(grid, {c.idWidth, 100, 3}, 2);
        PrintCanvas canvas;
        printGrid(canvas, grid, {});
        EXPECT_EQ(boxWithText(canvas, QStringLiteral("c0r1")) != nullptr, c.printed);
        const CanvasOperation* first = boxWithText(canvas, QStringLiteral("c1r1"));
        ASSERT_NE(first, nullptr);
        EXPECT_DOUBLE_EQ(first->position.x(), px(c.firstColumnX));
        EXPECT_DOUBLE_EQ(first->size.width(), px(100)); // unscaled
        // Another narrow column keeps its 3 pixels.
        const CanvasOperation* narrow = boxWithText(canvas, QStringLiteral("c2r1"));
        ASSERT_NE(narrow, nullptr);
        EXPECT_DOUBLE_EQ(narrow->size.width(), px(3));
        // Printing must leave the grid's own column widths untouched.
        EXPECT_EQ(grid.colWidth(0), c.idWidth);
    }
}

TEST(GridPrintTest, LongGridRunsOverPagesWithItsCaptionOnEach)
{
    StringGrid grid;
    fill(grid, {1, 120, 80}, 100);
    PrintCanvas canvas;
    // The options place the grid at x 50 and y 130 on the first page.
    const int lastPage = printGrid(canvas, grid, {50, 130, -1, {}});

    // A4 is 1122 pixels high: 18 of margin, a footer row of 21 and 18 of cut-off leave rows down to 1065.
    const double cutOff = px(1122 - 18 - 21 - 18);
    ASSERT_EQ(canvas.pageCount(), 3);
    EXPECT_EQ(lastPage, 2);
    int dataRows = 0;
    std::vector<int> rowsPerPage;
    for (int p = 0; p < canvas.pageCount(); ++p) {
        SCOPED_TRACE(p);
        const std::vector<const CanvasOperation*> cells = boxes(canvas.page(p));
        ASSERT_GE(cells.size(), 2u);
        EXPECT_EQ(cells[0]->text, QStringLiteral("c1r0"));
        EXPECT_DOUBLE_EQ(cells[0]->position.y(), px(p == 0 ? 130 : 56)); // later pages 15 mm down
        int onPage = 0;
        for (const CanvasOperation* cell : cells) {
            // Every text box, caption included, must end above the cutoff; 1e-9 absorbs rounding
            // in the millimetre conversion.
            EXPECT_LE(cell->position.y() + cell->size.height(), cutOff + 1e-9) << cell->text.toStdString();
            if (cell->text.startsWith(QStringLiteral("c1r")) && cell->text != QStringLiteral("c1r0"))
                ++onPage;
        }
        rowsPerPage.push_back(onPage);
        dataRows += onPage;
    }
    EXPECT_EQ(dataRows, 100);
    // Page one has the caption at 130 and data from 151, and 21-pixel rows ending by 1065 allow
    // 43. Later pages have the caption at 56 and data from 77, which allows 47. The last page gets
    // the 10 rows that remain.
    EXPECT_EQ(rowsPerPage, (std::vector<int>{43, 47, 10}));
}

// The room a grid from x 50 has on a page of that width, in pixels: to the 5 mm margin (A4 portrait: 724.8).
double roomOn(double pageWidthMm)
{
    // For example, 205 mm is 774.8 pixels, less the 50 pixels where the grid starts.
    return (pageWidthMm - 5) * 96 / 25.4 - 50;
}

TEST(GridPrintTest, AGridWiderThanThePageIsScaledAsAWholeToItsWidth)
{
    struct Case
    {
        std::vector<int> widths;
        QPageLayout::Orientation orientation;
        bool fit;
        double scale;
    };
    // The scale is room over the width of columns 1 onward: 400+400+200 = 1000 pixels against
    // 724.8 gives about 0.72, and 7000 against about 1053.6 of landscape room gives about 0.15.
    const Case cases[] = {
        {{1, 300, 300}, QPageLayout::Portrait, true, 1}, // fits: as it is
        {{1, 400, 400, 200}, QPageLayout::Portrait, true, roomOn(210) / 1000},
        {{1, 400, 400, 200}, QPageLayout::Landscape, true, 1}, // turned, 1054 pixels of room: fits
        {{1, 400, 400, 200}, QPageLayout::Portrait, false, 1}, // not asked: a receipt's table
        {{1, 2000, 2000, 3000}, QPageLayout::Landscape, true, roomOn(297) / 7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.widths.size() << " columns, fit " << c.fit << ", " << c.orientation);
        StringGrid grid;
        fill(grid, c.widths, 3);
        QFont font = grid.font();
        font.setPointSizeF(10);
        grid.setFont(font);
        PrintCanvas canvas;
        canvas.setOrientation(c.orientation);
        GridPrintOptions options;
        options.fitWidth = c.fit;
        printGrid(canvas, grid, options);
        const int last = int(c.widths.size()) - 1;
        int total = 0;
        // Column 0 is one pixel wide and so takes no room, which is why the total starts at column
        // 1.
        for (int col = 1; col <= last; ++col)
            total += c.widths[std::size_t(col)];
        const CanvasOperation* first = boxWithText(canvas, QStringLiteral("c1r2"));
        const CanvasOperation* right = boxWithText(canvas, QStringLiteral("c%1r2").arg(last));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_DOUBLE_EQ(first->position.x(), px(50));
        // The grid shrinks by one factor: the right edge, row height, row positions and font size
        // all scale while the left edge stays at 50.
        EXPECT_NEAR(right->position.x() + right->size.width(), px(50) + px(total) * c.scale, 1e-3);
        EXPECT_NEAR(first->size.height(), px(21) * c.scale, 1e-3);
        EXPECT_NEAR(first->position.y(), px(130) + 2 * px(21) * c.scale, 1e-3); // rows follow the scaled height
        EXPECT_NEAR(first->font.pointSizeF(), 10 * c.scale, 1e-3);
        // Only a fitted grid must end inside the page margin; the unfitted portrait case runs past
        // it.
        if (c.fit) {
            EXPECT_LE(right->position.x() + right->size.width(),
                      canvas.page(0).drawingSize().width() - kGridPageMarginMm + 1e-9);
        }
    }
}

TEST(GridPrintTest, ColumnsAfterTheLastLeftOneAreRightAligned)
{
    struct Case
    {
        int lastLeftCol;
        std::vector<bool> right; // columns 1 to 6
    };
    // With -1 every column stays left; 4 right-aligns columns 5 and 6; 0 right-aligns all of 1 to
    // 6, so the named column itself stays left.
    const Case cases[] = {
        {-1, {false, false, false, false, false, false}},
        {4, {false, false, false, false, true, true}},
        {0, {true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastLeftCol);
        StringGrid grid;
        fill(grid, {1, 50, 50, 50, 50, 50, 50}, 1);
        PrintCanvas canvas;
        GridPrintOptions options;
        options.lastLeftCol = c.lastLeftCol;
        printGrid(canvas, grid, options);
        for (int col = 1; col <= 6; ++col) {
            for (int row = 0; row <= 1; ++row) {
                const CanvasOperation* cell = boxWithText(canvas, QStringLiteral("c%1r%2").arg(col).arg(row));
                ASSERT_NE(cell, nullptr);
                // The caption row and the data row follow the same alignment rule.
                EXPECT_EQ(cell->alignment,
                          (c.right[std::size_t(col - 1)] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter)
                    << col;
                EXPECT_EQ(cell->pen.color(), QColor(Qt::white)); // no border shows
            }
        }
    }
}

TEST(GridPrintTest, CellHookDrawsInPlaceOfTheDefault)
{
    StringGrid grid;
    fill(grid, {1, 60, 60}, 2);
    PrintCanvas canvas;
    std::vector<QString> seen;
    GridPrintOptions options;
    // The hook replaces the default drawing, so it calls drawPrintedCell itself and then adds a
    // bottom line under each cell.
    options.drawCell = [&](PrintCanvas& on, const PrintedCell& cell) {
        seen.push_back(cell.text);
        drawPrintedCell(on, cell);
        on.line(cell.box.bottomLeft(), cell.box.bottomRight());
    };
    printGrid(canvas, grid, options);
    // Column 0, one pixel wide, never reaches the hook; the rest arrive row by row, left to right,
    // caption first.
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("c1r0"), QStringLiteral("c2r0"), QStringLiteral("c1r1"),
                                          QStringLiteral("c2r1"), QStringLiteral("c1r2"), QStringLiteral("c2r2")}));
    int lines = 0;
    for (const CanvasOperation& op : canvas.page(0).operations)
        lines += op.kind == CanvasOperationKind::line;
    // Six cells each add one line, so the default drawing of this grid adds no lines of its own.
    EXPECT_EQ(lines, 6);
}

TEST(GridPrintTest, ReportHeaderLinesAndRules)
{
    struct Case
    {
        QString subtitle;
        QString third;
        std::vector<int> textYs; // pixels
        int rule;
    };
    // Blank or space-only lines are skipped. The title sits at 50, a subtitle at 75 and the third
    // line at 100 even without a subtitle. The rules move from 80 to 100 with a subtitle and to
    // 120 with both, and stay at 80 when only the third line is given.
    const Case cases[] = {
        {QString(), QString(), {50}, 80},
        {QStringLiteral("   "), QStringLiteral(" "), {50}, 80},
        {QStringLiteral("員工"), QString(), {50, 75}, 100},
        {QStringLiteral("支出"), QStringLiteral("由2026/1/1至2026/1/31"), {50, 75, 100}, 120},
        {QString(), QStringLiteral("由2026/1/1至2026/1/31"), {50, 100}, 80},
    };
    for (const QPageLayout::Orientation orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
        // A4 widths in pixels, 793 portrait and 1122 landscape, used for centring and for the
        // 50-pixel rule insets.
        const int pageWidth = orientation == QPageLayout::Portrait ? 793 : 1122;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.subtitle.toStdString() + "|" + c.third.toStdString());
            PrintCanvas canvas;
            canvas.setOrientation(orientation);
            drawReportHeader(canvas, QStringLiteral("美好商店"), c.subtitle, c.third, reportHeaderFont());
            std::vector<int> ys;
            std::vector<double> rules;
            for (const CanvasOperation& op : canvas.page(0).operations) {
                if (op.kind == CanvasOperationKind::text) {
                    // Positions are rounded back to whole pixels so each line is known by its row:
                    // 18 points at 50, 14 at 75, 12 at 100.
                    const int y = int(std::lround(op.position.y() * 96 / 25.4));
                    ys.push_back(y);
                    EXPECT_DOUBLE_EQ(op.font.pointSizeF(), y == 50 ? 18.0 : y == 75 ? 14.0 : 12.0);
                    PrintCanvas measure;
                    measure.setFont(op.font);
                    const int width = millimetresToPixels(measure.textWidth(op.text));
                    // Each line is centred on its own measured pixel width, and the expected x
                    // uses integer division of the spare width.
                    EXPECT_DOUBLE_EQ(op.position.x(), px((pageWidth - width) / 2));
                } else if (op.kind == CanvasOperationKind::line) {
                    rules.push_back(op.position.y());
                    EXPECT_DOUBLE_EQ(op.position.x(), px(50));
                    EXPECT_DOUBLE_EQ(op.end.x(), px(pageWidth - 50));
                    EXPECT_EQ(op.pen.color(), QColor(Qt::black));
                }
            }
            EXPECT_EQ(ys, c.textYs);
            // Two rules 5 pixels apart, each running from 50 pixels in to 50 short of the page
            // edge.
            EXPECT_EQ(rules, (std::vector<double>{px(c.rule), px(c.rule + 5)}));
        }
    }
}

} // namespace
