/*
 * Checks that a FixedClock installed by ClockScope drives currentDateTime and currentTime until
 * the scope ends, after which real time returns, and that TimeZoneScope changes only the local
 * reading of the same moment.
 */
#include "platform/clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

TEST(ClockTest, PinnedClockTellsItsMomentInLocalTime)
{
    // 2026-01-31 23:30 in Taipei (UTC+8) is 15:30 UTC.
    const QDateTime moment(QDate(2026, 1, 31), QTime(23, 30), QTimeZone(8 * 3600));
    FixedClock clock(moment);
    {
        ClockScope scope(clock);
        EXPECT_EQ(currentDateTime().date(), QDate(2026, 1, 31));
        EXPECT_EQ(currentDateTime().time(), QTime(23, 30));
        EXPECT_EQ(currentTime(), moment.toSecsSinceEpoch());
        // One hour past 23:30 crosses midnight, so the date moves to 1 February.
        clock.advanceSeconds(3600);
        EXPECT_EQ(currentDateTime().date(), QDate(2026, 2, 1));
    }
    const qint64 real = QDateTime::currentSecsSinceEpoch();
    // With the scope gone, currentTime follows the real clock again; a 2-second margin allows for
    // the time between the two reads.
    EXPECT_LE(std::abs(static_cast<qint64>(currentTime()) - real), 2);
}

TEST(ClockTest, TheSameMomentReadsInTheZoneInForce)
{
    const QDateTime moment(QDate(2026, 1, 31), QTime(15, 30), QTimeZone::utc());
    FixedClock clock(moment);
    ClockScope scope(clock);
    EXPECT_EQ(currentDateTime().time(), QTime(23, 30)); // the test main's Asia/Taipei
    {
        TimeZoneScope london("Europe/London");
        EXPECT_EQ(currentDateTime().time(), QTime(15, 30));
    }
    EXPECT_EQ(currentDateTime().time(), QTime(23, 30));
    EXPECT_EQ(currentTime(), moment.toSecsSinceEpoch());
}
