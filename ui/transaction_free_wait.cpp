#include "ui/transaction_free_wait.h"

#include "platform/connect_handler.h"
#include "shop/zorvo_database.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace {

TransactionAtWaitReportScope* g_reportScope = nullptr; // innermost scope; user-interface thread only

} // namespace

TransactionFreeWait::TransactionFreeWait(QWidget& window, int loopLevel)
    : QObject(&window), m_window(window), m_loopLevel(loopLevel)
{
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(window.thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TransactionFreeWait::aboutToWait);
}

void TransactionFreeWait::aboutToWait()
{
    if (m_loopLevel == 0 || QThread::currentThread()->loopLevel() != m_loopLevel || !m_window.isVisible())
        return;
    const QWidget* top = QApplication::activeModalWidget();
    if (top != &m_window && (top != nullptr || m_window.isModal()))
        return; // a screen or a question over it waits; the screen's transaction is its own
    if (!database.isOpen() || !database.inTransaction())
        return;
    if (g_reportScope != nullptr)
        g_reportScope->m_report(m_window);
    try {
        database.commit();
    } catch (...) {
        // Shown once the loop runs again: no window may open while the loop is about to wait.
        const std::exception_ptr failure = std::current_exception();
        try {
            database.rollback();
        } catch (...) {
        }
        QTimer::singleShot(0, &m_window, [window = QPointer<QWidget>(&m_window), failure] {
            runGuarded(window.data(), [&] { std::rethrow_exception(failure); });
        });
    }
}

TransactionAtWaitReportScope::TransactionAtWaitReportScope(Report report)
    : m_report(std::move(report)), m_previous(g_reportScope)
{
    g_reportScope = this;
}

TransactionAtWaitReportScope::~TransactionAtWaitReportScope()
{
    g_reportScope = m_previous;
}
