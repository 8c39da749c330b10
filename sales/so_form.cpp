/*
 * Builds the sale screen and runs a sale on it: the line grid and line panel, four tabs, the
 * totals and the buttons, each tied to a form handler by Enter, a click or a function key. In sale
 * state, while the line panel shows, lines go into basket and receiveKeyPress settles the amount
 * received. saveActionExecute checks a SaleDraft, prints the automatic receipts, stores everything
 * in one commit through saveSale, pushes the sale to the display window and clears the screen for
 * the next one. Outside sale state a sale shown through loadSaleOrder is changed, and saving
 * stores only its changes in a commit of its own. Closing with any result but OK rolls the open
 * transaction back.
 */
#include "sales/so_form.h"

#include "catalogue/product_list_form.h"
#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/connect_handler.h"
#include "platform/date_time_text.h"
#include "platform/font.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "platform/print_canvas.h"
#include "sales/receipt_form.h"
#include "sales/receipt_fr_form.h"
#include "sales/receipt_output.h"
#include "sales/roll_receipt.h"
#include "sales/so_display_form.h"
#include "sales/so_form_parts.h"
#include "sales/so_list_form.h"
#include "shop/counter_devices.h"
#include "shop/date_text.h"
#include "shop/discount_price.h"
#include "shop/field_number.h"
#include "shop/listed_record.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/referenced_name.h"
#include "shop/sale_amount.h"
#include "shop/sale_save.h"
#include "shop/stored_font.h"
#include "shop/till.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"
#include "shop/zorvo_query.h"
#include "ui/backup_service.h"
#include "ui/category_combo.h"
#include "ui/dialogs.h"
#include "ui/grid_col_widths.h"
#include "ui/help_page.h"
#include "ui/screen_openers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace {

// One line-grid column: its header caption and its designed width in pixels.
struct GridColumn
{
    const char16_t* caption;
    int width;
};

// The line grid's columns as designed; stored widths (ColWidth type 0) replace the widths.
constexpr std::array<GridColumn, 8> kLineColumns = {{
    {u"ID", 1},
    {u"貨號", 90},
    {u"貨品名稱", 300},
    {u"單位", 60},
    {u"數量", 60},
    {u"單價", 60},
    {u"總金額", 70},
    {u"折扣金額", 70},
}};
constexpr int kLastLeftColumn = 3; // columns 4 to 7 hold numbers
constexpr int kHiddenBelowWidth = 5;

// Runs a handler when its widget is clicked (labels) or gets Enter (a drop-down list has no Enter signal of its
// own); the key is swallowed. What the handler throws is shown as every handler's is.
class WidgetTrigger : public QObject
{
public:
    enum class On { click, enter };
    // The trigger is a child of the widget, so it is deleted with it; filtering starts at once.
    WidgetTrigger(QWidget* widget, On on, std::function<void()> handler)
        : QObject(widget), m_on(on), m_handler(std::move(handler))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A click fires on the mouse button's release; Enter fires on either the main Return key
        // or the keypad's Enter.
        const bool fire = m_on == On::click ? event->type() == QEvent::MouseButtonRelease : isEnter(event);
        // Every other event is passed on to the widget untouched.
        if (!fire)
            return false;
        runGuarded(qobject_cast<QWidget*>(watched), m_handler);
        // Returning true keeps the event from the widget, so the drop-down list never acts on the
        // Enter itself.
        return true;
    }

private:
    static bool isEnter(QEvent* event)
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }

    On m_on;
    std::function<void()> m_handler;
};

