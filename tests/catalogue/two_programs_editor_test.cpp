// Another program writes on the same data file while an editor waits for its user. The save writes only what its
// user changed onto the record as it is stored now (a stock a sale moved, a running total, a category's running
// number stay), refuses a field both changed, naming it, and writes only onto the record it showed: one removed and
// replaced under its id is left alone. Every refusal comes before the save's first write.
#include "catalogue/category_form.h"
#include "catalogue/customer_form.h"
#include "catalogue/customer_list_form.h"
#include "catalogue/employee_form.h"
#include "catalogue/employee_list_form.h"
#include "catalogue/expense_form.h"
#include "catalogue/expense_list_form.h"
#include "catalogue/product_form.h"
#include "catalogue/product_list_form.h"
#include "expense_fixture.h"
#include "platform/dialogs.h"
#include "shop/engine_error_text.h"
#include "support/list_driver.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/child_database.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs writes in another process on the same data file, each step to its own commit, and waits for it to end.
void inAnotherProgram(const std::function<void(zorvoDatabase&)>& writes)
{
    // The writes are captured by value into the process that spawnOnDatabase starts; the commit
    // stores them before that process ends.
    const pid_t pid = spawnOnDatabase([writes](zorvoDatabase& other) {
        writes(other);
        other.commit();
    });
    // Starts at -1 so that, if waitpid fills in nothing, the check below does not read it as a
    // clean exit.
    int status = -1;
    waitpid(pid, &status, 0);
    // A nonzero exit, such as the _exit(3) in the deadlock test, fails the test in this process.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program failed";
}

// In the other program: changes the records of R that condition selects.
template <class R> void change(const char* condition, const std::function<void(R&)>& changeRecord)
{
    // A failed ASSERT returns only from this function, inside the other program, and does not
    // reach the commit's caller.
    dbCursor<R> cursor(dbCursorForUpdate);
    ASSERT_GT(cursor.select(condition), 0u) << condition;
    // do/while because select already stands on the first match; every selected record is changed
    // and written back.
    do {
        changeRecord(*cursor.get());
        cursor.update();
    } while (cursor.next());
}

// In the other program: removes the record condition selects, commits, and stores record, which takes its id.
template <class R> void replace(zorvoDatabase& other, const char* condition, const R& record)
{
    {
        // The inner scope closes the cursor before the commit, and the removal is committed before
        // the insert, so the freed id is free when record is stored.
        dbCursor<R> cursor(dbCursorForUpdate);
        ASSERT_GT(cursor.select(condition), 0u) << condition;
        cursor.remove();
    }
    other.commit();
    insert(record);
}

// Looks up a line edit by object name; the result is null when the form has none.
QLineEdit* box(QWidget& form, const char* name)
{
    return form.findChild<QLineEdit*>(QLatin1String(name));
}

void press(QWidget& editor, const char* action)
{
    // Triggering the named action does what choosing it in the editor would do.
    editor.findChild<QAction*>(QLatin1String(action))->trigger();
}

// Reads the record at id; when there is none, the test fails and a default R is returned so
// callers can still compare.
template <class R> R storedAt(oid_t id)
{
    zorvoCursor<R> cursor;
    const R* record = cursor.at(dbReference<R>(id));
    EXPECT_NE(record, nullptr);
    return record != nullptr ? *record : R{};
}

class TwoProgramsEditorTest : public ExpenseTest
{
protected:
    // Stores the records every case starts from: product A1 (stock 50, price 10), customer M1
    // (mark 100), employee 10 and expense 1. All are committed, so the other program sees them.
    void SetUp() override
    {
        ExpenseTest::SetUp();
        // The last argument is the category's running number: the product proposal case expects
        // the code A5 from prefix A and 5.
        stationeryProducts = insertProductCategory(QStringLiteral("文具"), QStringLiteral("A"), 5);
        members = insertCustomerCategory({QStringLiteral("會員"), QStringLiteral("M"), 3});
        product = insertProduct({.code = QStringLiteral("A1"),
                                 .barcode = QStringLiteral("111"),
                                 .name = QStringLiteral("原子筆"),
                                 .salePrice = 10,
                                 .stock = 50,
                                 .category = stationeryProducts})
                      .getOid();
        customer = insertCustomer({.code = QStringLiteral("M1"),
                                   .name = QStringLiteral("陳先生"),
                                   .category = members,
                                   .mark = 100,
                                   .expireDate = dbDateTime()})
                       .getOid();
        // Rights to log in and manage employees: one employee keeps them.
        employee = insertEmployee({.id = 10, .name = QStringLiteral("李四"), .permission = 0x81}).getOid();
        // Dated yesterday so the expense list, which shows the last seven days, has this row.
        expense = insertExpense({.number = 1,
                                 .category = stationery,
                                 .cost = 20,
                                 .remark = QStringLiteral("紙"),
                                 .date = stamp(now().addDays(-1))})
                      .getOid();
        // Committed so the other process reads these records.
        database.commit();
    }

    // The list of the record's kind, its row selected.
    std::unique_ptr<GridListForm> listOf(const char* kind)
    {
        // Any kind other than the three named ones opens the expense list.
        const std::string k = kind;
        std::unique_ptr<GridListForm> list;
        oid_t id = 0;
        if (k == "product") {
            list = std::make_unique<TProductListForm>(nullptr);
            id = product;
        } else if (k == "customer") {
            list = std::make_unique<TCustomerListForm>(nullptr);
            id = customer;
        } else if (k == "employee") {
            list = std::make_unique<TEmployeeListForm>(nullptr);
            id = employee;
        } else {
            auto expenses = std::make_unique<TExpenseListForm>(nullptr);
            // The expense list filters by date, so its query is run again from seven days back
            // before a row can be selected.
            expenses->fromDate->setDate(now().date().addDays(-7));
            expenses->runQuery();
            list = std::move(expenses);
            id = expense;
        }
        // Grants the rights to add, change and delete, so the actions the tests trigger are open.
        list->setRecordRights({true, true, true});
        // The test goes on even if the row is not found, but it records the failure with the
        // kind's name.
        EXPECT_TRUE(selectRecordRow(*list->grid, id)) << kind;
        // Commits so that no transaction of this program is open when the editor is shown; the
        // tests check that none is open while it waits.
        database.commit();
        return list;
    }

public:
    // Public, so the case lambdas, which get the fixture as const, can read these ids.
    dbReference<ProductCategory> stationeryProducts;
    dbReference<CustomerCategory> members;
    oid_t product = 0;
    oid_t customer = 0;
    oid_t employee = 0;
    oid_t expense = 0;
};

