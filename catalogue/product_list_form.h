#pragma once

#include "catalogue/grid_list_form.h"

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;

// The product list "貨品列表": the products filtered by category, code, barcode or name and the saleable mark,
// with their count, stock and stock value in the status line (after every query and every stored change). As a picker
// (actionPanel hidden) a double click or Enter on a data row closes it with OK, and so does any query that leaves
// exactly one product; the caller reads the Product record id in column 0 of grid->selectedRow(). The sale screen keeps
// one picker for its life, so the filters stay between showings. Texts are Big5 in the records, Unicode here.
class TProductListForm : public GridListForm
{
    Q_OBJECT

public:
    // Maximised, 10 columns with the widths of ColWidth type 7, the first real category chosen (or "所有"), only
    // saleable products, and the first query (which never closes the list: the panel is still shown).
    explicit TProductListForm(QWidget* owner);

    QAction* importAction = nullptr; // "輸入 F6"

    QComboBox* category = nullptr; // "所有", then the ProductCategory names in table order, ids as item data
    QLineEdit* id = nullptr;       // upper case
    QLineEdit* barcode = nullptr;  // upper case
    QLineEdit* name = nullptr;
    QCheckBox* canSale = nullptr; // "可銷售"
    QPushButton* helpButton = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* statusPanel = nullptr;        // the summary line of the last query
    QProgressBar* ProgressBar1 = nullptr; // shown while an import runs

    // Refills the grid from the filter bar: one key applies, the last one set of category, code, barcode and
    // name, and "可銷售" on top. A typed text Big5 cannot hold is refused and the grid is left as it was.
    void queryProductList();
    // "輸入 F6" (not in pick mode): products from an .xlsx or .xls file in the sheet layout of the export; all of
    // it is stored or, after a bad cell, none of it.
    void importActionExecute();

protected:
    void queryList() override;
    // The new-product flow (id 0: stock on hand := opening stock, the category's count + 1) and the change flow
    // (the opening stock disabled); the code and barcode must be free ("貨品編號已存在.", "貨品條碼已存在.") and
    // the editor comes back with the input after any refusal.
    oid_t editRecord(oid_t id) override;
    QString deleteQuestion(oid_t id) override;
    // A product any sale contains, voided or not, stays: "貨品有銷售記錄, 不能刪除.".
    QString deleteRefusal(oid_t id) override;
    // The product and its quantity tiers.
    void removeRecord(oid_t id) override;
    // After a product was added, changed or deleted: the status line's totals as the listed products stand now.
    void recordsCommitted() override;
    // "輸出 F5": the listed products in the sheet layout of catalogue/product_sheet, every cell a text; one another
    // program removed or replaced under its id while the file was chosen is left out and counted (exportListedRows).
    void exportList() override;

private:
    void fillCategories();
    // The status line: the listed products' count, stock and stock value.
    void showTotals();
    oid_t storeEditedProduct(class TProductForm& editor, oid_t id);
    static QStringList productRow(oid_t id, const Product& product);
};
