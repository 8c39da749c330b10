#pragma once

// The string grid of every list, report and the sale screen's lines. Cells are addressed (column, row) with row 0
// the caption row, shown frozen above the data, and data rows from 1. Column 0 usually holds each row's record id
// at width 1: any column narrower than GridContents::kHiddenColumnWidth is hidden but keeps its text and width.

#include "platform/grid_contents.h"
#include "platform/grid_model.h"

#include <QColor>
#include <QWidget>

#include <exception>
#include <functional>
#include <vector>

class QKeyEvent;

// How the user selects: one cell (reports), one whole row (lists, the sale lines) or several whole rows, not
// necessarily adjacent (the price list).
enum class GridSelection { cell, row, rows };

// The grid's colours. An invalid colour means the default: the style's fixed-row colour for the caption row,
// the palette's base colour behind data rows, black text. Selected rows (not cells) take the highlight colour
// with white text.
struct GridColours
{
    QColor captionBackground{};
    QColor captionText{};
    QColor dataBackground{};
    QColor dataText{};
};

// A widget holding a QTableView over a GridModel, both its Qt children; the view is not offered, so no caller
// meets the view's own row numbers, which count the data rows from 0. Its objectName is the screen's name for the
// grid (itemList, grid). User-interface thread only. Nothing here throws; an operation given a column or row
// outside the grid does nothing (getters answer empty or 0).
//
// Signals are meant for connectHandler. Rows in them are grid rows: data rows count from 1.
class StringGrid : public QWidget, public GridContents
{
    Q_OBJECT

public:
    using RowSource = GridModel::RowSource;
    // Asked on a click on a column's caption: how many data rows from row 1 the sort takes (a report answers
    // rowCount() - 2 to keep its totals row last); 1 or less refuses the sort.
    using TitleSort = std::function<int(int col)>;

    explicit StringGrid(QWidget* parent = nullptr);
    ~StringGrid() override;

    // Shape. A new column is 64 pixels wide and left-aligned.
    int colCount() const override;
    void setColCount(int count);
    int rowCount() const override; // caption row included
    void setRowCount(int count);   // at least 1: setRowCount(1) cuts the grid to its caption row

    // Texts. Row 0 holds the captions.
    QString cell(int col, int row) const override;
    void setCell(int col, int row, const QString& text);
    int addRow(const QStringList& texts); // appends a data row (texts from column 0); returns its row
    void removeRow(int row);              // rows below move up one; REQUIRES: 1 <= row < rowCount()

    // Lazy filling: the grid holds dataRows rows and asks source for a row's texts only when its cell is read, or
    // once the row has been shown (in a queued step after the paint, which shows it empty meanwhile); the last
    // GridModel::kRowCacheSize rows asked are cached. setRowCount, setCell, addRow and
    // removeRow keep working (a text set with setCell wins until refreshRows; rows are asked of the source by their
    // new numbers); sortRows and the caption sort are off, the screen orders its ids itself. A null source, or
    // setPlainRows, returns to plain texts with no data row. Widths, alignment and captions stay throughout.
    void setRowSource(int dataRows, RowSource source);
    void setPlainRows();
    void refreshRows(); // the source's records changed: ask again for the rows shown

    // Column widths in screen pixels. Below kHiddenColumnWidth a column is hidden and remembers its width.
    int colWidth(int col) const override;
    void setColWidth(int col, int width);
    int rowHeight() const override;
    void setRowHeight(int height); // every row, the caption row too

    // Alignment: left or right, 1 pixel from the edge, texts centred vertically.
    Qt::Alignment colAlignment(int col) const override;
    void setColAlignment(int col, Qt::Alignment alignment);
    void alignRightAfter(int lastLeftCol); // columns after lastLeftCol right-aligned, the others left

    const GridColours& colours() const { return m_colours; }
    void setColours(const GridColours& colours);
    QFont cellFont() const override { return font(); }

    // Selection. selectedRow() is the top data row of the selection, 0 when no data row is selected. While the grid
    // has data rows and nothing is selected after a change of rows, row 1 (or the row nearest the removed one) is
    // selected, as the user expects of a list.
    GridSelection selectionKind() const { return m_selectionKind; }
    void setSelectionKind(GridSelection kind);
    int selectedRow() const;
    std::vector<int> selectedRows() const; // ascending, data rows only (cell kind: the selected cell's row)
    void setSelectedRow(int row);          // selects only that data row and scrolls it into view
    void selectAllRows();                  // every data row; meant for GridSelection::rows
    void clearSelection();                 // no row selected, until the rows change

    void scrollToRow(int row); // brings a data row into view, scrolling as little as needed
    int topRow() const;        // the first data row in view, 0 when there is none

    void setTitleSort(TitleSort ask); // null: captions do not sort (the default)
    // Lazy rows: after the title sort allowed it, the screen reorders its own rows 1..rows by col; the grid then
    // asks the source again. Null (the default): captions do not sort lazy rows.
    using LazySort = std::function<void(int col, Qt::SortOrder order, int rows)>;
    void setLazySort(LazySort reorder);
    // What a caption click does once allowed: sorts data rows 1..rows by col's texts, numbers by value.
    bool sortRows(int col, Qt::SortOrder order, int rows);

signals:
    void cellDoubleClicked(int col, int row);      // only on a data cell with col >= 1 and row >= 1
    void enterPressed(int selectedRow);            // Enter or Return in the grid, consumed; 0 when no data row selected
    void keyPressed(int key, const QString& text); // every key reaching the grid, before the grid handles it
    void selectionChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override; // a key sent to the grid itself acts as in the view

private:
    class View;
    friend class View;

    void keyFromView(int key, const QString& text);
    void doubleClickFromView(int col, int row);
    void titleClicked(int col);
    void keepASelection(int nearRow);
    int firstShownCol() const; // the last column when every one is hidden
    void showSourceFailure(std::exception_ptr failure);

    GridModel* m_model = nullptr;    // child of this widget
    View* m_view = nullptr;          // child of this widget
    std::vector<int> m_hiddenWidths; // width of each hidden column; -1 when shown
    GridSelection m_selectionKind = GridSelection::row;
    GridColours m_colours;
    TitleSort m_titleSort;
    LazySort m_lazySort;
    int m_sortCol = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_failureShown = false;
};
