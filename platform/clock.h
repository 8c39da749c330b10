#pragma once

// The clock seam: every "now" of the program comes from currentDateTime or currentTime, so that tests can pin
// the moment. The time zone is the process's local zone (TZ), which the test mains pin as well. User-interface
// thread only.

#include <QDateTime>

#include <ctime>

// Tells the time in place of the system clock.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0; // in local time
};

// Installs clock for the scope of this object; scopes nest. The clock is not owned and must outlive the scope.
class ClockScope
{
public:
    explicit ClockScope(const Clock& clock);
    ~ClockScope();
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;

private:
    const Clock* m_previous;
};

// A clock that always tells the same moment, and can be moved on by hand.
class FixedClock : public Clock
{
public:
    explicit FixedClock(const QDateTime& moment) : m_moment(moment.toLocalTime()) {}
    QDateTime now() const override { return m_moment; }
    void set(const QDateTime& moment) { m_moment = moment.toLocalTime(); }
    void advanceSeconds(qint64 seconds) { m_moment = m_moment.addSecs(seconds); }

private:
    QDateTime m_moment;
};

// The current moment in local time.
QDateTime currentDateTime();

// The current moment in seconds since 1970 (UTC), the form the stored dates use.
std::time_t currentTime();