// One editor open while the other program writes: what the user types, what the other program writes, and what is
// stored afterwards (or the refusal, with nothing stored and the typed text kept).
struct MovedCase
{
    // The case's name, used for the test's name and printout.
    const char* name;
    // The kind passed to listOf.
    const char* list;
    // Types into the open editor; it runs before the other program writes.
    std::function<void(QDialog& editor)> type;
    // Runs in the other process while the editor waits.
    std::function<void(zorvoDatabase& other)> other;
    std::function<QString(const TwoProgramsEditorTest& t)> stored; // read after the save
    QString expected;
    // When not empty, the save is expected to be refused with exactly this text, and the editor to
    // open again.
    QString refusal = {}; // empty: stored
};

// Makes gtest print a case by its name rather than by its bytes.
void PrintTo(const MovedCase& c, std::ostream* os)
{
    *os << c.name;
}

class MovedMeanwhileTest : public TwoProgramsEditorTest, public testing::WithParamInterface<MovedCase>
{};

// Gives "name stock price", which is "原子筆 50 10" right after SetUp.
QString productText(const TwoProgramsEditorTest& t)
{
    const Product p = storedAt<Product>(t.product);
    return fromBig5(p.name) + u' ' + QString::number(p.totalQuantity) + u' ' + QString::number(p.salePrice);
}

// In each case the user changes one field and the other program changes another, and both changes
// must be stored. The first case traces to "鋼筆 47 10": the typed name, the stock that the sale
// moved from 50 to 47, and the unchanged price.
const MovedCase kMoved[] = {
    {"ProductStockMovedByASaleStays", "product",
     [](QDialog& editor) { box(editor, "name")->setText(QStringLiteral("鋼筆")); },
     [](zorvoDatabase&) { change<Product>("id='A1'", [](Product& p) { p.totalQuantity = 47; }); }, &productText,
     QStringLiteral("鋼筆 47 10")},
    {"CustomerRunningTotalStays", "customer",
     [](QDialog& editor) { box(editor, "telephone")->setText(QStringLiteral("2345 6789")); },
     [](zorvoDatabase&) { change<Customer>("id='M1'", [](Customer& c) { c.mark += 35.5; }); },
     [](const TwoProgramsEditorTest& t) {
         // The mark that SetUp stored, 100, plus the other program's 35.5 gives the expected
         // 135.5.
         const Customer c = storedAt<Customer>(t.customer);
         return fromBig5(c.telephone) + u' ' + QString::number(c.mark);
     },
     QStringLiteral("2345 6789 135.5")},
    {"CategoryRunningNumberStays", "product",
     [](QDialog& editor) {
         // The category dialog opens from the product editor; the script renames the category and
         // saves it there, before the product's save.
         auto rename = onNextModal<TCategoryForm>(&editor, [](TCategoryForm& dialog) {
             dialog.name->setText(QStringLiteral("文具用品"));
             dialog.uSaveClick();
         });
         static_cast<TProductForm&>(editor).editCatClick();
         EXPECT_TRUE(rename.ran());
     },
     [](zorvoDatabase&) { change<ProductCategory>("initString='A'", [](ProductCategory& c) { c.count = 8; }); },
     [](const TwoProgramsEditorTest& t) {
         // Expects the typed name together with the running number 8 that the other program set.
         const ProductCategory c = storedAt<ProductCategory>(t.stationeryProducts.getOid());
         return fromBig5(c.name) + u' ' + QString::number(c.count);
     },
     QStringLiteral("文具用品 8")},
    {"EmployeeCommissionStays", "employee",
     [](QDialog& editor) { static_cast<TEmployeeForm&>(editor).telephone->setText(QStringLiteral("555")); },
     [](zorvoDatabase&) { change<Employee>("id=10", [](Employee& e) { e.commission = 5; }); },
     [](const TwoProgramsEditorTest& t) {
         // The typed telephone must be stored together with the commission of 5 that the other
         // program set.
         const Employee e = storedAt<Employee>(t.employee);
         return fromBig5(e.telephone) + u' ' + QString::number(e.commission);
     },
     QStringLiteral("555 5")},
    {"ExpenseCostStays", "expense",
     [](QDialog& editor) { static_cast<TExpenseForm&>(editor).name->setText(QStringLiteral("影印紙")); },
     [](zorvoDatabase&) { change<Expense>("id=1", [](Expense& e) { e.cost = 30; }); },
     [](const TwoProgramsEditorTest& t) {
         // The typed name must be stored together with the other program's cost of 30 in place of
         // 20.
         const Expense e = storedAt<Expense>(t.expense);
         return fromBig5(e.name) + u' ' + QString::number(e.cost);
     },
     QStringLiteral("影印紙 30")},
    {"APriceBothChangedIsRefusedNamingIt", "product",
     [](QDialog& editor) {
         // The user also changes the price to 12 while the other program sets it to 11, so both
         // changed the same field. The refusal leaves the stored record at the other program's
         // "原子筆 50 11".
         box(editor, "name")->setText(QStringLiteral("鋼筆"));
         box(editor, "salePrice")->setText(QStringLiteral("12"));
     },
     [](zorvoDatabase&) { change<Product>("id='A1'", [](Product& p) { p.salePrice = 11; }); }, &productText,
     QStringLiteral("原子筆 50 11"), QStringLiteral("賣出價格已被另一個程式更改為 '11.00', 沒有儲存. 請檢查後再儲存.")},
};

