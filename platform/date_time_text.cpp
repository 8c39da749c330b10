/*
 * Builds date and time formats from the locale's short formats, or fixed year-first formats under
 * the C locale, and formats values with them in that same locale. Every format getter passes the
 * locale's pattern through drawable, so the texts and the date pickers use one pattern.
 */
#include "platform/date_time_text.h"

namespace {

bool plainLocale(const QLocale& locale)
{
    return locale.language() == QLocale::C;
}

// Every unquoted run of "B" becomes "AP"; quoted texts are literal and stay.
QString drawable(const QString& format)
{
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // The quote is copied and flips the quoted state, so a doubled quote leaves the state as
        // it was.
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u'B') {
            result += c;
            continue;
        }
        // A run of B of any length collapses into one AP: "h:mm BBBB" becomes "h:mm AP".
        while (i + 1 < format.size() && format[i + 1] == u'B')
            ++i;
        result += QStringLiteral("AP");
    }
    return result;
}

} // namespace

QString dateTimeFormat(const QLocale& locale)
{
    if (plainLocale(locale))
        return QStringLiteral("yyyy/MM/dd HH:mm:ss");
    return drawable(locale.dateTimeFormat(QLocale::ShortFormat));
}

QString dateFormat(const QLocale& locale)
{
    if (plainLocale(locale))
        return QStringLiteral("yyyy/MM/dd");
    return drawable(locale.dateFormat(QLocale::ShortFormat));
}

QString timeFormat(const QLocale& locale)
{
    if (plainLocale(locale))
        return QStringLiteral("HH:mm:ss");
    return drawable(locale.timeFormat(QLocale::ShortFormat));
}

QString dateTimeText(const QDateTime& value, const QLocale& locale)
{
    return locale.toString(value, dateTimeFormat(locale));
}

QString dateText(QDate value, const QLocale& locale)
{
    return locale.toString(value, dateFormat(locale));
}

QString timeText(QTime value, const QLocale& locale)
{
    return locale.toString(value, timeFormat(locale));
}
