#include "engine/db_datetime.h"

#include "engine/db_field_descriptor.h"

#include <cstddef>

namespace {

// Stamps are 4 bytes in the data file; a moment they cannot hold is no date rather than a wrong one.
int32_t toStamp(time_t t)
{
    if (t < INT32_MIN || t > INT32_MAX)
        return -1;
    return static_cast<int32_t>(t);
}

} // namespace

dbDateTime::dbDateTime(time_t t) : stamp(toStamp(t)) {}

dbDateTime::dbDateTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm parts = {};
    parts.tm_year = year > 1900 ? year - 1900 : year;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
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
    parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
    parts.tm_isdst = -1;
    return dbDateTime(mktime(&parts));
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
    const auto baseOffset =
        reinterpret_cast<const char*>(static_cast<const dbDateTime*>(&probe)) - reinterpret_cast<const char*>(&probe);
    dbFieldDescriptor* components = dbDateTime::describeComponents();
    components->shiftOffsets(static_cast<int32_t>(baseOffset));
    return components;
}
