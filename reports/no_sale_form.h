#pragma once

// "滯銷報表選項": the options of the slow-moving goods report: the cut-off date (a year back from today at
// 00:00, by the clock seam), a product category or "所有", and whether only products in stock are listed.
// "確定 F10" closes it with OK, "取消 F12" with Cancel. User-interface thread only; the database is open.

#include "platform/form_dialog.h"

#include <QDateTime>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;

class TNoSaleForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TNoSaleForm(QWidget* owner);

    QDateEdit* transDate = nullptr;
    QComboBox* category = nullptr; // "所有", then every ProductCategory in table order
    QCheckBox* showStockOnly = nullptr;
    QAction* YesAction = nullptr;
    QAction* NoAction = nullptr;

    void YesActionExecute();
    void NoActionExecute();

    // The cut-off: the picked date at 00:00:00 local time.
    QDateTime cutOff() const;
};
