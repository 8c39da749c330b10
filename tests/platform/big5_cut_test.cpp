/*
 * Checks leftBig5, which shortens a Big5 byte string to at most limit bytes without keeping half
 * of a double-byte character. The cases cover plain ASCII, pairs whose trail byte falls in the
 * ASCII range, texts shifted by an odd byte, lead bytes with no trail, and the bytes 0x80 and
 * 0xFF, which count as single bytes.
 */
#include "platform/big5_cut.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace {

// Its trail byte is 0x40, '@' in ASCII, so the cut cannot judge a byte by itself and must follow
// the pairs from the start.
const QByteArray kOne("\xa4\x40", 2);  // a character whose trail byte lies in the ASCII range
const QByteArray kShop("\xa9\xb1", 2); // another, trail byte above 0xA0

struct CutCase
{
    const char* what;
    QByteArray text;
    qsizetype limit;
    QByteArray expected;
};

TEST(Big5CutTest, CutsAtTheLimitWithoutSplittingACharacter)
{
    // For example, 77 'A' then kOne with limit 78: the pair would take bytes 78 and 79, so it is
    // dropped whole and 77 bytes remain; "odd start" keeps "A" plus 38 pairs, also 77 bytes.
    const CutCase cases[] = {
        {"short text stays", "12345.78", 78, "12345.78"},
        {"empty stays empty", "", 78, ""},
        {"ASCII is cut at the limit", QByteArray(100, 'A'), 78, QByteArray(78, 'A')},
        {"a pair that ends at the limit stays", QByteArray(76, 'A') + kOne, 78, QByteArray(76, 'A') + kOne},
        {"a pair across the limit goes whole", QByteArray(77, 'A') + kOne, 78, QByteArray(77, 'A')},
        {"an ASCII-range trail byte is not cut off", QByteArray(77, 'A') + kOne + "B", 78, QByteArray(77, 'A')},
        {"pairs only", kShop.repeated(40), 78, kShop.repeated(39)},
        {"odd start shifts the pairs", "A" + kShop.repeated(39), 78, "A" + kShop.repeated(38)},
        {"a lead byte without a trail stands alone",
         QByteArray("\xa4"
                    "1",
                    2),
         1, QByteArray("\xa4", 1)},
        {"a lone lead byte at the end stands alone", QByteArray("A\xa4", 2), 2, QByteArray("A\xa4", 2)},
        {"0x80 and 0xFF are single bytes", QByteArray("\x80\xff\x80", 3), 2, QByteArray("\x80\xff", 2)},
        {"zero limit", "ABC", 0, ""},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(leftBig5(c.text, c.limit), c.expected);
    }
}

} // namespace
