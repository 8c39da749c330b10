// A start that finds another process holding the start-up lock (another start judging a damaged file) or the data
// file's lock (a program in the middle of its work) waits as before, and says so: the waiting window shows, goes by
// itself when the lock is let go, and "離開" ends the start with nothing touched, even when the lock comes free as
// the user leaves. So too for a step after the open.
#include "child_database.h"
#include "lock_wait_driver.h"
#include "platform/app_exit.h"
#include "shop/records.h"
#include "shop_screen_fixture.h"
#include "support/file_contents.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/lock_wait_form.h"
#include "ui/login_form.h"
#include "ui/screen_openers.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the other process holds, and how.
struct HeldLock
{
    const char* name;
    std::function<bool(zorvoDatabase&, const std::string& dataFile)> take;
};

const HeldLock kHeldLocks[] = {
    {"StartUpLock", [](zorvoDatabase& db, const std::string& file) { return db.keepOthersFromOpening(file); }},
    {"DataFileLock", [](zorvoDatabase& db, const std::string&) { return db.open("Tessivar") && db.beginReading(); }},
};

// How one start ended.
struct StartResult
{
    bool ended = false;
    int exitCode = 0;
    QStringList asked;
    bool openWhenEnded = false; // the database was open when the program was ended
};

// Records the end, and whether the start had opened the database by then.
class SeeingProgramExit : public RecordingProgramExit
{
public:
    void endProgram(int exitCode) override
    {
        openWhenEnded = database.isOpen();
        RecordingProgramExit::endProgram(exitCode);
    }
    bool openWhenEnded = false;
};

class StartUpWaitTest : public ShopScreenTest, public testing::WithParamInterface<HeldLock>
{
protected:
    std::string dataFile() const { return dir.file("Tessivar.zor"); }

    // The other process, holding its lock for two minutes at most: a start that waits unseen fails, not hangs.
    std::unique_ptr<DatabaseHeldElsewhere> holdElsewhere()
    {
        const std::string file = dataFile();
        const HeldLock& lock = GetParam();
        return std::make_unique<DatabaseHeldElsewhere>(
            [file, take = lock.take](zorvoDatabase& db) { return take(db, file); }, std::chrono::minutes(2));
    }

    // Starts the program as far as its login window.
    StartResult startProgram()
    {
        SeeingProgramExit exit;
        ProgramExitScope exitScope(exit);
        ScriptedDialogs dialogs;
        {
            TLoginForm login(nullptr);
        }
        if (database.isOpen())
            database.close();
        return {exit.ended(), exit.exitCode(), dialogs.askedTexts(), exit.openWhenEnded};
    }
};

} // namespace

TEST_P(StartUpWaitTest, TheWaitIsShownAndGoesByItselfWhenTheLockIsLetGo)
{
    storeShopWithOneEmployee(kConfigVersionMigrated);
    auto other = holdElsewhere();
    QPointer<TLockWaitForm> window;
    QString text;
    bool openedMeanwhile = true;
    auto script = onNextModal<TLockWaitForm>(nullptr, [&](TLockWaitForm& form) {
        window = &form;
        text = form.msg->text();
        openedMeanwhile = database.isOpen();
        EXPECT_EQ(other->release(), 0);
    });
    const StartResult start = startProgram();
    EXPECT_EQ(text, QStringLiteral("另一個程式正在使用資料庫 Tessivar.zor, 請稍候."));
    EXPECT_FALSE(openedMeanwhile) << "the database opened while the other process held the lock";
    EXPECT_TRUE(window.isNull()) << "the window stayed after the wait";
    EXPECT_FALSE(start.ended) << "the start did not go on";
    EXPECT_TRUE(start.asked.isEmpty()) << start.asked.join(u'|').toStdString();
}

