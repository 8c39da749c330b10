/*
 * Builds the employee dialog: text boxes for the record's fields, four checkable lists whose item
 * i stands for bit i of one permission word, and save, cancel, print and help actions. Data comes
 * in through presetNewEmployee for a new employee or employeeToForm for a stored one, which also
 * keeps what it showed in m_shown for mergeInto. Data goes out through formToEmployee, which
 * checks and converts every text to Big5 before it writes any field. An item for a right the
 * logged-in employee may not grant is never given the enabled flag, so the user cannot toggle it.
 */
#include "catalogue/employee_form.h"

#include "catalogue/grid_list_form.h"
#include "catalogue/label_screen.h"
#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "shop/number_text.h"
#include "shop/password.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"
#include "ui/screen_openers.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <optional>
#include <vector>

namespace {

// The items of each word's list, item i standing for bit i.
QStringList itemCaptions(PermissionWord word)
{
    // The shared base list, returned as it is for the add and remove words. The permission word
    // has its own 11 items, and the update word appends one item to these 6, giving 7.
    const QStringList lists = {QStringLiteral("銷售記錄"), QStringLiteral("客戶管理"), QStringLiteral("貨品管理"),
                               QStringLiteral("雜項支出"), QStringLiteral("現金管理"), QStringLiteral("員工管理")};
    switch (word) {
    case PermissionWord::permission:
        return {QStringLiteral("登入"),     QStringLiteral("銷售貨品"), QStringLiteral("銷售記錄"),
                QStringLiteral("客戶管理"), QStringLiteral("貨品管理"), QStringLiteral("雜項支出"),
                QStringLiteral("現金管理"), QStringLiteral("員工管理"), QStringLiteral("系統設定"),
                QStringLiteral("報表"),     QStringLiteral("銷售簡報")};
    case PermissionWord::update:
        return lists + QStringList{QStringLiteral("銷售員工")};
    case PermissionWord::add:
    case PermissionWord::remove:
        break;
    }
    return lists;
}

// The words of the logged-in employee, or nothing with nobody logged in.
std::optional<PermissionWords> grantorWords()
{
    // An oid of 0 means nobody is logged in; the empty optional reaches mayGrant as a null
    // pointer.
    if (currentEmployee.getOid() == 0)
        return std::nullopt;
    zorvoCursor<Employee> cursor;
    // cursor.at gives null when the logged-in employee's record no longer exists.
    const Employee* employee = cursor.at(currentEmployee);
    if (employee == nullptr)
        return PermissionWords{}; // a logged-in record that is gone gives no right away
    return permissionWordsOf(*employee);
}

// A text in Big5, or (when say) its refusal shown over the box with the focus on it.
bool big5Of(QWidget* owner, QWidget* box, const QString& text, std::string& big5, bool say)
{
    // big5 is written only on success, so a refused text leaves the caller's string as it was.
    Big5Result result = toBig5(text);
    if (result.ok) {
        big5 = std::move(result.bytes);
        return true;
    }
    if (say) {
        showMessageBox(big5RefusalText(result), owner);
        box->setFocus();
    }
    return false;
}

} // namespace