QString text16(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// Number edits are right aligned; readOnly edits still take focus and Enter.
QLineEdit* newEdit(QWidget* parent, const char* name, bool readOnly = false, bool rightAligned = false)
{
    auto* edit = newNamedEdit(parent, name);
    edit->setReadOnly(readOnly);
    if (rightAligned)
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

QPushButton* newButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = newNamedButton(parent, name, caption);
    // In a dialog, an auto-default button becomes the default while it has focus and takes Enter;
    // buttons here have that off, except saveButton.
    button->setAutoDefault(false);
    return button;
}

QPushButton* actionButton(QWidget* parent, const char* name, QAction* action)
{
    QPushButton* button = newActionButton(parent, name, action);
    button->setAutoDefault(false);
    return button;
}

// Each action holds its function key through addFormAction, and the buttons built later reuse
// these actions, so a key and its button run the same handler. They must exist before
// buildLinePanel and buildButtons read them.
void buildActions(TSOForm& form)
{
    widgets(form).helpAction =
        addFormAction(&form, "helpAction", QStringLiteral("說明 F1"), Qt::Key_F1, &TSOForm::helpActionExecute);
    widgets(form).insertItemAction =
        addFormAction(&form, "insertItemAction", QStringLiteral("加"), Qt::Key_F2, &TSOForm::insertItemActionExecute);
    widgets(form).selectCustomerAction = addFormAction(&form, "selectCustomerAction", QStringLiteral("選擇"),
                                                       Qt::Key_F3, &TSOForm::selectCustomerActionExecute);
    widgets(form).historyAction = addFormAction(&form, "historyAction", QStringLiteral("以往銷售記錄 F4"), Qt::Key_F4,
                                                &TSOForm::historyActionExecute);
    widgets(form).reportAction =
        addFormAction(&form, "reportAction", QStringLiteral("銷售簡報 F5"), Qt::Key_F5, &TSOForm::reportActionExecute);
    widgets(form).drawerAction = addFormAction(&form, "drawerAction", QStringLiteral("開啟收銀機 F6"), Qt::Key_F6,
                                               &TSOForm::drawerActionExecute);
    widgets(form).drawerAction->setToolTip(QStringLiteral("開啟收銀機"));
    widgets(form).saveAction =
        addFormAction(&form, "saveAction", QStringLiteral("儲存 F8"), Qt::Key_F8, &TSOForm::saveActionExecute);
    widgets(form).printAction =
        addFormAction(&form, "printAction", QStringLiteral("列印收據 F11"), Qt::Key_F11, &TSOForm::printActionExecute);
    widgets(form).cancelAction =
        addFormAction(&form, "cancelAction", QStringLiteral("取消 F12"), Qt::Key_F12, &TSOForm::cancelActionExecute);
}

void buildLineGrid(TSOForm& form)
{
    widgets(form).itemList = new StringGrid(&form);
    widgets(form).itemList->setObjectName(QStringLiteral("itemList"));
    // A click selects the whole line, which the line buttons act on.
    widgets(form).itemList->setSelectionKind(GridSelection::row);
}

// The line panel under the grid: barcode, quantity, stock and the line and package buttons.
void buildLinePanel(TSOForm& form)
{
    widgets(form).actionPanel = new QWidget(&form);
    widgets(form).actionPanel->setObjectName(QStringLiteral("actionPanel"));
    QWidget* panel = widgets(form).actionPanel;
    widgets(form).barcode = newEdit(panel, "barcode");
    makeUpperCase(widgets(form).barcode);
    widgets(form).quantity = newEdit(panel, "quantity", false, true);
    // A line's quantity starts at 1; resetForNextSale leaves whatever quantity the edit holds.
    widgets(form).quantity->setText(QStringLiteral("1"));
    makeUpperCase(widgets(form).quantity);
    widgets(form).remain = newEdit(panel, "remain", true, true);
    // This button runs insertItemAction, so F2 and a click both add the line.
    widgets(form).insertItemButton = actionButton(panel, "insertItemButton", widgets(form).insertItemAction);
    widgets(form).deleteItemButton = newButton(panel, "deleteItemButton", QStringLiteral("減"));
    widgets(form).deleteItemButton->setToolTip(QStringLiteral("減貨品"));
    widgets(form).updateItemButton = newButton(panel, "updateItemButton", QStringLiteral("改"));
    widgets(form).savePackage = newButton(panel, "savePackage", QStringLiteral("存"));
    widgets(form).loadPackage = newButton(panel, "loadPackage", QStringLiteral("取"));
    widgets(form).Label7 = newNamedLabel(panel, "Label7", QStringLiteral("貨品條碼:"));
    widgets(form).Label5 = newNamedLabel(panel, "Label5", QStringLiteral("數量:"));

    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(widgets(form).Label7);
    row->addWidget(widgets(form).barcode, 3);
    row->addWidget(widgets(form).Label5);
    row->addWidget(widgets(form).quantity, 1);
    row->addWidget(new QLabel(QStringLiteral("現存量:"), panel));
    row->addWidget(widgets(form).remain, 1);
    for (QPushButton* button : {widgets(form).insertItemButton, widgets(form).deleteItemButton,
                                widgets(form).updateItemButton, widgets(form).savePackage, widgets(form).loadPackage})
        row->addWidget(button);
}

QWidget* buildSaleTab(TSOForm& form)
{
    // The page has no parent until addTab takes it into the tab widget.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    widgets(form).category = new QComboBox(page);
    widgets(form).category->setObjectName(QStringLiteral("category"));
    widgets(form).addCat = newButton(page, "addCat", QStringLiteral("加入類別"));
    widgets(form).editCat = newButton(page, "editCat", QStringLiteral("更改類別"));
    widgets(form).deleteCat = newButton(page, "deleteCat", QStringLiteral("刪除類別"));
    widgets(form).id = newEdit(page, "id");
    makeUpperCase(widgets(form).id);
    widgets(form).transDate = new QDateTimeEdit(page);
    widgets(form).transDate->setObjectName(QStringLiteral("transDate"));
    widgets(form).transDate->setCalendarPopup(true);
    widgets(form).transDate->setDisplayFormat(dateTimeFormat());
    // Read-only; showTimeOf writes it from the date picker's time.
    widgets(form).timeEdit = newEdit(page, "timeEdit", true);
    widgets(form).totalCount = newEdit(page, "totalCount", true, true);
    widgets(form).payMethod = newEdit(page, "payMethod", true);

    auto* categoryRow = new QHBoxLayout;
    categoryRow->addWidget(widgets(form).category, 1);
    categoryRow->addWidget(widgets(form).addCat);
    categoryRow->addWidget(widgets(form).editCat);
    categoryRow->addWidget(widgets(form).deleteCat);
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(widgets(form).transDate, 1);
    dateRow->addWidget(widgets(form).timeEdit);
    auto* fields = new QFormLayout(page);
    fields->addRow(QStringLiteral("銷售類別:"), categoryRow);
    fields->addRow(QStringLiteral("銷售編號:"), widgets(form).id);
    fields->addRow(QStringLiteral("日期:"), dateRow);
    fields->addRow(QStringLiteral("總數量:"), widgets(form).totalCount);
    fields->addRow(QStringLiteral("收款方式:"), widgets(form).payMethod);
    return page;
}

QWidget* buildCustomerTab(TSOForm& form)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    widgets(form).customerId = newEdit(page, "customerId");
    // The button runs selectCustomerAction, the same handler as F3.
    widgets(form).selectButton = actionButton(page, "selectButton", widgets(form).selectCustomerAction);
    widgets(form).addCustomerButton = newButton(page, "addCustomerButton", QStringLiteral("加入"));
    widgets(form).customer = newEdit(page, "customer", true);
    widgets(form).address = new QPlainTextEdit(page);
    widgets(form).address->setObjectName(QStringLiteral("address"));
    widgets(form).address->setReadOnly(true);
    widgets(form).mark = newEdit(page, "mark", true, true);
    widgets(form).mark->setText(QStringLiteral("0"));
    widgets(form).telephone = newEdit(page, "telephone", true);

    auto* idRow = new QHBoxLayout;
    idRow->addWidget(widgets(form).customerId, 1);
    idRow->addWidget(widgets(form).selectButton);
    idRow->addWidget(widgets(form).addCustomerButton);
    auto* fields = new QFormLayout(page);
    fields->addRow(QStringLiteral("客戶編號:"), idRow);
    fields->addRow(QStringLiteral("客戶名稱:"), widgets(form).customer);
    fields->addRow(QStringLiteral("地址:"), widgets(form).address);
    fields->addRow(QStringLiteral("總值分:"), widgets(form).mark);
    fields->addRow(QStringLiteral("電話:"), widgets(form).telephone);
    return page;
}

