#include "catalogue/employee_editing.h"

#include "catalogue/employee_form.h"
#include "platform/big5.h"
#include "shop/employee_rules.h"
#include "shop/listed_record.h"
#include "shop/number_text.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"
#include "ui/dialogs.h"
#include "ui/record_editor.h"

#include <QLineEdit>

#include <optional>
#include <stdexcept>
#include <string>

// Every check and refusal comes before the write.
dbReference<Employee> storeEmployee(TEmployeeForm& form, QWidget* owner)
{
    const bool isNew = form.employee.getOid() == 0;
    zorvoCursor<Employee> stored;
    const Employee* current = isNew ? nullptr : stored.at(form.employee);
    if (!isNew && (current == nullptr || !form.isShownEmployee(*current))) {
        showMessageBox(replacedRecordText(), owner); // another program removed it, or its id is another's now
        return {};
    }
    // A number that reads as none, or a barcode Big5 lacks, is left to formToEmployee's refusal.
    const QString numberText = form.id->text();
    std::optional<int4> number = tryTextToInt(numberText.toStdString());
    if (!isNew && numberText == QString::number(current->id))
        number.reset();
    std::string barcode = toBig5(form.barcode->text()).bytes;
    if (!isNew && barcode == current->barcode)
        barcode.clear();
    if (const QString refusal = employeeUniquenessRefusal(number, barcode); !refusal.isEmpty()) {
        showMessageBox(refusal, owner);
        return {};
    }

    Employee record = isNew ? Employee{} : *current;
    if (!form.formToEmployee(record))
        return {};
    if (!isNew) {
        const Employee typed = record;
        record = *current;
        if (const std::optional<QString> refusal = form.mergeInto(typed, record)) {
            showMessageBox(refusal.value(), &form);
            return {};
        }
    }
    if (const QString refusal = employeeManagerRefusal(form.employee, record); !refusal.isEmpty()) {
        showMessageBox(refusal, owner);
        return {};
    }
    if (isNew)
        return insertRecord(record);
    zorvoCursor<Employee> target(dbCursorForUpdate);
    Employee* now = target.at(form.employee);
    Employee typed = *now;
    if (!form.formToEmployee(typed) || form.mergeInto(typed, *now))
        throw std::logic_error("a checked employee refused at its write");
    target.update();
    return form.employee;
}

dbReference<Employee> editEmployee(QWidget* owner, dbReference<Employee> employee)
{
    TEmployeeForm form(owner);
    if (employee.getOid() == 0) {
        form.presetNewEmployee(nextEmployeeNumber());
    } else {
        if (const QString refusal = employeeRightsRefusal(employee, EmployeeChange::update); !refusal.isEmpty()) {
            showMessageBox(refusal, owner);
            return {};
        }
        zorvoCursor<Employee> cursor;
        const Employee* record = cursor.at(employee);
        if (record == nullptr) {
            showMessageBox(QStringLiteral("沒有選擇資料."), owner);
            return {};
        }
        form.employee = employee;
        form.employeeToForm(*record);
    }
    database.commit(); // the reads are over: no lock held while the editor is open
    while (form.exec() == QDialog::Accepted) {
        const dbReference<Employee> stored(
            storeInOneCommit(&form, [&] { return storeEmployee(form, owner).getOid(); }));
        if (stored.getOid() != 0)
            return stored;
    }
    return {};
}
