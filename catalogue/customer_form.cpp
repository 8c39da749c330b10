#include "catalogue/customer_form.h"

#include "catalogue/category_form.h"
#include "catalogue/grid_list_form.h"
#include "catalogue/label_screen.h"
#include "core/date_text.h"
#include "core/dialogs.h"
#include "core/number_text.h"
#include "core/screen_openers.h"
#include "core/zorvo_cursor.h"
#include "core/zorvo_database.h"
#include "engine/db_cursor.h"
#include "engine/db_query.h"
#include "engine/db_quote.h"
#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/connect_handler.h"
#include "platform/desktop.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <array>
#include <stdexcept>

namespace {

int customerCategoryCount()
{
    dbCursor<CustomerCategory> cursor;
    return int(cursor.select());
}

// A text of the form in Big5, or the refusal shown over the box that holds a character Big5 lacks.
struct TypedText
{
    QWidget* box;
    QString text;
    std::string big5;
};

bool toBig5Texts(QWidget* owner, std::vector<TypedText>& texts)
{
    for (TypedText& typed : texts) {
        const Big5Result result = toBig5(typed.text);
        if (result.ok) {
            typed.big5 = result.bytes;
            continue;
        }
        showMessageBox(big5RefusalText(result), owner);
        typed.box->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(typed.box))
            edit->setSelection(int(result.badOffset), result.badCharacter > 0xFFFF ? 2 : 1);
        return false;
    }
    return true;
}

} // namespace

TCustomerForm::TCustomerForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("CustomerForm"));
    setWindowTitle(QStringLiteral("客戶表格"));
    buildControls();
    buildActions();
    buildLayout();
    fillCategories();
    category->setCurrentIndex(-1);
    resize(800, 600);
}

void TCustomerForm::buildControls()
{
    category = new QComboBox(this);
    category->setObjectName(QStringLiteral("category"));
    name = newNamedEdit(this, "name");
    id = newNamedEdit(this, "id");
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
    discount->setReadOnly(true);
    discount->setFocusPolicy(Qt::ClickFocus);
    expire = new QWidget(this);
    expire->setObjectName(QStringLiteral("expire"));
    expireDate = new QDateTimeEdit(QDateTime(QDate(2003, 7, 21), QTime(0, 0)), expire);
    expireDate->setObjectName(QStringLiteral("expireDate"));
    expireDate->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    expireDate->setCalendarPopup(true);
    addCat = newNamedButton(this, "addCat", QStringLiteral("加入類別"));
    editCat = newNamedButton(this, "editCat", QStringLiteral("更改類別"));
    deleteCat = newNamedButton(this, "deleteCat", QStringLiteral("刪除類別"));
    productButton = newNamedButton(this, "productButton", QStringLiteral("客戶貨品報表"));
    connectHandler(productButton, &QPushButton::clicked, this, &TCustomerForm::productButtonClick);
    productButton->setEnabled(bool(screenOpeners().customerProductReport));
}