QWidget* buildOtherTab(TSOForm& form)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    widgets(form).employeeId = newEdit(page, "employeeId");
    widgets(form).employee = newEdit(page, "employee", true);
    widgets(form).selectEmployeeButton = newButton(page, "selectEmployeeButton", QStringLiteral("選擇員工"));
    widgets(form).receiptType = new QComboBox(page);
    widgets(form).receiptType->setObjectName(QStringLiteral("receiptType"));
    // Index 0 and index 1 are the two printer kinds; copySetting chooses between them from
    // Setting.
    widgets(form).receiptType->addItems({QStringLiteral("POS 列印機"), QStringLiteral("A4 列印機")});
    widgets(form).printReceipt = new QCheckBox(QStringLiteral("自動列印收據"), page);
    widgets(form).printReceipt->setObjectName(QStringLiteral("printReceipt"));
    // Both discount edits start at "0"; dropSaleCustomer puts them back to that.
    widgets(form).discountPrice = newEdit(page, "discountPrice", false, true);
    widgets(form).discountPrice->setText(QStringLiteral("0"));
    widgets(form).discount = newEdit(page, "discount", false, true);
    widgets(form).discount->setText(QStringLiteral("0"));

    auto* employeeRow = new QHBoxLayout;
    employeeRow->addWidget(widgets(form).employeeId, 1);
    employeeRow->addWidget(widgets(form).employee, 2);
    employeeRow->addWidget(widgets(form).selectEmployeeButton);
    auto* discountRow = new QHBoxLayout;
    discountRow->addWidget(widgets(form).discount, 1);
    discountRow->addWidget(new QLabel(QStringLiteral("%"), page));
    auto* fields = new QFormLayout(page);
    fields->addRow(QStringLiteral("員工編號:"), employeeRow);
    fields->addRow(QStringLiteral("收據:"), widgets(form).receiptType);
    fields->addRow(QString(), widgets(form).printReceipt);
    fields->addRow(QStringLiteral("折扣金額:"), widgets(form).discountPrice);
    fields->addRow(QStringLiteral("折扣比例:"), discountRow);
    return page;
}

QWidget* buildRemarkTab(TSOForm& form)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet4"));
    widgets(form).remark = new QPlainTextEdit(page);
    widgets(form).remark->setObjectName(QStringLiteral("remark"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(widgets(form).remark);
    return page;
}

void buildTabs(TSOForm& form)
{
    // The tab order matters: index 0, the sale tab, is what resetForNextSale and the constructor
    // turn back to.
    widgets(form).PageControl1 = new QTabWidget(&form);
    widgets(form).PageControl1->setObjectName(QStringLiteral("PageControl1"));
    widgets(form).PageControl1->addTab(buildSaleTab(form), QStringLiteral("銷售資料"));
    widgets(form).PageControl1->addTab(buildCustomerTab(form), QStringLiteral("客戶資料"));
    widgets(form).PageControl1->addTab(buildOtherTab(form), QStringLiteral("其他資料"));
    widgets(form).PageControl1->addTab(buildRemarkTab(form), QStringLiteral("備註"));
}

// The totals beside the tabs; each starts as "0".
QFormLayout* buildTotals(TSOForm& form)
{
    widgets(form).orgAmount = newEdit(&form, "orgAmount", true, true);
    widgets(form).totalAmount = newEdit(&form, "totalAmount", true, true);
    widgets(form).receive = newEdit(&form, "receive", false, true);
    widgets(form).change = newEdit(&form, "change", true, true);
    // totalCount lives on the sale tab, so buildTabs must have run before this.
    for (QLineEdit* edit : {widgets(form).orgAmount, widgets(form).totalAmount, widgets(form).receive,
                            widgets(form).change, widgets(form).totalCount})
        edit->setText(QStringLiteral("0"));
    QFont big = form.font();
    // The four amounts are drawn at twice the form's point size and in bold, to be read from a
    // distance.
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    // A label, not a plain caption, so that clicking it can open the keypad through a
    // WidgetTrigger.
    widgets(form).Label16 = newNamedLabel(&form, "Label16", QStringLiteral("收取:"));
    auto* totals = new QFormLayout;
    totals->addRow(QStringLiteral("總額:"), widgets(form).orgAmount);
    totals->addRow(QStringLiteral("應收:"), widgets(form).totalAmount);
    totals->addRow(widgets(form).Label16, widgets(form).receive);
    totals->addRow(QStringLiteral("找贖:"), widgets(form).change);
    for (QLineEdit* edit :
         {widgets(form).orgAmount, widgets(form).totalAmount, widgets(form).receive, widgets(form).change})
        edit->setFont(big);
    return totals;
}

QHBoxLayout* buildButtons(TSOForm& form)
{
    widgets(form).saveButton = actionButton(&form, "saveButton", widgets(form).saveAction);
    widgets(form).saveButton->setAutoDefault(true); // Enter on the focused button saves
    widgets(form).cancelButton = actionButton(&form, "cancelButton", widgets(form).cancelAction);
    widgets(form).poPrint = actionButton(&form, "poPrint", widgets(form).printAction);
    widgets(form).helpButton = actionButton(&form, "helpButton", widgets(form).helpAction);
    // insertButton runs historyAction, so it and F4 both open the sale history.
    widgets(form).insertButton = actionButton(&form, "insertButton", widgets(form).historyAction);
    widgets(form).saleReportButton = actionButton(&form, "saleReportButton", widgets(form).reportAction);
    widgets(form).BitBtn1 = actionButton(&form, "BitBtn1", widgets(form).drawerAction);
    auto* row = new QHBoxLayout;
    for (QPushButton* button :
         {widgets(form).saveButton, widgets(form).cancelButton, widgets(form).poPrint, widgets(form).insertButton,
          widgets(form).saleReportButton, widgets(form).BitBtn1, widgets(form).helpButton})
        row->addWidget(button);
    return row;
}

void layOutForm(TSOForm& form, QFormLayout* totals, QHBoxLayout* buttons)
{
    auto* lower = new QHBoxLayout;
    // Beside the tabs, the totals take 2 parts of the width to their 3.
    lower->addWidget(widgets(form).PageControl1, 3);
    lower->addLayout(totals, 2);
    auto* layout = new QVBoxLayout(&form);
    // The line grid takes 3 parts of the height, against 2 for the tabs and totals.
    layout->addWidget(widgets(form).itemList, 3);
    layout->addWidget(widgets(form).actionPanel);
    layout->addLayout(lower, 2);
    layout->addLayout(buttons);
    form.resize(800, 600);
}

void connectHandlers(TSOForm& form)
{
    // Each of these handlers runs on its edit's Enter (returnPressed).
    const auto onEnter = [&form](QLineEdit* edit, void (TSOForm::*handler)()) {
        connectHandler(edit, &QLineEdit::returnPressed, &form, handler);
    };
    onEnter(widgets(form).barcode, &TSOForm::barcodeKeyPress);
    onEnter(widgets(form).customerId, &TSOForm::customerIdKeyPress);
    onEnter(widgets(form).employeeId, &TSOForm::employeeIdKeyPress);
    onEnter(widgets(form).discount, &TSOForm::discountKeyPress);
    onEnter(widgets(form).discountPrice, &TSOForm::discountPriceKeyPress);
    // Enter in any of the four amount edits settles the amount received.
    for (QLineEdit* edit :
         {widgets(form).receive, widgets(form).totalAmount, widgets(form).change, widgets(form).orgAmount})
        onEnter(edit, &TSOForm::receiveKeyPress);
    // Enter in the stock edit checks the quantity too and returns to the barcode.
    for (QLineEdit* edit : {widgets(form).quantity, widgets(form).remain})
        onEnter(edit, &TSOForm::quantityKeyPress);
    new WidgetTrigger(widgets(form).category, WidgetTrigger::On::enter, [&form] { form.categoryKeyPress(); });
    // activated fires only on the user's choice, never on setCurrentIndex, so code that sets the
    // box calls categoryChange itself.
    connectHandler(widgets(form).category, &QComboBox::activated, &form, &TSOForm::categoryChange);
    // Double-clicking a line edits it, as the "改" button does.
    connectHandler(widgets(form).itemList, &StringGrid::cellDoubleClicked, &form, &TSOForm::updateItemButtonClick);
    connectHandler(widgets(form).addCat, &QPushButton::clicked, &form, &TSOForm::addCatClick);
    connectHandler(widgets(form).editCat, &QPushButton::clicked, &form, &TSOForm::editCatClick);
    connectHandler(widgets(form).deleteCat, &QPushButton::clicked, &form, &TSOForm::deleteCatClick);
    connectHandler(widgets(form).addCustomerButton, &QPushButton::clicked, &form, &TSOForm::addCustomerButtonClick);
    connectHandler(widgets(form).selectEmployeeButton, &QPushButton::clicked, &form,
                   &TSOForm::selectEmployeeButtonClick);
    connectHandler(widgets(form).deleteItemButton, &QPushButton::clicked, &form, &TSOForm::deleteItemButtonClick);
    connectHandler(widgets(form).updateItemButton, &QPushButton::clicked, &form, &TSOForm::updateItemButtonClick);
    connectHandler(widgets(form).savePackage, &QPushButton::clicked, &form, &TSOForm::savePackageClick);
    connectHandler(widgets(form).loadPackage, &QPushButton::clicked, &form, &TSOForm::loadPackageClick);
    // Clicking a label opens the keypad for the edit beside it.
    new WidgetTrigger(widgets(form).Label16, WidgetTrigger::On::click, [&form] { form.Label16Click(); });
    new WidgetTrigger(widgets(form).Label7, WidgetTrigger::On::click, [&form] { form.Label7Click(); });
    new WidgetTrigger(widgets(form).Label5, WidgetTrigger::On::click, [&form] { form.Label5Click(); });
}

// The screens this build lacks: their keys and buttons are off, never a silent no-op.
void disableAbsentScreens(TSOForm& form)
{
    // The report button shares this action, so it is greyed out with it.
    widgets(form).reportAction->setEnabled(bool(screenOpeners().salesBrief));
}

// Captions and designed widths, then the stored widths; a first opening stores the designed ones. A stored
// width below 5 hides its column (the identifier column is stored as 1).
void setUpLineGrid(TSOForm& form)
{
    StringGrid& grid = *widgets(form).itemList;
    grid.setColCount(int(kLineColumns.size()));
    // Row 0 is the header; the lines are added below it.
    grid.setRowCount(1);
    for (int col = 0; col < int(kLineColumns.size()); ++col) {
        grid.setCell(col, 0, text16(kLineColumns[col].caption));
        grid.setColWidth(col, kLineColumns[col].width);
    }
    grid.alignRightAfter(kLastLeftColumn);

    const std::vector<ColWidth> stored = storedColWidths(kColWidthSaleLines);
    for (const ColWidth& row : stored)
        grid.setColWidth(row.col, row.width < kHiddenBelowWidth ? 0 : row.width);
    if (stored.empty())
        insertColWidths(kColWidthSaleLines, gridColWidths(grid));
}

// The hidden time text follows the picker whenever the date is set.
void showTimeOf(TSOForm& form)
{
    widgets(form).timeEdit->setText(timeText(widgets(form).transDate->time()));
}

// The line grid takes the table look of the A4 receipt when one is set up.
void applyReceiptTableLook(TSOForm& form)
{
    zorvoCursor<ReceiptSetup> setup(dbCursorViewOnly);
    if (setup.select() == 0)
        return;
    StringGrid& grid = *widgets(form).itemList;
    // A row height of 0 or less in the receipt setup keeps the grid's own row height.
    if (setup->tableHeight > 0)
        grid.setRowHeight(setup->tableHeight);
    grid.setFont(storedFont(setup->tableFont, logFontFromFont(grid.font())));
    GridColours colours = grid.colours();
    // Only the data text takes the stored colour, which is converted from its Windows colour
    // value; the other colours stay.
    colours.dataText = colourFromWindows(setup->tableColor);
    grid.setColours(colours);
}

} // namespace

