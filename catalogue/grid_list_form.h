#pragma once

// What every list shares: the action panel, the grid with its hidden identifier column, the column widths kept
// in ColWidth, Enter and double click on a row, closing and help; the filter bar built from a table of filters;
// and management mode: add, change and delete through the list's editor, print and export.
//
// Each row keeps its record's id and what the record is known by (shop/listed_record): a row whose record another
// program removed, or replaced under the same id, shows blank; its change, its deletion and its export act on no
// other record (the delete checks again under the write lock after its question) and say so.
//
// A list is its column table, its filter table and its editor. The screen gives its columns (setColumns), its
// filters (buildFilterBar), runs its query (queryList, using filterCondition and showRecords) and, in management
// mode, its editor flow (editRecord) and the rules of its deletions (deleteQuestion, deleteRefusal, removeRecord).
//
// Pick mode: the caller hides actionPanel before showing the list. A double click on a data cell or Enter on a
// data row then closes the list with OK (Accepted), and the caller reads the record id in column 0 of
// grid->selectedRow(). While the panel is hidden no action of the list writes, commits or rolls back, so the
// caller's open transaction (an unsaved sale) stays as it was. User-interface thread only; the database is open.

#include "platform/big5.h"
#include "platform/form_dialog.h"
#include "shop/listed_record.h"
#include "shop/permissions.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_query.h"
#include "ui/category_combo.h"
#include "ui/grid_screen.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QDate;
class QDateEdit;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class StringGrid;

// A caption and the designed width of one grid column.
struct GridColumn
{
    QString title;
    int width = 64;
};

// What a filter's box adds to the list's condition.
enum class FilterKind {
    contains,    // edit box: the field contains the typed text, literally (blanks at both ends dropped)
    category,    // drop-down list "所有" + a category table: the field is the chosen record
    isTrue,      // check box: the field is true while it is ticked
    wholeNumber, // edit box: the field equals the typed whole number; any other text finds nothing
};

// How a filter combines with the others.
enum class FilterJoin {
    narrows,  // "and" with the rest
    replaces, // of the replacing filters that are set, only the last in the table applies
};

// One filter of a list's filter bar: the box (made by buildFilterBar with this objectName), what it tests, and
// how. For a category filter, fill lists its table (fillFilterCategories<Category>).
struct ListFilter
{
    const char* control;
    const char* label; // shown before the box; a check box's caption
    FilterKind kind;
    const char* field; // the record field tested; a name of the program's own
    FilterJoin join = FilterJoin::narrows;
    bool upperCase = false;
    void (*fill)(QComboBox* combo) = nullptr;
};

// "所有" and every record of Category in table order, each item carrying its record id.
template <class Category> void fillFilterCategories(QComboBox* combo)
{
    fillCategoryCombo<Category>(combo, {}, QStringLiteral("所有"));
}

class GridListForm : public FormDialog
{
    Q_OBJECT

public:
    QWidget* actionPanel = nullptr;
    StringGrid* grid = nullptr;
    QPushButton* searchButton = nullptr; // "尋找", made by buildFilterBar

    // The panel's actions. Add, change and delete are enabled where the screen has an editor (then narrowed by
    // setRecordRights); export and print where the screen offers them.
    QAction* insertAction = nullptr; // "加入 F2"
    QAction* updateAction = nullptr; // "更改 F3"
    QAction* deleteAction = nullptr; // "刪除 F4"
    QAction* exportAction = nullptr; // "輸出 F5"
    QAction* printAction = nullptr;  // "列印 F11"
    QAction* closeAction = nullptr;  // "關閉 F12"
    QAction* helpAction = nullptr;   // "說明 F1"

    // True while the caller has hidden the action panel.
    bool pickMode() const;

    // The rights of the employee on this list (the main menu's permission words): each of add, change and delete
    // stays enabled only when the screen has an editor and the right is given; an import goes with add.
    void setRecordRights(const RecordRights& rights);

    // Management mode; each does nothing in pick mode or while its action is disabled. A screen whose records
    // change otherwise (the sale list) overrides them.
    // "加入 F2": the editor for a new record; once stored, committed, the list queried again and the new record's
    // row selected. Anything else (cancel, an engine error half way) rolls the flow back.
    virtual void insertActionExecute();
    // "更改 F3" (and Enter or a double click on a row): changeSelectedRecord.
    virtual void updateActionExecute();
    // "刪除 F4": asks deleteQuestion; on yes removes the record unless deleteRefusal names why not, commits and
    // queries again. "沒有選擇資料." without a selected row. Only the record the row showed goes: before the
    // question and again under the write lock after the yes, a record removed or replaced under its id since the
    // query is said (replacedRecordText) and nothing is removed. An engine error half way rolls it all back.
    virtual void deleteActionExecute();
    // "輸出 F5" and "列印 F11": exportList and printList, outside pick mode.
    void exportActionExecute();
    void printActionExecute();

