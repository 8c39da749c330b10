#include "shop/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <system_error>

int decimalLength = -1;

namespace {

// Integer parts beyond this are far outside any amount; clamping keeps the arithmetic below
// free of overflow (the largest value's integer part plus one still fits 64 bits).
constexpr double kLargest = 9.0e18;

// The value truncated toward zero; NaN gives 0 and magnitudes are clamped to kLargest.
std::int64_t truncated(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<std::int64_t>(std::clamp(value, -kLargest, kLargest));
}

std::string decimal(std::int64_t n)
{
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, end);
}

// n as exactly `width` digits with leading zeros; REQUIRES: 0 <= n < 10^width.
std::string digits(std::int64_t n, int width)
{
    std::string s = decimal(n);
    return std::string(static_cast<std::size_t>(width) - s.size(), '0') + s;
}

std::string_view trimmedBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Drops a leading "+", which from_chars does not take; "+-" is left for from_chars to refuse.
std::string_view withoutPlus(std::string_view text)
{
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    return text;
}

// The fixed form of a scientific text "[-]d[.ddd]e±X" when X >= -4: from 1e15 up the digits
// are followed by zeros, since an amount is never written with an exponent. Below that the
// scientific text itself (such a figure shows as "0" in every money text).
std::string generalFromScientific(std::string_view sci)
{
    const std::size_t e = sci.find('e');
    if (e == std::string_view::npos)
        return std::string(sci); // inf, nan or already fixed
    int exponent = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
    if (exponent < -4)
        return std::string(sci);
    std::string sign, mantissa;
    for (char c : sci.substr(0, e)) {
        if (c == '-')
            sign = "-";
        else if (c != '.')
            mantissa += c;
    }
    std::string text;
    if (exponent < 0) {
        text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
    } else {
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (mantissa.size() <= whole)
            text = mantissa + std::string(whole - mantissa.size(), '0');
        else
            text = mantissa.substr(0, whole) + "." + mantissa.substr(whole);
    }
    return sign + text;
}

} // namespace

namespace {

// What roundText shows of a magnitude of at least 0.001: the whole part and `width` decimals (none when width is
// 0). Nothing for a decimal count it does not know.
struct ShownFigure
{
    std::int64_t whole = 0;
    std::int64_t fraction = 0;
    int width = 0;
};

std::optional<ShownFigure> roundedFigure(double magnitude, int decimals)
{
    if (decimals == -1)
        decimals = decimalLength == -1 ? 2 : decimalLength;
    const std::int64_t i = truncated(magnitude);
    // Cut, not rounded, to thousandths: the binary value decides (1.005 gives f = 4).
    std::int64_t f = truncated((std::min(magnitude, kLargest) - static_cast<double>(i)) * 1000.0);
    switch (decimals) {
    case 2:
        f += 5;
        if (f < 10)
            return ShownFigure{i, 0, 2};
        if (f < 1000)
            return ShownFigure{i, f / 10, 2};
        return ShownFigure{i + 1, 0, 2};
    case 1:
        f += 50;
        if (f < 1000)
            return ShownFigure{i, f / 100, 1};
        return ShownFigure{i + 1, 0, 1};
    case 0:
        return ShownFigure{f + 500 >= 1000 ? i + 1 : i, 0, 0};
    default:
        return std::nullopt;
    }
}

// What quantityText shows of a magnitude of at least 0.01: two decimals, or none when they are 0.
ShownFigure quantityFigure(double magnitude)
{
    magnitude = std::min(magnitude, kLargest);
    const std::int64_t i = truncated(magnitude);
    // The nudge makes a binary value just below a decimal count as that decimal.
    const std::int64_t f = truncated((magnitude + 0.0001 - static_cast<double>(i)) * 1000.0) + 5;
    if (f < 10)
        return {i, 0, 0};
    if (f < 1000)
        return {i, f / 10, 2};
    return {i + 1, 0, 0};
}

// From here on a double has no fraction, and the figures above would not fit 64 bits: its whole
// digits are written exactly instead, so that the text reads back as the same number.
constexpr double kWholeDigitsFrom = kLargest;

std::string wholeDigits(double magnitude)
{
    char buf[400]; // the largest double has 309 digits
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, 0);
    return std::string(buf, end);
}

std::string shownText(const ShownFigure& figure)
{
    if (figure.width == 0)
        return decimal(figure.whole);
    return decimal(figure.whole) + "." + digits(figure.fraction, figure.width);
}