// The order of calls matters: buildActions connects productButton and wires controls that
// buildControls made, and buildLayout places buttons made from the actions.
TEmployeeForm::TEmployeeForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("EmployeeForm"));
    setWindowTitle(QStringLiteral("員工表格"));
    buildControls();
    buildActions();
    buildLayout();
    resize(800, 600);
    // The default size equals an 800x600 screen, so on such a screen the window is maximised
    // instead.
    if (const QScreen* shown = screen(); shown != nullptr && shown->size() == QSize(800, 600))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TEmployeeForm::buildControls()
{
    id = newNamedEdit(this, "id");
    password = newNamedEdit(this, "password");
    verify = newNamedEdit(this, "verify");
    barcode = newNamedEdit(this, "barcode");
    for (QLineEdit* secret : {password, verify, barcode})
        secret->setEchoMode(QLineEdit::Password);
    name = newNamedEdit(this, "name");
    hkid = newNamedEdit(this, "hkid");
    telephone = newNamedEdit(this, "telephone");
    commission = newNamedEdit(this, "commission");
    // Starts at 0, so a new employee passes the -128 to 127 commission check without typing
    // anything.
    commission->setText(QStringLiteral("0"));
    address = new QPlainTextEdit(this);
    address->setObjectName(QStringLiteral("address"));
    remark = new QPlainTextEdit(this);
    remark->setObjectName(QStringLiteral("remark"));
    // Read once and used for every item of all four lists.
    const std::optional<PermissionWords> grantor = grantorWords();
    // Both arrays are indexed by position in kPermissionWordsInOrder, so their four entries must
    // follow that array's order.
    const char* names[] = {"permission", "addPermission", "updatePermission", "deletePermission"};
    QListWidget** lists[] = {&permission, &addPermission, &updatePermission, &deletePermission};
    for (size_t w = 0; w < kPermissionWordsInOrder.size(); ++w) {
        const PermissionWord word = kPermissionWordsInOrder[w];
        auto* list = new QListWidget(this);
        list->setObjectName(QString::fromLatin1(names[w]));
        const QStringList captions = itemCaptions(word);
        for (int bit = 0; bit < captions.size(); ++bit) {
            auto* item = new QListWidgetItem(captions[bit], list);
            // Checkable and selectable, but not enabled; the enabled flag is added below only
            // where mayGrant allows it.
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            if (mayGrant(grantor ? &*grantor : nullptr, word, bit))
                item->setFlags(item->flags() | Qt::ItemIsEnabled);
            // In Qt an item shows its check box only once a check state is set, so every item gets
            // one.
            item->setCheckState(Qt::Unchecked);
        }
        *lists[w] = list;
    }
    removed = new QCheckBox(QStringLiteral("己刪除"), this);
    removed->setObjectName(QStringLiteral("removed"));
    productButton = newNamedButton(this, "productButton", QStringLiteral("員工銷售報表"));
    // Disabled when no opener for the employee sales report is registered.
    productButton->setEnabled(bool(screenOpeners().employeeSalesReport));
}

void TEmployeeForm::buildActions()
{
    saveAction =
        addFormAction(this, "saveAction", QStringLiteral("儲存 F8"), Qt::Key_F8, &TEmployeeForm::saveActionExecute);
    cancelAction =
        addFormAction(this, "cancelAction", QStringLiteral("取消 F9"), Qt::Key_F9, &TEmployeeForm::cancelActionExecute);
    printAction = addFormAction(this, "printAction", QStringLiteral("列印條碼 F11"), Qt::Key_F11,
                                &TEmployeeForm::printActionExecute);
    helpAction =
        addFormAction(this, "helpAction", QStringLiteral("說明 F1"), Qt::Key_F1, &TEmployeeForm::helpActionExecute);
    connectHandler(productButton, &QPushButton::clicked, this, &TEmployeeForm::productButtonClick);
    moveFocusOnEnter({id, name, password, telephone, verify, barcode, removed, hkid, commission});
}

