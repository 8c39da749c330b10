/*
 * Converts between dbDateTime stamps and text, spreadsheet day serials and Qt dates and times.
 * Every conversion builds its result from year, month, day and time fields through dbDateTime's
 * constructor, so the stamp's range and time zone rules come from dbDateTime. storableDay finds
 * the first and last days a stamp can hold. unstorableDateText first asks toDbDateTime whether a
 * moment fits, and only then compares the moment with those days.
 */
#include "shop/date_text.h"

#include "shop/number_text.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

std::string twoDigits(int n)
{
    // Pads 0 to 9 to two digits: 7 gives "07" and 12 stays "12".
    return n < 10 ? "0" + std::to_string(n) : std::to_string(n);
}

} // namespace

std::string timeToText(dbDateTime date)
{
    // Any negative stamp shows "00:00", not only the unset -1.
    if (date.stamp < 0)
        return "00:00";
    return twoDigits(date.hour()) + ":" + twoDigits(date.minute());
}

dbDateTime toDbDateTime(double value)
{
    // Beyond some 27,000 years either way no calendar date fits a stamp anyway; the bound keeps
    // the conversions below exact.
    if (!std::isfinite(value) || std::fabs(value) > 1.0e7)
        return dbDateTime();
    using namespace std::chrono;
    // Truncation goes toward zero, so -1.25 gives day -1 and a fraction of 0.25, which is 29
    // December 1899 at 06:00.
    const auto wholeDays = static_cast<int>(std::trunc(value));
    const year_month_day ymd{sys_days{1899y / December / 30} + days{wholeDays}};
    // The time of day is the fraction's magnitude, also before the epoch; rounded to whole
    // milliseconds, of which only the whole seconds count.
    const auto ms = static_cast<long long>(std::llround(std::fabs(value - wholeDays) * 86'400'000.0));
    // For example 0.5 gives 43,200,000 ms, which is 43,200 s or 12:00:00; leftover milliseconds
    // are dropped by the integer division.
    const auto seconds = static_cast<int>(ms / 1000);
    return dbDateTime(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                      static_cast<int>(static_cast<unsigned>(ymd.day())), seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
}

dbDateTime toDbDateTime(const QDateTime& value)
{
    // An invalid picker value gives the unset stamp rather than a date built from invalid fields.
    if (!value.isValid())
        return dbDateTime();
    const QDate d = value.date();
    const QTime t = value.time();
    return dbDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

dbDateTime toDbDateTime(QDate value)
{
    if (!value.isValid())
        return dbDateTime();
    return dbDateTime(value.year(), value.month(), value.day(), 0, 0, 0);
}

namespace {

// The day of a stamp's bound, moved one day inwards when its 00:00 lies outside.
QDate storableDay(int32_t bound, int inwards)
{
    QDate day = QDateTime::fromSecsSinceEpoch(bound).date();
    const long long midnight = QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
    // For the lower bound, the day's own midnight usually lies before the bound, so that day
    // cannot be stored and the next day is used.
    if (midnight < INT32_MIN || midnight > INT32_MAX)
        day = day.addDays(inwards);
    return day;
}

} // namespace

QDate firstStorableDay()
{
    return storableDay(INT32_MIN, 1);
}

QDate lastStorableDay()
{
    return storableDay(INT32_MAX, -1);
}

QString unstorableDateText(const QDateTime& moment, const QString& written)
{
    // Any moment that cannot be stored and is not before the first day is reported as lying past
    // the last day.
    if (toDbDateTime(moment).isValid())
        return QString();
    const QString shown = QStringLiteral("'%1' ").arg(written);
    if (moment.date() < firstStorableDay())
        return shown + QStringLiteral("早於可儲存的最早日期 ") +
               firstStorableDay().toString(QStringLiteral("yyyy-MM-dd"));
    return shown + QStringLiteral("超過可儲存的最後日期 ") + lastStorableDay().toString(QStringLiteral("yyyy-MM-dd"));
}

bool setTimeOfDay(dbDateTime& date, std::string_view time)
{
    // The hour must be exactly two characters: "9:30" fails because its third character is '0',
    // not ':'.
    if (time.size() < 3 || time[2] != ':')
        return false;
    const std::optional<int> hour = tryTextToInt(time.substr(0, 2));
    const std::optional<int> minute = tryTextToInt(time.substr(3, 2));
    if (!hour || !minute)
        return false;
    // Only -1 takes today's date; any other stamp keeps its own day.
    if (date.stamp == -1)
        date = dbDateTime::now();
    // Rebuilding from fields keeps the day: "12:59" gives 12:59:59 and "12:30" gives 12:30:00.
    date = dbDateTime(date.year(), date.month(), date.day(), *hour, *minute, *minute == 59 ? 59 : 0);
    return true;
}
