/*
 * Builds the one-line text prompt and keeps it open until the user gives a non-blank line or
 * cancels. The Yes action and Enter in the edit box both run YesActionExecute, which tests the
 * text with isBlankText before accepting. The No action rejects.
 */
#include "ui/input_form.h"

#include "platform/form_action.h"
#include "platform/form_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

bool isBlankText(const QString& text)
{
    // Space, tab, newline and every other character at or below U+0020 count as blank. An empty
    // string is blank as well, since all_of over no characters is true.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0x20; });
}

TInputForm::TInputForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("InputForm"));
    setWindowTitle(QStringLiteral("輸入字串"));

    msg = new QLabel(QStringLiteral("請輸入字串:"), this);
    msg->setObjectName(QStringLiteral("msg"));
    msg->setTextFormat(Qt::PlainText);
    msg->setAlignment(Qt::AlignCenter);
    QFont bold = msg->font();
    bold.setBold(true);
    msg->setFont(bold);

    inputText = new QLineEdit(this);
    inputText->setObjectName(QStringLiteral("inputText"));
    inputText->setMinimumWidth(320);
    // Enter goes through the same blank test as the button, so it cannot accept an empty line
    // either.
    connectHandler(inputText, &QLineEdit::returnPressed, this, &TInputForm::YesActionExecute);

    YesAction = addFormAction(this, "YesAction", QStringLiteral("是 F10"), Qt::Key_F10, &TInputForm::YesActionExecute);
    NoAction = addFormAction(this, "NoAction", QStringLiteral("否 F12"), Qt::Key_F12, &TInputForm::NoActionExecute);
    YesButton = newActionButton(this, YesAction);
    NoButton = newActionButton(this, NoAction);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(YesButton);
    buttons->addWidget(NoButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(msg);
    layout->addWidget(inputText);
    layout->addLayout(buttons);
    // The focus is set last, so typing starts in the edit box.
    inputText->setFocus();
}

void TInputForm::YesActionExecute()
{
    if (!isBlankText(inputText->text()))
        accept();
}

void TInputForm::NoActionExecute()
{
    reject();
}
