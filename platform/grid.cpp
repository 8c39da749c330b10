#include "platform/grid.h"

#include "platform/connect_handler.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kDefaultColWidth = 64;
constexpr int kDefaultRowHeight = 24;

// Draws a data cell the way every screen of the system draws it: the text 1 pixel from the left or right edge,
// centred vertically and clipped to the cell (a right-aligned text wider than its cell loses its left end);
// selected rows in the highlight colour with white text. Selected single cells (reports) are only framed.
class CellPainter : public QStyledItemDelegate
{
public:
    explicit CellPainter(StringGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const GridColours& colours = m_grid->colours();
        const bool cellMode = m_grid->selectionKind() == GridSelection::cell;
        const bool highlight = (option.state & QStyle::State_Selected) && !cellMode;
        const QColor background = highlight                          ? option.palette.color(QPalette::Highlight)
                                  : colours.dataBackground.isValid() ? colours.dataBackground
                                                                     : option.palette.color(QPalette::Base);
        const QColor text = highlight                    ? QColor(Qt::white)
                            : colours.dataText.isValid() ? colours.dataText
                                                         : QColor(Qt::black);
        const QRect& rect = option.rect;
        const QString shown = index.data(Qt::DisplayRole).toString();
        const QFontMetrics metrics(option.font);
        const bool right = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight;
        const int x = right ? rect.x() + rect.width() - metrics.horizontalAdvance(shown) - 1 : rect.x() + 1;
        const int y = rect.y() + (rect.height() - metrics.height()) / 2 + metrics.ascent();

        painter->save();
        painter->fillRect(rect, background);
        painter->setClipRect(rect);
        painter->setFont(option.font);
        painter->setPen(text);
        painter->drawText(x, y, shown);
        if (cellMode && (option.state & QStyle::State_HasFocus)) {
            painter->setPen(QPen(text, 1, Qt::DotLine));
            painter->drawRect(rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }

private:
    const StringGrid* m_grid;
};

} // namespace

// The table view inside the grid: it reports keys and double clicks to the grid, which speaks in grid rows.
class StringGrid::View : public QTableView
{
public:
    explicit View(StringGrid* grid) : QTableView(grid), m_grid(grid) {}

    // A key pressed in the view, or sent to the grid widget itself. A key the view leaves unhandled goes on to
    // the grid's parents (the form), passing first through the grid widget, which must not handle it again.
    void handleKey(QKeyEvent* event)
    {
        m_grid->keyFromView(event->key(), event->text());
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            emit m_grid->enterPressed(m_grid->selectedRow());
            return;
        }
        QTableView::keyPressEvent(event);
        m_passedOn = event->isAccepted() ? nullptr : event;
    }
    // True once for the key handleKey just left unhandled, as it reaches the grid widget.
    bool takePassedOn(const QKeyEvent* event)
    {
        const bool passed = event == m_passedOn;
        m_passedOn = nullptr;
        return passed;
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { handleKey(event); }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        const QModelIndex under = indexAt(event->position().toPoint());
        QTableView::mouseDoubleClickEvent(event);
        if (under.isValid())
            m_grid->doubleClickFromView(under.column(), under.row() + 1);
    }

private:
    StringGrid* m_grid;
    const QKeyEvent* m_passedOn = nullptr; // compared only, never read: it lives only while it propagates
};

StringGrid::StringGrid(QWidget* parent) : QWidget(parent)
{
    m_view = new View(this); // the first child, so it goes before the model it shows
    m_model = new GridModel(this);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new CellPainter(this));
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_view->setWordWrap(false);
    m_view->setTabKeyNavigation(false); // Tab leaves the grid for the next control, as on every form
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setMinimumSectionSize(0);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->horizontalHeader()->setMinimumSectionSize(0);
    m_view->horizontalHeader()->setDefaultSectionSize(kDefaultColWidth);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->horizontalHeader()->setSectionsClickable(false);
    setRowHeight(kDefaultRowHeight);
    setSelectionKind(GridSelection::row);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);

    m_model->setSourceFailureHandler([this](std::exception_ptr failure) { showSourceFailure(failure); });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &StringGrid::selectionChanged);
    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this, &StringGrid::titleClicked);
}

