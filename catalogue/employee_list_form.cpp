/*
 * Lists employees in a grid, filtered by number and by name, on top of GridListForm. The
 * constructor sets up actions, the action panel, the filter bar and four columns, loads the column
 * widths, and runs the first query. The base class's record management calls back into editRecord,
 * deleteQuestion, deleteRefusal and removeRecord. Deletion first asks employee_rules whether the
 * logged-in employee may remove the selected one.
 */
#include "catalogue/employee_list_form.h"

#include "catalogue/employee_editing.h"
#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "shop/employee_rules.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/referenced_name.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace {

constexpr int kAlignmentColumn = 3; // no column right-aligned

// The number is compared as a whole number, so no typed text can change what the condition does; a text that is
// no whole number finds no one.
const std::vector<ListFilter>& employeeFilters()
{
    // The box names "id" and "name" here are the names filterBox looks up in the constructor.
    static const std::vector<ListFilter> filters = {
        {"id", "編號:", FilterKind::wholeNumber, "id", FilterJoin::narrows, true},
        {"name", "名稱:", FilterKind::contains, "name"},
    };
    return filters;
}

} // namespace

TEmployeeListForm::TEmployeeListForm(QWidget* owner) : GridListForm(owner, kEmployeeListScreen, false)
{
    setObjectName(QStringLiteral("EmployeeListForm"));
    setWindowTitle(QStringLiteral("員工列表"));
    buildActions();
    manageRecords();
    offerPrintAndExport();
    fillActionPanel({insertAction, updateAction, deleteAction, exportAction, printAction, helpAction, closeAction});
    buildFilterBar(employeeFilters())->addStretch(1);
    // Looked up by the names given in employeeFilters, so those names must match.
    id = filterBox<QLineEdit>("id");
    name = filterBox<QLineEdit>("name");
    // Column 0 holds the record's oid, only 1 wide, and the picker reads its result from it.
    setColumns({{QStringLiteral("ID"), 1},
                {QStringLiteral("編號"), 60},
                {QStringLiteral("名稱"), 300},
                {QStringLiteral("電話"), 200}},
               kAlignmentColumn);
    loadWidths();
    runQuery();
}

void TEmployeeListForm::queryList()
{
    runQuery();
}

void TEmployeeListForm::runQuery()
{
    std::string condition;
    bool findsNothing = false;
    // When filterCondition fails, the grid keeps its rows. findsNothing gives an empty grid
    // without running a query.
    if (!filterCondition(condition, findsNothing))
        return;
    showRecords(findsNothing ? ListedRows{} : selectRows<Employee>(condition), &TEmployeeListForm::employeeRow);
}

QStringList TEmployeeListForm::employeeRow(oid_t id, const Employee& employee)
{
    return {QString::number(id), QString::number(employee.id), fromBig5(employee.name), fromBig5(employee.telephone)};
}

oid_t TEmployeeListForm::editRecord(oid_t id)
{
    // Returns the oid of the reference that editEmployee gives back.
    return editEmployee(this, dbReference<Employee>(id)).getOid();
}

void TEmployeeListForm::deleteActionExecute()
{
    // Does nothing in picker mode or while the delete action is disabled.
    if (pickMode() || !deleteAction->isEnabled())
        return;
    if (!selectedRowListed()) // the rights are judged on the employee the row showed
        return;
    // An empty refusal means the change is allowed.
    const QString refusal = employeeRightsRefusal(dbReference<Employee>(selectedId()), EmployeeChange::remove);
    if (!refusal.isEmpty()) {
        showMessageBox(refusal, this);
        return;
    }
    GridListForm::deleteActionExecute();
}

QString TEmployeeListForm::deleteQuestion(oid_t id)
{
    zorvoCursor<Employee> cursor;
    const Employee* employee = cursor.at(dbReference<Employee>(id));
    // When the record is gone, the question shows an empty number between the quotes.
    return QStringLiteral("刪除員工編號 '") + (employee ? QString::number(employee->id) : QString()) +
           QStringLiteral("' 嗎?");
}

QString TEmployeeListForm::deleteRefusal(oid_t id)
{
    return employeeDeleteRefusal(dbReference<Employee>(id));
}

void TEmployeeListForm::removeRecord(oid_t id)
{
    // Opened for update. An employee already removed is skipped rather than removed twice.
    zorvoCursor<Employee> cursor(dbCursorForUpdate);
    if (cursor.at(dbReference<Employee>(id)) != nullptr)
        cursor.remove();
}