TEST_P(MovedMeanwhileTest, TheSaveWritesOnlyWhatItsUserChanged)
{
    const MovedCase& c = GetParam();
    // Two decimals, so the refusal shows the other program's price as '11.00'.
    decimalLength = 2;
    const std::unique_ptr<GridListForm> list = listOf(c.list);
    ScriptedDialogs dialogs;
    // The refusal is a question, so an ok answer is scripted only for the refusal cases.
    if (!c.refusal.isEmpty())
        dialogs.answer(DialogAnswer::ok);
    QString typedName;
    // Runs when the list opens the editor: the user types, the test checks that no transaction is
    // open, the other program writes, and then the user saves.
    auto first = onNextModal(list.get(), [&](QDialog& editor) {
        c.type(editor);
        EXPECT_FALSE(database.inTransaction()) << "a lock is held while the editor waits";
        inAnotherProgram(c.other);
        press(editor, "saveAction");
    });
    // Only for a refusal: the editor opens again, with the typed text kept and nothing stored, and
    // is then cancelled.
    std::optional<ModalScript> again;
    if (!c.refusal.isEmpty())
        again.emplace(onNextModal(list.get(), [&](QDialog& editor) {
            EXPECT_EQ(box(editor, "salePrice")->text(), QStringLiteral("12")) << "the typed text is gone";
            EXPECT_EQ(box(editor, "name")->text(), QStringLiteral("鋼筆"));
            // Reading the record opens a transaction here, which the commit then ends before the
            // editor is cancelled.
            EXPECT_EQ(c.stored(*this), c.expected) << "the refused save stored something";
            database.commit();
            press(editor, "cancelAction");
        }));
    // Opens the editor on the selected row; both scripts run inside this call.
    list->updateActionExecute();
    EXPECT_TRUE(first.ran());
    // No question at all when the save succeeds; exactly the refusal text when it does not.
    EXPECT_EQ(dialogs.askedTexts(), c.refusal.isEmpty() ? QStringList() : QStringList{c.refusal});
    if (again) {
        EXPECT_TRUE(again->ran()) << "the editor closed after the refusal";
    }
    EXPECT_EQ(c.stored(*this), c.expected);
    database.commit();
}

// Each instance is named after its case, such as
// Editors/MovedMeanwhileTest.ProductStockMovedByASaleStays/0 with the case name as suffix.
INSTANTIATE_TEST_SUITE_P(Editors, MovedMeanwhileTest, testing::ValuesIn(kMoved),
                         [](const testing::TestParamInfo<MovedCase>& info) { return std::string(info.param.name); });

// The other program removes the record an editor shows and stores another, which takes its id: saving the
// untouched editor writes nothing, says so, and keeps the editor.
struct ReplacedCase
{
    // The case's name.
    const char* name;
    const char* list;
    // Runs in the other program: it removes the shown record and stores a new one under its id.
    std::function<void(zorvoDatabase& other)> replace;
    std::function<QString(const TwoProgramsEditorTest& t)> stored; // the record at the shown id
    QString expected;                                              // the new record, untouched
};

void PrintTo(const ReplacedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplacedMeanwhileTest : public TwoProgramsEditorTest, public testing::WithParamInterface<ReplacedCase>
{};

const ReplacedCase kReplaced[] = {
    {"Product", "product",
     [](zorvoDatabase& other) {
         // B7 differs from A1 in code, name, barcode and stock, so any write that the editor made
         // over it would show in the expected text.
         Product b7;
         b7.id = "B7";
         b7.name = "B7";
         b7.barcode = "777";
         b7.totalQuantity = 7;
         // replace commits the removal of A1 before inserting b7, which is expected to take A1's
         // id.
         replace(other, "id='A1'", b7);
     },
     [](const TwoProgramsEditorTest& t) {
         const Product p = storedAt<Product>(t.product);
         return fromBig5(p.id) + u' ' + fromBig5(p.name) + u' ' + QString::number(p.totalQuantity);
     },
     QStringLiteral("B7 B7 7")},
    {"Customer", "customer",
     [](zorvoDatabase& other) {
         Customer m7;
         m7.id = "M7";
         m7.name = "M7";
         // The mark 7 replaces M1's 100, so a write from the editor would show in the number.
         m7.mark = 7;
         replace(other, "id='M1'", m7);
     },
     [](const TwoProgramsEditorTest& t) {
         const Customer c = storedAt<Customer>(t.customer);
         return fromBig5(c.id) + u' ' + fromBig5(c.name) + u' ' + QString::number(c.mark);
     },
     QStringLiteral("M7 M7 7")},
    {"Employee", "employee",
     [](zorvoDatabase& other) {
         Employee e77;
         e77.id = 77;
         e77.name = "E77";
         // The same permission value that SetUp gives employee 10.
         e77.permission = 0x81;
         replace(other, "id=10", e77);
     },
     [](const TwoProgramsEditorTest& t) {
         const Employee e = storedAt<Employee>(t.employee);
         return QString::number(e.id) + u' ' + fromBig5(e.name);
     },
     QStringLiteral("77 E77")},
    {"Expense", "expense",
     [](zorvoDatabase& other) {
         Expense e7;
         e7.id = 7;
         e7.name = "E7";
         e7.cost = 7;
         replace(other, "id=1", e7);
     },
     [](const TwoProgramsEditorTest& t) {
         const Expense e = storedAt<Expense>(t.expense);
         return QString::number(e.id) + u' ' + fromBig5(e.name) + u' ' + QString::number(e.cost);
     },
     QStringLiteral("7 E7 7")},
};

TEST_P(ReplacedMeanwhileTest, SavingTheUntouchedEditorLeavesTheNewRecordAlone)
{
    const ReplacedCase& c = GetParam();
    const std::unique_ptr<GridListForm> list = listOf(c.list);
    // Ok answers the message that the record was removed or changed.
    ScriptedDialogs dialogs{DialogAnswer::ok};
    auto first = onNextModal(list.get(), [&](QDialog& editor) {
        inAnotherProgram(c.replace);
        // The case rests on the new record holding the shown id; if it does not, the lambda stops
        // here.
        ASSERT_EQ(c.stored(*this), c.expected) << "the engine gave the freed id to another record";
        // Ends the read done by stored before the save is pressed.
        database.commit();
        press(editor, "saveAction");
    });
    // After the message the editor opens again, and this time it is cancelled.
    auto again = onNextModal(list.get(), [&](QDialog& editor) { press(editor, "cancelAction"); });
    list->updateActionExecute();
    EXPECT_TRUE(first.ran());
    EXPECT_TRUE(again.ran()) << "the editor closed";
    // The untouched save must still say that the record is gone or changed, rather than write
    // silently.
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("這筆資料已被另一個程式刪除或更改")});
    EXPECT_EQ(c.stored(*this), c.expected) << "the new record was overwritten";
    database.commit();
}

