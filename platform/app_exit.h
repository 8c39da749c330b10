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

// Ends the program with exitCode. Without an installed ProgramExit it does not return: output streams are
// flushed and the process exits at once, from under any open windows (every action has committed by then).
void endProgram(int exitCode);
