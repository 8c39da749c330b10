#include "shop/field_number.h"

#include "shop/number_text.h"

std::optional<double> readNumber(const QString& text)
{
    return tryTextToFloat(text.toStdString());
}

std::optional<int64_t> readWholeNumber(const QString& text, int64_t lowest, int64_t highest)
{
    const std::optional<int> number = tryTextToInt(text.toStdString());
    if (!number || *number < lowest || *number > highest)
        return std::nullopt;
    return *number;
}

QString fieldRefusal(const QString& label)
{
    QString bare = label.trimmed();
    while (bare.endsWith(QLatin1Char(':')) || bare.endsWith(QChar(0xFF1A)))
        bare.chop(1);
    return bare + QStringLiteral("錯誤.");
}
