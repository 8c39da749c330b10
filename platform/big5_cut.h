#pragma once

#include <QByteArray>

// The longest start of a Big5 text that fits in maxBytes without splitting a double-byte character. A lead
// byte 0x81-0xFE followed by a trail byte 0x40-0x7E or 0xA1-0xFE is one character; any other byte stands alone.
QByteArray leftBig5(const QByteArray& text, qsizetype maxBytes);
