/*
 * Tests the Big5 conversions. toBig5 and utf8ToBig5 encode, fromBig5 and big5ToUtf8 decode, and
 * the remaining functions count, cut and wrap Big5 bytes by whole characters. On refusal an encode
 * returns a Big5Result with ok false and empty bytes. The result then names the first refused
 * character with its character index and offset. Many cases use characters whose trail byte is
 * 0x5C, which is a backslash when read as ASCII, so byte-by-byte ASCII handling would show up as a
 * failure.
 */
#include "platform/big5.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// "許功蓋": each character's second byte is 0x5C, a backslash when read as ASCII.
const std::string kXuGongGai = "\xB3\x5C\xA5\x5C\xBB\x5C";
const std::string kXu = "\xB3\x5C";

// Each pair must come out the same from both encoders and go back unchanged through both decoders.
struct RoundTripCase
{
    const char* utf8;
    std::string big5;
};
// The cases include a backslash after Chinese, the euro sign and the empty text.
const RoundTripCase kRoundTrips[] = {
    {"現金", "\xB2\x7B\xAA\xF7"}, {"銷售貨品", "\xBE\x50\xB0\xE2\xB3\x66\xAB\x7E"},
    {"許功蓋", kXuGongGai},       {"價格 abc\\", "\xBB\xF9\xAE\xE6 abc\\"},
    {"€ 100", "\xA3\xE1 100"},    {"", ""},
};

TEST(Big5Test, TraditionalChineseRoundTrips)
{
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.utf8);
        const QString text = QString::fromUtf8(c.utf8);
        const Big5Result fromQString = toBig5(text);
        ASSERT_TRUE(fromQString.ok);
        EXPECT_EQ(fromQString.bytes, c.big5);
        const Big5Result fromUtf8 = utf8ToBig5(c.utf8);
        ASSERT_TRUE(fromUtf8.ok);
        EXPECT_EQ(fromUtf8.bytes, c.big5);
        EXPECT_EQ(fromBig5(c.big5), text);
        EXPECT_EQ(big5ToUtf8(c.big5), c.utf8);
    }
}

// ASCII is kept byte for byte, except the byte no stored text may hold; in a text with other characters too.
TEST(Big5Test, AsciiIsKeptAsItIs)
{
    // All 7-bit bytes except kUnstorableByte, which toBig5 refuses, as the end of this test shows.
    std::string ascii;
    for (int c = 0; c < 0x80; ++c)
        if (c != kUnstorableByte)
            ascii.push_back(char(c));
    const QString text = QString::fromLatin1(ascii.data(), qsizetype(ascii.size()));
    EXPECT_EQ(toBig5(text).bytes, ascii);
    EXPECT_EQ(fromBig5(ascii), text);
    EXPECT_EQ(toBig5(text + QStringLiteral("現金")).bytes, ascii + "\xB2\x7B\xAA\xF7");
    EXPECT_EQ(fromBig5(ascii + "\xB2\x7B\xAA\xF7"), text + QStringLiteral("現金"));
    const Big5Result refused = toBig5(QStringLiteral("4710") + QChar(char16_t(kUnstorableByte)));
    EXPECT_FALSE(refused.ok);
    // The refused character follows the four digits, so its index is 4.
    EXPECT_EQ(refused.badIndex, 4u);
    EXPECT_TRUE(refused.bytes.empty());
}

struct RefusedCase
{
    QString text;
    char32_t character;
    std::size_t index;
    std::size_t offset;
};

TEST(Big5Test, ACharacterOutsideCodePage950IsReportedWithItsPosition)
{
    // Each row gives the text, the character that must be named, and its expected index and
    // offset; where a text holds two refused characters, only the first is reported.
    const RefusedCase cases[] = {
        {QString::fromUtf8("現金😀好"), U'😀', 2, 2},
        {QString::fromUtf8("ab这"), U'这', 2, 2}, // simplified only
        {QString::fromUtf8("😀这"), U'😀', 0, 0},   // the first one is named
        {QString::fromUtf8("銷售们"), U'们', 2, 2},
        {QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), 0xD800, 1, 1}, // lone surrogate
        {QStringLiteral("ab\x01%"), 0x01, 2, 2}, // the escape byte of literal searches
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Big5Result r = toBig5(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.bytes.empty());
        EXPECT_EQ(r.badCharacter, c.character);
        EXPECT_EQ(r.badIndex, c.index);
        EXPECT_EQ(r.badOffset, c.offset);
    }
}

