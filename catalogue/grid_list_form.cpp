/*
 * Provides the shared list screen: a grid of records, an action panel of function-key actions, a
 * filter bar, stored column widths and the transaction handling of insert, change and delete.
 * Subclasses fill rows through showRows with an id, a key and a text function per row, and
 * override editRecord, deleteQuestion, deleteRefusal, removeRecord and queryList. The base opens a
 * rollback-unless-committed scope around each stored action, commits only when the subclass stored
 * something, then requeries. The key kept with each id lets selectedRowListed and holdListedRow
 * notice a record changed since it was listed. With the action panel hidden the form serves as a
 * picker, and its record actions do nothing.
 */
#include "catalogue/grid_list_form.h"

#include "catalogue/list_sheet.h"
#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/date_time_text.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "shop/date_text.h"
#include "shop/field_number.h"
#include "shop/lock_wait_watch.h"
#include "shop/records.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"
#include "ui/grid_col_widths.h"
#include "ui/grid_export.h"
#include "ui/help_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

// Every code point up to 0x20 counts as blank: the space and the control characters such as tab
// and newline.
bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

QString trimBlanks(const QString& text)
{
    // Trims both ends and keeps inner blanks: " \tab c\n" becomes "ab c".
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && isBlank(text[first]))
        ++first;
    while (end > first && isBlank(text[end - 1]))
        --end;
    return text.mid(first, end - first);
}

