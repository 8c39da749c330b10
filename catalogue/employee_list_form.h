#pragma once

#include "platform/form_dialog.h"

class StringGrid;

// the employee list; as a picker (action panel hidden) a double click or Enter on a data row closes it with OK and the caller reads the Employee record id in column 0 of grid's selected row.
class TEmployeeListForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TEmployeeListForm(QWidget* owner);

    QWidget* actionPanel = nullptr;
    StringGrid* grid = nullptr;
};
