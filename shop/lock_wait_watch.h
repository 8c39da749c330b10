#pragma once

// Waits of the user-interface thread for a lock another program holds on the data file. The wait itself has no
// time limit; once it has lasted half a second the watch shows it (LockWaitNotice, made by the windows), keeps
// the screens alive while it lasts, takes the notice away when the lock comes, and gives the wait up when the
// user leaves. A wait given up is never taken up again: every later lock of the thread under the watch fails at
// once, for the rest of a start; in a screen the action's transaction is refused with the engine's code 7
// ("其他程式正在寫入資料庫, 請再試一次.") and ended at once, with nothing written in it, and the next action may
// wait again; a wait outside a transaction (the start-up lock of an open or a restore) fails only the call that
// waited.

#include <exception>
#include <memory>

// How a wait is shown. Made by the windows; asked only from inside a watched wait.
class LockWaitNotice
{
public:
    virtual ~LockWaitNotice() = default;
    // The wait has lasted half a second: say so, with a way out.
    virtual void show() = 0;
    // Asked between tries while shown: lets the screens work meanwhile; true once the user left the wait.
    virtual bool left() = 0;
    // The wait has ended (the lock came, or the user left).
    virtual void hide() = 0;
};

// True while the calling thread's watched wait lets the screens work (LockWaitNotice::left): the wait is inside
// its transaction's begin, which nothing may end meanwhile.
bool insideLockWait();

// Watches the calling thread's waits for the scope of this object; watches nest, the innermost one counts. Not
// copyable; on the thread it watches. While a wait lasts, what the screens would start that waits in its turn (a
// list's row read) is kept until it ends (platform's ScreensAliveWait). A wait that starts all the same while the
// wait in hand asks its notice is shown by that wait's notice and asks it too: "離開" gives up both, a leave already
// made the new one at once.
class LockWaitWatch
{
public:
    enum class Leaving {
        endsTheStart,     // the rest of the start takes no lock: the caller ends the program
        refusesTheAction, // the action's transaction is refused and rolled back; the next action may wait again
    };

    // notice is not owned and must outlive the watch.
    LockWaitWatch(LockWaitNotice& notice, Leaving leaving);
    ~LockWaitWatch();
    LockWaitWatch(const LockWaitWatch&) = delete;
    LockWaitWatch& operator=(const LockWaitWatch&) = delete;

    // The user left a wait under this watch.
    bool left() const;

private:
    class Observer;
    std::unique_ptr<Observer> m_observer;
};

// Whether error refuses an action because the user left its wait (its transaction has ended, nothing written).
bool isLeftWait(const std::exception& error);
