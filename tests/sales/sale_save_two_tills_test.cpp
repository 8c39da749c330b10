// Two tills on one data file: what the sale screen's save does with what the other till wrote while it waited for
// its cashier. A sale stored under the number this screen proposed gives this sale the next free number, which its
// receipt prints; a number the cashier typed is still refused when it is taken. A salesperson or customer chosen
// here and removed or replaced there refuses the save and keeps the sale, until the cashier chooses again.
#include "other_till.h"
#include "platform/clock.h"
#include "platform/print_canvas.h"
#include "sale_screen_fixture.h"
#include "sales/receipt_output.h"
#include "shop/sale_history.h"
#include "support/scripted_dialogs.h"

#include <QLineEdit>
#include <QTabWidget>

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>

namespace {

// Keeps the sale number each roll receipt printed.
class PrintedNumbers : public ReceiptOutput
{
public:
    PrintedNumbers() : m_scope(*this) {}
    PrintStatus print(const PrintCanvas& canvas, const POSReceiptSetup&) override
    {
        const QString label = QStringLiteral("銷售編號: ");
        for (const CanvasPage& page : canvas.pages())
            for (const CanvasOperation& op : page.operations)
                if (op.text.startsWith(label))
                    numbers << op.text.mid(label.size());
        return {};
    }

    QStringList numbers;

private:
    ReceiptOutputScope m_scope;
};

// Product A at 25.00; a sale stored under 1000 by hand; the employees 8 李四 and 7 (the fixture's, logged in). The
// sale screen prints one roll receipt at each save.
class SaleSaveTwoTillsTest : public SaleScreenTest
{
protected:
    void SetUp() override
    {
        SaleScreenTest::SetUp();
        a = addProduct({.code = QStringLiteral("A"), .barcode = QStringLiteral("A"), .salePrice = 25, .stock = 50});
        insertSale({.number = 1000, .category = cashCategory, .lines = {{a, 1, 25}}, .receive = 25});
        li = insertEmployee({.id = 8, .name = QStringLiteral("李四")});
        database.commit();
        changeSetting([](Setting& setting) {
            setting.printReceipt = true;
            setting.printCount = 1;
            setting.receiptType = kReceiptRoll;
        });
    }

    // The other till rings up one A and saves it under the number its screen proposed.
    void otherTillSavesASale(int4 proposed)
    {
        const oid_t product = a.getOid(), category = cashCategory.getOid();
        ASSERT_TRUE(otherTillWrites([=](zorvoDatabase& till) {
            SaleItem item;
            item.product = dbReference<Product>(product);
            item.quantity = 1;
            item.price = 25;
            SaleDraft draft;
            draft.number = std::to_string(proposed);
            draft.numberProposed = true;
            draft.date = dbDateTime(time_t(currentDateTime().toSecsSinceEpoch()));
            draft.category = dbReference<SaleOrderCategory>(category);
            draft.categoryName = QStringLiteral("現金");
            draft.discount = "0";
            draft.lines = {insert(item).getOid()};
            if (!std::holds_alternative<StoredSale>(saveSale(till, draft)))
                throw std::runtime_error("the other till's sale was refused");
        }));
    }

    static std::set<int4> storedNumbers()
    {
        std::set<int4> numbers;
        dbCursor<SaleOrder> sales;
        if (sales.select() > 0) {
            do
                numbers.insert(sales->id);
            while (sales.next());
        }
        return numbers;
    }

    static dbReference<Employee> employeeOfSale(int4 number)
    {
        dbCursor<SaleOrder> sale;
        dbQuery query;
        query = "id=", number;
        return sale.select(query) == 1 ? sale->employee : dbReference<Employee>();
    }

    dbReference<Product> a;
    dbReference<Employee> li;
    PrintedNumbers printed;
};

struct NumberCase
{
    const char* what;
    QString typed;   // empty: the number the screen proposed, left alone
    QString refusal; // empty: stored
    int4 stored = 0; // the number the sale is stored and printed under
};

// Both screens propose 1001; the other till saves first.
TEST_F(SaleSaveTwoTillsTest, AProposedNumberTheOtherTillStoredGivesWayAndATypedTakenOneIsRefused)
{
    const NumberCase cases[] = {
        {"the proposed number left alone", {}, {}, 1002},
        {"a free number typed", QStringLiteral("1005"), {}, 1005},
        {"a number typed that a stored sale has", QStringLiteral("1000"), QStringLiteral("銷售編號已存在")},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<int4> before = storedNumbers();
        const int4 next = nextSaleNumber();
        auto form = openSaleScreenForTest();
        ASSERT_EQ(controls(*form).id->text(), QString::number(next));
        if (!c.typed.isEmpty())
            controls(*form).id->setText(c.typed);
        otherTillSavesASale(next);
        database.commit(); // what the other till stored
        printed.numbers.clear();
        addLineForTest(*form, a, 1, 25);
        ScriptedDialogs dialogs;
        if (!c.refusal.isEmpty())
            dialogs.answer(DialogAnswer::ok);
        form->saveActionExecute();
        std::set<int4> expected = before;
        expected.insert(next);
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(dialogs.askedTexts(), QStringList());
            expected.insert(c.stored);
            EXPECT_EQ(printed.numbers, QStringList{QString::number(c.stored)});
            EXPECT_EQ(controls(*form).id->text(), QString::number(nextSaleNumber()));
            EXPECT_EQ(nextSaleNumber(), std::max(next + 1, c.stored + 1));
        } else {
            EXPECT_EQ(dialogs.askedTexts(), QStringList{c.refusal});
            EXPECT_EQ(printed.numbers, QStringList());
            EXPECT_EQ(controls(*form).id->text(), c.typed);
            EXPECT_EQ(form->saleDraft().lines.size(), 1u) << "the refusal lost the sale's line";
            database.rollback();
        }
        EXPECT_EQ(storedNumbers(), expected);
    }
}