    // "關閉 F12": outside pick mode the stored widths of the screen's type take the grid's present widths (and
    // are committed where the screen does so); then the list closes with Cancel, also when that write failed (shown)
    // or its wait was left (nothing stored, nothing said).
    void closeActionExecute();
    // "說明 F1": the screen's help page under the root directory, when it exists.
    void helpActionExecute();
    // A double click on a data cell (the grid reports only those) and Enter in the grid: in pick mode OK when a
    // data row is selected; outside it, the change of that row's record.
    virtual void gridDblClick(int col, int row);
    void gridKeyPress(int selectedRow);

    // The search bar's handlers: each runs the list's query.
    void searchButtonClick();
    void searchKeyPress();
    void categoryChange();

protected:
    // values: the screen's row of the grid screens' table (its ColWidth type, help page, print and export), which
    // must outlive the form (the screens' constants); commitWidths: whether the closing handler commits the widths
    // it wrote.
    GridListForm(QWidget* owner, const GridScreenValues& values, bool commitWidths);

    // Makes the standard actions and the panel's buttons, in the screen's order of objectNames, and the grid.
    void buildActions();
    // The screen has an editor: add, change and delete are enabled (setRecordRights narrows them).
    void manageRecords();
    // An action that adds records besides "加入 F2" (a sheet import): enabled and narrowed with it.
    void followInsertRight(QAction* action);
    void fillActionPanel(const std::vector<QAction*>& actions);
    // The filter bar under the action panel and the grid under it: each filter's label and box, then "尋找".
    // Returns the bar, for a screen that adds a button of its own.
    QHBoxLayout* buildFilterBar(const std::vector<ListFilter>& filters);
    // A filter's box. REQUIRES: buildFilterBar made it.
    template <class Box> Box* filterBox(const char* control) const { return findChild<Box*>(QLatin1String(control)); }
    // Columns with titles and designed widths; columns after lastLeftCol are right-aligned.
    void setColumns(const std::vector<GridColumn>& columns, int lastLeftCol);
    // Applies the stored widths of the screen's type, or stores the designed ones when there are none: committed
    // at once, unless the running transaction holds a caller's writes, with which they then go.
    void loadWidths();

    // The condition of the filter bar's present values: typed texts quoted, numbers and record ids from the
    // program's own conversions. False after refusing a typed text Big5 cannot hold (shown, that character
    // selected); findsNothing is set when a filter can match no record (a number filter holding no number).
    bool filterCondition(std::string& condition, bool& findsNothing);
    // The grid's rows become these records, each formatted by rowTexts when shown; a record removed since the
    // query, or replaced by another under its id, shows as a blank row.
    template <class T> void showRecords(ListedRows rows, QStringList (*rowTexts)(oid_t id, const T& record))
    {
        const auto keyOf = [](oid_t id) -> std::optional<ListedKey> {
            zorvoCursor<T> cursor(dbCursorViewOnly);
            const T* record = cursor.at(dbReference<T>(id));
            return record != nullptr ? std::optional(listedKey(*record)) : std::nullopt;
        };
        showRows(std::move(rows), keyOf, &heldAsListed<T>, [rowTexts](oid_t id, const ListedKey& key) -> QStringList {
            zorvoCursor<T> cursor(dbCursorViewOnly);
            const T* record = cursor.at(dbReference<T>(id));
            if (record == nullptr || !(listedKey(*record) == key))
                return {QString::number(id)};
            return rowTexts(id, *record);
        });
    }
    // The records the grid lists, in its order, with the keys they were listed by.
    ListedRows listedRows() const { return {m_rowIds, m_rowKeys}; }
    // The record id of the selected data row; 0 when none is selected.
    oid_t selectedId() const;
    // What the selected data row listed its record by, when it lists id.
    std::optional<ListedKey> selectedKey(oid_t id) const;
    // Selects the row of id, or the last row when id is not listed.
    void selectRecord(oid_t id);
    // The editor for the selected record ("沒有選擇資料." without one; replacedRecordText when the record is no
    // longer the one its row showed), whatever the mode; once stored, committed
    // and its row rewritten in place and selected again (or, after queryAfterChange, the list queried again and
    // the record's row selected); otherwise rolled back.
    void changeSelectedRecord();
    // A changed record may leave the filter's rows or move the filter (its category), so the list queries again.
    void queryAfterChange() { m_queryAfterChange = true; }
    // Whether the selected row's record is still the one the row showed (read, then the read ends). When it is not
    // (removed, or another record took its id), says so with replacedRecordText and queries again.
    bool selectedRowListed();
    // Says that a record is no longer the one shown (replacedRecordText) and queries again, the selected row's
    // record still selected when listed under its key, no row otherwise. The caller has ended its transaction, so
    // the message waits without a lock.
    void sayReplaced();
    // "輸出 F5" of the listed rows in a sheet layout: the titles, then rowTexts of each listed record. The rows are
    // settled once the file is named (a wait): a record removed or replaced since the query is left out, and the
    // closing question says how many were.
    void exportListedRows(const QStringList& titles,
                          std::function<QStringList(oid_t id, const ListedKey& key)> rowTexts);

