#include "ui/lock_wait_form.h"

#include "platform/dialogs.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A wait as short as another start's own open, or a commit, shows nothing.
constexpr std::chrono::milliseconds kShowAfter{500};

} // namespace

TLockWaitForm::TLockWaitForm(QWidget* owner, const QString& fileName) : FormDialog(owner)
{
    setObjectName(QStringLiteral("LockWaitForm"));
    setWindowTitle(messageCaption());
    setModal(true);

    msg = new QLabel(QStringLiteral("另一個程式正在使用資料庫 %1, 請稍候.").arg(fileName), this);
    msg->setObjectName(QStringLiteral("msg"));
    msg->setTextFormat(Qt::PlainText);
    msg->setAlignment(Qt::AlignCenter);
    msg->setWordWrap(true);
    msg->setMinimumWidth(360);

    leaveAction =
        addFormAction(this, "leaveAction", QStringLiteral("離開"), QKeySequence(), &TLockWaitForm::leaveActionExecute);
    leaveButton = newActionButton(this, "leaveButton", leaveAction);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(leaveButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(msg);
    layout->addLayout(buttons);
    centreOnScreen();
}

void TLockWaitForm::leaveActionExecute()
{
    reject();
}

StartUpWait::StartUpWait(QWidget* owner, const QString& fileName) : m_owner(owner), m_fileName(fileName) {}

StartUpWait::~StartUpWait() = default;

bool StartUpWait::keepWaiting(std::chrono::milliseconds waited)
{
    if (m_left)
        return false;
    if (!m_window && waited >= kShowAfter) {
        m_window = std::make_unique<TLockWaitForm>(m_owner, m_fileName);
        QObject::connect(m_window.get(), &QDialog::finished, [this] { m_left = true; });
        m_window->show();
    }
    if (m_window)
        QCoreApplication::processEvents();
    return !m_left;
}

void StartUpWait::waitEnded()
{
    m_window.reset();
}