void TCustomerForm::buildActions()
{
    saveAction =
        addFormAction(this, "saveAction", QStringLiteral("儲存 F8"), Qt::Key_F8, &TCustomerForm::saveActionExecute);
    saveAction->setToolTip(QStringLiteral("儲存資料"));
    cancelAction = addFormAction(this, "cancelAction", QStringLiteral("取消 F12"), Qt::Key_F12,
                                 &TCustomerForm::cancelActionExecute);
    helpAction =
        addFormAction(this, "helpAction", QStringLiteral("說明 F1"), Qt::Key_F1, &TCustomerForm::helpActionExecute);
    printAction = addFormAction(this, "printAction", QStringLiteral("列印條碼 F11"), Qt::Key_F11,
                                &TCustomerForm::printActionExecute);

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
    fields->addWidget(expire, row++, 1);
    addRow(QStringLiteral("備註欄:"), remark, productButton);

    auto* buttons = new QHBoxLayout;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;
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

    const std::array<QWidget*, 23> tabOrder = {category,  name,       address1,     address2,      address3,  address4,
                                               telephone, fax,        person,       email,         website,   mark,
                                               remark,    saveButton, cancelButton, removed,       addCat,    editCat,
                                               deleteCat, mailButton, id,           websiteButton, expireDate};
    for (size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TCustomerForm::fillCategories()
{
    category->clear();
    dbCursor<CustomerCategory> cursor;
    if (cursor.select() > 0) {
        do
            category->addItem(fromBig5(cursor->name));
        while (cursor.next());
    }
}

void TCustomerForm::categoryChange()
{
    zorvoCursor<CustomerCategory> cursor;
    const int count = int(cursor.select());
    const int chosen = category->currentIndex();
    if (category->count() > count || chosen < 0)
        return;
    const CustomerCategory* chosenCategory = cursor.seek(chosen);
    if (chosenCategory == nullptr)
        return;
    if (customer.getOid() == 0)
        id->setText(fromBig5(chosenCategory->initString) + QString::number(chosenCategory->count));
    discount->setText(QString::number(chosenCategory->discount));
    expire->setVisible(chosenCategory->expireDay != 0);
    expireDate->setDateTime(currentDateTime().addDays(chosenCategory->expireDay));
}

void TCustomerForm::chooseCategoryOf(dbReference<CustomerCategory> ref)
{
    if (ref.getOid() == 0)
        return;
    zorvoCursor<CustomerCategory> cursor;
    const CustomerCategory* stored = cursor.at(ref);
    if (stored == nullptr)
        return;
    const int index = category->findText(fromBig5(stored->name), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return;
    category->setCurrentIndex(index);
    discount->setText(QString::number(stored->discount));
}

void TCustomerForm::customerToForm(dbReference<Customer> record)
{
    zorvoCursor<Customer> cursor;
    const Customer* stored = cursor.at(record);
    if (stored == nullptr)
        return;
    chooseCategoryOf(stored->category);
    const std::pair<QLineEdit*, const char*> texts[] = {{id, stored->id},
                                                        {name, stored->name},
                                                        {address1, stored->address1},
                                                        {address2, stored->address2},
                                                        {address3, stored->address3},
                                                        {address4, stored->address4},
                                                        {person, stored->person},
                                                        {telephone, stored->telephone},
                                                        {fax, stored->fax},
                                                        {email, stored->email},
                                                        {website, stored->website}};
    for (const auto& [edit, text] : texts)
        edit->setText(fromBig5(text));
    remark->setPlainText(fromBig5(stored->remark));
    mark->setText(QString::fromStdString(roundText(stored->mark)));
    removed->setChecked(stored->removed);
    expireDate->setDateTime(QDateTime::fromSecsSinceEpoch(stored->expireDate.getTime()));
    customer = record;
}

// Every check and conversion comes before the first field is written, so a refusal leaves the record as it was.
bool TCustomerForm::formToCustomer(Customer& record)
{
    const int chosen = category->currentIndex();
    if (chosen < 0 || chosen >= customerCategoryCount()) {
        showMessageBox(QStringLiteral("類別錯誤"), this);
        return false;
    }
    if (trimLeftBlanks(name->text()).isEmpty()) {
        showMessageBox(QStringLiteral("名稱錯誤"), this);
        return false;
    }
    if (trimLeftBlanks(id->text()).isEmpty()) {
        showMessageBox(QStringLiteral("客戶錯誤"), this);
        return false;
    }
    std::vector<TypedText> texts;
    for (QLineEdit* edit : {id, name, address1, address2, address3, address4, person, telephone, fax, email, website})
        texts.push_back({edit, edit->text(), {}});
    texts.push_back({remark, remark->toPlainText(), {}});
    if (!toBig5Texts(this, texts))
        return false;
    const double total = textToFloat(mark->text().toStdString());
    zorvoCursor<CustomerCategory> categories;
    categories.select();
    if (categories.seek(chosen) == nullptr) {
        showMessageBox(QStringLiteral("類別錯誤"), this);
        return false;
    }

    record.category = categories.currentId();
    const char** fields[] = {&record.id,       &record.name,     &record.address1, &record.address2,
                             &record.address3, &record.address4, &record.person,   &record.telephone,
                             &record.fax,      &record.email,    &record.website,  &record.remark};
    for (size_t i = 0; i < texts.size(); ++i)
        *fields[i] = m_arena.put(texts[i].big5.c_str());
    record.mark = total;
    record.removed = removed->isChecked();
    record.expireDate = RecordDateTime(toDbDateTime(expireDate->dateTime()));
    return true;
}

void TCustomerForm::saveActionExecute()
{
    done(QDialog::Accepted);
}

void TCustomerForm::cancelActionExecute()
{
    done(QDialog::Rejected);
}

namespace {

// The platform's integer conversion kept to the field's low bits, as the stored field holds them.
int1 lowByte(const QLineEdit* edit)
{
    return static_cast<int1>(static_cast<uint8_t>(textToInt(edit->text().toStdString())));
}

int2 lowWord(const QLineEdit* edit)
{
    return static_cast<int2>(static_cast<uint16_t>(textToInt(edit->text().toStdString())));
}

bool categoryNamed(const std::string& big5Name)
{
    dbCursor<CustomerCategory> cursor;
    return cursor.select(("name=" + dbQuoteText(big5Name)).c_str()) > 0;
}

} // namespace

bool TCustomerForm::storeCategory(TCategoryForm& dialog, dbReference<CustomerCategory> ref)
{
    std::string storedName;
    if (ref.getOid() != 0) {
        zorvoCursor<CustomerCategory> cursor;
        storedName = cursor.at(ref)->name;
    }
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return false;
        std::vector<TypedText> texts = {{dialog.name, dialog.name->text(), {}},
                                        {dialog.initString, dialog.initString->text(), {}}};
        if (!toBig5Texts(&dialog, texts))
            continue;
        // A name is compared as typed, blanks included; an unchanged name is not looked up.
        if ((ref.getOid() == 0 || texts[0].big5 != storedName) && categoryNamed(texts[0].big5)) {
            showMessageBox(QStringLiteral("這類別已存在."), this);
            continue;
        }
        const int4 count = textToInt(dialog.count->text().toStdString());
        const int1 discountValue = lowByte(dialog.discount);
        const int2 days = lowWord(dialog.expireDay);
        CustomerCategory record;
        record.name = texts[0].big5.c_str();
        record.initString = texts[1].big5.c_str();
        record.count = count;
        record.discount = discountValue;
        record.expireDay = days;
        if (ref.getOid() == 0) {
            insert(record);
        } else {
            dbCursor<CustomerCategory> cursor(dbCursorForUpdate);
            cursor.at(ref);
            cursor->name = record.name;
            cursor->initString = record.initString;
            cursor->count = count;
            cursor->discount = discountValue;
            cursor->expireDay = days;
            cursor.update();
        }
        categoriesChanged = true;
        return true;
    }
}

void TCustomerForm::addCatClick()
{
    TCategoryForm dialog(this);
    dialog.discountPanel->show();
    if (!storeCategory(dialog, {}))
        return;
    fillCategories();
    category->setCurrentIndex(category->count() - 1);
    categoryChange();
    category->setFocus();
}

void TCustomerForm::editCatClick()
{
    const int chosen = category->currentIndex();
    if (chosen < 0) {
        showMessageBox(QStringLiteral("請先選擇要更改的類別."), this);
        return;
    }
    zorvoCursor<CustomerCategory> categories;
    categories.select();
    const CustomerCategory* stored = categories.seek(chosen);
    if (stored == nullptr)
        return;
    const dbReference<CustomerCategory> ref = categories.currentId();
    {
        TCategoryForm dialog(this);
        dialog.discountPanel->show();
        dialog.name->setText(fromBig5(stored->name));
        dialog.initString->setText(fromBig5(stored->initString));
        dialog.count->setText(QString::number(stored->count));
        dialog.discount->setText(QString::number(stored->discount));
        dialog.expireDay->setText(QString::number(stored->expireDay));
        if (storeCategory(dialog, ref)) {
            fillCategories();
            category->setCurrentIndex(chosen);
        }
    }
    categoryChange();
}

// Removes the chosen category unless a customer (the one shown included) still uses it. Not committed: the
// caller's commit or rollback decides, with the customer.
void TCustomerForm::deleteCatClick()
{
    const int chosen = category->currentIndex();
    if (chosen < 0) {
        showMessageBox(QStringLiteral("請先選擇要刪除的類別."), this);
        return;
    }
    if (confirmBox(QStringLiteral("刪除這個類別?"), this)) {
        zorvoCursor<CustomerCategory> categories(dbCursorForUpdate);
        categories.select();
        if (categories.seek(chosen) == nullptr)
            return;
        const dbReference<CustomerCategory> ref = categories.currentId();
        dbQuery query;
        query = "category=";
        query.add(ref);
        dbCursor<Customer> users;
        if (users.select(query) > 0) {
            showMessageBox(QStringLiteral("還有客戶使用這類別, 不能刪除."), this);
            return;
        }
        categoriesChanged = true;
        categories.remove();
    }
    fillCategories();
    category->setCurrentIndex(category->count() > 0 ? 0 : -1);
    categoryChange();
}

void TCustomerForm::mailButtonClick()
{
    if (email->text().contains(QLatin1Char('@')))
        openUrl(QUrl(QStringLiteral("mailto:") + email->text()));
}

void TCustomerForm::websiteButtonClick()
{
    if (trimBlanks(website->text()) != QStringLiteral("http://"))
        openUrl(QUrl(website->text()));
}

// The member card shows the boxes as they stand, saved or not.
void TCustomerForm::printActionExecute()
{
    openLabelScreen(this, QString::fromLatin1(kCustomerLabelFile),
                    QStringLiteral("客戶類別: ") + category->currentText(), QStringLiteral("客戶名稱: ") + name->text(),
                    id->text());
}

void TCustomerForm::helpActionExecute()
{
    openHelpPage(QFile::decodeName(database.applicationRoot), QStringLiteral("member"));
}

void TCustomerForm::productButtonClick()
{
    if (customer.getOid() != 0 && screenOpeners().customerProductReport)
        screenOpeners().customerProductReport(this, customer);
}