INSTANTIATE_TEST_SUITE_P(Editors, ReplacedMeanwhileTest, testing::ValuesIn(kReplaced),
                         [](const testing::TestParamInfo<ReplacedCase>& info) { return std::string(info.param.name); });

// Lists the product categories' names in table order; the list is empty when there are none.
QStringList productCategoryNames()
{
    QStringList names;
    zorvoCursor<ProductCategory> categories;
    if (categories.select() > 0) {
        do
            names << fromBig5(categories->name);
        while (categories.next());
    }
    return names;
}

// Hears each question and whether the save had written anything when it was asked.
class WritesAtQuestion : public DialogHost
{
public:
    // Notes the question's text and whether the save had uncommitted changes open at that moment,
    // then answers ok.
    DialogAnswer ask(const DialogQuestion& question, QWidget*) override
    {
        texts << question.text;
        // True only with an open database, an open transaction and changes in it, which means the
        // save had begun writing.
        written << (database.isOpen() && database.inTransaction() && database.hasChanges());
        return DialogAnswer::ok;
    }
    QStringList texts;
    QList<bool> written;

private:
    DialogHostScope m_scope{*this};
};

// A new product with a category added in its editor and a price that is no number: the refusal comes before the
// category is written, so no write lock is held while it waits; the other program writes meanwhile.
TEST_F(TwoProgramsEditorTest, AFieldRefusalComesBeforeTheFirstWrite)
{
    auto list = std::make_unique<TProductListForm>(nullptr);
    list->setRecordRights({true, true, true});
    database.commit();
    // Every question in this test goes to questions while it lives.
    WritesAtQuestion questions;
    // The first showing adds the category 飲品 from the editor, then types a name and a price that
    // is no number and saves; this should be refused before anything is written.
    auto first = onNextModal<TProductForm>(list.get(), [&](TProductForm& editor) {
        auto add = onNextModal<TCategoryForm>(&editor, [](TCategoryForm& dialog) {
            dialog.name->setText(QStringLiteral("飲品"));
            dialog.initString->setText(QStringLiteral("D"));
            dialog.uSaveClick();
        });
        editor.addCatClick();
        EXPECT_TRUE(add.ran());
        box(editor, "name")->setText(QStringLiteral("綠茶"));
        box(editor, "salePrice")->setText(QStringLiteral("十"));
        press(editor, "saveAction");
    });
    auto again = onNextModal<TProductForm>(list.get(), [&](TProductForm& editor) {
        // The other program writes while the refused editor waits; this could not happen if the
        // refusal held a write lock.
        inAnotherProgram([](zorvoDatabase&) { change<Product>("id='A1'", [](Product& p) { p.totalQuantity = 1; }); });
        // With a valid price the second save goes through, storing both the category and the
        // product.
        box(editor, "salePrice")->setText(QStringLiteral("10"));
        press(editor, "saveAction");
    });
    list->insertActionExecute();
    EXPECT_TRUE(again.ran());
    EXPECT_EQ(questions.texts, QStringList{QStringLiteral("銷售價格錯誤.")});
    // A single question, asked while nothing of the save was written.
    EXPECT_EQ(questions.written, QList<bool>{false}) << "the refusal waited over the save's writes";
    // The category added in the refused editor is still stored by the later save.
    EXPECT_EQ(productCategoryNames(), (QStringList{QStringLiteral("文具"), QStringLiteral("飲品")}));
    zorvoCursor<Product> products;
    // A1 and the new 綠茶.
    EXPECT_EQ(products.select(), 2u);
    database.commit();
}

// Categories judged by the names they will have once the save's removals and renames are written: one removed and
// added back under its name, and two whose names are swapped through a third, save.
struct NamesCase
{
    const char* name;
    // Changes categories from inside the product editor before the save.
    std::function<void(TProductForm& editor)> steps;
    // In table order, which productCategoryNames also uses.
    QStringList stored; // the product categories' names afterwards, in table order
};

void PrintTo(const NamesCase& c, std::ostream* os)
{
    *os << c.name;
}

class CategoryNamesTest : public TwoProgramsEditorTest, public testing::WithParamInterface<NamesCase>
{};

void chooseCategory(TProductForm& editor, const QString& name)
{
    auto* list = editor.findChild<QComboBox*>(QStringLiteral("category"));
    // findText gives -1 for a name that is not listed, and setCurrentIndex(-1) leaves no category
    // chosen.
    list->setCurrentIndex(list->findText(name));
}

