#include "ui/lock_wait_form.h"

#include "platform/dialogs.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "shop/data_file_recovery.h"
#include "shop/zorvo_database.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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

    // A keyboard-wedge scanner may go on typing into the wait: its digits, Return and Space must not leave. So the
    // button never holds the focus nor answers Return, and the key is the screens' own for leaving.
    leaveAction =
        addFormAction(this, "leaveAction", QStringLiteral("離開"), Qt::Key_F12, &TLockWaitForm::leaveActionExecute);
    leaveButton = newActionButton(this, "leaveButton", leaveAction);
    leaveButton->setFocusPolicy(Qt::NoFocus);
    leaveButton->setAutoDefault(false);
    leaveButton->setDefault(false);
    setFocusPolicy(Qt::StrongFocus); // the window itself takes the keys, so F12 reaches its action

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

namespace {

// TLockWaitForm over the window the user works in, naming the data file.
class LockWaitWindow final : public LockWaitNotice
{
public:
    void show() override
    {
        QWidget* owner = QApplication::activeModalWidget();
        if (owner == nullptr)
            owner = QApplication::activeWindow();
        const QString fileName = QFileInfo(QFile::decodeName(dataFilePath(database).c_str())).fileName();
        m_left = false;
        m_form = std::make_unique<TLockWaitForm>(owner, fileName);
        QObject::connect(m_form.get(), &QDialog::finished, [this] { m_left = true; });
        m_form->show();
        m_form->setFocus(Qt::ActiveWindowFocusReason);
    }

    bool left() override
    {
        QCoreApplication::processEvents();
        return m_left;
    }

    void hide() override { m_form.reset(); }

private:
    std::unique_ptr<TLockWaitForm> m_form;
    bool m_left = false;
};

} // namespace

LockWaitShown::LockWaitShown(LockWaitWatch::Leaving leaving)
    : m_window(std::make_unique<LockWaitWindow>()), m_watch(*m_window, leaving)
{}

LockWaitShown::~LockWaitShown() = default;
