/*
 * Modal message, confirmation, text, number and folder questions. Each first offers its question
 * to askInstalledHost; any answer it returns is used as it stands, and the program's own form is
 * shown only when it returns none. Each function but showMessageBox returns whether the user
 * accepted, and those with a value change it only then.
 */
#include "ui/dialogs.h"

#include "platform/dialogs.h"
#include "ui/folder_select_form.h"
#include "ui/input_form.h"
#include "ui/num_pad_form.h"
#include "ui/yes_no_form.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The host's answer as the window's result: its text when accepted with one, else what the window started with.
bool takeAnswer(const DialogAnswer& answer, const DialogQuestion& question, QString& value)
{
    // An accepted answer with no text still sets value, to the question's starting value: the
    // caller's own text for inputTextBox, "0" for numPadBox, and the folder it started in for
    // folderSelectBox.
    if (answer.accepted)
        value = answer.text.value_or(question.value);
    return answer.accepted;
}

} // namespace

void showMessageBox(const QString& text, QWidget* owner)
{
    // Any answer from the host means it showed the message itself, so the form is skipped.
    if (askInstalledHost({DialogKind::message, messageCaption(), text, {}, {}}, owner))
        return;
    TYesNoForm form(owner);
    form.msg->setText(text);
    form.NoButton->hide();
    // The button alone says "確定"; its action and F10 stay, and F12 still closes the window through NoAction.
    form.YesButton->setText(QStringLiteral("確定"));
    form.exec();
}

bool confirmBox(const QString& question, QWidget* owner)
{
    // Empty captions leave the form's own button texts in place.
    return confirmBox(question, owner, {}, {});
}

bool confirmBox(const QString& question, QWidget* owner, ConfirmDefault defaultAnswer)
{
    // The default answer reaches the host as the question's last field and the form through
    // makeNoTheDefault.
    const bool noIsDefault = defaultAnswer == ConfirmDefault::no;
    if (std::optional<DialogAnswer> answer =
            askInstalledHost({DialogKind::confirm, messageCaption(), question, {}, {}, noIsDefault}, owner))
        return answer->accepted;
    TYesNoForm form(owner);
    form.msg->setText(question);
    if (noIsDefault)
        form.makeNoTheDefault();
    return form.exec() == QDialog::Accepted;
}

bool confirmBox(const QString& question, QWidget* owner, const QString& yesCaption, const QString& noCaption)
{
    if (std::optional<DialogAnswer> answer =
            askInstalledHost({DialogKind::confirm, messageCaption(), question, {}, {}}, owner))
        return answer->accepted;
    TYesNoForm form(owner);
    form.msg->setText(question);
    if (!yesCaption.isEmpty())
        form.YesButton->setText(yesCaption);
    if (!noCaption.isEmpty())
        form.NoButton->setText(noCaption);
    return form.exec() == QDialog::Accepted;
}

bool inputTextBox(const QString& prompt, QString& value, QWidget* owner)
{
    const DialogQuestion question{DialogKind::inputText, QStringLiteral("輸入字串"), prompt, value, {}};
    if (std::optional<DialogAnswer> answer = askInstalledHost(question, owner))
        return takeAnswer(*answer, question, value);
    TInputForm form(owner);
    form.msg->setText(prompt);
    form.inputText->setText(value);
    if (form.exec() != QDialog::Accepted)
        return false;
    value = form.inputText->text();
    return true;
}

bool numPadBox(QString& number, QWidget* owner)
{
    // The host starts from "0" whatever number holds; number is written only when the pad is
    // accepted.
    const DialogQuestion question{DialogKind::numberPad, QStringLiteral("數目輸入"), {}, QStringLiteral("0"), {}};
    if (std::optional<DialogAnswer> answer = askInstalledHost(question, owner))
        return takeAnswer(*answer, question, number);
    TNumPadForm form(owner);
    if (form.exec() != QDialog::Accepted)
        return false;
    number = form.num->text();
    return true;
}

bool folderSelectBox(QString& folder, QWidget* owner)
{
    // A blank folder, or one that does not exist, starts in the current directory; an existing
    // relative one starts at its absolute path, which an accepted host answer without text also
    // returns.
    const QString start =
        !folder.trimmed().isEmpty() && QDir(folder).exists() ? QDir(folder).absolutePath() : QDir::currentPath();
    const DialogQuestion question{DialogKind::folder, QStringLiteral("資料"), {}, start, {}};
    if (std::optional<DialogAnswer> answer = askInstalledHost(question, owner))
        return takeAnswer(*answer, question, folder);
    TFolderSelectForm form(owner, start);
    if (form.exec() != QDialog::Accepted)
        return false;
    folder = form.selectedFolder();
    return true;
}
