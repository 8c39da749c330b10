#pragma once
// The one way a screen reads a number typed in a box, and the words it refuses one with. Numbers are read with
// "." whatever the locale (shop/number_text), blanks at either end allowed. Pure functions; any thread.

#include <QString>

#include <cstdint>
#include <optional>

// The number in text; nothing for a text that is none (empty included).
std::optional<double> readNumber(const QString& text);

// The whole number in text when it lies in [lowest, highest]; nothing otherwise.
std::optional<int64_t> readWholeNumber(const QString& text, int64_t lowest, int64_t highest);

// The refusal of a box that holds no number: its label, without a trailing colon, and "錯誤." ("最低存量錯誤.").
QString fieldRefusal(const QString& label);
