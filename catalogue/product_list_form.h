#pragma once

#include "platform/form_dialog.h"

class StringGrid;

// the product list "貨品列表"; as a picker (action panel hidden) a double click or Enter on a data row closes it with OK and the caller reads the Product record id in column 0 of grid's selected row.
class TProductListForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TProductListForm(QWidget* owner);

    QWidget* actionPanel = nullptr;
    StringGrid* grid = nullptr;
};
