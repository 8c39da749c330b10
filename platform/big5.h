#pragma once
// The one conversion between the stored Big5 texts (code page 950) and the screens' Unicode,
// and the byte-level operations on Big5 texts.
//
// A Big5 character is one byte below 0x80 or two bytes: a lead byte 0x81-0xFE and a trail
// byte 0x40-0x7E or 0xA1-0xFE.  A trail byte can look like ASCII ("許" is B3 5C, a backslash),
// so Big5 bytes are only ever walked character by character from the start, never searched
// for ASCII bytes.  A character code page 950 cannot hold is reported, never replaced.
// Every function is safe on any thread.

#include <QString>
#include <QStringView>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A byte no stored text holds: encoding refuses it, so that searches can use it as their escape character.
inline constexpr char kUnstorableByte = '\x01';

// The Big5 bytes of a text, or where the first character code page 950 cannot hold stands.
struct Big5Result
{
    std::string bytes; // the whole text in Big5 when ok, else empty
    bool ok = true;
    char32_t badCharacter = 0; // the first character without a Big5 code (a lone surrogate as itself)
    std::size_t badIndex = 0;  // its position in characters from 0 (a surrogate pair counts once)
    std::size_t badOffset = 0; // its position in the input's own units: QChar for a QString
                               // (ready for QLineEdit::setSelection), bytes for UTF-8
};

// `text` in Big5; a character code page 950 lacks (emoji, simplified-only characters) makes ok
// false and names that character.  Throws std::runtime_error only when the system lacks CP950.
[[nodiscard]] Big5Result toBig5(QStringView text);
// The same for UTF-8 input (imported files); a byte sequence that is not UTF-8 is reported as
// the character U+FFFD at its offset.
[[nodiscard]] Big5Result utf8ToBig5(std::string_view utf8);

// The message a screen shows when it refuses a text: which character, at which position.
// REQUIRES: !result.ok.
QString big5RefusalText(const Big5Result& result);

// Stored Big5 bytes as Unicode for the screens.  A byte or byte pair that is no character of
// code page 950 (damaged data, a lead byte cut off at the end) shows as U+FFFD; the rest of
// the text is kept.
QString fromBig5(std::string_view big5);
std::string big5ToUtf8(std::string_view big5);

// Byte-level operations.  "Character" below means a Big5 character as above; a lead byte that
// is not followed by a trail byte counts as a character of one byte.
constexpr bool isBig5LeadByte(unsigned char b)
{
    return b >= 0x81 && b <= 0xFE;
}
constexpr bool isBig5TrailByte(unsigned char b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
}

// The length in bytes (1 or 2) of the character starting at `pos`.  REQUIRES: pos < text.size()
// and pos is the start of a character.
std::size_t big5CharLength(std::string_view text, std::size_t pos);

// The number of characters of `text`.
std::size_t big5CharCount(std::string_view text);

// True when `pos` (0 to text.size()) is the start of a character or the end of the text.
bool isBig5Boundary(std::string_view text, std::size_t pos);

// The longest start of `text` of at most `maxBytes` bytes that ends between two characters,
// for fixed-width fields such as the pole display's line.
std::string_view cutBig5(std::string_view text, std::size_t maxBytes);

// A name in rows of at most `width` bytes, as the roll receipt prints product names: while the
// rest is longer than `width`, a row ends at a blank right after its `width` bytes or at the
// last blank within them, that blank being dropped; without a blank, at the last character
// boundary within `width` bytes.  A row never splits a character; a character wider than
// `width` (width 1) takes a row of its own.  Returns the rows, which point into `text`.
// REQUIRES: width >= 1.
std::vector<std::string_view> wrapBig5(std::string_view text, std::size_t width);
