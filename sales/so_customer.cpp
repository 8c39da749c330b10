// The sale screen's customer, salesperson and payment categories.
//
// Typed codes reach conditions only as bound parameters. The customer editor and the pickers share the sale's open
// transaction: a customer added here lives or dies with the sale (on a stored sale's change, which holds nothing
// while it waits, it is stored at once). The payment-category actions commit too, and they refuse to run while the
// sale has lines, so no unsaved line is ever committed. A chosen category or customer is held by its record id with
// its name or code, which the save checks again (shop/sale_save, shop/sale_history).
#include "catalogue/customer_editing.h"
#include "catalogue/customer_form.h"
#include "catalogue/customer_list_form.h"
#include "catalogue/employee_list_form.h"
#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "sales/payment_category_form.h"
#include "sales/so_form.h"
#include "sales/so_form_parts.h"
#include "shop/date_text.h"
#include "shop/number_text.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_query.h"
#include "ui/category_combo.h"
#include "ui/dialogs.h"
#include "ui/record_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace {

// The next step of the Enter chain after the customer or the salesperson: the amount due offered as received.
void offerAmountDue(TSOForm& form, SaleBasket& basket)
{
    basket.setReceived(basket.amountDue());
    form.showBasket();
    focusAndSelect(widgets(form).receive);
}

// The Big5 bytes of a typed text; when Big5 cannot hold it, says so and selects the edit's text.
bool typedBig5(QLineEdit* edit, std::string& bytes, QWidget* owner)
{
    const Big5Result big5 = toBig5(edit->text());
    if (!big5.ok) {
        showMessageBox(big5RefusalText(big5), owner);
        focusAndSelect(edit);
        return false;
    }
    bytes = big5.bytes;
    return true;
}

// The record id in column 0 of a picker's chosen row; 0 when no data row is chosen.
oid_t pickedId(const StringGrid& grid)
{
    const int row = grid.selectedRow();
    bool isNumber = false;
    const oid_t id = row > 0 ? grid.cell(0, row).toUInt(&isNumber) : 0;
    return isNumber ? id : 0;
}

// The category discount applies for good when the category's memberships never expire (expireDay 0), and
// otherwise while the customer's expiry lies after the start of today; an unset expiry (-1) never does.
int categoryDiscount(const Customer& customer)
{
    if (customer.category.getOid() == 0)
        return 0; // a customer without a category buys at full price
    zorvoCursor<CustomerCategory> categories;
    const CustomerCategory* category = categories.at(customer.category);
    if (category == nullptr)
        return 0;
    const dbDateTime startOfToday = toDbDateTime(currentDateTime().date());
    if (category->expireDay == 0 || customer.expireDate.stamp > startOfToday.stamp)
        return category->discount;
    return 0;
}

void showCustomer(TSOForm& form, const Customer& customer)
{
    widgets(form).customerId->setText(fromBig5(customer.id));
    widgets(form).customer->setText(fromBig5(customer.name));
    widgets(form).mark->setText(QString::fromStdString(roundText(customer.mark)));
    widgets(form).telephone->setText(fromBig5(customer.telephone));
    const QString blank = QStringLiteral(" ");
    widgets(form).address->setPlainText(fromBig5(customer.address1) + blank + fromBig5(customer.address2) +
                                        QChar('\n') + fromBig5(customer.address3) + blank +
                                        fromBig5(customer.address4));
    widgets(form).address->moveCursor(QTextCursor::Start);
}

void showEmployee(TSOForm& form, const Employee& employee)
{
    widgets(form).employee->setText(fromBig5(employee.name));
    widgets(form).employeeId->setText(QString::number(employee.id));
}

bool refuseWhileSelling(TSOForm& form)
{
    if (saleLineCount(form) == 0)
        return false;
    showMessageBox(QStringLiteral("銷售中不能用此功能."), &form);
    return true;
}

const std::vector<FieldBinding<SaleOrderCategory>>& paymentCategoryFields()
{
    static const std::vector<FieldBinding<SaleOrderCategory>> fields = {
        labelled(QStringLiteral("類別名稱"), bindText("name", &SaleOrderCategory::name)),
        labelled(QStringLiteral("收款方式"), bindText("payMethod", &SaleOrderCategory::payMethod)),
        labelled(QStringLiteral("現金類別"), bindCheck("cash", &SaleOrderCategory::cash)),
    };
    return fields;
}

