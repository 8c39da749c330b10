/*
 * The customer editor dialog: it builds its boxes, actions and layout, binds them to Customer
 * records through customerFields, and lets a CategoryComboEditor manage the category box, whose
 * changes are kept until the customer is saved. customerToForm fills the boxes from a stored
 * record and remembers what it showed (m_shown, m_shownKey); mergeInto later uses that so only the
 * fields the user changed reach the stored record. For a new customer, choosing a category
 * proposes a code built from the category's prefix and count, and renewProposedCode moves it to a
 * free code before the save. The save itself is driven from outside, through checkKeptChanges,
 * formToCustomer, mergeInto, writeKeptChanges and afterSave.
 */
#include "catalogue/customer_form.h"

#include "catalogue/category_form.h"
#include "catalogue/grid_list_form.h"
#include "catalogue/label_screen.h"
#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/connect_handler.h"
#include "platform/date_time_text.h"
#include "platform/desktop.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "shop/date_text.h"
#include "shop/number_text.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"
#include "ui/screen_openers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <array>
#include <stdexcept>

namespace {

// Category, name and code are checked in this order before any text is converted.
const std::vector<FieldBinding<Customer>>& customerFields()
{
    // Built once. mergeInto builds its merge table from this same vector, so showing, reading and
    // merging all work on one list of fields. The four address lines share one label.
    static const std::vector<FieldBinding<Customer>> fields = {
        labelled(QStringLiteral("類別"), bindChoice("category", &Customer::category, QStringLiteral("類別錯誤"))),
        labelled(QStringLiteral("客戶名稱"), bindText("name", &Customer::name, QStringLiteral("名稱錯誤"))),
        labelled(QStringLiteral("編號"), bindText("id", &Customer::id, QStringLiteral("客戶錯誤"))),
        labelled(QStringLiteral("地址"), bindText("address1", &Customer::address1)),
        labelled(QStringLiteral("地址"), bindText("address2", &Customer::address2)),
        labelled(QStringLiteral("地址"), bindText("address3", &Customer::address3)),
        labelled(QStringLiteral("地址"), bindText("address4", &Customer::address4)),
        labelled(QStringLiteral("聯絡人"), bindText("person", &Customer::person)),
        labelled(QStringLiteral("電話"), bindText("telephone", &Customer::telephone)),
        labelled(QStringLiteral("傳真"), bindText("fax", &Customer::fax)),
        labelled(QStringLiteral("電郵"), bindText("email", &Customer::email)),
        labelled(QStringLiteral("網址"), bindText("website", &Customer::website)),
        labelled(QStringLiteral("備註欄"), bindText("remark", &Customer::remark)),
        labelled(QStringLiteral("總值分"),
                 bindNumber("mark", &Customer::mark, NumberShown::money, fieldRefusal(QStringLiteral("總值分")))),
        labelled(QStringLiteral("已被刪除"), bindCheck("removed", &Customer::removed)),
        labelled(QStringLiteral("到期日期"), bindDate("expireDate", &Customer::expireDate)),
    };
    return fields;
}

bool customerInUse(dbReference<CustomerCategory> category)
{
    // A category counts as in use while any customer's category field refers to it; the category
    // editor then refuses to delete it.
    return categoryInUse<Customer>(category, "category");
}

} // namespace

TCustomerForm::TCustomerForm(QWidget* owner) : RecordEditor(owner, "member")
{
    setObjectName(QStringLiteral("CustomerForm"));
    setWindowTitle(QStringLiteral("客戶表格"));
    // The boxes must exist before the actions connect to them and before the layout places them;
    // m_categories and fillCategoryCombo need the category box.
    buildControls();
    buildActions();
    buildLayout();
    // Each new choice in the box runs categoryChange again, through the callback.
    m_categories = std::make_unique<CategoryComboEditor<CustomerCategory>>(
        category, this,
        categoryFormSteps<CustomerCategory>(&customerInUse, QStringLiteral("還有客戶使用這類別, 不能刪除."),
                                            [this] { categoryChange(); }),
        CategoryChanges::kept);
    fillCategoryCombo<CustomerCategory>(category);
    resize(800, 600);
}

