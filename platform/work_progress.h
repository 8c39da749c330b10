#pragma once
// Long work on the user-interface thread that the user can follow and stop: a window over its owner, modal to it,
// with a text, a bar and "取消". It shows itself once the work looks long enough to need it, and every step lets
// the window's events through, so a press of "取消" is heard before the next step. User-interface thread only.

#include <memory>

class QProgressDialog;
class QString;
class QWidget;

class WorkProgress
{
public:
    // Work of the given number of steps; owner may be null.
    WorkProgress(QWidget* owner, int steps);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // Step number (from 1) begins, described by text. False once "取消" was pressed: the work should stop.
    bool step(int number, const QString& text);

private:
    std::unique_ptr<QProgressDialog> m_dialog; // a child of the owner, deleted with this object
};
