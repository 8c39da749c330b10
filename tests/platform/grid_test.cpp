#include "platform/grid.h"
#include "support/scripted_dialogs.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

namespace {

// Three products as a list screen shows them: the hidden record id, a code and a name.
struct ProductGrid
{
    ProductGrid()
    {
        grid.resize(400, 300);
        grid.setColCount(3);
        grid.setCell(0, 0, "ID");
        grid.setCell(1, 0, "編號");
        grid.setCell(2, 0, "名稱");
        grid.setColWidth(0, 1);
        grid.setColWidth(1, 70);
        grid.setColWidth(2, 150);
        grid.addRow({"8194", "A1", "Apple"});
        grid.addRow({"8195", "B2", "Banana"});
        grid.addRow({"8196", "C3", "Cherry"});
    }

    QTableView* view() { return grid.findChild<QTableView*>(); }
    QPoint centreOf(int col, int row) { return view()->visualRect(view()->model()->index(row - 1, col)).center(); }
    QStringList column(int col)
    {
        QStringList texts;
        for (int row = 0; row < grid.rowCount(); ++row)
            texts << grid.cell(col, row);
        return texts;
    }

    StringGrid grid;
};

class GridTest : public testing::Test, public ProductGrid
{};

struct ShapeCase
{
    const char* what;
    std::function<void(StringGrid&)> change;
    QStringList codes; // column 1 from row 0 down
};

TEST_F(GridTest, RowOperationsKeepCaptionsAndOrder)
{
    const ShapeCase cases[] = {
        {"remove a middle row: the rows below move up", [](StringGrid& g) { g.removeRow(2); }, {"編號", "A1", "C3"}},
        {"remove the last row", [](StringGrid& g) { g.removeRow(3); }, {"編號", "A1", "B2"}},
        {"the caption row cannot be removed", [](StringGrid& g) { g.removeRow(0); }, {"編號", "A1", "B2", "C3"}},
        {"a row past the end is not removed", [](StringGrid& g) { g.removeRow(4); }, {"編號", "A1", "B2", "C3"}},
        {"cut to the caption row", [](StringGrid& g) { g.setRowCount(1); }, {"編號"}},
        {"a count below 1 keeps the caption row", [](StringGrid& g) { g.setRowCount(0); }, {"編號"}},
        {"new rows are empty", [](StringGrid& g) { g.setRowCount(5); }, {"編號", "A1", "B2", "C3", ""}},
        {"cut then grow forgets the old texts",
         [](StringGrid& g) {
             g.setRowCount(2);
             g.setRowCount(3);
         },
         {"編號", "A1", ""}},
        {"a cell outside the rows is not written",
         [](StringGrid& g) { g.setCell(1, 4, "X"); },
         {"編號", "A1", "B2", "C3"}},
        {"a caption is written in row 0", [](StringGrid& g) { g.setCell(1, 0, "貨號"); }, {"貨號", "A1", "B2", "C3"}},
        {"sort the data rows descending",
         [](StringGrid& g) { g.sortRows(1, Qt::DescendingOrder, 3); },
         {"編號", "C3", "B2", "A1"}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProductGrid fresh;
        c.change(fresh.grid);
        EXPECT_EQ(fresh.column(1), c.codes);
        EXPECT_EQ(fresh.view()->model()->rowCount(), c.codes.size() - 1); // the view shows the data rows only
    }
}

TEST_F(GridTest, CellsReadBackAndOutsideIsEmpty)
{
    struct CellCase
    {
        int col, row;
        QString text;
    };
    const CellCase cases[] = {
        {0, 0, "ID"}, {2, 0, "名稱"}, {0, 2, "8195"}, {2, 3, "Cherry"}, // captions, the id column, data
        {3, 1, ""},   {-1, 1, ""},    {1, 4, ""},     {1, -1, ""},      // outside the grid
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.col << "," << c.row);
        EXPECT_EQ(grid.cell(c.col, c.row), c.text);
    }
    EXPECT_EQ(grid.addRow({"8197", "D4", "Date", "ignored: no fourth column"}), 4);
    EXPECT_EQ(grid.cell(2, 4), "Date");
    EXPECT_EQ(grid.cell(3, 4), "");
    grid.setColCount(2);
    grid.setColCount(3);
    EXPECT_EQ(grid.cell(2, 1), "");  // a dropped column's texts are gone
    EXPECT_EQ(grid.colWidth(1), 70); // the columns that stayed keep their widths
}

TEST_F(GridTest, NarrowColumnsAreHiddenAndKeepTextAndWidth)
{
    for (const int width : {0, 1, 4, 5, 90, 300}) {
        SCOPED_TRACE(width);
        grid.setColWidth(0, width);
        EXPECT_EQ(grid.colWidth(0), width);
        EXPECT_EQ(view()->isColumnHidden(0), width < GridContents::kHiddenColumnWidth);
        EXPECT_EQ(grid.cell(0, 1), "8194");
    }
    view()->horizontalHeader()->resizeSection(2, 123); // the user drags a column wider
    EXPECT_EQ(grid.colWidth(2), 123);
    grid.setColWidth(7, 50); // no such column
    EXPECT_EQ(grid.colWidth(7), 0);
}

TEST_F(GridTest, AlignmentAndReadOnlyContents)
{
    grid.alignRightAfter(1);
    grid.setRowHeight(21);
    const GridContents& shown = grid;
    EXPECT_EQ(shown.colAlignment(0), Qt::AlignLeft);
    EXPECT_EQ(shown.colAlignment(1), Qt::AlignLeft);
    EXPECT_EQ(shown.colAlignment(2), Qt::AlignRight);
    EXPECT_EQ(shown.rowHeight(), 21);
    EXPECT_EQ(shown.rowCount(), 4);
    EXPECT_EQ(shown.colWidth(0), 1);
    EXPECT_EQ(shown.cell(2, 0), "名稱");
    grid.alignRightAfter(-1);
    EXPECT_EQ(shown.colAlignment(0), Qt::AlignRight);
}

// The colours and the clipping a cell is drawn with, read back from the painted view.
TEST_F(GridTest, CellsArePaintedInTheirColoursAndClipped)
{
    grid.setColWidth(1, 40);
    grid.setColWidth(2, 20);
    grid.alignRightAfter(1);
    grid.setCell(1, 2, "");
    grid.setCell(2, 2, "WWWWWWWWWWWW"); // far wider than its column
    grid.setColours({.dataBackground = QColor(Qt::yellow), .dataText = QColor(Qt::blue)});
    grid.setSelectedRow(1);
    const QImage shown = view()->viewport()->grab().toImage();
    const auto rectOf = [&](int col, int row) { return view()->visualRect(view()->model()->index(row - 1, col)); };
    const auto colours = [&](const QRect& rect) {
        std::set<QRgb> seen;
        for (int y = rect.top() + 1; y < rect.bottom(); ++y)
            for (int x = rect.left(); x < rect.right(); ++x)
                seen.insert(shown.pixel(x, y));
        return seen;
    };
    EXPECT_EQ(colours(rectOf(1, 2)), std::set<QRgb>{QColor(Qt::yellow).rgb()}); // the long text stays in its cell
    EXPECT_TRUE(colours(rectOf(2, 2)).count(QColor(Qt::blue).rgb()));
    const std::set<QRgb> selected = colours(rectOf(2, 1));
    EXPECT_TRUE(selected.count(view()->palette().color(QPalette::Highlight).rgb()));
    EXPECT_FALSE(selected.count(QColor(Qt::yellow).rgb()));
}

TEST_F(GridTest, OneRowSelectionFollowsRowChanges)
{
    EXPECT_EQ(grid.selectedRow(), 1); // a filled list has its first row chosen
    grid.setSelectedRow(3);
    EXPECT_EQ(grid.selectedRow(), 3);
    EXPECT_EQ(grid.selectedRows(), std::vector<int>{3});
    grid.setSelectedRow(0); // the caption row cannot be chosen
    EXPECT_EQ(grid.selectedRow(), 3);
    grid.removeRow(3);
    EXPECT_EQ(grid.selectedRow(), 2); // the nearest row left
    grid.setRowCount(1);
    EXPECT_EQ(grid.selectedRow(), 0);
    EXPECT_TRUE(grid.selectedRows().empty());
    grid.addRow({"8200", "Z9", "Zucchini"});
    EXPECT_EQ(grid.selectedRow(), 1);
}

TEST_F(GridTest, SeveralRowsAndTheTopOfTheSelection)
{
    grid.setSelectionKind(GridSelection::rows);
    grid.show();
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, centreOf(1, 3));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(2, 1));
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(grid.selectedRow(), 1);
    grid.selectAllRows();
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{1, 2, 3}));
    grid.setSelectionKind(GridSelection::row); // one row left: the top one
    EXPECT_EQ(grid.selectedRows(), std::vector<int>{1});
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, centreOf(2, 2));
    EXPECT_EQ(grid.selectedRows(), std::vector<int>{2});
}

