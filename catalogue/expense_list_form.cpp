/*
 * Lists the expenses of a date range, narrowed by category and by exact remark, and stores added,
 * changed or deleted expenses through TExpenseForm and the shop's write functions. Insert, change
 * and delete of the GridListForm base each run inside openDrawerAfter: editRecord or removeRecord
 * notes in m_drawerOwed whether the till's move needs the drawer, the base commits, and only then
 * is the drawer opened. runQuery builds an ExpenseFilter from the bar and selectExpenses turns it
 * into a query, while expenseRow formats each listed row on demand. nextExpenseNumber and
 * expenseNumberTaken give the editor's save its number rules.
 */
#include "catalogue/expense_list_form.h"

#include "catalogue/expense_form.h"
#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/grid.h"
#include "shop/catalogue_writes.h"
#include "shop/counter_devices.h"
#include "shop/date_text.h"
#include "shop/field_number.h"
#include "shop/listed_record.h"
#include "shop/number_text.h"
#include "shop/referenced_name.h"
#include "shop/till.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"
#include "ui/editor_save.h"
#include "ui/grid_screen.h"
#include "ui/record_editor.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <limits>
#include <optional>

namespace {

// setColumns right-aligns the columns after this index; of the six columns only the amount, at
// index 5, lies after 4.
constexpr int kAlignmentColumn = 4; // only the amount right-aligned
// The opening range runs from today minus 30 days to today.
constexpr int kDaysBack = 30;

// The boxes of the category and the remark; the query binds what they hold itself (selectExpenses).
const std::vector<ListFilter>& expenseFilters()
{
    // Built once on the first call; buildFilterBar copies it. The remark box is declared as
    // contains, but runQuery reads it itself and selectExpenses compares it for equality.
    static const std::vector<ListFilter> filters = {
        {"category", "類別:", FilterKind::category, "category", FilterJoin::narrows, false,
         &fillFilterCategories<ExpenseCategory>},
        {"name", "備註:", FilterKind::contains, "name"},
    };
    return filters;
}

} // namespace

ListedRows selectExpenses(const ExpenseFilter& filter)
{
    // The last day is moved to its end of day so every expense on `to` falls inside the range;
    // from and to both today selects today's expenses only.
    const dbDateTime first = toDbDateTime(filter.from);
    dbDateTime last = toDbDateTime(filter.to);
    setTimeOfDay(last, "23:59");
    dbQuery query;
    query = dbDateTime::between("transDate", first, last);
    // Oid 0 is the choice of no single category and adds no condition.
    if (filter.category.getOid() != 0) {
        query.append("and category=");
        query.add(filter.category);
    }
    // runQuery leaves the remark empty for a blank box, and an empty remark adds no condition.
    if (!filter.remark.empty()) {
        query.append("and name=");
        query, filter.remark.c_str();
    }
    return selectRows<Expense>(query);
}

QString nextExpenseNumber()
{
    // Sorted descending, the cursor stands on the highest number: a highest of 41 offers "42". The
    // sum is taken in int64 so the largest int4 number does not wrap.
    zorvoCursor<Expense> cursor;
    if (cursor.select("order by id desc") == 0)
        return QStringLiteral("1");
    return QString::number(int64_t(cursor->id) + 1);
}

bool expenseNumberTaken(const QString& typed)
{
    // The same int4 range as the stored number; a text outside it or not a whole number returns
    // false.
    const std::optional<int64_t> number =
        readWholeNumber(typed, std::numeric_limits<int4>::min(), std::numeric_limits<int4>::max());
    if (!number)
        return false;
    dbQuery query;
    query = "id=";
    query.add(int4(*number));
    zorvoCursor<Expense> cursor;
    return cursor.select(query) > 0;
}

