#include "catalogue/employee_list_form.h"

#include "catalogue/employee_editing.h"
#include "core/dialogs.h"
#include "core/number_text.h"
#include "core/records.h"
#include "core/zorvo_cursor.h"
#include "engine/db_cursor.h"
#include "engine/db_query.h"
#include "engine/db_quote.h"
#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace {

constexpr int kAlignmentColumn = 3; // no column right-aligned

} // namespace

TEmployeeListForm::TEmployeeListForm(QWidget* owner) : GridListForm(owner, kColWidthEmployeeList, false, "employee")
{
    setObjectName(QStringLiteral("EmployeeListForm"));
    setWindowTitle(QStringLiteral("員工列表"));
    buildActions();
    connectHandler(insertAction, &QAction::triggered, this, &TEmployeeListForm::insertActionExecute);
    connectHandler(updateAction, &QAction::triggered, this, &TEmployeeListForm::updateActionExecute);
    connectHandler(deleteAction, &QAction::triggered, this, &TEmployeeListForm::deleteActionExecute);
    fillActionPanel({insertAction, updateAction, deleteAction, exportAction, printAction, helpAction, closeAction});
    buildSearchBar();
    setColumns({{QStringLiteral("ID"), 1},
                {QStringLiteral("編號"), 60},
                {QStringLiteral("名稱"), 300},
                {QStringLiteral("電話"), 200}},
               kAlignmentColumn);
    qobject_cast<QVBoxLayout*>(layout())->addWidget(grid, 1);
    loadWidths();
    runQuery();
}

void TEmployeeListForm::buildSearchBar()
{
    id = newNamedEdit(this, "id");
    makeUpperCase(id);
    name = newNamedEdit(this, "name");
    searchButton = new QPushButton(QStringLiteral("尋找"), this);
    searchButton->setObjectName(QStringLiteral("searchButton"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("編號:"), this));
    bar->addWidget(id);
    bar->addWidget(new QLabel(QStringLiteral("名稱:"), this));
    bar->addWidget(name);
    bar->addWidget(searchButton);
    bar->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(actionPanel);
    layout->addLayout(bar);

    connectHandler(searchButton, &QPushButton::clicked, this, &TEmployeeListForm::searchButtonClick);
    for (QLineEdit* edit : {id, name})
        connectHandler(edit, &QLineEdit::returnPressed, this, &TEmployeeListForm::searchKeyPress);
}

// The number is bound as a whole number rather than pasted into the condition, so no typed text can change what
// the condition does; a text that is no whole number finds no one.
void TEmployeeListForm::runQuery()
{
    std::string typedName;
    if (!filterText(name, typedName))
        return;
    const QString typedId = trimBlanks(id->text());
    std::vector<oid_t> ids;
    const std::optional<int> number = typedId.isEmpty() ? std::nullopt : tryTextToInt(typedId.toStdString());
    if (typedId.isEmpty() || number) {
        int4 wanted = number.value_or(0);
        const std::string nameCondition =
            typedName.empty() ? "" : "name like " + dbQuoteLikeText(typedName, true, true);
        dbQuery query;
        if (number) {
            query = "id=";
            query.add(wanted);
            if (!nameCondition.empty())
                query.append((" and " + nameCondition).c_str());
        } else {
            query = nameCondition.c_str();
        }
        dbCursor<Employee> cursor;
        const uint32_t found = number || !nameCondition.empty() ? cursor.select(query) : cursor.select();
        if (found > 0) {
            do
                ids.push_back(cursor.getOid());
            while (cursor.moveNext());
        }
    }
    showRecords(std::move(ids), &TEmployeeListForm::employeeRow);
}

QStringList TEmployeeListForm::employeeRow(oid_t id)
{
    zorvoCursor<Employee> cursor;
    const Employee* employee = cursor.at(dbReference<Employee>(id));
    if (employee == nullptr)
        return {QString::number(id)};
    return {QString::number(id), QString::number(employee->id), fromBig5(employee->name),
            fromBig5(employee->telephone)};
}

void TEmployeeListForm::searchButtonClick()
{
    runQuery();
}

void TEmployeeListForm::searchKeyPress()
{
    runQuery();
}

void TEmployeeListForm::setRecordRights(const RecordRights& rights)
{
    insertAction->setEnabled(rights.insert);
    updateAction->setEnabled(rights.update);
    deleteAction->setEnabled(rights.remove);
}

dbReference<Employee> TEmployeeListForm::selectedEmployee()
{
    const int row = grid->selectedRow();
    if (row < 1 || row > int(rowIds().size())) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return {};
    }
    return dbReference<Employee>(rowIds()[size_t(row - 1)]);
}

void TEmployeeListForm::insertActionExecute()
{
    if (pickMode() || !insertAction->isEnabled())
        return;
    if (addEmployeeFromList(this))
        runQuery();
}

void TEmployeeListForm::updateActionExecute()
{
    if (pickMode() || !updateAction->isEnabled())
        return;
    const dbReference<Employee> employee = selectedEmployee();
    if (employee.getOid() != 0 && changeEmployeeFromList(this, employee))
        runQuery();
}

void TEmployeeListForm::deleteActionExecute()
{
    if (pickMode() || !deleteAction->isEnabled())
        return;
    const dbReference<Employee> employee = selectedEmployee();
    if (employee.getOid() != 0 && deleteEmployeeFromList(this, employee))
        runQuery();
}
