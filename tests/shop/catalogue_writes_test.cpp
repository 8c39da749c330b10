/*
 * Tests expense writes and sale price changes against a shop database. SetUp stores a Config whose
 * till cash is 100 and commits it, so every test, and every case after its db.rollback(), starts
 * from a till of 100. The expense tests call storeExpense and removeExpense, then read back the
 * stored cost, the till balance and the returned id and drawerOwed flag. The price tests take ids
 * and keys of listed products first, change the database under them, and then check which rows
 * changeSalePrices leaves out or refuses and which prices it moves.
 */
#include "shop/catalogue_writes.h"
#include "shop/records.h"
#include "shop/shop_database_fixture.h"
#include "shop/till.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_insert.h"
#include "support/record_builder.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// Each helper reads through a cursor of its own, so it reports what the database holds at that
// moment rather than the record the test passed in.
class CatalogueWritesTest : public ShopDatabaseTest
{
protected:
    void SetUp() override
    {
        ShopDatabaseTest::SetUp();
        // The commit makes a till of 100 the state that each rollback in a case loop returns to.
        Config config;
        config.cash = 100;
        insertRecord(config);
        db.commit();
    }
    // The fields are zeroed first; number only fills id, so "cash, the same amount" below differs
    // from its before record by id alone (1 to 2) and expects no drawer and no till move.
    static Expense expense(real4 cost, bool cash, int4 number = 1)
    {
        Expense record{};
        record.id = number;
        record.cost = cost;
        record.cash = cash;
        return record;
    }
    // Gives -1 when no object is found at the oid, which ARemovalPutsTheCashBack uses to see that
    // the record is gone; no cost in these tests is negative.
    static real4 storedCost(oid_t id)
    {
        zorvoCursor<Expense> cursor;
        const Expense* stored = cursor.at(dbReference<Expense>(id));
        return stored != nullptr ? stored->cost : -1;
    }
    // The products as a list shows them: their ids and codes as stored now.
    static ListedRows listedProducts(const std::vector<dbReference<Product>>& products)
    {
        // Each row pairs an oid with the key of the record stored there now, so a later product
        // that takes the same oid has its own key and can be told apart from the listed one.
        ListedRows rows;
        zorvoCursor<Product> cursor;
        for (const dbReference<Product> product : products) {
            rows.ids.push_back(product.getOid());
            rows.keys.push_back(listedKey(*cursor.at(product)));
        }
        return rows;
    }
    // Dereferences the found record directly, so it is only called on products that still exist.
    static real4 salePrice(dbReference<Product> ref)
    {
        zorvoCursor<Product> cursor;
        return cursor.at(ref)->salePrice;
    }
};

