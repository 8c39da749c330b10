/*
 * Pins down how amounts, quantities and money become shown text, and how texts are read back into
 * numbers. The case tables are shared: the single tests run each table once, and
 * expectAllNumberTexts runs them all again, first under the C locale and then under a
 * decimal-comma locale, to show that no answer depends on the locale. Calls made without an
 * explicit decimal count take the global decimalLength. Any test that sets decimalLength relies on
 * the fixture's TearDown to put back -1 before the next test.
 */
#include "shop/number_text.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <iomanip>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Passed as the decimal count, this makes roundText take its count from decimalLength. With
// decimalLength at -1 that means two decimals, as the 3.14159 case shows.
constexpr int kConfigured = -1;

struct RoundCase
{
    double value;
    // Counts 0, 1 and 2 give that many decimals, and kConfigured reads decimalLength. In these
    // cases 3 gives only a sign and a 0.
    int decimals;
    const char* text;
};
// Magnitudes below 0.001, zeros of either sign and NaN all come out as a bare "0". From 0.001 up,
// the value is cut to three decimals and then rounded half away from zero to the count asked. So
// 0.125 at 2 gives "0.13", and -2.5 at 0 gives "-3".
const RoundCase kRoundCases[] = {
    {0.0005, 2, "0"},
    {-0.0005, 2, "0"},
    {0.0005, 0, "0"},
    {0.0009999, 1, "0"},
    {0.0, 2, "0"},
    {-0.0, 2, "0"},
    {0.001, 2, "0.00"}, // the lower bound itself is shown
    {-0.001, 2, "-0.00"},
    {0.125, 2, "0.13"},
    {0.125, 1, "0.1"},
    {0.125, 0, "0"},
    {2.5, 0, "3"},
    {-2.5, 0, "-3"},
    {1.9995, 2, "2.00"},    // cut to 1.999, then rounded up
    {1234.5, 2, "1234.50"}, // no grouping
    {1.005, 2, "1.00"},     // held just below 1.005: the third decimal is cut to 4
    {12.5, 1, "12.5"},
    {3.14159, kConfigured, "3.14"},
    {0.095, 1, "0.1"},
    {0.949, 1, "0.9"},
    {0.95, 1, "1.0"},
    {9.996, 2, "10.00"},
    {0.05, 2, "0.05"},
    {7, 2, "7.00"},
    {7, 0, "7"},
    {-1234.567, 2, "-1234.57"},
    {-0.015, 2, "-0.02"},
    {0.499, 0, "0"},
    {1.5, 3, "0"}, // only 0, 1 and 2 decimals exist
    {-1.5, 3, "-0"},
    {2147483647.5, 0, "2147483648"}, // integer parts beyond 32 bits stay exact
    {5000000000.25, 1, "5000000000.3"},
    {std::numeric_limits<double>::quiet_NaN(), 2, "0"},
};

struct QuantityCase
{
    double value;
    const char* text;
};
// Magnitudes below 0.01 show as "0". Otherwise the value is rounded to hundredths and shown as a
// whole number when both hundredths are zero, as 2.004 gives "2" and 99.999 gives "100". Any other
// value keeps two decimals, so 1.5 gives "1.50".
const QuantityCase kQuantityCases[] = {
    {0.005, "0"},
    {-0.005, "0"},
    {0.0, "0"},
    {-0.01, "-0.01"}, // the bound itself is shown
    {0.01, "0.01"},
    {3, "3"},
    {1.5, "1.50"},
    {2.004, "2"},
    {1.995, "2"},
    {1.005, "1.01"}, // the nudge: just below 1.005 counts as 1.005
    {-0.25, "-0.25"},
    {static_cast<double>(1.15f), "1.15"}, // a 4-byte quantity widened by the caller
    {static_cast<double>(2.675f), "2.68"},
    {12.3, "12.30"},
    {99.999, "100"},
    {-7, "-7"},
    {0.1, "0.10"},
};

