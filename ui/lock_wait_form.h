#pragma once

// Every wait of the user-interface thread for a lock another program holds on the data file says so: while a
// LockWaitShown lives, such a wait shows TLockWaitForm over the active window once it has lasted half a second,
// keeps the screens alive meanwhile, and takes the window away when the wait ends. "離開" (or the window's close
// box) gives the wait up (see LockWaitWatch): the program's own covers its run, where a screen's action is refused;
// the start has one of its own, whose leaving ends the start. The window only says and offers the way out.

#include "platform/form_dialog.h"
#include "shop/lock_wait_watch.h"

#include <QString>

#include <memory>

class QAction;
class QLabel;
class QPushButton;

// The window: "另一個程式正在使用資料庫 <file>, 請稍候." and "離開" (a click, or F12 as on every screen), which
// closes it with the cancel result. Nothing else a keyboard sends leaves it.
class TLockWaitForm : public FormDialog
{
    Q_OBJECT

public:
    TLockWaitForm(QWidget* owner, const QString& fileName);

    QLabel* msg = nullptr;
    QPushButton* leaveButton = nullptr;
    QAction* leaveAction = nullptr;

    void leaveActionExecute();
};

// Shows the calling thread's waits in TLockWaitForm for the scope of this object. Not copyable.
class LockWaitShown
{
public:
    explicit LockWaitShown(LockWaitWatch::Leaving leaving);
    ~LockWaitShown();
    LockWaitShown(const LockWaitShown&) = delete;
    LockWaitShown& operator=(const LockWaitShown&) = delete;

    // The user left a wait.
    bool left() const { return m_watch.left(); }

private:
    std::unique_ptr<LockWaitNotice> m_window;
    LockWaitWatch m_watch;
};
