/*
 * These tests check how a sale draft is refused, how its number is settled, and how it is saved
 * against a seeded shop database. saleDraftRefusal checks a draft in a fixed order,
 * settleSaleDraft moves a proposed number that is taken to a free one, and saveSale stores the
 * sale, its lines, the till cash, the customer's mark, the next number and the line-grid widths.
 * Each case that writes to the database puts the fixture's shop back afterwards, by rollback or by
 * resetting the records and committing. It then adds fresh lines, so the next draft() refers to
 * lines that are still open.
 */
#include "engine/db_cursor.h"
#include "platform/big5.h"
#include "shop/col_widths.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/sale_save.h"
#include "shop/shop_database_fixture.h"
#include "support/record_builder.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

// The fixture seeds this as Setting's next number, and draft() uses it as the draft's number.
constexpr int4 kNextNumber = 1001;

// A shop with its Config and Setting, a cash and a card category, a customer, a salesperson and two open lines
// (2 x 22.5 and 1 x 54: an amount of 99), as the sale screen leaves them before its save.
class SaleSaveTest : public ShopDatabaseTest
{
protected:
    void SetUp() override
    {
        // The seed is committed before the lines are added, so a rollback in a test keeps the shop
        // but drops the open lines.
        ShopDatabaseTest::SetUp();
        Config config;
        config.cash = 100;
        insert(config);
        Setting setting;
        setting.soID = kNextNumber;
        insert(setting);
        // The cash category's flag is true and the card category's false. The tests below expect
        // only a sale in the cash category to move the till.
        cash = insertPaymentCategory(QStringLiteral("現金"), QStringLiteral("現金"), true);
        card = insertPaymentCategory(QStringLiteral("信用卡"), QStringLiteral("信用卡"), false);
        customer = insertCustomer({QStringLiteral("C1"), QStringLiteral("王小明"), {}, {}, {}, {}, {}, {}, 500});
        salesperson = insertEmployee({});
        // Nine rows: the line grid's eight columns and one of the A4 receipt's table.
        insertColWidths(kColWidthSaleLines, {1, 70, 150, 40, 50, 60, 70, 70, 33});
        db.commit();
        line1 = addLine(2, 22.5f);
        line2 = addLine(1, 54);
    }

    static oid_t addLine(real4 quantity, real4 price)
    {
        SaleItem item;
        item.quantity = quantity;
        item.price = price;
        return insert(item).getOid();
    }

    // The draft's lines come to 2 × 22.5 + 54 = 99. Its eight widths replace the grid's columns 0
    // to 7, including new values for columns 2 and 5.
    SaleDraft draft() const
    {
        SaleDraft d;
        d.number = "1001";
        d.date = dbDateTime(2026, 12, 13, 10, 30, 0);
        d.customer = customer;
        d.customerCode = "C1";
        d.salesperson = salesperson;
        d.salespersonNumber = 1;
        d.category = cash;
        d.categoryName = QStringLiteral("現金");
        d.discount = "0";
        d.received = 0;
        d.remark = QStringLiteral("送貨到府");
        d.lines = {line1, line2};
        d.colWidths = {1, 70, 222, 40, 50, 3, 70, 70};
        return d;
    }

    static int storedSales()
    {
        dbCursor<SaleOrder> sales;
        return int(sales.select());
    }
    static int4 nextNumber()
    {
        dbCursor<Setting> setting;
        setting.select();
        return setting->soID;
    }
    static real8 till()
    {
        dbCursor<Config> config;
        config.select();
        return config->cash;
    }
    real8 markOfCustomer()
    {
        dbCursor<Customer> record;
        return record.at(customer)->mark;
    }

    dbReference<SaleOrderCategory> cash, card;
    dbReference<Customer> customer;
    dbReference<Employee> salesperson;
    oid_t line1 = 0, line2 = 0;
};

struct RefusalCase
{
    const char* what;
    std::function<void(SaleDraft&)> arrange;
    SaleRefusal::Field field;
    const char16_t* message; // nullptr: Big5's refusal of the remark
};

