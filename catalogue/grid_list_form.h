#pragma once

// What the product, customer and employee lists share: the action panel, the grid with its hidden identifier
// column, the column widths kept in ColWidth, Enter and double click on a row, closing and help.
//
// Pick mode: the caller hides actionPanel before showing the list. A double click on a data cell or Enter on a
// data row then closes the list with OK (Accepted), and the caller reads the record id in column 0 of
// grid->selectedRow(). While the panel is hidden no action of the list writes, commits or rolls back, so the
// caller's open transaction (an unsaved sale) stays as it was. User-interface thread only; the database is open.

#include "core/referenced_name.h"
#include "core/zorvo_cursor.h"
#include "engine/db_cursor.h"
#include "engine/db_reference.h"
#include "engine/db_types.h"
#include "platform/big5.h"
#include "platform/form_controls.h"
#include "platform/form_dialog.h"

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;
class StringGrid;

// A caption and the designed width of one grid column.
struct GridColumn
{
    QString title;
    int width = 64;
};

class GridListForm : public FormDialog
{
    Q_OBJECT

public:
    QWidget* actionPanel = nullptr;
    StringGrid* grid = nullptr;

    // The panel's actions. The record actions (add, change, delete, export, import, print) are made disabled: they
    // are enabled only where a screen builds them.
    QAction* insertAction = nullptr; // "加入 F2"
    QAction* updateAction = nullptr; // "更改 F3"
    QAction* deleteAction = nullptr; // "刪除 F4"
    QAction* exportAction = nullptr; // "輸出 F5"
    QAction* printAction = nullptr;  // "列印 F11"
    QAction* closeAction = nullptr;  // "關閉 F12"
    QAction* helpAction = nullptr;   // "說明 F1"

    // True while the caller has hidden the action panel.
    bool pickMode() const;

    // "關閉 F12": outside pick mode the stored widths of the screen's type take the grid's present widths (and
    // are committed where the screen does so); then the list closes with Cancel.
    void closeActionExecute();
    // "說明 F1": the screen's help page under the root directory, when it exists.
    void helpActionExecute();
    // A double click on a data cell (the grid reports only those) and Enter in the grid: in pick mode OK when a
    // data row is selected; outside it, the change of that row's record.
    void gridDblClick(int col, int row);
    void gridKeyPress(int selectedRow);

protected:
    // widthType: the ColWidth type of the screen; commitWidths: whether the closing handler commits the widths it
    // wrote; helpPage: the page name under "help".
    GridListForm(QWidget* owner, int1 widthType, bool commitWidths, const char* helpPage);

    // Makes the standard actions and the panel's buttons, in the screen's order of objectNames, and the grid.
    void buildActions();
    void fillActionPanel(const std::vector<QAction*>& actions);
    // Columns with titles and designed widths; columns after lastLeftCol are right-aligned.
    void setColumns(const std::vector<GridColumn>& columns, int lastLeftCol);
    // Applies the stored widths of the screen's type, or stores the designed ones when there are none (not
    // committed: they go with the running transaction).
    void loadWidths();
    // The grid's rows become these records, each formatted by rowTexts when shown.
    void showRecords(std::vector<oid_t> ids, std::function<QStringList(oid_t id)> rowTexts);

    // What Enter and a double click run outside pick mode: the change of the selected record, where a screen has
    // its editor; nothing otherwise.
    virtual void updateActionExecute() {}

    // A typed filter text in Big5 after dropping the blanks (and control characters) at both ends. Refuses a text
    // with a character Big5 lacks: shows why, selects that character and returns false.
    bool filterText(QLineEdit* edit, std::string& big5);

    const std::vector<oid_t>& rowIds() const { return m_rowIds; }

private:
    void pickSelectedRow();

    int1 m_widthType;
    bool m_commitWidths;
    QString m_helpPage;
    std::vector<oid_t> m_rowIds;
};

// text without the characters up to and including the blank at either end (or only at the start).
QString trimBlanks(const QString& text);
QString trimLeftBlanks(const QString& text);

// The category filter of a list: "所有" and then the name of every record of Category in table order; names
// receives the stored (Big5) names in the order of the items after "所有".
template <class Category> void fillCategoryFilter(QComboBox* combo, std::vector<std::string>& names)
{
    combo->clear();
    names.clear();
    combo->addItem(QStringLiteral("所有"));
    dbCursor<Category> cursor;
    if (cursor.select() > 0) {
        do {
            names.emplace_back(cursor->name);
            combo->addItem(fromBig5(cursor->name));
        } while (cursor.next());
    }
}

// The condition for the category at item chosen of such a filter; empty for "所有" or no choice. A record without
// a category (stored by no screen, but possible in the file) is passed over rather than failing the whole
// selection on its null reference.
std::string categoryFilterCondition(const std::vector<std::string>& names, int chosen);
