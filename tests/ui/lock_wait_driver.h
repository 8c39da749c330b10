#pragma once

// Driving the window that shows a wait for another program's lock: found as a top-level widget named
// "LockWaitForm" from inside the wait, as the user sees it.

#include "child_database.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

// The waiting window showing now, or null.
inline QWidget* shownLockWaitWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("LockWaitForm") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Presses "離開" on the waiting window.
inline void leaveTheWait(QWidget& window)
{
    auto* leave = window.findChild<QPushButton*>(QStringLiteral("leaveButton"));
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(leave->text(), QStringLiteral("離開"));
    leave->click();
}

// Runs act once with the waiting window, from inside the wait, the first time it shows while this object lives.
class WhenLockWaitShows
{
public:
    explicit WhenLockWaitShows(std::function<void(QWidget& window)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* window = shownLockWaitWindow();
            if (window == nullptr || m_ran)
                return;
            m_ran = true;
            m_timer.stop();
            m_act(*window);
        });
        m_timer.start(5);
    }
    bool ran() const { return m_ran; }

private:
    std::function<void(QWidget&)> m_act;
    QTimer m_timer;
    bool m_ran = false;
};

// Another process that holds the data file's write lock (its transaction for update, nothing written) until it
// is let go, then rolls back and closes: every read and write of this process waits meanwhile. For holdLimit at
// most (then its release says 3), so that a wait that is never shown or never ends fails rather than hangs.
inline std::unique_ptr<DatabaseHeldElsewhere>
holdWriteLockElsewhere(std::chrono::milliseconds holdLimit = std::chrono::minutes(2))
{
    return std::make_unique<DatabaseHeldElsewhere>(
        [](zorvoDatabase& db) {
            if (!db.open("Tessivar"))
                return false;
            zorvoCursor<Config> config(dbCursorForUpdate);
            config.select();
            return true;
        },
        holdLimit,
        [](zorvoDatabase& db) {
            db.rollback();
            db.close();
        });
}