// The payment categories' protocol: the sale screen's own dialog, and a category that a stored sale names stays.
CategoryComboEditor<SaleOrderCategory> paymentCategories(TSOForm& form)
{
    CategoryComboEditor<SaleOrderCategory>::Steps steps;
    steps.makeDialog = [](QWidget* owner, const SaleOrderCategory* stored) -> std::unique_ptr<QDialog> {
        auto dialog = std::make_unique<TPaymentCategoryForm>(owner);
        dialog->method->setText(QStringLiteral("收款方式"));
        if (stored != nullptr)
            showRecord(dialog.get(), paymentCategoryFields(), *stored);
        return dialog;
    };
    steps.readDialog = [](QDialog& dialog, SaleOrderCategory& record, zorvoBuffer& arena) {
        return readRecord(&dialog, paymentCategoryFields(), record, arena);
    };
    steps.inUse = [](dbReference<SaleOrderCategory> ref) { return categoryInUse<SaleOrder>(ref, "category"); };
    steps.inUseMessage = QStringLiteral("還有銷售貨品使用這類別, 不能刪除.");
    steps.choiceChanged = [&form] { form.categoryChange(); };
    // A change writes only what its user changed: another till's change of another field stays.
    steps.fields = mergeFields(paymentCategoryFields());
    // Each write commits on its own (the sale has no line): one refused by another program's lock, or a wait left,
    // stores nothing and the dialog comes back with its input.
    steps.storeWrites = [](QWidget* owner, const std::function<void()>& writes) {
        try {
            zorvoCommitAction(database, writes);
            return true;
        } catch (const std::exception& error) {
            showException(error, owner);
            return false;
        }
    };
    return CategoryComboEditor<SaleOrderCategory>(widgets(form).category, &form, std::move(steps));
}

} // namespace

void TSOForm::setSaleCustomer(dbReference<Customer> ref)
{
    zorvoCursor<Customer> customers;
    const Customer* chosen = customers.at(ref);
    if (chosen == nullptr)
        return; // removed from the file since it was listed
    if (chosen->removed) {
        showMessageBox(QStringLiteral("客戶編號 '") + fromBig5(chosen->id) + QStringLiteral("' 己被刪除, 不能銷售."),
                       this);
        customerId->setFocus();
        return;
    }
    saleCustomer = ref;
    m_customerCode = chosen->id;
    discount->setText(QString::number(categoryDiscount(*chosen)));
    showCustomer(*this, *chosen);
    if (saleLineCount(*this) > 0)
        discountKeyPress(); // every line again from its sale price at the customer's percentage
    else
        barcode->setFocus();
}

// A code cleared and entered drops the sale's customer, as the picker's cancel does (the lines keep their prices);
// the Enter chain then goes on.
void TSOForm::customerIdKeyPress()
{
    if (customerId->text().trimmed().isEmpty()) {
        if (saleCustomer.getOid() != 0)
            dropSaleCustomer();
        offerAmountDue(*this, basket);
        return;
    }
    std::string code;
    if (!typedBig5(customerId, code, this))
        return;
    zorvoCursor<Customer> customers;
    dbQuery query;
    query = "id=", code.c_str();
    if (customers.select(query) == 0) {
        showMessageBox(QStringLiteral("客戶編號錯誤."), this);
        focusAndSelect(customerId);
        return;
    }
    setSaleCustomer(customers.currentId());
}

void TSOForm::selectCustomerActionExecute()
{
    TCustomerListForm picker(this);
    picker.actionPanel->hide();
    // Esc closes the picker as its close key does: nothing chosen.
    addFormAction(&picker, "escapeAction", QStringLiteral("關閉 Esc"), Qt::Key_Escape,
                  &GridListForm::closeActionExecute);
    const oid_t chosen = picker.exec() == QDialog::Accepted ? pickedId(*picker.grid) : 0;
    if (chosen != 0) {
        setSaleCustomer(dbReference<Customer>(chosen));
        return;
    }
    dropSaleCustomer(); // the lines keep the prices they have
    backToBarcode(*this);
}

