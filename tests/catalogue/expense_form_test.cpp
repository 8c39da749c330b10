/*
 * Tests the expense editor form on the ExpenseTest fixture, with its fixed clock and the
 * categories 文具 and 租金. formToExpense checks category, then number, then amount and refuses
 * without touching the record. expenseToForm shows a stored expense, and a date changed in the
 * picker keeps the stored time of day. The category buttons addCatClick, editCatClick and
 * deleteCatClick ask through dialogs and commit their changes directly. They set categoriesChanged
 * only when the stored category list actually changed. A rollback after these buttons proves that
 * the form had already committed.
 */
#include "catalogue/expense_form.h"
#include "expense_fixture.h"
#include "shop/date_text.h"
#include "support/scripted_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class ExpenseFormTest : public ExpenseTest
{
protected:
    // Returns the combo box texts in the order the form filled them.
    static QStringList categoryNames(const TExpenseForm& form)
    {
        QStringList names;
        for (int i = 0; i < form.category->count(); ++i)
            names << form.category->itemText(i);
        return names;
    }
    // Returns every stored category name, converted from Big5, in the cursor's selection order.
    // The list is empty when select finds none.
    static QStringList storedCategoryNames()
    {
        QStringList names;
        dbCursor<ExpenseCategory> cursor;
        // select returns the record count. The do-while reads the current record before each next,
        // so the first one is not skipped.
        if (cursor.select() > 0) {
            do
                names << fromBig5(cursor->name);
            while (cursor.next());
        }
        return names;
    }
};

TEST_F(ExpenseFormTest, OpensWithTheCategoriesNoneChosenTheTimeOfOpeningAndCashTicked)
{
    // The third category is committed before the form is built, so the combo must list it.
    insertExpenseCategory(QStringLiteral("雜費"));
    database.commit();
    TExpenseForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("雜項支出表格"));
    EXPECT_EQ(categoryNames(form), (QStringList{"文具", "租金", "雜費"}));
    EXPECT_EQ(form.category->currentIndex(), -1);
    EXPECT_EQ(form.cost->text(), QStringLiteral("0"));
    EXPECT_TRUE(form.cash->isChecked());
    EXPECT_FALSE(form.categoriesChanged);

    // A category and number are set so that formToExpense succeeds and the read date can be
    // checked.
    form.category->setCurrentIndex(0);
    form.id->setText(QStringLiteral("5"));
    Expense read;
    ASSERT_TRUE(form.formToExpense(read));
    EXPECT_EQ(read.transDate.stamp, stamp(now()).stamp); // the moment the editor was built
}

// One refused input: category index (-1 for none), number text, amount text, remark, and the
// single message expected.
struct RefusalCase
{
    const char* what;
    int category;
    QString id;
    QString cost;
    QString remark;
    QString message;
};

