#pragma once
// The time of day of a date as text, and the date stamps that date pickers and day ranges give.
// Local time throughout (the process's time zone); no state of their own.

#include "engine/db_datetime.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <string>
#include <string_view>

// "hh:mm" of the date in local time; "00:00" when the stamp is negative (unset).
std::string timeToText(dbDateTime date);

// The stamp of a date-and-time counted in days since 30 December 1899, the time of day as the
// fraction (a spreadsheet's date serial).  Milliseconds are dropped.  The unset stamp when the
// local time cannot be held in 4 bytes or the value is no number.
dbDateTime toDbDateTime(double value);
// The same for a picker's value, read as the local time it shows; unset when it is invalid.
dbDateTime toDbDateTime(const QDateTime& value);
// 00:00:00 local time of the day; unset when the day is invalid.
dbDateTime toDbDateTime(QDate value);

// The first and last days whose 00:00 local time a stamp holds (4 signed bytes of seconds: 1901 to 2038).
QDate firstStorableDay();
QDate lastStorableDay();
// Empty when a stamp holds moment; otherwise why not, written naming the text as typed and the last (or first) day
// a stamp keeps: "'2099-12-31' 超過可儲存的最後日期 2038-01-19".
QString unstorableDateText(const QDateTime& moment, const QString& written);

// Moves `date` to the time "hh:mm" of its own day, with second 59 when the minute is 59 (so
// "23:59" ends a day range) and 0 otherwise.  An unset date takes the current day first.
// Returns false and leaves `date` unchanged when the text is not two digits of hour, ":" and the
// minute; hour and minute are not checked against a range (the platform carries them over).
bool setTimeOfDay(dbDateTime& date, std::string_view time);
