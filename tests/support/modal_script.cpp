/*
 * Routes modal dialogs to test scripts through one application-wide event filter. A ModalScript
 * arms its Entry with the watcher when built and disarms it when destroyed. The filter catches
 * each Show of a modal top-level QDialog and gives it to the first matching entry not yet run,
 * whose script then runs from a zero-delay timer. A dialog left open is failed and rejected by a
 * later timer.
 */
#include "support/modal_script.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

// Shared by the ModalScript and the watcher's list, and captured by the queued script, so it stays
// reachable after the ModalScript is gone; ran is set when a dialog is claimed, before the script
// runs.
struct ModalScript::Entry
{
    QPointer<QWidget> owner;
    bool anyOwner = false;
    std::function<void(QDialog&)> script;
    std::chrono::milliseconds timeout{};
    bool ran = false;
};

namespace {

// Watches every widget shown while a ModalScript lives, or always once guardModalDialogs has run, and hands each
// modal dialog to the first armed script that wants it; a dialog nobody wants is rejected after a timeout.
class ModalWatcher : public QObject
{
public:
    static ModalWatcher& instance()
    {
        static ModalWatcher* watcher = new ModalWatcher; // never destroyed: it may outlive the QApplication
        return *watcher;
    }

    void arm(std::shared_ptr<ModalScript::Entry> entry)
    {
        m_entries.push_back(std::move(entry));
        updateFilter();
    }

    void disarm(const std::shared_ptr<ModalScript::Entry>& entry)
    {
        // Removes every copy of the pointer; the filter comes off only once no entry remains and
        // guarding is off.
        std::erase(m_entries, entry);
        updateFilter();
    }

    void guardAlways(std::chrono::milliseconds timeout)
    {
        m_always = true;
        m_unscriptedTimeout = timeout;
        updateFilter();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow() && dialog->isModal())
                take(dialog);
        // Returning false means the watcher only looks: the Show still reaches the dialog.
        return false;
    }

private:
    void take(QDialog* dialog)
    {
        for (const std::shared_ptr<ModalScript::Entry>& entry : m_entries) {
            // Entries that already ran are skipped, so each claims one dialog; with two armed, the
            // first dialog goes to the older entry and the next to the newer one.
            if (entry->ran || !(entry->anyOwner || dialog->parentWidget() == entry->owner))
                continue;
            entry->ran = true;
            // Queued, so that it runs inside the dialog's own loop: exec() shows the dialog before the loop starts.
            QTimer::singleShot(0, dialog, [dialog, entry] {
                entry->script(*dialog);
                if (dialog->isVisible())
                    rejectLater(dialog, entry->timeout, "scripted modal dialog still open after its script");
            });
            return;
        }
        // With nothing armed, which can only happen when guarding is on, the unscripted timeout
        // applies; otherwise the oldest armed entry's timeout does.
        rejectLater(dialog, m_entries.empty() ? m_unscriptedTimeout : m_entries.front()->timeout,
                    "unscripted modal dialog");
    }

    void updateFilter()
    {
        const bool watch = m_always || !m_entries.empty();
        if (watch == m_watching)
            return;
        if (watch)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
        m_watching = watch;
    }

    static void rejectLater(QDialog* dialog, std::chrono::milliseconds timeout, const char* what)
    {
        // The dialog is the timer's context, so the check is dropped if the dialog is destroyed
        // first; a dialog already closed is left alone.
        QTimer::singleShot(timeout, dialog, [dialog, what] {
            if (!dialog->isVisible() || dialog->inherits("QProgressDialog")) // long work's own window: not a question
                return;
            ADD_FAILURE() << what << ": " << dialog->metaObject()->className() << " \""
                          << dialog->windowTitle().toStdString() << "\"; rejected";
            dialog->reject();
        });
    }

    std::vector<std::shared_ptr<ModalScript::Entry>> m_entries;
    bool m_always = false;
    std::chrono::milliseconds m_unscriptedTimeout = kModalTimeout;
    bool m_watching = false;
};

} // namespace

ModalScript::ModalScript(std::shared_ptr<Entry> entry) : m_entry(std::move(entry))
{
    ModalWatcher::instance().arm(m_entry);
}

// The moved-from object keeps a null entry, so its destructor neither fails the test nor disarms
// anything.
ModalScript::ModalScript(ModalScript&& other) noexcept : m_entry(std::move(other.m_entry)) {}

ModalScript::~ModalScript()
{
    if (!m_entry)
        return;
    if (!m_entry->ran)
        ADD_FAILURE() << "no modal dialog opened for the script";
    ModalWatcher::instance().disarm(m_entry);
}

bool ModalScript::ran() const
{
    return m_entry && m_entry->ran;
}

ModalScript onNextModal(QWidget* owner, std::function<void(QDialog&)> script, std::chrono::milliseconds timeout)
{
    auto entry = std::make_shared<ModalScript::Entry>();
    entry->owner = owner;
    entry->anyOwner = owner == nullptr;
    entry->script = std::move(script);
    entry->timeout = timeout;
    return ModalScript(std::move(entry));
}

void guardModalDialogs(std::chrono::milliseconds timeout)
{
    ModalWatcher::instance().guardAlways(timeout);
}
