#include "shop/lock_wait_watch.h"

#include "engine/db_exception.h"
#include "engine/sync_posix.h"

#include <chrono>

namespace {

// A wait as short as another start's own open, or a commit, shows nothing.
constexpr std::chrono::milliseconds kShowAfter{500};

thread_local int t_asking = 0; // watched waits of the thread asking their notice now

struct AskingNotice
{
    AskingNotice() { ++t_asking; }
    ~AskingNotice() { --t_asking; }
    AskingNotice(const AskingNotice&) = delete;
    AskingNotice& operator=(const AskingNotice&) = delete;
};

dbLockWaitScope::GiveUp giveUpOf(LockWaitWatch::Leaving leaving)
{
    return leaving == LockWaitWatch::Leaving::endsTheStart ? dbLockWaitScope::GiveUp::forTheScope
                                                           : dbLockWaitScope::GiveUp::forTheTransaction;
}

} // namespace

class LockWaitWatch::Observer final : public dbLockWaitObserver
{
public:
    Observer(LockWaitNotice& notice, Leaving leaving) : m_notice(notice), m_scope(*this, giveUpOf(leaving)) {}

    bool left() const { return m_left; }

private:
    bool keepWaiting(std::chrono::milliseconds waited) override
    {
        if (m_asking)
            return true; // a wait started by what the screens did meanwhile: it waits, shown by the outer one
        if (!m_shown && waited >= kShowAfter) {
            m_shown = true;
            m_notice.show();
        }
        if (!m_shown)
            return true;
        m_asking = true;
        bool left = false;
        {
            const AskingNotice asking;
            left = m_notice.left();
        }
        m_asking = false;
        if (left)
            m_left = true;
        return !left;
    }

    void waitEnded() override
    {
        if (m_asking || !m_shown)
            return;
        m_shown = false;
        m_notice.hide();
    }

    LockWaitNotice& m_notice;
    bool m_shown = false;
    bool m_asking = false;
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
