#include "catalogue/expense_form.h"
#include "catalogue/expense_list_form.h"
#include "engine/db_exception.h"
#include "expense_fixture.h"
#include "platform/date_time_text.h"
#include "platform/print_preview.h"
#include "support/faulty_file_ops.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/print_preview_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace {

// The editor's input for one save.
struct Input
{
    QString cost;
    bool cash = true;
    QString remark{};
};

class ExpenseListFormTest : public ExpenseTest
{
protected:
    static QStringList numbers(const TExpenseListForm& list) { return column(*list.grid, 3); }

    static void fill(TExpenseForm& editor, const Input& input)
    {
        editor.cost->setText(input.cost);
        editor.cash->setChecked(input.cash);
        editor.name->setText(input.remark);
    }

    // "加入 F2" with the editor filled so and saved.
    static void add(TExpenseListForm& list, const Input& input)
    {
        auto script = onNextModal<TExpenseForm>(&list, [input](TExpenseForm& editor) {
            if (editor.category->currentIndex() < 0)
                editor.category->setCurrentIndex(0);
            fill(editor, input);
            editor.saveActionExecute();
        });
        list.insertAction->trigger();
    }
    // "更改 F3" on the expense of that number with the editor filled so and saved.
    static void change(TExpenseListForm& list, const QString& number, const Input& input)
    {
        ASSERT_TRUE(selectRowWithText(*list.grid, 3, number));
        auto script = onNextModal<TExpenseForm>(&list, [input](TExpenseForm& editor) {
            fill(editor, input);
            editor.saveActionExecute();
        });
        list.updateAction->trigger();
    }
    static void remove(TExpenseListForm& list, const QString& number)
    {
        ASSERT_TRUE(selectRowWithText(*list.grid, 3, number));
        ScriptedDialogs dialogs{DialogAnswer::yes};
        list.deleteAction->trigger();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("刪除雜項支出編號 '%1' 嗎?").arg(number)});
    }
};

// --- The till and the drawer ---------------------------------------------------------------------------

enum class Step { add, change, remove };

struct TillCase
{
    const char* what;
    Step step;
    QString number; // the expense added (the next number), changed or deleted
    Input input;
    QString till;
    int drawerOpenings; // since the start
};

// From 100 in the till: a cash expense takes its amount as typed and opens the drawer; a change gives back what
// was taken and takes the new amount, opening the drawer only when the till moved; a delete gives it back.
TEST_F(ExpenseListFormTest, TheTillAndTheDrawerFollowEveryStoredAction)
{
    const TillCase cases[] = {
        {"a cash 25.1", Step::add, "1", {"25.1"}, "$ 74.9", 1},
        {"not in cash", Step::add, "2", {"30", false}, "$ 74.9", 1},
        {"a cash 0 opens the drawer", Step::add, "3", {"0"}, "$ 74.9", 2},
        {"the 0 given a remark only", Step::change, "3", {"0", true, "零"}, "$ 74.9", 2},
        {"a cash 30", Step::add, "4", {"30"}, "$ 44.9", 3},
        {"30 becomes 50", Step::change, "4", {"50"}, "$ 24.9", 4},
        {"a remark only", Step::change, "4", {"50", true, "租"}, "$ 24.9", 4},
        {"cash becomes non-cash", Step::change, "4", {"50", false, "租"}, "$ 74.9", 5},
        {"non-cash becomes cash", Step::change, "2", {"30", true}, "$ 44.9", 6},
        {"a non-cash deleted", Step::remove, "4", {}, "$ 44.9", 6},
        {"a cash 0 deleted", Step::remove, "3", {}, "$ 44.9", 7},
        {"a cash 30 deleted", Step::remove, "2", {}, "$ 74.9", 8},
        {"the cash 25.1 deleted", Step::remove, "1", {}, "$ 100", 9},
    };
    TExpenseListForm list(nullptr);
    for (const TillCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.step == Step::add) {
            add(list, c.input);
            EXPECT_TRUE(numbers(list).contains(c.number));
        } else if (c.step == Step::change) {
            change(list, c.number, c.input);
        } else {
            remove(list, c.number);
            EXPECT_FALSE(numbers(list).contains(c.number));
        }
        database.rollback(); // each action committed
        EXPECT_EQ(till(), c.till);
        EXPECT_EQ(drawerOpenings(), c.drawerOpenings);
    }
    zorvoCursor<Config> config;
    ASSERT_GT(config.select(), 0u);
    EXPECT_EQ(config->cash, 100.0); // every amount given back exactly as it was taken
    EXPECT_EQ(expenseCount(), 0);
}

