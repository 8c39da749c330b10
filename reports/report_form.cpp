/*
 * Builds the main report screen. It has a top bar of period boxes with query, help, export, print
 * and close controls, a panel of report buttons in two rows of seven, and a grid showing the last
 * ReportTable produced. Each handler sets reportType and the window title, then hands a report
 * function to showReport. showReport runs it through runReading with m_endsReads and passes the
 * result to showTable. reportType then steers queryButtonClick, double-click drill-down, grid
 * sorting, caption colours and the print heading, so it must be set before showReport runs.
 * Drill-downs carry their filters between reports through reportCustomer, reportProduct and
 * reportEmployee.
 */
#include "reports/report_form.h"

#include "catalogue/customer_list_form.h"
#include "platform/clock.h"
#include "platform/connect_handler.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "reports/income_report.h"
#include "reports/no_sale_form.h"
#include "reports/report_windows.h"
#include "reports/sale_report_form.h"
#include "reports/stock_reports.h"
#include "shop/date_text.h"
#include "shop/records.h"
#include "shop/referenced_name.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"
#include "ui/grid_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Report kinds stored in reportType; within this file they are only compared with each other.
constexpr int kReportNone = 2;
constexpr int kCustomerSales = 4;
constexpr int kProductCustomers = 6;
constexpr int kProductSales = 8;
constexpr int kPaymentCategories = 10;
constexpr int kEmployeeSales = 11;
constexpr int kSalesDetail = 13;
constexpr int kIncomeExpense = 14;
constexpr int kOutOfStock = 12;
constexpr int kOpeningStock = 15;
constexpr int kDiscontinuedStock = 17;
constexpr int kCategoryStock = 22;
constexpr int kSlowMoving = 23;

} // namespace

// m_endsReads goes to runReading and to each child report window opened from here.
TReportForm::TReportForm(QWidget* owner, bool endsReads) : FormDialog(owner), m_endsReads(endsReads)
{
    setObjectName(QStringLiteral("ReportForm"));
    setWindowTitle(QStringLiteral("報表"));
    buildTopBar();
    buildReportPanel();
    buildGrid();
    auto* layout = new QVBoxLayout(this);
    // Found by object name, since buildTopBar keeps no member for the bar.
    layout->addWidget(findChild<QWidget*>(QStringLiteral("topBar")));
    layout->addWidget(reportPanel);
    layout->addWidget(grid, 1);
    resize(800, 600);
    // On an 800 by 600 display, a window of exactly that size opens maximized instead.
    if (const QScreen* display = screen(); display && display->size() == QSize(800, 600))
        setWindowState(Qt::WindowMaximized);
    const QDate today = currentDateTime().date();
    // The default period covers the whole of today, from 00:00 to 23:59:59.
    fromDate->setMoment(QDateTime(today, QTime(0, 0)));
    toDate->setMoment(QDateTime(today, QTime(23, 59, 59)));
}

TReportForm::~TReportForm() = default;

void TReportForm::buildTopBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("topBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    const PeriodBoxes boxes = newPeriodBoxes(bar, true);
    fromDate = boxes.fromDate;
    toDate = boxes.toDate;
    fromTime = boxes.fromTime;
    toTime = boxes.toTime;
    fromTime->setFixedWidth(49);
    toTime->setFixedWidth(49);
    queryButton = newNamedButton(bar, "queryButton", QStringLiteral("查詢"));
    connectHandler(queryButton, &QPushButton::clicked, this, &TReportForm::queryButtonClick);
    row->addWidget(new QLabel(QStringLiteral("日期由:"), bar));
    row->addWidget(fromDate);
    row->addWidget(fromTime);
    row->addWidget(new QLabel(QStringLiteral("至"), bar));
    row->addWidget(toDate);
    row->addWidget(toTime);
    row->addWidget(queryButton);
    row->addStretch(1);

    const ReportActions actions = addReportActions(this, {QStringLiteral("說明"), QStringLiteral("關閉")});
    helpAction = actions.help;
    exportAction = actions.exportData;
    printAction = actions.print;
    closeAction = actions.close;
    row->addWidget(newActionButton(bar, "helpButton", helpAction));
    row->addWidget(newActionButton(bar, "exportButton", exportAction));
    row->addWidget(newActionButton(bar, "printButton", printAction));
    row->addWidget(newActionButton(bar, "closeButton", closeAction));
}

