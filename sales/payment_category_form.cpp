/*
 * Builds the payment category dialog and checks it before it closes with OK. The name must not be
 * blank after trimming, and both the name and payment-method texts must fit Big5. Enter in either
 * edit only moves the focus, because both buttons have auto-default turned off. The cash box
 * starts ticked.
 */
#include "sales/payment_category_form.h"

#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/form_controls.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* newEdit(QWidget* form, const char* objectName)
{
    auto* edit = newNamedEdit(form, objectName);
    // Both text edits share this minimum width, so the two rows line up.
    edit->setMinimumWidth(240);
    return edit;
}

// Refuses edit's text when Big5 cannot hold it: the message names the character, which is then selected.
bool big5Fits(QLineEdit* edit, QWidget* owner)
{
    // toBig5 reports the first character it cannot hold, by its offset and its code point.
    const Big5Result big5 = toBig5(edit->text());
    if (big5.ok)
        return true;
    showMessageBox(big5RefusalText(big5), owner);
    edit->setFocus();
    // A character above U+FFFF takes two UTF-16 units in a QString. Such a character at offset 3
    // therefore selects offsets 3 and 4; any other selects one unit.
    edit->setSelection(static_cast<int>(big5.badOffset), big5.badCharacter > 0xFFFF ? 2 : 1);
    return false;
}

} // namespace

TPaymentCategoryForm::TPaymentCategoryForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("PaymentCategoryForm"));
    setWindowTitle(QStringLiteral("類別設定"));

    QLabel* nameLabel = newNamedLabel(this, "Label1", QStringLiteral("類別名稱:"));
    name = newEdit(this, "name");
    method = newNamedLabel(this, "method", QStringLiteral("付款方式:"));
    payMethod = newEdit(this, "payMethod");
    cash = new QCheckBox(QStringLiteral("現金類別"), this);
    cash->setObjectName(QStringLiteral("cash"));
    cash->setChecked(true);
    note = newNamedLabel(this, "Label2", QStringLiteral("註: 如果選擇現金類別, 金額會直接加入到現金管理內."));
    note->setWordWrap(true);
    connectHandler(name, &QLineEdit::returnPressed, this, &TPaymentCategoryForm::nameKeyPress);
    connectHandler(payMethod, &QLineEdit::returnPressed, this, &TPaymentCategoryForm::nameKeyPress);

    BitBtn1 = new QPushButton(QStringLiteral("儲存"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Without auto-default, Enter in an edit cannot press 儲存 or 關閉; it goes to nameKeyPress
    // instead.
    BitBtn1->setAutoDefault(false);
    connectHandler(BitBtn1, &QPushButton::clicked, this, &TPaymentCategoryForm::uSaveClick);
    BitBtn2 = new QPushButton(QStringLiteral("關閉"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);
    // Close goes straight to reject without any checks.
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QGridLayout;
    fields->addWidget(nameLabel, 0, 0);
    fields->addWidget(name, 0, 1);
    fields->addWidget(method, 1, 0);
    fields->addWidget(payMethod, 1, 1);
    fields->addWidget(cash, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(note);
    layout->addLayout(buttons);

    // Tab runs name, payMethod, the cash box, then the two buttons.
    setTabOrder(name, payMethod);
    setTabOrder(payMethod, cash);
    setTabOrder(cash, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    name->setFocus();
    centreOnScreen();
}

void TPaymentCategoryForm::uSaveClick()
{
    // A name of only spaces counts as blank.
    if (name->text().trimmed().isEmpty()) {
        showMessageBox(QStringLiteral("請先輸入名稱."), this);
        name->setFocus();
        return;
    }
    // The name is checked before the payment method, and the method only when the name fits, so at
    // most one refusal shows at a time.
    if (!big5Fits(name, this) || !big5Fits(payMethod, this))
        return;
    accept();
}

void TPaymentCategoryForm::nameKeyPress()
{
    // Both edits use this handler. From name the focus goes to payMethod, and from payMethod to
    // the cash box, following the tab order.
    focusNextChild();
}
