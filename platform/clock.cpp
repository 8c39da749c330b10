/*
 * Gives every "now" from the innermost installed clock, else from the system clock. Each
 * ClockScope saves the pointer it replaces and puts it back, so scopes must end in reverse order
 * of creation. TimeZoneScope saves, sets and restores TZ the same way.
 */
#include "platform/clock.h"

#include <cstdlib>

namespace {

const Clock* g_installedClock = nullptr; // innermost ClockScope's clock; user-interface thread only

} // namespace

ClockScope::ClockScope(const Clock& clock) : m_previous(g_installedClock)
{
    g_installedClock = &clock;
}

ClockScope::~ClockScope()
{
    g_installedClock = m_previous;
}

QDateTime currentDateTime()
{
    if (g_installedClock)
        return g_installedClock->now();
    return QDateTime::currentDateTime();
}

std::time_t currentTime()
{
    return static_cast<std::time_t>(currentDateTime().toSecsSinceEpoch());
}

TimeZoneScope::TimeZoneScope(const char* zone)
{
    const char* previous = std::getenv("TZ");
    m_hadZone = previous != nullptr;
    if (previous)
        m_previous = previous;
    setenv("TZ", zone, 1);
    // tzset makes the C library read TZ again; without it, local-time conversions would keep the
    // old zone.
    tzset();
}

TimeZoneScope::~TimeZoneScope()
{
    if (m_hadZone)
        setenv("TZ", m_previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