StringGrid::~StringGrid() = default;

int StringGrid::colCount() const
{
    return m_model->colCount();
}

void StringGrid::setColCount(int count)
{
    m_model->setColCount(count);
    m_hiddenWidths.resize(m_model->colCount(), -1);
}

int StringGrid::rowCount() const
{
    return m_model->gridRowCount();
}

void StringGrid::setRowCount(int count)
{
    const int selected = selectedRow();
    m_model->setGridRowCount(count);
    keepASelection(selected);
}

QString StringGrid::cell(int col, int row) const
{
    return m_model->cell(col, row);
}

void StringGrid::setCell(int col, int row, const QString& text)
{
    m_model->setCell(col, row, text);
}

int StringGrid::addRow(const QStringList& texts)
{
    const int row = m_model->addRow(texts);
    keepASelection(1);
    return row;
}

void StringGrid::removeRow(int row)
{
    m_model->removeGridRow(row);
    keepASelection(row);
}

void StringGrid::setRowSource(int dataRows, RowSource source)
{
    m_failureShown = false;
    m_model->setRowSource(dataRows, std::move(source));
    keepASelection(1);
}

void StringGrid::setPlainRows()
{
    m_model->setPlainRows();
}

void StringGrid::refreshRows()
{
    m_failureShown = false;
    m_model->refreshRows();
}

int StringGrid::colWidth(int col) const
{
    if (col < 0 || col >= colCount())
        return 0;
    return m_hiddenWidths[col] >= 0 ? m_hiddenWidths[col] : m_view->columnWidth(col);
}

void StringGrid::setColWidth(int col, int width)
{
    if (col < 0 || col >= colCount())
        return;
    width = std::max(width, 0);
    if (width < kHiddenColumnWidth) {
        m_hiddenWidths[col] = width;
        m_view->setColumnHidden(col, true);
    } else {
        m_hiddenWidths[col] = -1;
        m_view->setColumnHidden(col, false);
        m_view->setColumnWidth(col, width);
    }
}

int StringGrid::rowHeight() const
{
    return m_view->verticalHeader()->defaultSectionSize();
}

void StringGrid::setRowHeight(int height)
{
    height = std::max(height, 1);
    m_view->verticalHeader()->setDefaultSectionSize(height);
    m_view->horizontalHeader()->setFixedHeight(height);
}

Qt::Alignment StringGrid::colAlignment(int col) const
{
    return m_model->colAlignment(col);
}

void StringGrid::setColAlignment(int col, Qt::Alignment alignment)
{
    m_model->setColAlignment(col, alignment);
}

void StringGrid::alignRightAfter(int lastLeftCol)
{
    for (int col = 0; col < colCount(); ++col)
        setColAlignment(col, col > lastLeftCol ? Qt::AlignRight : Qt::AlignLeft);
}

void StringGrid::setColours(const GridColours& colours)
{
    m_colours = colours;
    m_model->setHeaderBrushes(colours.captionBackground.isValid() ? QBrush(colours.captionBackground) : QBrush(),
                              colours.captionText.isValid() ? QBrush(colours.captionText) : QBrush());
    m_view->viewport()->update();
}

void StringGrid::setSelectionKind(GridSelection kind)
{
    m_selectionKind = kind;
    m_view->setSelectionBehavior(kind == GridSelection::cell ? QAbstractItemView::SelectItems
                                                             : QAbstractItemView::SelectRows);
    m_view->setSelectionMode(kind == GridSelection::rows ? QAbstractItemView::ExtendedSelection
                                                         : QAbstractItemView::SingleSelection);
    if (kind != GridSelection::rows && selectedRows().size() > 1)
        setSelectedRow(selectedRow());
    m_view->viewport()->update();
}

int StringGrid::selectedRow() const
{
    const std::vector<int> rows = selectedRows();
    return rows.empty() ? 0 : rows.front();
}