TEST_F(ExpenseListFormTest, DrawerTypeZeroOpensNothing)
{
    {
        zorvoCursor<Setting> setting(dbCursorForUpdate);
        ASSERT_GT(setting.select(), 0u);
        setting->cashier_port = 0;
        setting.update();
    }
    database.commit();
    TExpenseListForm list(nullptr);
    add(list, {"10"});
    EXPECT_EQ(till(), QStringLiteral("$ 90"));
    EXPECT_TRUE(devices.serial.calls.empty());
    EXPECT_TRUE(devices.parallel.writes.isEmpty());
    EXPECT_TRUE(devices.programs.started.isEmpty());
}

// A drawer that cannot be reached says so through its own message; the expense and the till are stored all the
// same.
TEST_F(ExpenseListFormTest, ADrawerThatFailsLeavesTheExpenseStored)
{
    devices.serial.failWith = DeviceError::cannotOpen;
    TExpenseListForm list(nullptr);
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        add(list, {"10"});
        ASSERT_EQ(dialogs.asked().size(), 1u);
        EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::plainMessage);
    }
    database.rollback();
    EXPECT_EQ(till(), QStringLiteral("$ 90"));
    EXPECT_EQ(expenseCount(), 1);
}

// --- Refusals ----------------------------------------------------------------------------------------------

// Each refusal brings the editor back with what was typed; a cancel then stores nothing, moves nothing, opens
// nothing.
TEST_F(ExpenseListFormTest, RefusalsShowTheEditorAgainAndACancelStoresNothing)
{
    insertExpense({.number = 7, .category = rent, .cost = 5, .date = stamp(now())});
    database.commit();
    TExpenseListForm list(nullptr);
    struct Attempt
    {
        QString id;
        QString cost;
        QString message;
    };
    const Attempt attempts[] = {
        {"7", "10", "編號已存在"},
        {"A", "10", "編號錯誤"},
        {" ", "10", "編號錯誤"},
        {"9", "ten", "支出錯誤."},
    };
    std::vector<ModalScript> scripts;
    QStringList shownAgain;
    for (const Attempt& a : attempts) {
        scripts.push_back(onNextModal<TExpenseForm>(&list, [a, &shownAgain](TExpenseForm& editor) {
            shownAgain << editor.id->text() + "/" + editor.cost->text();
            editor.category->setCurrentIndex(1);
            editor.id->setText(a.id);
            editor.cost->setText(a.cost);
            editor.saveActionExecute();
        }));
    }
    scripts.push_back(onNextModal<TExpenseForm>(&list, [&shownAgain](TExpenseForm& editor) {
        shownAgain << editor.id->text() + "/" + editor.cost->text();
        editor.cancelActionExecute();
    }));
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok, DialogAnswer::ok, DialogAnswer::ok};
    list.insertAction->trigger();
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{"編號已存在", "編號錯誤", "編號錯誤", "支出錯誤."}));
    EXPECT_EQ(shownAgain, (QStringList{"8/0", "7/10", "A/10", " /10", "9/ten"}));
    database.rollback();
    EXPECT_EQ(expenseCount(), 1);
    EXPECT_EQ(till(), QStringLiteral("$ 100"));
    EXPECT_EQ(drawerOpenings(), 0);
}

// A changed expense keeps its own number unlooked-at; another expense's number is refused.
TEST_F(ExpenseListFormTest, AChangeChecksOnlyANewNumber)
{
    insertExpense({.number = 7, .category = rent, .cost = 5, .date = stamp(now())});
    insertExpense({.number = 8, .category = rent, .cost = 6, .date = stamp(now())});
    database.commit();
    TExpenseListForm list(nullptr);
    ASSERT_TRUE(selectRowWithText(*list.grid, 3, "7"));
    auto taken = onNextModal<TExpenseForm>(&list, [](TExpenseForm& editor) {
        editor.id->setText(QStringLiteral("8"));
        editor.saveActionExecute();
    });
    auto kept = onNextModal<TExpenseForm>(&list, [](TExpenseForm& editor) {
        EXPECT_EQ(editor.id->text(), QStringLiteral("8")); // the typed number kept
        editor.id->setText(QStringLiteral("7"));
        editor.name->setText(QStringLiteral("改"));
        editor.saveActionExecute();
    });
    ScriptedDialogs dialogs{DialogAnswer::ok};
    list.updateAction->trigger();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{"編號已存在"});
    EXPECT_EQ(list.grid->cell(4, rowWithText(*list.grid, 3, "7")), QStringLiteral("改"));
    EXPECT_EQ(list.grid->cell(4, rowWithText(*list.grid, 3, "8")), QString());
}

