#include "catalogue/employee_editing.h"

#include "catalogue/employee_form.h"
#include "catalogue/employee_rules.h"
#include "core/dialogs.h"
#include "core/number_text.h"
#include "core/zorvo_cursor.h"
#include "core/zorvo_database.h"
#include "core/zorvo_write_guard.h"
#include "engine/db_cursor.h"
#include "platform/big5.h"

#include <QLineEdit>

#include <optional>
#include <string>

namespace {

// Shows message over owner and answers false, for the refusals of a save.
bool refuse(const QString& message, QWidget* owner)
{
    showMessageBox(message, owner);
    return false;
}

} // namespace

bool storeEmployee(TEmployeeForm& form, QWidget* owner)
{
    const bool isNew = form.employee.getOid() == 0;
    zorvoCursor<Employee> stored(dbCursorForUpdate);
    Employee* current = isNew ? nullptr : stored.at(form.employee);
    if (!isNew && current == nullptr)
        return refuse(QStringLiteral("沒有選擇資料."), owner);
    // A number that reads as none, or a barcode Big5 lacks, is left to formToEmployee's refusal.
    const QString numberText = form.id->text();
    std::optional<int4> number = tryTextToInt(numberText.toStdString());
    if (!isNew && numberText == QString::number(current->id))
        number.reset();
    std::string barcode = toBig5(form.barcode->text()).bytes;
    if (!isNew && barcode == current->barcode)
        barcode.clear();
    if (const QString refusal = employeeUniquenessRefusal(number, barcode); !refusal.isEmpty())
        return refuse(refusal, owner);

    Employee fresh;
    Employee& record = isNew ? fresh : *current;
    if (!form.formToEmployee(record))
        return false;
    if (const QString refusal = employeeManagerRefusal(form.employee, record); !refusal.isEmpty())
        return refuse(refusal, owner);
    if (isNew)
        insert(record);
    else
        stored.update();
    return true;
}

namespace {

bool showUntilStored(TEmployeeForm& form, QWidget* owner)
{
    while (form.exec() == QDialog::Accepted) {
        zorvoWriteGuard guard(database);
        if (storeEmployee(form, owner)) {
            guard.commit();
            return true;
        }
    }
    return false;
}

} // namespace

bool addEmployeeFromList(QWidget* owner)
{
    TEmployeeForm form(owner);
    form.presetNewEmployee(nextEmployeeNumber());
    return showUntilStored(form, owner);
}

bool changeEmployeeFromList(QWidget* owner, dbReference<Employee> employee)
{
    TEmployeeForm form(owner);
    {
        zorvoCursor<Employee> cursor;
        const Employee* record = cursor.at(employee);
        if (record == nullptr)
            return refuse(QStringLiteral("沒有選擇資料."), owner);
        form.employee = employee;
        form.employeeToForm(*record);
    }
    database.commit(); // the read is over
    return showUntilStored(form, owner);
}

bool deleteEmployeeFromList(QWidget* owner, dbReference<Employee> employee)
{
    zorvoWriteGuard guard(database);
    zorvoCursor<Employee> cursor(dbCursorForUpdate);
    if (cursor.at(employee) == nullptr)
        return refuse(QStringLiteral("沒有選擇資料."), owner);
    if (!confirmBox(QStringLiteral("刪除員工編號 '") + QString::number(cursor->id) + QStringLiteral("' 嗎?"), owner))
        return false;
    if (const QString refusal = employeeDeleteRefusal(employee); !refusal.isEmpty())
        return refuse(refusal, owner);
    cursor.remove();
    guard.commit();
    return true;
}