void TEmployeeForm::buildLayout()
{
    auto* fields = new QGridLayout;
    int row = 0;
    // Puts the label in column 0 and the field in column 1, then moves to the next row.
    const auto addRow = [&](const QString& label, QWidget* field) {
        fields->addWidget(new QLabel(label, this), row, 0);
        fields->addWidget(field, row++, 1);
    };
    addRow(QStringLiteral("員工編號:"), id);
    addRow(QStringLiteral("密碼:"), password);
    addRow(QStringLiteral("密碼確認:"), verify);
    addRow(QStringLiteral("登入條碼:"), barcode);
    addRow(QStringLiteral("員工姓名:"), name);
    addRow(QStringLiteral("身分證:"), hkid);
    addRow(QStringLiteral("聯絡電話:"), telephone);
    addRow(QStringLiteral("利潤佣金:"), commission);
    // row - 1 is the commission row just added, so the hint sits beside it in column 2.
    fields->addWidget(new QLabel(QStringLiteral("(例如5 代表 5%)"), this), row - 1, 2);
    addRow(QStringLiteral("地址:"), address);
    addRow(QStringLiteral("備註:"), remark);

    auto* rights = new QGridLayout;
    rights->addWidget(new QLabel(QStringLiteral("用戶權限:"), this), 0, 0, 1, 4);
    const QString captions[] = {QStringLiteral("使用"), QStringLiteral("加入"), QStringLiteral("更改"),
                                QStringLiteral("刪除/注銷")};
    // One column per word, with the caption in row 1 and the list in row 2; captions[w] must match
    // the word at position w.
    for (int w = 0; w < 4; ++w) {
        rights->addWidget(new QLabel(captions[w], this), 1, w);
        rights->addWidget(listOf(kPermissionWordsInOrder[size_t(w)]), 2, w);
    }

    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(rights, 1);

    QPushButton* saveButton = newActionButton(this, saveAction);
    QPushButton* cancelButton = newActionButton(this, cancelAction);
    QPushButton* printButton = newActionButton(this, printAction);
    QPushButton* helpButton = newActionButton(this, helpAction);
    // The help button takes no focus, which is why it is left out of the tab chain below.
    helpButton->setFocusPolicy(Qt::NoFocus);
    auto* buttons = new QHBoxLayout;
    for (QWidget* button :
         {static_cast<QWidget*>(saveButton), static_cast<QWidget*>(cancelButton), static_cast<QWidget*>(removed),
          static_cast<QWidget*>(printButton), static_cast<QWidget*>(helpButton), static_cast<QWidget*>(productButton)})
        buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    const QWidget* order[] = {id,           password,      verify,           barcode,          name,
                              hkid,         telephone,     commission,       address,          remark,
                              permission,   addPermission, updatePermission, deletePermission, saveButton,
                              cancelButton, removed,       printButton,      productButton};
    // Links each widget to the next one: 19 widgets give 18 setTabOrder calls.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
}

// The remove word, and any value not named in the switch, maps to deletePermission.
QListWidget* TEmployeeForm::listOf(PermissionWord word) const
{
    switch (word) {
    case PermissionWord::permission:
        return permission;
    case PermissionWord::add:
        return addPermission;
    case PermissionWord::update:
        return updatePermission;
    case PermissionWord::remove:
        break;
    }
    return deletePermission;
}

// Bit i comes from item i of the word's list. Disabled items count too, so a ticked right the
// logged-in employee may not grant is kept as it was shown.
PermissionWords TEmployeeForm::tickedWords() const
{
    PermissionWords words;
    for (PermissionWord word : kPermissionWordsInOrder) {
        const QListWidget* list = listOf(word);
        std::vector<bool> ticks;
        for (int i = 0; i < list->count(); ++i)
            ticks.push_back(list->item(i)->checkState() == Qt::Checked);
        wordOf(words, word) = wordFromTicks(ticks);
    }
    return words;
}

void TEmployeeForm::tickWords(const PermissionWords& words)
{
    for (PermissionWord word : kPermissionWordsInOrder) {
        QListWidget* list = listOf(word);
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(hasPermission(wordOf(words, word), i) ? Qt::Checked : Qt::Unchecked);
    }
}

// m_proposedNumber remembers the number, so that renewProposedNumber can tell whether the user
// typed over it.
void TEmployeeForm::presetNewEmployee(const QString& number)
{
    m_proposedNumber = number;
    id->setText(number);
    PermissionWords words;
    for (PermissionWord word : kPermissionWordsInOrder) {
        const QListWidget* list = listOf(word);
        std::vector<bool> ticks;
        for (int i = 0; i < list->count(); ++i)
            ticks.push_back(hasPermission(wordOf(kNewEmployeeWords, word), i) &&
                            (list->item(i)->flags() & Qt::ItemIsEnabled));
        wordOf(words, word) = wordFromTicks(ticks);
    }
    tickWords(words);
}

void TEmployeeForm::renewProposedNumber(const QString& next)
{
    // Nothing happens when no number was proposed or the box differs from the proposal. Example:
    // proposed "12" and the box still shows "12", with next "13": the box and the remembered
    // number both become "13".
    if (m_proposedNumber.isEmpty() || id->text() != m_proposedNumber)
        return;
    m_proposedNumber = next;
    id->setText(next);
}

