/*
 * Sets up and opens the modal sale screen (TSOForm) from the main menu and from the sale list.
 * Both new-sale paths end in applyCashierSettings, which reads the logged-in employee's record
 * through showLoggedInEmployee and hides or disables what that record's rights do not grant. A
 * stored sale instead has its editing controls hidden or disabled before loadSaleOrder fills the
 * form. Every setup step runs on a freshly constructed form before exec shows it, and the new-sale
 * openers commit first so that the screen's transaction starts empty.
 */
#include "sales/sale_screen.h"

#include "platform/big5.h"
#include "sales/so_form.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "ui/category_combo.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

void hidePrintAction(TSOForm& form)
{
    widgets(form).printAction->setEnabled(false);
    widgets(form).printAction->setVisible(false); // its button follows
}

} // namespace

// The rights the logged-in employee's own record carries (not the caller's words: a menu opened with every right
// before any employee existed has no employee to show, and a list's copies may be left at 0).
void applyCashierSettings(TSOForm& form)
{
    PermissionWords own;
    // With nobody logged in, or the record gone, neither rights check runs and only the printing
    // rule below applies.
    if (showLoggedInEmployee(form, own)) {
        if (!hasPermission(own.permission, kPermissionSaleAdmin)) {
            for (QPushButton* button : {widgets(form).addCat, widgets(form).editCat, widgets(form).deleteCat})
                button->hide();
            widgets(form).id->setEnabled(false);
            widgets(form).transDate->setEnabled(false);
            hidePrintAction(form);
        }
        if (!hasPermission(own.updatePermission, kUpdateSalesperson))
            lockSalesperson(form);
    }
    // Runs whatever the employee's rights: while receipts print by themselves on save, even a sale
    // administrator loses the manual print action.
    if (widgets(form).printReceipt->isChecked())
        hidePrintAction(form);
}

bool showLoggedInEmployee(TSOForm& form, PermissionWords& words)
{
    // An oid of 0 means nobody is logged in; no cursor is opened then.
    if (currentEmployee.getOid() == 0)
        return false;
    zorvoCursor<Employee> employee(dbCursorViewOnly);
    const Employee* record = employee.at(currentEmployee);
    // The record was deleted since login: the boxes stay as they were and words is left untouched.
    if (record == nullptr)
        return false;
    widgets(form).employee->setText(fromBig5(record->name));
    widgets(form).employeeId->setText(QString::number(record->id));
    words = permissionWordsOf(*record);
    return true;
}

void lockSalesperson(TSOForm& form)
{
    widgets(form).employeeId->setReadOnly(true);
    widgets(form).selectEmployeeButton->hide();
}

void showSalesBriefButton(TSOForm& form, int4 permission)
{
    const bool brief = showsSalesBrief(permission);
    widgets(form).reportAction->setVisible(brief); // its button follows
    widgets(form).saleReportButton->setVisible(brief);
}

void setUpSaleScreenFromMenu(TSOForm& form, const PermissionWords& words)
{
    showSalesBriefButton(form, words.permission);
    widgets(form).transDate->setEnabled(false);
    widgets(form).timeEdit->hide();
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    // With no Setting record the sale number box keeps what the form started with.
    if (setting.select() > 0)
        form.proposeSaleNumber(setting->soID);
    // categoryChange runs explicitly once index 0 is set; with an empty combo both steps are
    // skipped.
    if (widgets(form).category->count() > 0) {
        widgets(form).category->setCurrentIndex(0);
        form.categoryChange();
    }
    applyCashierSettings(form);
}

void openSaleScreen(QWidget* owner, const PermissionWords& words)
{
    TSOForm form(owner);
    setUpSaleScreenFromMenu(form, words);
    // Committed before the modal loop so that anything still open is not mixed into the screen's
    // own work.
    database.commit();
    form.exec();
}

namespace {

void setUpNewSaleFromList(TSOForm& form, int4 permission, oid_t categoryId)
{
    widgets(form).timeEdit->hide();
    showSalesBriefButton(form, permission);
    // A categoryId of 0 means no category was asked for, so the first one is taken instead.
    if (categoryId != 0)
        chooseCategoryId(widgets(form).category, categoryId);
    else if (widgets(form).category->count() > 0)
        widgets(form).category->setCurrentIndex(0);
    // Checked on its own because an unmatched categoryId or an empty combo can leave no current
    // item, and categoryChange needs one.
    if (widgets(form).category->currentIndex() >= 0)
        form.categoryChange();
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    if (setting.select() > 0)
        form.proposeSaleNumber(setting->soID);
    applyCashierSettings(form);
}

void setUpStoredSale(TSOForm& form, dbReference<SaleOrder> ref, const SaleOrder& sale, const PermissionWords& words)
{
    if (!hasPermission(words.updatePermission, kUpdateSalesperson))
        lockSalesperson(form);
    showSalesBriefButton(form, words.permission);
    if (sale.cancel)
        widgets(form).saveAction->setEnabled(false); // a voided sale is only looked at
    widgets(form).historyAction->setEnabled(false);
    widgets(form).historyAction->setVisible(false);
    const std::initializer_list<QWidget*> hidden = {widgets(form).actionPanel, widgets(form).addCat,
                                                    widgets(form).editCat, widgets(form).deleteCat};
    for (QWidget* widget : hidden)
        widget->hide();
    const std::initializer_list<QWidget*> fixed = {
        widgets(form).id,      widgets(form).discount, widgets(form).discountPrice,
        widgets(form).receive, widgets(form).change,   widgets(form).transDate};
    for (QWidget* widget : fixed)
        widget->setEnabled(false);
    // Filled last, after the controls are locked, so the stored values arrive in their final
    // read-only state.
    form.loadSaleOrder(sale, ref);
}

} // namespace

bool openNewSaleFromList(QWidget* owner, int4 permission, oid_t categoryId)
{
    TSOForm form(owner);
    setUpNewSaleFromList(form, permission, categoryId);
    database.commit(); // the sale screen's transaction holds nothing but its own work
    form.exec();
    return form.paymentCategoriesChanged();
}

bool openStoredSale(QWidget* owner, dbReference<SaleOrder> ref, const PermissionWords& words)
{
    TSOForm form(owner);
    {
        // The cursor and the record pointer live only in this block: the sale is read and applied
        // before the modal loop and not held during it.
        zorvoCursor<SaleOrder> cursor(dbCursorViewOnly);
        const SaleOrder* sale = cursor.at(ref);
        if (sale == nullptr)
            return false;
        setUpStoredSale(form, ref, *sale, words);
    }
    // False both when the dialog is cancelled and when the stored sale no longer exists.
    return form.exec() == QDialog::Accepted;
}
