#pragma once

// The texts behind a StringGrid. Grid row 0, the caption row, is the model's horizontal header; grid row r >= 1
// is model row r - 1, so the view can never select, edit or sort the captions.

#include <QAbstractTableModel>
#include <QBrush>
#include <QHash>
#include <QStringList>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

// How a caption click orders a column: texts that read as numbers by value, before the other texts in code order.
struct GridSortKey
{
    bool isNumber = false;
    double number = 0;
    QString text;
};
GridSortKey gridSortKey(const QString& text);
bool gridSortLess(const GridSortKey& a, const GridSortKey& b);

// Texts of a grid, in one of two modes:
//   plain: every cell's text is stored (the sale screen's lines, reports);
//   lazy:  the owner gives the data row count and a RowSource; rows are formatted when asked for and only the
//          last kRowCacheSize of them are kept, so a million-row list holds no texts of its own.
// A text set with setCell in lazy mode stays until the rows are given again or refreshed.
// Owned by its StringGrid; user-interface thread only.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The texts of data row `row` (1 or more), column 0 first; missing columns show empty. A source may read the
    // database and so wait for another program's lock, which must never happen inside a paint: what the view asks
    // for while it paints (data) shows empty at first, and the rows it lacked are asked of the source in a queued
    // step afterwards, which may wait like any action, but never inside another wait that keeps the screens alive
    // (screens_alive_wait.h: it waits for that one to end, and the rows it held show empty when the user left it);
    // cell() asks at once. What the source throws is caught here:
    // that row (in the queued step, with every row still waiting for it, so that one refused wait ends them all)
    // shows empty until the rows are refreshed, and the exception goes to the source-failure handler (the grid
    // shows the first one afterwards).
    using RowSource = std::function<QStringList(int row)>;
    static constexpr int kRowCacheSize = 512;

    explicit GridModel(QObject* parent = nullptr);

    int colCount() const { return m_colCount; }
    void setColCount(int count); // texts of dropped columns are forgotten
    int gridRowCount() const { return dataRowCount() + 1; }
    void setGridRowCount(int count); // at least 1; new rows are empty (lazy: asked of the source)
    int dataRowCount() const;
    bool isLazy() const { return bool(m_source); }

    QString cell(int col, int row) const;                // empty outside the grid
    void setCell(int col, int row, const QString& text); // ignored outside the grid
    int addRow(const QStringList& texts);                // plain mode; returns the new row's index
    void removeGridRow(int row);                         // REQUIRES: 1 <= row < gridRowCount(), else ignored

    void setPlainRows();                               // back to plain mode with no data row
    void setRowSource(int dataRows, RowSource source); // lazy mode
    void refreshRows();                                // lazy: forget cached texts and ask again
    void setSourceFailureHandler(std::function<void(std::exception_ptr)> handler);

    // Sorts data rows 1..rows by the texts of col: numbers by value, before other texts in code order. Stable.
    // Returns false (and changes nothing) in lazy mode or with fewer than 2 rows.
    bool sortRows(int col, Qt::SortOrder order, int rows);

    Qt::Alignment colAlignment(int col) const;
    void setColAlignment(int col, Qt::Alignment alignment);              // horizontal part only: left or right
    void setHeaderBrushes(const QBrush& background, const QBrush& text); // NoBrush: the style's own

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const QStringList& lazyRow(int row) const;
    const QStringList& cacheRow(int row, QStringList texts) const;
    // The text the view shows: what is known now, never asking the source.
    QString shownCell(int col, int row) const;
    void fetchWantedRows();
    std::vector<int> endWantedRows();
    void showRowsChanged(const std::vector<int>& rows);
    void forgetLazyTexts();
    void shiftOverrides(int fromRow, int by);

    int m_colCount = 0;
    QStringList m_header;
    std::vector<Qt::Alignment> m_alignment;
    QBrush m_headerBackground;
    QBrush m_headerText;

    std::vector<QStringList> m_rows; // plain mode: data row r at r - 1

    RowSource m_source; // lazy mode when set
    int m_lazyRows = 0;
    std::map<std::pair<int, int>, QString> m_overrides; // (row, col) set by setCell in lazy mode
    mutable QHash<int, QStringList> m_cache;
    mutable std::deque<int> m_cacheOrder; // oldest first
    // Rows the view showed without texts, asked of the source in the queued step; a change of the rows (a new
    // source, a refresh, a removed row) forgets them and makes what a step in progress reads go unused.
    mutable std::set<int> m_wanted;
    mutable bool m_fetchQueued = false;
    bool m_fetching = false;
    unsigned m_rowsVersion = 0;
    std::function<void(std::exception_ptr)> m_onSourceFailure;
};
