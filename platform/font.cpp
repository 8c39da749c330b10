/*
 * Converts stored font records (LogFont) to QFont and back, and stored Windows colour values to
 * QColor and back. fontFromLogFont puts the stored face ahead of the installed Traditional Chinese
 * fallbacks and sizes the font from the stored height. logFontFromFont compares the edited font
 * with the font its base record would show and writes only the fields that differ, so the other
 * stored values survive unchanged. Colour values keep red in the low byte, and a high byte of 0x80
 * picks a built-in system colour by index.
 */
#include "platform/font.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// 72 points per inch over 96 pixels per inch: a height of -16 pixels gives 16 × 0.75 = 12 points.
constexpr double kPointsPerPixelAt96Dpi = 72.0 / 96.0;
// pointSizeOf clamps every result to this range, so a huge or corrupt stored height still yields a
// usable size.
constexpr double kSmallestPoints = 0.5;
constexpr double kLargestPoints = 2000.0;

// Fonts that show Traditional Chinese well, in the order we prefer them: Ming faces first, as the shop's
// stored faces (細明體 and its kin) are Ming.
constexpr std::array kPreferredCjkFamilies{
    "AR PL UMing TW",      "AR PL New Sung",    "Noto Serif CJK TC",   "Noto Sans CJK TC",
    "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Droid Sans Fallback",
};

// Pitch and family byte: low 2 bits the pitch, high nibble the family.
constexpr std::uint8_t kFixedPitch = 1;
constexpr std::uint8_t kVariablePitch = 2;
constexpr std::uint8_t kPitchMask = 0x03;
constexpr std::uint8_t kFamilyMask = 0xF0;
constexpr std::uint8_t kFamilyRoman = 0x10;
constexpr std::uint8_t kFamilySwiss = 0x20;
constexpr std::uint8_t kFamilyModern = 0x30;
constexpr std::uint8_t kFamilyScript = 0x40;
constexpr std::uint8_t kFamilyDecorative = 0x50;

// Quality byte.
constexpr std::uint8_t kQualityNotSmoothed = 3;
constexpr std::uint8_t kQualitySmoothed = 4;
constexpr std::uint8_t kQualityClearType = 5;

// Only the high nibble is read; a family nibble outside the five known ones gives AnyStyle.
QFont::StyleHint styleHintOf(std::uint8_t pitchAndFamily)
{
    switch (pitchAndFamily & kFamilyMask) {
    case kFamilyRoman:
        return QFont::Serif;
    case kFamilySwiss:
        return QFont::SansSerif;
    case kFamilyModern:
        return QFont::Monospace;
    case kFamilyScript:
        return QFont::Cursive;
    case kFamilyDecorative:
        return QFont::Decorative;
    default:
        return QFont::AnyStyle;
    }
}

// The reverse of styleHintOf; a hint with no matching family, such as AnyStyle, gives 0.
std::uint8_t familyOf(QFont::StyleHint hint)
{
    switch (hint) {
    case QFont::Serif:
        return kFamilyRoman;
    case QFont::SansSerif:
        return kFamilySwiss;
    case QFont::Monospace:
        return kFamilyModern;
    case QFont::Cursive:
        return kFamilyScript;
    case QFont::Decorative:
        return kFamilyDecorative;
    default:
        return 0;
    }
}

// Quality 3 turns smoothing off, 4 and 5 ask for it, and any other value leaves Qt's default.
QFont::StyleStrategy strategyOf(std::uint8_t quality)
{
    if (quality == kQualityNotSmoothed)
        return QFont::NoAntialias;
    if (quality == kQualitySmoothed || quality == kQualityClearType)
        return QFont::PreferAntialias;
    return QFont::PreferDefault;
}

// Keeps only the two antialiasing bits, so other strategy flags never make logFontFromFont see a
// change in smoothing.
QFont::StyleStrategy smoothingOf(const QFont& font)
{
    return QFont::StyleStrategy(font.styleStrategy() & (QFont::NoAntialias | QFont::PreferAntialias));
}

// The point size of a stored height. A cell height includes the face's leading, so it is scaled by the face's
// own ratio of character to cell height.
double pointSizeOf(const LogFont& logFont, const QFont& face)
{
    const double height = logFont.height; // as a double: negating INT_MIN must not overflow
    double points = kDefaultFontPoints;
    // A negative height is the character height in pixels, a positive one the cell height, and
    // zero keeps the default size.
    if (height < 0) {
        points = -height * kPointsPerPixelAt96Dpi;
    } else if (height > 0) {
        QFont probe = face;
        probe.setPixelSize(100);
        const double cell = QFontMetricsF(probe).height();
        // Example: if the face's cell is 125 px at a 100 px probe, a stored 20 becomes 16 px and
        // then 12 points; a zero cell treats the height as a character height.
        points = (cell > 0 ? height * 100.0 / cell : height) * kPointsPerPixelAt96Dpi;
    }
    return std::clamp(points, kSmallestPoints, kLargestPoints);
}

