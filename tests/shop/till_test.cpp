/*
 * Checks the till helpers. tillAmount widens a 4-byte amount to the decimal it was typed as, and
 * TillChange tells whether a balance moved by a cent or more. moveTillBalance shifts the cash in
 * the Config record and reports the balance before and after, while settingDrawerType reads the
 * drawer type from Setting. The balance test runs on a fresh database from the fixture, which
 * starts with neither record.
 */
#include "engine/db_cursor.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/shop_database_fixture.h"
#include "shop/till.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct AmountCase
{
    real4 stored;
    real8 moves; // what the till moves by
};

// A 4-byte amount counts as the decimal it was typed as, not as its widened binary value.
TEST(TillAmountTest, IsTheAmountAsTyped)
{
    const AmountCase cases[] = {
        {25.1f, 25.1}, {1234.7f, 1234.7}, {0.1f, 0.1},
        {-3.5f, -3.5}, {0.0f, 0.0},       {16777217.0f, 16777216}, // beyond 24 bits the float holds only what it holds
        {1e-5f, 1e-5},
    };
    for (const AmountCase& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(tillAmount(c.stored), c.moves);
    }
    // Because 25.1f counts as the decimal 25.1, the change from 100 prints as 74.9.
    EXPECT_EQ(moneyText(100 - tillAmount(25.1f)), "$ 74.9");
    // Infinity is passed on as infinity, not turned into a finite amount.
    EXPECT_TRUE(std::isinf(tillAmount(std::numeric_limits<real4>::infinity())));
}

struct MoveCase
{
    real8 before;
    real8 after;
    bool moved;
};

TEST(TillAmountTest, AMoveOfACentOrMoreCounts)
{
    // 99.995 is only half a cent from 100 and counts as no move, while 0.01 up from 0 counts.
    const MoveCase cases[] = {
        {100, 100, false}, {100, 99.99, true}, {100, 99.995, false}, {0, 0.01, true}, {74.9, 24.9, true},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
        EXPECT_EQ((TillChange{c.before, c.after}.moved()), c.moved);
    }
}

class TillBalanceTest : public ShopDatabaseTest
{};

TEST_F(TillBalanceTest, MovesConfigAndReadsTheDrawerType)
{
    // Without a Config record there is no cash to move: before and after are both 0 and the 5 goes
    // nowhere.
    EXPECT_EQ(settingDrawerType(), kDrawerNone); // no Setting yet
    const TillChange nothing = moveTillBalance(5);
    EXPECT_EQ(nothing.before, 0);
    EXPECT_EQ(nothing.after, 0);

    Config config;
    config.cash = 100;
    insert(config);
    Setting setting;
    setting.cashier_port = 3;
    insert(setting);
    // The amount is negated to take it out of the till. The stored cash must equal 100 minus the
    // decimal 25.1 exactly, as a double.
    const TillChange change = moveTillBalance(-tillAmount(25.1f));
    EXPECT_EQ(change.before, 100);
    EXPECT_EQ(change.after, 100 - 25.1);
    dbCursor<Config> stored;
    ASSERT_EQ(stored.select(), 1u);
    EXPECT_EQ(stored->cash, 100 - 25.1);
    EXPECT_EQ(settingDrawerType(), 3);
}

} // namespace