void TReportForm::buildReportPanel()
{
    reportPanel = new QWidget(this);
    reportPanel->setObjectName(QStringLiteral("reportPanel"));
    auto* panel = new QGridLayout(reportPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    // Each report action gets a function-key shortcut and a tooltip; several handlers later set
    // the window title from that tooltip.
    const auto action = [this](const char* name, const QString& text, const QKeySequence& key, const QString& hint) {
        QAction* made = addFormAction(this, name, text, key);
        made->setToolTip(hint);
        return made;
    };
    productSaleAction =
        action("productSaleAction", QStringLiteral("貨品銷售"), Qt::Key_F2, QStringLiteral("貨品銷售報表"));
    customerAction = action("customerAction", QStringLiteral("客戶銷售"), Qt::Key_F4, QStringLiteral("客戶銷售報表"));
    salePaymentAction =
        action("salePaymentAction", QStringLiteral("銷售收款"), Qt::Key_F6, QStringLiteral("銷售收款報表"));
    employeeSaleAction =
        action("employeeSaleAction", QStringLiteral("員工銷售"), Qt::Key_F7, QStringLiteral("員工銷售報表"));
    lackAction = action("lackAction", QStringLiteral("缺貨報表"), Qt::Key_F8, QStringLiteral("缺貨報表"));
    invoiceReport = action("invoiceReport", QStringLiteral("銷售詳表"), Qt::Key_F9, QStringLiteral("銷售詳表"));
    expenseAction = action("expenseAction", QStringLiteral("收支報表"), Qt::Key_F10, QStringLiteral("收支報表"));
    saleReportAction = action("saleReportAction", QStringLiteral("銷售分析"), Qt::Key_F11, QStringLiteral("銷售分析"));
    connectHandler(productSaleAction, &QAction::triggered, this, &TReportForm::soButtonClick);
    connectHandler(customerAction, &QAction::triggered, this, &TReportForm::customerActionExecute);
    connectHandler(salePaymentAction, &QAction::triggered, this, &TReportForm::salePaymentActionExecute);
    connectHandler(employeeSaleAction, &QAction::triggered, this, &TReportForm::employeeSaleActionExecute);
    connectHandler(invoiceReport, &QAction::triggered, this, &TReportForm::invoiceReportExecute);

    soButton = newNamedButton(reportPanel, "soButton", QStringLiteral("貨品銷售"));
    connectHandler(soButton, &QPushButton::clicked, this, &TReportForm::soButtonClick);
    employeeReportButton = newNamedButton(reportPanel, "employeeReportButton", QStringLiteral("員工詳表"));
    monthButton = newNamedButton(reportPanel, "monthButton", QStringLiteral("月結單"));
    connectHandler(monthButton, &QPushButton::clicked, this, &TReportForm::monthButtonClick);
    // Shows the employee-sales action under its own caption, while the action's tooltip still
    // supplies the title.
    QPushButton* employeeButton = newActionButton(reportPanel, "employeeSaleButton", employeeSaleAction);
    employeeButton->setText(QStringLiteral("員工佣金"));
    initStockButton = newNamedButton(reportPanel, "initStockButton", QStringLiteral("期初存貨"));
    initStockButton->setToolTip(QStringLiteral("期初存貨報表"));
    categoryStockButton = newNamedButton(reportPanel, "categoryStockButton", QStringLiteral("類別存貨"));
    stopStockButton = newNamedButton(reportPanel, "stopStockButton", QStringLiteral("停銷存貨"));
    stopStockButton->setToolTip(QStringLiteral("停銷存貨報表"));
    slowButton = newNamedButton(reportPanel, "slowButton", QStringLiteral("滯銷報表"));
    connectHandler(initStockButton, &QPushButton::clicked, this, &TReportForm::initStockButtonClick);
    connectHandler(categoryStockButton, &QPushButton::clicked, this, &TReportForm::productCatReportClick);
    connectHandler(stopStockButton, &QPushButton::clicked, this, &TReportForm::cannotSaleButtonClick);
    connectHandler(lackAction, &QAction::triggered, this, &TReportForm::lackStockActionExecute);
    connectHandler(expenseAction, &QAction::triggered, this, &TReportForm::expenseActionExecute);
    const std::vector<QPushButton*> upper = {soButton,
                                             newActionButton(reportPanel, "customerButton", customerAction),
                                             newActionButton(reportPanel, "salePaymentButton", salePaymentAction),
                                             newActionButton(reportPanel, "soDetailButton", invoiceReport),
                                             employeeButton,
                                             employeeReportButton,
                                             newActionButton(reportPanel, "saleReportButton", saleReportAction)};
    const std::vector<QPushButton*> lower = {initStockButton,
                                             categoryStockButton,
                                             newActionButton(reportPanel, "lackButton", lackAction),
                                             stopStockButton,
                                             newActionButton(reportPanel, "BitBtn5", expenseAction),
                                             slowButton,
                                             monthButton};
    // Column col holds upper[col] above lower[col]; the buttons have a fixed size and take no
    // focus when clicked.
    for (int col = 0; col < 7; ++col) {
        for (QPushButton* button : {upper[size_t(col)], lower[size_t(col)]}) {
            button->setFixedSize(110, 30);
            button->setFocusPolicy(Qt::NoFocus);
        }
        panel->addWidget(upper[size_t(col)], 0, col);
        panel->addWidget(lower[size_t(col)], 1, col);
    }
    // The stretch in column 7 keeps the buttons packed to the left.
    panel->setColumnStretch(7, 1);
    connectHandler(slowButton, &QPushButton::clicked, this, &TReportForm::noSaleReportClick);
    connectHandler(employeeReportButton, &QPushButton::clicked, this, &TReportForm::employeeReportClick);
    connectHandler(saleReportAction, &QAction::triggered, this, &TReportForm::saleReportActionExecute);
}

void TReportForm::buildGrid()
{
    grid = new StringGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setRowHeight(21);
    grid->setSelectionKind(GridSelection::cell);
    grid->setColCount(1);
    grid->setRowCount(2);
    connectHandler(grid, &StringGrid::cellDoubleClicked, this, &TReportForm::gridDblClickCell);
    // Clicking a title sorts the rows, except in the sales detail and income and expense reports,
    // whose rows are laid out in a set order.
    sortReportsByTitle(*grid, &m_table, [this] { return reportType != kSalesDetail && reportType != kIncomeExpense; });
}

std::optional<ReportPeriod> TReportForm::period()
{
    // The message is shown here, so each caller only needs to return when there is no period.
    const std::optional<ReportPeriod> made = reportPeriod(fromDate->moment(), fromTime->text().toStdString(),
                                                          toDate->moment(), toTime->text().toStdString());
    if (!made)
        showMessageBox(QStringLiteral("時間錯誤."), this);
    return made;
}

bool TReportForm::showReport(const std::function<ReportRun()>& make)
{
    // An engine error leaves the grid at nothing.
    grid->setPlainRows();
    m_table = ReportTable();
    // Gives nothing when the run fails, and the cleared grid and table stay that way.
    std::optional<ReportRun> run = runReading(make, m_endsReads, this);
    if (!run)
        return false;
    showTable(std::move(run->table), run->found);
    if (!run->found)
        showMessageBox(QStringLiteral("沒有資料."), this);
    // True only when rows were found; productSaleReport uses it to decide whether to drop its
    // customer filter.
    return run->found;
}

void TReportForm::showTable(ReportTable table, bool found)
{
    // Nothing found: the report's titles alone.
    m_table = ReportTable();
    if (found)
        m_table = std::move(table);
    else
        m_table.columns = std::move(table.columns);
    grid->setPlainRows();
    // The income and expense report's top row is drawn like its other rows.
    GridColours colours;
    if (reportType == kIncomeExpense) {
        colours.captionBackground = palette().color(QPalette::Base);
        colours.captionText = palette().color(QPalette::Text);
    }
    grid->setColours(colours);
    // When nothing was found, textCols keeps its previous value.
    if (found)
        textCols = m_table.textCols;
    showReportTable(*grid, m_table, textCols);
}

void TReportForm::soButtonClick()
{
    if (const std::optional<ReportPeriod> made = period())
        productSaleReport(*made);
}

void TReportForm::productSaleReport(const ReportPeriod& made)
{
    reportType = kProductSales;
    setWindowTitle(QStringLiteral("貨品銷售報表"));
    // Copied before the run because a successful run resets reportCustomer; if nothing was found,
    // the filter stays for the next run.
    const CustomerFilter customer = reportCustomer;
    if (showReport([&] { return productSalesReport(made, customer); }))
        reportCustomer.reset();
}

void TReportForm::customerSaleReport(const ReportPeriod& made)
{
    // kCustomerSales lists every product; any other type, the product drill-down, restricts the
    // report to reportProduct.
    const dbReference<Product> product = reportType == kCustomerSales ? dbReference<Product>() : reportProduct;
    showReport([&] { return customerSalesReport(made, product); });
}

void TReportForm::customerActionExecute()
{
    const std::optional<ReportPeriod> made = period();
    if (!made)
        return;
    reportType = kCustomerSales;
    customerSaleReport(*made);
    // Set after the report, from the action's tooltip.
    setWindowTitle(customerAction->toolTip());
}

void TReportForm::salePaymentActionExecute()
{
    const std::optional<ReportPeriod> made = period();
    if (!made)
        return;
    reportType = kPaymentCategories;
    setWindowTitle(QStringLiteral("銷售收款報表"));
    showReport([&] { return paymentCategoryReport(*made); });
}

void TReportForm::employeeSaleActionExecute()
{
    const std::optional<ReportPeriod> made = period();
    if (!made)
        return;
    setWindowTitle(employeeSaleAction->toolTip());
    reportType = kEmployeeSales;
    showReport([&] { return employeeSalesReport(*made); });
}

void TReportForm::invoiceReportExecute()
{
    const std::optional<ReportPeriod> made = period();
    if (!made)
        return;
    reportType = kSalesDetail;
    setWindowTitle(invoiceReport->text());
    // Every answer but "日期" (F10), closing the window too, lists by salesperson.
    const DetailOrder order =
        confirmBox(QStringLiteral("請選擇排序資料:"), this, QStringLiteral("日期"), QStringLiteral("員工"))
            ? DetailOrder::date
            : DetailOrder::employee;
    showReport([&] { return salesDetailReport(*made, order); });
}

void TReportForm::monthButtonClick()
{
    const std::optional<ReportPeriod> made = period();
    if (!made)
        return;
    TCustomerListForm picker(this);
    picker.actionPanel->hide();
    // Cancel, or no data row selected (row 0 is the headings), ends with the screen unchanged.
    if (picker.exec() != QDialog::Accepted || picker.grid->selectedRow() < 1)
        return;
    const int picked = picker.grid->selectedRow();
    // Column 0 of the customer list holds the oid, and column 2 the name used in the title.
    const dbReference<Customer> customer(oid_t(picker.grid->cell(0, picked).toUInt()));
    // As a sales-detail type this keeps sorting off, and the query button does not rerun it.
    reportType = kSalesDetail;
    setWindowTitle(picker.grid->cell(2, picked) + QStringLiteral(" 月結單"));
    showReport([&] { return customerStatement(*made, customer); });
}

void TReportForm::lackStockActionExecute()
{
    reportType = kOutOfStock;
    setWindowTitle(lackAction->toolTip());
    // Stock reports take no period, so the time boxes are not checked.
    showReport(outOfStockReport);
}

void TReportForm::initStockButtonClick()
{
    reportType = kOpeningStock;
    setWindowTitle(initStockButton->toolTip());
    showReport(openingStockReport);
}

void TReportForm::cannotSaleButtonClick()
{
    reportType = kDiscontinuedStock;
    setWindowTitle(stopStockButton->toolTip());
    showReport(discontinuedStockReport);
}

void TReportForm::productCatReportClick()
{
    reportType = kCategoryStock;
    setWindowTitle(QStringLiteral("貨品類別存貨報表"));
    showReport(categoryStockReport);
}

void TReportForm::expenseActionExecute()
{
    const std::optional<ReportPeriod> made = period();
    if (!made)
        return;
    reportType = kIncomeExpense;
    setWindowTitle(expenseAction->text());
    showReport([&] { return incomeExpenseReport(*made); });
}

void TReportForm::noSaleReportClick()
{
    reportType = kSlowMoving;
    setWindowTitle(QStringLiteral("滯銷報表"));
    TNoSaleForm options(this);
    if (options.exec() != QDialog::Accepted)
        return;
    const int chosen = options.category->currentIndex();
    const bool stockOnly = options.showStockOnly->isChecked();
    // Midnight of the picked day, converted to the database's time type.
    const dbDateTime cutOff = toDbDateTime(options.cutOff());
    showReport([&] {
        // The list was filled from the table in this transaction: item i is the record at position i - 1.
        const CategoryPositions positions = CategoryPositions::of<ProductCategory>();
        const dbReference<ProductCategory> category(
            chosen >= 1 && chosen <= positions.count() ? positions.oidAt(chosen - 1) : 0);
        return slowMovingReport(cutOff, category, stockOnly);
    });
}

void TReportForm::queryButtonClick()
{
    switch (reportType) {
    case kCustomerSales:
        customerActionExecute();
        break;
    case kProductCustomers:
        // Reruns the product drill-down with the kept reportProduct and rebuilds its title from
        // the product's name.
        if (const std::optional<ReportPeriod> made = period()) {
            setWindowTitle(QStringLiteral("貨品 '") + referencedName(reportProduct) + QStringLiteral("' 客戶報表"));
            customerSaleReport(*made);
        }
        break;
    case kProductSales:
        soButtonClick();
        break;
    case kPaymentCategories:
        salePaymentActionExecute();
        break;
    case kEmployeeSales:
        employeeSaleActionExecute();
        break;
    default: // the other reports run again from their own buttons
        break;
    }
}

void TReportForm::gridDblClickCell(int, int row)
{
    // Only rows 1 to rowCount - 2 respond; the heading row and the last row are ignored.
    if (row < 1 || row >= grid->rowCount() - 1)
        return;
    // In the reports that drill down, column 0 holds the row's oid and column 1 its name.
    const oid_t oid = oid_t(grid->cell(0, row).toUInt());
    const QString name = grid->cell(1, row);
    switch (reportType) {
    case kCustomerSales: {
        // Checked before the filter is set: a refused time box leaves the screen as it was.
        const std::optional<ReportPeriod> made = period();
        if (!made)
            break;
        // "非客戶" holds 0: the sales without a customer.
        reportCustomer = dbReference<Customer>(oid);
        // productSaleReport sets its own title, so the customer title has to come after it.
        productSaleReport(*made);
        setWindowTitle(QStringLiteral("客戶 '") + name + QStringLiteral("' 銷售貨品報表"));
        break;
    }
    case kEmployeeSales:
        // "非員工" holds 0 and opens nothing.
        reportEmployee = dbReference<Employee>(oid);
        if (oid != 0) {
            // The child window gets this screen's dates and the employee, and it runs its query
            // before being shown.
            TEmployeeReportForm window(this, m_endsReads);
            window.fromDate->setMoment(fromDate->moment());
            window.toDate->setMoment(toDate->moment());
            window.setEmployee(reportEmployee);
            window.queryButtonClick();
            window.exec();
        }
        break;
    case kProductSales: {
        const std::optional<ReportPeriod> made = period();
        if (!made)
            break;
        reportProduct = dbReference<Product>(oid);
        setWindowTitle(QStringLiteral("貨品 '") + name + QStringLiteral("' 客戶報表"));
        // With this type, customerSaleReport filters by reportProduct, and the query button reruns
        // the drill-down.
        reportType = kProductCustomers;
        customerSaleReport(*made);
        break;
    }
    default:
        break;
    }
}

void TReportForm::employeeReportClick()
{
    // Opened with this screen's dates but no employee, and without running a query.
    TEmployeeReportForm window(this, m_endsReads);
    window.fromDate->setMoment(fromDate->moment());
    window.toDate->setMoment(toDate->moment());
    window.exec();
}

void TReportForm::saleReportActionExecute()
{
    TSaleReportForm chart(this, m_endsReads);
    chart.exec();
}

void TReportForm::closeActionExecute()
{
    reject();
}

void TReportForm::helpActionExecute()
{
    helpGridScreen(kReportScreen);
}

void TReportForm::printActionExecute()
{
    // The stock reports are not of a period: no third line.
    const bool ofPeriod = reportType != kOutOfStock && reportType != kOpeningStock && reportType != kCategoryStock;
    const QString third = ofPeriod ? periodLine(*fromDate, *toDate) : QString();
    // The heading passes the title, an empty second line, the period line and textCols.
    printGridScreen(kReportScreen, *grid, {windowTitle(), {}, third, textCols}, this);
}

void TReportForm::exportActionExecute()
{
    exportGridScreen(kReportScreen, *grid, this);
}
