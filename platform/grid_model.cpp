/*
 * Holds the texts of a string grid and serves them to a Qt view, with grid row 0 as the horizontal
 * header and grid row r as model row r - 1. In plain mode rows live in m_rows. In lazy mode a
 * RowSource supplies rows, setCell texts sit in m_overrides, and a bounded cache keeps recently
 * formatted rows. The view's data() goes through shownCell, which never calls the source: rows it
 * lacks go into m_wanted, and a queued fetchWantedRows reads them later and emits dataChanged.
 * Removing columns or lazy rows, a new source and a refresh call forgetLazyTexts, whose version
 * bump makes a read in progress discard its texts.
 */
#include "platform/grid_model.h"

#include "platform/screens_alive_wait.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

// Group separators are allowed in a number.
GridSortKey gridSortKey(const QString& text)
{
    // Surrounding spaces are trimmed and every comma removed before parsing, so "1,234.5" sorts as
    // the number 1234.5, while "abc" or an empty text keeps isNumber false and sorts by text.
    GridSortKey key;
    key.text = text;
    QString bare = text.trimmed();
    bare.remove(QLatin1Char(','));
    key.number = bare.toDouble(&key.isNumber);
    return key;
}

bool gridSortLess(const GridSortKey& a, const GridSortKey& b)
{
    // Any number sorts before any non-number, so in ascending order "10" and "9" come first (9
    // then 10) and "abc" after them.
    if (a.isNumber != b.isNumber)
        return a.isNumber;
    if (a.isNumber)
        return a.number < b.number;
    return a.text < b.text;
}

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {}

int GridModel::dataRowCount() const
{
    return isLazy() ? m_lazyRows : int(m_rows.size());
}

// Columns are inserted and removed, never reset, so the view keeps the widths of the columns that stay.
void GridModel::setColCount(int count)
{
    // A negative count is treated as zero columns.
    count = std::max(count, 0);
    if (count > m_colCount) {
        beginInsertColumns({}, m_colCount, count - 1);
        m_colCount = count;
        m_header.resize(count);
        m_alignment.resize(count, Qt::AlignLeft);
        endInsertColumns();
    } else if (count < m_colCount) {
        beginRemoveColumns({}, count, m_colCount - 1);
        m_colCount = count;
        m_header.resize(count);
        m_alignment.resize(count);
        // Plain rows keep only their first count texts, overrides in dropped columns are erased,
        // and cached lazy rows are forgotten because they still hold the dropped columns.
        for (QStringList& row : m_rows)
            if (row.size() > count)
                row.resize(count);
        std::erase_if(m_overrides, [count](const auto& entry) { return entry.first.second >= count; });
        forgetLazyTexts();
        endRemoveColumns();
    }
}

void GridModel::setGridRowCount(int count)
{
    // The count includes the caption row, so 5 gives 4 data rows, and 0 or a negative count gives
    // none.
    const int rows = std::max(count, 1) - 1;
    const int now = dataRowCount();
    if (rows == now)
        return;
    if (rows < now) {
        beginRemoveRows({}, rows, now - 1);
        if (isLazy()) {
            m_lazyRows = rows;
            // Overrides are keyed by grid row and the remaining grid rows run 1..rows, so an
            // override on grid row rows stays and only those past it go.
            std::erase_if(m_overrides, [rows](const auto& entry) { return entry.first.first > rows; });
            forgetLazyTexts();
        } else {
            m_rows.resize(rows);
        }
        endRemoveRows();
    } else {
        beginInsertRows({}, now, rows - 1);
        if (isLazy())
            m_lazyRows = rows;
        else
            m_rows.resize(rows);
        endInsertRows();
    }
}

QString GridModel::cell(int col, int row) const
{
    if (col < 0 || col >= m_colCount || row < 0 || row >= gridRowCount())
        return {};
    if (row == 0)
        return m_header.value(col);
    if (!isLazy())
        return m_rows[row - 1].value(col);
    // An override set by setCell wins over the source. Otherwise lazyRow may call the source right
    // away, unlike shownCell.
    if (!m_overrides.empty()) {
        const auto found = m_overrides.find({row, col});
        if (found != m_overrides.end())
            return found->second;
    }
    return lazyRow(row).value(col);
}

