/*
 * Builds the sales brief dialog: a two-column grid of label and value rows, period boxes, a
 * salesperson combo and a printer combo. runQuery turns the boxes into a ReportPeriod and maps the
 * combo item to an Employee reference. It then hands a salesBrief call to showBrief, which fills
 * m_rows and the grid. Printing reads the rows back from the grid rather than from m_rows.
 * openSalesBrief uses the row count left by the constructor's query to decide whether to show the
 * dialog at all.
 */
#include "reports/profit_form.h"

#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/connect_handler.h"
#include "platform/date_time_text.h"
#include "platform/device_output.h"
#include "platform/dialogs.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "platform/print_canvas.h"
#include "platform/print_output.h"
#include "platform/print_spooler.h"
#include "sales/receipt_output.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TProfitForm::TProfitForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("ProfitForm"));
    setWindowTitle(QStringLiteral("銷售簡報"));
    grid = new StringGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setRowHeight(20);
    grid->setColCount(2);
    grid->setCell(0, 0, QStringLiteral("項目"));
    grid->setCell(1, 0, QStringLiteral("數據"));
    grid->setColWidth(0, 150);
    grid->setColWidth(1, 100);
    // Row 0 holds the headings; data rows start at 1.
    grid->setRowCount(1);
    const PeriodBoxes boxes = newPeriodBoxes(this, true);
    fromDate = boxes.fromDate;
    toDate = boxes.toDate;
    fromTime = boxes.fromTime;
    toTime = boxes.toTime;
    employee = new QComboBox(this);
    employee->setObjectName(QStringLiteral("employee"));
    employee->addItem(QStringLiteral("所有"));
    {
        zorvoCursor<Employee> employees;
        if (employees.select() > 0) {
            do
                employee->addItem(fromBig5(employees->name));
            while (employees.next());
        }
    }
    printer = new QComboBox(this);
    printer->setObjectName(QStringLiteral("printer"));
    printer->addItems(pagePrinterNames());
    // An index outside the list leaves the combo at its default choice.
    if (const int current = currentPrinterIndex(); current >= 0 && current < printer->count())
        printer->setCurrentIndex(current);
    queryButton = newNamedButton(this, "queryButton", QStringLiteral("查詢"));
    printButton = newNamedButton(this, "printButton", QStringLiteral("列印"));
    closeButton = newNamedButton(this, "closeButton", QStringLiteral("關閉"));
    connectHandler(queryButton, &QPushButton::clicked, this, &TProfitForm::queryButtonClick);
    connectHandler(printButton, &QPushButton::clicked, this, &TProfitForm::printButtonClick);
    connectHandler(closeButton, &QPushButton::clicked, this, &TProfitForm::closeButtonClick);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid, 1);
    auto* controls = new QGridLayout;
    controls->addWidget(new QLabel(QStringLiteral("日期:"), this), 0, 0);
    controls->addWidget(fromDate, 0, 1);
    controls->addWidget(new QLabel(QStringLiteral("時間:"), this), 0, 2);
    controls->addWidget(fromTime, 0, 3);
    controls->addWidget(new QLabel(QStringLiteral("至"), this), 1, 0);
    controls->addWidget(toDate, 1, 1);
    controls->addWidget(new QLabel(QStringLiteral("時間:"), this), 1, 2);
    controls->addWidget(toTime, 1, 3);
    controls->addWidget(new QLabel(QStringLiteral("員工:"), this), 2, 0);
    controls->addWidget(employee, 2, 1, 1, 3);
    controls->addWidget(new QLabel(QStringLiteral("列印機:"), this), 3, 0);
    controls->addWidget(printer, 3, 1, 1, 3);
    layout->addLayout(controls);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {queryButton, printButton, closeButton})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    resize(364, 583);

    // Both dates start today; the time boxes keep the defaults newPeriodBoxes gave them.
    const QDateTime now = currentDateTime();
    fromDate->setMoment(now);
    toDate->setMoment(now);
    // Runs before the employee combo is connected, so filling and presetting the combo never
    // starts a query of its own.
    runQuery();
    // Choosing another salesperson queries at once.
    connectHandler(employee, &QComboBox::currentIndexChanged, this, &TProfitForm::queryButtonClick);
}

// A refused time box leaves the rows shown, as the report screen does.
void TProfitForm::runQuery()
{
    // Gives nothing for a time box that cannot be read, and the rows already shown stay.
    const std::optional<ReportPeriod> period =
        briefPeriod(fromDate->moment(), fromTime->text().toStdString(), toDate->moment(), toTime->text().toStdString());
    if (!period) {
        showMessageBox(QStringLiteral("時間錯誤."), this);
        return;
    }
    dbReference<Employee> chosen;
    // Item 0 leaves chosen null for all employees; item n is the employee at table position n - 1,
    // matching the fill order.
    if (const int item = employee->currentIndex(); item >= 1) {
        const CategoryPositions employees = CategoryPositions::of<Employee>();
        // An item beyond the table's current count falls back to all employees.
        if (item <= employees.count())
            chosen = dbReference<Employee>(employees.oidAt(item - 1));
    }
    const QString day = dateText(fromDate->date());
    const QString who = employee->currentText();
    // The lambda captures locals by reference; showBrief calls it before returning, so those
    // locals are still alive.
    showBrief([&] { return salesBrief(*period, chosen, day, who); });
}

bool TProfitForm::showBrief(const std::function<BriefRows()>& make)
{
    // Cleared first, so a failed or empty query leaves only the heading row.
    grid->setRowCount(1);
    m_rows.clear();
    try {
        // Only std::exception is caught here; any other exception passes up to the caller.
        m_rows = make();
    } catch (const std::exception& error) {
        // The read stays open: under the sale screen it holds the unsaved sale, which its own save or cancel ends.
        m_rows.clear();
        showException(error, this);
        return false;
    }
    if (m_rows.empty()) {
        showMessageBox(QStringLiteral("沒有資料."), this);
        return false;
    }
    for (const auto& [label, value] : m_rows)
        grid->addRow({label, value});
    return true;
}

void TProfitForm::queryButtonClick()
{
    runQuery();
}

void TProfitForm::printButtonClick()
{
    QString shopName;
    {
        zorvoCursor<Config> config;
        if (config.select() > 0)
            shopName = fromBig5(config->regName);
    }
    BriefRows shown;
    // Prints what the grid shows, starting below the heading row.
    for (int row = 1; row < grid->rowCount(); ++row)
        shown.emplace_back(grid->cell(0, row), grid->cell(1, row));
    PrintCanvas canvas;
    // The roll carries the time of printing, not of the query, and uses the print button's font.
    layoutBriefRoll(canvas, shopName, shown, dateTimeText(currentDateTime()), printButton->font());
    const PrintStatus status = printRollToPrinter(canvas, printer->currentText());
    if (status.failed())
        showPlatformMessage(printMessage(status), this);
}

void TProfitForm::closeButtonClick()
{
    reject();
}

void openSalesBrief(QWidget* owner)
{
    TProfitForm form(owner);
    // Shown only when the constructor's query added a row below the headings; otherwise its
    // message is all the user sees.
    if (form.grid->rowCount() > 1)
        form.exec();
}