TExpenseListForm::TExpenseListForm(QWidget* owner) : GridListForm(owner, kExpenseListScreen, true)
{
    setObjectName(QStringLiteral("ExpenseListForm"));
    setWindowTitle(QStringLiteral("雜項支出列表"));
    buildActions();
    manageRecords();
    offerPrintAndExport();
    fillActionPanel({insertAction, updateAction, deleteAction, exportAction, printAction, helpAction, closeAction});
    QHBoxLayout* bar = buildFilterBar(expenseFilters());
    category = filterBox<QComboBox>("category");
    name = filterBox<QLineEdit>("name");
    category->setCurrentIndex(0);
    const QDate today = currentDateTime().date();
    fromDate = newDatePicker(this, "fromDate", today.addDays(-kDaysBack));
    toDate = newDatePicker(this, "toDate", today);
    // Each widget goes in at the next index from 0, so the dates come before the category and
    // remark boxes, in the order listed.
    int at = 0;
    for (QWidget* widget : std::initializer_list<QWidget*>{new QLabel(QStringLiteral("日期由:"), this), fromDate,
                                                           new QLabel(QStringLiteral("至"), this), toDate})
        bar->insertWidget(at++, widget);
    bar->addStretch(1);
    setColumns({{QStringLiteral("ID"), 1},
                {QStringLiteral("日期"), 150},
                {QStringLiteral("類別"), 80},
                {QStringLiteral("編號"), 80},
                {QStringLiteral("備註"), 280},
                {QStringLiteral("支出"), 100}},
               kAlignmentColumn);
    loadWidths();
    runQuery();
}

void TExpenseListForm::queryList()
{
    runQuery();
}

// The remark counts as typed, blanks included, unless it is blank.
void TExpenseListForm::runQuery()
{
    // Only the emptiness test uses the trimmed text; the untrimmed text is converted, so blanks
    // around a remark stay part of the match.
    ExpenseFilter filter{fromDate->date(), toDate->date(), chosenCategory<ExpenseCategory>(category), {}};
    if (!trimBlanks(name->text()).isEmpty()) {
        const Big5Result remark = toBig5(name->text());
        // Focus goes back to the box so the remark can be corrected.
        if (!remark.ok) {
            showMessageBox(big5RefusalText(remark), this);
            name->setFocus();
            return;
        }
        filter.remark = remark.bytes;
    }
    showRecords(selectExpenses(filter), &TExpenseListForm::expenseRow);
}

QStringList TExpenseListForm::expenseRow(oid_t id, const Expense& expense)
{
    // The date comes from the stored seconds; the time of day is formatted separately by
    // timeToText.
    const QDate day = QDateTime::fromSecsSinceEpoch(expense.transDate.getTime()).date();
    return {QString::number(id),
            dateText(day) + QStringLiteral(" ") + QString::fromStdString(timeToText(expense.transDate)),
            referencedName(expense.category),
            QString::number(expense.id),
            fromBig5(expense.name),
            QString::fromStdString(roundText(expense.cost))};
}

template <class Action> void TExpenseListForm::openDrawerAfter(Action action)
{
    // Cleared first so a flag left by an earlier action that stored nothing cannot open the drawer
    // now.
    m_drawerOwed = false;
    action(); // a failed commit throws past the drawer
    // Reached only when the action returns normally, after the base has committed or stored
    // nothing; editRecord and removeRecord set the flag before that commit.
    if (m_drawerOwed) {
        m_drawerOwed = false;
        openCashDrawer(settingDrawerType());
    }
}

void TExpenseListForm::insertActionExecute()
{
    openDrawerAfter([this] { GridListForm::insertActionExecute(); });
}

void TExpenseListForm::updateActionExecute()
{
    if (pickMode() || !updateAction->isEnabled())
        return;
    openDrawerAfter([this] {
        // editRecord sets m_changed only after storing a change to an existing expense, so zero
        // afterwards means nothing was stored.
        m_changed = 0;
        changeSelectedRecord();
        if (m_changed != 0) {
            runQuery(); // the changed expense may have left the filter
            selectRecord(m_changed);
        }
    });
}

