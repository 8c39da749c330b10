#pragma once
// Fonts and colours as the receipt setups store them, and the QFont and QColor they stand for.
//
// A stored font is the Windows font record (LOGFONTA): LogFont below holds its fields, with the face name
// already in Unicode; shop/stored_font.h reads and writes its 60 bytes (face name in Big5). Heights in the
// record are pixels at 96 dpi; a QFont made here carries the matching point size, so a receipt prints at the
// same size on any printer. A face this machine lacks is kept as the font's first family, followed by the
// installed CJK fonts that stand in for it. Colours are Windows colour values: 0x00BBGGRR, or a system colour
// (0x80000000 + index) read as the classic Windows default of that colour.
//
// User-interface thread only (fonts are looked up in Qt's font database).

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

constexpr std::uint8_t kCharSetAnsi = 0;
constexpr std::uint8_t kCharSetDefault = 1;
constexpr std::uint8_t kCharSetBig5 = 136;
constexpr std::int32_t kWeightNormal = 400;
constexpr std::int32_t kWeightBold = 700;

// The fields of the stored font record, in stored order. The defaults are those of a new regular font in the
// Big5 character set. Width, escapement, orientation and the two precisions have no QFont counterpart: they
// are kept through a round trip but do not change how the text looks.
struct LogFont
{
    std::int32_t height = 0;             // < 0: character height in pixels; > 0: cell height (with leading); 0: default
    std::int32_t width = 0;              // average character width in pixels; 0: the face's own
    std::int32_t escapement = 0;         // tenths of a degree
    std::int32_t orientation = 0;        // tenths of a degree
    std::int32_t weight = kWeightNormal; // 0 the default, else 1 to 1000 (400 regular, 700 bold)
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = kCharSetBig5;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;        // 3 never smoothed, 4 and 5 smoothed, others the default
    std::uint8_t pitchAndFamily = 0; // low 2 bits: 1 fixed pitch; high 4 bits: 0x10 serif ... 0x50 decorative
    QString faceName;                // empty: the installed CJK font

    bool operator==(const LogFont&) const = default;
};

// The size of a 0 height: 8 points, the size of a new font on the setup screens.
constexpr double kDefaultFontPoints = 8.0;

// The font the record describes: its face (with the installed CJK fonts behind it), the point size of its
// height at 96 dpi, weight, italic, underline, strike-out, style hint, fixed pitch and smoothing.
QFont fontFromLogFont(const LogFont& logFont);

// The record of a font: base's fields wherever the font still shows what base shows (so a round trip through
// fontFromLogFont keeps every field, a cell height and a 0 weight included), the font's own elsewhere: its face
// (its first family), its height as -pixels at 96 dpi, weight, italic, underline, strike-out, pitch, family
// and smoothing. Character set, width, escapement, orientation and precisions always come from base.
LogFont logFontFromFont(const QFont& font, const LogFont& base = LogFont{});

// The font's size in pixels at 96 dpi, rounded: what a new record stores (negated) as its height.
int pixelHeightAt96Dpi(const QFont& font);

// The installed fonts that stand in for a face the machine lacks: those able to show Traditional Chinese, the
// preferred ones first. Empty only on a machine without any CJK font.
QStringList cjkFallbackFamilies();

// Windows colour values.
constexpr std::int32_t kWindowsSystemColour = std::int32_t(0x80000000u); // + the system colour's index
constexpr std::int32_t kWindowsColourWindowText = kWindowsSystemColour + 8;
constexpr std::int32_t kWindowsColourNone = 0x1FFFFFFF;
constexpr std::int32_t kWindowsColourDefault = 0x20000000;

// The colour of a Windows colour value: 0x00BBGGRR (the high byte of a palette entry is ignored), a system
// colour as its classic default (black for an unknown index), "none" transparent, "default" black.
QColor colourFromWindows(std::int32_t value);

// The Windows colour value of a colour: base when it shows this very colour (a system colour stays one),
// else 0x00BBGGRR of the colour's red, green and blue.
std::int32_t windowsColour(const QColor& colour, std::optional<std::int32_t> base = std::nullopt);