void TEmployeeForm::employeeToForm(const Employee& record)
{
    // Both password boxes are cleared, so for a stored employee passwordTyped is false and the
    // stored hash is kept unless the user types a new password.
    id->setText(QString::number(record.id));
    password->clear();
    verify->clear();
    barcode->setText(fromBig5(record.barcode));
    name->setText(fromBig5(record.name));
    hkid->setText(fromBig5(record.hkid));
    telephone->setText(fromBig5(record.telephone));
    address->setPlainText(fromBig5(record.address));
    remark->setPlainText(fromBig5(record.remark));
    commission->setText(QString::number(record.commission));
    removed->setChecked(record.removed);
    tickWords(permissionWordsOf(record));
    // What the boxes give back: a memo does not give back "\r\n" as given, and a word loses the bits no item
    // stands for. Should a box refuse what it shows, each field counts as shown as stored.
    Employee read = record;
    // say is false, so a refusal shows nothing. With the password boxes empty, passwordTyped is
    // false, and read.password keeps the stored value.
    if (!readEmployee(read, false))
        read = record;
    // mergeTyped receives both lists: the stored values and the values read back from the boxes
    // that were just filled.
    m_shown = {fieldValues(employeeMergeFields(), record), fieldValues(employeeMergeFields(), read)};
    m_shownKey = listedKey(record);
}

const std::vector<FieldMerge<Employee>>& employeeMergeFields()
{
    using E = Employee;
    // Built once on first use. Password and barcode carry a fixed masked text in place of their
    // value.
    static const std::vector<FieldMerge<E>> fields = {
        mergeField(QStringLiteral("員工編號"), &E::id),
        mergeField(QStringLiteral("密碼"), &E::password, [](const E&) { return QStringLiteral("******"); }),
        mergeField(QStringLiteral("登入條碼"), &E::barcode, [](const E&) { return QStringLiteral("******"); }),
        mergeField(QStringLiteral("員工姓名"), &E::name),
        mergeField(QStringLiteral("身分證"), &E::hkid),
        mergeField(QStringLiteral("聯絡電話"), &E::telephone),
        mergeField(QStringLiteral("利潤佣金"), &E::commission),
        mergeField(QStringLiteral("地址"), &E::address),
        mergeField(QStringLiteral("備註"), &E::remark),
        mergeField(QStringLiteral("用戶權限"), &E::permission),
        mergeField(QStringLiteral("新增權限"), &E::addPermission),
        mergeField(QStringLiteral("更改權限"), &E::updatePermission),
        mergeField(QStringLiteral("刪除權限"), &E::deletePermission),
        mergeField(QStringLiteral("己刪除"), &E::removed),
    };
    return fields;
}

std::optional<QString> TEmployeeForm::mergeInto(const Employee& typed, Employee& stored)
{
    // m_shown is whatever the last employeeToForm recorded; without that call it holds its
    // default.
    return mergeTyped(employeeMergeFields(), m_shown, typed, stored);
}

bool TEmployeeForm::passwordTyped() const
{
    // A new employee (oid 0) always needs a password. For a stored one, text in either box starts
    // the check, so typing only the confirmation still fails on length.
    return employee.getOid() == 0 || !password->text().isEmpty() || !verify->text().isEmpty();
}

bool TEmployeeForm::passwordAccepted(std::string& big5, bool say)
{
    if (!big5Of(this, password, password->text(), big5, say))
        return false;
    // The length counts Big5 bytes, not characters: two Chinese characters are 2 bytes each in
    // Big5, make 4 bytes, and pass.
    if (big5.size() < 4) {
        if (say)
            showMessageBox(QStringLiteral("密碼字串必須四個或以上."), this);
        return false;
    }
    return true;
}

