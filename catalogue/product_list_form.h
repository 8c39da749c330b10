#pragma once

#include "catalogue/grid_list_form.h"

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

// The product list "貨品列表": the products filtered by category, code, barcode or name and the saleable mark,
// with their count, stock and stock value in the status line. As a picker (actionPanel hidden) a double click
// or Enter on a data row closes it with OK, and so does any query that leaves exactly one product; the caller
// reads the Product record id in column 0 of grid->selectedRow(). The sale screen keeps one picker for its life,
// so the filters stay between showings. Texts are Big5 in the records, Unicode here.
class TProductListForm : public GridListForm
{
    Q_OBJECT

public:
    // Maximised, 10 columns with the widths of ColWidth type 7, the first real category chosen (or "所有"), only
    // saleable products, and the first query (which never closes the list: the panel is still shown).
    explicit TProductListForm(QWidget* owner);

    QAction* importAction = nullptr; // "輸入 F6"

    QComboBox* category = nullptr; // "所有", then the ProductCategory names in table order
    QLineEdit* id = nullptr;       // upper case
    QLineEdit* barcode = nullptr;  // upper case
    QLineEdit* name = nullptr;
    QCheckBox* canSale = nullptr; // "可銷售"
    QPushButton* searchButton = nullptr;
    QPushButton* helpButton = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* statusPanel = nullptr; // the summary line of the last query

    // Refills the grid from the filter bar: one key applies, the last one set of category, code, barcode and
    // name, and "可銷售" on top. A typed text Big5 cannot hold is refused and the grid is left as it was.
    void queryProductList();
    void searchButtonClick();
    void searchKeyPress();
    void categoryChange();

private:
    void buildFilterBar();
    void fillCategories();
    bool buildCondition(std::string& condition);
    static QStringList productRow(oid_t id);

    std::vector<std::string> m_categoryNames; // Big5, in the order of category's items after "所有"
};
