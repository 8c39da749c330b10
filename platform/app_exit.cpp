#include "platform/app_exit.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

ProgramExit* g_installedExit = nullptr; // innermost ProgramExitScope's exit; user-interface thread only
ProgramEndScope* g_endScope = nullptr;  // innermost ProgramEndScope; user-interface thread only
std::thread::id g_endThread;            // the thread of the first scope: the user-interface thread

} // namespace

// Registered once, by the first scope: an exit() from anywhere runs the innermost scope's step before static
// destruction reaches the objects the step uses.
void ProgramEndScope::runStepAtExit()
{
    if (g_endScope != nullptr && std::this_thread::get_id() == g_endThread)
        g_endScope->runStep();
}

ProgramExitScope::ProgramExitScope(ProgramExit& exit) : m_previous(g_installedExit)
{
    g_installedExit = &exit;
}

ProgramExitScope::~ProgramExitScope()
{
    g_installedExit = m_previous;
}

ProgramEndScope::ProgramEndScope(Step step) : m_step(step), m_previous(g_endScope)
{
    static const bool registered = [] {
        g_endThread = std::this_thread::get_id();
        return std::atexit(runStepAtExit) == 0;
    }();
    (void)registered;
    g_endScope = this;
}

ProgramEndScope::~ProgramEndScope()
{
    g_endScope = m_previous;
    runStep();
}

void ProgramEndScope::runStep()
{
    if (m_ran)
        return;
    m_ran = true;
    m_step();
}

void endProgram(int exitCode)
{
    if (g_installedExit) {
        g_installedExit->endProgram(exitCode);
        return;
    }
    // Unwinding through a modal loop would run the rest of the handlers below it; leave at once instead, once
    // the end step has run: the static objects are destroyed next, in an order nobody chose.
    if (g_endScope != nullptr)
        g_endScope->runStep();
    std::fflush(nullptr);
    std::exit(exitCode);
}