TEST_P(StartUpWaitTest, LeavingTheWaitEndsTheStartWithNothingTouched)
{
    storeShopWithOneEmployee(kConfigVersionMigrated);
    auto other = holdElsewhere();
    const std::string before = readWholeFile(dataFile()); // as the other process left it
    const std::vector<std::string> names = fileNamesIn(dir.path());
    auto script = onNextModal<TLockWaitForm>(nullptr, [](TLockWaitForm& form) { form.leaveButton->click(); });
    const StartResult start = startProgram();
    EXPECT_TRUE(start.ended);
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_TRUE(start.asked.isEmpty()) << start.asked.join(u'|').toStdString();
    EXPECT_FALSE(database.isOpen());
    EXPECT_EQ(other->release(), 0) << "the other process lost its lock";
    EXPECT_TRUE(readWholeFile(dataFile()) == before) << "the data file changed";
    EXPECT_EQ(fileNamesIn(dir.path()), names);
    EXPECT_FALSE(startProgram().ended) << "the next start does not open";
}

// The holder lets go while "離開" is handled: the lock is free when the wait is given up, and still nothing opens.
TEST_P(StartUpWaitTest, TheHolderLettingGoAsTheUserLeavesOpensNothing)
{
    storeShopWithOneEmployee(kConfigVersionMigrated);
    auto other = holdElsewhere();
    const std::vector<std::string> names = fileNamesIn(dir.path());
    std::string before;
    WhenLockWaitShows leave([&](QWidget& window) {
        EXPECT_EQ(other->release(), 0);
        before = readWholeFile(dataFile()); // as the other process left it
        leaveTheWait(window);
    });
    const StartResult start = startProgram();
    EXPECT_TRUE(leave.ran());
    EXPECT_TRUE(start.ended);
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_TRUE(start.asked.isEmpty()) << start.asked.join(u'|').toStdString();
    EXPECT_FALSE(start.openWhenEnded) << "the start opened the file after the user left";
    EXPECT_TRUE(readWholeFile(dataFile()) == before) << "the data file changed";
    EXPECT_EQ(fileNamesIn(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(HeldLocks, StartUpWaitTest, testing::ValuesIn(kHeldLocks),
                         [](const testing::TestParamInfo<HeldLock>& info) { return std::string(info.param.name); });

namespace {

// A step of the start after the open: the other process takes the data file's write lock while the start takes
// the daily backup, and the start's next read waits for it.
class StartUpStepWaitTest : public StartUpWaitTest
{
protected:
    StartResult startWithLockTakenAfterTheOpen(const std::function<void(QWidget& window)>& act)
    {
        ScreenOpeners openers;
        openers.dailyBackup = [this](QWidget*) {
            EXPECT_TRUE(database.isOpen());
            other = holdWriteLockElsewhere();
            before = readWholeFile(dataFile());
        };
        ScreenOpenersScope scope(openers);
        WhenLockWaitShows shows(act);
        const StartResult start = startProgram();
        EXPECT_TRUE(shows.ran()) << "no waiting window";
        return start;
    }

    std::unique_ptr<DatabaseHeldElsewhere> other;
    std::string before;
};

} // namespace

TEST_F(StartUpStepWaitTest, LeavingEndsTheStartWithTheFileUnchanged)
{
    storeShopWithOneEmployee(kConfigVersionMigrated);
    QString text;
    const StartResult start = startWithLockTakenAfterTheOpen([&](QWidget& window) {
        text = window.findChild<QLabel*>(QStringLiteral("msg"))->text();
        leaveTheWait(window);
    });
    EXPECT_EQ(text, QStringLiteral("另一個程式正在使用資料庫 Tessivar.zor, 請稍候."));
    EXPECT_TRUE(start.ended);
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_TRUE(start.asked.isEmpty()) << start.asked.join(u'|').toStdString();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->release(), 0) << "the other process lost its lock";
    EXPECT_TRUE(readWholeFile(dataFile()) == before) << "the data file changed";
}

TEST_F(StartUpStepWaitTest, TheStartGoesOnWhenTheLockIsLetGo)
{
    storeShopWithOneEmployee(kConfigVersionMigrated);
    const StartResult start = startWithLockTakenAfterTheOpen([&](QWidget&) { EXPECT_EQ(other->release(), 0); });
    EXPECT_EQ(shownLockWaitWindow(), nullptr) << "the window stayed after the wait";
    EXPECT_FALSE(start.ended);
    EXPECT_TRUE(start.asked.isEmpty()) << start.asked.join(u'|').toStdString();
}
