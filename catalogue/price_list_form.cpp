/*
 * Shows the product price list dialog. It has a row of actions with the amount box, a filter panel
 * with a category choice and four from/to range boxes, a grid of products and a status bar holding
 * the totals line. queryPriceList turns the filters into a condition through priceListCondition
 * and refills the grid from a view-only product cursor. It keeps each listed product in m_listed
 * in row order, so grid row n (row 0 is the header) matches entry n-1. The change action maps the
 * selected rows back through m_listed, hands those products to changeSalePrices, then reruns the
 * search so the grid shows the stored values.
 */
#include "catalogue/price_list_form.h"

#include "platform/big5.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "shop/catalogue_writes.h"
#include "shop/field_number.h"
#include "shop/number_text.h"
#include "shop/permissions.h"
#include "shop/price_list.h"
#include "shop/records.h"
#include "shop/referenced_name.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"
#include "ui/grid_screen.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// One grid column: its header text and its width.
struct Column
{
    const char* title;
    int width;
};

// The eleven columns in display order: an entry's index is the grid column it fills, and rowTexts
// must return its texts in this same order. The ID column is given width 1.
const Column kColumns[] = {
    {"ID", 1},    {"類別", 70},   {"名稱", 150},    {"單位", 40},     {"採購金額", 60}, {"銷售金額", 60},
    {"利潤", 60}, {"總存量", 60}, {"總採購額", 60}, {"總銷售額", 60}, {"總利潤", 60},
};
// Columns 0 to 3 (id, category, name, unit) are text; the numeric columns after this one are
// aligned right.
constexpr int kLastLeftColumn = 3;
// The column updateActionExecute reads to name a product in its messages.
constexpr int kNameColumn = 2;

// Profit is price minus cost, and the three stock values multiply the total quantity by cost,
// price and profit. Example: cost 8, price 10 and stock 5 give profit 2 and stock values 40, 50
// and 10.
QStringList rowTexts(oid_t id, const Product& product)
{
    // The products below are computed on these double copies.
    const double cost = product.averagePrice;
    const double price = product.salePrice;
    const double stock = product.totalQuantity;
    return {QString::number(id),
            referencedName(product.category),
            fromBig5(product.name),
            referencedName(product.unit),
            QString::fromStdString(roundText(cost)),
            QString::fromStdString(roundText(price)),
            QString::fromStdString(roundText(price - cost)),
            QString::fromStdString(quantityText(stock)),
            QString::fromStdString(roundText(stock * cost)),
            QString::fromStdString(roundText(stock * price)),
            QString::fromStdString(roundText(stock * (price - cost)))};
}

} // namespace

// Order matters: the grid and totals label must exist before queryPriceList fills them.
// fillCategories runs before the first query, so the search starts with index 0, "所有", which adds
// no category filter.
TPriceListForm::TPriceListForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("PriceListForm"));
    setWindowTitle(QStringLiteral("貨品價格列表"));
    actionPanel = new QWidget(this);
    actionPanel->setObjectName(QStringLiteral("actionPanel"));
    buildActions(actionPanel);
    auto* filters = new QWidget(this);
    buildFilters(filters);
    grid = new StringGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setSelectionKind(GridSelection::rows);
    // Row 0 of the grid is the header row that holds the titles; data rows start at 1.
    grid->setColCount(int(std::size(kColumns)));
    for (int col = 0; col < int(std::size(kColumns)); ++col) {
        grid->setCell(col, 0, QString::fromUtf8(kColumns[col].title));
        grid->setColWidth(col, kColumns[col].width);
    }
    grid->alignRightAfter(kLastLeftColumn);
    // The status bar holds only totalsPanel, stretched across its width.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    totalsPanel = new QLabel(StatusBar1);
    totalsPanel->setObjectName(QStringLiteral("totalsPanel"));
    StatusBar1->addWidget(totalsPanel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(actionPanel);
    layout->addWidget(filters);
    layout->addWidget(grid, 1);
    layout->addWidget(StatusBar1);
    fillCategories();
    queryPriceList();
    // The dialog opens maximized.
    setWindowState(windowState() | Qt::WindowMaximized);
}