// The same table the screen's refusals follow: each case breaks one more thing than the next, so a check out of
// order shows as the wrong refusal.
TEST_F(SaleSaveTest, ADraftIsRefusedInTheOrderOfItsChecksAndNothingIsWritten)
{
    // A stored sale numbered 1001 makes the draft's typed number taken.
    SaleSpec taken;
    taken.number = 1001;
    insertSale(taken);
    // Inserting and then removing a category leaves a reference that no longer resolves to a
    // stored category.
    const SaleOrderCategory gone{};
    const dbReference<SaleOrderCategory> removed = insert(gone);
    {
        dbCursor<SaleOrderCategory> category(dbCursorForUpdate);
        category.at(removed);
        category.remove();
    }
    db.commit(); // nothing inserted from here on takes the removed category's id
    const int salesBefore = storedSales();
    using Field = SaleRefusal::Field;
    const RefusalCase cases[] = {
        {"no category, blank number, no line",
         [](SaleDraft& d) {
             d.category = {};
             d.number = "  ";
             d.lines.clear();
         },
         Field::category, u"類別錯誤"},
        {"blank number, no line",
         [](SaleDraft& d) {
             d.number = " ";
             d.lines.clear();
         },
         Field::number, u"編號錯誤"},
        {"no line, bad discount",
         [](SaleDraft& d) {
             d.lines.clear();
             d.discount = "x";
         },
         Field::lines, u"最少要輸入一個銷售貨品"},
        {"discount above 100, number taken", [](SaleDraft& d) { d.discount = "101"; }, Field::discount, u"折扣錯誤."},
        {"number taken, category removed", [removed](SaleDraft& d) { d.category = removed; }, Field::numberTaken,
         u"銷售編號已存在"},
        {"category removed, bad remark",
         [removed](SaleDraft& d) {
             d.number = "1002";
             d.category = removed;
             d.remark = QStringLiteral("好😀");
         },
         Field::category, u"這個銷售類別已被另一個程式刪除或更改, 請重新選擇."},
        {"salesperson replaced, bad remark",
         [](SaleDraft& d) {
             d.number = "1002";
             // The salesperson number no longer matches the stored employee, so that check is
             // reached only once the number and category pass.
             d.salespersonNumber = 2;
             d.remark = QStringLiteral("好😀");
         },
         Field::salesperson, u"這個員工已被另一個程式刪除或更改, 請重新選擇."},
        {"bad remark",
         [](SaleDraft& d) {
             d.number = "1002";
             d.remark = QStringLiteral("好😀");
         },
         Field::remark, nullptr},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        SaleDraft d = draft();
        c.arrange(d);
        // The remark's message is built from its own Big5 conversion, so the case does not fix
        // that wording.
        const QString message = c.message ? QString::fromUtf16(c.message) : big5RefusalText(toBig5(d.remark));
        const std::optional<SaleRefusal> refusal = saleDraftRefusal(d);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->field, c.field);
        EXPECT_EQ(refusal->message, message);
        // A refused save must also write nothing: the sale count, next number and till all stay at
        // the fixture's values.
        const auto saved = saveSale(db, d);
        ASSERT_TRUE(std::holds_alternative<SaleRefusal>(saved));
        EXPECT_EQ(std::get<SaleRefusal>(saved).field, c.field);
        EXPECT_EQ(storedSales(), salesBefore);
        EXPECT_EQ(nextNumber(), kNextNumber);
        EXPECT_EQ(till(), 100);
    }
}

struct ProposedCase
{
    const char* what;
    std::vector<int4> stored; // the numbers stored sales have
    int4 next;                // Setting's next number
    bool proposed;            // false: typed
    int4 settled;             // 0: refused as taken
};

// The draft's number is 1001.
TEST_F(SaleSaveTest, AProposedNumberTakenGivesWayToTheFirstFreeOneAndATypedOneIsRefused)
{
    // In each proposed case, the settled number is the first free one after 1001. This holds
    // whether Setting's next number is ahead of it (1002) or behind it (1000), and it skips
    // numbers typed in by hand.
    const ProposedCase cases[] = {
        {"proposed and free", {}, 1001, true, 1001},
        {"proposed, taken", {1001}, 1002, true, 1002},
        {"proposed, taken, the next ones typed by hand", {1001, 1002, 1003}, 1002, true, 1004},
        {"proposed, taken, the next number behind it", {1001}, 1000, true, 1002},
        {"typed, taken", {1001}, 1002, false, 0},
    };
    for (const ProposedCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int4 number : c.stored)
            insertSale({.number = number});
        {
            dbCursor<Setting> setting(dbCursorForUpdate);
            setting.select();
            setting->soID = c.next;
            setting.update();
        }
        SaleDraft d = draft();
        d.numberProposed = c.proposed;
        const std::optional<SaleRefusal> refusal = settleSaleDraft(d);
        // A typed number that is taken is refused, and the draft keeps its 1001.
        if (c.settled == 0) {
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(refusal->field, SaleRefusal::Field::numberTaken);
            EXPECT_EQ(d.number, "1001");
        } else {
            EXPECT_FALSE(refusal.has_value());
            EXPECT_EQ(d.number, std::to_string(c.settled));
        }
        db.rollback(); // the lines go with it
        // New open lines replace the ones the rollback removed, since draft() refers to line1 and
        // line2.
        line1 = addLine(2, 22.5f);
        line2 = addLine(1, 54);
    }
}

