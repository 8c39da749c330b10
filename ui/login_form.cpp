/*
 * Runs the login window: the constructor builds the controls and layout, installs
 * TransactionFreeWait and then runs the start-up sequence. A barcode, or a number with a password,
 * finds an Employee through a view-only cursor and hands its reference to loginEmployee.
 * loginEmployee checks the removed flag and the log-in right, runs the main menu modally, then
 * resets the window. Every refusal goes through refuseLogin, so the read behind it is committed
 * before the message box waits. Closing asks for confirmation while the database is open.
 */
#include "ui/login_form.h"

#include "platform/big5.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "shop/field_number.h"
#include "shop/password.h"
#include "shop/records.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_query.h"
#include "ui/about_form.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"
#include "ui/main_form.h"
#include "ui/screen_openers.h"
#include "ui/start_up.h"
#include "ui/transaction_free_wait.h"

#include <QCloseEvent>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Secret boxes echo masked characters; the barcode and password boxes are made this way.
QLineEdit* newEdit(QWidget* form, const char* name, bool secret)
{
    auto* edit = new QLineEdit(form);
    edit->setObjectName(QLatin1String(name));
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// A refusal of the login: the read that found it ends first, so the message waits without a lock.
void refuseLogin(const QString& text, QWidget* owner)
{
    // Only an open database is committed, so the message still shows when none is open.
    if (database.isOpen())
        database.commit();
    showMessageBox(text, owner);
}

} // namespace

TLoginForm::TLoginForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(QStringLiteral("登入"));
    setFont(QFont(QStringLiteral("細明體")));
    buildControls();
    buildLayout();
    centreOnScreen();
    new TransactionFreeWait(*this, 1); // it waits in the application's own loop
    runStartUp(*this);
}

void TLoginForm::buildControls()
{
    barcode = newEdit(this, "barcode", true);
    id = newEdit(this, "id", false);
    password = newEdit(this, "password", true);
    // Enter in each box runs its own handler: the barcode logs in, the number moves on, the
    // password logs in.
    connectHandler(barcode, &QLineEdit::returnPressed, this, &TLoginForm::barcodeKeyPress);
    connectHandler(id, &QLineEdit::returnPressed, this, &TLoginForm::idKeyPress);
    connectHandler(password, &QLineEdit::returnPressed, this, &TLoginForm::passwordKeyPress);
    setTabOrder(barcode, id);
    setTabOrder(id, password);

    // These actions get no shortcut keys, so only their buttons run them.
    YesAction = addFormAction(this, "YesAction", QStringLiteral("登入"), QKeySequence(), &TLoginForm::YesActionExecute);
    NoAction = addFormAction(this, "NoAction", QStringLiteral("離開"), QKeySequence(), &TLoginForm::NoActionExecute);
    reportAction = addFormAction(this, "reportAction", QStringLiteral("銷售簡報"), QKeySequence(),
                                 &TLoginForm::reportActionExecute);
    helpAction =
        addFormAction(this, "helpAction", QStringLiteral("說明"), QKeySequence(), &TLoginForm::helpActionExecute);
    YesButton = newActionButton(this, "YesButton", YesAction);
    NoButton = newActionButton(this, "NoButton", NoAction);
    queryButton = newActionButton(this, "queryButton", reportAction);
    helpButton = newActionButton(this, "helpButton", helpAction);
    reportAction->setEnabled(bool(screenOpeners().salesBrief)); // until the brief is in the build
    setTabOrder(password, YesButton);

    regName = new QLabel(this);
    regName->setObjectName(QStringLiteral("regName"));
    regName->setAlignment(Qt::AlignCenter);
    QFont nameFont = font();
    nameFont.setBold(true);
    nameFont.setPointSize(nameFont.pointSize() * 2);
    regName->setFont(nameFont);
    english = new QLabel(QStringLiteral("Zorvo零售管理系統  (銷售版)"), this);
    english->setObjectName(QStringLiteral("english"));
    english->setAlignment(Qt::AlignCenter);
    QFont titleFont = font();
    titleFont.setBold(true);
    english->setFont(titleFont);
}

void TLoginForm::buildLayout()
{
    auto* fields = new QFormLayout;
    // The rows follow the tab order set above: barcode, number, password.
    fields->addRow(QStringLiteral("登入條碼:"), barcode);
    fields->addRow(QStringLiteral("員工編號:"), id);
    fields->addRow(QStringLiteral("密碼:"), password);
    auto* row = new QHBoxLayout;
    for (QPushButton* button : {YesButton, NoButton, queryButton, helpButton})
        row->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(regName);
    layout->addWidget(english);
    layout->addLayout(fields);
    layout->addLayout(row);
    // The focus starts in the barcode box, so a barcode typed at once lands there.
    barcode->setFocus();
}

void TLoginForm::YesActionExecute()
{
    loginByNumber(false);
}

void TLoginForm::passwordKeyPress()
{
    loginByNumber(true);
}

void TLoginForm::idKeyPress()
{
    password->setFocus();
}

// No password is asked: the card is the proof. The barcode is bound as a parameter, so a quote in it is just a
// character of the text and only an employee with exactly that barcode logs in.
void TLoginForm::barcodeKeyPress()
{
    // Enter in an empty barcode box only moves on to the number.
    if (barcode->text().isEmpty()) {
        id->setFocus();
        return;
    }
    const Big5Result code = toBig5(barcode->text());
    zorvoCursor<Employee> employees(dbCursorViewOnly);
    dbQuery query;
    query = "barcode=", code.bytes.c_str();
    // A barcode that cannot be converted to Big5 (code.ok false) is refused before any select
    // runs.
    if (code.ok && employees.select(query) > 0)
        loginEmployee(*this, employees.currentId());
    else
        refuseLogin(QStringLiteral("找不到員工登入條碼."), this);
    // After either outcome the barcode is selected, so the next entry replaces it.
    barcode->selectAll();
}

