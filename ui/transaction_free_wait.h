#pragma once

// No lock is held while the login window or the main menu waits for the user, or another program's till waits
// for it. Every path back to these windows ends its transaction itself; this is the net under them: whenever the
// event loop in which such a window waits is about to wait, the user-interface thread's transaction is ended. A
// read ends with nothing stored; what an action left uncommitted is committed, as the next commit anywhere would
// have stored it (a failed commit rolls it back and is shown). User-interface thread only.

#include <QObject>

#include <functional>

class QWidget;

// The net for one window, for the life of this object (a member of the window). The window waits when it is
// visible and, in the loop of the given level (QThread::loopLevel), either the top modal window or, when it is not
// modal, under no modal window at all. A nested loop inside an action (work off the thread, a lock wait's window) is
// not the window's wait, and neither is a screen or a question opened over it.
class TransactionFreeWait : public QObject
{
    Q_OBJECT

public:
    // loopLevel: the level of the loop the window waits in; 0 while it waits in none.
    explicit TransactionFreeWait(QWidget& window, int loopLevel = 0);
    void setLoopLevel(int level) { m_loopLevel = level; }
    int loopLevel() const { return m_loopLevel; }

private:
    void aboutToWait();

    QWidget& m_window;
    int m_loopLevel;
};

// Hears of every transaction the net had to end, with the window that was about to wait: the tests fail on it, so
// that a path that forgets its own end is found. Installed for the scope of this object; scopes nest.
class TransactionAtWaitReportScope
{
public:
    using Report = std::function<void(const QWidget& window)>;
    explicit TransactionAtWaitReportScope(Report report);
    ~TransactionAtWaitReportScope();
    TransactionAtWaitReportScope(const TransactionAtWaitReportScope&) = delete;
    TransactionAtWaitReportScope& operator=(const TransactionAtWaitReportScope&) = delete;

private:
    friend class TransactionFreeWait;
    Report m_report;
    TransactionAtWaitReportScope* m_previous;
};