// The amount box starts at "0", which updateActionExecute refuses as no amount, so a change needs
// a typed value.
void TPriceListForm::buildActions(QWidget* panel)
{
    updatePrice = newNamedEdit(panel, "updatePrice", QStringLiteral("0"));
    updateAction = addFormAction(this, "updateAction", QStringLiteral("更改 F3"), Qt::Key_F3,
                                 &TPriceListForm::updateActionExecute);
    updateAction->setToolTip(QStringLiteral("更改資料"));
    exportAction = addFormAction(this, "exportAction", QStringLiteral("輸出 F5"), Qt::Key_F5,
                                 &TPriceListForm::exportActionExecute);
    exportAction->setToolTip(QStringLiteral("輸出資料"));
    printAction = addFormAction(this, "printAction", QStringLiteral("列印 F11"), Qt::Key_F11,
                                &TPriceListForm::printActionExecute);
    printAction->setToolTip(QStringLiteral("列印資料"));
    helpAction =
        addFormAction(this, "helpAction", QStringLiteral("說明 F1"), Qt::Key_F1, &TPriceListForm::helpActionExecute);
    closeAction = addFormAction(this, "closeAction", QStringLiteral("關閉 F12"), Qt::Key_F12,
                                &TPriceListForm::closeActionExecute);
    auto* row = new QHBoxLayout(panel);
    row->addWidget(new QLabel(QStringLiteral("更改銷售金額:"), panel));
    row->addWidget(updatePrice);
    // The panel's buttons are made from the actions in this order.
    for (QAction* action : {updateAction, exportAction, printAction, helpAction, closeAction})
        row->addWidget(newActionButton(panel, action));
    row->addStretch();
}

// The names and boxes tables are indexed alike as [range][from, to]. The range order (purchase,
// sale, quantity, profit) must match rangeBox and the filter's ranges.
void TPriceListForm::buildFilters(QWidget* panel)
{
    category = new QComboBox(panel);
    category->setObjectName(QStringLiteral("category"));
    const char* names[4][2] = {{"purchaseFrom", "purchaseTo"},
                               {"saleFrom", "saleTo"},
                               {"quantityFrom", "quantityTo"},
                               {"profitFrom", "profitTo"}};
    QLineEdit** boxes[4][2] = {
        {&purchaseFrom, &purchaseTo}, {&saleFrom, &saleTo}, {&quantityFrom, &quantityTo}, {&profitFrom, &profitTo}};
    const QString labels[4] = {QStringLiteral("採購金額由:"), QStringLiteral("銷售金額由:"), QStringLiteral("現存量:"),
                               QStringLiteral("利潤由:")};
    auto* layout = new QGridLayout(panel);
    layout->addWidget(new QLabel(QStringLiteral("類別:"), panel), 0, 0);
    layout->addWidget(category, 0, 1);
    for (int r = 0; r < 4; ++r) {
        *boxes[r][0] = newNamedEdit(panel, names[r][0]);
        *boxes[r][1] = newNamedEdit(panel, names[r][1]);
        // Ranges 0 and 1 share grid row 1, and ranges 2 and 3 share row 2; even ranges use columns
        // 0 to 3, odd ones 4 to 7. Example r = 3: row 2, label in column 4, from box 5, "至" 6, to
        // box 7.
        layout->addWidget(new QLabel(labels[r], panel), 1 + r / 2, (r % 2) * 4);
        layout->addWidget(*boxes[r][0], 1 + r / 2, (r % 2) * 4 + 1);
        layout->addWidget(new QLabel(QStringLiteral("至"), panel), 1 + r / 2, (r % 2) * 4 + 2);
        layout->addWidget(*boxes[r][1], 1 + r / 2, (r % 2) * 4 + 3);
    }
    // The search and select-all buttons sit on row 0, beside the category combo.
    searchButton = newNamedButton(panel, "searchButton", QStringLiteral("尋找"));
    selectAllAction = addFormAction(this, "selectAllAction", QStringLiteral("全選 Ctrl-A"),
                                    QKeySequence(Qt::CTRL | Qt::Key_A), &TPriceListForm::selectAllActionExecute);
    layout->addWidget(searchButton, 0, 2);
    layout->addWidget(newActionButton(panel, "selectAllButton", selectAllAction), 0, 3);
    connectHandler(searchButton, &QPushButton::clicked, this, &TPriceListForm::searchButtonClick);
}