std::vector<int> StringGrid::selectedRows() const
{
    std::vector<int> rows;
    for (const QItemSelectionRange& range : m_view->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row + 1);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void StringGrid::setSelectedRow(int row)
{
    if (row < 1 || row >= rowCount() || colCount() == 0)
        return;
    const QModelIndex at = m_model->index(row - 1, firstShownCol());
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
    if (m_selectionKind != GridSelection::cell)
        flags |= QItemSelectionModel::Rows;
    m_view->selectionModel()->setCurrentIndex(at, flags);
    m_view->scrollTo(at);
}

void StringGrid::clearSelection()
{
    m_view->selectionModel()->clearSelection();
    m_view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void StringGrid::selectAllRows()
{
    if (rowCount() < 2 || colCount() == 0)
        return;
    const QItemSelection all(m_model->index(0, 0), m_model->index(rowCount() - 2, colCount() - 1));
    m_view->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The view does not scroll to a cell of a hidden column, such as the id column.
void StringGrid::scrollToRow(int row)
{
    if (row >= 1 && row < rowCount() && colCount() > 0)
        m_view->scrollTo(m_model->index(row - 1, firstShownCol()));
}

int StringGrid::firstShownCol() const
{
    int col = 0;
    while (col + 1 < colCount() && m_view->isColumnHidden(col))
        ++col;
    return col;
}

int StringGrid::topRow() const
{
    if (rowCount() < 2)
        return 0;
    return std::max(m_view->rowAt(0), 0) + 1;
}

void StringGrid::setTitleSort(TitleSort ask)
{
    m_titleSort = std::move(ask);
    m_view->horizontalHeader()->setSectionsClickable(bool(m_titleSort));
    m_view->horizontalHeader()->setSortIndicatorShown(bool(m_titleSort));
    m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_sortCol = -1;
}

bool StringGrid::sortRows(int col, Qt::SortOrder order, int rows)
{
    return m_model->sortRows(col, order, rows);
}

void StringGrid::keyPressEvent(QKeyEvent* event)
{
    if (m_view->takePassedOn(event)) {
        event->ignore();
    } else {
        m_view->handleKey(event);
        (void)m_view->takePassedOn(event); // from here an unhandled key goes up, past this widget
    }
}

void StringGrid::keyFromView(int key, const QString& text)
{
    emit keyPressed(key, text);
}

void StringGrid::doubleClickFromView(int col, int row)
{
    if (col >= 1 && row >= 1)
        emit cellDoubleClicked(col, row);
}

// A second click on the same caption reverses the order. The sort indicator shows the last sort made.
void StringGrid::setLazySort(LazySort reorder)
{
    m_lazySort = std::move(reorder);
}

void StringGrid::titleClicked(int col)
{
    const bool lazy = m_model->isLazy();
    if (!m_titleSort || (lazy && !m_lazySort))
        return;
    int rows = 0;
    const bool asked = runGuarded(this, [&] { rows = m_titleSort(col); });
    const Qt::SortOrder order =
        col == m_sortCol && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    bool sorted = false;
    if (asked && lazy && rows >= 2 && col >= 0 && col < colCount()) {
        sorted = runGuarded(this, [&] { m_lazySort(col, order, std::min(rows, rowCount() - 1)); });
        refreshRows();
    } else if (asked && !lazy) {
        sorted = sortRows(col, order, rows);
    }
    if (sorted) {
        m_sortCol = col;
        m_sortOrder = order;
    }
    m_view->horizontalHeader()->setSortIndicator(m_sortCol, m_sortOrder);
}

// A list always has a chosen row while it has rows, so "change" works before the user clicks.
void StringGrid::keepASelection(int nearRow)
{
    if (rowCount() < 2 || m_view->selectionModel()->hasSelection())
        return;
    setSelectedRow(std::clamp(nearRow, 1, rowCount() - 1));
}

// A row source failed while the view was painting: report it once, after the paint, as any handler's failure.
void StringGrid::showSourceFailure(std::exception_ptr failure)
{
    if (m_failureShown)
        return;
    m_failureShown = true;
    QTimer::singleShot(0, this, [this, failure] { runGuarded(this, [&] { std::rethrow_exception(failure); }); });
}
