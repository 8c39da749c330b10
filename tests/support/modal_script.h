#pragma once

#include <QDialog>

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// How long a scripted dialog may stay open after its script ran, and how long an unscripted one may stay
// open, before the test fails and the dialog is rejected.
inline constexpr std::chrono::milliseconds kModalTimeout{60000};

// Drives one real modal dialog from inside its own event loop; made by onNextModal. While the object lives, the
// next modal dialog that opens over its owner is handed to the script once the dialog's loop runs. A dialog still
// open the timeout after its script ran fails the test and is rejected, and so does any other modal dialog that
// opens meanwhile and stays open as long as the oldest armed script's timeout: a broken test fails instead of
// hanging. Destroying the object when no dialog has opened fails the test. Several may be armed at once; dialogs
// go to them in the order they were made.
class ModalScript
{
public:
    struct Entry;
    explicit ModalScript(std::shared_ptr<Entry> entry);
    ModalScript(ModalScript&&) noexcept;
    ModalScript& operator=(ModalScript&&) = delete;
    ~ModalScript();

    bool ran() const; // the script has been given its dialog

private:
    std::shared_ptr<Entry> m_entry;
};

// Arms a script for the next modal dialog whose parent is owner (any dialog when owner is null).
[[nodiscard]] ModalScript onNextModal(QWidget* owner, std::function<void(QDialog&)> script,
                                      std::chrono::milliseconds timeout = kModalTimeout);

// The same for a dialog of class Form; another class fails the test and rejects the dialog.
template <class Form, class Script>
[[nodiscard]] ModalScript onNextModal(QWidget* owner, Script script, std::chrono::milliseconds timeout = kModalTimeout)
{
    return onNextModal(
        owner,
        [script = std::move(script)](QDialog& dialog) mutable {
            if (auto* form = qobject_cast<Form*>(&dialog)) {
                script(*form);
                return;
            }
            ADD_FAILURE() << "modal dialog is a " << dialog.metaObject()->className() << ", not a "
                          << Form::staticMetaObject.className();
            dialog.reject();
        },
        timeout);
}

// From now on, any modal dialog that opens while no script is armed and stays open for timeout fails the running
// test and is rejected, so that a screen test that forgot its ScriptedDialogs fails instead of hanging. The screen
// tests' main calls it once the QApplication exists; calling it again changes the timeout.
void guardModalDialogs(std::chrono::milliseconds timeout = kModalTimeout);
