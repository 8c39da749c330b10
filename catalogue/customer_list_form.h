#pragma once

#include "catalogue/grid_list_form.h"

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The customer list "客戶列表": the customers filtered by category, code, name and telephone; customers added,
// changed and deleted through the customer editor, printed, written to and read from a spreadsheet. As a picker
// (actionPanel hidden) a double click or Enter on a data row closes it with OK and the caller reads the Customer
// record id in column 0 of grid->selectedRow(). Texts are Big5 in the records, Unicode here.
class TCustomerListForm : public GridListForm
{
    Q_OBJECT

public:
    // Maximised, 7 columns with the widths of ColWidth type 5, category "所有", and the first query.
    explicit TCustomerListForm(QWidget* owner);

    QAction* importAction = nullptr; // "輸入 F6"

    QComboBox* category = nullptr; // "所有", then the CustomerCategory names in table order
    QLineEdit* id = nullptr;       // upper case
    QLineEdit* name = nullptr;
    QLineEdit* telephone = nullptr;
    QProgressBar* ProgressBar1 = nullptr; // under the grid, shown while an import runs

    // Refills the grid from the filter bar; the filters combine with "and". A typed text Big5 cannot hold is
    // refused and the grid is left as it was.
    void queryCustomerList();
    // "輸入 F6" (not in pick mode): customers from an .xlsx or .xls file in the sheet layout of the export
    // (catalogue/customer_sheet); all of it is stored or, after a code on file or a bad cell, none of it.
    void importActionExecute();

protected:
    void queryList() override;
    // The customer editor through its callers' save sequence (catalogue/customer_editing): a new customer gets the
    // filter's category and its proposed code; after a save whose editor changed categories the filter is filled
    // again on the saved customer's category.
    oid_t editRecord(oid_t id) override;
    QString deleteQuestion(oid_t id) override;
    // A customer any sale names, voided or not, stays: "客戶有銷售記錄, 不能刪除.".
    QString deleteRefusal(oid_t id) override;
    void removeRecord(oid_t id) override;
    // "輸出 F5": the listed customers in the sheet layout of catalogue/customer_sheet, every cell a text; one another
    // program removed or replaced under its id while the file was chosen is left out and counted (exportListedRows).
    void exportList() override;

private:
    static QStringList customerRow(oid_t id, const Customer& customer);
};