    // The screen's query: refills the grid from the filter bar.
    virtual void queryList() = 0;
    // The editor flow for a new record (id 0) or the record id, inside the edit session the caller holds: shows
    // the editor until its input is stored or it is cancelled. Returns the id of the stored record, 0 when nothing
    // was stored (the session then rolls back). The editors of records end their reads before they show, keep
    // what the user changes as plain data, and store it in one commit of their own (storeInOneCommit), so that no
    // lock is held while the user types and a refused save shows the editor again with its input.
    virtual oid_t editRecord(oid_t id);
    // The question before deleting id, and the reason id may not go (empty when it may).
    virtual QString deleteQuestion(oid_t id);
    virtual QString deleteRefusal(oid_t id);
    // Removes id and whatever goes with it, inside the open transaction.
    virtual void removeRecord(oid_t id);
    // After an add, a change or a deletion has been committed, before the list shows it: what the screen does
    // only once the change is durable (the cash list opens the drawer).
    virtual void recordsCommitted() {}
    // Export and print of what the list shows, by the screen's values; the export as exportListedRows, with the
    // grid's titles and texts.
    virtual void exportList();
    virtual void printList();
    // The screen prints its grid, and exports it to a sheet where its values say so: those actions become
    // enabled (a screen with its own spreadsheet file enables and overrides export itself).
    void offerPrintAndExport();

    // A typed filter text in Big5 after dropping the blanks (and control characters) at both ends. Refuses a text
    // with a character Big5 lacks: shows why, selects that character and returns false.
    bool filterText(QLineEdit* edit, std::string& big5);

private:
    void pickSelectedRow();
    void showRows(ListedRows rows, std::function<std::optional<ListedKey>(oid_t id)> keyOf,
                  bool (*heldAsShown)(oid_t id, const ListedKey& key),
                  std::function<QStringList(oid_t id, const ListedKey& key)> rowTexts);
    // Under the write lock, whether the row's record is still the one it showed; when not, the transaction ends,
    // the user is told and the list queried again.
    bool holdListedRow(int row);

    const GridScreenValues& m_values;
    bool m_commitWidths;
    std::vector<oid_t> m_rowIds;
    std::vector<ListedKey> m_rowKeys;                                      // beside m_rowIds
    std::function<std::optional<ListedKey>(oid_t id)> m_keyOf;             // a stored record's key as it is now
    bool (*m_heldAsShown)(oid_t id, const ListedKey& key) = nullptr;       // the same under the write lock
    std::function<QStringList(oid_t id, const ListedKey& key)> m_rowTexts; // a row's texts, blank when replaced
    std::vector<ListFilter> m_filters;
    bool m_managed = false;
    std::vector<QAction*> m_insertBound; // owned by the form
    bool m_queryAfterChange = false;
};

// The records of T that query selects, in the order the selection returns them.
template <class T> ListedRows selectRows(dbQuery& query)
{
    ListedRows rows;
    zorvoCursor<T> cursor;
    if (cursor.select(query) > 0) {
        do
            rows.add(cursor);
        while (cursor.next());
    }
    return rows;
}
template <class T> ListedRows selectRows(const std::string& condition)
{
    dbQuery query(condition.c_str());
    return selectRows<T>(query);
}

// A date picker of a filter bar named name: the short date, a drop-down calendar, showing day.
QDateEdit* newDatePicker(QWidget* owner, const char* name, QDate day);

// The condition of the records whose transDate falls on the days from to to: 00:00:00 of the first to 23:59:59 of
// the last, both ends included, as numbers of the program's own.
std::string dayRangeCondition(QDate from, QDate to);

// The question before deleting the record id of T, named by its code: "刪除" kind "編號 '" code "' 嗎?".
template <class T> QString deleteByCodeQuestion(const QString& kind, oid_t id)
{
    zorvoCursor<T> cursor;
    const T* stored = cursor.at(dbReference<T>(id));
    return QStringLiteral("刪除") + kind + QStringLiteral("編號 '") + (stored ? fromBig5(stored->id) : QString()) +
           QStringLiteral("' 嗎?");
}

// text without the characters up to and including the blank at either end (or only at the start).
QString trimBlanks(const QString& text);
QString trimLeftBlanks(const QString& text);
