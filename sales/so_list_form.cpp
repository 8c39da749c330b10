#include "sales/so_list_form.h"

#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/connect_handler.h"
#include "platform/date_time_text.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "shop/date_text.h"
#include "shop/discount_price.h"
#include "shop/listed_record.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/referenced_name.h"
#include "shop/sale_amount.h"
#include "shop/sale_history.h"
#include "shop/till.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_query.h"
#include "ui/category_combo.h"
#include "ui/dialogs.h"
#include "ui/grid_screen.h"
#include "ui/screen_openers.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include <optional>
#include <string>

namespace {

constexpr int kAlignmentColumn = 5; // quantity, amount and the void mark right-aligned
constexpr int kNotVoided = 1;       // `cancel` items: "所有", "未注銷", "已注銷"
constexpr int kVoided = 2;
constexpr int kVoidColumn = 8; // "是" for a voided sale, "否" otherwise
const QString kVoidedMark = QStringLiteral("是");

// The sale number is compared as a whole number (letters list nothing) and the remark quoted; the category is the
// chosen record.
const std::vector<ListFilter>& saleFilters()
{
    static const std::vector<ListFilter> filters = {
        {"category", "類別:", FilterKind::category, "category", FilterJoin::narrows, false,
         &fillFilterCategories<SaleOrderCategory>},
        {"id", "編號:", FilterKind::wholeNumber, "id", FilterJoin::narrows, true},
        {"remark", "備註:", FilterKind::contains, "remark"},
    };
    return filters;
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// What the quantity and amount columns of a sale show.
struct SaleFigures
{
    real8 quantity = 0;
    real8 amount = 0;
};

SaleFigures saleFigures(const SaleOrder& sale)
{
    SaleFigures figures{0, saleAmount(sale)};
    zorvoCursor<SaleItem> line(dbCursorViewOnly);
    for (size_t i = 0; i < sale.saleItems.length(); ++i) {
        const dbReference<SaleItem> ref = sale.saleItems[i];
        if (const SaleItem* item = ref.getOid() != 0 ? line.at(ref) : nullptr)
            figures.quantity += item->quantity;
    }
    return figures;
}

// Code and name of the sale's customer; empty without one or for one removed since.
QString customerText(dbReference<Customer> ref)
{
    if (ref.getOid() == 0)
        return {};
    zorvoCursor<Customer> customer(dbCursorViewOnly);
    const Customer* record = customer.at(ref);
    return record ? fromBig5(record->id) + QStringLiteral(" ") + fromBig5(record->name) : QString();
}

QStringList saleRow(oid_t id, const SaleOrder& sale)
{
    const SaleFigures figures = saleFigures(sale);
    const QDate day = QDateTime::fromSecsSinceEpoch(sale.transDate.getTime()).date();
    return {QString::number(id),
            dateText(day) + QStringLiteral(" ") + text(timeToText(sale.transDate)),
            referencedName(sale.category),
            QString::number(sale.id),
            customerText(sale.customer),
            referencedName(sale.employee),
            text(quantityText(figures.quantity)),
            text(roundText(figures.amount)),
            sale.cancel ? kVoidedMark : QStringLiteral("否")};
}

// The words of the cashier at the till: the logged-in employee's, or every right while nobody is (the main menu
// is then open with every right).
PermissionWords cashierWords()
{
    if (currentEmployee.getOid() != 0) {
        zorvoCursor<Employee> employee(dbCursorViewOnly);
        if (const Employee* record = employee.at(currentEmployee))
            return permissionWordsOf(*record);
    }
    return kEveryPermissionWords;
}

} // namespace

TSOListForm::TSOListForm(QWidget* owner) : GridListForm(owner, kSaleListScreen, true)
{
    setObjectName(QStringLiteral("SOListForm"));
    setWindowTitle(QStringLiteral("銷售貨品列表"));
    buildActions();
    deleteAction->setText(QStringLiteral("注銷 F4"));
    deleteAction->setToolTip(QStringLiteral("注銷資料"));
    manageRecords();
    offerPrintAndExport();
    fillActionPanel({insertAction, updateAction, deleteAction, exportAction, printAction, helpAction, closeAction});
    buildFilters();
    setColumns({{QStringLiteral("ID"), 1},
                {QStringLiteral("日期"), 130},
                {QStringLiteral("類別"), 60},
                {QStringLiteral("編號"), 80},
                {QStringLiteral("客戶"), 100},
                {QStringLiteral("員工"), 100},
                {QStringLiteral("總數量"), 70},
                {QStringLiteral("總金額"), 90},
                {QStringLiteral("己注銷"), 50}},
               kAlignmentColumn);
    loadWidths();
    refreshList();
}

void TSOListForm::buildFilters()
{
    QHBoxLayout* bar = buildFilterBar(saleFilters());
    category = filterBox<QComboBox>("category");
    id = filterBox<QLineEdit>("id");
    remark = filterBox<QLineEdit>("remark");

    const QDate today = currentDateTime().date();
    fromDate = newDatePicker(this, "fromDate", today.addDays(-1));
    toDate = newDatePicker(this, "toDate", today);
    int at = 0;
    for (QWidget* widget : std::initializer_list<QWidget*>{new QLabel(QStringLiteral("日期:"), this), fromDate,
                                                           new QLabel(QStringLiteral("至"), this), toDate})
        bar->insertWidget(at++, widget);

    customer = newNamedEdit(this, "customer");
    makeUpperCase(customer);
    connectHandler(customer, &QLineEdit::returnPressed, this, &GridListForm::searchKeyPress);
    at = bar->indexOf(remark) - 1; // before the remark's label
    bar->insertWidget(at, new QLabel(QStringLiteral("客戶:"), this));
    bar->insertWidget(at + 1, customer);

    cancel = new QComboBox(this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->addItems({QStringLiteral("所有"), QStringLiteral("未注銷"), QStringLiteral("已注銷")});
    cancel->setCurrentIndex(0);
    connectHandler(cancel, &QComboBox::activated, this, &GridListForm::searchButtonClick);
    at = bar->indexOf(searchButton);
    bar->insertWidget(at, new QLabel(QStringLiteral("注銷:"), this));
    bar->insertWidget(at + 1, cancel);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    statusPanel = new QLabel(StatusBar1);
    statusPanel->setObjectName(QStringLiteral("statusPanel"));
    StatusBar1->addWidget(statusPanel, 1);
    layout()->addWidget(StatusBar1);
}

void TSOListForm::queryList()
{
    refreshList();
}

// Typed texts reach the condition quoted, the sale number as a number of our own reading, the dates and the
// category as numbers of the program's own; so no typed text changes what the condition does.
void TSOListForm::refreshList()
{
    std::string filters;
    bool findsNothing = false;
    std::string code;
    if (!filterCondition(filters, findsNothing) || !filterText(customer, code))
        return;
    ListedRows rows;
    if (!findsNothing) {
        std::string narrowing = filters;
        const auto narrow = [&narrowing](const std::string& piece) {
            narrowing += (narrowing.empty() ? "" : " and ") + piece;
        };
        if (!code.empty())
            narrow("customer!=null and customer.id=" + dbQuoteText(code));
        if (cancel->currentIndex() == kNotVoided)
            narrow("cancel=false");
        else if (cancel->currentIndex() == kVoided)
            narrow("cancel=true");
        // The date range leads, so that the date index selects and the rest only filters what it found.
        std::string condition = dayRangeCondition(fromDate->date(), toDate->date());
        if (!narrowing.empty())
            condition += " and (" + narrowing + ")";
        rows = selectRows<SaleOrder>(condition + " order by transDate.stamp desc");
    }
    const size_t count = rows.ids.size();
    showRecords(std::move(rows), &saleRow);
    statusPanel->setText(QStringLiteral("顯示貨品數量: ") + QString::number(count));
}

void TSOListForm::gridDblClick(int, int)
{
    updateActionExecute();
}

void TSOListForm::updateActionExecute()
{
    if (updateAction->isEnabled())
        changeSelectedRecord();
}

// The sale screen shows the stored sale and, at its save, stores the change itself, from the sale as stored then
// and only while it is as the screen read it. The row must still name the sale the list showed.
oid_t TSOListForm::editRecord(oid_t saleId)
{
    const auto& open = screenOpeners().storedSale;
    const dbReference<SaleOrder> ref(saleId);
    if (!open || !isListedSale(ref))
        return 0;
    PermissionWords words;
    words.permission = permission;
    words.updatePermission = updatePermission;
    return open(this, ref, words) ? saleId : 0;
}

std::optional<SaleIdentity> TSOListForm::listedIdentity(dbReference<SaleOrder> ref) const
{
    const std::optional<ListedKey> key = selectedKey(ref.getOid());
    if (!key)
        return std::nullopt;
    return SaleIdentity{int4(key->number), key->time};
}

// A row whose sale another program removed, or replaced under its id, since the list was read says so.
bool TSOListForm::isListedSale(dbReference<SaleOrder> ref)
{
    const std::optional<SaleIdentity> listed = listedIdentity(ref);
    zorvoCursor<SaleOrder> cursor(dbCursorViewOnly);
    const SaleOrder* sale = cursor.at(ref);
    if (sale != nullptr && listed && saleIdentity(*sale) == *listed)
        return true;
    showMessageBox(replacedRecordText(), this);
    return false;
}

void TSOListForm::insertActionExecute()
{
    if (pickMode() || !insertAction->isEnabled())
        return;
    const auto& open = screenOpeners().newSaleFromList;
    if (open && open(this, permission, chosenCategoryId(category))) {
        fillFilterCategories<SaleOrderCategory>(category);
        category->setCurrentIndex(0);
    }
    refreshList();
    database.commit();
}

// The key acts on the void state the row shows: a sale another program voided, or restored, since the row was shown
// is shown as it is now and the user told, and nothing is asked. The question is asked with no transaction open;
// the void or its undoing is then one commit, or nothing when the sale is no longer the one asked about, in the state
// the question named.
void TSOListForm::deleteActionExecute()
{
    if (pickMode() || !deleteAction->isEnabled())
        return;
    const dbReference<SaleOrder> ref(selectedId());
    if (ref.getOid() == 0) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    if (!isListedSale(ref))
        return;
    const bool voided = grid->cell(kVoidColumn, grid->selectedRow()) == kVoidedMark;
    SaleIdentity asked;
    bool voidedNow = false;
    {
        zorvoCursor<SaleOrder> cursor(dbCursorViewOnly);
        const SaleOrder* sale = cursor.at(ref);
        voidedNow = sale->cancel;
        asked = saleIdentity(*sale);
    }
    database.commit();
    if (voidedNow != voided) {
        grid->refreshRows();
        database.commit(); // the rows' reads end before the message waits
        showMessageBox(replacedRecordText(), this);
        return;
    }
    const QString number = QString::number(asked.number);
    const QString question = voided ? QStringLiteral("銷售編號 '") + number + QStringLiteral("'已注銷, 取消注銷嗎?.")
                                    : QStringLiteral("注銷銷售編號 '") + number + QStringLiteral("' 嗎?");
    if (!confirmBox(question, this))
        return;
    SaleWrite written = SaleWrite::changedElsewhere;
    zorvoCommitAction(database, [&] { written = setSaleVoided(ref, asked, !voided); });
    if (written == SaleWrite::stored)
        openTillDrawer();
    else
        showMessageBox(replacedRecordText(), this);
    refreshList();
    database.commit();
}

QString TSOListForm::printTotalsLine()
{
    double quantity = 0;
    double amount = 0;
    for (int row = 1; row < grid->rowCount(); ++row) {
        quantity += tryTextToFloat(grid->cell(6, row).toStdString()).value_or(0);
        amount += tryTextToFloat(grid->cell(7, row).toStdString()).value_or(0);
    }
    return periodLine(dateText(fromDate->date()), dateText(toDate->date())) + QStringLiteral("   總數量: ") +
           text(quantityText(quantity)) + QStringLiteral("   總金額: ") + text(roundText(amount));
}

void TSOListForm::printList()
{
    printGridScreen(kSaleListScreen, *grid, {windowTitle(), {}, printTotalsLine()}, this);
}

void TSOListForm::exportList()
{
    exportGridScreen(kSaleListScreen, *grid, this, SheetRows::dataOnly);
}

void browseSaleHistory(QWidget* owner, const QString& customerCode)
{
    TSOListForm list(owner);
    list.customer->setText(customerCode);
    list.cancel->setCurrentIndex(kNotVoided);
    list.actionPanel->hide();
    const PermissionWords words = cashierWords();
    list.permission = words.permission;
    list.updatePermission = words.updatePermission;
    list.setRecordRights(listRecordRights(words, kListSales));
    list.refreshList();
    list.exec();
}

void openSaleList(QWidget* owner, const PermissionWords& words, const RecordRights& rights)
{
    TSOListForm list(owner);
    list.permission = words.permission;
    list.updatePermission = words.updatePermission;
    list.setRecordRights(rights);
    list.exec();
}
