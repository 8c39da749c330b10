#include "sales/sale_screen.h"

#include "platform/big5.h"
#include "sales/so_form.h"
#include "shop/discount_price.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "ui/category_combo.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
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

namespace {

void setUpNewSaleFromList(TSOForm& form, int4 permission, oid_t categoryId)
{
    form.timeEdit->hide();
    showSalesBriefButton(form, permission);
    if (categoryId != 0)
        chooseCategoryId(form.category, categoryId);
    else if (form.category->count() > 0)
        form.category->setCurrentIndex(0);
    if (form.category->currentIndex() >= 0)
        form.categoryChange();
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    if (setting.select() > 0)
        form.id->setText(QString::number(setting->soID));
    applyCashierSettings(form);
}

void setUpStoredSale(TSOForm& form, const SaleOrder& sale, const PermissionWords& words)
{
    if (!hasPermission(words.updatePermission, kUpdateSalesperson))
        lockSalesperson(form);
    showSalesBriefButton(form, words.permission);
    if (sale.cancel)
        form.saveAction->setEnabled(false); // a voided sale is only looked at
    form.historyAction->setEnabled(false);
    form.historyAction->setVisible(false);
    const std::initializer_list<QWidget*> hidden = {form.actionPanel, form.addCat, form.editCat, form.deleteCat};
    for (QWidget* widget : hidden)
        widget->hide();
    const std::initializer_list<QWidget*> fixed = {form.id,      form.discount, form.discountPrice,
                                                   form.receive, form.change,   form.transDate};
    for (QWidget* widget : fixed)
        widget->setEnabled(false);
    form.loadSaleOrder(sale);
}

} // namespace

bool openNewSaleFromList(QWidget* owner, int4 permission, oid_t categoryId)
{
    TSOForm form(owner);
    setUpNewSaleFromList(form, permission, categoryId);
    database.commit(); // the sale screen's transaction holds nothing but its own work
    form.exec();
    return form.categoriesChanged;
}

std::optional<StoredSaleChange> openStoredSale(QWidget* owner, dbReference<SaleOrder> ref, const PermissionWords& words)
{
    TSOForm form(owner);
    {
        zorvoCursor<SaleOrder> cursor(dbCursorViewOnly);
        const SaleOrder* sale = cursor.at(ref);
        if (sale == nullptr)
            return std::nullopt;
        setUpStoredSale(form, *sale, words);
    }
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    const Big5Result remarkText = toBig5(form.remark->toPlainText());
    if (!remarkText.ok) {
        showMessageBox(big5RefusalText(remarkText), owner);
        return std::nullopt;
    }
    std::optional<int1> discount;
    if (const std::optional<int> percentage = discountPercentage(form.discount->text().toStdString()))
        discount = int1(*percentage); // choosing a customer set it and priced the lines at it
    return StoredSaleChange{chosenCategory<SaleOrderCategory>(form.category), form.saleCustomer, form.saleEmployee,
                            remarkText.bytes, discount};
}
