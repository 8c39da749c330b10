/*
 * Converts dates between the 4-byte stamp, the platform's time_t, local calendar fields and
 * TDateTime. Each calendar read goes through local(), which widens the stamp to time_t and splits
 * it with localtime_r. Building a date from calendar parts goes through mktime and then toStamp.
 * describeComponents gives queries the stamp key and the calendar methods, and RecordDateTime
 * reuses that list with shifted offsets.
 */
#include "engine/db_datetime.h"

#include "engine/db_field_descriptor.h"

#include <cstddef>
#include <cstdint>

namespace {

// Stamps are 4 bytes in the data file; a moment they cannot hold is no date rather than a wrong one.
int32_t toStamp(time_t t)
{
    // A time_t of 2147483648, one past INT32_MAX, becomes -1, the same stamp as no date.
    if (t < INT32_MIN || t > INT32_MAX)
        return -1;
    return static_cast<int32_t>(t);
}

// Days from 1970-01-01 to the proleptic Gregorian date (month 1 to 12), in 64-bit arithmetic.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // Counts years from March so that the leap day ends a year. For example, 1970-01-01 becomes
    // year 1969, dayOfYear 306, era 4, yearOfEra 369 and dayOfEra 135080, and
    // 4*146097+135080-719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// 1899-12-30, day 0 of a TDateTime, counted from 1970-01-01.
constexpr int64_t kTDateTimeEpoch = -25569;

} // namespace

dbDateTime::dbDateTime(time_t t) : stamp(toStamp(t)) {}

dbDateTime::dbDateTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm parts = {};
    // 2024 becomes tm's 124, while 99 passes unchanged and so means 1999.
    parts.tm_year = year > 1900 ? year - 1900 : year;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A value of -1 leaves mktime to decide whether daylight saving applies at that local time.
    parts.tm_isdst = -1;
    stamp = toStamp(mktime(&parts));
}

dbDateTime dbDateTime::now()
{
    return dbDateTime(time(nullptr));
}

dbDateTime dbDateTime::today()
{
    const time_t t = time(nullptr);
    struct tm parts;
    localtime_r(&t, &parts);
    // Clears the time of day to get local midnight, and mktime turns it back into seconds.
    parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
    parts.tm_isdst = -1;
    return dbDateTime(mktime(&parts));
}

TDateTime dbDateTime::toTDateTime() const
{
    const struct tm parts = local();
    // A date of 1899-12-30 gives -25569 - kTDateTimeEpoch = 0, and 1970-01-01 12:00 local gives
    // 25569.5.
    const int64_t days =
        daysFromCivil(int64_t(parts.tm_year) + 1900, parts.tm_mon + 1, parts.tm_mday) - kTDateTimeEpoch;
    const int seconds = parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
    return double(days) + seconds / 86400.0;
}

const char* dbDateTime::dateText() const
{
    static char text[64];
    const struct tm parts = local();
    if (strftime(text, sizeof text, "%x", &parts) == 0)
        text[0] = '\0';
    return text;
}

struct tm dbDateTime::local() const
{
    const time_t t = stamp; // widened before any arithmetic: no 32-bit intermediate
    struct tm parts = {};
    localtime_r(&t, &parts);
    return parts;
}

int dbDateTime::year() const
{
    return local().tm_year + 1900;
}

int dbDateTime::month() const
{
    return local().tm_mon + 1;
}

int dbDateTime::day() const
{
    return local().tm_mday;
}

int dbDateTime::dayOfYear() const
{
    return local().tm_yday + 1;
}

int dbDateTime::dayOfWeek() const
{
    return local().tm_wday + 1;
}

int dbDateTime::hour() const
{
    return local().tm_hour;
}

int dbDateTime::minute() const
{
    return local().tm_min;
}

int dbDateTime::second() const
{
    return local().tm_sec;
}

dbFieldDescriptor* dbDateTime::describeComponents()
{
    return &(DB_KEY(dbDateTime, stamp, dbFieldDescriptor::hashIndexed | dbFieldDescriptor::treeIndexed),
             DB_METHOD(dbDateTime, year), DB_METHOD(dbDateTime, month), DB_METHOD(dbDateTime, day),
             DB_METHOD(dbDateTime, dayOfYear), DB_METHOD(dbDateTime, dayOfWeek), DB_METHOD(dbDateTime, hour),
             DB_METHOD(dbDateTime, minute), DB_METHOD(dbDateTime, second));
}

dbFieldDescriptor* RecordDateTime::describeComponents()
{
    const RecordDateTime probe;
    // The distance from the object to its dbDateTime base is measured on a real object rather than
    // assumed.
    const auto baseOffset =
        reinterpret_cast<const char*>(static_cast<const dbDateTime*>(&probe)) - reinterpret_cast<const char*>(&probe);
    dbFieldDescriptor* components = dbDateTime::describeComponents();
    components->shiftOffsets(static_cast<int32_t>(baseOffset));
    return components;
}