// The id column is hidden on every list and the sale lines: scrolling must not depend on it.
TEST_F(GridTest, ScrollingBringsARowIntoViewPastTheHiddenIdColumn)
{
    grid.setRowCount(201);
    (void)grid.grab(); // laid out, as a shown list is
    grid.scrollToRow(190);
    EXPECT_LE(grid.topRow(), 190);
    EXPECT_GT(grid.topRow(), 150);
    grid.scrollToRow(2);
    EXPECT_LE(grid.topRow(), 2);
}

TEST_F(GridTest, DoubleClickReportsDataCellsOnly)
{
    grid.setColWidth(0, 40); // the report whose column 0 is a visible indent
    grid.show();
    QSignalSpy clicked(&grid, &StringGrid::cellDoubleClicked);
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, centreOf(2, 2));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 2);
    EXPECT_EQ(clicked[0][1].toInt(), 2);

    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, centreOf(0, 2)); // column 0
    QTest::mouseDClick(view()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                       QPoint(view()->horizontalHeader()->sectionViewportPosition(1) + 5, 5));   // caption row
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, QPoint(centreOf(1, 3).x(), 280)); // below the rows
    EXPECT_EQ(clicked.size(), 1);
}

TEST_F(GridTest, EnterIsConsumedAndCarriesTheSelectedRow)
{
    grid.show();
    QSignalSpy enter(&grid, &StringGrid::enterPressed);
    QSignalSpy keys(&grid, &StringGrid::keyPressed);
    QSignalSpy moved(&grid, &StringGrid::selectionChanged);
    QTest::keyClick(view(), Qt::Key_Down);
    EXPECT_EQ(grid.selectedRow(), 2);
    EXPECT_GE(moved.size(), 1);
    QTest::keyClick(view(), Qt::Key_Return);
    QTest::keyClick(view(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(enter.size(), 2);
    EXPECT_EQ(enter[0][0].toInt(), 2);
    EXPECT_EQ(grid.selectedRow(), 2); // Enter did not move the selection
    EXPECT_EQ(keys.size(), 3);
    EXPECT_EQ(keys[0][0].toInt(), int(Qt::Key_Down));

    QTest::keyClick(view(), Qt::Key_F5); // left to the form: reported once on its way up
    EXPECT_EQ(keys.size(), 4);
    QTest::keyClick(&grid, Qt::Key_F5); // sent to the grid widget, as a screen's test may do
    EXPECT_EQ(keys.size(), 5);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(grid.selectedRow(), 1);
    EXPECT_EQ(keys.size(), 6);

    grid.setRowCount(1); // only the caption row
    QTest::keyClick(view(), Qt::Key_Return);
    ASSERT_EQ(enter.size(), 3);
    EXPECT_EQ(enter[2][0].toInt(), 0);
}

TEST_F(GridTest, CaptionClickSortsWhatTheScreenAllows)
{
    grid.setRowCount(1);
    for (const char* amount : {"10", "9", "abc", "1,200", "", "99"})
        grid.addRow({"1", amount, "x"});
    grid.addRow({"0", "合計", "total"}); // a totals row the screen keeps last
    int allowedRows = 6;
    grid.setSelectionKind(GridSelection::cell); // a report grid
    grid.setTitleSort([&](int) { return allowedRows; });
    grid.show();
    grid.setSelectedRow(2);
    auto* header = view()->horizontalHeader();
    const QPoint caption(header->sectionViewportPosition(1) + 5, 5);

    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, caption);
    EXPECT_EQ(column(1), (QStringList{"編號", "9", "10", "99", "1,200", "", "abc", "合計"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, caption);
    EXPECT_EQ(column(1), (QStringList{"編號", "abc", "", "1,200", "99", "10", "9", "合計"}));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(grid.selectedRows(), std::vector<int>{2}); // a caption click sorts, it does not select

    allowedRows = 0; // refused: nothing moves
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, caption);
    EXPECT_EQ(column(1), (QStringList{"編號", "abc", "", "1,200", "99", "10", "9", "合計"}));
}

// A list of a million records: the grid holds none of their texts and asks only for the rows it needs.
class LazyGridTest : public GridTest
{
protected:
    static constexpr int kRows = 1'000'000;

    LazyGridTest()
    {
        grid.setRowSource(kRows, [this](int row) {
            asked.push_back(row);
            return QStringList{QString::number(8193 + row), QStringLiteral("P%1").arg(row),
                               QStringLiteral("名%1").arg(row)};
        });
    }

    std::vector<int> asked;
};

TEST_F(LazyGridTest, FarRowsAreFormattedOnlyWhenAsked)
{
    EXPECT_EQ(grid.rowCount(), kRows + 1);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(grid.cell(1, kRows), QStringLiteral("P%1").arg(kRows));
    EXPECT_EQ(grid.cell(0, kRows), QString::number(8193 + kRows));
    EXPECT_EQ(grid.cell(2, 0), "名稱");        // captions are the grid's own
    EXPECT_EQ(asked, std::vector<int>{kRows}); // one call serves the whole row

    for (int row = 1; row <= GridModel::kRowCacheSize; ++row)
        (void)grid.cell(1, row);
    const std::size_t before = asked.size();
    (void)grid.cell(1, kRows); // pushed out of the bounded cache by then
    EXPECT_EQ(asked.size(), before + 1);
}

TEST_F(LazyGridTest, PaintingAsksOnlyForTheRowsInView)
{
    grid.setSelectedRow(kRows / 2);
    (void)grid.grab();
    EXPECT_TRUE(asked.empty()) << "a row was read inside the paint";
    QCoreApplication::processEvents(); // the rows the paint lacked are read in a step of their own
    ASSERT_FALSE(asked.empty());
    const std::set<int> distinct(asked.begin(), asked.end());
    EXPECT_LT(distinct.size(), 40u); // a 300-pixel view shows about a dozen rows
    for (const int row : distinct)
        EXPECT_NEAR(row, kRows / 2, 40);
    EXPECT_EQ(grid.topRow() <= kRows / 2 && kRows / 2 < grid.topRow() + 40, true);
    grid.selectAllRows();
    EXPECT_EQ(grid.selectedRows().size(), std::size_t(kRows));
}

TEST_F(LazyGridTest, WrittenCellsWinAndFollowRemovedRows)
{
    grid.setCell(1, 5, "changed");
    grid.setCell(1, 6, "also changed");
    EXPECT_EQ(grid.cell(1, 5), "changed");
    EXPECT_EQ(grid.cell(2, 5), "名5"); // the other columns still come from the source
    grid.removeRow(5);
    EXPECT_EQ(grid.cell(1, 5), "also changed");
    EXPECT_EQ(grid.rowCount(), kRows);
    grid.refreshRows();
    EXPECT_EQ(grid.cell(1, 5), "P5"); // the source answers again for the shifted rows
    grid.setRowCount(11);
    EXPECT_EQ(grid.rowCount(), 11);
    EXPECT_EQ(grid.cell(1, 11), "");
    EXPECT_FALSE(grid.sortRows(1, Qt::AscendingOrder, 10)); // a lazy screen orders its own ids
    grid.setPlainRows();
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.colWidth(2), 150); // refilling never resets the widths
}

// A read in the queued step may wait while the screen goes on (the waiting window keeps it alive): rows given
// anew meanwhile are not filled with what was read for the old ones, and the new rows are read in their turn.
TEST_F(LazyGridTest, RowsChangedWhileAReadWaitsGetNothingOfIt)
{
    bool changed = false;
    grid.setRowSource(50, [&](int row) {
        if (!changed) {
            changed = true;
            grid.setRowSource(50, [](int newRow) { return QStringList{"0", QStringLiteral("new%1").arg(newRow)}; });
        }
        return QStringList{"0", QStringLiteral("old%1").arg(row)};
    });
    auto* model = view()->model();
    EXPECT_EQ(model->index(0, 1).data().toString(), QString()); // asked for, not read while the view asks
    QCoreApplication::processEvents();                          // the read: the rows change under it
    EXPECT_TRUE(changed);
    EXPECT_EQ(model->index(0, 1).data().toString(), QString()); // the old row's texts went unused; asked again
    QCoreApplication::processEvents();
    EXPECT_EQ(model->index(0, 1).data().toString(), QString("new1"));
}

TEST_F(GridTest, AFailingRowSourceIsReportedOnceAndShowsEmpty)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    grid.setRowSource(100, [](int row) -> QStringList {
        if (row <= 3)
            throw std::runtime_error("record gone");
        return {"1", "ok"};
    });
    EXPECT_EQ(grid.cell(1, 2), "");
    EXPECT_EQ(grid.cell(1, 3), "");
    EXPECT_EQ(grid.cell(1, 4), "ok");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_TRUE(dialogs.askedTexts().front().contains("record gone"));
}

} // namespace