int saleLineCount(const TSOForm& form)
{
    return int(form.basket.size());
}

void backToBarcode(TSOForm& form)
{
    // With the line panel hidden there is no barcode entry, so focus is left where it is.
    if (widgets(form).actionPanel->isHidden())
        return;
    if (form.isVisible())
        form.activateWindow(); // the window a closed dialog leaves behind takes the keys again
    widgets(form).barcode->setFocus();
}

double editNumber(const QLineEdit* edit)
{
    return textToFloat(edit->text().toStdString());
}

float editFloat(const QLineEdit* edit)
{
    const double number = editNumber(edit);
    // A number that a float cannot hold throws, with the text quoted in the message, so it is
    // never narrowed without notice.
    if (!fitsFloat(number))
        throw std::invalid_argument("'" + edit->text().toStdString() + "' 超出範圍.");
    return float(number);
}

void fillPaymentCategories(TSOForm& form)
{
    // The blocker keeps the box's signals quiet while it is refilled; payMethod is not updated
    // here, so callers clear it or call categoryChange.
    const QSignalBlocker quiet(widgets(form).category);
    fillCategoryCombo<SaleOrderCategory>(widgets(form).category);
}

TSOForm::TSOForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("SOForm"));
    setWindowTitle(QStringLiteral("銷售貨品表格"));
    // The order of steps matters: the actions come before the panels and buttons that reuse them,
    // and the tabs before the totals, which set totalCount.
    buildActions(*this);
    buildLineGrid(*this);
    buildLinePanel(*this);
    buildTabs(*this);
    QFormLayout* totals = buildTotals(*this);
    QHBoxLayout* buttons = buildButtons(*this);
    layOutForm(*this, totals, buttons);
    connectHandlers(*this);
    disableAbsentScreens(*this);

    // On an 800 × 600 screen the window opens maximised, since its designed size fills that
    // screen.
    if (QScreen* shown = screen(); shown && shown->geometry().size() == QSize(800, 600))
        setWindowState(windowState() | Qt::WindowMaximized);
    fillPaymentCategories(*this);
    setUpLineGrid(*this);
    saleCustomer = dbReference<Customer>();
    // A new screen is dated now; the save dates the sale again when it stores it.
    transDate->setDateTime(currentDateTime());
    showTimeOf(*this);
    // This comes after the other tab is built, since it sets printReceipt and receiptType.
    copySetting();
    categoriesChanged = false;
    shownSaleVoided = false;
    // The pole display starts at 0.
    showOnPoleDisplay(display_port, QByteArrayLiteral("0"), 1);
    // The signed-in employee is the default salesperson; removed, it leaves the sale with none.
    setSaleEmployee(currentEmployee);
    // The screen owns the picker, and the destructor deletes it.
    productPicker = nullptr;
    applyReceiptTableLook(*this);
    PageControl1->setCurrentIndex(0);
}

