#include "platform/app_exit.h"

#include <cstdio>
#include <cstdlib>

namespace {

ProgramExit* g_installedExit = nullptr; // innermost ProgramExitScope's exit; user-interface thread only
ProgramEndScope* g_endScope = nullptr;  // innermost ProgramEndScope; user-interface thread only

} // namespace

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
    g_endScope = this;
}

ProgramEndScope::~ProgramEndScope()
{
    g_endScope = m_previous;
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
        g_endScope->m_step();
    std::fflush(nullptr);
    std::exit(exitCode);
}