// Chooses from, then renames it to to through the category dialog.
void renameCategory(TProductForm& editor, const QString& from, const QString& to)
{
    chooseCategory(editor, from);
    auto dialog = onNextModal<TCategoryForm>(&editor, [to](TCategoryForm& form) {
        form.name->setText(to);
        form.uSaveClick();
    });
    editor.editCatClick();
    EXPECT_TRUE(dialog.ran());
}

const NamesCase kNames[] = {
    {"RemovedAndAddedBack",
     [](TProductForm& editor) {
         // Removes 紙品; the yes answer confirms the deletion and applies only within this lambda.
         chooseCategory(editor, QStringLiteral("紙品"));
         ScriptedDialogs yes{DialogAnswer::yes};
         editor.deleteCatClick();
         auto dialog = onNextModal<TCategoryForm>(&editor, [](TCategoryForm& form) {
             form.name->setText(QStringLiteral("紙品"));
             form.uSaveClick();
         });
         // Adds a category named 紙品 again; its name equals the removed one's, which is only free
         // once the removal is written.
         editor.addCatClick();
         EXPECT_TRUE(dialog.ran());
         // The product stays in 文具, so the removed category is not the product's.
         chooseCategory(editor, QStringLiteral("文具"));
     },
     {QStringLiteral("文具"), QStringLiteral("紙品")}},
    {"TwoNamesSwapped",
     [](TProductForm& editor) {
         // 文具 becomes 暫時, 紙品 becomes 文具 and 暫時 becomes 紙品. Each step takes a name that is free
         // only after the earlier steps, and the rows end as 紙品 and 文具 in table order.
         renameCategory(editor, QStringLiteral("文具"), QStringLiteral("暫時"));
         renameCategory(editor, QStringLiteral("紙品"), QStringLiteral("文具"));
         renameCategory(editor, QStringLiteral("暫時"), QStringLiteral("紙品"));
     },
     {QStringLiteral("紙品"), QStringLiteral("文具")}},
};

TEST_P(CategoryNamesTest, SavesOnceTheNamesAreJudgedAfterTheSavesOwnChanges)
{
    const NamesCase& c = GetParam();
    // A second category with prefix P, so there are two to remove, add back or swap.
    insertProductCategory(QStringLiteral("紙品"), QStringLiteral("P"));
    database.commit();
    const std::unique_ptr<GridListForm> list = listOf("product");
    ScriptedDialogs none;
    auto editor = onNextModal<TProductForm>(list.get(), [&](TProductForm& form) {
        c.steps(form);
        // The other program moves the stock to 49, which the save must keep.
        inAnotherProgram([](zorvoDatabase&) { change<Product>("id='A1'", [](Product& p) { p.totalQuantity = 49; }); });
        press(form, "saveAction");
    });
    list->updateActionExecute(); // a refusal is a question none answers, and shows the editor again
    EXPECT_TRUE(editor.ran());
    EXPECT_EQ(productCategoryNames(), c.stored);
    // The save went through and kept the other program's stock.
    EXPECT_EQ(storedAt<Product>(product).totalQuantity, 49);
    database.commit();
}

INSTANTIATE_TEST_SUITE_P(Editors, CategoryNamesTest, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.name); });

// A stored text its control does not give back as stored: a multi-line box's "\r\n" or lone "\r", or a Big5 code
// that comes back as another. The user changes one field while the other program changes that text or another:
// a text the user left alone keeps what is stored, to the byte, and the other program's change stays.
struct ShownCase
{
    const char* name;
    const char* list;
    // Runs in this program before the list is opened, so the editor shows the odd bytes.
    std::function<void(const TwoProgramsEditorTest& t)> odd; // stores the odd bytes, in this program
    std::function<void(QDialog& editor)> type;
    std::function<void(zorvoDatabase& other)> other;
    // Compares raw bytes, not converted text, so a byte that the round trip changed shows up.
    std::function<std::string(const TwoProgramsEditorTest& t)> stored; // the bytes after the save
    std::string expected;
};

