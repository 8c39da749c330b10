#pragma once

// Ending the program with an exit code, from the start-up before the event loop runs or from a handler inside a
// modal loop. Tests install a ProgramExit that records the code and returns, so a caller returns right after
// calling endProgram and does nothing more.

// Ends the program in place of the real exit. Implementations need not be thread-safe.
class ProgramExit
{
public:
    virtual ~ProgramExit() = default;
    virtual void endProgram(int exitCode) = 0;
};

// Installs exit for the scope of this object; scopes nest. Not owned; must outlive the scope.
class ProgramExitScope
{
public:
    explicit ProgramExitScope(ProgramExit& exit);
    ~ProgramExitScope();
    ProgramExitScope(const ProgramExitScope&) = delete;
    ProgramExitScope& operator=(const ProgramExitScope&) = delete;

private:
    ProgramExit* m_previous;
};

// Records each code it is asked to end with; the program goes on.
class RecordingProgramExit : public ProgramExit
{
public:
    void endProgram(int exitCode) override
    {
        m_ended = true;
        m_exitCode = exitCode;
    }
    bool ended() const { return m_ended; }
    int exitCode() const { return m_exitCode; } // the last code asked for; 0 when none was

private:
    bool m_ended = false;
    int m_exitCode = 0;
};

// What every way out of the program does before static destruction begins (the program closes its data file
// there): endProgram runs the innermost scope's step before it exits; an exit() of anyone else's (a library's: Qt's
// display connection calls exit(1) when the display goes) runs it through std::atexit, which the first scope
// registers, so that it runs before the destructors of every static object that existed by then; otherwise the scope
// runs it when it ends. Each step runs once. Scopes nest and end in the reverse order of their start. The step uses
// no static object made after the first scope began. User-interface thread only: an exit() on another thread runs
// no step (the user-interface thread may be inside the step's object), and a data file left open that way is
// recovered by its next open.
class ProgramEndScope
{
public:
    using Step = void (*)();
    explicit ProgramEndScope(Step step);
    ~ProgramEndScope(); // runs the step unless it has run
    ProgramEndScope(const ProgramEndScope&) = delete;
    ProgramEndScope& operator=(const ProgramEndScope&) = delete;

private:
    friend void endProgram(int exitCode);
    static void runStepAtExit();
    void runStep();

    Step m_step;
    ProgramEndScope* m_previous;
    bool m_ran = false;
};

// Ends the program with exitCode. Without an installed ProgramExit it does not return: the innermost
// ProgramEndScope's step runs, output streams are flushed and the process exits at once, from under any open
// windows (what an action left uncommitted is the step's to settle).
void endProgram(int exitCode);
