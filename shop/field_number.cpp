/*
 * Reads numbers from box text through number_text's parsers, checks that they fit a float or a
 * given integer range, and builds the refusal shown for a bad box.
 */
#include "shop/field_number.h"

#include "shop/number_text.h"

#include <cmath>

std::optional<double> readNumber(const QString& text)
{
    return tryTextToFloat(text.toStdString());
}

bool fitsFloat(double value)
{
    // Halfway between the largest float and the next power of two: from there a conversion rounds to infinity.
    static const double kBeyondLargest = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
    // NaN and infinity fail the first test; anything at or beyond the halfway point would round to
    // infinity when converted to float.
    return std::isfinite(value) && std::fabs(value) < kBeyondLargest;
}

std::optional<float> readFloat(const QString& text)
{
    const std::optional<double> number = readNumber(text);
    if (!number || !fitsFloat(*number))
        return std::nullopt;
    return static_cast<float>(*number);
}

std::optional<int64_t> readWholeNumber(const QString& text, int64_t lowest, int64_t highest)
{
    const std::optional<int> number = tryTextToInt(text.toStdString());
    // The range check happens after parsing, so text outside the parser's int range yields nothing
    // as well.
    if (!number || *number < lowest || *number > highest)
        return std::nullopt;
    return *number;
}

QString fieldRefusal(const QString& label)
{
    QString bare = label.trimmed();
    // Strips both ASCII ':' and the full-width colon U+FF1A, however many of them trail the label.
    while (bare.endsWith(QLatin1Char(':')) || bare.endsWith(QChar(0xFF1A)))
        bare.chop(1);
    return bare + QStringLiteral("錯誤.");
}
