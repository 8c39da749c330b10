/*
 * Runs the cash list. It queries Cash records over the picked days, optionally narrowed by remark,
 * shows one grid row per movement, and adds, changes or deletes movements through TCashForm.
 * GridListForm drives the flow: queryList and refreshList refill the grid, editRecord and
 * removeRecord write inside the edit session, and recordsCommitted shows the new balance and opens
 * the drawer. Each write moves the till with the matching sign: a new amount in, an old amount
 * back out.
 */
#include "sales/cash_list_form.h"

#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/grid.h"
#include "sales/cash_form.h"
#include "shop/listed_record.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/till.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"

#include <QAction>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// Columns after this index are right-aligned. With six columns, only index 5, the amount,
// qualifies.
constexpr int kAlignmentColumn = 4; // only the amount right-aligned
// Index 1 is the date. Its cell names the movement in the delete question.
constexpr int kDateColumn = 1;
// The opening range runs from 30 days before today up to today.
constexpr int kDaysBack = 30;

// The remark is matched literally, quoted: no typed text changes what the condition does.
const std::vector<ListFilter>& cashFilters()
{
    static const std::vector<ListFilter> filters = {
        {"remark", "備註:", FilterKind::contains, "remark"},
    };
    return filters;
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// Builds one row: id, date, employee number and name, remark, amount. A movement with employee oid
// 0, or whose employee record cannot be found, shows both employee cells blank.
QStringList cashRow(oid_t id, const Cash& movement)
{
    QString number;
    QString name;
    if (movement.employee.getOid() != 0) {
        zorvoCursor<Employee> employee(dbCursorViewOnly);
        if (const Employee* record = employee.at(movement.employee)) {
            number = QString::number(record->id);
            name = fromBig5(record->name);
        }
    }
    // Only the local day of the stored time is shown.
    const QDate day = QDateTime::fromSecsSinceEpoch(movement.transDate.getTime()).date();
    return {
        QString::number(id), dateText(day), number, name, fromBig5(movement.remark), text(moneyText(movement.amount))};
}

// The logged-in employee in the dialog's employee boxes; nothing while nobody is logged in.
void showLoggedInEmployee(TCashForm& form)
{
    // Oid 0 means nobody is logged in, so the boxes stay empty.
    if (currentEmployee.getOid() == 0)
        return;
    zorvoCursor<Employee> employee(dbCursorViewOnly);
    if (const Employee* record = employee.at(currentEmployee))
        form.showEmployee(*record);
}

} // namespace

TCashListForm::TCashListForm(QWidget* owner) : GridListForm(owner, kCashListScreen, true)
{
    setObjectName(QStringLiteral("CashListForm"));
    setWindowTitle(QStringLiteral("現金管理列表"));
    buildActions();
    manageRecords();
    queryAfterChange(); // a new date may move the row, or take it out of the range
    offerPrintAndExport();
    fillActionPanel({insertAction, updateAction, deleteAction, printAction, helpAction, closeAction});
    buildFilters();
    // The ID column is 1 wide, so the record id travels with the row without being seen.
    setColumns({{QStringLiteral("ID"), 1},
                {QStringLiteral("日期"), 100},
                {QStringLiteral("員工編號"), 80},
                {QStringLiteral("員工名稱"), 100},
                {QStringLiteral("備註"), 300},
                {QStringLiteral("金額"), 100}},
               kAlignmentColumn);
    // The balance is set here before the first refresh. After that, only recordsCommitted updates
    // it.
    balance->setText(text(moneyText(tillBalance())));
    loadWidths();
    refreshList();
}

void TCashListForm::buildFilters()
{
    QHBoxLayout* bar = buildFilterBar(cashFilters());
    remark = filterBox<QLineEdit>("remark");
    const QDate today = currentDateTime().date();
    toDate = newDatePicker(this, "toDate", today);
    fromDate = newDatePicker(this, "fromDate", today.addDays(-kDaysBack));
    int at = 0;
    // The date pickers are inserted in front of the remark box that buildFilterBar made. The
    // balance goes at the far end, after a stretch.
    for (QWidget* widget : std::initializer_list<QWidget*>{new QLabel(QStringLiteral("日期由:"), this), fromDate,
                                                           new QLabel(QStringLiteral("至"), this), toDate})
        bar->insertWidget(at++, widget);
    bar->addStretch(1);
    bar->addWidget(new QLabel(QStringLiteral("現金結餘:"), this));
    balance = new QLabel(this);
    balance->setObjectName(QStringLiteral("balance"));
    bar->addWidget(balance);
}

