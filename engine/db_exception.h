#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The engine's one exception. Code 0 is an internal check (dbAssert) or a misuse of the typed interface; other
// codes are those of dbDatabase::handleError. Thrown by value; copies own their message.
class dbException : public std::exception
{
public:
    explicit dbException(int32_t errCode, const char* msg = nullptr, int32_t arg = 0)
        : m_errCode(errCode), m_hasMessage(msg != nullptr), m_msg(msg ? msg : ""), m_arg(arg)
    {}

    // Code 0, no message: a change refused because a recovery, rollback or failed commit, of this process or
    // of another that has the file open, met damage it could not mend (dbDatabase::stopChanges). No change is
    // made until every process has closed the file.
    static dbException changesRefused()
    {
        dbException e(0);
        e.m_changesRefused = true;
        return e;
    }
    bool refusesChanges() const { return m_changesRefused; }

    // Code 7, as a deadlock refuses the action: the user gave up a wait for another process's lock
    // (dbLockWaitScope). It is no fault, so nothing of it is worth writing to a log.
    static dbException waitGivenUp()
    {
        dbException e(7, "Lock wait is given up");
        e.m_waitGivenUp = true;
        return e;
    }
    bool givesUpWait() const { return m_waitGivenUp; }

    int32_t getErrCode() const { return m_errCode; }
    // The message given, or nullptr when none was.
    const char* getMsg() const { return m_hasMessage ? m_msg.c_str() : nullptr; }
    int32_t getArg() const { return m_arg; }
    const char* what() const noexcept override
    {
        if (m_hasMessage)
            return m_msg.c_str();
        return m_changesRefused ? "Database changes are refused: damage was met" : "database engine check failed";
    }

private:
    int32_t m_errCode;
    bool m_hasMessage;
    std::string m_msg;
    int32_t m_arg;
    bool m_changesRefused = false;
    bool m_waitGivenUp = false;
};

// The engine's internal check: a false condition throws dbException with code 0, no message and argument 0.
[[noreturn]] inline void dbAssertFailed()
{
    throw dbException(0);
}

#define dbAssert(cond)                                                                                                 \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            dbAssertFailed();                                                                                          \
    } while (0)

// What work returns, or false when it fails the engine's internal check (code 0): for the checks that judge
// what was read. Every other error goes on.
template <class Work> bool dbFalseOnCheckFailure(Work&& work)
{
    try {
        return work();
    } catch (const dbException& e) {
        if (e.getErrCode() != 0)
            throw;
        return false;
    }
}
