/*
 * Checks the two-way mapping between LogFont records and QFont, and between stored Windows colour
 * values and QColor. Each stored record becomes a QFont through fontFromLogFont and goes back
 * through logFontFromFont. That call may take the record being replaced, so fields a QFont cannot
 * carry survive the round trip. Further cases cover a new font taking a record's height and
 * character set, a positive cell height, fallback to an installed Chinese family, and colours that
 * go back through windowsColour with or without their stored value.
 */
#include "platform/font.h"
#include "support/qt_print.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

// Only face, height, weight and italic are set; every other field keeps its LogFont default, and
// the round trip compares whole records.
LogFont logFont(const char16_t* face, std::int32_t height, std::int32_t weight, bool italic = false)
{
    LogFont font;
    font.faceName = QString::fromUtf16(face);
    font.height = height;
    font.weight = weight;
    font.italic = italic ? 1 : 0;
    return font;
}

// What each stored font looks like as a QFont, and that the QFont gives the same record back.
TEST(FontTest, StoredFontsBecomeQFontsAndBack)
{
    struct Case
    {
        LogFont stored;
        double points; // what the QFont asks for
        bool bold;
    };
    LogFont underlinedFixed = logFont(u"DejaVu Sans Mono", -13, kWeightNormal);
    underlinedFixed.underline = 1;
    underlinedFixed.strikeOut = 1;
    underlinedFixed.pitchAndFamily = 0x31; // fixed pitch, modern family
    underlinedFixed.charSet = kCharSetAnsi;
    LogFont notSmoothed = logFont(u"標楷體", -16, kWeightNormal);
    notSmoothed.quality = 3;
    // A negative height is a character height in pixels turned into points at 0.75 per pixel: -19
    // gives 14.25, -11 gives 8.25 and -13 gives 9.75. A height of 0 takes kDefaultFontPoints.
    const Case cases[] = {
        {logFont(u"細明體", -19, kWeightBold), 14.25, true},
        {logFont(u"細明體", -11, kWeightNormal), 8.25, false},
        {logFont(u"新細明體", -24, kWeightBold, true), 18.0, true},
        {logFont(u"WenQuanYi Micro Hei", -16, kWeightNormal, true), 12.0, false},
        {logFont(u"", -12, kWeightNormal), 9.0, false},
        {logFont(u"Arial", 0, kWeightNormal), kDefaultFontPoints, false},
        {underlinedFixed, 9.75, false},
        {notSmoothed, 12.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.faceName.toStdString() + " " + std::to_string(c.stored.height));
        const QFont font = fontFromLogFont(c.stored);
        if (!c.stored.faceName.isEmpty()) {
            EXPECT_EQ(font.family(), c.stored.faceName); // kept even where the machine lacks the face
        }
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.points);
        EXPECT_EQ(font.bold(), c.bold);
        EXPECT_EQ(font.italic(), c.stored.italic != 0);
        EXPECT_EQ(font.underline(), c.stored.underline != 0);
        EXPECT_EQ(font.strikeOut(), c.stored.strikeOut != 0);
        // Passing the stored record as the base lets fields a QFont has no place for, such as the
        // pitch and family byte, the character set and the quality, come back unchanged.
        EXPECT_EQ(logFontFromFont(font, c.stored), c.stored);
    }
}

