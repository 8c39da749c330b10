#include "catalogue/grid_list_form.h"

#include "core/dialogs.h"
#include "core/records.h"
#include "core/zorvo_database.h"
#include "engine/db_cursor.h"
#include "engine/db_query.h"
#include "engine/db_quote.h"
#include "platform/big5.h"
#include "platform/desktop.h"
#include "platform/form_action.h"
#include "platform/grid.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

QString trimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && isBlank(text[first]))
        ++first;
    while (end > first && isBlank(text[end - 1]))
        --end;
    return text.mid(first, end - first);
}

QString trimLeftBlanks(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    return text.mid(first);
}

std::string categoryFilterCondition(const std::vector<std::string>& names, int chosen)
{
    if (chosen < 1 || chosen > int(names.size()))
        return {};
    return "category!=null and category.name=" + dbQuoteText(names[size_t(chosen - 1)]);
}

GridListForm::GridListForm(QWidget* owner, int1 widthType, bool commitWidths, const char* helpPage)
    : FormDialog(owner), m_widthType(widthType), m_commitWidths(commitWidths), m_helpPage(QLatin1String(helpPage))
{
    actionPanel = new QWidget(this);
    actionPanel->setObjectName(QStringLiteral("actionPanel"));
    grid = new StringGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setRowHeight(21);
    grid->setSelectionKind(GridSelection::row);
    connectHandler(grid, &StringGrid::cellDoubleClicked, this, &GridListForm::gridDblClick);
    connectHandler(grid, &StringGrid::enterPressed, this, &GridListForm::gridKeyPress);
    setWindowState(Qt::WindowMaximized);
}

void GridListForm::buildActions()
{
    auto recordAction = [this](const char* name, const QString& text, Qt::Key key, const QString& hint) {
        QAction* action = addFormAction(this, name, text, key);
        action->setToolTip(hint);
        action->setEnabled(false);
        return action;
    };
    insertAction = recordAction("insertAction", QStringLiteral("加入 F2"), Qt::Key_F2, QStringLiteral("加入資料"));
    updateAction = recordAction("updateAction", QStringLiteral("更改 F3"), Qt::Key_F3, QStringLiteral("更改資料"));
    deleteAction = recordAction("deleteAction", QStringLiteral("刪除 F4"), Qt::Key_F4, QStringLiteral("刪除資料"));
    exportAction = recordAction("exportAction", QStringLiteral("輸出 F5"), Qt::Key_F5, QStringLiteral("輸出資料"));
    printAction = recordAction("printAction", QStringLiteral("列印 F11"), Qt::Key_F11, QStringLiteral("列印資料"));
    closeAction =
        addFormAction(this, "closeAction", QStringLiteral("關閉 F12"), Qt::Key_F12, &GridListForm::closeActionExecute);
    helpAction =
        addFormAction(this, "helpAction", QStringLiteral("說明 F1"), Qt::Key_F1, &GridListForm::helpActionExecute);
}

void GridListForm::fillActionPanel(const std::vector<QAction*>& actions)
{
    auto* row = new QHBoxLayout(actionPanel);
    row->setContentsMargins(0, 0, 0, 0);
    for (QAction* action : actions) {
        row->addWidget(newActionButton(actionPanel, action));
    }
    row->addStretch(1);
}

void GridListForm::setColumns(const std::vector<GridColumn>& columns, int lastLeftCol)
{
    grid->setColCount(int(columns.size()));
    for (int col = 0; col < int(columns.size()); ++col) {
        grid->setCell(col, 0, columns[col].title);
        grid->setColWidth(col, columns[col].width);
    }
    grid->alignRightAfter(lastLeftCol);
}

void GridListForm::loadWidths()
{
    int4 type = m_widthType;
    dbQuery query;
    query = "type=";
    query.add(type);
    dbCursor<ColWidth> cursor;
    if (cursor.select(query) > 0) {
        do {
            // A row for a column the grid lacks (written by another version) is passed over.
            if (cursor->col >= 0 && cursor->col < grid->colCount())
                grid->setColWidth(cursor->col, cursor->width);
        } while (cursor.next());
        return;
    }
    for (int col = 0; col < grid->colCount(); ++col) {
        ColWidth row;
        row.type = m_widthType;
        row.col = int1(col);
        row.width = int2(grid->colWidth(col));
        insert(row);
    }
}

bool GridListForm::pickMode() const
{
    return actionPanel->isHidden();
}

void GridListForm::closeActionExecute()
{
    if (!pickMode()) {
        int4 type = m_widthType;
        dbQuery query;
        query = "type=";
        query.add(type);
        dbCursor<ColWidth> cursor(dbCursorForUpdate);
        bool written = false;
        if (cursor.select(query) > 0) {
            do {
                if (cursor->col >= 0 && cursor->col < grid->colCount()) {
                    cursor->width = int2(grid->colWidth(cursor->col));
                    cursor.update();
                    written = true;
                }
            } while (cursor.next());
        }
        if (written && m_commitWidths)
            database.commit();
    }
    done(QDialog::Rejected);
}

void GridListForm::helpActionExecute()
{
    openHelpPage(QFile::decodeName(database.applicationRoot), m_helpPage);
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
    if (grid->selectedRow() > 0)
        done(QDialog::Accepted);
}

void GridListForm::showRecords(std::vector<oid_t> ids, std::function<QStringList(oid_t id)> rowTexts)
{
    m_rowIds = std::move(ids);
    const int rows = int(m_rowIds.size());
    grid->setRowSource(rows, [this, rowTexts = std::move(rowTexts)](int row) -> QStringList {
        if (row < 1 || row > int(m_rowIds.size()))
            return {};
        return rowTexts(m_rowIds[size_t(row - 1)]);
    });
}

bool GridListForm::filterText(QLineEdit* edit, std::string& big5)
{
    const QString text = trimBlanks(edit->text());
    const Big5Result result = toBig5(text);
    if (!result.ok) {
        showMessageBox(big5RefusalText(result), this);
        const qsizetype start = edit->text().indexOf(text);
        edit->setFocus();
        edit->setSelection(int(start + qsizetype(result.badOffset)), result.badCharacter > 0xFFFF ? 2 : 1);
        return false;
    }
    big5 = result.bytes;
    return true;
}
