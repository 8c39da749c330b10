#include "platform/screens_alive_wait.h"

#include <QPointer>

#include <utility>
#include <vector>

namespace {

struct KeptStep
{
    QPointer<QObject> context;
    std::function<void(bool)> step;
};

thread_local int t_waits = 0;     // the ScreensAliveWait objects of the thread
thread_local bool t_left = false; // one of them was left
thread_local std::vector<KeptStep> t_kept;

void queue(QObject* context, std::function<void(bool)> step, bool left)
{
    QMetaObject::invokeMethod(
        context, [step = std::move(step), left] { step(left); }, Qt::QueuedConnection);
}

} // namespace

ScreensAliveWait::ScreensAliveWait()
{
    ++t_waits;
}

ScreensAliveWait::~ScreensAliveWait()
{
    if (--t_waits > 0)
        return;
    const bool left = std::exchange(t_left, false);
    // Queued, never run here: the call that waited has not returned yet.
    for (KeptStep& kept : std::exchange(t_kept, {})) {
        if (kept.context != nullptr)
            queue(kept.context, std::move(kept.step), left);
    }
}

void ScreensAliveWait::left()
{
    t_left = true;
}

bool insideScreensAliveWait()
{
    return t_waits > 0;
}

void afterScreensAliveWait(QObject* context, std::function<void(bool waitLeft)> step)
{
    if (t_waits > 0)
        t_kept.push_back({context, std::move(step)});
    else
        queue(context, std::move(step), false);
}
