/*
 * Hooks TransactionNet::aboutToWait onto the user-interface thread's event dispatcher, so every
 * time that thread is about to block for events it looks at the open transaction. Three static
 * registries feed that check: the innermost report scope, the windows that own no transaction, and
 * the kept transactions. Each object adds itself in its constructor and removes itself in its
 * destructor, so the lists hold only live objects. A transaction that has only read is committed;
 * one with changes is reported, and committed only while a transaction-free window is the one
 * waiting.
 */
#include "ui/transaction_free_wait.h"

#include "platform/connect_handler.h"
#include "shop/lock_wait_watch.h"
#include "shop/zorvo_database.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <vector>

// User-interface thread only.
struct TransactionNet
{
    // Each scope saves the previous pointer and restores it on destruction, so scopes must end in
    // the reverse order they began.
    static inline TransactionAtWaitReportScope* reportScope = nullptr; // the innermost scope
    static inline std::vector<const TransactionFreeWait*> freeWindows;
    static inline std::vector<const KeptTransaction*> kept;

    static void aboutToWait();
};

namespace {

QWidget* waitingWindow()
{
    QWidget* top = QApplication::activeModalWidget();
    return top != nullptr ? top : QApplication::activeWindow();
}

bool ownerlessWait()
{
    return std::any_of(TransactionNet::freeWindows.begin(), TransactionNet::freeWindows.end(),
                       [](const TransactionFreeWait* window) { return window->waitsNow(); });
}

void installTransactionNet()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // With no dispatcher for the thread nothing is connected; using the dispatcher as context ties
    // the connection's life to it.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &TransactionNet::aboutToWait);
}

} // namespace

// Every application object gets the net as it is made: no screen can be shown without it.
Q_COREAPP_STARTUP_FUNCTION(installTransactionNet)

void TransactionNet::aboutToWait()
{
    if (!database.isOpen() || !database.inTransaction() || insideLockWait())
        return;
    // One keeper that still keeps is enough to leave the transaction untouched, changes or not.
    if (std::any_of(kept.begin(), kept.end(), [](const KeptTransaction* keeping) { return keeping->keeps(); }))
        return;
    QWidget* window = waitingWindow();
    if (database.hasChanges()) {
        // Only the innermost scope hears; outer scopes are silent while it lives.
        if (reportScope != nullptr)
            reportScope->m_report(window);
        // With changes, the commit below is reached only when a registered window waits now.
        if (!ownerlessWait())
            return; // a flow's open writes: it stores or drops them itself
    }
    try {
        database.commit();
    } catch (...) {
        // Shown once the loop runs again: no window may open while the loop is about to wait.
        const std::exception_ptr failure = std::current_exception();
        // A failing rollback is swallowed so the commit's own error is the one shown.
        try {
            database.rollback();
        } catch (...) {
        }
        // QPointer turns a window closed before the timer fires into null rather than a dangling
        // owner.
        QTimer::singleShot(0, qApp, [window = QPointer<QWidget>(window), failure] {
            runGuarded(window.data(), [&] { std::rethrow_exception(failure); });
        });
    }
}

TransactionFreeWait::TransactionFreeWait(QWidget& window, int loopLevel)
    : QObject(&window), m_window(window), m_loopLevel(loopLevel)
{
    TransactionNet::freeWindows.push_back(this);
}

TransactionFreeWait::~TransactionFreeWait()
{
    std::erase(TransactionNet::freeWindows, this);
}

bool TransactionFreeWait::waitsNow() const
{
    // Example: a window registered at loop level 1, seen from a question's nested loop at level 2,
    // is not waiting.
    if (m_loopLevel == 0 || QThread::currentThread()->loopLevel() != m_loopLevel || !m_window.isVisible())
        return false;
    const QWidget* top = QApplication::activeModalWidget();
    return top == &m_window || (top == nullptr && !m_window.isModal());
}

KeptTransaction::KeptTransaction()
{
    TransactionNet::kept.push_back(this);
}

KeptTransaction::KeptTransaction(std::function<bool()> keeps) : m_keeps(std::move(keeps))
{
    TransactionNet::kept.push_back(this);
}

KeptTransaction::~KeptTransaction()
{
    std::erase(TransactionNet::kept, this);
}

TransactionAtWaitReportScope::TransactionAtWaitReportScope(Report report)
    : m_report(std::move(report)), m_previous(TransactionNet::reportScope)
{
    TransactionNet::reportScope = this;
}

TransactionAtWaitReportScope::~TransactionAtWaitReportScope()
{
    TransactionNet::reportScope = m_previous;
}
