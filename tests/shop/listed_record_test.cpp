#include "shop/listed_record.h"
#include "shop/shop_database_fixture.h"
#include "support/record_builder.h"

#include <gtest/gtest.h>

namespace {

Cash movement(int64_t time, real4 amount, const char* remark, oid_t employee)
{
    Cash record{};
    record.transDate = RecordDateTime(dbDateTime(time_t(time)));
    record.amount = amount;
    record.remark = remark;
    record.employee = dbReference<Employee>(employee);
    return record;
}

// A cash movement has no number: one stored in the same second as another is told from it by what its row shows.
TEST(ListedKeyTest, ACashMovementIsKnownByEveryFieldItsRowShows)
{
    const Cash shown = movement(1'773'126'000, 10, "找續", 1001);
    const struct
    {
        const char* what;
        Cash now;
        bool same;
    } cases[] = {
        {"the same movement", movement(1'773'126'000, 10, "找續", 1001), true},
        {"another amount", movement(1'773'126'000, 50, "找續", 1001), false},
        {"another remark", movement(1'773'126'000, 10, "其他", 1001), false},
        {"another employee", movement(1'773'126'000, 10, "找續", 1002), false},
        {"another second", movement(1'773'126'001, 10, "找續", 1001), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isListedRecord(&c.now, listedKey(shown)), c.same);
    }
}

// A product or customer is known by its code, an employee by its number, an expense by its number and time: the
// record changed in other fields is still the one shown.
TEST(ListedKeyTest, ARecordChangedUnderItsKeyIsStillTheOneShown)
{
    Product product{};
    product.id = "A1";
    product.name = "可樂";
    const ListedKey shown = listedKey(product);
    product.name = "雪碧";
    product.salePrice = 30;
    EXPECT_TRUE(isListedRecord(&product, shown));
    product.id = "B7";
    EXPECT_FALSE(isListedRecord(&product, shown));
    EXPECT_FALSE(isListedRecord<Product>(nullptr, shown));

    Expense expense{};
    expense.id = 5;
    expense.transDate = RecordDateTime(dbDateTime(time_t(1000)));
    const ListedKey expenseShown = listedKey(expense);
    expense.cost = 40;
    EXPECT_TRUE(isListedRecord(&expense, expenseShown));
    expense.transDate = RecordDateTime(dbDateTime(time_t(1001)));
    EXPECT_FALSE(isListedRecord(&expense, expenseShown));
}

class HeldAsListedTest : public ShopDatabaseTest
{};

// The engine gives the freed id to the next product: the check under the write lock refuses it, as it refuses an id
// where no product lives.
TEST_F(HeldAsListedTest, AnotherRecordUnderTheIdIsNotTheOneShown)
{
    const dbReference<Product> listed = insertProduct({.code = QStringLiteral("A1"), .name = QStringLiteral("可樂")});
    db.commit();
    ListedKey shown;
    {
        zorvoCursor<Product> cursor;
        shown = listedKey(*cursor.at(listed));
    }
    db.commit();
    EXPECT_TRUE(heldAsListed<Product>(listed.getOid(), shown));
    db.rollback();
    {
        zorvoCursor<Product> cursor(dbCursorForUpdate);
        cursor.at(listed);
        cursor.remove();
    }
    db.commit();
    EXPECT_FALSE(heldAsListed<Product>(listed.getOid(), shown));
    db.rollback();
    const dbReference<Product> taker = insertProduct({.code = QStringLiteral("B7"), .name = QStringLiteral("新品")});
    db.commit();
    ASSERT_EQ(taker, listed);
    EXPECT_FALSE(heldAsListed<Product>(listed.getOid(), shown));
    EXPECT_FALSE(stillListed<Product>(listed.getOid(), shown));
    EXPECT_FALSE(heldAsListed<Product>(0, shown));
    db.rollback();
}

} // namespace
