#pragma once

// The report screen TReportForm (caption "報表"): the period (two date pickers and two time boxes), fourteen
// report buttons and one grid that each report fills. The rules of each report are functions over the database
// (sales_reports.h); this form reads the period, runs one, shows its table through the grid's lazy rows, and ends
// the read. Opened from the main menu it commits after each run (reads end, so another till's save is not held
// up); opened from an editor (endsReads false) it never commits or rolls back, so the editor's pending changes
// stay as they were. User-interface thread only; the database is open.

#include "platform/form_dialog.h"
#include "reports/report_kit.h"
#include "reports/report_widgets.h"
#include "reports/sales_reports.h"
#include "shop/records.h"

#include <QDateTime>

#include <functional>
#include <optional>

class QAction;
class QLineEdit;
class QPushButton;
class StringGrid;
struct Employee;

class TReportForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TReportForm(QWidget* owner, bool endsReads = true);
    ~TReportForm() override;

    MomentPicker* fromDate = nullptr; // keeps the time of day it was given
    MomentPicker* toDate = nullptr;
    QLineEdit* fromTime = nullptr; // "00:00"
    QLineEdit* toTime = nullptr;   // "23:59"
    QPushButton* queryButton = nullptr;
    QWidget* reportPanel = nullptr;
    StringGrid* grid = nullptr;

    QAction* helpAction = nullptr;         // "說明" F1
    QAction* exportAction = nullptr;       // "輸出"
    QAction* printAction = nullptr;        // "列印"
    QAction* closeAction = nullptr;        // "關閉" F12
    QAction* productSaleAction = nullptr;  // "貨品銷售" F2
    QAction* customerAction = nullptr;     // "客戶銷售" F4
    QAction* salePaymentAction = nullptr;  // "銷售收款" F6
    QAction* employeeSaleAction = nullptr; // "員工銷售" F7, on the button "員工佣金"
    QAction* lackAction = nullptr;         // "缺貨報表" F8
    QAction* invoiceReport = nullptr;      // "銷售詳表" F9
    QAction* expenseAction = nullptr;      // "收支報表" F10
    QAction* saleReportAction = nullptr;   // "銷售分析" F11

    QPushButton* soButton = nullptr;             // "貨品銷售"
    QPushButton* employeeReportButton = nullptr; // "員工詳表"
    QPushButton* monthButton = nullptr;          // "月結單"
    QPushButton* initStockButton = nullptr;      // "期初存貨"
    QPushButton* categoryStockButton = nullptr;  // "類別存貨"
    QPushButton* stopStockButton = nullptr;      // "停銷存貨"
    QPushButton* slowButton = nullptr;           // "滯銷報表"

    int reportType = 2; // the report in the grid: 2 none, 4, 6, 8, 10, 11, 13 (detail, statement), ...
    int textCols = 0;   // the grid's alignment column
    dbReference<Product> reportProduct;
    CustomerFilter reportCustomer; // set by the drill-down from 4 and by callers; dropped after each run of 8
    dbReference<Employee> reportEmployee;

    void soButtonClick();                    // 8: product sales
    void customerActionExecute();            // 4: customer sales
    void salePaymentActionExecute();         // 10: payment categories
    void employeeSaleActionExecute();        // 11: employee sales and commission
    void invoiceReportExecute();             // 13: sales detail, after asking for the order
    void monthButtonClick();                 // 13: a customer's statement, picked from the customer list
    void lackStockActionExecute();           // 12: out of stock
    void initStockButtonClick();             // 15: opening stock
    void cannotSaleButtonClick();            // 17: discontinued stock
    void productCatReportClick();            // 22: stock by category
    void expenseActionExecute();             // 14: income and expense
    void noSaleReportClick();                // 23: slow-moving goods, after the options dialog
    void queryButtonClick();                 // runs 4, 6, 8, 10 or 11 again for the period now typed
    void gridDblClickCell(int col, int row); // drill-down 4 -> 8 -> 6; 11 opens the employee window
    void employeeReportClick();              // "員工詳表": the employee window over the pickers' dates
    void saleReportActionExecute();          // "銷售分析": the chart
    void closeActionExecute();
    void helpActionExecute();
    void printActionExecute();  // the preview; landscape above 701 pixels, line 3 the period but on 12, 15, 22
    void exportActionExecute(); // every column but the identifier, the width-0 ones too

    // The table behind the grid (the last run's).
    const ReportTable& table() const { return m_table; }

    // Runs make() and shows its table, "沒有資料." when nothing was found, and ends the read when the screen
    // does. An engine error is shown, the grid cut to its titles and nothing committed or rolled back from an
    // editor. False unless something was found.
    bool showReport(const std::function<ReportRun()>& make);

private:
    void buildTopBar();
    void buildReportPanel();
    void buildGrid();
    // The period of the pickers and time boxes; "時間錯誤." and nothing when a box is not hh:mm.
    std::optional<ReportPeriod> period();
    void showTable(ReportTable table, bool found);
    // The runs behind the handlers, over a period already checked: each sets the report type, the caption and
    // the grid only after the time boxes were read, so that a refused box changes nothing.
    void productSaleReport(const ReportPeriod& made);
    void customerSaleReport(const ReportPeriod& made); // 4 or 6, by reportType

    bool m_endsReads;
    ReportTable m_table;
};