// The other till stored 1001 after this screen proposed it: the save stores the sale under 1002 and moves the next
// number past it.
TEST_F(SaleSaveTest, TheSaveStoresAProposedNumberTakenMeanwhileUnderTheNextFreeOne)
{
    insertSale({.number = 1001});
    SaleDraft d = draft();
    d.numberProposed = true;
    const auto saved = saveSale(db, d);
    ASSERT_TRUE(std::holds_alternative<StoredSale>(saved));
    // Saving moves the proposed 1001, already taken, to 1002, and the next number to 1003. Both
    // sales are then stored.
    EXPECT_EQ(std::get<StoredSale>(saved).number, 1002);
    EXPECT_EQ(std::get<StoredSale>(saved).nextNumber, std::optional<int4>(1003));
    dbCursor<SaleOrder> sales;
    EXPECT_EQ(sales.select("id=1002"), 1u);
    EXPECT_EQ(sales.select("id=1001"), 1u);
}

TEST_F(SaleSaveTest, ANumberThatIsNoNumberStopsWithTheConversionErrorAndStoresNothing)
{
    SaleDraft d = draft();
    d.number = "12X";
    // Both calls are expected to let the conversion error out rather than return a refusal.
    EXPECT_THROW(saleDraftRefusal(d), std::invalid_argument);
    EXPECT_THROW(saveSale(db, d), std::invalid_argument);
    EXPECT_EQ(storedSales(), 0);
    EXPECT_EQ(till(), 100);
}

TEST_F(SaleSaveTest, ACashSaleIsStoredWithItsLinesTillNumberCustomerAndWidthsInOneCommit)
{
    SaleDraft d = draft();
    // The sale stores discount 10 and 200 received. The expected amount and till movement stay 99,
    // the undiscounted line total.
    d.discount = "10";
    d.received = 200;
    const auto saved = saveSale(db, d);
    ASSERT_TRUE(std::holds_alternative<StoredSale>(saved));
    const StoredSale& stored = std::get<StoredSale>(saved);
    EXPECT_EQ(stored.number, 1001);
    EXPECT_NEAR(stored.amount, 99, 1e-9);
    EXPECT_EQ(stored.nextNumber, std::optional<int4>(1002));
    reopen(); // what the file holds now is what the commit made durable

    dbCursor<SaleOrder> sale;
    ASSERT_EQ(sale.select(), 1u);
    EXPECT_EQ(sale->id, 1001);
    EXPECT_TRUE(sale->transDate == dbDateTime(2026, 12, 13, 10, 30, 0));
    EXPECT_EQ(sale->category, cash);
    EXPECT_EQ(sale->customer, customer);
    EXPECT_EQ(sale->employee, salesperson);
    EXPECT_EQ(sale->discount, 10);
    EXPECT_FLOAT_EQ(sale->receive, 200);
    EXPECT_EQ(fromBig5(sale->remark), QStringLiteral("送貨到府"));
    EXPECT_FALSE(sale->cancel);
    ASSERT_EQ(sale->saleItems.length(), 2u);
    EXPECT_EQ(sale->saleItems[0].getOid(), line1);
    EXPECT_EQ(sale->saleItems[1].getOid(), line2);
    // The till goes from 100 to 199 and the customer's mark from 500 to 599, both by the amount of
    // 99.
    EXPECT_NEAR(till(), 199, 1e-9);
    EXPECT_NEAR(markOfCustomer(), 599, 1e-9);
    EXPECT_EQ(nextNumber(), 1002);
    std::map<int, int> widths;
    // Rows are collected by column, so the check does not depend on the order storedColWidths
    // returns them.
    for (const ColWidth& row : storedColWidths(kColWidthSaleLines))
        widths[row.col] = row.width;
    EXPECT_EQ(widths,
              (std::map<int, int>{
                  {0, 1}, {1, 70}, {2, 222}, {3, 40}, {4, 50}, {5, 3}, {6, 70}, {7, 70}, {8, 33}})); // the A4 receipt's
                                                                                                     // row stays
}

