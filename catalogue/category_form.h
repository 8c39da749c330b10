#pragma once

#include "platform/form_dialog.h"

class QLineEdit;
class QPushButton;

// "類別設定": the small dialog in which a product or customer category is named and given its code numbering.
// It only holds the texts and refuses a blank name; the editor that opens it fills it, checks the name against
// its own table, converts the texts and stores the record. The customer editor shows discountPanel. OK
// (Accepted) after "儲存" took the input, Cancel otherwise; the texts stay when it is shown again.
class TCategoryForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TCategoryForm(QWidget* owner);

    QLineEdit* name = nullptr;
    QLineEdit* initString = nullptr; // upper case: the code prefix
    QLineEdit* count = nullptr;      // the next running number, "1"
    QWidget* discountPanel = nullptr;
    QLineEdit* discount = nullptr;  // percent off, "0"
    QLineEdit* expireDay = nullptr; // days of a membership, "0" for ever
    QPushButton* saveButton = nullptr;
    QPushButton* closeButton = nullptr;

    // "儲存": OK unless the name is blank ("請先輸入名稱.").
    void uSaveClick();
};