void PrintTo(const ShownCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShownAsControlsShowTest : public TwoProgramsEditorTest, public testing::WithParamInterface<ShownCase>
{};

// Stores what changeRecord writes on the record of R at id, committed.
template <class R> void storeHere(oid_t id, const std::function<void(R&)>& changeRecord)
{
    // Writes through this program's own database and commits, before any editor opens.
    zorvoCursor<R> cursor(dbCursorForUpdate);
    R* record = cursor.at(dbReference<R>(id));
    ASSERT_NE(record, nullptr);
    changeRecord(*record);
    cursor.update();
    database.commit();
}

std::string productBytes(const TwoProgramsEditorTest& t)
{
    const Product p = storedAt<Product>(t.product);
    // The price is cut to an int, so 10 shows as "10".
    return std::string(p.barcode) + '|' + p.description + '|' + std::to_string(int(p.salePrice));
}

std::string productNameBytes(const TwoProgramsEditorTest& t)
{
    const Product p = storedAt<Product>(t.product);
    return std::string(p.barcode) + '|' + p.name + '|' + std::to_string(int(p.salePrice));
}

std::string customerBytes(const TwoProgramsEditorTest& t)
{
    const Customer c = storedAt<Customer>(t.customer);
    return std::string(c.telephone) + '|' + c.remark;
}

std::string employeeBytes(const TwoProgramsEditorTest& t)
{
    const Employee e = storedAt<Employee>(t.employee);
    return std::string(e.telephone) + '|' + e.address + '|' + e.remark + '|' + std::to_string(e.commission);
}

const char kBig5Odd[] = "\xA2\xCC"; // read back as other bytes

const ShownCase kShown[] = {
    {"ProductDescriptionLeftAloneTakesTheOtherChange", "product",
     [](const TwoProgramsEditorTest& t) {
         // A description with a Windows line break, which the multi-line box does not give back as
         // stored.
         storeHere<Product>(t.product, [](Product& p) { p.description = "a\r\nb"; });
     },
     [](QDialog& editor) { box(editor, "barcode")->setText(QStringLiteral("222")); },
     [](zorvoDatabase&) { change<Product>("id='A1'", [](Product& p) { p.description = "other till"; }); },
     &productBytes, "222|other till|10"},
    {"ProductDescriptionTypedOverAnotherChange", "product",
     [](const TwoProgramsEditorTest& t) {
         storeHere<Product>(t.product, [](Product& p) { p.description = "a\r\nb"; });
     },
     [](QDialog& editor) {
         // The user replaces the odd description, and the other program's price of 11 still stays:
         // "111|new|11".
         editor.findChild<QPlainTextEdit*>(QStringLiteral("description"))->setPlainText(QStringLiteral("new"));
     },
     [](zorvoDatabase&) { change<Product>("id='A1'", [](Product& p) { p.salePrice = 11; }); }, &productBytes,
     "111|new|11"},
    {"ProductNameInABig5CodeThatComesBackOtherwise", "product",
     [](const TwoProgramsEditorTest& t) { storeHere<Product>(t.product, [](Product& p) { p.name = kBig5Odd; }); },
     [](QDialog& editor) { box(editor, "barcode")->setText(QStringLiteral("222")); },
     [](zorvoDatabase&) { change<Product>("id='A1'", [](Product& p) { p.salePrice = 11; }); }, &productNameBytes,
     std::string("222|") + kBig5Odd + "|11"},
    {"ProductNameInABig5CodeChangedElsewhere", "product",
     [](const TwoProgramsEditorTest& t) { storeHere<Product>(t.product, [](Product& p) { p.name = kBig5Odd; }); },
     [](QDialog& editor) { box(editor, "barcode")->setText(QStringLiteral("222")); },
     [](zorvoDatabase&) { change<Product>("id='A1'", [](Product& p) { p.name = "other till"; }); }, &productNameBytes,
     "222|other till|10"},
    {"CustomerRemark", "customer",
     [](const TwoProgramsEditorTest& t) { storeHere<Customer>(t.customer, [](Customer& c) { c.remark = "a\r\nb"; }); },
     [](QDialog& editor) { box(editor, "telephone")->setText(QStringLiteral("555")); },
     [](zorvoDatabase&) { change<Customer>("id='M1'", [](Customer& c) { c.remark = "other till"; }); }, &customerBytes,
     "555|other till"},
    {"EmployeeAddressWithALoneCarriageReturn", "employee",
     [](const TwoProgramsEditorTest& t) { storeHere<Employee>(t.employee, [](Employee& e) { e.address = "a\rb"; }); },
     [](QDialog& editor) { box(editor, "telephone")->setText(QStringLiteral("555")); },
     [](zorvoDatabase&) { change<Employee>("id=10", [](Employee& e) { e.address = "other till"; }); }, &employeeBytes,
     "555|other till||0"},
    {"EmployeeRemarkLeftAloneWhileAnotherFieldMoves", "employee",
     [](const TwoProgramsEditorTest& t) { storeHere<Employee>(t.employee, [](Employee& e) { e.remark = "a\r\nb"; }); },
     [](QDialog& editor) { box(editor, "telephone")->setText(QStringLiteral("555")); },
     [](zorvoDatabase&) { change<Employee>("id=10", [](Employee& e) { e.commission = 5; }); }, &employeeBytes,
     "555||a\r\nb|5"},
};

TEST_P(ShownAsControlsShowTest, ATextLeftAloneKeepsWhatIsStored)
{
    const ShownCase& c = GetParam();
    // Stores the odd bytes before the list loads, so the editor shows them as the controls show
    // them.
    c.odd(*this);
    const std::unique_ptr<GridListForm> list = listOf(c.list);
    // With no answer scripted, a refusal counts as failing to store and the expected bytes do not
    // match.
    ScriptedDialogs none; // a refusal is a question none answers
    auto editor = onNextModal(list.get(), [&](QDialog& form) {
        c.type(form);
        inAnotherProgram(c.other);
        press(form, "saveAction");
    });
    list->updateActionExecute();
    EXPECT_TRUE(editor.ran());
    EXPECT_EQ(c.stored(*this), c.expected);
    database.commit();
}

INSTANTIATE_TEST_SUITE_P(Editors, ShownAsControlsShowTest, testing::ValuesIn(kShown),
                         [](const testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

// Checks the premise of the cases above: both odd texts come back as different bytes after
// conversion or after the box shows them.
TEST(ShownAsControlsShowTest, TheOddTextsDoNotComeBackAsStored)
{
    EXPECT_NE(toBig5(fromBig5(kBig5Odd)).bytes, std::string(kBig5Odd));
    QPlainTextEdit memo;
    memo.setPlainText(fromBig5("a\r\nb"));
    EXPECT_NE(toBig5(memo.toPlainText()).bytes, std::string("a\r\nb"));
}

// Two tills add in one category at once: the number one proposed and its user left alone takes the next free one
// at the save, the record is stored under it and the category's running number moves on.
struct ProposedCase
{
    const char* name;
    // Builds the list, through managedList, with the rights to add.
    std::unique_ptr<GridListForm> (*list)();
    std::function<void(QDialog& editor)> type; // what the user fills in, the proposal left alone
    // Stores the record under the proposed number and moves the running number on, as another
    // till's save would.
    std::function<void(zorvoDatabase& other)> other;
    // Reads the record that lastStored gives, so the new record must be last in table order.
    std::function<QString()> stored; // the new record's number and running number, after the save
    QString expected;
};

void PrintTo(const ProposedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProposedNumberTest : public TwoProgramsEditorTest, public testing::WithParamInterface<ProposedCase>
{};

// A list of List with the rights to add, change and delete.
template <class List> std::unique_ptr<GridListForm> managedList()
{
    // The list is built with no parent widget and owned by the returned pointer.
    auto list = std::make_unique<List>(nullptr);
    list->setRecordRights({true, true, true});
    return list;
}

// Walks the whole table and keeps the last record; a default R when the table is empty.
template <class R> R lastStored()
{
    zorvoCursor<R> cursor;
    R last{};
    if (cursor.select() > 0) {
        do
            last = *cursor.get();
        while (cursor.next());
    }
    return last;
}

const ProposedCase kProposed[] = {
    {"Product",
     &managedList<TProductListForm>, // on the first category, 文具: A and 5
     [](QDialog& editor) { EXPECT_EQ(box(editor, "id")->text(), QStringLiteral("A5")); },
     [](zorvoDatabase&) {
         Product a5;
         a5.id = "A5";
         a5.barcode = "A5";
         a5.name = "A5";
         insert(a5);
         // The other till took A5 and moved the running number to 6, so the save should take A6
         // and leave 7, which gives "A6 A6 A6 7".
         change<ProductCategory>("initString='A'", [](ProductCategory& c) { c.count = 6; });
     },
     [] {
         const Product p = lastStored<Product>();
         const ProductCategory c = storedAt<ProductCategory>(p.category.getOid());
         return fromBig5(p.id) + u' ' + fromBig5(p.barcode) + u' ' + fromBig5(p.name) + u' ' + QString::number(c.count);
     },
     QStringLiteral("A6 A6 A6 7")},
    {"Customer", &managedList<TCustomerListForm>,
     [](QDialog& editor) {
         auto& form = static_cast<TCustomerForm&>(editor);
         form.category->setCurrentIndex(form.category->findText(QStringLiteral("會員")));
         // Called directly after the index change so the editor proposes a code for 會員, which has
         // prefix M and running number 3.
         form.categoryChange();
         EXPECT_EQ(form.id->text(), QStringLiteral("M3"));
         form.name->setText(QStringLiteral("林小姐"));
     },
     [](zorvoDatabase&) {
         Customer m3;
         m3.id = "M3";
         m3.name = "M3";
         insert(m3);
         // After the other till takes M3 and sets 4, the save should store M4 and leave 5.
         change<CustomerCategory>("initString='M'", [](CustomerCategory& c) { c.count = 4; });
     },
     [] {
         const Customer c = lastStored<Customer>();
         return fromBig5(c.id) + u' ' + fromBig5(c.name) + u' ' +
                QString::number(storedAt<CustomerCategory>(c.category.getOid()).count);
     },
     QStringLiteral("M4 林小姐 5")},
    {"Expense", &managedList<TExpenseListForm>,
     [](QDialog& editor) {
         auto& form = static_cast<TExpenseForm&>(editor);
         // 2 follows expense 1 from SetUp; once the other till takes 2, the save stores 3.
         EXPECT_EQ(form.id->text(), QStringLiteral("2"));
         form.category->setCurrentIndex(0);
         form.name->setText(QStringLiteral("膠水"));
         // The cash box is unchecked before the save.
         form.cash->setChecked(false);
     },
     [](zorvoDatabase&) {
         Expense two;
         two.id = 2;
         two.name = "other till";
         insert(two);
     },
     [] {
         const Expense e = lastStored<Expense>();
         return QString::number(e.id) + u' ' + fromBig5(e.name);
     },
     QStringLiteral("3 膠水")},
    {"Employee", &managedList<TEmployeeListForm>,
     [](QDialog& editor) {
         auto& form = static_cast<TEmployeeForm&>(editor);
         // 11 follows employee 10; once the other till takes 11, the save stores 12.
         EXPECT_EQ(form.id->text(), QStringLiteral("11"));
         form.name->setText(QStringLiteral("王五"));
         form.password->setText(QStringLiteral("1234"));
         // The same text in password and verify, so the save is not refused for a mismatch.
         form.verify->setText(QStringLiteral("1234"));
     },
     [](zorvoDatabase&) {
         Employee eleven;
         eleven.id = 11;
         eleven.name = "other till";
         insert(eleven);
     },
     [] {
         const Employee e = lastStored<Employee>();
         return QString::number(e.id) + u' ' + fromBig5(e.name);
     },
     QStringLiteral("12 王五")},
};

TEST_P(ProposedNumberTest, ANumberLeftAloneTakesTheNextFreeOne)
{
    const ProposedCase& c = GetParam();
    const std::unique_ptr<GridListForm> list = c.list();
    // Ends any transaction that building the list opened before the editor waits.
    database.commit();
    ScriptedDialogs none; // a refusal is a question none answers
    auto editor = onNextModal(list.get(), [&](QDialog& form) {
        c.type(form);
        inAnotherProgram(c.other);
        press(form, "saveAction");
    });
    // Opens an editor for a new record; the script runs inside this call.
    list->insertActionExecute();
    EXPECT_TRUE(editor.ran());
    EXPECT_EQ(c.stored(), c.expected);
    database.commit();
}

INSTANTIATE_TEST_SUITE_P(Editors, ProposedNumberTest, testing::ValuesIn(kProposed),
                         [](const testing::TestParamInfo<ProposedCase>& info) { return std::string(info.param.name); });

// A code the user typed is the user's: one another product holds is refused, as ever.
TEST_F(TwoProgramsEditorTest, ATypedCodeAlreadyStoredIsRefused)
{
    auto list = std::make_unique<TProductListForm>(nullptr);
    list->setRecordRights({true, true, true});
    database.commit();
    ScriptedDialogs dialogs{DialogAnswer::ok};
    auto first = onNextModal(list.get(), [&](QDialog& editor) {
        // The user types the code, so it is not a proposal and is not moved to a free one.
        box(editor, "id")->setText(QStringLiteral("A7"));
        inAnotherProgram([](zorvoDatabase&) {
            Product a7;
            a7.id = "A7";
            // The other program stores a product under the same code before the save.
            insert(a7);
        });
        press(editor, "saveAction");
    });
    auto again = onNextModal(list.get(), [&](QDialog& editor) {
        // The typed code is still in the editor that opened again; cancelling it stores nothing.
        EXPECT_EQ(box(editor, "id")->text(), QStringLiteral("A7"));
        press(editor, "cancelAction");
    });
    list->insertActionExecute();
    EXPECT_TRUE(again.ran());
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("貨品編號已存在.")});
    zorvoCursor<Product> products;
    // A1 and the other program's A7; the refused save added nothing.
    EXPECT_EQ(products.select(), 2u);
    database.commit();
}

// After a refusal on a row whose record another program replaced, no other record is left selected: the next
// action would name it.
TEST_F(TwoProgramsEditorTest, ARefusedRowLeavesNoOtherRecordSelected)
{
    // A second product, so a record other than A1 could be left selected after the refusal.
    insertProduct({.code = QStringLiteral("A2"), .name = QStringLiteral("鉛筆"), .category = stationeryProducts});
    database.commit();
    const std::unique_ptr<GridListForm> list = listOf("product");
    // A1's row is selected, and in this grid a selected row is above 0.
    ASSERT_GT(list->grid->selectedRow(), 0);
    inAnotherProgram([](zorvoDatabase& other) {
        Product b7;
        b7.id = "B7";
        // Replaces A1 while the list still shows A1's row selected.
        replace(other, "id='A1'", b7);
    });
    ScriptedDialogs dialogs{DialogAnswer::ok};
    // The deletion on the replaced row is refused with the message that the record was removed or
    // changed.
    list->deleteActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("這筆資料已被另一個程式刪除或更改")});
    // 0 means no row is selected, so no other record is left for the next action.
    EXPECT_EQ(list->grid->selectedRow(), 0);
    database.commit();
}

