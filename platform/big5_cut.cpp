/*
 * Cuts a Big5 byte array to a byte limit by walking it one character at a time from the start,
 * taking a lead byte followed by a trail byte as one two-byte character.
 */
#include "platform/big5_cut.h"

namespace {

bool isLeadByte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

bool isTrailByte(unsigned char c)
{
    return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE);
}

} // namespace

QByteArray leftBig5(const QByteArray& text, qsizetype maxBytes)
{
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair = end + 1 < text.size() && isLeadByte(static_cast<unsigned char>(text[end])) &&
                          isTrailByte(static_cast<unsigned char>(text[end + 1]));
        const qsizetype width = pair ? 2 : 1;
        // A pair that would cross the limit is dropped whole: with maxBytes 3 and "A" plus two
        // pairs, end stops at 3 because the second pair would reach 5.
        if (end + width > maxBytes)
            break;
        end += width;
    }
    return text.left(end);
}
