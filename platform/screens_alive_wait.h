#pragma once

// A wait that keeps the screens alive runs the event loop from inside the call that waits: the watch over a wait for
// another program's lock asks its window between tries, inside the engine's lock call. A queued step that would wait
// in its turn (a list's read of the rows a paint lacked) must not start in there: it would wait again on the same
// lock, inside the first wait, where nothing can end it. While a ScreensAliveWait lives on the user-interface
// thread such a step is kept, and queued once the last one has ended, told whether the user left a wait it was kept
// through. User-interface thread only.

#include <QObject>

#include <functional>

class ScreensAliveWait
{
public:
    ScreensAliveWait();
    ~ScreensAliveWait(); // the last one queues the steps kept meanwhile
    ScreensAliveWait(const ScreensAliveWait&) = delete;
    ScreensAliveWait& operator=(const ScreensAliveWait&) = delete;

    // The user left this wait: the steps kept through it hear so.
    void left();
};

// True while a ScreensAliveWait lives on the calling thread.
bool insideScreensAliveWait();

// Runs step(waitLeft) in a queued step of context's once no ScreensAliveWait lives (at once when none does); nothing
// when context is gone by then. waitLeft: the user left a wait the step was kept through.
void afterScreensAliveWait(QObject* context, std::function<void(bool waitLeft)> step);
