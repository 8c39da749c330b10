#pragma once

#include "platform/form_dialog.h"
#include "shop/records.h"

class QPushButton;
class StringGrid;

// The package picker "套裝列表": every package by name with its total quantity and amount. Select (the button, a
// double click or Enter on a data row) closes it with OK, and the caller reads the Package record id in column 0
// of grid->selectedRow() (its name in column 1); delete removes a package with its items and commits at once, only
// while the record at the row's id is still that package; close cancels. Opened by
// the sale screen while its sale has no lines. Names are Big5 in the records, Unicode here. User-interface thread
// only; the database open.
class TPackageListForm : public FormDialog
{
    Q_OBJECT

public:
    // Four columns, the caption row fixed, one row per package in name order.
    explicit TPackageListForm(QWidget* owner);

    QPushButton* deleteButton = nullptr; // "刪除"
    QPushButton* closeButton = nullptr;  // "關閉"
    QPushButton* selectButton = nullptr; // "選擇"
    StringGrid* grid = nullptr;

    // OK with a data row selected; "沒有選擇資料." otherwise.
    void selectButtonClick();
    // Enter: OK with a data row selected, nothing otherwise.
    void gridKeyPress(int selectedRow);
    // After "刪除套裝 '…' 嗎?" and yes: the package and its items removed and committed, its row gone; a package
    // another program removed or replaced under its id meanwhile is left alone and the user told.
    void deleteButtonClick();
    void closeButtonClick();
};