// The cashier chose 李四 (8) on the empty sale; the other till removes him, and in the second case stores 王五 (9),
// who takes his id. The save is refused and keeps the sale; 7 chosen instead, it is stored.
TEST_F(SaleSaveTwoTillsTest, ASalespersonRemovedOrReplacedMeanwhileRefusesTheSaveUntilChosenAgain)
{
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced under his id" : "removed");
        auto form = openSaleScreenForTest();
        const int4 number = nextSaleNumber();
        controls(*form).employeeId->setText(QStringLiteral("8"));
        form->employeeIdKeyPress();
        ASSERT_EQ(form->saleDraft().salesperson, li);
        database.commit(); // the empty sale waits for its cashier
        ASSERT_TRUE(otherTillWrites([replaced](zorvoDatabase& till) {
            zorvoCursor<Employee> gone(dbCursorForUpdate);
            if (gone.select("id=8") != 1)
                throw std::runtime_error("no employee 8");
            gone.remove();
            if (replaced) {
                till.commit();
                insertEmployee({.id = 9, .name = QStringLiteral("王五")});
            }
        }));
        database.commit();
        if (replaced) {
            dbCursor<Employee> taker;
            ASSERT_EQ(taker.select("id=9"), 1u);
            ASSERT_EQ(taker.currentId(), li) << "the engine gave the freed id to another record";
        }
        addLineForTest(*form, a, 1, 25);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        form->saveActionExecute();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{kEmployeeGoneText});
        EXPECT_EQ(employeeOfSale(number), dbReference<Employee>()) << "a sale was stored";
        EXPECT_EQ(form->saleDraft().lines.size(), 1u);
        EXPECT_EQ(controls(*form).PageControl1->currentWidget(), controls(*form).employeeId->parentWidget());
        controls(*form).employeeId->setText(QString::number(kEmployeeNumber));
        form->employeeIdKeyPress();
        form->saveActionExecute();
        EXPECT_EQ(employeeOfSale(number), currentEmployee);
        li = insertEmployee({.id = 8, .name = QStringLiteral("李四")});
        database.commit();
    }
}

// The customer C1 chosen on the empty sale is replaced by the other till (C7 takes its id): the save is refused, and
// the code cleared and entered drops the customer, so the next save stores the sale without one.
TEST_F(SaleSaveTwoTillsTest, ACustomerCodeClearedAndEnteredAfterTheRefusalDropsTheCustomer)
{
    const dbReference<Customer> c1 = addCustomer({.code = QStringLiteral("C1"), .name = QStringLiteral("甲")});
    database.commit();
    auto form = openSaleScreenForTest();
    const int4 number = nextSaleNumber();
    ScriptedDialogs dialogs{DialogAnswer::ok};
    controls(*form).customerId->setText(QStringLiteral("C1"));
    form->customerIdKeyPress();
    ASSERT_EQ(form->saleDraft().customer, c1);
    database.commit();
    ASSERT_TRUE(otherTillWrites([](zorvoDatabase& till) {
        zorvoCursor<Customer> gone(dbCursorForUpdate);
        if (gone.select("id='C1'") != 1)
            throw std::runtime_error("no customer C1");
        gone.remove();
        till.commit();
        insertCustomer({.code = QStringLiteral("C7"), .name = QStringLiteral("乙")});
    }));
    database.commit();
    addLineForTest(*form, a, 1, 25);
    form->saveActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{kCustomerGoneText});
    controls(*form).customerId->clear();
    form->customerIdKeyPress();
    EXPECT_EQ(form->saleDraft().customer, dbReference<Customer>());
    EXPECT_EQ(controls(*form).customer->text(), QString());
    form->saveActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{kCustomerGoneText});
    dbCursor<SaleOrder> sale;
    dbQuery query;
    query = "id=", number;
    ASSERT_EQ(sale.select(query), 1u) << "the sale was not stored";
    EXPECT_EQ(sale->customer, dbReference<Customer>());
    EXPECT_DOUBLE_EQ(markOf(c1), 0) << "the customer who took the id was given the sale";
}

} // namespace
