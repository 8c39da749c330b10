#pragma once
// The date and time texts of every screen and printout: the user's locale's short formats, except that a pattern
// Qt cannot draw (the day period "B", which it prints as a letter) becomes "AP"; under the "C" or POSIX locale
// they read yyyy/MM/dd HH:mm:ss. Pass the formats to date pickers too, so that they show what the texts say.

#include <QDateTime>
#include <QLocale>
#include <QString>

QString dateTimeFormat(const QLocale& locale = QLocale());
QString dateFormat(const QLocale& locale = QLocale());
QString timeFormat(const QLocale& locale = QLocale());

QString dateTimeText(const QDateTime& value, const QLocale& locale = QLocale());
QString dateText(QDate value, const QLocale& locale = QLocale());
QString timeText(QTime value, const QLocale& locale = QLocale());
