#pragma once

// No lock is held while a window waits for its user, or another program's till waits for it. Every screen ends its
// transaction itself before it waits; this is the net under them all, installed once on the user-interface
// thread's event dispatcher as the application starts: whenever that thread is about to wait for events (in any
// window's loop, a question's, or a loop inside an action), a transaction that has only read is ended. Cursors
// still open across such a wait are emptied, so what a screen needs after a question it reads again.
//
// A transaction with changes belongs to a flow that stores or drops it (an editor, the sale screen's open sale): it
// is left as it is, and heard of (TransactionAtWaitReportScope) unless it is kept on purpose (KeptTransaction). At
// the login window and the main menu (TransactionFreeWait), which own none, it is committed, as the next commit
// anywhere would have stored it; a failed commit rolls it back and is shown. Not while a lock wait lets the screens
// work (its transaction is being begun). User-interface thread only.

#include <QObject>

#include <functional>

class QWidget;

// A window that owns no transaction, for the life of this object (a member of the window): what is open while it
// waits is an action's leftover and is committed. The window waits when it is visible and, in the loop of the
// given level (QThread::loopLevel), either the top modal window or, when it is not modal, under no modal window at
// all. A nested loop inside an action (work off the thread, a question) is not the window's wait, and neither is a
// screen opened over it.
class TransactionFreeWait : public QObject
{
    Q_OBJECT

public:
    // loopLevel: the level of the loop the window waits in; 0 while it waits in none.
    explicit TransactionFreeWait(QWidget& window, int loopLevel = 0);
    ~TransactionFreeWait() override;
    void setLoopLevel(int level) { m_loopLevel = level; }
    int loopLevel() const { return m_loopLevel; }

    // Whether the window is the one waiting now.
    bool waitsNow() const;

private:
    QWidget& m_window;
    int m_loopLevel;
};

// The transaction open now is kept across the waits while an object of this class keeps it: a lock the user must
// look at under (the sale screen's open sale, whose stock the lines have lowered; a backup reading the data file).
// Not copyable.
class KeptTransaction
{
public:
    // Kept while the object lives.
    KeptTransaction();
    // Kept while the object lives and keeps() says so, asked at each wait.
    explicit KeptTransaction(std::function<bool()> keeps);
    ~KeptTransaction();
    KeptTransaction(const KeptTransaction&) = delete;
    KeptTransaction& operator=(const KeptTransaction&) = delete;

    bool keeps() const { return !m_keeps || m_keeps(); }

private:
    std::function<bool()> m_keeps;
};

// Hears of every transaction with changes that was open, not kept, as the user-interface thread went back to
// waiting, with the window that waits (the top modal window, else the active one; null when none): the tests fail
// on it, so that a flow that keeps its writes open while the user looks is found. Installed for the scope of this
// object; scopes nest.
class TransactionAtWaitReportScope
{
public:
    using Report = std::function<void(const QWidget* window)>;
    explicit TransactionAtWaitReportScope(Report report);
    ~TransactionAtWaitReportScope();
    TransactionAtWaitReportScope(const TransactionAtWaitReportScope&) = delete;
    TransactionAtWaitReportScope& operator=(const TransactionAtWaitReportScope&) = delete;

private:
    friend struct TransactionNet;
    Report m_report;
    TransactionAtWaitReportScope* m_previous;
};
