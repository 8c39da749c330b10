#include "shop/lock_wait_watch.h"

#include "engine/db_exception.h"
#include "engine/sync_posix.h"
#include "platform/screens_alive_wait.h"

#include <chrono>
#include <optional>

namespace {

// A wait as short as another start's own open, or a commit, shows nothing.
constexpr std::chrono::milliseconds kShowAfter{500};

thread_local int t_asking = 0; // watched waits of the thread asking their notice now

// One watched wait asking its notice, counted for its watch and for the thread.
struct AskingNotice
{
    explicit AskingNotice(int& watchAsking) : m_watchAsking(watchAsking)
    {
        ++m_watchAsking;
        ++t_asking;
    }
    ~AskingNotice()
    {
        --m_watchAsking;
        --t_asking;
    }
    AskingNotice(const AskingNotice&) = delete;
    AskingNotice& operator=(const AskingNotice&) = delete;

private:
    int& m_watchAsking;
};

dbLockWaitScope::GiveUp giveUpOf(LockWaitWatch::Leaving leaving)
{
    return leaving == LockWaitWatch::Leaving::endsTheStart ? dbLockWaitScope::GiveUp::forTheScope
                                                           : dbLockWaitScope::GiveUp::forTheTransaction;
}

} // namespace

// The wait in hand is the outermost one. While it asks its notice the screens work, and what they do may wait for a
// lock in its turn: such a wait is shown by the wait in hand's window and asks it too, so "離開" is seen whichever
// wait is asking; a leave ends every wait under it at once, the wait in hand last.
class LockWaitWatch::Observer final : public dbLockWaitObserver
{
public:
    Observer(LockWaitNotice& notice, Leaving leaving) : m_notice(notice), m_scope(*this, giveUpOf(leaving)) {}

    bool left() const { return m_left; }

private:
    bool keepWaiting(std::chrono::milliseconds waited) override
    {
        if (m_asking > 0)
            return !leaving(); // a wait started by what the screens did meanwhile
        try {
            if (!m_inHand)
                m_inHand.emplace(); // what the screens would start that waits in its turn is kept meanwhile
            if (!m_shown && waited >= kShowAfter) {
                m_shown = true;
                m_notice.show();
            }
            return !m_shown || !leaving();
        } catch (...) {
            endWaitInHand();
            throw;
        }
    }

    void waitEnded() override
    {
        if (m_asking > 0)
            return; // a wait inside the wait in hand: the window stays for that one
        endWaitInHand();
    }

    // True once the user has left the wait in hand; asks the notice until then.
    bool leaving()
    {
        if (m_leaving)
            return true;
        bool left = false;
        {
            const AskingNotice asking(m_asking);
            left = m_notice.left();
        }
        if (left && !m_leaving) {
            m_leaving = true;
            m_left = true;
            if (m_inHand)
                m_inHand->left();
        }
        return m_leaving;
    }

    void endWaitInHand()
    {
        m_leaving = false;
        if (m_shown) {
            m_shown = false;
            m_notice.hide();
        }
        m_inHand.reset(); // queues what was kept
    }

    LockWaitNotice& m_notice;
    std::optional<ScreensAliveWait> m_inHand; // from the first question of the wait in hand to its end
    bool m_shown = false;
    int m_asking = 0; // waits of this watch asking the notice now
    bool m_leaving = false;
    bool m_left = false;
    dbLockWaitScope m_scope; // last: installs this object once it is ready
};

LockWaitWatch::LockWaitWatch(LockWaitNotice& notice, Leaving leaving)
    : m_observer(std::make_unique<Observer>(notice, leaving))
{}

LockWaitWatch::~LockWaitWatch() = default;

bool LockWaitWatch::left() const
{
    return m_observer->left();
}

bool isLeftWait(const std::exception& error)
{
    const auto* engineError = dynamic_cast<const dbException*>(&error);
    return engineError != nullptr && engineError->givesUpWait();
}

bool insideLockWait()
{
    return t_asking > 0;
}