// The amount shows at the money decimals: a change of the remark alone keeps the stored amount whole, so the
// till and the drawer do not move.
TEST_F(ExpenseListFormTest, ARemarkChangedKeepsTheAmountAndTheTill)
{
    insertExpense({.number = 9, .category = rent, .cost = 12.345f, .cash = true, .date = stamp(now())});
    database.commit();
    TExpenseListForm list(nullptr);
    ASSERT_TRUE(selectRowWithText(*list.grid, 3, "9"));
    auto script = onNextModal<TExpenseForm>(&list, [](TExpenseForm& editor) {
        EXPECT_EQ(editor.cost->text(), QStringLiteral("12.35"));
        editor.name->setText(QStringLiteral("租"));
        editor.saveActionExecute();
    });
    list.updateAction->trigger();
    database.rollback(); // the change committed
    zorvoCursor<Expense> expense;
    ASSERT_EQ(expense.select(), 1u);
    EXPECT_EQ(expense->cost, 12.345f);
    EXPECT_EQ(list.grid->cell(4, rowWithText(*list.grid, 3, "9")), QStringLiteral("租"));
    zorvoCursor<Config> config;
    ASSERT_GT(config.select(), 0u);
    EXPECT_EQ(config->cash, 100.0);
    EXPECT_EQ(drawerOpenings(), 0);
}

// A number the list's own editor changed keeps its row. Another program removes an expense and adds one under
// its number, which takes the freed id: that row is blank, never the new expense.
TEST_F(ExpenseListFormTest, ARowShowsItsOwnExpenseOrBlank)
{
    insertExpense({.number = 7, .category = rent, .cost = 5, .date = stamp(now().addSecs(-60))});
    const dbReference<Expense> replaced =
        insertExpense({.number = 8, .category = rent, .cost = 6, .date = stamp(now().addSecs(-30))});
    database.commit();
    ScriptedDialogs dialogs;
    TExpenseListForm list(nullptr);
    ASSERT_TRUE(selectRowWithText(*list.grid, 3, "7"));
    auto script = onNextModal<TExpenseForm>(&list, [](TExpenseForm& editor) {
        editor.id->setText(QStringLiteral("17"));
        editor.saveActionExecute();
    });
    list.updateAction->trigger();
    EXPECT_EQ(numbers(list), (QStringList{"17", "8"}));

    {
        dbCursor<Expense> gone(dbCursorForUpdate);
        gone.at(replaced);
        gone.remove();
        database.commit();
    }
    const dbReference<Expense> taker =
        insertExpense({.number = 8, .category = stationery, .cost = 99, .remark = QStringLiteral("新"), .date = stamp(now())});
    database.commit();
    ASSERT_EQ(taker.getOid(), replaced.getOid()); // the engine gave the freed id to the new record
    list.grid->refreshRows();
    const int row = rowWithText(*list.grid, 0, QString::number(replaced.getOid()));
    ASSERT_GT(row, 0);
    QStringList shown;
    for (int col = 1; col < list.grid->colCount(); ++col)
        shown << list.grid->cell(col, row);
    EXPECT_EQ(shown, QStringList(list.grid->colCount() - 1, QString()));
    EXPECT_EQ(dialogs.askedTexts(), QStringList());
}

TEST_F(ExpenseListFormTest, ChangingOrDeletingWithoutARowSaysSo)
{
    TExpenseListForm list(nullptr);
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    list.updateAction->trigger();
    list.deleteAction->trigger();
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{"沒有選擇資料.", "沒有選擇資料."}));
}

// --- Adding from a filtered list ---------------------------------------------------------------------------

// The filter's category is proposed, and the number after the highest stored one, whatever the filter shows.
TEST_F(ExpenseListFormTest, AddProposesTheFilterCategoryAndTheNextNumber)
{
    insertExpense({.number = 41, .category = rent, .cost = 5, .date = stamp(now().addDays(-200))});
    insertExpense({.number = 3, .category = stationery, .cost = 5, .date = stamp(now())});
    database.commit();
    TExpenseListForm list(nullptr);
    list.category->setCurrentIndex(1); // 文具
    list.searchButtonClick();
    EXPECT_EQ(numbers(list), QStringList{"3"});
    QString proposed;
    auto script = onNextModal<TExpenseForm>(&list, [&proposed](TExpenseForm& editor) {
        proposed = editor.category->currentText() + " " + editor.id->text();
        editor.cancelActionExecute();
    });
    list.insertAction->trigger();
    EXPECT_EQ(proposed, QStringLiteral("文具 42"));
}

