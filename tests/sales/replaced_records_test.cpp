// A record replaced under its identifier: while a list screen waits for its user, another copy of the program removes
// the record a row shows and adds one, which the engine gives the freed id. What the screen does after the wait
// (the delete question's yes, the cash list's change, the bulk price change, an export) leaves the new record as it
// is, and the user is told.
#include "catalogue/customer_list_form.h"
#include "catalogue/employee_list_form.h"
#include "catalogue/expense_list_form.h"
#include "catalogue/price_list_form.h"
#include "catalogue/product_list_form.h"
#include "platform/clock.h"
#include "platform/spreadsheet.h"
#include "sale_screen_fixture.h"
#include "sales/cash_form.h"
#include "sales/cash_list_form.h"
#include "shop/listed_record.h"
#include "support/list_driver.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/child_database.h"

#include <QAction>
#include <QLineEdit>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs change in another process on the shop's file and waits for it to commit and end. The screen must hold no
// lock meanwhile; a hang guard (not a speed limit) kills the other process after 60 s.
void otherCopyChanges(void (*change)(zorvoDatabase& db))
{
    const pid_t other = spawnOnDatabase([change](zorvoDatabase& db) {
        change(db);
        db.commit();
    });
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(other, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(other, SIGKILL);
            waitpid(other, &status, 0);
            ADD_FAILURE() << "the other copy waited for a lock of this one";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other copy's change failed";
}

// Scripted answers; the other copy makes its change inside the first question, the screen's wait, unless the test
// has had it change earlier.
class DialogsWithOtherCopy : public ScriptedDialogs
{
public:
    explicit DialogsWithOtherCopy(void (*change)(zorvoDatabase& db)) : m_change(change) {}
    DialogAnswer ask(const DialogQuestion& question, QWidget* owner) override
    {
        const DialogAnswer answer = ScriptedDialogs::ask(question, owner); // the screen's reads end here
        otherCopyChangesNow();
        return answer;
    }
    void otherCopyChangesNow()
    {
        // A read a queued row step left open ends as the thread waits (the net); writes would stay, and hang.
        if (database.inTransaction() && !database.hasChanges())
            database.commit();
        if (m_change != nullptr)
            otherCopyChanges(std::exchange(m_change, nullptr));
    }

private:
    void (*m_change)(zorvoDatabase& db);
};

template <class T> void removeWhere(const char* condition)
{
    zorvoCursor<T> cursor(dbCursorForUpdate);
    if (cursor.select(condition) != 1)
        throw std::runtime_error("not one record");
    cursor.remove();
}

dbDateTime minutesAgo(int minutes)
{
    return dbDateTime(time_t(currentDateTime().addSecs(-60 * minutes).toSecsSinceEpoch()));
}

// A cash movement stored at 09:00 of the clock's day, the till left alone.
dbReference<Cash> insertMovement(real4 amount, const QString& remark)
{
    const std::string text = big5Bytes(remark);
    Cash record;
    record.transDate =
        RecordDateTime(dbDateTime(time_t(QDateTime(QDate(2026, 3, 10), QTime(9, 0)).toSecsSinceEpoch())));
    record.amount = amount;
    record.remark = text.c_str();
    return insert(record);
}

// What lives at an id, as "code value" texts; empty when nothing does.
template <class T> QString describedAt(oid_t id, QString (*describe)(const T& record))
{
    zorvoCursor<T> cursor;
    const T* record = cursor.at(dbReference<T>(id));
    return record != nullptr ? describe(*record) : QString();
}

struct ReplacedCase
{
    const char* what;
    // The records the screen lists; returns the id of the one the other copy replaces.
    oid_t (*store)();
    // The other copy's change: that record removed, a new one stored, which takes its id.
    void (*replace)(zorvoDatabase& db);
    // Opens the screen, selects the row and runs the action, answering its questions.
    void (*act)(DialogsWithOtherCopy& dialogs, const QString& file);
    // The record at the id afterwards: the other copy's, untouched.
    QString (*storedAt)(oid_t id);
    QString taker;
    // What the user is told.
    QString told;
    // A column of the exported sheet (empty: no export), titles first.
    QStringList exported{};
    int exportedColumn = 0;
};

void PrintTo(const ReplacedCase& c, std::ostream* os)
{
    *os << c.what;
}

// The records of each kind: the one the other copy replaces, its replacement, and what lives at its id.
oid_t storeProducts()
{
    const dbReference<Product> listed =
        insertProduct({.code = QStringLiteral("A1"), .name = QStringLiteral("可樂"), .salePrice = 10});
    insertProduct({.code = QStringLiteral("A2"), .name = QStringLiteral("雪碧"), .salePrice = 20});
    return listed.getOid();
}
void replaceProduct(zorvoDatabase& db)
{
    removeWhere<Product>("id='A1'");
    db.commit();
    insertProduct({.code = QStringLiteral("B7"), .name = QStringLiteral("新品"), .salePrice = 30});
}
QString productAt(oid_t id)
{
    return describedAt<Product>(
        id, [](const Product& r) { return fromBig5(r.id) + QLatin1Char(' ') + QString::number(r.salePrice); });
}

oid_t storeCustomer()
{
    return insertCustomer({.code = QStringLiteral("C1"), .name = QStringLiteral("甲")}).getOid();
}
void replaceCustomer(zorvoDatabase& db)
{
    removeWhere<Customer>("id='C1'");
    db.commit();
    insertCustomer({.code = QStringLiteral("C7"), .name = QStringLiteral("乙")});
}
QString customerAt(oid_t id)
{
    return describedAt<Customer>(
        id, [](const Customer& r) { return fromBig5(r.id) + QLatin1Char(' ') + fromBig5(r.name); });
}

oid_t storeEmployee()
{
    return insertEmployee({.id = 8, .name = QStringLiteral("李四")}).getOid();
}
void replaceEmployee(zorvoDatabase& db)
{
    removeWhere<Employee>("id=8");
    db.commit();
    insertEmployee({.id = 9, .name = QStringLiteral("王五")});
}
QString employeeAt(oid_t id)
{
    return describedAt<Employee>(
        id, [](const Employee& r) { return QString::number(r.id) + QLatin1Char(' ') + fromBig5(r.name); });
}

oid_t storeExpense()
{
    return insertExpense({.number = 5, .cost = 30, .cash = true, .date = minutesAgo(60)}).getOid();
}
void replaceExpense(zorvoDatabase& db)
{
    removeWhere<Expense>("id=5");
    db.commit();
    insertExpense({.number = 6, .cost = 40, .cash = true, .date = minutesAgo(30)});
}
QString expenseAt(oid_t id)
{
    return describedAt<Expense>(
        id, [](const Expense& r) { return QString::number(r.id) + QLatin1Char(' ') + QString::number(r.cost); });
}

// The replacement differs only in its amount, in the same second.
oid_t storeMovement()
{
    return insertMovement(10, QStringLiteral("找續")).getOid();
}
void replaceMovement(zorvoDatabase& db)
{
    removeWhere<Cash>("amount=10");
    db.commit();
    insertMovement(50, QStringLiteral("找續"));
}
QString movementAt(oid_t id)
{
    return describedAt<Cash>(
        id, [](const Cash& r) { return fromBig5(r.remark) + QLatin1Char(' ') + QString::number(r.amount); });
}

// "刪除 F4" on the row whose column col reads text, answered yes; the message after it answered.
template <class List> void yesToDelete(DialogsWithOtherCopy& dialogs, int col, const QString& text)
{
    dialogs.answer(DialogAnswer::yes);
    dialogs.answer(DialogAnswer::ok);
    List list(nullptr);
    ASSERT_TRUE(selectRowWithText(*list.grid, col, text));
    list.deleteAction->trigger();
}

// "輸出 F5" to file, the closing question answered no.
template <class List> void exportTo(DialogsWithOtherCopy& dialogs, const QString& file)
{
    dialogs.answer(DialogAnswer::withText(file));
    dialogs.answer(DialogAnswer::no);
    List list(nullptr);
    list.exportAction->trigger();
}

const QString kExportLeftOut = QStringLiteral("1 筆資料已被另一個程式刪除或更改, 沒有輸出.");

const ReplacedCase kCases[] = {
    {"the product list's delete question", storeProducts, replaceProduct,
     [](DialogsWithOtherCopy& d, const QString&) { yesToDelete<TProductListForm>(d, 2, QStringLiteral("A1")); },
     productAt, QStringLiteral("B7 30"), replacedRecordText()},
    {"the customer list's delete question", storeCustomer, replaceCustomer,
     [](DialogsWithOtherCopy& d, const QString&) { yesToDelete<TCustomerListForm>(d, 2, QStringLiteral("C1")); },
     customerAt, QStringLiteral("C7 乙"), replacedRecordText()},
    {"the employee list's delete question", storeEmployee, replaceEmployee,
     [](DialogsWithOtherCopy& d, const QString&) { yesToDelete<TEmployeeListForm>(d, 1, QStringLiteral("8")); },
     employeeAt, QStringLiteral("9 王五"), replacedRecordText()},
    {"the expense list's delete question", storeExpense, replaceExpense,
     [](DialogsWithOtherCopy& d, const QString&) { yesToDelete<TExpenseListForm>(d, 3, QStringLiteral("5")); },
     expenseAt, QStringLiteral("6 40"), replacedRecordText()},
    {"the cash list's delete question", storeMovement, replaceMovement,
     [](DialogsWithOtherCopy& d, const QString&) { yesToDelete<TCashListForm>(d, 4, QStringLiteral("找續")); },
     movementAt, QStringLiteral("找續 50"), replacedRecordText()},
    {"the cash list's delete of a row the replacement blanked while the list sat", storeMovement, replaceMovement,
     [](DialogsWithOtherCopy& dialogs, const QString&) {
         dialogs.answer(DialogAnswer::ok); // the message; a question would take it as a yes
         TCashListForm list(nullptr);
         list.grid->setSelectedRow(1);
         dialogs.otherCopyChangesNow();
         list.grid->refreshRows();
         EXPECT_EQ(list.grid->cell(5, 1), QString()); // the row shows blank, never the new movement's amount
         list.deleteAction->trigger();
     },
     movementAt, QStringLiteral("找續 50"), replacedRecordText()},
    {"the cash list's change", storeMovement, replaceMovement,
     [](DialogsWithOtherCopy& dialogs, const QString&) {
         dialogs.answer(DialogAnswer::ok);
         TCashListForm list(nullptr);
         list.grid->setSelectedRow(1);
         const ModalScript script = onNextModal<TCashForm>(&list, [&dialogs](TCashForm& form) {
             dialogs.otherCopyChangesNow();
             form.amount->setText(QStringLiteral("20"));
             form.saveAction->trigger();
         });
         list.updateAction->trigger();
         EXPECT_TRUE(script.ran());
     },
     movementAt, QStringLiteral("找續 50"), replacedRecordText()},
    {"the bulk price change", storeProducts, replaceProduct,
     [](DialogsWithOtherCopy& dialogs, const QString&) {
         dialogs.answer(DialogAnswer::yes);
         dialogs.answer(DialogAnswer::ok);
         TPriceListForm list(nullptr);
         list.updateAction->setEnabled(true);
         list.updatePrice->setText(QStringLiteral("5"));
         list.grid->selectAllRows();
         list.updateAction->trigger();
         zorvoCursor<Product> stays;
         ASSERT_EQ(stays.select("id='A2'"), 1u);
         EXPECT_EQ(stays->salePrice, 25); // the other listed product changed
     },
     productAt, QStringLiteral("B7 30"), replacedRecordText() + QStringLiteral(", 銷售金額沒有更改: '可樂'")},
    {"the product list's export",
     storeProducts,
     replaceProduct,
     exportTo<TProductListForm>,
     productAt,
     QStringLiteral("B7 30"),
     kExportLeftOut,
     {QStringLiteral("編號"), QStringLiteral("A2")},
     1},
    {"the employee list's export",
     storeEmployee,
     replaceEmployee,
     exportTo<TEmployeeListForm>,
     employeeAt,
     QStringLiteral("9 王五"),
     kExportLeftOut,
     {QStringLiteral("編號"), QStringLiteral("7")},
     0},
};

class ReplacedRecordTest : public SaleScreenTest, public testing::WithParamInterface<ReplacedCase>
{
protected:
    FixedClock clock{QDateTime(QDate(2026, 3, 10), QTime(15, 0))};
    ClockScope clockScope{clock};
};

TEST_P(ReplacedRecordTest, TheRecordThatTookTheIdIsLeftAsItIsAndTheUserIsTold)
{
    const ReplacedCase& c = GetParam();
    const oid_t listed = c.store();
    database.commit();
    const real8 till = tillCash();
    database.commit();
    const QString file = QString::fromStdString(dir.file("export.xlsx"));

    DialogsWithOtherCopy dialogs(c.replace);
    c.act(dialogs, file);
    database.rollback(); // what the file holds

    EXPECT_EQ(c.storedAt(listed), c.taker);
    EXPECT_DOUBLE_EQ(tillCash(), till);
    const QStringList asked = dialogs.askedTexts();
    EXPECT_TRUE(asked.join(QStringLiteral("\n")).contains(c.told)) << asked.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(asked.join(QStringLiteral("\n")).contains(QStringLiteral("'' ")));
    if (!c.exported.isEmpty()) {
        const SheetReadResult read = readSheet(file);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        QStringList column;
        for (const QStringList& row : read.rows)
            column << row.value(c.exportedColumn);
        EXPECT_EQ(column, c.exported);
    }
}

INSTANTIATE_TEST_SUITE_P(ListScreens, ReplacedRecordTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReplacedCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

} // namespace
