// While a watched wait lasts, the screens' queued steps that would wait in their turn are kept. A wait that starts
// all the same while the wait in hand asks its notice is shown by the wait in hand and left with it: a leave already
// made gives it up at once, a leave made while it waits gives it up, and either way the wait in hand ends too, while
// the other holder still has the lock.
#include "engine/sync_posix.h"
#include "platform/screens_alive_wait.h"
#include "shop/lock_wait_watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string lockName()
{
    static int counter = 0;
    return dbKernelObjectName("/test/" + std::to_string(getpid()) + "/" + std::to_string(counter++) + "/Tessivar.zor",
                              "watch");
}

// The lock another holder keeps until the test is done with it. Should a wait never end, a guard lets go after
// half a minute, so the test fails (stillHeld) rather than hangs.
class HeldLock
{
public:
    explicit HeldLock(const std::string& name) : m_name(name)
    {
        EXPECT_TRUE(m_lock.open(name));
        EXPECT_TRUE(m_lock.lockExclusive(0));
        m_guard = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (!m_ended.wait_for(lock, std::chrono::seconds(30), [this] { return m_done; }))
                m_letGo = true;
            m_lock.unlock();
        });
    }
    ~HeldLock()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_one();
        m_guard.join();
        dbSharedBlock::unlink(m_name);
    }
    bool stillHeld() const { return !m_letGo; }

private:
    std::string m_name;
    dbProcessLock m_lock;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::atomic<bool> m_letGo{false};
    std::thread m_guard;
};

// A notice whose questions play what the screens do meanwhile; sticky once left, as the window is.
class PlayedNotice final : public LockWaitNotice
{
public:
    explicit PlayedNotice(std::function<bool(int ask)> play) : m_play(std::move(play)) {}
    void show() override { ++shown; }
    bool left() override { return m_play(++asked); }
    void hide() override { ++hidden; }

    int shown = 0;
    int asked = 0;
    int hidden = 0;

private:
    std::function<bool(int)> m_play;
};

struct NestedLeave
{
    const char* name;
    int leaveAtAsk; // the question at which the user leaves: 1 is before the inner wait starts
};

void PrintTo(const NestedLeave& c, std::ostream* os)
{
    *os << c.name;
}

class NestedWaitTest : public testing::TestWithParam<NestedLeave>
{};

const NestedLeave kLeaves[] = {
    {"ALeaveAlreadyMade", 1},
    {"ALeaveMadeWhileTheInnerWaits", 4},
};

} // namespace

TEST_P(NestedWaitTest, TheInnerWaitAndTheWaitInHandBothEndWhileTheLockIsHeld)
{
    const std::string name = lockName();
    dbProcessLock outer, inner;
    ASSERT_TRUE(outer.open(name));
    ASSERT_TRUE(inner.open(name));
    HeldLock other(name);
    bool userLeft = false;
    bool innerTaken = true;
    bool heldAtInnerEnd = false;
    int askedInside = 0;
    bool stepsKept = false;
    PlayedNotice notice([&](int ask) {
        if (ask == GetParam().leaveAtAsk)
            userLeft = true;
        if (ask == 1) { // something of the screens waits for the same lock all the same
            stepsKept = insideScreensAliveWait();
            innerTaken = inner.lockExclusive();
            heldAtInnerEnd = other.stillHeld();
            askedInside = notice.asked - 1;
        }
        return userLeft;
    });
    {
        const LockWaitWatch watch(notice, LockWaitWatch::Leaving::refusesTheAction);
        const bool outerTaken = outer.lockExclusive();
        const bool heldAtOuterEnd = other.stillHeld();
        EXPECT_FALSE(innerTaken) << "the inner wait went on after the leave";
        EXPECT_TRUE(heldAtInnerEnd) << "the inner wait ended only when the lock was let go";
        EXPECT_FALSE(outerTaken) << "the wait in hand went on after the leave";
        EXPECT_TRUE(heldAtOuterEnd) << "the wait in hand ended only when the lock was let go";
        EXPECT_TRUE(watch.left());
        EXPECT_GE(askedInside, 1) << "the inner wait never looked at the notice";
        EXPECT_LE(askedInside, std::max(GetParam().leaveAtAsk - 1, 1)) << "asked again after the leave";
        EXPECT_EQ(notice.shown, 1);
        EXPECT_EQ(notice.hidden, 1);
        EXPECT_TRUE(stepsKept) << "the screens' queued steps ran free inside the wait";
        EXPECT_FALSE(insideScreensAliveWait()) << "steps are still kept after the wait";
    }
    inner.unlock();
    outer.unlock();
}

INSTANTIATE_TEST_SUITE_P(Leaves, NestedWaitTest, testing::ValuesIn(kLeaves),
                         [](const testing::TestParamInfo<NestedLeave>& info) { return std::string(info.param.name); });