// A changed product's row is rewritten in place, and the status line's totals follow it.
TEST_F(TwoProgramsEditorTest, TheTotalsLineFollowsAChangedProduct)
{
    const std::unique_ptr<GridListForm> list = listOf("product");
    const QLabel* totals = static_cast<TProductListForm&>(*list).statusPanel;
    // The total stock starts at SetUp's 50.
    EXPECT_TRUE(totals->text().contains(QStringLiteral("總存量: 50"))) << totals->text().toStdString();
    ScriptedDialogs none;
    auto editor = onNextModal(list.get(), [&](QDialog& form) {
        // The stock typed as 60 is saved with no other program writing, so the totals must follow
        // to 60.
        box(form, "totalQuantity")->setText(QStringLiteral("60"));
        press(form, "saveAction");
    });
    list->updateActionExecute();
    EXPECT_TRUE(editor.ran());
    EXPECT_TRUE(totals->text().contains(QStringLiteral("總存量: 60"))) << totals->text().toStdString();
    database.commit();
}

// Two saves at the same moment: each has read under the shared lock, and the other program's write waits for this
// one's. This save's write is then refused as a deadlock: nothing of it is stored, its editor comes back with what
// was typed, and once the other program's write went through, saving again writes onto it.
TEST_F(TwoProgramsEditorTest, OfTwoSavesAtOnceTheSecondWriteIsRefusedAndItsEditorKeepsTheInput)
{
    const std::unique_ptr<GridListForm> list = listOf("product");
    // ready carries one byte from the other program to this one, and go carries one byte back.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t other = -1;
    const ExceptionTextScope words(engineExceptionText);
    ScriptedDialogs dialogs{DialogAnswer::ok};
    // stderr is captured until the end of the test and the capture is thrown away, so what the
    // refused write prints stays out of the output.
    testing::internal::CaptureStderr();
    auto first = onNextModal(list.get(), [&](QDialog& editor) {
        box(editor, "name")->setText(QStringLiteral("鋼筆"));
        other = spawnOnDatabase([&](zorvoDatabase& till) {
            zorvoCursor<Product> products;
            // Reads first, as its save's checks would, under the shared lock.
            products.select(); // its save's checks
            char byte = 1;
            // Tells this program it has read, then blocks until told to write; _exit skips the
            // exit handlers copied from this process, and code 3 marks a failed pipe.
            if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1)
                _exit(3);
            change<Product>("id='A1'", [](Product& p) { p.totalQuantity = 47; }); // waits for this save's lock
            till.commit();
        });
        char byte = 0;
        // Blocks until the other program holds its read.
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        {
            zorvoCursor<Product> products;
            products.select(); // this save's checks, as they read
        }
        // Lets the other program write; its write must wait for this program's lock.
        ASSERT_EQ(write(go[1], &byte, 1), 1);
        const bool waits = waitUntilUpgradeWaits(other);
        // A child that is not waiting is killed so it does not outlive the failed test.
        if (!waits)
            kill(other, SIGKILL);
        ASSERT_TRUE(waits);
        // Both programs have read, and the other's write is waiting, so this save's write is
        // refused as a deadlock.
        press(editor, "saveAction");
    });
    auto again = onNextModal(list.get(), [&](QDialog& editor) {
        EXPECT_EQ(box(editor, "name")->text(), QStringLiteral("鋼筆")) << "the typed text is gone";
        int status = -1;
        // After the refusal the other program's write can go through; its exit is waited for
        // before checking what it stored.
        waitpid(other, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program's write failed";
        // Stock 47 from the other program and the old name: the refused save stored nothing.
        EXPECT_EQ(productText(*this), QStringLiteral("原子筆 47 10"));
        // Ends this read so the second save reads the record as the other program left it.
        database.commit();
        press(editor, "saveAction");
    });
    list->updateActionExecute();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(again.ran());
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("其他程式正在寫入資料庫, 請再試一次.")});
    // The second save writes the typed name onto the stored stock of 47.
    EXPECT_EQ(productText(*this), QStringLiteral("鋼筆 47 10"));
    // Each pipe end is closed, including the ones the child used through its own copies.
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        close(fd);
    database.commit();
}

} // namespace
