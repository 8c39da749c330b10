#pragma once

#include "platform/form_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "類別設定": one payment category entered or changed from the sale screen. The dialog stores nothing: "儲存" closes
// it with OK once the name is not blank and every text fits Big5, and the caller checks the name against the other
// categories and writes the record. "關閉" and the close box close it with cancel. The controls belong to the form.
// User-interface thread only.
class TPaymentCategoryForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TPaymentCategoryForm(QWidget* owner);

    QLineEdit* name = nullptr; // "類別名稱:"
    QLabel* method = nullptr;  // the label of payMethod; the sale screen sets its own caption
    QLineEdit* payMethod = nullptr;
    QCheckBox* cash = nullptr; // "現金類別", ticked on a new dialog
    QLabel* note = nullptr;
    QPushButton* BitBtn1 = nullptr; // "儲存"
    QPushButton* BitBtn2 = nullptr; // "關閉"

    // Closes with OK unless the name is blank after trimming ("請先輸入名稱.") or a text holds a character Big5
    // lacks; after a refusal the dialog stays open with the offending edit focused.
    void uSaveClick();
    // Enter in name or payMethod: the focus moves on to the next control.
    void nameKeyPress();
};
