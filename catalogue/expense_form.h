#pragma once

#include "shop/listed_record.h"
#include "shop/records.h"
#include "ui/category_combo.h"
#include "ui/record_editor.h"

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;

// "雜項支出表格": one expense entered or changed. The form stores no expense: "儲存 F8" closes it with OK and the
// expense list checks the number, fills a record through formToExpense and stores it with the till's move.
// Expense categories are different: each one added, renamed or removed here is committed at once, so it stays
// whether or not the expense is saved afterwards. Texts are Unicode here and Big5 in the records.
// User-interface thread only; the database is open.
class TExpenseForm : public RecordEditor
{
    Q_OBJECT

public:
    // The ExpenseCategory names in table order, none chosen; the date and time of now; "現金支付" ticked.
    explicit TExpenseForm(QWidget* owner);

    QComboBox* category = nullptr; // ExpenseCategory names in table order, record ids as item data
    QLineEdit* cost = nullptr;
    QLineEdit* name = nullptr;          // the remark
    QLineEdit* id = nullptr;            // the expense number, upper case
    QDateTimeEdit* transDate = nullptr; // shows the date; keeps the time of day it was given
    QCheckBox* cash = nullptr;          // "現金支付": paid from the till
    QPushButton* addCat = nullptr;
    QPushButton* editCat = nullptr;
    QPushButton* deleteCat = nullptr;

    bool categoriesChanged = false; // a category was added, renamed or removed here

    // Shows a stored expense; its date keeps its time of day. Remembers what it showed for the save.
    void expenseToForm(const Expense& record);
    // What the expense shown is known by (its number and time).
    const ListedKey& shownKey() const { return m_shownKey; }
    // Writes into stored (the expense as stored now) the fields of typed (formToExpense's) the user changed since
    // expenseToForm; the others keep what is stored. Returns the refusal, stored untouched, when another program
    // changed one of those fields too.
    std::optional<QString> mergeInto(const Expense& typed, Expense& stored);
    // Reads the form into record; false after its refusal ("類別錯誤", "編號錯誤" for a number that is no whole
    // number, "支出錯誤." for an amount that is none, or a character Big5 lacks), record untouched. The remark
    // points into the form's arena and lives as long as the form.
    bool formToExpense(Expense& record);

    // "加入類別" and "更改類別" ask for the name ("輸入類別名稱:"); "這類別已存在." refuses a name in use. "刪除類別"
    // asks "刪除這個類別?" and keeps a category an expense uses; the first category is chosen afterwards. Each
    // commits what it changed at once.
    void addCatClick();
    void editCatClick();
    void deleteCatClick();

private:
    void buildControls();
    void buildLayout();

    std::unique_ptr<CategoryComboEditor<ExpenseCategory>> m_categories;
    ShownFields m_shown; // the fields expenseToForm showed
    ListedKey m_shownKey;
};
