#pragma once

#include "catalogue/grid_list_form.h"
#include "shop/permissions.h"
#include "shop/sale_history.h"

#include <optional>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QStatusBar;
struct SaleOrder;

// The sale list "銷售貨品列表": the stored sales of a date range, newest first, filtered by payment category, sale
// number, customer code, remark and void state. From the main menu it manages them: a new sale, the change of a
// stored sale's payment category, customer, salesperson and remark through the sale screen, voiding and
// undoing a void ("注銷 F4", moving stock, the customer's total and the till exactly back, sale_history),
// print and export. From the sale screen it is a history browser with its action panel hidden: a double click or
// F3 still opens the selected sale, Enter closes the list. The change, the void and its undoing act only on the sale
// the row listed (its number and time), as it is stored when they write: a sale another program removed, replaced
// under its id or changed meanwhile is told ("這筆資料已被另一個程式刪除或更改") and left alone; so is a sale whose
// void state is no longer the one its row shows, whose row then shows it as it is, before anything is asked. Texts are
// Big5 in the records, Unicode here.
// User-interface thread only; the database open.
class TSOListForm : public GridListForm
{
    Q_OBJECT

public:
    // Maximised, nine columns with the widths of ColWidth type 1, yesterday 00:00 to now, all categories, voided
    // and not; the first query.
    explicit TSOListForm(QWidget* owner);

    // Copies of the employee's words: bit 10 of permission shows the sales-brief button and update bit 6 lets
    // the salesperson change, on the sale screens opened from here. 0 unless the caller sets them.
    int4 permission = 0;
    int4 updatePermission = 0;

    QDateEdit* fromDate = nullptr;
    QDateEdit* toDate = nullptr;
    QComboBox* category = nullptr; // "所有" and the payment categories
    QLineEdit* id = nullptr;       // sale number
    QLineEdit* customer = nullptr; // customer code
    QLineEdit* remark = nullptr;
    QComboBox* cancel = nullptr; // "所有", "未注銷", "已注銷"
    QStatusBar* StatusBar1 = nullptr;
    QLabel* statusPanel = nullptr; // "顯示貨品數量: n"

    // Refills the grid from the filters and shows the count. Reads without committing.
    void refreshList();

    // "加入 F2": a new sale in the sale screen, which stores it; then the list is read again.
    void insertActionExecute() override;
    // "更改 F3": the selected sale in the sale screen's stored-sale state, then its changes stored and committed.
    // Runs with the action panel hidden too (the history browser), while the action is enabled.
    void updateActionExecute() override;
    // "注銷 F4": voids the selected sale, or undoes its void, after the question; commits, opens the drawer.
    void deleteActionExecute() override;
    // A double click on a data cell changes that sale, in either mode.
    void gridDblClick(int col, int row) override;

protected:
    void queryList() override;
    oid_t editRecord(oid_t id) override;
    void printList() override;
    void exportList() override;

private:
    void buildFilters();
    QString printTotalsLine();
    // The number and time the selected row listed, when it lists ref.
    std::optional<SaleIdentity> listedIdentity(dbReference<SaleOrder> ref) const;
    // Whether ref is still the sale its selected row listed; says so when it is not.
    bool isListedSale(dbReference<SaleOrder> ref);
};

// The history browser of the sale screen: the list over owner with its panel hidden, the customer filter code,
// "未注銷", the cashier's words (the logged-in employee's; every right with nobody logged in) and its change by the
// cashier's update bit 0; shown modally.
void browseSaleHistory(QWidget* owner, const QString& customerCode);

// The main menu's opener: the list with the menu's words and the record rights of the sales bit.
void openSaleList(QWidget* owner, const PermissionWords& words, const RecordRights& rights);
