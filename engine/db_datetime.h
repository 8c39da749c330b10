#pragma once

#include "engine/db_query.h"
#include "engine/db_types.h"

#include <concepts>
#include <cstdint>
#include <ctime>
#include <type_traits>
#include <utility>

class dbFieldDescriptor;

// The platform's date-and-time value: days since 1899-12-30 00:00 local, the time of day as the fraction (what
// date pickers deliver).
using TDateTime = double;

// A date and time: seconds since 1970-01-01 00:00 UTC in one signed 4-byte stamp, -1 when no date is set. The
// stamp is all that is stored; the calendar methods work in local time and are also the methods that conditions
// call (transDate.year). Every conversion goes through 64-bit time_t. A value; not thread-safe to share while
// written.
class dbDateTime
{
public:
    int32_t stamp;

    dbDateTime() : stamp(-1) {}
    // A moment outside what 4 bytes can hold is no date: the stamp becomes -1.
    explicit dbDateTime(time_t t);
    // From a local calendar date and time, as the platform's calendar conversion reads it (daylight saving left to
    // it). A year of 1900 or less is passed unchanged. The stamp is -1 when the platform rejects the values.
    dbDateTime(int year, int month, int day, int hour, int minute, int second);

    static dbDateTime now();
    // The current day at 00:00:00 local time.
    static dbDateTime today();

    time_t getTime() const { return stamp; }
    bool isValid() const { return stamp != -1; }

    bool operator<(const dbDateTime& other) const { return stamp < other.stamp; }
    bool operator>(const dbDateTime& other) const { return stamp > other.stamp; }
    bool operator==(const dbDateTime& other) const { return stamp == other.stamp; }
    bool operator!=(const dbDateTime& other) const { return stamp != other.stamp; }

    // Local time of the stamp.
    int year() const;      // four digits
    int month() const;     // 1 to 12
    int day() const;       // day of the month, 1 to 31
    int dayOfYear() const; // 1 to 366
    int dayOfWeek() const; // 1 to 7, Sunday 1
    int hour() const;      // 0 to 23
    int minute() const;    // 0 to 59
    int second() const;    // 0 to 59 (60 on a leap second, where the platform has them)

    // The local calendar date plus the local time of day (whole seconds) as a TDateTime.
    TDateTime toTDateTime() const;
    // The short date text of the user's regional format (LC_TIME). Returns one static buffer that the next call
    // overwrites: copy it before calling again. Not thread-safe.
    const char* dateText() const;

    // Query builders for a date field of a record ("transDate"). A date given as a variable is bound by address:
    // its stamp when the query runs counts, so it must outlive the selects. A temporary is kept by value.

    // field.stamp between from and till, both ends included.
    template <class From, class Till>
    requires std::derived_from<std::remove_cvref_t<From>, dbDateTime> &&
        std::derived_from<std::remove_cvref_t<Till>, dbDateTime>
    static dbQueryExpression between(const char* field, From&& from, Till&& till)
    {
        dbQueryExpression expr{dbComponent(field, "stamp")};
        expr, "between", stampOf(std::forward<From>(from)), "and", stampOf(std::forward<Till>(till));
        return expr;
    }
    // field.stamp, an order key after "order by".
    static dbQueryExpression ascending(const char* field) { return dbQueryExpression{dbComponent(field, "stamp")}; }
    // field.stamp desc, a descending order key after "order by".
    static dbQueryExpression descending(const char* field)
    {
        dbQueryExpression expr{dbComponent(field, "stamp")};
        expr, "desc";
        return expr;
    }
    // field.stamp > this date's stamp: records strictly later than this moment.
    dbQueryExpression fieldAfter(const char* field) const&
    {
        dbQueryExpression expr{dbComponent(field, "stamp")};
        expr, ">", stamp;
        return expr;
    }
    dbQueryExpression fieldAfter(const char* field) &&
    {
        dbQueryExpression expr{dbComponent(field, "stamp")};
        expr, ">", int4{stamp};
        return expr;
    }

    // "stamp" (int4, both indexes asked for; the field's own index flags narrow that), then the eight calendar
    // methods, year to second, as int4 method components.
    static dbFieldDescriptor* describeComponents();

private:
    struct tm local() const;

    static const int4& stampOf(const dbDateTime& date) { return date.stamp; }
    static int4 stampOf(dbDateTime&& date) { return date.stamp; }
};

// The date fields of records: a dbDateTime with no field of its own, described with dbDateTime's components.
class RecordDateTime : public dbDateTime
{
public:
    RecordDateTime() = default;
    RecordDateTime(const dbDateTime& other) : dbDateTime(other) {}
    RecordDateTime(int year, int month, int day, int hour, int minute, int second)
        : dbDateTime(year, month, day, hour, minute, second)
    {}

    // dbDateTime's components, their application offsets moved to where the dbDateTime part lies.
    static dbFieldDescriptor* describeComponents();
};

static_assert(sizeof(dbDateTime) == 4 && sizeof(RecordDateTime) == 4);