std::int64_t hundredths(const ShownFigure& figure)
{
    const std::int64_t scale = figure.width == 2 ? 1 : figure.width == 1 ? 10 : 0;
    return figure.whole * 100 + figure.fraction * scale;
}

bool belowShown(double value, double least)
{
    return std::isnan(value) || (value > -least && value < least);
}

} // namespace

std::string roundText(double value, int decimals)
{
    if (belowShown(value, 0.001))
        return "0";
    if (value < 0)
        return "-" + roundText(-value, decimals);
    const std::optional<ShownFigure> figure = roundedFigure(value, decimals);
    if (!figure)
        return "0";
    if (value >= kWholeDigitsFrom && std::isfinite(value))
        return wholeDigits(value) + (figure->width == 0 ? "" : "." + std::string(std::size_t(figure->width), '0'));
    return shownText(*figure);
}

std::int64_t roundTextCents(double value, int decimals)
{
    if (belowShown(value, 0.001))
        return 0;
    if (value < 0)
        return -roundTextCents(-value, decimals);
    const std::optional<ShownFigure> figure = roundedFigure(value, decimals);
    return figure ? hundredths(*figure) : 0;
}

double roundValue(double value)
{
    // Exact cents divided by 100 give the double nearest the text, as reading the text does.
    if (std::fabs(value) < kExactFigures) {
        const double magnitude = static_cast<double>(roundTextCents(std::fabs(value))) / 100.0;
        return value < 0 && !belowShown(value, 0.001) ? -magnitude : magnitude;
    }
    return textToFloat(roundText(value));
}

std::string quantityText(double value)
{
    if (belowShown(value, 0.01))
        return "0";
    const double magnitude = std::fabs(value);
    const std::string sign = value < 0 ? "-" : "";
    if (magnitude >= kWholeDigitsFrom && std::isfinite(magnitude))
        return sign + wholeDigits(magnitude);
    return sign + shownText(quantityFigure(magnitude));
}

std::int64_t quantityTextHundredths(double value)
{
    if (belowShown(value, 0.01))
        return 0;
    return value < 0 ? -hundredths(quantityFigure(-value)) : hundredths(quantityFigure(value));
}

std::string moneyText(std::string_view number)
{
    const double x = textToFloat(number);
    if (x > -0.001 && x < 0.001)
        return "0";
    if (x < 0)
        return "- " + moneyText(generalText(-x));
    if (number.find_first_of("eE") != std::string_view::npos)
        return moneyText(generalText(x)); // the same figure without its exponent
    const std::size_t point = number.find('.');
    if (point == std::string_view::npos)
        return groupThousands(number);
    // The first decimal is cut, not rounded, and left out when it is 0.
    const std::string_view firstDecimal = number.substr(point, 2);
    if (firstDecimal == ".0")
        return groupThousands(number.substr(0, point));
    return groupThousands(number.substr(0, point)) + std::string(firstDecimal);
}

std::string moneyText(double amount)
{
    return moneyText(generalText(amount));
}

std::string moneyText(float amount)
{
    return moneyText(generalText(amount));
}

std::string groupThousands(std::string_view digits)
{
    if (digits.size() < 4)
        return "$ " + std::string(digits);
    return groupThousands(digits.substr(0, digits.size() - 3)) + "," + std::string(digits.substr(digits.size() - 3));
}

bool nearlyEqual(double a, double b)
{
    return b - 0.01 < a && a - 0.01 < b;
}

std::string generalText(double value)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    return text.find("e+") == std::string_view::npos ? std::string(text) : generalFromScientific(text);
}

std::string generalText(float value)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return generalFromScientific(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

std::optional<double> tryTextToFloat(std::string_view text)
{
    text = withoutPlus(trimmedBlanks(text));
    // from_chars would also take "inf", "nan" and a leading ".": only digits or a point may lead.
    if (text.empty())
        return std::nullopt;
    const char lead = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
    if (!(lead >= '0' && lead <= '9') && lead != '.')
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double textToFloat(std::string_view text)
{
    if (const std::optional<double> value = tryTextToFloat(text))
        return *value;
    throw std::invalid_argument("'" + std::string(text) + "' 不是正確的數字.");
}

std::optional<int> tryTextToInt(std::string_view text)
{
    text = withoutPlus(trimmedBlanks(text));
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int textToInt(std::string_view text)
{
    if (const std::optional<int> value = tryTextToInt(text))
        return *value;
    throw std::invalid_argument("'" + std::string(text) + "' 不是正確的整數.");
}
