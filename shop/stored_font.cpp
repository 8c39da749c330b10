/*
 * Converts between the fixed 60-byte font record and LogFont, field by field at fixed offsets, and
 * between a record's font field and QFont. decodeLogFont and encodeLogFont work on plain bytes,
 * and fontBytes views a dbArray field as those bytes. storedFont and storeFont add the QFont
 * conversion on top. storeFont decodes the current field first and uses it as the base, so the
 * fields a QFont lacks survive the rewrite.
 */
#include "shop/stored_font.h"

#include "platform/big5.h"
#include "shop/little_endian.h"

#include <cstdint>
#include <cstring>

namespace {

// Offsets of the fields in the stored record.
constexpr std::size_t kHeightAt = 0;
constexpr std::size_t kWidthAt = 4;
constexpr std::size_t kEscapementAt = 8;
constexpr std::size_t kOrientationAt = 12;
constexpr std::size_t kWeightAt = 16;
constexpr std::size_t kItalicAt = 20;
constexpr std::size_t kUnderlineAt = 21;
constexpr std::size_t kStrikeOutAt = 22;
constexpr std::size_t kCharSetAt = 23;
constexpr std::size_t kOutPrecisionAt = 24;
constexpr std::size_t kClipPrecisionAt = 25;
constexpr std::size_t kQualityAt = 26;
constexpr std::size_t kPitchAndFamilyAt = 27;
constexpr std::size_t kFaceAt = 28;
// Five 4-byte fields and eight 1-byte fields take 5×4 + 8 = 28 bytes, and 28 + 32 = 60, so the
// face runs exactly to the record's end.
static_assert(kFaceAt + kLogFontFaceBytes == kLogFontBytes);

std::uint8_t readByte(std::string_view bytes, std::size_t at)
{
    // The cast to uint8_t turns bytes above 127 into 128–255 rather than negative char values.
    return static_cast<std::uint8_t>(bytes[at]);
}

} // namespace

std::optional<LogFont> decodeLogFont(std::string_view bytes)
{
    if (bytes.size() != kLogFontBytes)
        return std::nullopt;
    LogFont font;
    font.height = readLittleEndian<std::int32_t>(bytes, kHeightAt);
    font.width = readLittleEndian<std::int32_t>(bytes, kWidthAt);
    font.escapement = readLittleEndian<std::int32_t>(bytes, kEscapementAt);
    font.orientation = readLittleEndian<std::int32_t>(bytes, kOrientationAt);
    font.weight = readLittleEndian<std::int32_t>(bytes, kWeightAt);
    font.italic = readByte(bytes, kItalicAt);
    font.underline = readByte(bytes, kUnderlineAt);
    font.strikeOut = readByte(bytes, kStrikeOutAt);
    font.charSet = readByte(bytes, kCharSetAt);
    font.outPrecision = readByte(bytes, kOutPrecisionAt);
    font.clipPrecision = readByte(bytes, kClipPrecisionAt);
    font.quality = readByte(bytes, kQualityAt);
    font.pitchAndFamily = readByte(bytes, kPitchAndFamilyAt);
    const std::string_view face = bytes.substr(kFaceAt, kLogFontFaceBytes);
    // When there is no zero byte, find returns npos and substr(0, npos) keeps all 32 bytes.
    font.faceName = fromBig5(face.substr(0, face.find('\0')));
    return font;
}

std::optional<std::string> encodeLogFont(const LogFont& logFont)
{
    const Big5Result face = toBig5(logFont.faceName);
    if (!face.ok)
        return std::nullopt;
    // The buffer is zero-filled first, so the face's unused tail and its ending zero need no
    // separate write.
    std::string bytes(kLogFontBytes, '\0');
    writeLittleEndian(bytes, kHeightAt, logFont.height);
    writeLittleEndian(bytes, kWidthAt, logFont.width);
    writeLittleEndian(bytes, kEscapementAt, logFont.escapement);
    writeLittleEndian(bytes, kOrientationAt, logFont.orientation);
    writeLittleEndian(bytes, kWeightAt, logFont.weight);
    bytes[kItalicAt] = char(logFont.italic);
    bytes[kUnderlineAt] = char(logFont.underline);
    bytes[kStrikeOutAt] = char(logFont.strikeOut);
    bytes[kCharSetAt] = char(logFont.charSet);
    bytes[kOutPrecisionAt] = char(logFont.outPrecision);
    bytes[kClipPrecisionAt] = char(logFont.clipPrecision);
    bytes[kQualityAt] = char(logFont.quality);
    bytes[kPitchAndFamilyAt] = char(logFont.pitchAndFamily);
    // The name is limited to 31 bytes, so byte 59 always keeps the zero from the fill as the
    // terminator.
    const std::string_view name = cutBig5(face.bytes, kLogFontFaceBytes - 1);
    // The count replaced equals name.size(), so the bytes are overwritten in place and the string
    // stays 60 bytes long.
    bytes.replace(kFaceAt, name.size(), name);
    return bytes;
}

std::string_view fontBytes(const dbArray<int1>& field)
{
    return {reinterpret_cast<const char*>(field.get()), field.length()};
}

QFont storedFont(const dbArray<int1>& field, const LogFont& fallback)
{
    return fontFromLogFont(decodeLogFont(fontBytes(field)).value_or(fallback));
}

bool storeLogFont(dbArray<int1>& field, const LogFont& logFont)
{
    const std::optional<std::string> bytes = encodeLogFont(logFont);
    if (!bytes)
        return false;
    // The field is assigned only after encoding succeeded, so a refused face leaves the old bytes
    // untouched.
    field.assign(reinterpret_cast<const int1*>(bytes->data()), bytes->size());
    return true;
}

bool storeFont(dbArray<int1>& field, const QFont& font)
{
    const LogFont base = decodeLogFont(fontBytes(field)).value_or(LogFont{});
    return storeLogFont(field, logFontFromFont(font, base));
}