TSOForm::~TSOForm()
{
    // Deleting a null pointer does nothing, so a screen that never opened the picker is fine.
    delete productPicker;
}

void TSOForm::copySetting()
{
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    // Without a Setting row, the ports, the flags and the print count keep their default values.
    if (setting.select() == 0)
        return;
    cashier_port = setting->cashier_port;
    display_port = setting->display_port;
    priceDisplay = setting->priceDisplay;
    printCount = setting->printCount;
    allowNegative = setting->allowNegative;
    printReceipt->setChecked(setting->printReceipt);
    // An index outside the list leaves no receipt type chosen (-1).
    receiptType->setCurrentIndex(
        setting->receiptType >= 0 && setting->receiptType < receiptType->count() ? setting->receiptType : -1);
}

namespace {

QString shownText(double value)
{
    return QString::fromStdString(roundText(value));
}

void showPole(int1 port, const std::string& text, int lamp)
{
    showOnPoleDisplay(port, QByteArray::fromStdString(text), lamp);
}

// Takes the cashier to what the refusal is about, after its message.
void showRefusal(TSOForm& form, const SaleRefusal& refusal)
{
    showMessageBox(refusal.message, &form);
    // After the message, the cashier lands on the field at fault, and its tab is brought forward
    // first: each edit's parent widget is its tab page.
    switch (refusal.field) {
    case SaleRefusal::Field::discount:
        widgets(form).PageControl1->setCurrentWidget(widgets(form).discount->parentWidget());
        focusAndSelect(widgets(form).discount);
        break;
    case SaleRefusal::Field::numberTaken:
        focusAndSelect(widgets(form).id);
        break;
    case SaleRefusal::Field::remark:
        widgets(form).PageControl1->setCurrentWidget(widgets(form).remark->parentWidget());
        widgets(form).remark->setFocus();
        break;
    case SaleRefusal::Field::category:
        // No choice, or one another program removed or changed since the box was filled: the box lists the
        // categories as they are now, none chosen, and the cashier picks again.
        fillPaymentCategories(form);
        widgets(form).payMethod->clear();
        widgets(form).PageControl1->setCurrentWidget(widgets(form).category->parentWidget());
        widgets(form).category->setFocus();
        break;
    case SaleRefusal::Field::customer:
        widgets(form).PageControl1->setCurrentWidget(widgets(form).customerId->parentWidget());
        focusAndSelect(widgets(form).customerId);
        break;
    case SaleRefusal::Field::salesperson:
        widgets(form).PageControl1->setCurrentWidget(widgets(form).employeeId->parentWidget());
        focusAndSelect(widgets(form).employeeId);
        break;
    case SaleRefusal::Field::number:
    // A refusal about the number or the lines only shows its message.
    case SaleRefusal::Field::lines:
        break;
    }
}

// The lines as the display window shows a pushed sale: name, quantity and charged amount as the rows show them.
std::vector<DisplayLine> displayLines(const SaleBasket& basket)
{
    std::vector<DisplayLine> lines;
    // Quantities and amounts are formatted as the receipt formats them, so the display and the
    // roll receipt agree.
    for (const BasketLine& line : basket.lines())
        lines.push_back({fromBig5(line.name), QString::fromStdString(quantityText(line.quantity)),
                         QString::fromStdString(roundText(line.chargedAmount()))});
    return lines;
}

// Enables the save action again however the save ends, a conversion error included.
class SaveActionOff
{
public:
    // While the save runs, F8 and the save button cannot start a second save, for example during a
    // receipt's print dialog.
    explicit SaveActionOff(QAction* action) : m_action(action) { m_action->setEnabled(false); }
    ~SaveActionOff() { m_action->setEnabled(true); }
    // Copying is deleted so the action is enabled once, by the one owner.
    SaveActionOff(const SaveActionOff&) = delete;
    SaveActionOff& operator=(const SaveActionOff&) = delete;

private:
    QAction* m_action;
};

} // namespace

// The salesperson, the receipt type, the automatic printing, the quantity and the date stay.
void resetForNextSale(TSOForm& form)
{
    widgets(form).remark->clear();
    form.basket.clear();
    form.showBasket();
    if (widgets(form).category->count() > 0) {
        // The first category is chosen, and categoryChange is called by hand, since
        // setCurrentIndex does not emit activated.
        widgets(form).category->setCurrentIndex(0);
        form.categoryChange();
    }
    form.dropSaleCustomer();
    widgets(form).remain->clear();
    widgets(form).barcode->setFocus();
    // The pole display goes back to 0 for the next customer.
    showPole(form.display_port, "0", 1);
    widgets(form).PageControl1->setCurrentIndex(0);
}