void TCashListForm::queryList()
{
    refreshList();
}

void TCashListForm::refreshList()
{
    std::string remarkCondition;
    bool findsNothing = false;
    // If the remark filter gives no usable condition, the grid is left as it was.
    if (!filterCondition(remarkCondition, findsNothing))
        return;
    // The day range always applies. The remark condition is joined with "and" only when the box
    // gives one.
    std::string condition = dayRangeCondition(fromDate->date(), toDate->date());
    if (!remarkCondition.empty())
        condition += " and " + remarkCondition;
    // Rows are sorted oldest first by the stored time stamp.
    showRecords(selectRows<Cash>(condition + " order by transDate.stamp"), &cashRow);
    database.commit();
}

// The till loses what the movement put in before and takes what it puts in now, in the edit session's commit. The
// dialog's fields are read before the write lock; under it the movement must still be the one the dialog showed.
oid_t TCashListForm::editRecord(oid_t id)
{
    TCashForm form(this);
    // The logged-in employee is shown even for an existing movement, but a change keeps the stored
    // movement's own employee.
    showLoggedInEmployee(form);
    ListedKey shown;
    if (id != 0) {
        zorvoCursor<Cash> stored(dbCursorViewOnly);
        const Cash* record = stored.at(dbReference<Cash>(id));
        // If the movement is gone since the list was filled, the dialog is never shown.
        if (record == nullptr)
            return 0;
        form.cashToForm(*record);
        // This key is what the row showed. It is compared again under the write lock before a
        // change is stored.
        shown = listedKey(*record);
    }
    database.commit(); // no lock held while the dialog shows
    // Each pass reads a fresh record. A refused remark reopens the dialog with the user's text
    // still in it.
    while (form.exec() == QDialog::Accepted) {
        Cash typed{};
        typed.employee = currentEmployee;
        if (!form.formToCash(typed))
            continue;
        if (id == 0) {
            const dbReference<Cash> added = insertRecord(typed);
            // For a new movement, the till takes the typed amount: 200 raises it by 200, and -50
            // lowers it by 50.
            moveTill(tillAmount(typed.amount));
            return added.getOid();
        }
        if (!heldAsListed<Cash>(id, shown)) {
            database.rollback(); // nothing written: the message waits without the write lock
            sayReplaced();
            return 0;
        }
        zorvoCursor<Cash> movement(dbCursorForUpdate);
        movement.at(dbReference<Cash>(id));
        // The stored employee is kept, not the logged-in one.
        typed.employee = movement->employee;
        // The old amount comes out before the new one goes in. Changing 100 to 80 moves the till
        // by -100 and then +80, a net -20.
        moveTill(-tillAmount(movement->amount));
        *movement.get() = typed;
        movement.update();
        moveTill(tillAmount(typed.amount));
        return id;
    }
    // Cancel stores nothing and returns 0.
    return 0;
}

QString TCashListForm::deleteQuestion(oid_t)
{
    // The question quotes the selected row's date cell as the grid shows it.
    return QStringLiteral("刪除 '") + grid->cell(kDateColumn, grid->selectedRow()) + QStringLiteral("' 的資料嗎?");
}

void TCashListForm::removeRecord(oid_t id)
{
    zorvoCursor<Cash> movement(dbCursorForUpdate);
    // If the movement is already gone, nothing is removed and the till is untouched.
    if (movement.at(dbReference<Cash>(id)) == nullptr)
        return;
    // The till gives back what the movement put in. Removing 100 paid in lowers it by 100;
    // removing -50 taken out raises it by 50.
    moveTill(-tillAmount(movement->amount));
    movement.remove();
}

void TCashListForm::recordsCommitted()
{
    balance->setText(text(moneyText(tillBalance())));
    openTillDrawer();
}

void openCashList(QWidget* owner, const RecordRights& rights)
{
    TCashListForm list(owner);
    // The rights are set before exec, so they are in force when the list first shows.
    list.setRecordRights(rights);
    list.exec();
}
