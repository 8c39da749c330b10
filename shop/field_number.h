#pragma once
// The one way a screen reads a number typed in a box, and the words it refuses one with. Numbers are read with
// "." whatever the locale (shop/number_text), blanks at either end allowed. Pure functions; any thread.

#include <QString>

#include <cstdint>
#include <optional>

// The number in text; nothing for a text that is none (empty included).
std::optional<double> readNumber(const QString& text);

// Whether a 4-byte float holds value as a number: NaN, infinity and magnitudes that would round beyond the largest
// float (to infinity) do not fit. Values too small for a float's precision fit: they only lose digits.
bool fitsFloat(double value);

// The number in text when a 4-byte field can hold it (fitsFloat); nothing for a text that is no number or one
// beyond that range. Exponent forms are numbers ("1e3" is 1000).
std::optional<float> readFloat(const QString& text);

// The whole number in text when it lies in [lowest, highest]; nothing otherwise.
std::optional<int64_t> readWholeNumber(const QString& text, int64_t lowest, int64_t highest);

// The refusal of a box that holds no number: its label, without a trailing colon, and "錯誤." ("最低存量錯誤.").
QString fieldRefusal(const QString& label);