// A category added in the editor stays when the expense is cancelled; after a saved expense whose editor added
// one, the filter lists it and is set on it.
TEST_F(ExpenseListFormTest, CategoriesAddedInTheEditorStayAndTheFilterFollowsASave)
{
    TExpenseListForm list(nullptr);
    {
        auto script = onNextModal<TExpenseForm>(&list, [](TExpenseForm& editor) {
            ScriptedDialogs dialogs{DialogAnswer::withText(QStringLiteral("雜費"))};
            editor.addCatClick();
            editor.cancelActionExecute();
        });
        list.insertAction->trigger();
    }
    database.rollback();
    {
        dbCursor<ExpenseCategory> categories;
        EXPECT_EQ(categories.select(), 3u);
    }
    EXPECT_EQ(list.category->count(), 3); // not refilled after a cancel

    {
        auto script = onNextModal<TExpenseForm>(&list, [](TExpenseForm& editor) {
            ScriptedDialogs dialogs{DialogAnswer::withText(QStringLiteral("水電"))};
            editor.addCatClick();
            fill(editor, {"12", false});
            editor.saveActionExecute();
        });
        list.insertAction->trigger();
    }
    EXPECT_EQ(list.category->count(), 5);
    EXPECT_EQ(list.category->currentText(), QStringLiteral("水電"));
    EXPECT_EQ(numbers(list), QStringList{"1"});
}

// --- Queries -----------------------------------------------------------------------------------------------

// The list opens on 30 days back at 00:00:00 to today at 23:59:59; a second outside either end is not listed.
TEST_F(ExpenseListFormTest, OpensOnThirtyDaysWithBothEdgesIncluded)
{
    const QDate from = now().date().addDays(-30);
    const QDate to = now().date();
    insertExpense({.number = 1, .category = rent, .date = stamp(QDateTime(from, QTime(0, 0)).addSecs(-1))});
    insertExpense({.number = 2, .category = rent, .date = stamp(QDateTime(from, QTime(0, 0)))});
    insertExpense({.number = 3, .category = stationery, .date = stamp(QDateTime(to, QTime(23, 59, 59)))});
    insertExpense({.number = 4, .category = rent, .date = stamp(QDateTime(to.addDays(1), QTime(0, 0)))});
    database.commit();
    TExpenseListForm list(nullptr);
    EXPECT_EQ(list.windowTitle(), QStringLiteral("雜項支出列表"));
    EXPECT_EQ(list.fromDate->date(), from);
    EXPECT_EQ(list.toDate->date(), to);
    EXPECT_EQ(list.category->currentText(), QStringLiteral("所有"));
    EXPECT_EQ(numbers(list), (QStringList{"2", "3"}));
    EXPECT_EQ(column(*list.grid, 1), (QStringList{dateText(from) + " 00:00", dateText(to) + " 23:59"}));
    EXPECT_EQ(column(*list.grid, 2), (QStringList{"租金", "文具"}));
}

struct QueryCase
{
    const char* what;
    int category; // filter entry
    QString remark;
    QStringList numbers;
};

TEST_F(ExpenseListFormTest, CategoryAndRemarkFiltersMatchExactly)
{
    const dbDateTime today = stamp(now());
    insertExpense({.number = 1, .category = rent, .remark = QStringLiteral("三月"), .date = today});
    insertExpense({.number = 2, .category = stationery, .remark = QStringLiteral("三月"), .date = today});
    insertExpense({.number = 3, .category = stationery, .remark = QStringLiteral("O'Neil's"), .date = today});
    insertExpense({.number = 4, .category = stationery, .remark = QStringLiteral("許"), .date = today});
    insertExpense({.number = 5, .category = rent, .remark = QStringLiteral("三月 "), .date = today});
    database.commit();
    const QueryCase cases[] = {
        {"everything", 0, {}, {"1", "2", "3", "4", "5"}},
        {"a category", 1, {}, {"2", "3", "4"}},
        {"a remark", 0, "三月", {"1", "2"}},
        {"category and remark", 2, "三月", {"1"}},
        {"a remark of blanks is no filter", 2, "   ", {"1", "5"}},
        {"a trailing blank counts", 0, "三月 ", {"5"}},
        {"a quote matches exactly", 0, "O'Neil's", {"3"}},
        {"a backslash trail byte", 1, "許", {"4"}},
        {"part of a remark finds nothing", 0, "三", {}},
        {"a condition in the remark finds nothing", 0, "x' or name<>'", {}},
    };
    TExpenseListForm list(nullptr);
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.what);
        list.category->setCurrentIndex(c.category);
        list.name->setText(c.remark);
        list.searchButtonClick();
        QStringList listed = numbers(list);
        listed.sort(); // the selection's own order
        EXPECT_EQ(listed, c.numbers);
    }
}

