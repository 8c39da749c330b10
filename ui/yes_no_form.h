#pragma once

#include "platform/form_dialog.h"

class QAction;
class QLabel;
class QPushButton;

// The window of both the message box and the yes/no question, caption "信息". Made for one use by
// showMessageBox or confirmBox, shown modally over its owner and destroyed after it. "是 F10" closes it with OK,
// "否 F12" (also when its button is hidden) and the close box with cancel. The controls belong to the form.
class TYesNoForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TYesNoForm(QWidget* owner);

    QLabel* msg = nullptr;
    QPushButton* YesButton = nullptr;
    QPushButton* NoButton = nullptr;
    QAction* YesAction = nullptr;
    QAction* NoAction = nullptr;

    void YesActionExecute(); // closes with OK
    // "否 F12" takes the focus and Enter, for a question whose yes cannot be taken back.
    void makeNoTheDefault();
    void NoActionExecute(); // closes with cancel
};
