#pragma once

// The shared dialogs every screen uses. Each asks the installed dialog host when there is one (tests), and
// otherwise shows its window modally over owner (which may be null), then destroys it. Texts are Unicode here;
// callers convert stored Big5 texts before they pass them. User-interface thread only.

class QString;
class QWidget;

// The message box: text with one "確定" button. Returns when the window closes, however it was closed.
void showMessageBox(const QString& text, QWidget* owner);

// Which button of the yes/no question is focused, so that Enter answers with it.
enum class ConfirmDefault { yes, no };

// The yes/no question: true only when the user answered "是 F10"; "否 F12" and the close box answer no.
bool confirmBox(const QString& question, QWidget* owner);
// The same with "否 F12" focused when defaultAnswer is no: for a question whose yes cannot be taken back.
bool confirmBox(const QString& question, QWidget* owner, ConfirmDefault defaultAnswer);
// The same window with other captions on its two buttons (such as "確定" and "取消").
bool confirmBox(const QString& question, QWidget* owner, const QString& yesCaption, const QString& noCaption);

// The text input box with prompt, starting with value. True when the user confirmed a text that is not blank;
// value then holds that text as typed, blanks included. Otherwise false, and value is unchanged.
bool inputTextBox(const QString& prompt, QString& value, QWidget* owner);

// The numeric keypad (TNumPadForm). True when the user closed it with "完成 F4" or Enter; number then holds its
// text, unchecked. Otherwise false, and number is unchanged.
bool numPadBox(QString& number, QWidget* owner);

// The folder chooser (TFolderSelectForm), opened at folder when that folder exists, else at the working directory.
// True when the user closed it with "確定 F4"; folder then holds the chosen folder's whole path. Otherwise false,
// and folder is unchanged.
bool folderSelectBox(QString& folder, QWidget* owner);
