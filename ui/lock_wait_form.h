#pragma once

// A start that must wait for another program's lock on the data file says so: while a StartUpWait lives on the
// user-interface thread, a database open there that finds the start-up lock or the data file's lock held by
// another process shows TLockWaitForm once the wait has lasted half a second, keeps the screen alive meanwhile, and
// takes the window away when the wait ends. "離開" (or the window's close box) gives the wait up: the open fails
// saying nothing, and left() tells the caller to end the start. The wait itself is the engine's: nothing opens
// while another holds the lock.

#include "platform/form_dialog.h"
#include "shop/zorvo_database.h"

#include <QString>

#include <chrono>
#include <memory>

class QAction;
class QLabel;
class QPushButton;

// The window: "另一個程式正在使用資料庫 <file>, 請稍候." and "離開", which closes it with the cancel result.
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

class StartUpWait final : public dbLockWaitObserver
{
public:
    // fileName: the data file's name as the window shows it; owner: the window's.
    StartUpWait(QWidget* owner, const QString& fileName);
    ~StartUpWait() override;
    StartUpWait(const StartUpWait&) = delete;
    StartUpWait& operator=(const StartUpWait&) = delete;

    // The user gave the wait up.
    bool left() const { return m_left; }

private:
    bool keepWaiting(std::chrono::milliseconds waited) override;
    void waitEnded() override;

    QWidget* m_owner;
    QString m_fileName;
    std::unique_ptr<TLockWaitForm> m_window;
    bool m_left = false;
    dbLockWaitScope m_scope{*this}; // last: installs this object once it is ready
};