TEST_F(CatalogueWritesTest, ANewExpenseTakesItsCashFromTheTill)
{
    // The till column is 100 less the cost for cash and 100 otherwise; "cash of nothing" still
    // expects drawerOwed, so the flag follows the cash mark and not the amount.
    const struct
    {
        const char* what;
        real4 cost;
        bool cash;
        real8 till;
        bool drawer;
    } cases[] = {
        {"cash", 25.1f, true, 100 - 25.1, true},
        {"not cash", 25.1f, false, 100, false},
        {"cash of nothing", 0, true, 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ExpenseWrite written = storeExpense(0, expense(c.cost, c.cash));
        ASSERT_NE(written.id, 0u);
        EXPECT_EQ(storedCost(written.id), c.cost);
        EXPECT_EQ(tillBalance(), c.till);
        EXPECT_EQ(written.drawerOwed, c.drawer);
        // Undoes the new expense and its till move, so the next case again starts from 100.
        db.rollback();
    }
}

TEST_F(CatalogueWritesTest, AChangeMovesTheTillByTheDifference)
{
    // The till moves by the difference in cash taken: 25.1 cash to 30 cash takes 4.9 more (95.1),
    // 25.1 cash to not cash gives all 25.1 back (125.1).
    const struct
    {
        const char* what;
        Expense before;
        Expense after;
        real8 till;
        bool drawer;
    } cases[] = {
        {"cash, more", expense(25.1f, true), expense(30, true), 100 - 4.9, true},
        {"cash, less", expense(25.1f, true), expense(20, true), 100 + 5.1, true},
        {"cash, the same amount", expense(25.1f, true), expense(25.1f, true, 2), 100, false},
        {"cash to not cash", expense(25.1f, true), expense(25.1f, false), 100 + 25.1, true},
        {"not cash to cash", expense(10, false), expense(10, true), 100 - 10, true},
        {"not cash either side", expense(10, false), expense(40, false), 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The expense as stored before, with the till already moved by what it took.
        const oid_t id = storeExpense(0, c.before).id;
        db.commit();
        // Storing the before record took its cash from the till; moving it back by that share puts
        // the till at 100 for every case, as the ASSERT checks, so each expected value is 100 plus
        // the change.
        moveTillBalance(expenseTillShare(c.before));
        db.commit();
        ASSERT_EQ(tillBalance(), 100);

        // A nonzero id updates that expense in place, and the same id comes back.
        const ExpenseWrite written = storeExpense(id, c.after);
        EXPECT_EQ(written.id, id);
        EXPECT_EQ(storedCost(id), c.after.cost);
        // Compared within 1e-9 because float costs and double balances are mixed.
        EXPECT_NEAR(tillBalance(), c.till, 1e-9);
        EXPECT_EQ(written.drawerOwed, c.drawer);
        db.rollback();
    }
}

// Only the cash expense moved the till, so removing the card one leaves 74.9 and removing the cash
// one returns 25.1 and owes the drawer.
TEST_F(CatalogueWritesTest, ARemovalPutsTheCashBack)
{
    const oid_t cash = storeExpense(0, expense(25.1f, true, 1)).id;
    const oid_t card = storeExpense(0, expense(40, false, 2)).id;
    db.commit();
    ASSERT_EQ(tillBalance(), 100 - 25.1);

    const ExpenseWrite removedCard = removeExpense(card);
    EXPECT_EQ(removedCard.id, card);
    EXPECT_FALSE(removedCard.drawerOwed);
    EXPECT_EQ(tillBalance(), 100 - 25.1);

    const ExpenseWrite removedCash = removeExpense(cash);
    EXPECT_EQ(removedCash.id, cash);
    EXPECT_TRUE(removedCash.drawerOwed);
    EXPECT_EQ(tillBalance(), 100);
    EXPECT_EQ(storedCost(cash), -1);
}

TEST_F(CatalogueWritesTest, AnExpenseRemovedMeanwhileChangesNothing)
{
    const oid_t id = storeExpense(0, expense(25.1f, true)).id;
    db.commit();
    ASSERT_EQ(removeExpense(id).id, id);
    db.commit();
    const real8 till = tillBalance();

    // An id whose record is gone yields id 0, no drawer and no till change, both for a store and a
    // removal.
    const ExpenseWrite changed = storeExpense(id, expense(30, true));
    EXPECT_EQ(changed.id, 0u);
    EXPECT_FALSE(changed.drawerOwed);
    const ExpenseWrite removed = removeExpense(id);
    EXPECT_EQ(removed.id, 0u);
    EXPECT_FALSE(removed.drawerOwed);
    EXPECT_EQ(tillBalance(), till);
    zorvoCursor<Expense> expenses;
    // The failed store did not recreate the record: the table is empty.
    EXPECT_EQ(expenses.select(), 0u);
}

// A product removed since it was listed, or replaced by another under its id, keeps its price and is named by its
// place in the list; the others move together.
TEST_F(CatalogueWritesTest, PricesMoveTogetherAndARemovedOrReplacedProductIsLeftOut)
{
    const dbReference<Product> pen =
        insertProduct({.code = QStringLiteral("P1"), .name = QStringLiteral("筆"), .salePrice = 12.5f});
    const dbReference<Product> ink =
        insertProduct({.code = QStringLiteral("P2"), .name = QStringLiteral("墨"), .salePrice = 3});
    const dbReference<Product> gone =
        insertProduct({.code = QStringLiteral("P3"), .name = QStringLiteral("紙"), .salePrice = 1});
    const dbReference<Product> replaced =
        insertProduct({.code = QStringLiteral("P4"), .name = QStringLiteral("尺"), .salePrice = 7});
    db.commit();
    // The list order is pen, gone, ink, replaced, so the left-out positions 1 and 3 are gone and
    // replaced.
    const ListedRows listed = listedProducts({pen, gone, ink, replaced});
    for (const dbReference<Product> removed : {gone, replaced}) {
        zorvoCursor<Product> cursor(dbCursorForUpdate);
        cursor.at(removed);
        cursor.remove();
    }
    db.commit();
    const dbReference<Product> taker =
        insertProduct({.code = QStringLiteral("B7"), .name = QStringLiteral("新"), .salePrice = 20});
    db.commit();
    // The taker's key differs from the listed key at that oid, so its price 20 is untouched while
    // pen goes 12.5 to 14.5 and ink 3 to 5.
    ASSERT_TRUE(taker == replaced || taker == gone); // the engine gave a freed id to the new product

    const PriceChange change = changeSalePrices(db, listed, 2);
    EXPECT_EQ(change.refusal, std::nullopt);
    EXPECT_EQ(change.leftOut, (std::vector<size_t>{1, 3}));
    db.rollback(); // the change is committed: a rollback keeps it
    EXPECT_EQ(salePrice(pen), 14.5f);
    EXPECT_EQ(salePrice(ink), 5);
    EXPECT_EQ(salePrice(taker), 20);
}

TEST_F(CatalogueWritesTest, ARefusedPriceChangesNoProduct)
{
    const dbReference<Product> pen =
        insertProduct({.code = QStringLiteral("P1"), .name = QStringLiteral("筆"), .salePrice = 12.5f});
    const dbReference<Product> ink =
        insertProduct({.code = QStringLiteral("P2"), .name = QStringLiteral("墨"), .salePrice = 3});
    db.commit();
    // With -4 pen would be 8.5 but ink would be -1, so ink is named; 1e39 exceeds a float for
    // both, so pen, first in order, is named. Both prices stay as stored in every case.
    const struct
    {
        const char* what;
        double amount;
        QString refused; // the first product refused, in the order given
        bool belowZero;
    } cases[] = {
        {"below zero", -4, QStringLiteral("墨"), true},
        {"beyond a 4-byte price", 1e39, QStringLiteral("筆"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PriceChange change = changeSalePrices(db, listedProducts({pen, ink}), c.amount);
        const std::optional<PriceChangeRefusal>& refusal = change.refusal;
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->productName, big5Bytes(c.refused));
        EXPECT_EQ(refusal->belowZero, c.belowZero);
        EXPECT_EQ(salePrice(pen), 12.5f);
        EXPECT_EQ(salePrice(ink), 3);
    }
}

} // namespace