TEST(FontTest, FontsNewToTheRecordTakeItsPixelHeightAndKeepItsCharacterSet)
{
    const QFont chosen(QStringLiteral("WenQuanYi Micro Hei"), 12, QFont::Bold, true);
    const LogFont stored = logFontFromFont(chosen, logFont(u"細明體", -11, kWeightNormal));
    EXPECT_EQ(stored.faceName, QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_EQ(stored.height, -16); // 12 points at 96 dpi
    EXPECT_EQ(stored.weight, kWeightBold);
    EXPECT_EQ(stored.italic, 1);
    // The record passed in supplies the character set even though the face, height and style all
    // come from the new QFont.
    EXPECT_EQ(stored.charSet, kCharSetBig5);

    // A font with no record behind it is a Big5 font of its own.
    const LogFont fresh = logFontFromFont(fontFromLogFont(logFont(u"細明體", -19, kWeightBold)));
    // With no base record, the conversion must still rebuild the same record from the QFont alone.
    EXPECT_EQ(fresh, logFont(u"細明體", -19, kWeightBold));
    EXPECT_EQ(fresh.charSet, kCharSetBig5);
}

// A cell height counts the face's leading: the character is smaller than the cell, and the record keeps it.
TEST(FontTest, CellHeightGivesASmallerCharacter)
{
    const LogFont cell = logFont(u"WenQuanYi Micro Hei", 20, kWeightNormal);
    const QFont font = fontFromLogFont(cell);
    // Twenty pixels would be 15 points if the whole cell were the character; the leading takes
    // some of it, and the lower bound of 7.5 points keeps it from shrinking to half or less.
    EXPECT_LT(font.pointSizeF(), 20 * 0.75);
    EXPECT_GT(font.pointSizeF(), 10 * 0.75);
    // Given the cell record as base, the positive cell height is stored back as it was, not
    // recomputed from the point size.
    EXPECT_EQ(logFontFromFont(font, cell).height, 20);
}

TEST(FontTest, MissingFaceFallsBackToAnInstalledChineseFont)
{
    // The fallback list depends on the fonts installed, so the test stops here rather than fail
    // later against an empty list.
    ASSERT_FALSE(cjkFallbackFamilies().isEmpty()) << "no font able to show Traditional Chinese is installed";
    const QFont font = fontFromLogFont(logFont(u"細明體", -19, kWeightBold));
    const QString used = QFontInfo(font).family();
    EXPECT_TRUE(cjkFallbackFamilies().contains(used)) << used.toStdString();
    // inFontUcs4 checks that the face actually chosen has glyphs for these characters, not just
    // that its name is on the list.
    EXPECT_TRUE(QFontMetrics(font).inFontUcs4(U'細'));
    EXPECT_TRUE(QFontMetrics(font).inFontUcs4(U'據'));
}

TEST(FontTest, WindowsColoursBecomeColoursAndBack)
{
    struct Case
    {
        std::int32_t windows;
        QColor colour;
        std::int32_t back; // from the colour alone
    };
    // Red sits in the low byte and blue in the third, so 0x00123456 is red 0x56, green 0x34, blue
    // 0x12. A nonzero top byte is dropped on the way back, values from kWindowsSystemColour up
    // name system colours, and an unknown one falls to black.
    const Case cases[] = {
        {0x000000FF, QColor(255, 0, 0), 0x000000FF},
        {0x0000FF00, QColor(0, 255, 0), 0x0000FF00},
        {0x00FF0000, QColor(0, 0, 255), 0x00FF0000},
        {0x00123456, QColor(0x56, 0x34, 0x12), 0x00123456},
        {0x02123456, QColor(0x56, 0x34, 0x12), 0x00123456}, // palette-relative: its RGB
        {kWindowsColourWindowText, QColor(Qt::black), 0},
        {kWindowsSystemColour + 5, QColor(Qt::white), 0x00FFFFFF}, // window background
        {kWindowsSystemColour + 15, QColor(0xF0, 0xF0, 0xF0), 0x00F0F0F0},
        {kWindowsSystemColour + 200, QColor(Qt::black), 0},
        {kWindowsColourDefault, QColor(Qt::black), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        EXPECT_EQ(colourFromWindows(c.windows), c.colour);
        EXPECT_EQ(windowsColour(c.colour), c.back);
        EXPECT_EQ(windowsColour(c.colour, c.windows), c.windows); // an unchanged colour keeps its stored value
    }
    // kWindowsColourNone gives a fully transparent colour, not an RGB value.
    EXPECT_EQ(colourFromWindows(kWindowsColourNone).alpha(), 0);
    // A stored value that no longer matches the colour is ignored, so red is written as its own
    // RGB value.
    EXPECT_EQ(windowsColour(QColor(Qt::red), kWindowsColourWindowText), 0x000000FF);
}

} // namespace