TEST(Big5Test, Utf8InputReportsCharacterIndexAndByteOffset)
{
    struct Case
    {
        std::string utf8;
        char32_t character;
        std::size_t index;
        std::size_t offset;
    };
    // For UTF-8 input the offset counts bytes and the index counts characters: 現 and 金 take three
    // bytes each, so 这 is character 2 at byte 6. Undecodable bytes are reported as U+FFFD at the
    // place they start.
    const Case cases[] = {
        {"現金这", U'这', 2, 6},
        {"a😀b", U'😀', 1, 1},
        {"ab\xFF"
         "cd",
         0xFFFD, 2, 2},                 // not UTF-8
        {"現\xE7\x8F", 0xFFFD, 1, 3},   // a sequence cut short
        {"\xED\xA0\x80", 0xFFFD, 0, 0}, // an encoded surrogate
        {"現\x01", 0x01, 1, 3},         // the escape byte of literal searches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        const Big5Result r = utf8ToBig5(c.utf8);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.badCharacter, c.character);
        EXPECT_EQ(r.badIndex, c.index);
        EXPECT_EQ(r.badOffset, c.offset);
    }
}

TEST(Big5Test, TheRefusalMessageNamesTheCharacterAndItsPlace)
{
    // The message numbers characters from 1, so index 2 reads as 第 3 個字, and adds the code point.
    EXPECT_EQ(big5RefusalText(toBig5(QString::fromUtf8("ab这"))),
              QString::fromUtf8("第 3 個字 这 (U+8FD9) 無法以 Big5 碼儲存."));
    // For undecodable input only the U+FFFD code point appears, with no character shown.
    EXPECT_EQ(big5RefusalText(utf8ToBig5("\xFF")), QString::fromUtf8("第 1 個字 (U+FFFD) 無法以 Big5 碼儲存."));
}

TEST(Big5Test, DamagedBytesShowAsReplacementsAndTheRestStaysInStep)
{
    struct Case
    {
        std::string big5;
        const char* utf8;
    };
    // Each damaged lead byte or unassigned pair becomes one U+FFFD and decoding goes on after it.
    // A lead byte followed by a blank uses only itself, so the blank survives. An unassigned pair
    // takes both its bytes, so the pair after it is still read whole.
    const Case cases[] = {
        {"\xB2\x7B\xAA", "現\uFFFD"}, // a lead byte cut off at the end
        {"\xFF"
         "a",
         "\uFFFDa"},
        {"\xA4 x", "\uFFFD x"}, // a lead byte without its trail byte
        {"\xFA\x5C"
         "a",
         "\uFFFDa"}, // an unassigned pair: its 0x5C is no backslash
        {"\xFA\x40\xB3\x5C", "\uFFFD許"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(big5ToUtf8(c.big5), c.utf8);
        EXPECT_EQ(fromBig5(c.big5), QString::fromUtf8(c.utf8));
    }
}

TEST(Big5Test, CharactersAreCountedFromTheStart)
{
    // Four bytes, a, B3, 5C and a backslash, make three characters.
    const std::string text = "a" + kXu + "\\"; // a, 許 (B3 5C), backslash
    EXPECT_EQ(big5CharCount(text), 3u);
    EXPECT_EQ(big5CharCount(kXuGongGai), 3u);
    EXPECT_EQ(big5CharCount("\xB3"), 1u);
    EXPECT_EQ(big5CharCount(""), 0u);
    // Boundaries at positions 0 to 4: only position 2 falls between 許's two bytes, and the end
    // position 4 counts as a boundary.
    const bool boundaries[] = {true, true, false, true, true};
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
        SCOPED_TRACE(pos);
        EXPECT_EQ(isBig5Boundary(text, pos), boundaries[pos]);
    }
    EXPECT_EQ(big5CharLength(text, 1), 2u);
    // A lead byte followed by a blank counts as a one-byte character.
    EXPECT_EQ(big5CharLength("\xB3 ", 0), 1u);
}

