#pragma once

#include "platform/form_dialog.h"

class StringGrid;

// the customer list "客戶列表"; as a picker (action panel hidden) a double click or Enter on a data row closes it with OK and the caller reads the Customer record id in column 0 of grid's selected row.
class TCustomerListForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TCustomerListForm(QWidget* owner);

    QWidget* actionPanel = nullptr;
    StringGrid* grid = nullptr;
};