// Index 0 means every category; the stored names follow in cursor order. The change handler is
// connected only after the first item and index 0 are set, so filling the combo starts no search.
void TPriceListForm::fillCategories()
{
    category->addItem(QStringLiteral("所有"));
    zorvoCursor<ProductCategory> categories(dbCursorViewOnly);
    // With no stored category, select() returns 0 and the do/while is skipped.
    if (categories.select() > 0) {
        do
            category->addItem(fromBig5(categories->name));
        while (categories.next() != nullptr);
    }
    category->setCurrentIndex(0);
    connectHandler(category, &QComboBox::currentIndexChanged, this, &TPriceListForm::categoryChange);
}

// range must be 0 to 3, in buildFilters' order; from true gives the lower box.
QLineEdit* TPriceListForm::rangeBox(int range, bool from) const
{
    QLineEdit* const boxes[4][2] = {
        {purchaseFrom, purchaseTo}, {saleFrom, saleTo}, {quantityFrom, quantityTo}, {profitFrom, profitTo}};
    return boxes[range][from ? 0 : 1];
}

void TPriceListForm::queryPriceList()
{
    PriceListFilter filter;
    if (category->currentIndex() > 0)
        filter.categoryName = toBig5(category->currentText()).bytes;
    // The boxes are passed as raw text; priceListCondition parses them and reports the first bad
    // one.
    for (int r = 0; r < 4; ++r)
        filter.ranges[size_t(r)] = {rangeBox(r, true)->text(), rangeBox(r, false)->text()};
    const PriceListCondition condition = priceListCondition(filter);
    // The grid and m_listed are emptied first, so a refused range leaves no rows that map to
    // products of an older search.
    grid->setRowCount(1);
    m_listed = {};
    // badRange names the range whose box was refused, and badFromBox tells which of its two boxes
    // gets the focus.
    if (condition.badRange >= 0) {
        showTotals(0, 0, 0, 0);
        showMessageBox(condition.message, this);
        focusAndSelect(rangeBox(condition.badRange, condition.badFromBox));
        return;
    }
    double quantity = 0, cost = 0, sale = 0;
    int rows = 0;
    zorvoCursor<Product> products(dbCursorViewOnly);
    // An empty condition selects every product.
    const uint32_t found = condition.text.empty() ? products.select() : products.select(condition.text.c_str());
    if (found > 0) {
        do {
            const Product& product = *products.operator->();
            grid->addRow(rowTexts(products.currentId().getOid(), product));
            // m_listed.add follows addRow, which keeps data row n tied to m_listed entry n-1.
            m_listed.add(products);
            quantity += product.totalQuantity;
            // The totals repeat rowTexts' formulas on the stored fields: quantity times cost and
            // quantity times price.
            cost += product.totalQuantity * product.averagePrice;
            sale += product.totalQuantity * double(product.salePrice);
            ++rows;
        } while (products.next() != nullptr);
    }
    showTotals(rows, quantity, cost, sale);
    // The commit ends the read, so nothing is held while the dialog waits for input.
    database.commit();
}

// Profit is sale minus cost: rows 2, quantity 5, cost 40 and sale 50 show a profit of 10.
void TPriceListForm::showTotals(int rows, double quantity, double cost, double sale)
{
    totalsPanel->setText(QStringLiteral("貨品資料: ") + QString::number(rows) + QStringLiteral("   總數量: ") +
                         QString::fromStdString(quantityText(quantity)) + QStringLiteral("   總採購金額: ") +
                         QString::fromStdString(roundText(cost)) + QStringLiteral("   總銷售金額: ") +
                         QString::fromStdString(roundText(sale)) + QStringLiteral("   總利潤: ") +
                         QString::fromStdString(roundText(sale - cost)));
}

void TPriceListForm::searchButtonClick()
{
    queryPriceList();
}

// Runs on every index change, so choosing a category searches at once.
void TPriceListForm::categoryChange()
{
    queryPriceList();
}

