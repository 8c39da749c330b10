#pragma once

#include "platform/form_dialog.h"
#include "shop/listed_record.h"
#include "shop/records.h"

#include <array>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class StringGrid;

// "貨品價格列表": every product, or those of a category and four ranges, with cost, price, profit, stock and the
// stock's values, their totals in the status bar, and one change of the sale price of the selected rows. Each
// search and each change commits, so the list holds no lock while shown and the settings screen's rollback
// afterwards finds nothing to undo. It always closes with Cancel. The controls belong to the form.
// User-interface thread only; the database must be open.
class TPriceListForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TPriceListForm(QWidget* owner);

    QWidget* actionPanel = nullptr;
    QLineEdit* updatePrice = nullptr;
    QAction* updateAction = nullptr; // "更改 F3": enabled by the caller from the product bit of the update word
    QAction* exportAction = nullptr;
    QAction* printAction = nullptr;
    QAction* helpAction = nullptr;
    QAction* closeAction = nullptr;
    QAction* selectAllAction = nullptr;

    QComboBox* category = nullptr;
    QLineEdit* purchaseFrom = nullptr;
    QLineEdit* purchaseTo = nullptr;
    QLineEdit* saleFrom = nullptr;
    QLineEdit* saleTo = nullptr;
    QLineEdit* quantityFrom = nullptr;
    QLineEdit* quantityTo = nullptr;
    QLineEdit* profitFrom = nullptr;
    QLineEdit* profitTo = nullptr;
    QPushButton* searchButton = nullptr;
    StringGrid* grid = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* totalsPanel = nullptr; // the status bar's one panel: the totals line

    // The search: lists what the filters select, sets the totals line from the stored values, commits. A range
    // box that is not a number is named in a message, and nothing is listed.
    void queryPriceList();
    void searchButtonClick();
    void categoryChange();
    // "更改 F3": asks "更改 N 個貨品的銷售金額嗎?", then moves every selected price by the amount in one commit;
    // when any would fall below 0, names that product and changes nothing. A product another program removed, or
    // replaced under its id, while the question waited is left as it is and named (replacedRecordText).
    void updateActionExecute();
    void selectAllActionExecute();
    // "列印 F11": the preview with the shop name, the caption and the totals line as its header. "輸出 F5": the
    // rows to a sheet ("沒有資料." with none).
    void printActionExecute();
    void exportActionExecute();
    void helpActionExecute();
    void closeActionExecute();

private:
    void buildFilters(QWidget* panel);
    void buildActions(QWidget* panel);
    void fillCategories();
    QLineEdit* rangeBox(int range, bool from) const;
    void refuseAmount(const QString& message);
    void showTotals(int rows, double quantity, double cost, double sale);

    ListedRows m_listed; // the products of the grid's data rows, in order
};

// The settings screen's "更改貨品價格": the list shown modally, its "更改 F3" offered by the product bit of the
// logged-in employee's update word. True when it closed with OK (it always closes with Cancel).
bool openPriceList(QWidget* owner, int4 updatePermission);