TEST(Big5Test, CuttingNeverSplitsACharacter)
{
    struct Case
    {
        std::string text;
        std::size_t maxBytes;
        std::string cut;
    };
    // Three bytes of kXuGongGai keep only kXu, since the second pair would need bytes 3 and 4; a
    // cut below two bytes keeps nothing.
    const Case cases[] = {
        {kXuGongGai, 0, ""},
        {kXuGongGai, 1, ""},
        {kXuGongGai, 2, kXu},
        {kXuGongGai, 3, kXu},
        {kXuGongGai, 5, kXuGongGai.substr(0, 4)},
        {kXuGongGai, 6, kXuGongGai},
        {kXuGongGai, 78, kXuGongGai},
        {"a" + kXu + "b", 2, "a"},
        {"a" + kXu + "b", 3, "a" + kXu},
        {"ab\xB3", 3, "ab\xB3"}, // a lone lead byte at the end is one byte
        {"\xB3 x", 1, "\xB3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.size() << " bytes cut to " << c.maxBytes);
        EXPECT_EQ(cutBig5(c.text, c.maxBytes), c.cut);
    }
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(Big5Test, WrappingBreaksAtBlanksAndNeverSplitsACharacter)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::size_t width;
        std::vector<std::string> rows;
    };
    // A row breaks at the last blank that fits, and the blank is dropped. With no blank it cuts
    // hard at the width, moved back to a character boundary: 9 pairs at width 15 give 7 pairs,
    // because the 8th would end at byte 16. A character wider than the row still gets a row of its
    // own.
    const Case cases[] = {
        {"break at a blank", "abcdefghij klmnopqrstu", 16, {"abcdefghij", "klmnopqrstu"}},
        {"no blank: hard cut", "abcdefghijklmnopqrst", 16, {"abcdefghijklmnop", "qrst"}},
        {"blank right after", "abcdefghijklmnop qrs", 16, {"abcdefghijklmnop", "qrs"}},
        {"exactly the width", "abcdefghijklmnop", 16, {"abcdefghijklmnop"}},
        {"empty", "", 16, {""}},
        {"double-byte, even width", repeat(kXu, 9), 16, {repeat(kXu, 8), kXu}},
        {"double-byte, odd width", repeat(kXu, 9), 15, {repeat(kXu, 7), repeat(kXu, 2)}},
        {"shifted by one byte", "a" + repeat(kXu, 8), 16, {"a" + repeat(kXu, 7), kXu}},
        {"trail byte at the cut", repeat(kXu, 8) + " abc", 15, {repeat(kXu, 7), kXu + " abc"}},
        {"blank among Chinese", "\xB2\x7B\xAA\xF7 " + repeat(kXu, 7), 16, {"\xB2\x7B\xAA\xF7", repeat(kXu, 7)}},
        {"names of three rows", "aaaa bbbb cccc dddd eeee", 10, {"aaaa bbbb", "cccc dddd", "eeee"}},
        {"a character wider than the row", kXu + "\xA5\x5C", 1, {kXu, "\xA5\x5C", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows are views, so they are copied into strings before comparing.
        const std::vector<std::string_view> rows = wrapBig5(c.text, c.width);
        EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.end()), c.rows);
    }
}

TEST(Big5Test, ConversionsMayRunOnSeveralThreads)
{
    // Each thread converts and decodes 500 times and stops with false at the first wrong result.
    auto work = [] {
        for (int i = 0; i < 500; ++i) {
            const Big5Result r = toBig5(QString::fromUtf8("銷售貨品許功蓋"));
            if (!r.ok || fromBig5(r.bytes) != QString::fromUtf8("銷售貨品許功蓋"))
                return false;
        }
        return true;
    };
    bool first = false, second = false;
    std::thread a([&] { first = work(); });
    std::thread b([&] { second = work(); });
    a.join();
    b.join();
    // first and second are read only after both joins, so the threads have finished writing them.
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

} // namespace
