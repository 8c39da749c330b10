// The waiting window as a till's cashier meets it: a keyboard-wedge scanner typing into the wait (digits, then
// Return) and Space leave it standing; only "離開" (a click or F12) gives the wait up. A wait given up outside any
// transaction (the start-up lock another program holds) stands only for the call that waited.
#include "child_database.h"
#include "engine/db_exception.h"
#include "lock_wait_driver.h"
#include "shop/lock_wait_watch.h"
#include "shop_screen_fixture.h"
#include "ui/lock_wait_form.h"

#include <QApplication>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>

namespace {

class LockWaitFormTest : public ShopScreenTest
{
protected:
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        storeShopWithOneEmployee(kConfigVersionMigrated);
    }

    // A read of the program's, as a screen's action makes one; false when it was refused.
    static bool readSetting()
    {
        try {
            zorvoCursor<Setting> setting(dbCursorViewOnly);
            const bool found = setting.select() > 0;
            database.commit();
            return found;
        } catch (const dbException& error) {
            EXPECT_TRUE(error.givesUpWait()) << error.what();
            return false;
        }
    }
};

// Where the keyboard's keys go in the window: its focus widget, or the window itself.
QWidget* keyTarget(QWidget& window)
{
    QWidget* focus = window.focusWidget();
    return focus != nullptr ? focus : &window;
}

TEST_F(LockWaitFormTest, AScannersKeysLeaveTheWaitStandingAndF12LeavesIt)
{
    openDatabase();
    const LockWaitShown waits(LockWaitWatch::Leaving::refusesTheAction);
    auto other = holdWriteLockElsewhere();
    bool standing = true;
    WhenLockWaitShows scanThenLeave([&](QWidget& window) {
        const struct
        {
            Qt::Key key;
            const char* name;
        } keys[] = {{Qt::Key_4, "4"},          {Qt::Key_7, "7"},         {Qt::Key_Return, "Return"},
                    {Qt::Key_Enter, "Enter"}, {Qt::Key_Space, "Space"}, {Qt::Key_Escape, "Escape"}};
        for (const auto& typed : keys) {
            QTest::keyClick(keyTarget(window), typed.key);
            QApplication::processEvents();
            if (!window.isVisible()) {
                ADD_FAILURE() << typed.name << " gave the wait up";
                standing = false;
                return;
            }
        }
        QTest::keyClick(keyTarget(window), Qt::Key_F12);
    });
    EXPECT_FALSE(readSetting()) << "the wait was not given up";
    ASSERT_TRUE(scanThenLeave.ran()) << "no waiting window";
    EXPECT_TRUE(standing);
    EXPECT_EQ(shownLockWaitWindow(), nullptr) << "the window stayed";
    EXPECT_EQ(other->release(), 0);
    EXPECT_TRUE(readSetting()) << "the next action was refused";
}

// The open's wait for the start-up lock, given up under the run's watch (a screen that opens the database again),
// refuses that open alone: the next open waits, and opens once the lock is free.
TEST_F(LockWaitFormTest, AWaitGivenUpOutsideATransactionStandsOnlyForItsCall)
{
    const std::string file = dir.file("Tessivar.zor");
    const LockWaitShown waits(LockWaitWatch::Leaving::refusesTheAction);
    {
        DatabaseHeldElsewhere other([file](zorvoDatabase& db) { return db.keepOthersFromOpening(file); },
                                    std::chrono::minutes(2));
        WhenLockWaitShows leave([](QWidget& window) { leaveTheWait(window); });
        EXPECT_FALSE(database.open("Tessivar"));
        EXPECT_TRUE(leave.ran()) << "no waiting window";
        EXPECT_EQ(other.release(), 0);
    }
    ASSERT_TRUE(database.open("Tessivar")) << "the open was refused without a wait";
    EXPECT_TRUE(readSetting());
}

} // namespace