TEST_F(ExpenseListFormTest, ARemarkBig5CannotHoldIsRefusedAndTheGridKept)
{
    insertExpense({.number = 1, .category = rent, .date = stamp(now())});
    database.commit();
    TExpenseListForm list(nullptr);
    list.name->setText(QStringLiteral("☕"));
    ScriptedDialogs dialogs{DialogAnswer::ok};
    list.searchButtonClick();
    EXPECT_EQ(dialogs.askedTexts().size(), 1);
    EXPECT_EQ(numbers(list), QStringList{"1"});
}

// --- Print --------------------------------------------------------------------------------------------------

TEST_F(ExpenseListFormTest, PrintsThePeriodAsTheThirdLine)
{
    insertExpense({.number = 1, .category = rent, .cost = 12.5f, .date = stamp(now())});
    database.commit();
    TExpenseListForm list(nullptr);
    list.fromDate->setDate(QDate(2026, 3, 1));
    QStringList texts;
    {
        const ModalScript script = onNextModal<TPrintPreviewForm>(&list, [&](TPrintPreviewForm& preview) {
            for (const CanvasOperation& op : preview.GmPreview1->canvas.page(0).operations)
                if (!op.text.isEmpty())
                    texts << op.text;
            preview.reject();
        });
        list.printAction->trigger();
    }
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts.mid(0, 3), (QStringList{"Zorvo", "雜項支出列表",
                                            "由" + dateText(QDate(2026, 3, 1)) + "至" + dateText(now().date())}));
    EXPECT_TRUE(texts.contains(QStringLiteral("12.50"))) << texts.join('|').toStdString();
}

// --- A commit that fails ------------------------------------------------------------------------------------

// Answers every question with OK and keeps it.
class AnsweringDialogs : public DialogHost
{
public:
    DialogAnswer ask(const DialogQuestion& question, QWidget*) override
    {
        asked.push_back(question);
        return DialogAnswer::ok;
    }
    std::vector<DialogQuestion> asked;

private:
    DialogHostScope m_scope{*this};
};

class ExpenseListFaultTest : public ExpenseListFormTest
{
protected:
    void SetUp() override
    {
        database.setFileOps(&disk);
        ExpenseListFormTest::SetUp();
    }
    void TearDown() override
    {
        ExpenseListFormTest::TearDown();
        database.setFileOps(nullptr);
    }
    FaultyFileOps disk;
};

// Every file operation from the save on fails in turn: each failure is shown, opens no drawer, and the file
// reopened after a crash holds no expense and the old balance. The first run that meets no failure stores it.
TEST_F(ExpenseListFaultTest, AFailedCommitStoresNothingAndOpensNoDrawer)
{
    for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "failing file operation #" << n);
        const int openingsBefore = drawerOpenings();
        AnsweringDialogs dialogs;
        {
            TExpenseListForm list(nullptr);
            database.commit();
            auto script = onNextModal<TExpenseForm>(&list, [this, n](TExpenseForm& editor) {
                editor.category->setCurrentIndex(0);
                fill(editor, {"25.1"});
                disk.failOperation(n);
                editor.saveActionExecute();
                // A failed save brings the editor back with its input: it is then cancelled.
                QTimer::singleShot(0, &editor, [&editor] {
                    if (editor.isVisible())
                        editor.cancelActionExecute();
                });
            });
            list.insertAction->trigger();
        }
        const bool fired = disk.faultFired();
        disk.failOperation(0); // disarmed, in case the action never reached it
        disk.crash();
        database.close();
        openDatabase();
        if (!fired) {
            EXPECT_TRUE(dialogs.asked.empty());
            EXPECT_EQ(drawerOpenings(), openingsBefore + 1);
            EXPECT_EQ(expenseCount(), 1);
            EXPECT_EQ(till(), QStringLiteral("$ 74.9"));
            EXPECT_GT(n, 1);
            break;
        }
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].kind, DialogKind::exception);
        EXPECT_EQ(drawerOpenings(), openingsBefore);
        EXPECT_EQ(expenseCount(), 0);
        EXPECT_EQ(till(), QStringLiteral("$ 100"));
        database.commit();
    }
}

} // namespace
