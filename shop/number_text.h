#pragma once
// Texts of amounts, prices and quantities, and reading numbers back from texts.
//
// Every text here uses "." as the decimal point and is made and read without the C or C++
// locale, so a user's decimal-comma locale changes nothing.  The texts are plain ASCII, which
// is also valid Big5.  The functions keep no state; the one setting they read is
// decimalLength.  Safe on any thread while no one writes decimalLength.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The number of decimals of money texts (0, 1 or 2), a copy of Setting's dec_len made by the
// main menu; -1 until loaded, which the texts read as 2.
extern int decimalLength;

// The amount or price as shown in grids, edits and receipts: cut to whole thousandths, then
// rounded half up to `decimals` (0, 1 or 2; -1 means decimalLength, and 2 while that is -1),
// always showing that many decimals.  "-" before a negative value; "0" when the magnitude is
// below 0.001 (and for NaN).  The binary value decides: 1.005 is held just below 1.005 and gives
// "1.00".  Any other decimal count gives "0".  From 9e18 up (where a double holds no fraction)
// the exact whole digits, then the decimals as zeros; never an exponent.
std::string roundText(double value, int decimals = -1);

// The number roundText(value) shows, read back, so that totals add up what the rows show.
double roundValue(double value);

// Below this magnitude the figures below are exact: whole hundredths that fit a double exactly.
constexpr double kExactFigures = 1e13;
// The cents roundText(value, decimals) shows ("-12.35" gives -1235), made without the text; for |value| <
// kExactFigures.
std::int64_t roundTextCents(double value, int decimals = -1);

// A quantity or stock figure: rounded half up to two decimals and shown with both ("1.50"),
// or as a whole number when they round to zero ("2").  "-" before a negative value; "0" when
// the magnitude is below 0.01.  A binary value just below a decimal counts as that decimal.
// From 9e18 up the exact whole digits; never an exponent.
std::string quantityText(double value);
// The hundredths quantityText(value) shows ("1.5" gives 150), made without the text; for |value| < kExactFigures.
std::int64_t quantityTextHundredths(double value);

// A till amount: "$ ", the integer digits grouped in threes with ",", then the first decimal
// digit when it is not 0, cut rather than rounded; "- " before a negative amount; "0" when the
// magnitude is below 0.001.  `number` is the text of the amount as generalText writes it; an
// exponent form is written out in digits first.
// Throws std::invalid_argument when `number` does not read as a number.
std::string moneyText(std::string_view number);
// moneyText(generalText(amount)): for 8-byte amounts (the till balance, report figures).
std::string moneyText(double amount);
// moneyText(generalText(amount)) from the 4-byte amount's own shortest text, so that a stored
// 1234.7 shows "$ 1,234.7" and not the "$ 1,234.6" of its widened value.
std::string moneyText(float amount);

// "$ " and the digits of a non-negative integer with a "," before every group of three from
// the right: "1234" gives "$ 1,234".
std::string groupThousands(std::string_view digits);

// True when a and b differ by strictly less than 0.01.
bool nearlyEqual(double a, double b);

// The general text of a number: at most 15 significant digits, "." as the point, trailing
// zeros dropped, no grouping; from 1e15 up those digits followed by zeros ("1000000000000000"),
// exponent form only below 0.0001 ("1e-05").
std::string generalText(double value);
// The same form with the fewest digits that read back as this very float ("1234.7").
std::string generalText(float value);

// Reads a decimal number: optional blanks, an optional sign, digits with an optional "." and
// an optional exponent, optional blanks.  Nothing else: no grouping, no ",", no inf or nan.
std::optional<double> tryTextToFloat(std::string_view text);
// The same; throws std::invalid_argument for a text that does not read as a number.
double textToFloat(std::string_view text);

// Reads a whole number: optional blanks, an optional sign, decimal digits, optional blanks;
// nothing when the text holds anything else or the number does not fit 32 bits.
std::optional<int> tryTextToInt(std::string_view text);
// The same; throws std::invalid_argument for a text that does not read as a whole number.
int textToInt(std::string_view text);
