#pragma once

#include "platform/dialogs.h"

#include <QStringList>

#include <deque>
#include <initializer_list>
#include <vector>

// Answers every dialog asked for while it lives, from a queue in order, and records each question; no window
// opens. Message boxes take an answer too (DialogAnswer::ok), so an unexpected message is caught. A question
// with no answer left fails the current test and is answered as cancelled; answers still queued when the object
// dies fail the test as well. Each question is a wait for the user as far as the event dispatcher's listeners
// know (its aboutToBlock is emitted). Installs itself on construction (DialogHostScope); scopes nest.
class ScriptedDialogs : public DialogHost
{
public:
    ScriptedDialogs(std::initializer_list<DialogAnswer> answers = {});
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void answer(const DialogAnswer& answer); // appends one more answer to the queue

    const std::vector<DialogQuestion>& asked() const { return m_asked; }
    QStringList askedTexts() const; // the text of each question, in order
    std::size_t unanswered() const { return m_answers.size(); }

    DialogAnswer ask(const DialogQuestion& question, QWidget* owner) override;

private:
    std::deque<DialogAnswer> m_answers;
    std::vector<DialogQuestion> m_asked;
    DialogHostScope m_scope; // last: installs this object once it is ready
};

// The kind's name, for test messages.
const char* dialogKindName(DialogKind kind);
