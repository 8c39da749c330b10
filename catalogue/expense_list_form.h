#pragma once

#include "catalogue/grid_list_form.h"
#include "shop/records.h"

#include <QDate>

#include <string>
#include <vector>

class QComboBox;
class QDateEdit;
class QLineEdit;
class TExpenseForm;

// What the expense list asks for: the days from `from` 00:00:00 to `to` 23:59:59, both included; the category
// when one is chosen; the remark exactly as typed (Big5) when it is not empty.
struct ExpenseFilter
{
    QDate from;
    QDate to;
    dbReference<ExpenseCategory> category;
    std::string remark;
};

// The ids of the expenses the filter selects, in the order the selection returns them. The dates, the category
// and the remark are bound to the condition, never pasted into it. Reads in the open transaction.
ListedRows selectExpenses(const ExpenseFilter& filter);

// The number a new expense is offered: the highest stored number plus 1, "1" when there is none.
QString nextExpenseNumber();
// Whether another expense already has the typed number; a text that is no whole number names none.
bool expenseNumberTaken(const QString& typed);

// "雜項支出列表": the expenses of a period, of one category and with one remark, added, changed and deleted
// through the expense editor. Every stored insert, change or deletion is one commit of the expense with the
// till's move; the drawer (Setting's drawer type) opens only once that commit is on disk: after a cash expense is
// added or deleted, and after a change that moved the till by 0.01 or more. A failed commit opens nothing and
// its error is shown. Never a picker. Texts are Big5 in the records, Unicode here. User-interface thread only;
// the database is open.
class TExpenseListForm : public GridListForm
{
    Q_OBJECT

public:
    // Maximised, six columns with the widths of ColWidth type 9, 30 days back to today, every category, and the
    // first query.
    explicit TExpenseListForm(QWidget* owner);

    QDateEdit* fromDate = nullptr;
    QDateEdit* toDate = nullptr;
    QComboBox* category = nullptr; // "所有", then the ExpenseCategory names in table order
    QLineEdit* name = nullptr;     // the remark, matched exactly

    // Refills the grid from the filter bar. A remark Big5 cannot hold is refused and the grid left as it was.
    void runQuery();

    void insertActionExecute() override;
    void updateActionExecute() override;
    void deleteActionExecute() override;

protected:
    void queryList() override;
    oid_t editRecord(oid_t id) override;
    QString deleteQuestion(oid_t id) override;
    void removeRecord(oid_t id) override;
    void printList() override;

private:
    static QStringList expenseRow(oid_t id, const Expense& expense);
    // After a save from an editor that changed categories: the filter refilled and set to the saved category.
    void refillCategories(const TExpenseForm& form);
    // Runs a stored action of the base, then opens the drawer when that action's commit owes it.
    template <class Action> void openDrawerAfter(Action action);

    bool m_drawerOwed = false;
    oid_t m_changed = 0; // the expense the last change stored
};
