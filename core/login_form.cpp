/*
 * Builds the login dialog: barcode, employee number and password edits above four buttons, each
 * bound to a form action. Return in the id box moves focus to the password box. Return in the
 * password box and the Yes action both go to loginByNumber. The sales-brief action is enabled only
 * when screenOpeners has a salesBrief opener. Closing asks FormClose through runGuarded.
 */
#include "core/login_form.h"

#include "core/about_form.h"
#include "core/dialogs.h"
#include "core/screen_openers.h"
#include "platform/form_action.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Secret edits echo as password characters. The barcode box is secret too, so a scanned login
// barcode is not displayed.
QLineEdit* newEdit(QWidget* form, const char* name, bool secret)
{
    auto* edit = new QLineEdit(form);
    edit->setObjectName(QLatin1String(name));
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QPushButton* newButton(QWidget* form, const char* name, QAction* action)
{
    auto* button = new QPushButton(form);
    button->setObjectName(QLatin1String(name));
    bindButtonToAction(button, action);
    return button;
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
}

void TLoginForm::buildControls()
{
    barcode = newEdit(this, "barcode", true);
    id = newEdit(this, "id", false);
    password = newEdit(this, "password", true);
    connectHandler(barcode, &QLineEdit::returnPressed, this, &TLoginForm::barcodeKeyPress);
    connectHandler(id, &QLineEdit::returnPressed, this, &TLoginForm::idKeyPress);
    connectHandler(password, &QLineEdit::returnPressed, this, &TLoginForm::passwordKeyPress);
    // Tab order runs barcode, id, password and then the Yes button, which is added once that
    // button exists.
    setTabOrder(barcode, id);
    setTabOrder(id, password);

    YesAction = addFormAction(this, "YesAction", QStringLiteral("登入"), QKeySequence(), &TLoginForm::YesActionExecute);
    NoAction = addFormAction(this, "NoAction", QStringLiteral("離開"), QKeySequence(), &TLoginForm::NoActionExecute);
    reportAction = addFormAction(this, "reportAction", QStringLiteral("銷售簡報"), QKeySequence(),
                                 &TLoginForm::reportActionExecute);
    helpAction =
        addFormAction(this, "helpAction", QStringLiteral("說明"), QKeySequence(), &TLoginForm::helpActionExecute);
    YesButton = newButton(this, "YesButton", YesAction);
    NoButton = newButton(this, "NoButton", NoAction);
    queryButton = newButton(this, "queryButton", reportAction);
    helpButton = newButton(this, "helpButton", helpAction);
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
    // Focus starts on the barcode box, the first stop in the tab order.
    barcode->setFocus();
}

void TLoginForm::YesActionExecute()
{
    // loginByNumber gets false when called from the Yes action and true when called from Return in
    // the password box.
    loginByNumber(false);
}

void TLoginForm::passwordKeyPress()
{
    loginByNumber(true);
}

void TLoginForm::idKeyPress()
{
    // Return in the id box only moves on to the password box; the login is tried from there.
    password->setFocus();
}

void TLoginForm::barcodeKeyPress() {}

void TLoginForm::loginByNumber(bool) {}

void TLoginForm::NoActionExecute()
{
    // close() goes through closeEvent, so FormClose still has its say.
    close();
}

void TLoginForm::reportActionExecute()
{
    // Checked again here, because the action being disabled does not stop a direct call.
    if (screenOpeners().salesBrief)
        screenOpeners().salesBrief(this);
}

void TLoginForm::helpActionExecute() {}

bool TLoginForm::FormClose()
{
    return true;
}

void TLoginForm::closeEvent(QCloseEvent* event)
{
    bool mayClose = true;
    // When runGuarded returns false, the window closes whatever mayClose holds. Otherwise
    // FormClose's answer decides, and false ignores the event so the dialog stays open.
    if (!runGuarded(this, [&] { mayClose = FormClose(); }) || mayClose)
        FormDialog::closeEvent(event);
    else
        event->ignore();
}
