/*
 * Every entry point builds a DialogQuestion and offers it to the innermost installed DialogHost,
 * and opens a real Qt window only when no host is installed. Hosts and exception translators live
 * in file-level pointers that scopes set and restore, so scopes must end in reverse order. Message
 * and error calls ignore what the answer holds. File and font calls copy its text, filter or font
 * back into the caller's variables only when it is accepted. The error paths swallow exceptions so
 * that noexcept handlers can call them.
 */
#include "platform/dialogs.h"

#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>

namespace {

DialogHost* g_installedHost = nullptr;   // innermost DialogHostScope's host; user-interface thread only
ExceptionText g_exceptionText = nullptr; // innermost ExceptionTextScope's; user-interface thread only

// Builds an accepted answer. An absent text or font means the window keeps the value it started
// with.
DialogAnswer acceptedAnswer(std::optional<QString> text = std::nullopt, std::optional<QFont> font = std::nullopt)
{
    DialogAnswer answer;
    answer.accepted = true;
    answer.text = std::move(text);
    answer.font = std::move(font);
    return answer;
}

} // namespace

QString messageCaption()
{
    return QStringLiteral("信息");
}

// ok and yes are accepted with no text or font, so a window answered with them keeps its starting
// value.
const DialogAnswer DialogAnswer::ok = acceptedAnswer();
const DialogAnswer DialogAnswer::yes = acceptedAnswer();
// no and cancel are default-constructed, so accepted is false.
const DialogAnswer DialogAnswer::no = DialogAnswer{};
const DialogAnswer DialogAnswer::cancel = DialogAnswer{};

DialogAnswer DialogAnswer::withText(const QString& text)
{
    return acceptedAnswer(text);
}

DialogAnswer DialogAnswer::withFont(const QFont& font)
{
    return acceptedAnswer(std::nullopt, font);
}

// The path travels in text, where runFileDialog reads it, and filter records the name filter that
// was left chosen.
DialogAnswer DialogAnswer::withFile(const QString& path, const QString& filter)
{
    DialogAnswer answer = acceptedAnswer(path);
    answer.filter = filter;
    return answer;
}

// Remembers the host in force before this scope so that the destructor can put it back, which lets
// scopes nest.
DialogHostScope::DialogHostScope(DialogHost& host) : m_previous(g_installedHost)
{
    g_installedHost = &host;
}

DialogHostScope::~DialogHostScope()
{
    g_installedHost = m_previous;
}

// An installed host always gives an answer, so nullopt here means only that no host is installed.
std::optional<DialogAnswer> askInstalledHost(const DialogQuestion& question, QWidget* owner)
{
    if (!g_installedHost)
        return std::nullopt;
    return g_installedHost->ask(question, owner);
}

void showPlatformMessage(const QString& text, QWidget* owner)
{
    const DialogQuestion question{DialogKind::plainMessage, messageCaption(), text, {}, {}};
    // Any answer from the host ends the call, because a message has nothing to hand back.
    if (askInstalledHost(question, owner))
        return;
    QMessageBox box(QMessageBox::NoIcon, question.title, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText); // a device or file name is never markup
    box.exec();
}

namespace {

// Serves both exception entry points. It asks the host with kind exception, or else shows a
// critical box that treats the text as plain text.
void showError(const QString& text, QWidget* owner) noexcept
{
    try {
        const DialogQuestion question{DialogKind::exception, messageCaption(), text, {}, {}};
        if (askInstalledHost(question, owner))
            return;
        QMessageBox box(QMessageBox::Critical, question.title, text, QMessageBox::Ok, owner);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } catch (...) {
        // Nothing more can be shown; the handler that failed has already stopped.
    }
}

} // namespace

// A null text is allowed, and showException then falls back to the exception's own message.
ExceptionTextScope::ExceptionTextScope(ExceptionText text) : m_previous(g_exceptionText)
{
    g_exceptionText = text;
}

ExceptionTextScope::~ExceptionTextScope()
{
    g_exceptionText = m_previous;
}

void showException(const std::exception& error, QWidget* owner) noexcept
{
    try {
        // When no translator is installed, or it returns nullopt for an exception it does not
        // speak for, error.what() is decoded as UTF-8 and shown.
        const std::optional<QString> words = g_exceptionText ? g_exceptionText(error) : std::nullopt;
        showError(words ? *words : QString::fromUtf8(error.what()), owner);
    } catch (...) {
    }
}

void showUnknownException(QWidget* owner) noexcept
{
    showError(QStringLiteral("發生了不明的錯誤."), owner);
}

namespace {

// A file dialog of our own, so that the save dialog leaves the question about replacing a file to the caller.
bool runFileDialog(QString& path, QString& chosenFilter, const FileDialogOptions& options, QWidget* owner,
                   DialogKind kind)
{
    // File questions carry the caption as title, no text, and the start path and filter list in
    // value and filter.
    const DialogQuestion question{kind, options.caption, {}, options.path, options.filter};
    if (std::optional<DialogAnswer> answer = askInstalledHost(question, owner)) {
        // A refused answer, or an accepted one without text, leaves path as the caller set it.
        if (answer->accepted && answer->text)
            path = *answer->text;
        // When the answer has no filter, the first offered one is taken. For example, "Excel
        // (*.xlsx);;CSV (*.csv)" gives "Excel (*.xlsx)".
        if (answer->accepted)
            chosenFilter = answer->filter.value_or(options.filter.section(QStringLiteral(";;"), 0, 0));
        return answer->accepted;
    }
    QFileDialog dialog(owner, options.caption, options.path, options.filter);
    // Qt's own dialog: it opens at once, at the folder asked for, and speaks the screens' language; a desktop's
    // native one may take seconds to start and keeps its own folder.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDefaultSuffix(options.defaultSuffix);
    if (kind == DialogKind::saveFile) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Without this option, Qt would ask about replacing a file on its own, ahead of the
        // caller's question.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // A rejected dialog, or one accepted with no file selected, leaves path unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().constFirst();
    chosenFilter = dialog.selectedNameFilter();
    return true;
}

} // namespace

bool askOpenFileName(QString& path, const FileDialogOptions& options, QWidget* owner)
{
    QString chosenFilter;
    return runFileDialog(path, chosenFilter, options, owner, DialogKind::openFile);
}

bool askSaveFileName(QString& path, const FileDialogOptions& options, QWidget* owner)
{
    QString chosenFilter;
    return runFileDialog(path, chosenFilter, options, owner, DialogKind::saveFile);
}

bool askSaveFileName(QString& path, QString& chosenFilter, const FileDialogOptions& options, QWidget* owner)
{
    return runFileDialog(path, chosenFilter, options, owner, DialogKind::saveFile);
}

bool askFont(QFont& font, QWidget* owner)
{
    // Only the family goes to a host as the starting value. A font in the host's answer replaces
    // the whole font.
    const DialogQuestion question{DialogKind::font, {}, {}, font.family(), {}};
    if (std::optional<DialogAnswer> answer = askInstalledHost(question, owner)) {
        if (answer->accepted && answer->font)
            font = *answer->font;
        return answer->accepted;
    }
    // Only a set ok changes font. After a cancel the caller's font stays as it was.
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, owner);
    if (ok)
        font = chosen;
    return ok;
}
