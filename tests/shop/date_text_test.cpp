// Stamps below are for the tests' time zone, Asia/Taipei (UTC+8, no daylight saving).
#include "shop/date_text.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Every stamp below counts seconds since 1970-01-01 00:00 UTC; the cases add whole hours, minutes
// and seconds to this local midnight.
constexpr std::int32_t k20240229 = 1709136000; // 2024-02-29 00:00:00 local
constexpr std::int32_t kHour = 3600;

// Builds a date with only its stamp set, so each case can name its moment as a plain number.
dbDateTime at(std::int32_t stamp)
{
    dbDateTime d;
    d.stamp = stamp;
    return d;
}

TEST(DateTextTest, TimeToTextGivesHoursAndMinutes)
{
    struct Case
    {
        std::int32_t stamp;
        const char* text;
    };
    // Seconds are dropped, not rounded: 23:59:59 reads "23:59" and 12:30:07 reads "12:30". Stamp 0
    // reads 08:00 because the local zone is eight hours ahead of UTC.
    const Case cases[] = {
        {-1, "00:00"}, // unset
        {-5, "00:00"}, // any negative stamp
        {k20240229, "00:00"},
        {k20240229 + 9 * kHour + 5 * 60, "09:05"},
        {k20240229 + 23 * kHour + 59 * 60 + 59, "23:59"},
        {k20240229 + 12 * kHour + 30 * 60 + 7, "12:30"},
        {0, "08:00"}, // 1970-01-01 00:00 UTC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(timeToText(at(c.stamp)), c.text);
    }
}

TEST(DateTextTest, SetTimeOfDayMovesTheDateWithinItsDay)
{
    struct Case
    {
        const char* time;
        std::int32_t stamp;
    };
    // Noon carries 56 seconds, so each case also shows that the old seconds never survive. They
    // become 0, or 59 when the minute is 59, as "23:59" and "10:59" show.
    const dbDateTime noon = at(k20240229 + 12 * kHour + 34 * 60 + 56);
    const Case cases[] = {
        {"23:59", k20240229 + 23 * kHour + 59 * 60 + 59}, // the whole last minute
        {"08:30", k20240229 + 8 * kHour + 30 * 60},
        {"00:00", k20240229},
        {"12:5", k20240229 + 12 * kHour + 5 * 60}, // at most two minute digits, from the fourth on
        {"08:30:45", k20240229 + 8 * kHour + 30 * 60},
        {"10:59", k20240229 + 10 * kHour + 59 * 60 + 59},
        {"24:00", k20240229 + 24 * kHour}, // no range check: the next day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // A fresh copy per case, so no case starts from the date an earlier one set.
        dbDateTime d = noon;
        EXPECT_TRUE(setTimeOfDay(d, c.time));
        EXPECT_EQ(d.stamp, c.stamp);
    }
}

TEST(DateTextTest, SetTimeOfDayRefusesOtherTextsAndKeepsTheDate)
{
    const dbDateTime noon = at(k20240229 + 12 * kHour);
    // Each text breaks the shape of two hour digits, a colon, then a digit: a one-digit hour,
    // nothing, letters, no minutes, another separator, a letter after the colon or inside the
    // hour.
    for (const char* bad : {"8:30", "", "ab:cd", "08", "08:", "08-30", "08:x", "0x:10"}) {
        SCOPED_TRACE(bad);
        dbDateTime d = noon;
        EXPECT_FALSE(setTimeOfDay(d, bad));
        EXPECT_EQ(d.stamp, noon.stamp);
    }
}

TEST(DateTextTest, AnUnsetDateTakesTheCurrentDay)
{
    dbDateTime d;
    dbDateTime today;
    do { // around midnight the day may turn between the two readings
        today = dbDateTime::today();
        d = dbDateTime();
        ASSERT_TRUE(setTimeOfDay(d, "00:00"));
    } while (today.stamp != dbDateTime::today().stamp);
    // Only a pair of readings taken within the same day is compared, so the test passes at any
    // hour.
    EXPECT_EQ(d.stamp, today.stamp);
}

TEST(DateTextTest, ToDbDateTimeReadsDaysSince1899)
{
    struct Case
    {
        double value;
        std::int32_t stamp;
    };
    // The whole part counts days and the fraction the part of a day: 45351 is 2024-02-29 and 25569
    // is 1970-01-01. The 30.4 seconds come out as 30. A value outside the stamp's four bytes, NaN
    // or a huge number gives -1.
    const Case cases[] = {
        {45351.0, k20240229}, // no time part: 00:00:00
        {45351.5, k20240229 + 12 * kHour},
        {45351.0 + (13 * 3600 + 45 * 60 + 30.4) / 86400.0, k20240229 + 13 * kHour + 45 * 60 + 30},
        {45351.0 + 86399.9996 / 86400.0, k20240229 + 24 * kHour}, // rounds to the next millisecond: midnight
        {25569.0 + 8.0 / 24.0, 0},                                // 1970-01-01 08:00 local
        {73051.0, -1},                                            // 2100-01-01: beyond 4 bytes
        {-1.25, -1},                                              // 1899: beyond 4 bytes
        {std::numeric_limits<double>::quiet_NaN(), -1},
        {1e300, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(toDbDateTime(c.value).stamp, c.stamp);
    }
}

TEST(DateTextTest, ToDbDateTimeReadsAPickersLocalValue)
{
    // The picker's 999 milliseconds are dropped like the fraction above, and an invalid or
    // out-of-range date gives -1.
    EXPECT_EQ(toDbDateTime(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30, 999))).stamp,
              k20240229 + 13 * kHour + 45 * 60 + 30);
    EXPECT_EQ(toDbDateTime(QDate(2024, 2, 29)).stamp, k20240229);
    EXPECT_EQ(toDbDateTime(QDateTime()).stamp, -1);
    EXPECT_EQ(toDbDateTime(QDate()).stamp, -1);
    EXPECT_EQ(toDbDateTime(QDate(2100, 1, 1)).stamp, -1);
}

} // namespace