// The receipts print before anything is stored; one commit then makes the sale, its lines and their stock
// changes, the till balance, the next number, the customer's total and the widths durable together (saveSale).
// An engine error on the way rolls the whole transaction back, which takes the sale's lines with it: the screen
// then starts an empty sale and the error is shown.
void TSOForm::saveActionExecute()
{
    // Outside sale state, with no stored sale loaded, the screen just closes with OK. A stored
    // sale closes only once its change is stored; a refusal keeps the screen open.
    if (!saleState()) {
        if (m_storedSale.getOid() == 0 || storeStoredSaleChange())
            done(QDialog::Accepted);
        return;
    }
    SaleDraft draft = saleDraft();
    // It is disabled only after the draft is read and stays off until this method returns, whether
    // it ends in a refusal, a throw or a finished save.
    SaveActionOff off(saveAction);
    // A refused draft has printed and stored nothing, and the screen keeps the sale for the
    // cashier to correct.
    if (const std::optional<SaleRefusal> refusal = settleSaleDraft(draft)) {
        showRefusal(*this, *refusal);
        return;
    }
    if (draft.numberProposed) // another till may have stored a sale under it: the receipts show the one settled
        proposeSaleNumber(textToInt(draft.number));
    draft.received = editFloat(receive);       // read once the checks passed: an amount that is no number throws
    transDate->setDateTime(currentDateTime()); // a sale is dated when it is saved
    showTimeOf(*this);
    // The draft takes the save time set just above, not the date that saleDraft read.
    draft.date = toDbDateTime(transDate->dateTime());
    // A local Setting only carries the two values that automaticReceiptCopies reads; nothing is
    // stored from it.
    Setting copies;
    copies.printReceipt = printReceipt->isChecked();
    copies.printCount = printCount;
    for (int copy = automaticReceiptCopies(copies); copy > 0; --copy)
        printSaleReceipt();
    // The number is read before proposeSaleNumber and resetForNextSale change the edit, so the
    // display shows the number of the sale just stored.
    const QString number = id->text();
    std::variant<StoredSale, SaleRefusal> saved;
    try {
        saved = saveSale(database, draft);
    } catch (...) {
        // On any throw the screen is emptied before the error goes on to be shown.
        resetForNextSale(*this);
        throw;
    }
    if (const SaleRefusal* refusal = std::get_if<SaleRefusal>(&saved)) {
        // A refusal at store time also keeps the screen, but its receipts have already been
        // printed.
        showRefusal(*this, *refusal);
        return;
    }
    const StoredSale& stored = std::get<StoredSale>(saved);
    // A number typed below the next one leaves the next one, and the text, as they are.
    if (stored.nextNumber)
        proposeSaleNumber(*stored.nextNumber);
    // basket still holds the sale's lines here; resetForNextSale empties it later.
    pushSaleToDisplay(displayLines(basket),
                      number + QStringLiteral(" 時間: ") + QString::fromStdString(timeToText(draft.date)));
    // The sale is stored whatever the backup does: a failed one has said so, and the screen moves on all the same
    // (its lines now belong to the stored sale).
    try {
        backupAfterSale(this);
    } catch (...) {
        resetForNextSale(*this);
        throw;
    }
    resetForNextSale(*this);
    database.commit(); // its reads end: the empty screen waits for the next sale without a lock
}

// Nothing was written while the screen waited (a member's prices are only shown): the change is stored here in one
// commit of its own, from the sale as it is stored now, and only while that is still the sale as loadSaleOrder read
// it. Any refusal stores nothing and keeps the screen with what was chosen.
bool TSOForm::storeStoredSaleChange()
{
    // The remark is checked first: text that Big5 cannot hold stops the change before anything is
    // built or written.
    const Big5Result remarkText = toBig5(remark->toPlainText());
    if (!remarkText.ok) {
        showMessageBox(big5RefusalText(remarkText), this);
        PageControl1->setCurrentWidget(remark->parentWidget());
        remark->setFocus();
        return false;
    }
    StoredSaleChange change;
    change.category = chosenCategory<SaleOrderCategory>(category);
    // With nothing chosen in the box, the name stays empty and only the record reference goes.
    if (category->currentIndex() >= 0)
        change.categoryName = category->currentText();
    change.customer = saleCustomer;
    change.customerCode = m_customerCode;
    change.employee = saleEmployee;
    change.employeeNumber = m_employeeNumber;
    change.remark = remarkText.bytes;
    // A discount text that gives no percentage leaves change.discount as it is by default.
    if (const std::optional<int> percentage = discountPercentage(discount->text().toStdString()))
        change.discount = int1(*percentage); // choosing a customer set it and priced the lines at it
    for (const BasketLine& line : basket.lines())
        change.prices.push_back({line.item, line.price});
    SaleWrite written = SaleWrite::stored;
    // The whole check and write run in one commit; a refusal comes back as the value written.
    zorvoCommitAction(database, [&] { written = applyStoredSaleChange(m_storedSale, m_seenSale, change); });
    switch (written) {
    case SaleWrite::stored:
        return true;
    case SaleWrite::changedElsewhere:
        showMessageBox(replacedRecordText(), this);
        return false;
    case SaleWrite::categoryGone:
        showRefusal(*this, {SaleRefusal::Field::category, kCategoryGoneText});
        return false;
    case SaleWrite::customerGone:
        showRefusal(*this, {SaleRefusal::Field::customer, kCustomerGoneText});
        return false;
    case SaleWrite::employeeGone:
        showRefusal(*this, {SaleRefusal::Field::salesperson, kEmployeeGoneText});
        return false;
    }
    // A value not listed above counts as not stored.
    return false;
}

SaleDraft TSOForm::saleDraft() const
{
    SaleDraft draft;
    draft.number = id->text().toStdString();
    // The number counts as proposed only while the edit still shows it; if "1024" was proposed and
    // the cashier typed "1030", this is false.
    draft.numberProposed = !m_proposedNumber.isEmpty() && id->text() == m_proposedNumber;
    draft.date = toDbDateTime(transDate->dateTime());
    draft.customer = saleCustomer;
    draft.customerCode = m_customerCode;
    draft.salesperson = saleEmployee;
    draft.salespersonNumber = m_employeeNumber;
    draft.category = chosenCategory<SaleOrderCategory>(category); // by its record, never by its place in the box
    if (category->currentIndex() >= 0)
        draft.categoryName = category->currentText();
    draft.discount = discount->text().toStdString();
    draft.remark = remark->toPlainText(); // the received amount is read by the save, after the checks
    for (const BasketLine& line : basket.lines())
        draft.lines.push_back(line.item);
    // The grid's present widths go with the draft, and the save stores them in the same commit.
    draft.colWidths = gridColWidths(*itemList);
    return draft;
}

