#include "platform/app_exit.h"

#include <cstdio>
#include <cstdlib>

namespace {

ProgramExit* g_installedExit = nullptr; // innermost ProgramExitScope's exit; user-interface thread only

} // namespace

ProgramExitScope::ProgramExitScope(ProgramExit& exit) : m_previous(g_installedExit)
{
    g_installedExit = &exit;
}

ProgramExitScope::~ProgramExitScope()
{
    g_installedExit = m_previous;
}

void endProgram(int exitCode)
{
    if (g_installedExit) {
        g_installedExit->endProgram(exitCode);
        return;
    }
    // Unwinding through a modal loop would run the rest of the handlers below it; leave at once instead. The
    // static objects (the database among them) are destroyed as at a normal end.
    std::fflush(nullptr);
    std::exit(exitCode);
}
