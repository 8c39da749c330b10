/*
 * Runs long work on a new thread while the user-interface thread spins a nested event loop that
 * keeps painting but skips user input, and sends calls from workers back to that thread to run
 * there and wait for them.
 */
#include "platform/background_work.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <thread>

namespace {

bool onUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace

void runOffUiThread(const std::function<void()>& work)
{
    if (!onUiThread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued, so quit runs on the loop's own thread; if work ends before exec starts, the
        // posted quit waits in the queue and ends the loop as soon as it runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Joined before failure is read and before loop and failure, which the thread holds by
    // reference, go out of scope.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

void runOnUiThread(const std::function<void()>& call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(app, call, Qt::BlockingQueuedConnection);
}
