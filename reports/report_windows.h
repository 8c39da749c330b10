#pragma once

// The two report windows: one salesperson's sales (TEmployeeReportForm, "員工銷售報表") and one product's sale
// lines (TProductReportForm, "貨品銷售報表"). Each has a period of two date pickers that keep their time of day
// (by default ending at the moment the window was built), a box naming its subject, a picker button, and a
// grid showing the report's table lazily. Opened from the report screen they commit after each run (endsReads);
// from an editor they never commit or roll back. User-interface thread only; the database is open.

#include "platform/form_dialog.h"
#include "reports/report_widgets.h"
#include "reports/window_reports.h"
#include "shop/records.h"
#include "ui/grid_screen.h"

class QAction;
class QLineEdit;
class QPushButton;
class StringGrid;

// What the two windows share: the period, the subject box, the grid and the standard actions.
class ReportWindow : public FormDialog
{
    Q_OBJECT

public:
    MomentPicker* fromDate = nullptr;
    MomentPicker* toDate = nullptr;
    QLineEdit* subject = nullptr; // read-only: the chosen employee or product
    StringGrid* grid = nullptr;
    QAction* helpAction = nullptr;   // "說明 F1"
    QAction* exportAction = nullptr; // "輸出"
    QAction* printAction = nullptr;  // "列印"
    QAction* closeAction = nullptr;  // "關閉 F12" ("關閉F12" on the product window)
    int textCols = 0;

    const ReportTable& table() const { return m_table; }
    void closeActionExecute();
    void helpActionExecute();
    void printActionExecute();  // header: caption, the subject box, the period; no shop name
    void exportActionExecute(); // the grid as shown, but the identifier column

protected:
    // values: this window's row of the grid screens' values.
    ReportWindow(QWidget* owner, bool endsReads, const char* subjectName, const GridScreenValues& values);
    // The top bar's row: pickers, the subject box, then the given buttons and the standard ones.
    void buildBar(const QString& subjectLabel, std::initializer_list<QPushButton*> buttons);
    ReportPeriod period() const;
    // Runs make(), shows its table, commits when the window ends its reads; an engine error is shown and the grid
    // cut to its titles. "沒有資料." when noDataMessage and nothing was found.
    bool showReport(const std::function<ReportRun()>& make, bool noDataMessage);

    ReportTable m_table;

private:
    bool m_endsReads;
    const GridScreenValues& m_values;
};

class TEmployeeReportForm : public ReportWindow
{
    Q_OBJECT

public:
    // Today 00:00 to now; no employee.
    explicit TEmployeeReportForm(QWidget* owner, bool endsReads = true);

    QPushButton* selectEmployeeButton = nullptr; // "選擇員工"
    QPushButton* queryButton = nullptr;          // "查詢"
    dbReference<Employee> reportEmployee;

    // The employee reported, shown in the box as "員工: name (編號: id)"; a null one changes nothing else.
    void setEmployee(dbReference<Employee> employee);
    void queryButtonClick();          // "請先選擇員工." without an employee
    void selectEmployeeButtonClick(); // the employee list as picker, then the report
};

class TProductReportForm : public ReportWindow
{
    Q_OBJECT

public:
    // 30 days back at 00:00 to now; no product.
    explicit TProductReportForm(QWidget* owner, bool endsReads = true);

    QPushButton* selectProductButton = nullptr; // "選擇貨品"
    QAction* soAction = nullptr;                // "查詢 F4"
    dbReference<Product> reportProduct;

    // The product reported, shown as "name (編號: id 條碼: barcode)"; does not run the report.
    void setProduct(dbReference<Product> product);
    void soActionExecute();
    void selectProductButtonClick(); // the product list as picker; the report is not run
};
