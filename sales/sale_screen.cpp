#include "sales/sale_screen.h"

#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "platform/big5.h"
#include "sales/so_form.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>

namespace {

void hidePrintAction(TSOForm& form)
{
    form.printAction->setEnabled(false);
    form.printAction->setVisible(false); // its button follows
}

} // namespace

// The rights the logged-in employee's own record carries (not the caller's words: a menu opened with every right
// before any employee existed has no employee to show, and a list's copies may be left at 0).
void applyCashierSettings(TSOForm& form)
{
    PermissionWords own;
    if (showLoggedInEmployee(form, own)) {
        if (!hasPermission(own.permission, kPermissionSaleAdmin)) {
            for (QPushButton* button : {form.addCat, form.editCat, form.deleteCat})
                button->hide();
            form.id->setEnabled(false);
            form.transDate->setEnabled(false);
            hidePrintAction(form);
        }
        if (!hasPermission(own.updatePermission, kUpdateSalesperson))
            lockSalesperson(form);
    }
    if (form.printReceipt->isChecked())
        hidePrintAction(form);
}

bool showLoggedInEmployee(TSOForm& form, PermissionWords& words)
{
    if (currentEmployee.getOid() == 0)
        return false;
    zorvoCursor<Employee> employee(dbCursorViewOnly);
    const Employee* record = employee.at(currentEmployee);
    if (record == nullptr)
        return false;
    form.employee->setText(fromBig5(record->name));
    form.employeeId->setText(QString::number(record->id));
    words = permissionWordsOf(*record);
    return true;
}

void lockSalesperson(TSOForm& form)
{
    form.employeeId->setReadOnly(true);
    form.selectEmployeeButton->hide();
}

void showSalesBriefButton(TSOForm& form, int4 permission)
{
    const bool brief = showsSalesBrief(permission);
    form.reportAction->setVisible(brief); // its button follows
    form.saleReportButton->setVisible(brief);
}

void setUpSaleScreenFromMenu(TSOForm& form, const PermissionWords& words)
{
    showSalesBriefButton(form, words.permission);
    form.transDate->setEnabled(false);
    form.timeEdit->hide();
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    if (setting.select() > 0)
        form.id->setText(QString::number(setting->soID));
    if (form.category->count() > 0) {
        form.category->setCurrentIndex(0);
        form.categoryChange();
    }
    applyCashierSettings(form);
}

void openSaleScreen(QWidget* owner, const PermissionWords& words)
{
    TSOForm form(owner);
    setUpSaleScreenFromMenu(form, words);
    database.commit();
    form.exec();
}