// The new customer of a sale being rung up is written into the sale's open transaction: it becomes durable with the
// sale and disappears, with its category's counter, when the sale is cancelled. A stored sale's change holds nothing
// while it waits, so a customer added there is stored at once, in a commit of its own.
void TSOForm::addCustomerButtonClick()
{
    TCustomerForm editor(this);
    zorvoTransactionScope guard(database, ScopeEnd::rollbackOnException);
    const dbReference<Customer> added =
        runCustomerEditor(editor, this, saleState() ? CustomerSave::callerTransaction : CustomerSave::ownCommit);
    if (added.getOid() != 0)
        setSaleCustomer(added);
    else
        backToBarcode(*this);
}

void TSOForm::employeeIdKeyPress()
{
    const QString typed = employeeId->text().trimmed();
    if (typed.isEmpty()) {
        offerAmountDue(*this, basket);
        return;
    }
    bool isNumber = false;
    const int4 number = typed.toInt(&isNumber, 10);
    zorvoCursor<Employee> employees;
    dbQuery query;
    query = "id=", number;
    if (!isNumber || employees.select(query) == 0) {
        showMessageBox(QStringLiteral("員工編號錯誤."), this);
        focusAndSelect(employeeId);
        return;
    }
    setSaleEmployee(employees.currentId());
    offerAmountDue(*this, basket);
}

void TSOForm::selectEmployeeButtonClick()
{
    TEmployeeListForm picker(this);
    picker.actionPanel->hide();
    const oid_t chosen = picker.exec() == QDialog::Accepted ? pickedId(*picker.grid) : 0;
    setSaleEmployee(dbReference<Employee>(chosen)); // none: the sale is then saved without a salesperson
    backToBarcode(*this);
}

// An employee removed since it was listed leaves the sale without a salesperson.
void TSOForm::setSaleEmployee(dbReference<Employee> ref)
{
    zorvoCursor<Employee> employees(dbCursorViewOnly);
    const Employee* chosen = ref.getOid() != 0 ? employees.at(ref) : nullptr;
    saleEmployee = chosen != nullptr ? ref : dbReference<Employee>();
    m_employeeNumber = chosen != nullptr ? chosen->id : 0;
    if (chosen != nullptr) {
        showEmployee(*this, *chosen);
        return;
    }
    employeeId->clear();
    employee->clear();
}

// The chosen item names its record; one removed since shows no pay method (the save refuses it).
void TSOForm::categoryChange()
{
    const dbReference<SaleOrderCategory> chosen = chosenCategory<SaleOrderCategory>(category);
    zorvoCursor<SaleOrderCategory> categories;
    const SaleOrderCategory* record = chosen.getOid() != 0 ? categories.at(chosen) : nullptr;
    payMethod->setText(record != nullptr ? fromBig5(record->payMethod) : QString());
}

void TSOForm::addCatClick()
{
    if (refuseWhileSelling(*this))
        return;
    zorvoTransactionScope guard(database, ScopeEnd::rollbackOnException);
    if (paymentCategories(*this).addCategory()) {
        categoriesChanged = true;
        barcode->setFocus();
    }
    guard.commit();
}

void TSOForm::editCatClick()
{
    if (refuseWhileSelling(*this))
        return;
    zorvoTransactionScope guard(database, ScopeEnd::rollbackOnException);
    if (paymentCategories(*this).changeCategory())
        categoriesChanged = true;
    guard.commit();
}

void TSOForm::deleteCatClick()
{
    if (refuseWhileSelling(*this))
        return;
    zorvoTransactionScope guard(database, ScopeEnd::rollbackOnException);
    if (paymentCategories(*this).deleteCategory())
        categoriesChanged = true;
    guard.commit();
}

void TSOForm::dropSaleCustomer()
{
    saleCustomer = dbReference<Customer>();
    m_customerCode.clear();
    discount->setText(QStringLiteral("0"));
    discountPrice->setText(QStringLiteral("0"));
    customerId->clear();
    customer->clear();
    mark->setText(QStringLiteral("0"));
    telephone->clear();
    address->clear();
}