struct MoneyCase
{
    // The text moneyText is given to parse; a text that is no number makes it throw, as
    // MoneyTextRefusesATextThatIsNoNumber shows.
    const char* argument;
    const char* text;
};
// Money is cut to one decimal and a zero tenth is dropped, so 1234.05 gives "$ 1,234". Thousands
// are grouped with commas behind a "$ " prefix, and a negative gets "- " in front. A magnitude
// below 0.001 is a bare "0" with no prefix, while 0.001 already gives "$ 0".
const MoneyCase kMoneyCases[] = {
    {"1234567.89", "$ 1,234,567.8"},
    {"1234.05", "$ 1,234"},
    {"999", "$ 999"},
    {"1000", "$ 1,000"},
    {"123456", "$ 123,456"},
    {"0.5", "$ 0.5"},
    {"-1234.56", "- $ 1,234.5"},
    {"0.0004", "0"},
    {"-0.0004", "0"},
    {"0", "0"},
    {"0.001", "$ 0"},
    {"1.99", "$ 1.9"}, // cut, not rounded
    {"100000", "$ 100,000"},
    {"-5", "- $ 5"},
    {"1234567890", "$ 1,234,567,890"},
};

// Every number text under the current locale; run under "C" and again under a decimal-comma
// locale, where the answers must not change.
void expectAllNumberTexts()
{
    for (const RoundCase& c : kRoundCases) {
        SCOPED_TRACE(testing::Message() << "roundText(" << c.value << ", " << c.decimals << ")");
        EXPECT_EQ(roundText(c.value, c.decimals), c.text);
    }
    for (const QuantityCase& c : kQuantityCases) {
        SCOPED_TRACE(testing::Message() << "quantityText(" << c.value << ")");
        EXPECT_EQ(quantityText(c.value), c.text);
    }
    for (const MoneyCase& c : kMoneyCases) {
        SCOPED_TRACE(testing::Message() << "moneyText(" << c.argument << ")");
        EXPECT_EQ(moneyText(c.argument), c.text);
    }
    // The four-byte and eight-byte overloads are run here too, so they are checked under both
    // locales.
    EXPECT_EQ(moneyText(1234.7f), "$ 1,234.7");
    EXPECT_EQ(moneyText(-1234.7f), "- $ 1,234.7");
    EXPECT_EQ(moneyText(1234567.89), "$ 1,234,567.8");
    EXPECT_EQ(generalText(0.1 + 0.2), "0.3");
    EXPECT_EQ(generalText(1234.7f), "1234.7");
    EXPECT_EQ(roundValue(3.14159), 3.14);
    EXPECT_EQ(textToFloat("1234.5"), 1234.5);
    // A comma is never read as a decimal point, even under a locale whose decimal point is one.
    EXPECT_FALSE(tryTextToFloat("1234,5"));
}

class NumberTextTest : public testing::Test
{
protected:
    // Tests here set the global decimalLength. Putting -1 back after each keeps later
    // configured-count calls at two decimals.
    void TearDown() override { decimalLength = -1; }
};

TEST_F(NumberTextTest, RoundTextFollowsTheCutThenRoundRule)
{
    for (const RoundCase& c : kRoundCases) {
        SCOPED_TRACE(testing::Message() << "roundText(" << c.value << ", " << c.decimals << ")");
        EXPECT_EQ(roundText(c.value, c.decimals), c.text);
    }
}