void TCustomerForm::buildControls()
{
    category = new QComboBox(this);
    category->setObjectName(QStringLiteral("category"));
    name = newNamedEdit(this, "name");
    id = newNamedEdit(this, "id");
    // The code is typed in upper case, like the upper-case category prefixes it is proposed from.
    makeUpperCase(id);
    address1 = newNamedEdit(this, "address1");
    address2 = newNamedEdit(this, "address2");
    address3 = newNamedEdit(this, "address3");
    address4 = newNamedEdit(this, "address4");
    telephone = newNamedEdit(this, "telephone");
    fax = newNamedEdit(this, "fax");
    person = newNamedEdit(this, "person");
    email = newNamedEdit(this, "email");
    mailButton = newNamedButton(this, "mailButton", QStringLiteral("..."));
    website = newNamedEdit(this, "website");
    website->setText(QStringLiteral("http://"));
    websiteButton = newNamedButton(this, "websiteButton", QStringLiteral("..."));
    websiteButton->setToolTip(QStringLiteral("到此客戶的網址"));
    mark = newNamedEdit(this, "mark");
    mark->setText(QStringLiteral("0"));
    remark = new QPlainTextEdit(this);
    remark->setObjectName(QStringLiteral("remark"));
    removed = new QCheckBox(QStringLiteral("已被刪除"), this);
    removed->setObjectName(QStringLiteral("removed"));
    discount = newNamedEdit(this, "discount");
    discount->setText(QStringLiteral("0"));
    // The box only shows the chosen category's discount; with ClickFocus, Tab never lands on it.
    discount->setReadOnly(true);
    discount->setFocusPolicy(Qt::ClickFocus);
    expire = new QWidget(this);
    expire->setObjectName(QStringLiteral("expire"));
    // The starting date is replaced by categoryChange, or by a shown record through the expireDate
    // binding.
    expireDate = new QDateTimeEdit(QDateTime(QDate(2003, 7, 21), QTime(0, 0)), expire);
    expireDate->setObjectName(QStringLiteral("expireDate"));
    expireDate->setDisplayFormat(dateFormat());
    expireDate->setCalendarPopup(true);
    addCat = newNamedButton(this, "addCat", QStringLiteral("加入類別"));
    editCat = newNamedButton(this, "editCat", QStringLiteral("更改類別"));
    deleteCat = newNamedButton(this, "deleteCat", QStringLiteral("刪除類別"));
    productButton = newNamedButton(this, "productButton", QStringLiteral("客戶貨品報表"));
    connectHandler(productButton, &QPushButton::clicked, this, &TCustomerForm::productButtonClick);
    // Enabled only when a report opener is registered; productButtonClick checks this again.
    productButton->setEnabled(bool(screenOpeners().customerProductReport));
}

void TCustomerForm::buildActions()
{
    buildEditorActions();
    printAction = addFormAction(this, "printAction", QStringLiteral("列印條碼 F11"), Qt::Key_F11,
                                &TCustomerForm::printActionExecute);

    // activated fires only on a user's choice, so filling the box or showing a record proposes no
    // new code.
    connectHandler(category, &QComboBox::activated, this, &TCustomerForm::categoryChange);
    connectHandler(addCat, &QPushButton::clicked, this, &TCustomerForm::addCatClick);
    connectHandler(editCat, &QPushButton::clicked, this, &TCustomerForm::editCatClick);
    connectHandler(deleteCat, &QPushButton::clicked, this, &TCustomerForm::deleteCatClick);
    connectHandler(mailButton, &QPushButton::clicked, this, &TCustomerForm::mailButtonClick);
    connectHandler(websiteButton, &QPushButton::clicked, this, &TCustomerForm::websiteButtonClick);
    moveFocusOnEnter(
        {category, name, id, address1, address2, address3, address4, telephone, fax, person, email, website, mark});
}

