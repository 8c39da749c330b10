#pragma once

// "銷售分析報表", TSaleReportForm: one bar chart of the sales (amount, quantity or profit) grouped by product
// category, customer category, payment category, salesperson, year, month or day, narrowed by the filter lists.
// The lists are filled once, when the window is built; "查詢 F2" redraws the chart. Opened from the report screen
// it ends its read after each query (endsReads); from a screen over an editor it never commits or rolls back.
// User-interface thread only; the database is open.

#include "platform/form_dialog.h"
#include "reports/sale_chart.h"

#include <vector>

class QAction;
class QChart;
class QChartView;
class QComboBox;
class QGraphicsSimpleTextItem;
class QImage;

class TSaleReportForm : public FormDialog
{
    Q_OBJECT

public:
    // Fills the lists and draws the first chart: each day of the current month (of the current year when it
    // had sales).
    explicit TSaleReportForm(QWidget* owner, bool endsReads = true);
    ~TSaleReportForm() override;

    QComboBox* data = nullptr;   // "銷售額", "銷售量", "利潤"
    QComboBox* record = nullptr; // the grouping
    QComboBox* productCategory = nullptr;
    QComboBox* customerCategory = nullptr; // "所有", "非客戶", then the categories
    QComboBox* soCategory = nullptr;
    QComboBox* employee = nullptr;
    QComboBox* year = nullptr;
    QComboBox* month = nullptr;
    QComboBox* day = nullptr;
    QChartView* Chart1 = nullptr;

    QAction* queryAction = nullptr; // "查詢 F2"
    QAction* helpAction = nullptr;  // "說明 F1"
    QAction* printAction = nullptr; // "列印 F11"
    QAction* exitAction = nullptr;  // "退出 F12"

    // The lists' choices, and setting them (the lists are not queried).
    ChartChoices choices() const;

    void runQuery();
    void recordChange(); // resets the filters the new grouping makes pointless; does not query
    void queryActionExecute();
    void printActionExecute(); // the chart as shown, landscape, to the default printer
    void helpActionExecute();
    void exitActionExecute();

    // What the last query drew.
    const SaleChart& shown() const { return m_shown; }
    // The texts above the bars, in bar order.
    QStringList valueTexts() const;
    // The chart as on screen.
    QImage chartImage() const;

private:
    void buildFilters();
    void drawChart();
    void placeValueLabels();

    bool m_endsReads;
    ChartLists m_lists;
    SaleChart m_shown;
    QChart* m_chart = nullptr;
    std::vector<QGraphicsSimpleTextItem*> m_valueLabels;
};
