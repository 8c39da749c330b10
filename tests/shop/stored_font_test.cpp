/*
 * Checks the conversion between the fixed-length stored font record and LogFont, and between a
 * record kept in a dbArray field and a QFont. decodeLogFont takes a byte view and gives nothing
 * unless the view has exactly the record's length. encodeLogFont gives the bytes, or nothing when
 * the face name has no Big5 form. storedFont uses the given fallback when the field holds no
 * record. storeFont leaves the field as it was when encoding fails, so the tests decode fontBytes
 * of the field to see what was written.
 */
#include "shop/stored_font.h"
#include "support/qt_print.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// Views the array's bytes without copying, so the view is good only while the array lives; each
// call here uses it within the same full expression, temporaries included.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

// 細明體, 19 pixels, bold, Big5, as a Windows program stores it.
const QByteArray kMingBold19 = (QByteArray::fromHex("edffffff 00000000 00000000 00000000 bc020000"
                                                    "00 00 00 88 00 00 00 00 b2d3a9fac5e9") +
                                QByteArray(26, '\0'));

TEST(StoredFontTest, ReadsTheFieldsOfAStoredRecord)
{
    // The record's fixed length; decoding refuses any other length, one byte short or one over.
    ASSERT_EQ(kMingBold19.size(), 60);
    const std::optional<LogFont> font = decodeLogFont(view(kMingBold19));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->height, -19);
    EXPECT_EQ(font->weight, 700);
    EXPECT_EQ(font->charSet, kCharSetBig5);
    EXPECT_EQ(font->italic, 0);
    EXPECT_EQ(font->faceName, QStringLiteral("細明體"));
    // Encoding the decoded fields gives back the very same bytes, so no field is lost or changed
    // on the way through.
    EXPECT_EQ(encodeLogFont(*font), kMingBold19.toStdString());
}

TEST(StoredFontTest, EveryFieldSurvivesTheBytes)
{
    LogFont odd;
    odd.height = 23; // a cell height
    odd.width = 7;
    odd.escapement = 900;
    odd.orientation = -900;
    odd.weight = 0;
    odd.italic = 1;
    odd.underline = 1;
    odd.strikeOut = 1;
    odd.charSet = 0xFF;
    odd.outPrecision = 3;
    odd.clipPrecision = 2;
    odd.quality = 5;
    odd.pitchAndFamily = 0x31;
    odd.faceName = QStringLiteral("標楷體");
    LogFont extreme;
    extreme.height = INT32_MIN;
    extreme.weight = INT32_MAX;
    extreme.faceName = QString();
    // The default LogFont and the 32-bit extremes round-trip as well as the odd values, and so
    // does an empty face name.
    for (const LogFont& font : {odd, extreme, LogFont{}}) {
        SCOPED_TRACE(font.faceName.toStdString());
        const std::optional<std::string> bytes = encodeLogFont(font);
        ASSERT_TRUE(bytes);
        // The encoding has the fixed record length whatever the face name's length.
        ASSERT_EQ(bytes->size(), kLogFontBytes);
        EXPECT_EQ(decodeLogFont(*bytes), font);
    }
}

// The face has 31 bytes and a zero byte: a longer Big5 face is cut between two characters.
TEST(StoredFontTest, LongFaceIsCutBetweenCharacters)
{
    struct Case
    {
        const char16_t* face;
        const char16_t* stored;
    };
    // Each Chinese character takes two Big5 bytes. In the first case the 16th character would need
    // bytes 31 and 32, so it is dropped whole rather than leaving half a character before the
    // zero.
    const Case cases[] = {
        {u"一二三四五六七八九十一二三四五六", u"一二三四五六七八九十一二三四五"},      // 32 bytes: 30 kept
        {u"A一二三四五六七八九十一二三四五六", u"A一二三四五六七八九十一二三四五"},    // 33 bytes: 31 kept
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"}, // 31 kept
    };
    for (const Case& c : cases) {
        LogFont font;
        font.faceName = QString::fromUtf16(c.face);
        SCOPED_TRACE(font.faceName.toStdString());
        const std::optional<std::string> bytes = encodeLogFont(font);
        ASSERT_TRUE(bytes);
        // In every case the face room still ends with its zero byte, even though each face was
        // longer than the room.
        EXPECT_EQ(bytes->back(), '\0');
        EXPECT_EQ(decodeLogFont(*bytes)->faceName, QString::fromUtf16(c.stored));
    }
}

TEST(StoredFontTest, RefusesWhatIsNoStoredFont)
{
    EXPECT_FALSE(decodeLogFont(""));
    EXPECT_FALSE(decodeLogFont(view(kMingBold19.left(59))));
    EXPECT_FALSE(decodeLogFont(view(kMingBold19 + '\0')));

    LogFont simplified;
    simplified.faceName = QStringLiteral("这"); // simplified only: no Big5 code
    EXPECT_FALSE(encodeLogFont(simplified));

    // A face filling all 32 bytes without its zero byte ends at the record's end.
    QByteArray full = kMingBold19.left(28) + QByteArray(32, 'A');
    // The 28 fixed bytes plus 32 bytes of face make the 60-byte record. The face is read up to the
    // record's end rather than refused.
    EXPECT_EQ(decodeLogFont(view(full))->faceName, QString(32, 'A'));
}

TEST(StoredFontTest, RecordFieldsGiveFontsAndTakeNewOnes)
{
    dbArray<int1> field;
    LogFont fallback;
    fallback.height = -11;
    fallback.faceName = QStringLiteral("細明體");
    // The expected point sizes are the pixel heights times 72/96: 11 gives 8.25 here, and 19 gives
    // 14.25 below.
    EXPECT_DOUBLE_EQ(storedFont(field, fallback).pointSizeF(), 8.25); // no record: the fallback

    field.assign(reinterpret_cast<const int1*>(kMingBold19.constData()), std::size_t(kMingBold19.size()));
    QFont font = storedFont(field, fallback);
    EXPECT_EQ(font.family(), QStringLiteral("細明體"));
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 14.25);
    EXPECT_TRUE(font.bold());

    font.setItalic(true);
    // The italic flag set on the QFont shows up in the stored record, while the height and
    // character set keep the values read from it.
    ASSERT_TRUE(storeFont(field, font));
    const std::optional<LogFont> stored = decodeLogFont(fontBytes(field));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->italic, 1);
    EXPECT_EQ(stored->height, -19);
    EXPECT_EQ(stored->charSet, kCharSetBig5);

    QFont unstorable = font;
    unstorable.setFamily(QStringLiteral("这字体"));
    // A family with no Big5 form is refused, and the field keeps the record stored just before,
    // checked by decoding it again.
    EXPECT_FALSE(storeFont(field, unstorable));
    EXPECT_EQ(decodeLogFont(fontBytes(field)), stored); // untouched
}

} // namespace
