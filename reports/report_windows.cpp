/*
 * Builds the two report windows on a shared base. The base makes the period pickers, the read-only
 * subject box, the grid and the four standard actions, and buildBar lays them out once the
 * subclass has made its own buttons. Each report runs through showReport, which clears the grid
 * and the table, runs the caller's maker through runReading, and keeps the result in m_table for
 * the grid's lazy rows. The employee window runs its report right after a pick; the product window
 * only sets its subject and waits for 查詢 F4.
 */
#include "reports/report_windows.h"

#include "catalogue/employee_list_form.h"
#include "catalogue/product_list_form.h"
#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/connect_handler.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "shop/date_text.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

ReportWindow::ReportWindow(QWidget* owner, bool endsReads, const char* subjectName, const GridScreenValues& values)
    : FormDialog(owner), m_endsReads(endsReads), m_values(values)
{
    const PeriodBoxes boxes = newPeriodBoxes(this, false);
    fromDate = boxes.fromDate;
    toDate = boxes.toDate;
    subject = newNamedEdit(this, subjectName);
    subject->setReadOnly(true);
    subject->setStyleSheet(QStringLiteral("background: silver"));
    grid = new StringGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setRowHeight(21);
    grid->setSelectionKind(GridSelection::cell);
    grid->setColCount(1);
    grid->setRowCount(2);
    const ReportActions actions = addReportActions(this, {QStringLiteral("說明 F1"), QStringLiteral("關閉 F12")});
    helpAction = actions.help;
    exportAction = actions.exportData;
    printAction = actions.print;
    closeAction = actions.close;
    resize(800, 600);
    // Only a display of exactly 800 by 600 gets the window maximized; any other display keeps the
    // 800 by 600 size set above.
    if (const QScreen* display = screen(); display && display->size() == QSize(800, 600))
        setWindowState(Qt::WindowMaximized);
}

void ReportWindow::buildBar(const QString& subjectLabel, std::initializer_list<QPushButton*> buttons)
{
    auto* layout = new QVBoxLayout(this);
    auto* dates = new QHBoxLayout;
    dates->addWidget(new QLabel(QStringLiteral("日期由:"), this));
    dates->addWidget(fromDate);
    dates->addWidget(new QLabel(QStringLiteral("至"), this));
    dates->addWidget(toDate);
    for (QPushButton* button : buttons)
        dates->addWidget(button);
    dates->addStretch(1);
    // The standard actions come after the stretch, at the right end of the row, each as a button
    // built from its action.
    for (QAction* action : {helpAction, exportAction, printAction, closeAction})
        dates->addWidget(newActionButton(this, action));
    auto* who = new QHBoxLayout;
    who->addWidget(new QLabel(subjectLabel, this));
    who->addWidget(subject, 1);
    layout->addLayout(dates);
    layout->addLayout(who);
    layout->addWidget(grid, 1);
}

ReportPeriod ReportWindow::period() const
{
    // Each picker's moment joins its date with the time it was last given, so a period can end at
    // the exact moment the window set.
    return {toDbDateTime(fromDate->moment()), toDbDateTime(toDate->moment())};
}

bool ReportWindow::showReport(const std::function<ReportRun()>& make, bool noDataMessage)
{
    // An engine error leaves the grid at nothing.
    grid->setPlainRows();
    m_table = ReportTable();
    std::optional<ReportRun> run = runReading(make, m_endsReads, this);
    if (!run)
        return false;
    if (run->found) {
        // On success the table moves into m_table, which the grid reads lazily; textCols comes
        // from the table, so printing uses the same text columns.
        m_table = std::move(run->table);
        textCols = m_table.textCols;
    } else {
        // With nothing found only the column titles are kept, so the grid shows headers and no
        // rows, and textCols keeps its earlier value.
        m_table.columns = std::move(run->table.columns);
    }
    showReportTable(*grid, m_table, textCols);
    if (!run->found && noDataMessage)
        showMessageBox(QStringLiteral("沒有資料."), this);
    return run->found;
}

void ReportWindow::closeActionExecute()
{
    reject();
}

void ReportWindow::helpActionExecute()
{
    helpGridScreen(m_values);
}

void ReportWindow::printActionExecute()
{
    // The third header line is the period of the two pickers, by date only.
    const QString third = periodLine(*fromDate, *toDate);
    printGridScreen(m_values, *grid, {windowTitle(), subject->text(), third, textCols}, this);
}

void ReportWindow::exportActionExecute()
{
    exportGridScreen(m_values, *grid, this);
}