namespace {

// The stored sale's lines into basket; a line that no longer exists is left out.
void basketOfStoredLines(SaleBasket& basket, const SaleOrder& sale)
{
    basket.clear();
    zorvoCursor<SaleItem> line(dbCursorViewOnly);
    for (size_t i = 0; i < sale.saleItems.length(); ++i) {
        const dbReference<SaleItem> ref = sale.saleItems[i];
        // A null reference, or a line removed since, is skipped.
        if (const SaleItem* item = ref.getOid() != 0 ? line.at(ref) : nullptr)
            basket.append(storedBasketLine(ref, *item));
    }
}

// Returns the customer's code (Big5); empty for one removed since.
std::string showStoredCustomer(TSOForm& form, dbReference<Customer> ref)
{
    zorvoCursor<Customer> customer(dbCursorViewOnly);
    const Customer* record = customer.at(ref);
    if (record == nullptr)
        return {};
    // The category's discount is shown whatever the membership's expiry; loadSaleOrder then
    // replaces it with the sale's stored discount.
    if (record->category.getOid() != 0) {
        zorvoCursor<CustomerCategory> category(dbCursorViewOnly);
        if (const CustomerCategory* kind = category.at(record->category))
            widgets(form).discount->setText(QString::number(kind->discount));
    }
    widgets(form).customerId->setText(fromBig5(record->id));
    widgets(form).customer->setText(fromBig5(record->name));
    widgets(form).address->setPlainText(fromBig5(record->address1) + QStringLiteral(" ") + fromBig5(record->address2) +
                                        QStringLiteral("\n") + fromBig5(record->address3) + QStringLiteral(" ") +
                                        fromBig5(record->address4));
    widgets(form).mark->setText(shownText(record->mark));
    widgets(form).telephone->setText(fromBig5(record->telephone));
    // The code is returned in its Big5 bytes, as it is held for the save's check.
    return record->id;
}

void showStoredCategory(TSOForm& form, dbReference<SaleOrderCategory> ref)
{
    chooseCategoryId(widgets(form).category, ref.getOid());
    // A category no longer in the box leaves nothing chosen and payMethod untouched.
    if (widgets(form).category->currentIndex() >= 0)
        form.categoryChange();
}

} // namespace

void TSOForm::loadSaleOrder(const SaleOrder& sale, dbReference<SaleOrder> ref)
{
    // The reference and the sale as seen here are kept, so storeStoredSaleChange can refuse when
    // the sale has changed since.
    m_storedSale = ref;
    m_seenSale = saleSeen(sale);
    showStoredCategory(*this, sale.category);
    id->setText(QString::number(sale.id));
    saleCustomer = sale.customer;
    // Cleared first, so a customer removed since leaves an empty code.
    m_customerCode.clear();
    if (saleCustomer.getOid() != 0)
        m_customerCode = showStoredCustomer(*this, saleCustomer);
    // getTime is read as seconds since the epoch.
    transDate->setDateTime(QDateTime::fromSecsSinceEpoch(sale.transDate.getTime()));
    showTimeOf(*this);
    // A null remark shows as empty.
    remark->setPlainText(fromBig5(sale.remark ? sale.remark : ""));
    basketOfStoredLines(basket, sale);
    m_storedReceive = sale.receive;
    // basket takes the stored received amount, so showBasket shows the stored change.
    basket.setReceived(sale.receive);
    showBasket();
    totalCount->setText(shownText(basket.count()));
    // This replaces the discount that showStoredCustomer set, with the one the sale was stored
    // with.
    discount->setText(QString::number(sale.discount));
    // Receipts printed for this sale are marked as cancelled when it was.
    shownSaleVoided = sale.cancel;
    // An employee removed since leaves the sale shown without a salesperson.
    setSaleEmployee(sale.employee);
}

void TSOForm::proposeSaleNumber(int4 number)
{
    // The text is remembered so saleDraft can tell whether the cashier has changed the number
    // since.
    m_proposedNumber = QString::number(number);
    id->setText(m_proposedNumber);
}

// A shortfall of up to one cent is accepted (the change then shows it); the comparison allows for the binary
// fractions of the two amounts, so that one cent short is accepted whatever the amounts are.
void TSOForm::receiveKeyPress()
{
    if (basket.takeReceived(editFloat(receive))) {
        showBasket();
        // The cash drawer opens only when the sale has lines.
        if (!basket.empty())
            openCashDrawer(cashier_port);
        // The pole display shows the change rounded as on screen.
        showPole(display_port, roundText(basket.change()), 4);
        // Focus goes to saveButton, whose auto-default lets the next Enter save.
        saveButton->setFocus();
        return;
    }
    showMessageBox(QStringLiteral("收取不能少於應收."), this);
    showBasket();
    receive->selectAll();
}

void TSOForm::cancelActionExecute()
{
    // done runs FormClose, which can still keep the screen open.
    done(QDialog::Rejected);
}

// Asks before an unsaved sale is dropped; anything but the OK result rolls the open transaction back, so that no
// line, stock change or customer added for the sale outlives it.
bool TSOForm::FormClose()
{
    // Confirmation is asked only in sale state with at least one line; a stored sale being changed
    // and an empty sale close without asking.
    if (saleState() && saleLineCount(*this) > 0 && !confirmBox(QStringLiteral("取消此單嗎?"), this))
        return false;
    // result() is the one done set just before calling FormClose.
    if (result() != QDialog::Accepted)
        database.rollback();
    showPole(display_port, "0", 1);
    return true;
}

void TSOForm::done(int result)
{
    // The result is set first because FormClose reads it to choose between rolling back and
    // keeping.
    setResult(result);
    if (!FormClose())
        return;
    FormDialog::done(result);
}

// The close box rejects, which passes done and FormClose; a refusal, or an error shown on the way, keeps the
// window open.
void TSOForm::closeEvent(QCloseEvent* event)
{
    if (!runGuarded(this, [&] { FormDialog::closeEvent(event); }))
        event->ignore();
}

void TSOForm::showEvent(QShowEvent* event)
{
    FormDialog::showEvent(event);
    // Only a screen in sale state puts the cursor on the barcode when it shows.
    if (saleState())
        barcode->setFocus();
}

bool TSOForm::saleState() const
{
    return !actionPanel->isHidden();
}

bool TSOForm::holdsOpenSale() const
{
    // It holds an open sale only when uncommitted changes wait in the database.
    return saleState() && database.hasChanges();
}

void TSOForm::quantityKeyPress()
{
    // Only a quantity that readFloat accepts lets the cashier go on to the barcode.
    if (!readFloat(quantity->text())) {
        showMessageBox(QStringLiteral("數量錯誤."), this);
        focusAndSelect(quantity);
        return;
    }
    focusAndSelect(barcode);
}

void TSOForm::categoryKeyPress()
{
    // Enter in the category box goes on to the customer code.
    customerId->setFocus();
}

// The browser commits or rolls back whatever it changes, so what the sale screen holds so far (a customer added
// for the coming sale) is committed first and never lost to a cancelled change there.
void TSOForm::historyActionExecute()
{
    // With lines on the screen it refuses, since the commit below would store them without their
    // sale.
    if (saleLineCount(*this) > 0) {
        showMessageBox(QStringLiteral("在銷售貨品後不能使用此功能."), this);
        return;
    }
    database.commit();
    // The browser opens with the customer code as typed.
    browseSaleHistory(this, customerId->text());
    if (saleState())
        focusAndSelect(barcode);
}