void TExpenseListForm::deleteActionExecute()
{
    openDrawerAfter([this] { GridListForm::deleteActionExecute(); });
}

// A new expense (id 0) or a stored one through the editor, stored with the till's move (storeExpense) in one
// commit; after a refusal (another program's lock included) the editor comes back with its input.
oid_t TExpenseListForm::editRecord(oid_t id)
{
    TExpenseForm form(this);
    QString proposed;
    if (id == 0) {
        // A new expense starts with the category chosen in the filter bar.
        chooseCategoryId(form.category, chosenCategoryId(category));
        proposed = nextExpenseNumber();
        form.id->setText(proposed);
    } else {
        zorvoCursor<Expense> cursor;
        const Expense* stored = cursor.at(dbReference<Expense>(id));
        if (stored == nullptr)
            return 0;
        form.expenseToForm(*stored);
    }
    database.commit(); // the reads are over: no lock held while the editor is open
    ExpenseWrite written;
    oid_t stored = 0;
    EditorSave<Expense> save;
    save.id = id;
    save.shown = form.shownKey();
    save.owner = &form;
    // A proposed number left alone takes the next free one at the save; a typed one must be free.
    save.check = [&](const Expense* current) {
        // For a new expense whose offered number the user kept, the number is taken again at save
        // time, since another program may have stored it while the editor was open.
        if (current == nullptr && !proposed.isEmpty() && form.id->text() == proposed) {
            proposed = nextExpenseNumber();
            form.id->setText(proposed);
        }
        // An existing expense may keep its own number; only a number different from the stored one
        // is looked up.
        const QString storedNumber = current != nullptr ? QString::number(current->id) : QString();
        if (form.id->text() != storedNumber && expenseNumberTaken(form.id->text())) {
            showMessageBox(QStringLiteral("編號已存在"), this);
            return false;
        }
        return true;
    };
    save.read = [&](Expense& record) { return form.formToExpense(record); };
    save.merge = [&](const Expense& typed, Expense& record) { return form.mergeInto(typed, record); };
    save.write = [&](oid_t expense, const Expense& record) {
        written = storeExpense(expense, record);
        return written.id;
    };
    // A refusal leaves stored at 0 and shows the editor again with the user's input; cancelling
    // ends the loop with nothing stored.
    while (stored == 0 && form.exec() == QDialog::Accepted)
        stored = storeInOneCommit(&form, [&] { return saveAfterWait(save); });
    if (stored == 0)
        return 0;
    // Set before the base's commit; openDrawerAfter acts on it only once that commit has returned.
    m_drawerOwed = written.drawerOwed;
    if (id != 0)
        m_changed = id;
    if (form.categoriesChanged)
        refillCategories(form);
    return written.id;
}

void TExpenseListForm::refillCategories(const TExpenseForm& form)
{
    // Refilled from the table so categories the editor added, renamed or removed show in the
    // filter, then set to the category of the saved expense.
    fillFilterCategories<ExpenseCategory>(category);
    chooseCategoryId(category, chosenCategoryId(form.category));
}

QString TExpenseListForm::deleteQuestion(oid_t id)
{
    zorvoCursor<Expense> cursor;
    const Expense* expense = cursor.at(dbReference<Expense>(id));
    // An expense gone meanwhile gives empty quotes; the deletion itself is checked again after the
    // answer.
    return QStringLiteral("刪除雜項支出編號 '") + (expense ? QString::number(expense->id) : QString()) +
           QStringLiteral("' 嗎?");
}

void TExpenseListForm::removeRecord(oid_t id)
{
    // The flag is only set here, never cleared, so openDrawerAfter decides once the base has
    // committed.
    if (removeExpense(id).drawerOwed)
        m_drawerOwed = true;
}

void TExpenseListForm::printList()
{
    // The printout's heading carries the period chosen in the date pickers.
    printGridScreen(kExpenseListScreen, *grid,
                    {windowTitle(), {}, periodLine(dateText(fromDate->date()), dateText(toDate->date()))}, this);
}
