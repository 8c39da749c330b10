// A list's rows asked for while an action of the program waits for another program's write lock. The list paints
// inside the wait (the waiting window keeps the screens alive), and the rows it lacks would be read there, waiting
// again on the same lock: that read is kept until the wait ends. So "離開" ends the wait while the other program
// still holds the lock, and the rows that wait held wait no more.
#include "list_rows_wait_fixture.h"
#include "support/scripted_dialogs.h"
#include "ui/lock_wait_driver.h"
#include "ui/lock_wait_form.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <gtest/gtest.h>

// The cash list's rows are given anew and the list is closed at once: its widths' write waits for the other
// program. The list paints inside that wait; "離開" ends it, the list closes, and no other wait follows: the other
// program still holds its lock when this one has given up.
TEST_F(ListRowsWaitTest, ALeaveEndsTheWaitWhileAListPaintedInsideItLacksRows)
{
    TCashListForm list(nullptr);
    QTableView* view = &showList(list);
    ASSERT_FALSE(view->model()->index(0, 5).data().toString().isEmpty()) << "the rows were never shown";

    const LockWaitShown waits(LockWaitWatch::Leaving::refusesTheAction);
    ScriptedDialogs none;
    // Half a minute at most: should the wait never see "離開", the other program lets go first, and says so.
    auto other = holdWriteLockElsewhere(std::chrono::seconds(30));
    // "離開" is clicked once the list has painted inside the wait, queued after whatever the paint queued (the read
    // of the rows it lacked).
    bool leaveQueued = false;
    QPointer<QWidget> leftWindow;
    const PaintWatch paints(*view->viewport(), [&] {
        QWidget* window = shownLockWaitWindow();
        if (window == nullptr || leaveQueued)
            return;
        leaveQueued = true;
        leftWindow = window;
        QPointer<QPushButton> leave = window->findChild<QPushButton*>(QStringLiteral("leaveButton"));
        QMetaObject::invokeMethod(
            view,
            [leave] {
                if (leave != nullptr)
                    leave->click();
            },
            Qt::QueuedConnection);
    });
    int laterWaits = 0;
    QTimer probe; // counts and leaves the waits shown after the one left
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QWidget* window = shownLockWaitWindow();
        if (window == nullptr || window == leftWindow)
            return;
        ++laterWaits;
        leaveTheWait(*window);
    });
    probe.start(5);

    list.grid->refreshRows();
    list.closeAction->trigger();
    EXPECT_TRUE(leaveQueued) << "the list did not paint inside the wait";
    EXPECT_FALSE(list.isVisible()) << "the list stayed open";
    EXPECT_EQ(shownLockWaitWindow(), nullptr) << "the window stayed";
    for (int step = 0; step < 3; ++step)
        QApplication::processEvents(); // the rows kept through the wait: another wait would show here
    probe.stop();
    EXPECT_EQ(laterWaits, 0);
    EXPECT_TRUE(none.asked().empty()) << none.askedTexts().join(u'|').toStdString();
    EXPECT_EQ(other->release(), 0) << "the other program let go before the wait ended";
    database.commit();
}
