#pragma once

#include "shop/listed_record.h"
#include "shop/records.h"
#include "ui/category_combo.h"
#include "ui/record_editor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct TypedAddress;

// "客戶表格": one customer entered or changed. The form stores no customer: "儲存 F8" closes it with OK and the
// caller (catalogue/customer_editing) checks the code, stores the kept category changes, fills a record through
// formToCustomer and inserts or updates it. Category changes made from the form are kept as plain data until then,
// nothing written and no lock held while the form is open; a cancelled form drops them. Texts are Unicode here and Big5
// in the records. User-interface thread only; the database is open.
class TCustomerForm : public RecordEditor
{
    Q_OBJECT

public:
    // Fills category with the CustomerCategory names in table order, none chosen; a new customer (customer null).
    explicit TCustomerForm(QWidget* owner);

    QComboBox* category = nullptr; // CustomerCategory names in table order, record ids as item data
    QLineEdit* name = nullptr;
    QLineEdit* id = nullptr; // the customer code, upper case
    QLineEdit* address1 = nullptr;
    QLineEdit* address2 = nullptr;
    QLineEdit* address3 = nullptr;
    QLineEdit* address4 = nullptr;
    QLineEdit* telephone = nullptr;
    QLineEdit* fax = nullptr;
    QLineEdit* person = nullptr;
    QLineEdit* email = nullptr;
    QPushButton* mailButton = nullptr;
    QLineEdit* website = nullptr;
    QPushButton* websiteButton = nullptr;
    QLineEdit* mark = nullptr; // the running purchase total
    QPlainTextEdit* remark = nullptr;
    QCheckBox* removed = nullptr;  // "已被刪除": the sale screen refuses the customer
    QLineEdit* discount = nullptr; // read-only: the category's discount
    QWidget* expire = nullptr;     // shown while the category's membership expires
    QDateTimeEdit* expireDate = nullptr;
    QPushButton* addCat = nullptr;
    QPushButton* editCat = nullptr;
    QPushButton* deleteCat = nullptr;
    QPushButton* productButton = nullptr;

    QAction* printAction = nullptr; // "列印條碼 F11"

    dbReference<Customer> customer; // the stored customer shown by customerToForm; null for a new one
    bool categoriesChanged = false; // a category was added, changed or deleted from this form

    // Shows the stored customer record (a live record) and remembers it, and what it showed, as the one being
    // edited.
    void customerToForm(dbReference<Customer> record);
    // What the customer shown is known by (its code).
    const ListedKey& shownKey() const { return m_shownKey; }

    // The save's checks of the categories kept here, before it writes anything (false after a refusal, shown: a name
    // another record will hold, a category used by now, one changed here that another program changed or
    // replaced); its writes of them once every check passed, before the form is read for the write; both at once
    // (storeKeptChanges). afterSave: as the product editor's.
    bool checkKeptChanges();
    void writeKeptChanges();
    bool storeKeptChanges();
    void afterSave(bool committed);
    // Writes into stored (the customer as stored now) the fields of typed (formToCustomer's) the user changed since
    // customerToForm; the others, the running total among them unless typed in, keep what is stored. Returns the
    // refusal, stored untouched, when another program changed one of those fields too.
    std::optional<QString> mergeInto(const Customer& typed, Customer& stored);
    // Validates the form and fills every field of record; false after its refusal message ("類別錯誤", "名稱錯誤",
    // "客戶錯誤", "總值分錯誤.", or a character Big5 lacks), record untouched. The texts point into the form's
    // arena and live as long as the form.
    bool formToCustomer(Customer& record);
    // The chosen category; null when none is chosen.
    dbReference<CustomerCategory> chosenCategory() const;

    // A chosen category: a new customer's code proposed from it, its discount and membership expiry shown.
    void categoryChange();
    // At the save, in its transaction: a proposed code the user left alone becomes the first code from the chosen
    // category's prefix and count as they stand now that taken says is free. A typed code is left as it is.
    void renewProposedCode(const std::function<bool(const QString& code)>& taken);
    // Customer categories, kept until the customer is stored ("這類別已存在." for a name in use; a count, discount
    // or validity that is no whole number in range refused, nothing kept).
    void addCatClick();
    void editCatClick();
    void deleteCatClick();
    // The typed mail address ("電郵地址錯誤." unless it is one address) and web address ("網址錯誤." unless http or
    // https; "http://" put before one without a scheme) through the desktop; a blank box opens nothing.
    void mailButtonClick();
    void websiteButtonClick();
    void printActionExecute(); // "列印條碼 F11": the member card on the label screen
    // "客戶貨品報表": the report screen on the stored customer being edited (not the typed code's); nothing for a
    // new customer.
    void productButtonClick();

private:
    void buildControls();
    void buildActions();
    void buildLayout();
    // Opens an accepted address through the desktop; shows refusal for a refused one.
    void openTypedAddress(const TypedAddress& address, const QString& refusal);

    std::unique_ptr<CategoryComboEditor<CustomerCategory>> m_categories;
    ShownFields m_shown; // the fields customerToForm showed
    ListedKey m_shownKey;
    QString m_proposedCode; // the code categoryChange last proposed
};