TEST_F(NumberTextTest, RoundTextTakesTheConfiguredDecimals)
{
    struct Case
    {
        int configured;
        const char* text;
    };
    // With decimalLength at -1 the configured count is two, so -1 and 2 give the same text.
    const Case cases[] = {{-1, "3.14"}, {2, "3.14"}, {1, "3.1"}, {0, "3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        decimalLength = c.configured;
        EXPECT_EQ(roundText(3.14159), c.text);
        EXPECT_EQ(roundText(3.14159, 2), "3.14"); // an explicit count wins
    }
}

TEST_F(NumberTextTest, RoundValueIsTheNumberShown)
{
    EXPECT_EQ(roundValue(3.14159), 3.14);
    // 1.005 is held just below itself, so it reads back as 1.0, matching the "1.00" that roundText
    // shows.
    EXPECT_EQ(roundValue(1.005), 1.0);
    EXPECT_EQ(roundValue(-2.675), -2.67); // held just below 2.675
    EXPECT_EQ(roundValue(0.0004), 0.0);
    decimalLength = 0;
    // With no decimals, 2.5 rounds half away from zero to 3.
    EXPECT_EQ(roundValue(2.5), 3.0);
}

// The figures made without texts are the texts read back, sign of a zero included; values around every rounding
// edge, binary fractions and random amounts up to the limit of exactness, at each decimal count.
TEST_F(NumberTextTest, FiguresWithoutTextsAreTheTextsReadBack)
{
    // The fixed values sit below and at the 0.001 and 0.01 bounds. They also include halves binary
    // cannot hold (1.005, 2.675, 0.995), large amounts with fractions, and NaN.
    std::vector<double> values = {0.0,    -0.0,         0.0004,          -0.0004, 0.001,       -0.001, 0.003,
                                  -0.003, 0.005,        0.0049,          0.0099,  0.01,        -0.01,  1.005,
                                  -1.005, 2.675,        -2.675,          10.4,    0.995,       -0.995, 19.995,
                                  0.333,  1e12 + 0.125, -(1e12 + 0.995), 9.99e12, std::nan("")};
    // A fixed seed keeps the 100,000 drawn values the same on every run, so a failure can be
    // replayed.
    std::mt19937_64 random(36);
    std::uniform_real_distribution<double> cents(-1e6, 1e6);
    std::uniform_real_distribution<double> large(-9e12, 9e12);
    for (int i = 0; i < 20000; ++i) {
        const double value = std::round(cents(random)) / 100.0; // the float of a decimal, often just below it
        // Beside each two-decimal amount go a value half a thousandth above it, one just under
        // half a hundredth below it, its four-byte rounding widened back, and an unrelated amount
        // up to 9e12.
        values.insert(values.end(), {value, value + 0.0005, value - 0.0049, double(float(value)), large(random)});
    }
    // -1 takes the configured default of two decimals; 3 brings in the bare-zero texts.
    for (const int decimals : {-1, 0, 1, 2, 3}) {
        decimalLength = decimals;
        for (const double value : values) {
            SCOPED_TRACE(testing::Message() << std::setprecision(17) << value << " at " << decimals);
            // The text read back is the reference that every text-free figure must match. For
            // 1.005 at two decimals the text is "1.00", so roundTextCents must give 100 and
            // roundValue must give 1.0.
            const double shown = textToFloat(roundText(value));
            ASSERT_EQ(roundTextCents(value), std::llround(shown * 100.0));
            const double read = roundValue(value);
            ASSERT_EQ(read, shown);
            // ASSERT_EQ counts 0.0 and -0.0 as equal, so the sign is compared on its own. For
            // example, -0.001 at two decimals shows "-0.00", which reads back as -0.0.
            ASSERT_EQ(std::signbit(read), std::signbit(shown));
            ASSERT_EQ(quantityTextHundredths(value), std::llround(textToFloat(quantityText(value)) * 100.0));
        }
    }
}

TEST_F(NumberTextTest, QuantityTextShowsTwoDecimalsOrAWholeNumber)
{
    for (const QuantityCase& c : kQuantityCases) {
        SCOPED_TRACE(testing::Message() << "quantityText(" << c.value << ")");
        EXPECT_EQ(quantityText(c.value), c.text);
    }
}

TEST_F(NumberTextTest, MoneyTextGroupsAndCutsToOneDecimal)
{
    for (const MoneyCase& c : kMoneyCases) {
        SCOPED_TRACE(testing::Message() << "moneyText(\"" << c.argument << "\")");
        EXPECT_EQ(moneyText(c.argument), c.text);
    }
}

TEST_F(NumberTextTest, MoneyTextOfAFourByteAmountStartsFromItsOwnDecimals)
{
    struct Case
    {
        float amount;
        const char* text;
    };
    const Case cases[] = {
        {1234.7f, "$ 1,234.7"}, // widened it is 1234.69995..., which would cut to .6
        {-1234.7f, "- $ 1,234.7"}, {0.3f, "$ 0.3"}, {99999.9f, "$ 99,999.9"},      {1000.0f, "$ 1,000"},
        {12.05f, "$ 12"},          {0.0004f, "0"},  {16777216.0f, "$ 16,777,216"}, {1.0e10f, "$ 10,000,000,000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(moneyText(c.amount), c.text);
    }
    // the 8-byte path keeps the widened value's digits: that is the balance as held
    EXPECT_EQ(moneyText(static_cast<double>(1234.7f)), "$ 1,234.6");
    // The test expects ".7" here even though money is cut, not rounded, so the eight-byte 1234.7
    // is held at or above 1234.7.
    EXPECT_EQ(moneyText(1234.7), "$ 1,234.7");
}

// Amounts as large as a 4-byte field holds are written in digits, never with an exponent, and read back as the
// same figure; a "," of the money text never lands inside an exponent.
TEST_F(NumberTextTest, LargeAmountsAreWrittenInWholeDigits)
{
    const double largestFloat = std::numeric_limits<float>::max();
    const double stored = 3.4e38f; // as a 4-byte field holds it, widened
    EXPECT_EQ(roundText(stored, 2), "339999995214436424907732413799364296704.00");
    EXPECT_EQ(roundText(-stored, 0), "-339999995214436424907732413799364296704");
    EXPECT_EQ(roundText(1e19, 1), "10000000000000000000.0");
    EXPECT_EQ(quantityText(stored), "339999995214436424907732413799364296704");
    // The four-byte overload starts from the float's short decimal form 3.4e38, so it shows 340
    // followed by zeros. roundText above gets the widened double and writes its exact digits.
    EXPECT_EQ(moneyText(3.4e38f), "$ 340,000,000,000,000,000,000,000,000,000,000,000,000");
    EXPECT_EQ(moneyText(-1e15), "- $ 1,000,000,000,000,000");
    EXPECT_EQ(moneyText("3.4e+38"), "$ 340,000,000,000,000,000,000,000,000,000,000,000,000");
    EXPECT_EQ(moneyText("1e3"), "$ 1,000");
    for (const double value : {stored, -stored, largestFloat, 9.5e18, 1e300}) {
        SCOPED_TRACE(value);
        for (const std::string& text : {roundText(value), quantityText(value), generalText(value), moneyText(value)})
            EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        // Each of these doubles is a whole number, so its full digit text reads back to the very
        // same double.
        EXPECT_EQ(textToFloat(roundText(value)), value); // the exact whole digits
        // 1e300 is beyond a float, so the float round trip is checked only for the others.
        if (std::fabs(value) <= largestFloat) {
            EXPECT_EQ(float(textToFloat(generalText(value))), float(value));
        }
    }
}

TEST_F(NumberTextTest, MoneyTextRefusesATextThatIsNoNumber)
{
    for (const char* bad : {"", "abc", "1,234", "12x", "nan", "inf"}) {
        SCOPED_TRACE(bad);
        // Among these, "1,234" shows that a text with grouping commas is refused rather than read.
        EXPECT_THROW((void)moneyText(std::string_view(bad)), std::invalid_argument);
    }
}

TEST_F(NumberTextTest, GroupThousandsPutsThePrefixOnceInFront)
{
    struct Case
    {
        const char* digits;
        const char* text;
    };
    // An empty digit string still gets the prefix. A comma goes before every third digit counted
    // from the right.
    const Case cases[] = {
        {"", "$ "},
        {"1", "$ 1"},
        {"123", "$ 123"},
        {"1234", "$ 1,234"},
        {"123456", "$ 123,456"},
        {"1234567", "$ 1,234,567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(groupThousands(c.digits), c.text);
    }
}

TEST_F(NumberTextTest, NearlyEqualMeansLessThanACentApart)
{
    struct Case
    {
        double a, b;
        bool equal;
    };
    // 1.00 and 1.01 count as apart because their difference as held is not below a cent, while
    // 1.0099 is within one. The sign of the difference does not matter.
    const Case cases[] = {
        {1.00, 1.0099, true}, {1.00, 1.02, false},  {1.00, 1.01, false}, {1.01, 1.00, false},
        {1.0099, 1.00, true}, {-1.0, -1.005, true}, {0.0, 0.0, true},    {1.0, -1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
        EXPECT_EQ(nearlyEqual(c.a, c.b), c.equal);
    }
}

TEST_F(NumberTextTest, GeneralTextHasAtMostFifteenDigits)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Beyond fifteen significant digits the rest become zeros. Large values stay in fixed
    // notation, while one as small as 1e-5 takes an exponent. The widened 1234.7f shows the digits
    // it holds as a double.
    const Case cases[] = {
        {0, "0"},
        {1234567.89, "1234567.89"},
        {static_cast<double>(1234.7f), "1234.69995117188"},
        {-0.5, "-0.5"},
        {100, "100"},
        {123456789012345.0, "123456789012345"},
        {0.0001, "0.0001"},
        {1e15, "1000000000000000"}, // no exponent for a large amount
        {-1.23456789012345678e20, "-123456789012346000000"},
        {1e-5, "1e-05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(generalText(c.value), c.text);
    }
}

TEST_F(NumberTextTest, GeneralTextOfAFloatIsItsShortestForm)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // A float prints in the fewest digits that read back to it. 16777217.0f is already 16777216,
    // since 2 to the 24th plus one is beyond a float's precision.
    const Case cases[] = {
        {1234.7f, "1234.7"},
        {0.1f, "0.1"},
        {-2.5f, "-2.5"},
        {100.0f, "100"},
        {0.0f, "0"},
        {1e10f, "10000000000"},
        {0.0001f, "0.0001"},
        {3e-5f, "3e-05"},
        {1e15f, "1000000000000000"},
        {123.456f, "123.456"},
        {16777217.0f, "16777216"},
        {3.4e38f, "340000000000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(generalText(c.value), c.text);
        EXPECT_EQ(static_cast<float>(textToFloat(generalText(c.value))), c.value); // reads back exactly
    }
}

TEST_F(NumberTextTest, TextToFloatReadsOnlyPlainDecimalNumbers)
{
    struct Case
    {
        const char* text;
        std::optional<double> value;
    };
    // Surrounding spaces, one sign, a leading point and an exponent are accepted. Refused are a
    // comma, an inner space, two signs, inf, nan, hex, and a value beyond the double range.
    const Case cases[] = {
        {"12.5", 12.5},
        {"-3", -3.0},
        {"+4", 4.0},
        {" 7 ", 7.0},
        {".5", 0.5},
        {"1e3", 1000.0},
        {"-.25", -0.25},
        {"1,5", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"1 000", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1e999", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tryTextToFloat(c.text), c.value);
    }
    // Where tryTextToFloat gives nullopt, textToFloat throws std::invalid_argument instead.
    EXPECT_THROW((void)textToFloat("x"), std::invalid_argument);
}

TEST_F(NumberTextTest, TextToIntReadsOnlyWholeNumbers)
{
    struct Case
    {
        const char* text;
        std::optional<int> value;
    };
    // Leading zeros, a sign and a leading space are read. A fraction, letters, an empty text and
    // anything past the 32-bit int range are refused.
    const Case cases[] = {
        {"08", 8},
        {"-1", -1},
        {"+5", 5},
        {" 12", 12},
        {"1.5", std::nullopt},
        {"ab", std::nullopt},
        {"", std::nullopt},
        {"2147483648", std::nullopt},
        {"2147483647", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tryTextToInt(c.text), c.value);
    }
    EXPECT_THROW((void)textToInt("x"), std::invalid_argument);
}

TEST_F(NumberTextTest, TextsAreTheSameUnderADecimalCommaLocale)
{
    // The machine must have de_DE.UTF-8 generated; without it the test fails here instead of
    // quietly running under C.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is not generated";
    // This checks that the locale in force really uses a comma, so the run below tests something.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    expectAllNumberTexts();
    // Puts the C locale back so that later tests start from it.
    std::setlocale(LC_ALL, "C");
}

TEST_F(NumberTextTest, TextsAreTheSameUnderTheCLocale)
{
    // The same tables under the C locale, as the baseline for the decimal-comma run.
    expectAllNumberTexts();
}

} // namespace