// Checks only the number for blanks and the password. The number's format, the commission and the
// Big5 conversion of the other texts are left to formToEmployee.
void TEmployeeForm::saveActionExecute()
{
    // A number of spaces only counts as blank.
    if (trimLeftBlanks(id->text()).isEmpty()) {
        showMessageBox(QStringLiteral("登入ID錯誤"), this);
        id->setFocus();
        return;
    }
    if (passwordTyped()) {
        std::string typed;
        if (!passwordAccepted(typed, true))
            return;
        // Compared as Unicode, after the password has already passed the Big5 and length checks.
        if (verify->text() != password->text()) {
            showMessageBox(QStringLiteral("確認密碼錯誤."), this);
            verify->selectAll();
            verify->setFocus();
            return;
        }
    }
    done(QDialog::Accepted);
}

void TEmployeeForm::cancelActionExecute()
{
    done(QDialog::Rejected);
}

bool TEmployeeForm::formToEmployee(Employee& record)
{
    return readEmployee(record, true);
}

// Every check and conversion comes before the first field is written, so a refusal leaves the record as it was.
bool TEmployeeForm::readEmployee(Employee& record, bool say)
{
    const std::optional<int> number = tryTextToInt(id->text().toStdString());
    // The text must both hold something other than blanks and parse as a whole number.
    if (trimLeftBlanks(id->text()).isEmpty() || !number) {
        if (say)
            showMessageBox(QStringLiteral("登入ID錯誤"), this);
        return false;
    }
    std::string typedPassword;
    const bool newPassword = passwordTyped();
    if (newPassword && !passwordAccepted(typedPassword, say))
        return false;
    const std::optional<int> percent = tryTextToInt(commission->text().toStdString());
    // Kept within -128 to 127, the range of the int1 conversion below.
    if (!percent || *percent < -128 || *percent > 127) {
        if (say)
            showMessageBox(QStringLiteral("利潤佣金錯誤."), this);
        return false;
    }
    // Holds each text's box for focus, its target field and its converted bytes, so all six
    // conversions finish before any field is written.
    struct Typed
    {
        QWidget* box;
        QString text;
        const char** field;
        std::string big5;
    };
    Typed texts[] = {{name, name->text(), &record.name, {}},
                     {telephone, telephone->text(), &record.telephone, {}},
                     {address, address->toPlainText(), &record.address, {}},
                     {barcode, barcode->text(), &record.barcode, {}},
                     {remark, remark->toPlainText(), &record.remark, {}},
                     {hkid, hkid->text(), &record.hkid, {}}};
    for (Typed& typed : texts)
        if (!big5Of(this, typed.box, typed.text, typed.big5, say))
            return false;
    // Hashed before any write, and only when a password is to be stored.
    const std::string hash = newPassword ? hashPassword(typedPassword) : std::string();

    record.id = *number;
    for (const Typed& typed : texts)
        *typed.field = m_arena.put(typed.big5.c_str());
    // When no password was typed, record.password keeps whatever the caller put there.
    if (newPassword)
        record.password = m_arena.put(hash.c_str());
    record.removed = removed->isChecked();
    record.commission = int1(*percent);
    const PermissionWords words = tickedWords();
    record.permission = words.permission;
    record.addPermission = words.addPermission;
    record.updatePermission = words.updatePermission;
    record.deletePermission = words.deletePermission;
    return true;
}

// The login card shows the boxes as they stand, saved or not.
void TEmployeeForm::printActionExecute()
{
    // Uses the box texts as they stand, which may differ from what is stored.
    openLabelScreen(this, QString::fromLatin1(kEmployeeLabelFile), QStringLiteral("員工編號: ") + id->text(),
                    QStringLiteral("員工名稱: ") + name->text(), barcode->text());
}

void TEmployeeForm::helpActionExecute()
{
    showHelpPage(QStringLiteral("employee"), this);
}

void TEmployeeForm::productButtonClick()
{
    // A new employee has no stored record yet, so there is no report to open.
    if (employee.getOid() == 0) {
        showMessageBox(QStringLiteral("加入員工時無法使用這功能, 請儲存, 然後 [更改] 員工, 才可以使用這功能."), this);
        return;
    }
    // Checked again here, although the button was already disabled when this opener is missing.
    if (screenOpeners().employeeSalesReport)
        screenOpeners().employeeSalesReport(this, employee);
}
