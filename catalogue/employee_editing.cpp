/*
 * Saves and edits one employee. storeEmployee fills an EditorSave with check, read, merge and
 * refuse callbacks and hands it to saveAfterWait, which returns the stored record id. editEmployee
 * checks the rights, loads the employee, commits, and then reopens the dialog after each refused
 * save.
 */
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
#include "ui/editor_save.h"
#include "ui/record_editor.h"

#include <QLineEdit>

#include <optional>
#include <string>

dbReference<Employee> storeEmployee(TEmployeeForm& form, QWidget* owner)
{
    EditorSave<Employee> save;
    save.id = form.employee.getOid();
    save.shown = form.shownKey();
    save.owner = owner;
    // A number that reads as none, or a barcode Big5 lacks, is left to formToEmployee's refusal.
    save.check = [&](const Employee* current) {
        if (current == nullptr)
            form.renewProposedNumber(nextEmployeeNumber());
        const QString numberText = form.id->text();
        std::optional<int4> number = tryTextToInt(numberText.toStdString());
        // An unchanged number or barcode is cleared so the uniqueness check does not find the
        // employee itself. For example, employee 7 with "7" still typed checks no number.
        if (current != nullptr && numberText == QString::number(current->id))
            number.reset();
        std::string barcode = toBig5(form.barcode->text()).bytes;
        if (current != nullptr && barcode == current->barcode)
            barcode.clear();
        const QString refusal = employeeUniquenessRefusal(number, barcode);
        if (!refusal.isEmpty())
            showMessageBox(refusal, owner);
        return refusal.isEmpty();
    };
    save.read = [&](Employee& record) { return form.formToEmployee(record); };
    save.merge = [&](const Employee& typed, Employee& stored) { return form.mergeInto(typed, stored); };
    save.refuse = [&](const Employee& record) { return employeeManagerRefusal(form.employee, record); };
    return dbReference<Employee>(saveAfterWait(save));
}

dbReference<Employee> editEmployee(QWidget* owner, dbReference<Employee> employee)
{
    TEmployeeForm form(owner);
    if (employee.getOid() == 0) {
        form.presetNewEmployee(nextEmployeeNumber());
    } else {
        // Rights are checked before the record is read, so a refused manager never sees the
        // editor.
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
    // A refused save leaves the loop running, so the form reopens with its input kept; Cancel ends
    // the loop and returns null.
    while (form.exec() == QDialog::Accepted) {
        const dbReference<Employee> stored(
            storeInOneCommit(&form, [&] { return storeEmployee(form, owner).getOid(); }));
        if (stored.getOid() != 0)
            return stored;
    }
    return {};
}
