#pragma once

// The clock seam: every "now" of the program comes from currentDateTime or currentTime, so that tests can pin
// the moment. The time zone is the process's local zone (TZ): the test mains pin it, and TimeZoneScope moves it
// for one test. User-interface thread only.

#include <QDateTime>

#include <ctime>
#include <string>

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
    explicit FixedClock(const QDateTime& moment) : m_moment(moment.toUTC()) {}
    QDateTime now() const override { return m_moment.toLocalTime(); }
    void set(const QDateTime& moment) { m_moment = moment.toUTC(); }
    void advanceSeconds(qint64 seconds) { m_moment = m_moment.addSecs(seconds); }

private:
    QDateTime m_moment; // in UTC, so that it reads right in whatever zone is in force
};

// Puts the process in another time zone (the TZ variable, such as "Europe/London") for the scope of this object
// and restores the previous one after it. For tests of local dates.
class TimeZoneScope
{
public:
    explicit TimeZoneScope(const char* zone);
    ~TimeZoneScope();
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    bool m_hadZone;
    std::string m_previous;
};

// The current moment in local time.
QDateTime currentDateTime();

// The current moment in seconds since 1970 (UTC), the form the stored dates use.
std::time_t currentTime();