struct StoredCase
{
    const char* what;
    const char* number;
    bool cardCategory;
    bool withCustomer;
    double received;
    float storedReceive;            // at least the amount due
    std::optional<int4> nextNumber; // nullopt: the next number stays
    double till;
    double mark;
};

TEST_F(SaleSaveTest, TheTillNumberCustomerAndReceivedAmountMoveAsTheSaleSays)
{
    // With a customer, the mark goes from 500 to 599. A card sale leaves the till at 100. Number
    // 500 is below the next number 1001, so the next number stays; 2000 moves it to 2001. Both
    // cash cases, nothing received and 98.99, store 99 received.
    const StoredCase cases[] = {
        {"cash, nothing received", "1001", false, true, 0, 99, 1002, 199, 599},
        {"cash, a cent short", "1001", false, false, 98.99, 99, 1002, 199, 500},
        {"card: the till stays", "1001", true, true, 150, 150, 1002, 100, 599},
        {"a number below the next one", "500", false, false, 99, 99, std::nullopt, 199, 500},
        {"a number above moves the next one past it", "2000", true, false, 99, 99, 2001, 100, 500},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.what);
        SaleDraft d = draft();
        d.number = c.number;
        d.category = c.cardCategory ? card : cash;
        d.categoryName = c.cardCategory ? QStringLiteral("信用卡") : QStringLiteral("現金");
        d.customer = c.withCustomer ? customer : dbReference<Customer>();
        d.received = c.received;
        const auto saved = saveSale(db, d);
        ASSERT_TRUE(std::holds_alternative<StoredSale>(saved));
        EXPECT_EQ(std::get<StoredSale>(saved).nextNumber, c.nextNumber);
        dbCursor<SaleOrder> sale;
        ASSERT_EQ(sale.select(), 1u);
        EXPECT_FLOAT_EQ(sale->receive, c.storedReceive);
        EXPECT_NEAR(till(), c.till, 1e-9);
        EXPECT_NEAR(markOfCustomer(), c.mark, 1e-9);
        EXPECT_EQ(nextNumber(), c.nextNumber.value_or(kNextNumber));
        // Back to the shop of the fixture for the next case.
        dbCursor<SaleOrder> sales(dbCursorForUpdate);
        sales.select();
        sales.removeAllSelected();
        dbCursor<Config> config(dbCursorForUpdate);
        config.select();
        config->cash = 100;
        config.update();
        dbCursor<Setting> setting(dbCursorForUpdate);
        setting.select();
        setting->soID = kNextNumber;
        setting.update();
        dbCursor<Customer> buyer(dbCursorForUpdate);
        buyer.at(customer)->mark = 500;
        buyer.update();
        db.commit();
        // The save stored the previous lines with the sale, so the next draft gets new open ones.
        line1 = addLine(2, 22.5f);
        line2 = addLine(1, 54);
    }
}

// Two lines of 1 x 0.125 show 0.13 each: the till and the customer move by the 0.26 the receipt shows.
TEST_F(SaleSaveTest, TheTillAndTheCustomerMoveByTheShownLineAmounts)
{
    decimalLength = 2;
    SaleDraft d = draft();
    d.lines = {addLine(1, 0.125f), addLine(1, 0.125f)};
    const auto saved = saveSale(db, d);
    // decimalLength is reset straight after the save, before any ASSERT can end the test early, so
    // that a failure cannot leave 2 set for other tests.
    decimalLength = -1;
    ASSERT_TRUE(std::holds_alternative<StoredSale>(saved));
    EXPECT_NEAR(std::get<StoredSale>(saved).amount, 0.26, 1e-9);
    EXPECT_NEAR(till(), 100.26, 1e-9);
    EXPECT_NEAR(markOfCustomer(), 500.26, 1e-9);
}

} // namespace