// Shows the message and returns the focus to the amount box with its text selected.
void TPriceListForm::refuseAmount(const QString& message)
{
    showMessageBox(message, this);
    focusAndSelect(updatePrice);
}

// The prices change together through changeSalePrices: a refusal changes nothing. Only the products the rows
// showed change; one removed or replaced under its id meanwhile is named, and the list shows what is stored now.
void TPriceListForm::updateActionExecute()
{
    // F3 reaches here even when openPriceList disabled the action for lack of permission, so it
    // returns with no effect.
    if (!updateAction->isEnabled())
        return;
    // readNumber gives nothing when the text is not a number.
    const std::optional<double> amount = readNumber(updatePrice->text());
    if (!amount)
        return refuseAmount(QStringLiteral("更改銷售金額必須是數值."));
    // A zero amount would change nothing; a positive amount raises the prices and a negative one
    // lowers them.
    if (nearlyEqual(*amount, 0))
        return refuseAmount(QStringLiteral("請輸入更改銷售金額, 正數代表加價, 負數代表減價."));
    const std::vector<int> rows = grid->selectedRows();
    if (rows.empty()) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    if (!confirmBox(QStringLiteral("更改 ") + QString::number(rows.size()) + QStringLiteral(" 個貨品的銷售金額嗎?"),
                    this))
        return;
    ListedRows products;
    QStringList names; // as the rows show them
    // Grid row r maps to m_listed entry r-1: row 3 gives entry 2. The id and key are copied
    // together so changeSalePrices can tell a record replaced under the same id.
    for (int row : rows) {
        products.ids.push_back(m_listed.ids[size_t(row - 1)]);
        products.keys.push_back(m_listed.keys[size_t(row - 1)]);
        // Names are taken from the grid, so a message can name a product that is no longer stored.
        names << grid->cell(kNameColumn, row);
    }
    const PriceChange change = changeSalePrices(database, products, *amount);
    // belowZero picks the message for a price that would fall under 0; any other refusal is
    // reported as out of range.
    if (const std::optional<PriceChangeRefusal>& refusal = change.refusal) {
        showMessageBox(QStringLiteral("貨品 '") + fromBig5(refusal->productName) +
                           (refusal->belowZero ? QStringLiteral("' 的銷售金額不能少於0.")
                                               : QStringLiteral("' 的銷售金額超出範圍.")),
                       this);
        // No search is rerun, because a refusal stored nothing.
        return;
    }
    // The list is reloaded before the message, so the grid already shows the stored prices.
    queryPriceList();
    if (!change.leftOut.empty()) {
        QStringList left;
        // leftOut holds indexes into the selected products, in the same order as names. leftOut
        // {1} names the second selected row.
        for (size_t i : change.leftOut)
            left << QStringLiteral("'") + names[qsizetype(i)] + QStringLiteral("'");
        showMessageBox(replacedRecordText() + QStringLiteral(", 銷售金額沒有更改: ") + left.join(QStringLiteral(", ")),
                       this);
    }
}

void TPriceListForm::selectAllActionExecute()
{
    grid->selectAllRows();
}

// The totals line is the printed header's third line, so the paper says what the list adds up to.
void TPriceListForm::printActionExecute()
{
    // The header is the window title, an empty second line, and the totals line.
    printGridScreen(kPriceListScreen, *grid, {windowTitle(), {}, totalsPanel->text()}, this);
}

void TPriceListForm::exportActionExecute()
{
    // kPriceListScreen identifies this screen to the shared export, print and help routines.
    exportGridScreen(kPriceListScreen, *grid, this);
}

void TPriceListForm::helpActionExecute()
{
    helpGridScreen(kPriceListScreen);
}

void TPriceListForm::closeActionExecute()
{
    // Every close rejects, so the dialog's result is Cancel.
    reject();
}

bool openPriceList(QWidget* owner, int4 updatePermission)
{
    // The constructor has already run the first search; the permission gates only the price
    // change.
    TPriceListForm form(owner);
    form.updateAction->setEnabled(hasPermission(updatePermission, kListProducts));
    return form.exec() == QDialog::Accepted;
}