void GridModel::setCell(int col, int row, const QString& text)
{
    if (col < 0 || col >= m_colCount || row < 0 || row >= gridRowCount())
        return;
    if (row == 0) {
        m_header[col] = text;
        emit headerDataChanged(Qt::Horizontal, col, col);
        return;
    }
    if (isLazy()) {
        m_overrides[{row, col}] = text;
    } else {
        QStringList& texts = m_rows[row - 1];
        // A row stored by addRow may hold fewer texts than there are columns, so it is widened to
        // the full column count before writing.
        if (texts.size() <= col)
            texts.resize(m_colCount);
        texts[col] = text;
    }
    // The view's model row is one less than the grid row.
    const QModelIndex changed = index(row - 1, col);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

int GridModel::addRow(const QStringList& texts)
{
    // In lazy mode the new row is one more row count, and its texts are kept as overrides; setCell
    // ignores texts past the last column. The grid row index is returned, just like the plain
    // branch.
    if (isLazy()) {
        setGridRowCount(gridRowCount() + 1);
        const int row = gridRowCount() - 1;
        for (int col = 0; col < texts.size(); ++col)
            setCell(col, row, texts[col]);
        return row;
    }
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    // Texts past the column count are dropped; at + 1 turns the model row into the grid row
    // returned.
    m_rows.push_back(texts.mid(0, m_colCount));
    endInsertRows();
    return at + 1;
}

void GridModel::removeGridRow(int row)
{
    if (row < 1 || row >= gridRowCount())
        return;
    beginRemoveRows({}, row - 1, row - 1);
    if (isLazy()) {
        --m_lazyRows;
        // The removed row's overrides are dropped, and those below move up one: after removing
        // grid row 3, an override at (5, c) becomes (4, c).
        std::erase_if(m_overrides, [row](const auto& entry) { return entry.first.first == row; });
        shiftOverrides(row + 1, -1);
        forgetLazyTexts();
    } else {
        m_rows.erase(m_rows.begin() + (row - 1));
    }
    endRemoveRows();
}

void GridModel::setPlainRows()
{
    setRowSource(0, nullptr);
}

// Rows are removed and inserted rather than reset: a reset would also reset the view's column widths.
void GridModel::setRowSource(int dataRows, RowSource source)
{
    // Old rows are removed through the view's signals before the source changes, and shrink_to_fit
    // releases the memory of previous plain rows.
    if (dataRowCount() > 0) {
        beginRemoveRows({}, 0, dataRowCount() - 1);
        m_rows.clear();
        m_lazyRows = 0;
        endRemoveRows();
    }
    m_rows.shrink_to_fit();
    m_source = std::move(source);
    m_overrides.clear();
    forgetLazyTexts();
    // A null source leaves plain mode with no data rows; a source with dataRows of 0 or less
    // leaves lazy mode with no rows.
    if (m_source && dataRows > 0) {
        beginInsertRows({}, 0, dataRows - 1);
        m_lazyRows = dataRows;
        endInsertRows();
    }
}

void GridModel::refreshRows()
{
    if (!isLazy() || m_lazyRows == 0)
        return;
    // Overrides go too, and the version bump in forgetLazyTexts makes a queued step that is
    // reading discard what it reads.
    forgetLazyTexts();
    m_overrides.clear();
    emit dataChanged(index(0, 0), index(m_lazyRows - 1, std::max(m_colCount - 1, 0)), {Qt::DisplayRole});
}

void GridModel::setSourceFailureHandler(std::function<void(std::exception_ptr)> handler)
{
    m_onSourceFailure = std::move(handler);
}

bool GridModel::sortRows(int col, Qt::SortOrder order, int rows)
{
    // Only the first rows data rows are sorted. Each key is computed once, and each row is moved
    // out of m_rows and back rather than copied.
    rows = std::min(rows, dataRowCount());
    if (isLazy() || rows < 2 || col < 0 || col >= m_colCount)
        return false;
    std::vector<std::pair<GridSortKey, QStringList>> keyed;
    keyed.reserve(rows);
    for (int r = 0; r < rows; ++r)
        keyed.emplace_back(gridSortKey(m_rows[r].value(col)), std::move(m_rows[r]));
    std::stable_sort(keyed.begin(), keyed.end(), [order](const auto& a, const auto& b) {
        // Descending order swaps the arguments instead of inverting the result, so stable_sort
        // keeps rows with equal keys in their old order both ways.
        return order == Qt::AscendingOrder ? gridSortLess(a.first, b.first) : gridSortLess(b.first, a.first);
    });
    for (int r = 0; r < rows; ++r)
        m_rows[r] = std::move(keyed[r].second);
    emit dataChanged(index(0, 0), index(rows - 1, m_colCount - 1), {Qt::DisplayRole});
    return true;
}

Qt::Alignment GridModel::colAlignment(int col) const
{
    return col >= 0 && col < m_colCount ? m_alignment[col] : Qt::Alignment(Qt::AlignLeft);
}

void GridModel::setColAlignment(int col, Qt::Alignment alignment)
{
    if (col < 0 || col >= m_colCount)
        return;
    // Any alignment with the right bit set becomes AlignRight and anything else AlignLeft;
    // vertical centring is added back in data and headerData.
    m_alignment[col] = (alignment & Qt::AlignRight) ? Qt::AlignRight : Qt::AlignLeft;
    emit headerDataChanged(Qt::Horizontal, col, col);
    if (dataRowCount() > 0)
        emit dataChanged(index(0, col), index(dataRowCount() - 1, col), {Qt::TextAlignmentRole});
}

void GridModel::setHeaderBrushes(const QBrush& background, const QBrush& text)
{
    m_headerBackground = background;
    m_headerText = text;
    if (m_colCount > 0)
        emit headerDataChanged(Qt::Horizontal, 0, m_colCount - 1);
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : dataRowCount();
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_colCount;
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Model row r is grid row r + 1; shownCell answers from what is known and never waits on
        // the source inside a paint.
        return shownCell(index.column(), index.row() + 1);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(colAlignment(index.column()) | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_colCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_header.value(section);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(colAlignment(section) | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // NoBrush maps to an empty variant so the style paints its own header colours.
        return m_headerBackground.style() == Qt::NoBrush ? QVariant() : QVariant(m_headerBackground);
    case Qt::ForegroundRole:
        return m_headerText.style() == Qt::NoBrush ? QVariant() : QVariant(m_headerText);
    default:
        return {};
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    // No ItemIsEditable flag: cells change only through setCell.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QString GridModel::shownCell(int col, int row) const
{
    // The caption row, plain mode and cells outside the grid go to cell(), which calls no source
    // in those cases.
    if (row < 1 || !isLazy() || col < 0 || col >= m_colCount || row >= gridRowCount())
        return cell(col, row);
    if (!m_overrides.empty()) {
        const auto found = m_overrides.find({row, col});
        if (found != m_overrides.end())
            return found->second;
    }
    const auto cached = m_cache.constFind(row);
    if (cached != m_cache.constEnd())
        return cached->value(col);
    m_wanted.insert(row);
    // At most one step is queued; while one runs, its loop picks up rows added to m_wanted
    // meanwhile.
    if (!m_fetchQueued && !m_fetching) {
        m_fetchQueued = true;
        // data() is const, but queuing the step needs a non-const pointer to the model.
        QMetaObject::invokeMethod(const_cast<GridModel*>(this), &GridModel::fetchWantedRows, Qt::QueuedConnection);
    }
    return {};
}

// Runs outside any paint. The view may paint while a read waits (the waiting window keeps the screens alive), so
// rows it asks for meanwhile join this step, and what the rows were when a read began is checked after it. Inside
// another such wait a read would wait again on the lock that one waits for, where its window cannot end it: the
// step is kept until that wait ends, and a wait the user left ends the rows it held.
void GridModel::fetchWantedRows()
{
    // The flag is cleared first so that the requeue at the end can queue again.
    m_fetchQueued = false;
    if (m_fetching || !isLazy())
        return;
    // m_fetchQueued stays true so shownCell queues nothing more until the wait ends; if the user
    // left the wait, the held rows are ended to show empty, and the step then runs again.
    if (insideScreensAliveWait()) {
        m_fetchQueued = true;
        afterScreensAliveWait(this, [this](bool waitLeft) {
            if (waitLeft)
                showRowsChanged(endWantedRows());
            fetchWantedRows();
        });
        return;
    }
    // A read may let events run while it waits, and the model may be destroyed meanwhile; QPointer
    // shows this after each read so no member is touched.
    const QPointer<GridModel> alive(this);
    const RowSource source = m_source; // kept while a read waits, whatever the screen does meanwhile
    const unsigned version = m_rowsVersion;
    m_fetching = true;
    std::exception_ptr failure;
    // A version change from forgetLazyTexts ends the loop, since the remaining wanted rows belong
    // to rows that were replaced.
    while (!m_wanted.empty() && version == m_rowsVersion) {
        const int row = *m_wanted.begin();
        m_wanted.erase(m_wanted.begin());
        // Rows removed since they were wanted, and rows already cached, are skipped.
        if (row > m_lazyRows || m_cache.contains(row))
            continue;
        QStringList texts;
        try {
            texts = source(row);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            return;
        if (version != m_rowsVersion)
            break; // read for rows that are no more: its texts may belong to another row now
        std::vector<int> shown{row};
        if (!m_cache.contains(row)) // a cell read meanwhile may have cached it
            cacheRow(row, std::move(texts));
        if (failure) {
            // One wait given up, or one refusal, ends the others.
            const std::vector<int> ended = endWantedRows();
            shown.insert(shown.end(), ended.begin(), ended.end());
        }
        showRowsChanged(shown);
        if (failure)
            break;
    }
    m_fetching = false;
    // The handler runs once per step, after m_fetching is reset, so it may trigger reads of its
    // own.
    if (failure && m_onSourceFailure)
        m_onSourceFailure(failure);
    // Rows wanted during a read that did not get into this step are read in another queued step.
    if (!m_wanted.empty() && !m_fetchQueued) {
        m_fetchQueued = true;
        QMetaObject::invokeMethod(this, &GridModel::fetchWantedRows, Qt::QueuedConnection);
    }
}

// The rows still wanted show empty until a refresh; returns them.
std::vector<int> GridModel::endWantedRows()
{
    std::vector<int> ended;
    for (const int row : m_wanted) {
        // Rows past the current count or already cached are skipped; an empty row is cached so
        // shownCell does not ask for it again until a refresh.
        if (row <= m_lazyRows && !m_cache.contains(row)) {
            cacheRow(row, {});
            ended.push_back(row);
        }
    }
    m_wanted.clear();
    return ended;
}

void GridModel::showRowsChanged(const std::vector<int>& rows)
{
    for (const int row : rows)
        emit dataChanged(index(row - 1, 0), index(row - 1, std::max(m_colCount - 1, 0)), {Qt::DisplayRole});
}

// Reads the source now, inside the caller's call. On a throw, the handler gets the exception and
// an empty row is cached, so the source is not asked again until a refresh.
const QStringList& GridModel::lazyRow(int row) const
{
    const auto cached = m_cache.constFind(row);
    if (cached != m_cache.constEnd())
        return *cached;
    QStringList texts;
    try {
        texts = m_source(row);
    } catch (...) {
        if (m_onSourceFailure)
            m_onSourceFailure(std::current_exception());
    }
    return cacheRow(row, std::move(texts));
}

// The cache is bounded, so a screen scrolled over a million rows keeps only the rows it showed last.
const QStringList& GridModel::cacheRow(int row, QStringList texts) const
{
    // Eviction is first in, first out, by the order rows were cached, not by when they were last
    // read: the 513th row cached evicts the first.
    if (m_cache.size() >= kRowCacheSize) {
        m_cache.remove(m_cacheOrder.front());
        m_cacheOrder.pop_front();
    }
    m_cacheOrder.push_back(row);
    return *m_cache.insert(row, std::move(texts));
}

void GridModel::forgetLazyTexts()
{
    m_cache.clear();
    m_cacheOrder.clear();
    m_wanted.clear();
    // Raising the version makes a step that is reading break after its read, instead of caching
    // texts for a row that may now be another.
    ++m_rowsVersion;
}

void GridModel::shiftOverrides(int fromRow, int by)
{
    // Map keys cannot be changed in place, so the map is rebuilt with rows at or after fromRow
    // moved by by.
    std::map<std::pair<int, int>, QString> shifted;
    for (auto& [key, text] : m_overrides)
        shifted.emplace(std::make_pair(key.first >= fromRow ? key.first + by : key.first, key.second), std::move(text));
    m_overrides = std::move(shifted);
}
