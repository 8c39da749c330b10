#pragma once

#include "platform/form_dialog.h"

#include <QString>

class QAction;
class QLineEdit;

// The on-screen numeric keypad of the till, caption "數目輸入", centred on the screen. Made for one use with the
// calling window as owner and shown modally; after OK the caller reads the text of num, which the keypad does not
// check (the caller converts it). The controls belong to the form.
class TNumPadForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TNumPadForm(QWidget* owner);

    QLineEdit* num = nullptr;        // starts as "0" with the focus; the user may also type into it
    QAction* saveAction = nullptr;   // "完成 F4"
    QAction* cancelAction = nullptr; // "取消 F12"
    QAction* clearAction = nullptr;  // "清除 F5"

    void keyButtonClick(const QString& key); // a key button with that caption was pressed
    void saveActionExecute();                // closes with OK; also Enter in num
    void cancelActionExecute();              // closes with cancel
    void clearActionExecute();               // num becomes "0"
};

// The keypad's text after pressing key (a caption "0" to "9", "00", "." or "-") on text. The first key replaces a
// lone "0"; a second "." does nothing; "-" switches the sign of anything but a lone "0".
QString applyNumPadKey(const QString& text, const QString& key);
