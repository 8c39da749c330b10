#pragma once

// The dialog seam. Every modal question the program puts to the user goes through one of the entry points
// below or through core's showMessageBox, confirmBox, inputTextBox, numPadBox and folderSelectBox. When a
// DialogHost is installed (tests install ScriptedDialogs), the entry point asks the host and opens no window;
// otherwise it opens the program's own window, modally, over its owner.
//
// Used on the user-interface thread only.

#include <QFont>
#include <QString>

#include <exception>
#include <optional>

class QWidget;

// What kind of window a question would open.
enum class DialogKind {
    message,      // the shared message box: one "確定" button
    confirm,      // the yes/no question: "是 F10" and "否 F12"
    inputText,    // one line of text, confirmed only when not blank
    numberPad,    // the on-screen keypad
    folder,       // the drive and folder chooser
    openFile,     // choose an existing file to read
    saveFile,     // choose a file name to write; the caller asks before replacing a file
    font,         // choose a font
    plainMessage, // the platform's plain message dialog (devices, labels)
    exception,    // an error shown as the application's default handler shows it
};

// The caption of the screens' messages and questions, the platform's own included.
QString messageCaption();

// One question as the window would show it.
struct DialogQuestion
{
    DialogKind kind = DialogKind::message;
    QString title;  // the window's caption
    QString text;   // the message, question or prompt
    QString value;  // what the window starts with: the edit text, the keypad number, the start folder or file
    QString filter; // file dialogs: the name filter, such as "Excel (*.xlsx)"
    // Questions: "否" is focused and answers Enter (a question whose yes cannot be taken back).
    bool noIsDefault = false;
};

// How a question was answered. accepted is true for OK and yes. text carries the typed text, the keypad number,
// the chosen folder or file, and font the chosen font; when absent, an accepted window keeps what it started with.
struct DialogAnswer
{
    bool accepted = false;
    std::optional<QString> text;
    std::optional<QFont> font;
    std::optional<QString> filter; // file dialogs: the name filter chosen; absent: the first one offered

    static const DialogAnswer ok;     // closes a message box; accepts with the value the window started with
    static const DialogAnswer yes;    // the same as ok
    static const DialogAnswer no;     // refuses, cancels or closes the window
    static const DialogAnswer cancel; // the same as no
    static DialogAnswer withText(const QString& text); // accepted, with that text, number, folder or file
    static DialogAnswer withFont(const QFont& font);   // accepted, with that font
    static DialogAnswer withFile(const QString& path, const QString& filter); // accepted file and name filter
};

// Answers questions in place of the program's windows. Implementations need not be thread-safe.
class DialogHost
{
public:
    virtual ~DialogHost() = default;
    // Returns the answer to question; owner is the calling window (may be null) and is not kept.
    virtual DialogAnswer ask(const DialogQuestion& question, QWidget* owner) = 0;
};

// Installs host for the scope of this object; scopes nest, the innermost host answers. The host is not owned
// and must outlive the scope. Scopes end in the reverse order of their start.
class DialogHostScope
{
public:
    explicit DialogHostScope(DialogHost& host);
    ~DialogHostScope();
    DialogHostScope(const DialogHostScope&) = delete;
    DialogHostScope& operator=(const DialogHostScope&) = delete;

private:
    DialogHost* m_previous;
};

// The installed host's answer, or nullopt when none is installed and the caller should open its own window.
std::optional<DialogAnswer> askInstalledHost(const DialogQuestion& question, QWidget* owner);

// The plain message dialog of the platform: the text, the application's name as caption and an OK button.
// The devices and the label screen report through it.
void showPlatformMessage(const QString& text, QWidget* owner = nullptr);

// The screens' words for an exception the platform cannot know (the database engine's errors, which the platform
// never includes): nothing for an exception it does not speak for. It also writes to standard error whatever of
// the exception's own text is not there yet.
using ExceptionText = std::optional<QString> (*)(const std::exception& error);

// Installs text for the scope of this object (the program's run: main installs the engine's texts); scopes nest,
// the innermost answers, and end in the reverse order of their start.
class ExceptionTextScope
{
public:
    explicit ExceptionTextScope(ExceptionText text);
    ~ExceptionTextScope();
    ExceptionTextScope(const ExceptionTextScope&) = delete;
    ExceptionTextScope& operator=(const ExceptionTextScope&) = delete;

private:
    ExceptionText m_previous;
};

// Shows an error the way the application's default handler does: in the plain message dialog (kind exception),
// the installed ExceptionText's words for it, or else the exception's own message. Never throws.
void showException(const std::exception& error, QWidget* owner = nullptr) noexcept;
void showUnknownException(QWidget* owner = nullptr) noexcept; // an exception that is not a std::exception

// What a file dialog starts with.
struct FileDialogOptions
{
    QString caption;       // the window's caption
    QString path;          // the start folder or file name
    QString filter;        // name filters, ";;" between them, such as "Excel (*.xlsx)"
    QString defaultSuffix; // added to a typed name that has none, such as "xlsx"
};

// Asks for an existing file. Returns true and sets path when the user chose one; otherwise leaves path alone.
bool askOpenFileName(QString& path, const FileDialogOptions& options, QWidget* owner);

// Asks for a file name to write. Returns true and sets path when the user chose one; otherwise leaves path
// alone. The window does not ask about replacing an existing file: the caller does, with its own question.
bool askSaveFileName(QString& path, const FileDialogOptions& options, QWidget* owner);
// The same; chosenFilter receives the name filter the user left chosen (one of options.filter's).
bool askSaveFileName(QString& path, QString& chosenFilter, const FileDialogOptions& options, QWidget* owner);

// Asks for a font, starting from font. Returns true and sets font when the user chose one.
bool askFont(QFont& font, QWidget* owner);
