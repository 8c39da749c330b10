/*
 * Builds a yes/no question dialog: a bold, centred, wrapping label msg above two centred buttons,
 * 是 on F10 accepting and 否 on F12 rejecting, so exec reports the answer as Accepted or Rejected.
 * makeNoTheDefault moves the Enter key and focus to 否.
 */
#include "ui/yes_no_form.h"

#include "platform/form_action.h"
#include "platform/form_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TYesNoForm::TYesNoForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("YesNoForm"));
    setWindowTitle(QStringLiteral("信息"));

    msg = new QLabel(this);
    msg->setObjectName(QStringLiteral("msg"));
    msg->setTextFormat(Qt::PlainText); // a file name or a typed code holding "<b>" is shown as it stands
    msg->setAlignment(Qt::AlignCenter);
    msg->setWordWrap(true);
    QFont bold = msg->font();
    bold.setBold(true);
    msg->setFont(bold);
    // At least three lines tall, so a short question keeps the same height as a wrapped one.
    msg->setMinimumSize(440, msg->fontMetrics().lineSpacing() * 3);

    YesAction = addFormAction(this, "YesAction", QStringLiteral("是 F10"), Qt::Key_F10, &TYesNoForm::YesActionExecute);
    NoAction = addFormAction(this, "NoAction", QStringLiteral("否 F12"), Qt::Key_F12, &TYesNoForm::NoActionExecute);
    YesButton = newActionButton(this, YesAction);
    NoButton = newActionButton(this, NoAction);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(YesButton);
    buttons->addWidget(NoButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(msg);
    layout->addLayout(buttons);
}

void TYesNoForm::YesActionExecute()
{
    accept();
}

void TYesNoForm::NoActionExecute()
{
    reject();
}

void TYesNoForm::makeNoTheDefault()
{
    YesButton->setDefault(false);
    // Clearing auto-default too stops 是 becoming the default again when focus reaches it.
    YesButton->setAutoDefault(false);
    NoButton->setAutoDefault(true);
    NoButton->setDefault(true);
    NoButton->setFocus();
}
