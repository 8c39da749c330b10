#include "platform/work_progress.h"

#include <QProgressDialog>
#include <QWidget>

namespace {

constexpr int kShowAfterMilliseconds = 500; // a short run finishes without a window flashing up

} // namespace

WorkProgress::WorkProgress(QWidget* owner, int steps)
    : m_dialog(std::make_unique<QProgressDialog>(QString(), QStringLiteral("取消"), 0, steps, owner))
{
    m_dialog->setWindowTitle(owner != nullptr ? owner->windowTitle() : QString());
    m_dialog->setWindowModality(Qt::WindowModal); // a modal dialog lets its events through at each step
    m_dialog->setMinimumDuration(kShowAfterMilliseconds);
    m_dialog->setAutoReset(false); // reaching the last step must not forget a cancel
    m_dialog->setAutoClose(false);
}

WorkProgress::~WorkProgress() = default;

bool WorkProgress::step(int number, const QString& text)
{
    m_dialog->setLabelText(text);
    m_dialog->setValue(number - 1);
    return !m_dialog->wasCanceled();
}