void TSOForm::reportActionExecute()
{
    // A hidden report button turns F5 into nothing too.
    if (saleReportButton->isHidden())
        return;
    if (saleLineCount(*this) > 0) {
        showMessageBox(QStringLiteral("在銷售貨品後不能使用此功能."), this);
        return;
    }
    // The opener may be absent in this build; the action is then disabled.
    if (screenOpeners().salesBrief)
        screenOpeners().salesBrief(this);
    if (saleState())
        focusAndSelect(barcode);
}

void TSOForm::drawerActionExecute()
{
    openCashDrawer(cashier_port);
}

void TSOForm::printActionExecute()
{
    printSaleReceipt();
    if (saleState())
        focusAndSelect(barcode);
}

void TSOForm::helpActionExecute()
{
    showHelpPage(QStringLiteral("sale"), this);
}

namespace {

// The keypad's number replaces the edit's text, and the edit's Enter then runs as if typed.
void keypadInto(TSOForm& form, QLineEdit* edit, void (TSOForm::*enter)())
{
    QString number;
    // A cancelled keypad leaves the edit as it was and runs nothing.
    if (!numPadBox(number, &form))
        return;
    edit->setText(number);
    (form.*enter)();
}

} // namespace

void TSOForm::Label16Click()
{
    keypadInto(*this, receive, &TSOForm::receiveKeyPress);
}

void TSOForm::Label7Click()
{
    keypadInto(*this, barcode, &TSOForm::barcodeKeyPress);
}

void TSOForm::Label5Click()
{
    keypadInto(*this, quantity, &TSOForm::quantityKeyPress);
}

namespace {

// Big5 of a shown text; the first text Big5 cannot hold is kept in refused.
std::string big5Of(const QString& text, Big5Result& refused)
{
    Big5Result result = toBig5(text);
    // refused is overwritten only while it still reports success, so the first text that fails is
    // the one kept; the bytes are returned either way.
    if (!result.ok && refused.ok)
        refused = result;
    return std::move(result.bytes);
}

QString saleDateText(const TSOForm& form)
{
    return dateTimeText(widgets(form).transDate->dateTime());
}

// The sale as the screen shows it, in Big5, with basket's lines. refused tells of a shown text (a typed sale number)
// with a character Big5 lacks.
RollReceiptSale rollReceiptSale(const TSOForm& form, const SaleBasket& basket, bool voided, Big5Result& refused)
{
    RollReceiptSale sale;
    sale.saleNumber = big5Of(widgets(form).id->text(), refused);
    sale.dateText = big5Of(dateTimeText(widgets(form).transDate->dateTime()), refused);
    sale.totalAmount = big5Of(widgets(form).totalAmount->text(), refused);
    sale.receive = big5Of(widgets(form).receive->text(), refused);
    sale.change = big5Of(widgets(form).change->text(), refused);
    sale.payMethod = big5Of(widgets(form).payMethod->text(), refused);
    sale.employee = big5Of(widgets(form).employee->text(), refused);
    sale.customer = big5Of(widgets(form).customer->text(), refused);
    sale.cancelled = voided;
    for (const BasketLine& line : basket.lines())
        sale.lines.push_back({line.code, line.name, quantityText(line.quantity), roundText(line.chargedAmount())});
    return sale;
}

A4Sale a4Sale(const TSOForm& form, bool voided)
{
    A4Sale sale;
    // The A4 receipt reads its lines straight from the screen's grid, so the widths and the
    // columns as shown go to the paper.
    sale.lines = widgets(form).itemList;
    sale.number = widgets(form).id->text();
    sale.customer = widgets(form).customer->text();
    sale.date = saleDateText(form);
    sale.voided = voided;
    sale.totals = {widgets(form).orgAmount->text(),    widgets(form).totalAmount->text(),
                   widgets(form).receive->text(),      widgets(form).change->text(),
                   widgets(form).payMethod->text(),    widgets(form).employee->text(),
                   widgets(form).remark->toPlainText()};
    return sale;
}

InvoiceLabels invoiceLabels(const TSOForm& form)
{
    const QDate date = widgets(form).transDate->dateTime().date();
    InvoiceLabels labels;
    labels.invoice_no = widgets(form).id->text();
    labels.date = dateText(date);
    labels.dayMonth = dayMonthText(date);
    // Only the year's last digit goes on the invoice; a year ending in 7 gives "7".
    labels.year = QString::number(date.year() % 10);
    labels.employee = widgets(form).employee->text();
    labels.customer_name = widgets(form).customer->text();
    labels.totalAmount = widgets(form).totalAmount->text();
    labels.payment = widgets(form).payMethod->text();
    labels.remark = widgets(form).remark->toPlainText();
    labels.totalQuantity = widgets(form).totalCount->text();
    return labels;
}

POSReceiptSetup rollSetup()
{
    zorvoCursor<POSReceiptSetup> setup(dbCursorViewOnly);
    // The stored roll-receipt setup is copied out; with none stored, the default setup is used.
    if (setup.select() > 0)
        return *setup.operator->();
    return defaultPOSReceiptSetup();
}

} // namespace

// One copy of the receipt of the sale shown: the roll receipt, the A4 receipt's pages, or the invoice.
void TSOForm::printSaleReceipt()
{
    // An empty sale prints nothing, and the cashier is told to enter lines first.
    if (basket.empty()) {
        showMessageBox(QStringLiteral("請先輸入銷售貨品."), this);
        return;
    }
    if (receiptType->currentIndex() == kReceiptA4) {
        printA4Receipt(this, a4Sale(*this, shownSaleVoided));
        return;
    }
    // Any receipt type other than the roll and A4 prints the invoice form.
    if (receiptType->currentIndex() != kReceiptRoll) {
        TReceiptFRForm invoice(this);
        invoice.printButtonClick(InvoiceData(itemList, invoiceLabels(*this)));
        return;
    }
    Big5Result refused;
    const RollReceiptSale sale = rollReceiptSale(*this, basket, shownSaleVoided, refused);
    // A shown text that Big5 cannot hold stops the roll receipt before anything is laid out.
    if (!refused.ok) {
        showMessageBox(big5RefusalText(refused), this);
        return;
    }
    const POSReceiptSetup setup = rollSetup();
    PrintCanvas canvas;
    layOutRollReceipt(canvas, setup, sale);
    const PrintStatus status = printReceiptCopy(canvas, setup);
    // A failed print is reported; the sale itself is not affected.
    if (status.failed())
        showMessageBox(printMessage(status), this);
}