void TCustomerForm::buildLayout()
{
    auto* fields = new QGridLayout;
    int row = 0;
    // The label goes in column 0, the field in column 1 and the optional extra in column 2; each
    // call takes the next row.
    auto addRow = [&](const QString& label, QWidget* field, QWidget* extra = nullptr) {
        fields->addWidget(new QLabel(label, this), row, 0);
        fields->addWidget(field, row, 1);
        if (extra)
            fields->addWidget(extra, row, 2);
        ++row;
    };
    auto* categoryButtons = new QWidget(this);
    auto* categoryRow = new QHBoxLayout(categoryButtons);
    categoryRow->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : {addCat, editCat, deleteCat})
        categoryRow->addWidget(button);
    addRow(QStringLiteral("類別:"), category, categoryButtons);
    addRow(QStringLiteral("客戶名稱:"), name);
    addRow(QStringLiteral("編號:"), id);
    addRow(QStringLiteral("地址:"), address1);
    // The further address lines sit under the first one, in column 1, with no label of their own.
    for (QLineEdit* more : {address2, address3, address4})
        fields->addWidget(more, row++, 1);
    addRow(QStringLiteral("電話:"), telephone);
    addRow(QStringLiteral("傳真:"), fax);
    addRow(QStringLiteral("聯絡人:"), person);
    addRow(QStringLiteral("電郵:"), email, mailButton);
    addRow(QStringLiteral("網址:"), website, websiteButton);
    addRow(QStringLiteral("總值分:"), mark);
    addRow(QStringLiteral("折扣:"), discount, removed);
    auto* expireRow = new QHBoxLayout(expire);
    expireRow->setContentsMargins(0, 0, 0, 0);
    expireRow->addWidget(new QLabel(QStringLiteral("到期日期:"), expire));
    expireRow->addWidget(expireDate);
    // The expiry row carries its own label, so hiding expire hides the label with the date.
    fields->addWidget(expire, row++, 1);
    addRow(QStringLiteral("備註欄:"), remark, productButton);

    auto* buttons = new QHBoxLayout;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;
    // A button is made for each action; the save and cancel buttons are remembered for the tab
    // order.
    for (QAction* action : {saveAction, cancelAction, helpAction, printAction}) {
        QPushButton* button = newActionButton(this, action);
        buttons->addWidget(button);
        if (action == saveAction)
            saveButton = button;
        else if (action == cancelAction)
            cancelButton = button;
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);

    // The code box comes late in the order, so Tab from the name goes straight to the address;
    // each widget is linked to the one after it.
    const std::array<QWidget*, 23> tabOrder = {category,  name,       address1,     address2,      address3,  address4,
                                               telephone, fax,        person,       email,         website,   mark,
                                               remark,    saveButton, cancelButton, removed,       addCat,    editCat,
                                               deleteCat, mailButton, id,           websiteButton, expireDate};
    for (size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

dbReference<CustomerCategory> TCustomerForm::chosenCategory() const
{
    return ::chosenCategory<CustomerCategory>(category);
}

void TCustomerForm::categoryChange()
{
    const ReadsEndedOnReturn reads;
    const std::optional<CustomerCategory> chosenCategory = m_categories->chosenRecord();
    if (!chosenCategory)
        return;
    // Only a new customer gets a proposed code. For example, prefix "VIP" with count 12 gives
    // "VIP12", which is remembered so renewProposedCode can tell whether the user edited it.
    if (customer.getOid() == 0) {
        m_proposedCode = fromBig5(chosenCategory->initString) + QString::number(chosenCategory->count);
        id->setText(m_proposedCode);
    }
    discount->setText(QString::number(chosenCategory->discount));
    // The expiry row is shown only when the category grants days; 365 sets the date a year from
    // now.
    expire->setVisible(chosenCategory->expireDay != 0);
    expireDate->setDateTime(currentDateTime().addDays(chosenCategory->expireDay));
}

void TCustomerForm::renewProposedCode(const std::function<bool(const QString& code)>& taken)
{
    // A code the user typed or changed is never replaced, and neither is the code of a stored
    // customer.
    if (customer.getOid() != 0 || m_proposedCode.isEmpty() || id->text() != m_proposedCode)
        return;
    const std::optional<CustomerCategory> chosenCategory = m_categories->chosenRecord();
    if (!chosenCategory)
        return;
    // freeProposedCode starts from the same prefix and count and consults taken, so the code in
    // the box is not one that taken reports as already used.
    m_proposedCode = freeProposedCode(fromBig5(chosenCategory->initString), chosenCategory->count, taken);
    id->setText(m_proposedCode);
}

void TCustomerForm::customerToForm(dbReference<Customer> record)
{
    zorvoCursor<Customer> cursor;
    const Customer* stored = cursor.at(record);
    // An unknown reference leaves the boxes, and the customer shown, as they were.
    if (stored == nullptr)
        return;
    showRecord(this, customerFields(), *stored);
    // What was shown is kept for mergeInto, and its key for the save's check that the stored
    // customer is still the one shown.
    m_shown = shownFields(this, customerFields(), *stored, m_arena);
    m_shownKey = listedKey(*stored);
    zorvoCursor<CustomerCategory> categories;
    // The discount is not a customer field, so it is read from the chosen category; no category
    // chosen means no lookup.
    if (const CustomerCategory* shown = chosenCategory().getOid() == 0 ? nullptr : categories.at(chosenCategory()))
        discount->setText(QString::number(shown->discount));
    // customer is set last, so a failed lookup above never marks the form as holding this record.
    customer = record;
}

bool TCustomerForm::checkKeptChanges()
{
    return m_categories->check();
}

void TCustomerForm::writeKeptChanges()
{
    m_categories->write();
}

bool TCustomerForm::storeKeptChanges()
{
    // Nothing is written when the category editor's check fails.
    if (!checkKeptChanges())
        return false;
    writeKeptChanges();
    return true;
}

std::optional<QString> TCustomerForm::mergeInto(const Customer& typed, Customer& stored)
{
    static const std::vector<FieldMerge<Customer>> fields = mergeFields(customerFields());
    return mergeTyped(fields, m_shown, typed, stored);
}

void TCustomerForm::afterSave(bool committed)
{
    // Tells the category editor whether the save committed.
    m_categories->afterSave(committed);
}

bool TCustomerForm::formToCustomer(Customer& record)
{
    return readRecord(this, customerFields(), record, m_arena);
}

void TCustomerForm::addCatClick()
{
    const ReadsEndedOnReturn reads;
    // categoriesChanged is set only when the category editor reports that a change was made.
    if (m_categories->addCategory())
        categoriesChanged = true;
}

void TCustomerForm::editCatClick()
{
    const ReadsEndedOnReturn reads;
    if (m_categories->changeCategory())
        categoriesChanged = true;
}

// Kept: stored with the customer, or dropped with the form.
void TCustomerForm::deleteCatClick()
{
    const ReadsEndedOnReturn reads;
    if (m_categories->deleteCategory())
        categoriesChanged = true;
}

// Only one mail address, and only an http or https web address, reach the desktop; anything else is refused.
void TCustomerForm::mailButtonClick()
{
    openTypedAddress(mailAddress(email->text()), QStringLiteral("電郵地址錯誤."));
}

void TCustomerForm::websiteButtonClick()
{
    openTypedAddress(webAddress(website->text()), QStringLiteral("網址錯誤."));
}

void TCustomerForm::openTypedAddress(const TypedAddress& address, const QString& refusal)
{
    // An address of any other kind neither opens nor shows a message.
    if (address.kind == TypedAddress::Kind::open)
        openUrl(address.url);
    else if (address.kind == TypedAddress::Kind::refused)
        showMessageBox(refusal, this);
}

// The member card shows the boxes as they stand, saved or not.
void TCustomerForm::printActionExecute()
{
    // The label screen gets the member label file, two caption lines and the code.
    openLabelScreen(this, QString::fromLatin1(kCustomerLabelFile),
                    QStringLiteral("客戶類別: ") + category->currentText(), QStringLiteral("客戶名稱: ") + name->text(),
                    id->text());
}

void TCustomerForm::productButtonClick()
{
    // The report needs a stored customer, so it does nothing for one that has not been saved yet.
    if (customer.getOid() != 0 && screenOpeners().customerProductReport)
        screenOpeners().customerProductReport(this, customer);
}