QStringList familiesFor(const QString& face)
{
    // The stored face comes first and each fallback other than it follows, so Qt tries the face
    // and then the CJK fonts; an empty face gives the fallbacks alone.
    QStringList families;
    if (!face.isEmpty())
        families.append(face);
    for (const QString& fallback : cjkFallbackFamilies())
        if (fallback != face)
            families.append(fallback);
    return families;
}

} // namespace

QStringList cjkFallbackFamilies()
{
    // Built once, on the first call, and kept for the process. The preferred families that are
    // installed come in their listed order, then the other Traditional Chinese families, each only
    // once.
    static const QStringList families = [] {
        QStringList found;
        for (const char* family : kPreferredCjkFamilies)
            if (QFontDatabase::hasFamily(QString::fromLatin1(family)))
                found.append(QString::fromLatin1(family));
        for (const QString& family : QFontDatabase::families(QFontDatabase::TraditionalChinese))
            if (!found.contains(family))
                found.append(family);
        return found;
    }();
    return families;
}

QFont fontFromLogFont(const LogFont& logFont)
{
    QFont font;
    font.setFamilies(familiesFor(logFont.faceName));
    // A weight of 0 or below means normal, and anything above 1000 is capped at 1000.
    font.setWeight(QFont::Weight(logFont.weight <= 0 ? kWeightNormal : std::min(logFont.weight, 1000)));
    font.setItalic(logFont.italic != 0);
    font.setUnderline(logFont.underline != 0);
    font.setStrikeOut(logFont.strikeOut != 0);
    font.setFixedPitch((logFont.pitchAndFamily & kPitchMask) == kFixedPitch);
    font.setStyleHint(styleHintOf(logFont.pitchAndFamily), strategyOf(logFont.quality));
    // Set last, since pointSizeOf measures this font with its families and style already set.
    font.setPointSizeF(pointSizeOf(logFont, font));
    return font;
}

int pixelHeightAt96Dpi(const QFont& font)
{
    // A size in points converts to pixels at 96 dpi (12 pt gives 16); otherwise the pixel size is
    // used, and 0 when there is neither.
    if (font.pointSizeF() > 0)
        return int(std::lround(font.pointSizeF() / kPointsPerPixelAt96Dpi));
    return std::max(font.pixelSize(), 0);
}

LogFont logFontFromFont(const QFont& font, const LogFont& base)
{
    // Every field is compared against this font rather than against the raw record. An edit that
    // changes nothing therefore returns base as it was, even where the conversion rounds or caps
    // the stored values.
    const QFont shown = fontFromLogFont(base);
    LogFont out = base;
    if (font.family() != shown.family())
        out.faceName = font.family();
    if (pixelHeightAt96Dpi(font) != pixelHeightAt96Dpi(shown))
        out.height = -pixelHeightAt96Dpi(font);
    if (font.weight() != shown.weight())
        out.weight = font.weight();
    if (font.italic() != shown.italic())
        out.italic = font.italic() ? 1 : 0;
    if (font.underline() != shown.underline())
        out.underline = font.underline() ? 1 : 0;
    if (font.strikeOut() != shown.strikeOut())
        out.strikeOut = font.strikeOut() ? 1 : 0;
    if (font.styleHint() != shown.styleHint() || font.fixedPitch() != shown.fixedPitch())
        out.pitchAndFamily = std::uint8_t(familyOf(font.styleHint()) | (font.fixedPitch() ? kFixedPitch : 0));
    if (smoothingOf(font) != smoothingOf(shown)) {
        const QFont::StyleStrategy smoothing = smoothingOf(font);
        out.quality = smoothing == QFont::NoAntialias       ? kQualityNotSmoothed
                      : smoothing == QFont::PreferAntialias ? kQualitySmoothed
                                                            : 0;
    }
    return out;
}

namespace {

// The classic defaults of the Windows system colours, by index, as 0xRRGGBB.
constexpr std::array<unsigned, 31> kSystemColours{
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, // 0-7
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0, // 8-15
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, // 16-23
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0,           // 24-30
};

} // namespace

QColor colourFromWindows(std::int32_t value)
{
    const auto bits = std::uint32_t(value);
    // The low 24 bits are an index into kSystemColours; an index past the table's end gives black.
    if ((bits & 0xFF000000u) == 0x80000000u) {
        const std::uint32_t index = bits & 0x00FFFFFFu;
        return index < kSystemColours.size() ? QColor(QRgb(kSystemColours[index])) : QColor(Qt::black);
    }
    if (value == kWindowsColourNone)
        return QColor(Qt::transparent);
    if (value == kWindowsColourDefault)
        return QColor(Qt::black);
    // Example: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    return QColor(int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF));
}

std::int32_t windowsColour(const QColor& colour, std::optional<std::int32_t> base)
{
    // Returning base when it already shows this colour keeps system colour indexes and the none
    // and default values through an edit that changed nothing.
    if (base && colourFromWindows(*base) == colour)
        return *base;
    const QColor rgb = colour.toRgb();
    // Alpha is dropped, and the high byte is always 0.
    return std::int32_t(std::uint32_t(rgb.red()) | std::uint32_t(rgb.green()) << 8 | std::uint32_t(rgb.blue()) << 16);
}