// The button and Enter in the password differ only in where the focus goes after a refusal.
void TLoginForm::loginByNumber(bool fromPasswordKey)
{
    // Limiting the range to int32 keeps the int4 cast below exact. Text such as "12a", or a number
    // past 2147483647, gives no value.
    const std::optional<int64_t> typed = readWholeNumber(id->text(), INT32_MIN, INT32_MAX);
    if (!typed) {
        showMessageBox(QStringLiteral("員工編號錯誤."), this);
        focusAndSelect(id);
        return;
    }
    zorvoCursor<Employee> employees(dbCursorViewOnly);
    dbQuery query;
    query = "id=", int4(*typed);
    if (employees.select(query) == 0) {
        refuseLogin(QStringLiteral("找不到員工編號 '") + id->text() + QStringLiteral("."), this);
        // From the password key the focus goes back to the number, selected. From the button it
        // stays where it was.
        if (fromPasswordKey)
            focusAndSelect(id);
        return;
    }
    if (!passwordMatches(employees)) {
        refuseLogin(QStringLiteral("密碼錯誤."), this);
        password->selectAll();
        // The button moves the focus to the password; from the password key it is already there.
        if (!fromPasswordKey)
            password->setFocus();
        return;
    }
    loginEmployee(*this, employees.currentId());
    id->setFocus();
}

// Compares the typed password with the stored hash. A password stored before hashing still matches byte by byte;
// it is replaced by its hash at once, in a commit of its own.
bool TLoginForm::passwordMatches(zorvoCursor<Employee>& employee)
{
    const Big5Result typed = toBig5(password->text());
    const std::string stored = employee->password;
    // A typed password that Big5 cannot hold never matches.
    if (!typed.ok || !checkPassword(typed.bytes, stored))
        return false;
    if (needsRehash(stored)) {
        const dbReference<Employee> ref = employee.currentId();
        const std::string hash = hashPassword(typed.bytes);
        // A separate update cursor writes the hash in its own committed transaction.
        zorvoCommitAction(database, [&] {
            zorvoCursor<Employee> update(dbCursorForUpdate);
            update.at(ref);
            update->password = hash.c_str();
            update.update();
        });
        // This puts the caller's cursor back on the record after the commit, so the currentId that
        // loginByNumber reads next still names this employee.
        employee.at(ref);
    }
    return true;
}

void loginEmployee(TLoginForm& login, dbReference<Employee> employeeRef)
{
    zorvoCursor<Employee> employee(dbCursorViewOnly);
    // The result is not checked for null; the precondition that employeeRef names a live Employee
    // covers it.
    const Employee* record = employee.at(employeeRef);
    const QString number = QString::number(record->id);
    if (record->removed) {
        refuseLogin(QStringLiteral("員工編號 '") + number + QStringLiteral("' 己被刪除, 不能登入."), &login);
        return;
    }
    if (!mayLogIn(record->permission)) {
        refuseLogin(QStringLiteral("員工編號 '") + number + QStringLiteral("' 沒有登入權限."), &login);
        return;
    }
    // The login window hides first; the menu uses it as its owner.
    login.hide();
    TMainForm menu(&login);
    // The four permission words are copied to the menu before enableActionsByPermission reads
    // them.
    const PermissionWords words = permissionWordsOf(*record);
    menu.permission = words.permission;
    menu.addPermission = words.addPermission;
    menu.updatePermission = words.updatePermission;
    menu.deletePermission = words.deletePermission;
    menu.regName->setText(login.regName->text());
    menu.statusPanel->setText(QStringLiteral("登入編號: ") + number + QStringLiteral(" 名稱: ") +
                              fromBig5(record->name));
    // currentEmployee is set before the menu runs, so its screens see the logged-in employee.
    currentEmployee = employeeRef;
    menu.enableActionsByPermission();
    database.commit(); // no lock is held while the menu waits
    // A till logged out each night and never closed takes the day's backup here; once a day, like a start.
    if (screenOpeners().dailyBackup)
        screenOpeners().dailyBackup(&login);
    // exec blocks until the menu closes. The three boxes are then emptied, so the next employee
    // starts with blank fields.
    menu.exec();
    login.id->clear();
    login.password->clear();
    login.barcode->clear();
    login.show();
}

void TLoginForm::NoActionExecute()
{
    // close() goes through closeEvent, which asks FormClose.
    close();
}

void TLoginForm::reportActionExecute()
{
    if (screenOpeners().salesBrief) {
        screenOpeners().salesBrief(this);
        database.commit(); // the brief only read: its read ends with it
    }
}

void TLoginForm::helpActionExecute()
{
    showHelpPage(QStringLiteral("login"), this);
}

bool TLoginForm::FormClose()
{
    // With no database open, the window closes without asking.
    if (!database.isOpen())
        return true;
    if (!confirmBox(QStringLiteral("關閉系統?"), this))
        return false;
    // The login window hides, the about box shows modally, and the close then goes ahead.
    hide();
    TAboutForm about(this);
    about.exec();
    return true;
}

void TLoginForm::closeEvent(QCloseEvent* event)
{
    bool mayClose = true;
    // When runGuarded returns false the window closes anyway. Otherwise FormClose's answer decides
    // whether the close is ignored.
    if (!runGuarded(this, [&] { mayClose = FormClose(); }) || mayClose)
        FormDialog::closeEvent(event);
    else
        event->ignore();
}
