#include "sales/sale_screen.h"

#include "core/records.h"
#include "core/zorvo_cursor.h"
#include "core/zorvo_database.h"
#include "platform/big5.h"
#include "sales/so_form.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The logged-in employee's name and number, and the rights its own record carries (not the menu's words: a menu
// opened with every right before any employee existed has no employee to show).
void applyEmployee(TSOForm& form)
{
    if (currentEmployee.getOid() == 0)
        return;
    zorvoCursor<Employee> employee(dbCursorViewOnly);
    const Employee* record = employee.at(currentEmployee);
    if (record == nullptr)
        return;
    form.employee->setText(fromBig5(record->name));
    form.employeeId->setText(QString::number(record->id));
    if (!hasPermission(record->permission, kPermissionSaleAdmin)) {
        for (QPushButton* button : {form.addCat, form.editCat, form.deleteCat})
            button->hide();
        form.id->setEnabled(false);
        form.transDate->setEnabled(false);
        form.printAction->setEnabled(false);
        form.printAction->setVisible(false);
    }
    if (!hasPermission(record->updatePermission, kUpdateSalesperson)) {
        form.employeeId->setReadOnly(true);
        form.selectEmployeeButton->hide();
    }
}

} // namespace

void setUpSaleScreenFromMenu(TSOForm& form, const PermissionWords& words)
{
    const bool brief = showsSalesBrief(words.permission);
    form.reportAction->setVisible(brief); // its button follows
    form.saleReportButton->setVisible(brief);
    form.transDate->setEnabled(false);
    form.timeEdit->hide();
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    if (setting.select() > 0)
        form.id->setText(QString::number(setting->soID));
    if (form.category->count() > 0) {
        form.category->setCurrentIndex(0);
        form.categoryChange();
    }
    applyEmployee(form);
    if (form.printReceipt->isChecked()) {
        form.printAction->setEnabled(false);
        form.printAction->setVisible(false);
    }
}

void openSaleScreen(QWidget* owner, const PermissionWords& words)
{
    TSOForm form(owner);
    setUpSaleScreenFromMenu(form, words);
    database.commit();
    form.exec();
}
