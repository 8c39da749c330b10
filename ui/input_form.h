#pragma once

#include "platform/form_dialog.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

// The window that asks for one line of text, caption "輸入字串". Made for one use by inputTextBox, shown modally
// over its owner and destroyed after it. "是 F10" and Enter in the edit box close it with OK, but only when the
// text is not blank; "否 F12" and the close box close it with cancel. The controls belong to the form.
class TInputForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TInputForm(QWidget* owner);

    QLabel* msg = nullptr; // the prompt
    QLineEdit* inputText = nullptr;
    QPushButton* YesButton = nullptr;
    QPushButton* NoButton = nullptr;
    QAction* YesAction = nullptr;
    QAction* NoAction = nullptr;

    void YesActionExecute(); // closes with OK unless the text is blank; a blank text leaves the window open
    void NoActionExecute();  // closes with cancel
};

// True when text holds nothing but blanks and control characters (every character at or below U+0020).
bool isBlankText(const QString& text);
