#pragma once

#include "shop/records.h"
#include "ui/record_editor.h"

class QDateTimeEdit;
class QLineEdit;
class QPushButton;

// "現金資料": one cash movement entered or changed, positive paid into the till, negative taken out. The form
// stores nothing: "儲存 F4" closes it with OK once the amount is a number other than 0, and the cash list fills
// its record through formToCash and moves the till. The remark's Big5 text lives in the form's arena until the
// record is stored. User-interface thread only; the database is open.
class TCashForm : public RecordEditor
{
    Q_OBJECT

public:
    // transDate now, amount "0".
    explicit TCashForm(QWidget* owner);

    QLineEdit* employee_id = nullptr;   // read-only
    QLineEdit* employee_name = nullptr; // read-only
    QDateTimeEdit* transDate = nullptr; // shows the date; the value keeps its time of day
    QLineEdit* amount = nullptr;        // upper case
    QLineEdit* remark = nullptr;
    QPushButton* helpButton = nullptr;

    // The employee's number and name in the two read-only boxes.
    void showEmployee(const Employee& employee);
    // The date, amount and remark of the dialog into record (its employee untouched). False after refusing a
    // remark Big5 cannot hold (shown, the character selected); record is then as it was.
    bool formToCash(Cash& record);
    void cashToForm(const Cash& record);

protected:
    // The amount must read as a number other than 0: otherwise "請輸入金額." and the dialog stays open.
    bool saveChecks() override;
};