TEmployeeReportForm::TEmployeeReportForm(QWidget* owner, bool endsReads)
    : ReportWindow(owner, endsReads, "employee", kEmployeeReportScreen)
{
    setObjectName(QStringLiteral("EmployeeReportForm"));
    setWindowTitle(QStringLiteral("員工銷售報表"));
    selectEmployeeButton = newNamedButton(this, "selectEmployeeButton", QStringLiteral("選擇員工"));
    queryButton = newNamedButton(this, "queryButton", QStringLiteral("查詢"));
    connectHandler(selectEmployeeButton, &QPushButton::clicked, this, &TEmployeeReportForm::selectEmployeeButtonClick);
    connectHandler(queryButton, &QPushButton::clicked, this, &TEmployeeReportForm::queryButtonClick);
    buildBar(QStringLiteral("員工:"), {selectEmployeeButton, queryButton});
    const QDateTime now = currentDateTime();
    toDate->setMoment(now);
    // The default period runs from today at 00:00 up to the current moment.
    fromDate->setMoment(QDateTime(now.date(), QTime(0, 0)));
    // A title sort would scramble the sales' subtotals: none.
}

void TEmployeeReportForm::setEmployee(dbReference<Employee> employee)
{
    reportEmployee = employee;
    // A null reference is stored but leaves the subject box as it was; so does a reference whose
    // record is no longer on file.
    if (employee.getOid() == 0)
        return;
    zorvoCursor<Employee> employees;
    if (const Employee* record = employees.at(employee))
        subject->setText(QStringLiteral("員工: ") + fromBig5(record->name) + QStringLiteral(" (編號: ") +
                         QString::number(record->id) + QStringLiteral(")"));
}

void TEmployeeReportForm::queryButtonClick()
{
    if (reportEmployee.getOid() == 0) {
        showMessageBox(QStringLiteral("請先選擇員工."), this);
        return;
    }
    // The period and employee are copied into locals; the lambda captures them by reference, which
    // holds because showReport runs it within this call.
    const ReportPeriod made = period();
    const dbReference<Employee> employee = reportEmployee;
    showReport([&] { return employeeWindowReport(made, employee); }, true);
}

void TEmployeeReportForm::selectEmployeeButtonClick()
{
    TEmployeeListForm picker(this);
    picker.actionPanel->hide();
    // A cancelled picker or no selected data row (row 0 is the title) leaves the employee
    // unchanged.
    if (picker.exec() != QDialog::Accepted || picker.grid->selectedRow() < 1)
        return;
    // Column 0 of the picked row holds the employee's object id as text; text that is not a number
    // gives 0, which setEmployee stores without naming anyone, and queryButtonClick then asks for
    // an employee.
    setEmployee(dbReference<Employee>(oid_t(picker.grid->cell(0, picker.grid->selectedRow()).toUInt())));
    queryButtonClick();
}

TProductReportForm::TProductReportForm(QWidget* owner, bool endsReads)
    : ReportWindow(owner, endsReads, "product", kProductReportScreen)
{
    setObjectName(QStringLiteral("ProductReportForm"));
    setWindowTitle(QStringLiteral("貨品銷售報表"));
    selectProductButton = newNamedButton(this, "selectProductButton", QStringLiteral("選擇貨品"));
    soAction =
        addFormAction(this, "soAction", QStringLiteral("查詢 F4"), Qt::Key_F4, &TProductReportForm::soActionExecute);
    connectHandler(selectProductButton, &QPushButton::clicked, this, &TProductReportForm::selectProductButtonClick);
    // This window's close caption has no blank before its key.
    closeAction->setText(QStringLiteral("關閉F12"));
    buildBar(QStringLiteral("貨品:"), {selectProductButton, newActionButton(this, "queryButton", soAction)});
    const QDateTime now = currentDateTime();
    toDate->setMoment(now);
    // The default period starts 30 days before today at 00:00 and ends now.
    fromDate->setMoment(QDateTime(now.date().addDays(-30), QTime(0, 0)));
    // The caption sort is always allowed here, still subject to sortReportsByTitle's row-count and
    // totals-row checks.
    sortReportsByTitle(*grid, &m_table, [] { return true; });
}

void TProductReportForm::setProduct(dbReference<Product> product)
{
    reportProduct = product;
    if (product.getOid() == 0)
        return;
    zorvoCursor<Product> products;
    if (const Product* record = products.at(product))
        subject->setText(fromBig5(record->name) + QStringLiteral(" (編號: ") + fromBig5(record->id) +
                         QStringLiteral(" 條碼: ") + fromBig5(record->barcode) + QStringLiteral(")"));
}

void TProductReportForm::soActionExecute()
{
    const ReportPeriod made = period();
    const dbReference<Product> product = reportProduct;
    // No message when nothing is found; the grid then shows only the column titles.
    showReport([&] { return productWindowReport(made, product); }, false);
}

void TProductReportForm::selectProductButtonClick()
{
    TProductListForm picker(this);
    picker.actionPanel->hide();
    if (picker.exec() != QDialog::Accepted || picker.grid->selectedRow() < 1)
        return;
    setProduct(dbReference<Product>(oid_t(picker.grid->cell(0, picker.grid->selectedRow()).toUInt())));
}
