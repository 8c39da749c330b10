#pragma once

// "銷售簡報", TProfitForm: the sales brief of a time window (today by default), optionally of one salesperson,
// with its roll printed on the chosen printer. It runs its query once while it is built; its callers show it
// only when that found sales. It reads in the thread's open transaction and never ends it, so an unsaved sale
// under it (the sale screen's F5) stays as it was. User-interface thread only; the database is open.

#include "platform/form_dialog.h"
#include "reports/report_widgets.h"
#include "reports/sales_brief.h"

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class StringGrid;

class TProfitForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TProfitForm(QWidget* owner);

    StringGrid* grid = nullptr; // "項目", "數據"
    MomentPicker* fromDate = nullptr;
    MomentPicker* toDate = nullptr;
    QLineEdit* fromTime = nullptr; // "00:00"
    QLineEdit* toTime = nullptr;   // "23:59"
    QComboBox* employee = nullptr; // "所有", then every employee in table order
    QComboBox* printer = nullptr;  // the system's printers, the default one chosen
    QPushButton* queryButton = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* closeButton = nullptr;

    // Rebuilds the grid from the controls: "時間錯誤." for a bad time box, "沒有資料." when no sale was found.
    void runQuery();
    // Shows the rows make() gives; an engine error is shown and leaves the grid at its titles. Never ends the
    // read. False unless sales were found.
    bool showBrief(const std::function<BriefRows()>& make);
    void queryButtonClick();
    void printButtonClick(); // the roll to the chosen printer; a failure shows the print message
    void closeButtonClick();

    const BriefRows& rows() const { return m_rows; }

private:
    BriefRows m_rows;
};

// The login window's "銷售簡報" and the sale screen's F5: the brief, shown only when it found sales.
void openSalesBrief(QWidget* owner);