QDateEdit* newDatePicker(QWidget* owner, const char* name, QDate day)
{
    auto* picker = new QDateEdit(day, owner);
    picker->setObjectName(QLatin1String(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(dateFormat());
    return picker;
}

QString trimLeftBlanks(const QString& text)
{
    // Only leading blanks go: "  ab " gives "ab ".
    qsizetype first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    return text.mid(first);
}

std::string dayRangeCondition(QDate from, QDate to)
{
    // The same range rule as selectExpenses, returned as text; the stamps are numbers the program
    // computes, and the parentheses let the condition be joined with others.
    const dbDateTime first = toDbDateTime(from);
    dbDateTime last = toDbDateTime(to);
    setTimeOfDay(last, "23:59");
    return "(transDate.stamp between " + std::to_string(first.stamp) + " and " + std::to_string(last.stamp) + ")";
}

GridListForm::GridListForm(QWidget* owner, const GridScreenValues& values, bool commitWidths)
    : FormDialog(owner), m_values(values), m_commitWidths(commitWidths)
{
    actionPanel = new QWidget(this);
    actionPanel->setObjectName(QStringLiteral("actionPanel"));
    grid = new StringGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setRowHeight(21);
    grid->setSelectionKind(GridSelection::row);
    // Double-click and Enter both go to pickSelectedRow: a managed list opens the change, a picker
    // accepts.
    connectHandler(grid, &StringGrid::cellDoubleClicked, this, &GridListForm::gridDblClick);
    connectHandler(grid, &StringGrid::enterPressed, this, &GridListForm::gridKeyPress);
    setWindowState(Qt::WindowMaximized);
}

void GridListForm::buildActions()
{
    // Record actions start disabled; setRecordRights and offerPrintAndExport enable the ones a
    // list offers. Close and help are created enabled.
    auto recordAction = [this](const char* name, const QString& text, Qt::Key key, const QString& hint,
                               void (GridListForm::*handler)()) {
        QAction* action = addFormAction(this, name, text, key, handler);
        action->setToolTip(hint);
        action->setEnabled(false);
        return action;
    };
    insertAction = recordAction("insertAction", QStringLiteral("加入 F2"), Qt::Key_F2, QStringLiteral("加入資料"),
                                &GridListForm::insertActionExecute);
    updateAction = recordAction("updateAction", QStringLiteral("更改 F3"), Qt::Key_F3, QStringLiteral("更改資料"),
                                &GridListForm::updateActionExecute);
    deleteAction = recordAction("deleteAction", QStringLiteral("刪除 F4"), Qt::Key_F4, QStringLiteral("刪除資料"),
                                &GridListForm::deleteActionExecute);
    exportAction = recordAction("exportAction", QStringLiteral("輸出 F5"), Qt::Key_F5, QStringLiteral("輸出資料"),
                                &GridListForm::exportActionExecute);
    printAction = recordAction("printAction", QStringLiteral("列印 F11"), Qt::Key_F11, QStringLiteral("列印資料"),
                               &GridListForm::printActionExecute);
    closeAction =
        addFormAction(this, "closeAction", QStringLiteral("關閉 F12"), Qt::Key_F12, &GridListForm::closeActionExecute);
    helpAction =
        addFormAction(this, "helpAction", QStringLiteral("說明 F1"), Qt::Key_F1, &GridListForm::helpActionExecute);
}

void GridListForm::fillActionPanel(const std::vector<QAction*>& actions)
{
    // Buttons in the order given, then a stretch that keeps them to the left.
    auto* row = new QHBoxLayout(actionPanel);
    row->setContentsMargins(0, 0, 0, 0);
    for (QAction* action : actions) {
        row->addWidget(newActionButton(actionPanel, action));
    }
    row->addStretch(1);
}

void GridListForm::setColumns(const std::vector<GridColumn>& columns, int lastLeftCol)
{
    // Row 0 holds the titles and record rows start at 1, which is why every row index below
    // subtracts 1.
    grid->setColCount(int(columns.size()));
    for (int col = 0; col < int(columns.size()); ++col) {
        grid->setCell(col, 0, columns[col].title);
        grid->setColWidth(col, columns[col].width);
    }
    grid->alignRightAfter(lastLeftCol);
}

void GridListForm::loadWidths()
{
    // Widths stored under this screen's width type replace the defaults setColumns gave.
    const std::vector<ColWidth> stored = storedColWidths(int1(m_values.widthType));
    // A row for a column the grid lacks (written by another version) is passed over by the grid.
    for (const ColWidth& row : stored)
        grid->setColWidth(row.col, row.width);
    // The first use of this screen stores the current widths so later loads find rows.
    if (stored.empty()) {
        // Stored at once, unless they join the writes of a caller still open (a sale picking from the list).
        const bool callersWrites = database.hasChanges();
        insertColWidths(int1(m_values.widthType), gridColWidths(*grid));
        if (!callersWrites)
            database.commit();
    }
}

bool GridListForm::pickMode() const
{
    // A picker is a list whose action panel is hidden; every record action checks this first.
    return actionPanel->isHidden();
}

// The list closes whatever its widths' write meets: a wait the user left stores nothing, as the close box does;
// another failure is shown first.
void GridListForm::closeActionExecute()
{
    // A picker stores no widths. Widths are committed only when the list owns its writes
    // (m_commitWidths); otherwise they are left uncommitted.
    if (!pickMode()) {
        runGuarded(this, [this] {
            try {
                if (storeGridColWidths(int1(m_values.widthType), *grid) && m_commitWidths)
                    database.commit();
            } catch (const std::exception& error) {
                if (!isLeftWait(error))
                    throw;
            }
        });
    }
    done(QDialog::Rejected);
}

void GridListForm::helpActionExecute()
{
    showHelpPage(QLatin1String(m_values.helpPage), this);
}

void GridListForm::manageRecords()
{
    // Without this call setRecordRights enables none of insert, change or delete.
    m_managed = true;
    setRecordRights({true, true, true});
}

void GridListForm::followInsertRight(QAction* action)
{
    m_insertBound.push_back(action);
    // A bound action takes the insert action's current state now and follows it on every later
    // setRecordRights.
    action->setEnabled(insertAction->isEnabled());
}

void GridListForm::setRecordRights(const RecordRights& rights)
{
    insertAction->setEnabled(m_managed && rights.insert);
    for (QAction* action : m_insertBound)
        action->setEnabled(insertAction->isEnabled());
    updateAction->setEnabled(m_managed && rights.update);
    deleteAction->setEnabled(m_managed && rights.remove);
}

void GridListForm::insertActionExecute()
{
    if (pickMode() || !insertAction->isEnabled())
        return;
    // Whatever editRecord wrote is rolled back unless the scope is committed below, so a return
    // with 0 leaves no partial write.
    zorvoTransactionScope session(database, ScopeEnd::rollbackUnlessCommitted);
    const oid_t stored = editRecord(0);
    if (stored == 0)
        return;
    // The commit comes before the requery; selectRecord falls back to the last row when the new
    // record is not listed.
    session.commit();
    recordsCommitted();
    queryList();
    selectRecord(stored);
}

void GridListForm::updateActionExecute()
{
    if (!pickMode() && updateAction->isEnabled())
        changeSelectedRecord();
}

void GridListForm::changeSelectedRecord()
{
    const int row = grid->selectedRow();
    // Row 0 is the title row, so a value below 1 means no record row is chosen.
    if (row < 1) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    // A record changed since it was listed is refused before the editor opens.
    if (!selectedRowListed())
        return;
    zorvoTransactionScope session(database, ScopeEnd::rollbackUnlessCommitted);
    const oid_t stored = editRecord(selectedId());
    if (stored == 0)
        return;
    session.commit();
    recordsCommitted();
    // Lists that ask for it are requeried; the others only redraw their rows and keep the same row
    // selected.
    if (m_queryAfterChange) {
        queryList();
        selectRecord(stored);
        return;
    }
    // The editor may have changed what the row's record is known by.
    if (row <= int(m_rowIds.size()) && m_rowIds[size_t(row - 1)] == stored && m_keyOf)
        if (const std::optional<ListedKey> key = m_keyOf(stored))
            m_rowKeys[size_t(row - 1)] = *key;
    grid->refreshRows();
    grid->setSelectedRow(row);
}

void GridListForm::deleteActionExecute()
{
    if (pickMode() || !deleteAction->isEnabled())
        return;
    const oid_t id = selectedId();
    if (id == 0) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    if (!selectedRowListed())
        return;
    const int row = grid->selectedRow();
    const QString question = deleteQuestion(id);
    database.commit(); // the question waits without a lock; what it is about is read again after the answer
    if (!confirmBox(question, this))
        return;
    zorvoTransactionScope session(database, ScopeEnd::rollbackUnlessCommitted);
    // After the answer the row is checked again inside the write transaction; a record changed
    // meanwhile is not deleted.
    if (!holdListedRow(row))
        return;
    const QString refusal = deleteRefusal(id);
    // A non-empty refusal stops the deletion, and the scope's end rolls back.
    if (!refusal.isEmpty()) {
        showMessageBox(refusal, this);
        return;
    }
    removeRecord(id);
    session.commit();
    recordsCommitted();
    queryList();
}

void GridListForm::exportActionExecute()
{
    if (!pickMode() && exportAction->isEnabled())
        exportList();
}

void GridListForm::printActionExecute()
{
    if (!pickMode() && printAction->isEnabled())
        printList();
}

void GridListForm::offerPrintAndExport()
{
    printAction->setEnabled(true);
    // Export needs the sheet export kind; print is offered to every list that calls this.
    exportAction->setEnabled(m_values.exportKind == GridExportKind::sheet);
}

void GridListForm::printList()
{
    printGridScreen(m_values, *grid, {windowTitle(), {}, {}}, this);
}

void GridListForm::exportList()
{
    if (m_values.exportKind != GridExportKind::sheet)
        return;
    QStringList titles;
    // Column 0, the id column, is left out of the titles, and mid(1) drops it from each row's
    // texts so titles and cells line up.
    for (int col = 1; col < grid->colCount(); ++col)
        titles << grid->cell(col, 0);
    exportListedRows(titles, [this](oid_t id, const ListedKey& key) { return m_rowTexts(id, key).mid(1); });
}

void GridListForm::exportListedRows(const QStringList& titles,
                                    std::function<QStringList(oid_t id, const ListedKey& key)> rowTexts)
{
    ListSheetCells cells(titles, {m_rowIds, m_rowKeys}, m_keyOf, std::move(rowTexts));
    exportCellsToSheet(cells, int(m_rowIds.size()), this, [&cells] { return cells.keepListed(); });
}

bool GridListForm::selectedRowListed()
{
    const int row = grid->selectedRow();
    // Without a listed row or a key function nothing can be compared, so the caller shows its own
    // message.
    if (row < 1 || row > int(m_rowIds.size()) || !m_keyOf)
        return true; // no listed row: the caller says what it says without one
    const oid_t id = m_rowIds[size_t(row - 1)];
    // The key read now must equal the key kept at listing; a record whose key changed after the
    // list was filled fails here.
    const bool listed = m_keyOf(id) == std::optional(m_rowKeys[size_t(row - 1)]);
    if (listed)
        return true;
    database.commit(); // the message waits without a lock
    sayReplaced();
    return false;
}

bool GridListForm::holdListedRow(int row)
{
    // Passes too when the list has no held check; otherwise the check gets the listed id and key
    // inside the open transaction.
    if (row < 1 || row > int(m_rowIds.size()) || m_heldAsShown == nullptr ||
        m_heldAsShown(m_rowIds[size_t(row - 1)], m_rowKeys[size_t(row - 1)]))
        return true;
    database.rollback(); // nothing written: the message waits without the write lock
    sayReplaced();
    return false;
}

// The selection stays on the record the user chose while the list still shows it, and goes otherwise: the
// grid's first row would be another record, and the next action would name it.
void GridListForm::sayReplaced()
{
    // The id and key are read before queryList, which replaces m_rowIds and m_rowKeys.
    const oid_t id = selectedId();
    const std::optional<ListedKey> key = selectedKey(id);
    showMessageBox(replacedRecordText(), this);
    queryList();
    const auto listed = std::find(m_rowIds.begin(), m_rowIds.end(), id);
    const size_t at = size_t(listed - m_rowIds.begin());
    // The selection stays only when the same id is listed again with the same key; otherwise it is
    // cleared.
    if (id != 0 && key && listed != m_rowIds.end() && m_rowKeys[at] == *key)
        grid->setSelectedRow(int(at) + 1);
    else
        grid->clearSelection();
}

oid_t GridListForm::editRecord(oid_t)
{
    // Stores nothing by default: returning 0 ends insert and change without a commit.
    return 0;
}

QString GridListForm::deleteQuestion(oid_t)
{
    return QStringLiteral("刪除這個資料?");
}

QString GridListForm::deleteRefusal(oid_t)
{
    // Empty means the deletion may go ahead.
    return {};
}

void GridListForm::removeRecord(oid_t) {}

oid_t GridListForm::selectedId() const
{
    const int row = grid->selectedRow();
    // 0 when no record row is selected, which callers read as none.
    return row >= 1 && row <= int(m_rowIds.size()) ? m_rowIds[size_t(row - 1)] : 0;
}

std::optional<ListedKey> GridListForm::selectedKey(oid_t id) const
{
    const int row = grid->selectedRow();
    // None when the selected row no longer holds this id, so a stale id gets no key.
    if (row < 1 || size_t(row) > m_rowIds.size() || size_t(row) > m_rowKeys.size() || m_rowIds[size_t(row - 1)] != id)
        return std::nullopt;
    return m_rowKeys[size_t(row - 1)];
}

void GridListForm::selectRecord(oid_t id)
{
    const auto found = std::find(m_rowIds.begin(), m_rowIds.end(), id);
    // An id not listed selects the last row, so with 3 rows a missing id selects row 3; with no
    // rows row is 0 and nothing is selected.
    const int row = found != m_rowIds.end() ? int(found - m_rowIds.begin()) + 1 : int(m_rowIds.size());
    if (row >= 1)
        grid->setSelectedRow(row);
}

void GridListForm::searchButtonClick()
{
    queryList();
}

void GridListForm::searchKeyPress()
{
    queryList();
}

void GridListForm::categoryChange()
{
    queryList();
}

QHBoxLayout* GridListForm::buildFilterBar(const std::vector<ListFilter>& filters)
{
    // Kept so filterCondition can later find each box by its control name.
    m_filters = filters;
    auto* bar = new QHBoxLayout;
    for (const ListFilter& filter : filters) {
        const QString label = QString::fromUtf8(filter.label);
        switch (filter.kind) {
        case FilterKind::contains:
        case FilterKind::wholeNumber: {
            QLineEdit* edit = newNamedEdit(this, filter.control);
            if (filter.upperCase)
                makeUpperCase(edit);
            bar->addWidget(new QLabel(label, this));
            bar->addWidget(edit);
            connectHandler(edit, &QLineEdit::returnPressed, this, &GridListForm::searchKeyPress);
            break;
        }
        case FilterKind::category: {
            auto* combo = new QComboBox(this);
            combo->setObjectName(QLatin1String(filter.control));
            if (filter.fill != nullptr)
                filter.fill(combo);
            bar->addWidget(new QLabel(label, this));
            bar->addWidget(combo);
            connectHandler(combo, &QComboBox::activated, this, &GridListForm::categoryChange);
            break;
        }
        case FilterKind::isTrue: {
            auto* check = new QCheckBox(label, this);
            check->setObjectName(QLatin1String(filter.control));
            bar->addWidget(check);
            connectHandler(check, &QCheckBox::clicked, this, &GridListForm::searchButtonClick);
            break;
        }
        }
    }
    searchButton = newNamedButton(this, "searchButton", QStringLiteral("尋找"));
    connectHandler(searchButton, &QPushButton::clicked, this, &GridListForm::searchButtonClick);
    bar->addWidget(searchButton);

    // The layout is set on the form: the action panel, then the bar, then the grid taking all
    // spare height.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(actionPanel);
    layout->addLayout(bar);
    layout->addWidget(grid, 1);
    // Returned so a subclass can add its own widgets, as the expense list does with its date
    // pickers.
    return bar;
}

// Every piece pasted here is quoted (typed texts) or a number of the program's own making (ids, whole numbers
// read back from text), so no typed text can change what the condition does.
bool GridListForm::filterCondition(std::string& condition, bool& findsNothing)
{
    std::string key;
    std::vector<std::string> narrowing;
    // findsNothing marks a whole-number box whose text is no whole number in int32 range; the
    // condition is still built and the caller decides.
    findsNothing = false;
    for (const ListFilter& filter : m_filters) {
        std::string piece;
        switch (filter.kind) {
        case FilterKind::contains: {
            std::string typed;
            // A Big5 refusal returns false at once and leaves condition unwritten.
            if (!filterText(filterBox<QLineEdit>(filter.control), typed))
                return false;
            if (!typed.empty())
                piece = std::string(filter.field) + " like " + dbQuoteLikeText(typed, true, true);
            break;
        }
        case FilterKind::wholeNumber: {
            const QString typed = trimBlanks(filterBox<QLineEdit>(filter.control)->text());
            if (typed.isEmpty())
                break;
            // "12" gives "field=12"; "abc" or "99999999999" sets findsNothing instead.
            const std::optional<int64_t> number = readWholeNumber(typed, INT32_MIN, INT32_MAX);
            if (!number)
                findsNothing = true;
            else
                piece = std::string(filter.field) + "=" + std::to_string(*number);
            break;
        }
        case FilterKind::category:
            if (const oid_t id = chosenCategoryId(filterBox<QComboBox>(filter.control)); id != 0)
                piece = std::string(filter.field) + "=" + std::to_string(id);
            break;
        case FilterKind::isTrue:
            if (filterBox<QCheckBox>(filter.control)->isChecked())
                piece = std::string(filter.field) + "=true";
            break;
        }
        if (piece.empty())
            continue;
        // A replacing piece overwrites any earlier one and goes first; narrowing pieces follow
        // with " and ", so key "id=5" and narrowing "active=true" give "id=5 and active=true".
        if (filter.join == FilterJoin::replaces)
            key = piece;
        else
            narrowing.push_back(piece);
    }
    condition = key;
    for (const std::string& piece : narrowing)
        condition += (condition.empty() ? "" : " and ") + piece;
    return true;
}

void GridListForm::gridDblClick(int, int)
{
    pickSelectedRow();
}

void GridListForm::gridKeyPress(int)
{
    pickSelectedRow();
}

void GridListForm::pickSelectedRow()
{
    if (!pickMode()) {
        updateActionExecute();
        return;
    }
    // In a picker, Enter or a double-click accepts only when a record row below the title row is
    // selected.
    if (grid->selectedRow() > 0)
        done(QDialog::Accepted);
}

void GridListForm::showRows(ListedRows rows, std::function<std::optional<ListedKey>(oid_t id)> keyOf,
                            bool (*heldAsShown)(oid_t id, const ListedKey& key),
                            std::function<QStringList(oid_t id, const ListedKey& key)> rowTexts)
{
    // Ids and keys replace the former listing together, index for index.
    m_rowIds = std::move(rows.ids);
    m_rowKeys = std::move(rows.keys);
    m_keyOf = std::move(keyOf);
    m_heldAsShown = heldAsShown;
    m_rowTexts = std::move(rowTexts);
    // Rows are produced on demand from the vectors; a row out of range gives no texts.
    grid->setRowSource(int(m_rowIds.size()), [this](int row) -> QStringList {
        if (row < 1 || row > int(m_rowIds.size()))
            return {};
        return m_rowTexts(m_rowIds[size_t(row - 1)], m_rowKeys[size_t(row - 1)]);
    });
}

bool GridListForm::filterText(QLineEdit* edit, std::string& big5)
{
    const QString text = trimBlanks(edit->text());
    const Big5Result result = toBig5(text);
    if (!result.ok) {
        showMessageBox(big5RefusalText(result), this);
        // Finds where the trimmed text starts in the box, so the refusal's offset, counted in the
        // trimmed text, selects the right place in the box's text.
        const qsizetype start = edit->text().indexOf(text);
        edit->setFocus();
        // A character above 0xFFFF takes two UTF-16 units in a QString, so two are selected.
        edit->setSelection(int(start + qsizetype(result.badOffset)), result.badCharacter > 0xFFFF ? 2 : 1);
        return false;
    }
    big5 = result.bytes;
    return true;
}
