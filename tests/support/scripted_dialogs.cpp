/*
 * Implements the scripted DialogHost. ask records the question and pops the next queued answer.
 * The destructor reports answers that were queued but never asked for. dialogKindName turns a kind
 * into the words used in those failure messages.
 */
#include "support/scripted_dialogs.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <gtest/gtest.h>

ScriptedDialogs::ScriptedDialogs(std::initializer_list<DialogAnswer> answers) : m_answers(answers), m_scope(*this) {}

ScriptedDialogs::~ScriptedDialogs()
{
    // ADD_FAILURE marks the test failed without leaving the destructor, so m_scope is still
    // destroyed afterwards and uninstalls this host.
    if (!m_answers.empty())
        ADD_FAILURE() << m_answers.size() << " scripted dialog answer(s) never asked for; " << m_asked.size()
                      << " question(s) were asked";
}

void ScriptedDialogs::answer(const DialogAnswer& answer)
{
    m_answers.push_back(answer);
}

QStringList ScriptedDialogs::askedTexts() const
{
    QStringList texts;
    for (const DialogQuestion& question : m_asked)
        texts.append(question.text);
    return texts;
}

DialogAnswer ScriptedDialogs::ask(const DialogQuestion& question, QWidget*)
{
    // The question is recorded first, so even an unscripted one shows up in asked() and
    // askedTexts().
    m_asked.push_back(question);
    // A real question waits for its user in a loop of its own: whatever hears of such waits hears of this one.
    if (const QCoreApplication* app = QCoreApplication::instance())
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            emit dispatcher->aboutToBlock();
    if (m_answers.empty()) {
        ADD_FAILURE() << "unscripted dialog (" << dialogKindName(question.kind) << ") \""
                      << question.title.toStdString() << "\": " << question.text.toStdString();
        // Returning cancel rather than throwing lets the code under test take its cancelled path,
        // and the test goes on to its other checks.
        return DialogAnswer::cancel;
    }
    // Answers are used strictly first in, first out. With {ok, cancel} queued, the first question
    // gets ok whatever its kind.
    DialogAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

const char* dialogKindName(DialogKind kind)
{
    switch (kind) {
    case DialogKind::message:
        return "message box";
    case DialogKind::confirm:
        return "yes/no question";
    case DialogKind::inputText:
        return "text input";
    case DialogKind::numberPad:
        return "keypad";
    case DialogKind::folder:
        return "folder chooser";
    case DialogKind::openFile:
        return "open file";
    case DialogKind::saveFile:
        return "save file";
    case DialogKind::font:
        return "font";
    case DialogKind::plainMessage:
        return "plain message";
    case DialogKind::exception:
        return "exception";
    }
    // Reached for any value that no case lists.
    return "unknown";
}