TEST_F(ExpenseFormTest, RefusesInOrderAndLeavesTheRecordAlone)
{
    // Category is checked first, so the second case with a bad number and amount still reports the
    // category. A number must be a whole number within 32 bits: 2147483648 is one past the int
    // maximum. An amount must be a finite float within 4-byte range written with a point, so 1e39,
    // inf, nan and "1,5" are refused.
    const RefusalCase cases[] = {
        {"no category", -1, "1", "10", {}, "類別錯誤"},
        {"no category and no number", -1, {}, "x", {}, "類別錯誤"},
        {"an empty number", 0, {}, "10", {}, "編號錯誤"},
        {"a number of blanks", 0, "   ", "10", {}, "編號錯誤"},
        {"letters", 1, "A1", "10", {}, "編號錯誤"},
        {"a fraction", 1, "1.5", "10", {}, "編號錯誤"},
        {"too large for 32 bits", 1, "2147483648", "10", {}, "編號錯誤"},
        {"an amount of letters", 0, "1", "abc", {}, "支出錯誤."},
        {"an empty amount", 0, "1", "", {}, "支出錯誤."},
        {"a comma for the point", 0, "1", "1,5", {}, "支出錯誤."},
        {"an amount beyond 4 bytes", 0, "1", "1e39", {}, "支出錯誤."},
        {"a negative amount beyond 4 bytes", 0, "1", "-1e39", {}, "支出錯誤."},
        {"infinity", 0, "1", "inf", {}, "支出錯誤."},
        {"not a number", 0, "1", "nan", {}, "支出錯誤."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new form so that no field carries over.
        TExpenseForm form(nullptr);
        form.category->setCurrentIndex(c.category);
        form.id->setText(c.id);
        form.cost->setText(c.cost);
        form.name->setText(c.remark);
        // The record starts with 77 and 1.5 so that any partial write before the refusal would
        // show.
        Expense record;
        record.id = 77;
        record.cost = 1.5f;
        ScriptedDialogs dialogs{DialogAnswer::ok};
        EXPECT_FALSE(form.formToExpense(record));
        EXPECT_EQ(dialogs.askedTexts(), QStringList{c.message});
        EXPECT_EQ(record.id, 77);
        EXPECT_EQ(record.cost, 1.5f);
        // A refusal must leave the category reference at object id 0 as well.
        EXPECT_EQ(record.category.getOid(), 0u);
    }
}

// A remark that Big5 cannot hold is refused with one message, and the character it cannot hold is
// selected in the field.
TEST_F(ExpenseFormTest, RefusesARemarkBig5CannotHold)
{
    TExpenseForm form(nullptr);
    form.category->setCurrentIndex(0);
    form.id->setText(QStringLiteral("1"));
    form.name->setText(QStringLiteral("咖啡☕"));
    Expense record;
    ScriptedDialogs dialogs{DialogAnswer::ok};
    EXPECT_FALSE(form.formToExpense(record));
    ASSERT_EQ(dialogs.askedTexts().size(), 1);
    EXPECT_EQ(form.name->selectedText(), QStringLiteral("☕"));
}

TEST_F(ExpenseFormTest, ReadsEveryFieldAndTakesZeroAndNegativeAmounts)
{
    // Zero, negative, padded and near-maximum amounts are all taken. 3.4e38 stays just under the
    // largest float.
    for (const char* amount : {"25.1", "0", "-3.5", " 12 ", "3.4e38"}) {
        SCOPED_TRACE(amount);
        TExpenseForm form(nullptr);
        // Index 1 is 租金, stored in the fixture as rent.
        form.category->setCurrentIndex(1);
        form.id->setText(QStringLiteral(" 12 "));
        form.cost->setText(QString::fromLatin1(amount));
        form.name->setText(QStringLiteral(" 影印 "));
        form.cash->setChecked(false);
        Expense record;
        ASSERT_TRUE(form.formToExpense(record));
        EXPECT_EQ(record.category, rent);
        EXPECT_EQ(record.id, 12);
        // The expected amount is the same text parsed by textToFloat and narrowed to float, so the
        // comparison can be exact.
        EXPECT_EQ(record.cost, float(textToFloat(amount)));
        EXPECT_EQ(record.name, big5(QStringLiteral(" 影印 "))); // as typed
        EXPECT_FALSE(record.cash);
    }
}

// The picker shows the date alone; a new day chosen in it keeps the stored time of day, to the second.
TEST_F(ExpenseFormTest, AChangedDateKeepsTheStoredTimeOfDay)
{
    const QDateTime stored(QDate(2026, 2, 3), QTime(9, 15, 30));
    const dbReference<Expense> ref = insertExpense({.number = 4,
                                                    .category = rent,
                                                    .cost = 30,
                                                    .cash = true,
                                                    .remark = QStringLiteral("二月"),
                                                    .date = stamp(stored)});
    zorvoCursor<Expense> cursor;
    // The stored expense is copied so that the form works from a plain value.
    const Expense shown = *cursor.at(ref);

    TExpenseForm form(nullptr);
    form.expenseToForm(shown);
    EXPECT_EQ(form.category->currentText(), QStringLiteral("租金"));
    EXPECT_EQ(form.id->text(), QStringLiteral("4"));
    // The amount shows with the two decimals set in the fixture.
    EXPECT_EQ(form.cost->text(), QStringLiteral("30.00"));
    EXPECT_EQ(form.name->text(), QStringLiteral("二月"));
    EXPECT_TRUE(form.cash->isChecked());
    EXPECT_EQ(form.transDate->date(), QDate(2026, 2, 3));

    // Setting the 5th and stepping the day section once gives the 6th. The read stamp must join
    // that day to the stored 09:15:30.
    form.transDate->setDate(QDate(2026, 2, 5));
    form.transDate->setCurrentSection(QDateTimeEdit::DaySection);
    form.transDate->stepUp(); // as the arrow key does
    Expense read;
    ASSERT_TRUE(form.formToExpense(read));
    EXPECT_EQ(read.transDate.stamp, stamp(QDateTime(QDate(2026, 2, 6), QTime(9, 15, 30))).stamp);
}

// --- Categories -----------------------------------------------------------------------------------------

TEST_F(ExpenseFormTest, AnAddedCategoryIsChosenAndCommittedAtOnce)
{
    {
        TExpenseForm form(nullptr);
        // A quote in the new name is kept as typed.
        ScriptedDialogs dialogs{DialogAnswer::withText(QStringLiteral("O'Brien 雜費"))};
        form.addCatClick();
        // The name prompt starts empty.
        EXPECT_EQ(dialogs.asked().at(0).text, QStringLiteral("輸入類別名稱:"));
        EXPECT_EQ(dialogs.asked().at(0).value, QString());
        EXPECT_EQ(form.category->currentText(), QStringLiteral("O'Brien 雜費"));
        EXPECT_TRUE(form.categoriesChanged);
    }
    database.rollback(); // the form committed
    EXPECT_EQ(storedCategoryNames(), (QStringList{"文具", "租金", "O'Brien 雜費"}));
}

struct NameCase
{
    const char* what;
    QString typed;
    QStringList messages;
    QStringList stored;
};

// The name is matched exactly, bound to the condition: a quote in it is a character like any other.
TEST_F(ExpenseFormTest, AddingRefusesANameInUse)
{
    // A stored name with a quote lets the cases check that a quote is compared as an ordinary
    // character.
    insertExpenseCategory(QStringLiteral("it's"));
    database.commit();
    // Cases build on one another: each accepted name is committed, so the expected stored list
    // grows. Matching is exact, so letter case and a trailing blank make a new name.
    const NameCase cases[] = {
        {"the same name", "租金", {"這類別已存在."}, {"文具", "租金", "it's"}},
        {"a name with a quote in use", "it's", {"這類別已存在."}, {"文具", "租金", "it's"}},
        {"another letter case", "IT'S", {}, {"文具", "租金", "it's", "IT'S"}},
        {"a trailing blank", "租金 ", {}, {"文具", "租金", "it's", "IT'S", "租金 "}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        TExpenseForm form(nullptr);
        ScriptedDialogs dialogs{DialogAnswer::withText(c.typed)};
        // One OK is scripted for each expected message after the name prompt.
        for (int i = 0; i < c.messages.size(); ++i)
            dialogs.answer(DialogAnswer::ok);
        form.addCatClick();
        // The first question is the name prompt itself, so only the later ones are compared.
        EXPECT_EQ(dialogs.askedTexts().mid(1), c.messages);
        EXPECT_EQ(form.categoriesChanged, c.messages.isEmpty());
        database.rollback();
        EXPECT_EQ(storedCategoryNames(), c.stored);
    }
}

// The expense stays tied to the rent record, so renaming must not touch it.
TEST_F(ExpenseFormTest, RenamingStoresANewNameOnlyAndTheExpensesFollow)
{
    const dbReference<Expense> paid = insertExpense({.number = 1, .category = rent, .cost = 10});
    database.commit();
    const NameCase cases[] = {
        {"its own name again", "租金", {}, {"文具", "租金"}},
        {"a name in use", "文具", {"這類別已存在."}, {"文具", "租金"}},
        {"a new name", "房租", {}, {"文具", "房租"}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        TExpenseForm form(nullptr);
        // Index 1 is 租金.
        form.category->setCurrentIndex(1);
        const QString before = form.category->currentText();
        ScriptedDialogs dialogs{DialogAnswer::withText(c.typed)};
        for (int i = 0; i < c.messages.size(); ++i)
            dialogs.answer(DialogAnswer::ok);
        form.editCatClick();
        EXPECT_EQ(dialogs.asked().at(0).value, before); // starts with the stored name
        EXPECT_EQ(dialogs.askedTexts().mid(1), c.messages);
        // A rename happened only when the stored second name differs from the one shown before.
        const bool renamed = c.stored.at(1) != before;
        EXPECT_EQ(form.categoriesChanged, renamed);
        // The renamed or refused category stays chosen.
        EXPECT_EQ(form.category->currentIndex(), 1);
        database.rollback();
        EXPECT_EQ(storedCategoryNames(), c.stored);
    }
    zorvoCursor<Expense> expense;
    // The expense still points at the same record, so it now shows the category's new name.
    EXPECT_EQ(expense.at(paid)->category, rent);
}

// With no category chosen, change and delete each show their own message and change nothing.
TEST_F(ExpenseFormTest, ChangingOrDeletingWithoutAChoiceSaysSo)
{
    TExpenseForm form(nullptr);
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    form.editCatClick();
    form.deleteCatClick();
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{"請先選擇要更改的類別.", "請先選擇要刪除的類別."}));
    EXPECT_FALSE(form.categoriesChanged);
}

TEST_F(ExpenseFormTest, AUsedCategoryStaysAndAnUnusedOneGoes)
{
    insertExpense({.number = 1, .category = stationery, .cost = 10});
    database.commit();
    TExpenseForm form(nullptr);

    form.category->setCurrentIndex(0);
    {
        // Yes confirms the delete. The OK then answers the message that an expense still uses this
        // category.
        ScriptedDialogs dialogs{DialogAnswer::yes, DialogAnswer::ok};
        form.deleteCatClick();
        EXPECT_EQ(dialogs.askedTexts(), (QStringList{"刪除這個類別?", "還有雜項支出使用這類別, 不能刪除."}));
    }
    EXPECT_EQ(categoryNames(form), (QStringList{"文具", "租金"}));
    EXPECT_FALSE(form.categoriesChanged);

    form.category->setCurrentIndex(1);
    {
        ScriptedDialogs dialogs{DialogAnswer::no};
        form.deleteCatClick();
    }
    // After a no, the first category is chosen even though nothing was deleted.
    EXPECT_EQ(form.category->currentIndex(), 0); // the first is chosen after a no too
    EXPECT_EQ(storedCategoryNames(), (QStringList{"文具", "租金"}));

    form.category->setCurrentIndex(1);
    {
        // 租金 has no expense, so after yes it is removed and the list keeps only 文具.
        ScriptedDialogs dialogs{DialogAnswer::yes};
        form.deleteCatClick();
    }
    EXPECT_TRUE(form.categoriesChanged);
    EXPECT_EQ(categoryNames(form), QStringList{"文具"});
    EXPECT_EQ(form.category->currentIndex(), 0);
    database.rollback();
    EXPECT_EQ(storedCategoryNames(), QStringList{"文具"});
}

// With no category at all a new expense is refused until one is added, which is chosen at once.
TEST_F(ExpenseFormTest, WithoutCategoriesTheFirstAddedOneIsChosen)
{
    {
        // Every category is removed and committed before the form is built, so its combo starts
        // empty.
        dbCursor<ExpenseCategory> all(dbCursorForUpdate);
        all.removeAll();
    }
    database.commit();
    TExpenseForm form(nullptr);
    form.id->setText(QStringLiteral("1"));
    Expense record;
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        EXPECT_FALSE(form.formToExpense(record));
        EXPECT_EQ(dialogs.askedTexts(), QStringList{"類別錯誤"});
    }
    {
        ScriptedDialogs dialogs{DialogAnswer::withText(QStringLiteral("雜費"))};
        // The first category added is chosen at once, so the same input is then accepted.
        form.addCatClick();
    }
    EXPECT_TRUE(form.formToExpense(record));
    zorvoCursor<ExpenseCategory> category;
    EXPECT_EQ(fromBig5(category.at(record.category)->name), QStringLiteral("雜費"));
}

} // namespace
