#pragma once
// The fonts stored in the receipt setup records: the 60 bytes of the Windows font record (LOGFONTA), read and
// written field by field with its face name in Big5, and the QFont they stand for (platform/font.h).
//
// Layout, little-endian: height, width, escapement, orientation, weight (4 bytes each); italic, underline,
// strike-out, character set, output precision, clip precision, quality, pitch and family (1 byte each); the
// face name in 32 bytes, ended by a zero byte. Safe on any thread; the QFont functions on the user-interface
// thread only.

#include "engine/db_array.h"
#include "engine/db_types.h"
#include "platform/font.h"

#include <QFont>

#include <optional>
#include <string>
#include <string_view>

constexpr std::size_t kLogFontBytes = 60;
constexpr std::size_t kLogFontFaceBytes = 32; // the face name and its ending zero byte

// The record's fields; nullopt unless bytes holds exactly 60 bytes. A face name without its zero byte ends at
// the record's end; bytes that are no Big5 character show as U+FFFD.
std::optional<LogFont> decodeLogFont(std::string_view bytes);

// The 60 bytes of the record. A face longer than 31 bytes in Big5 is cut there, never inside a character.
// nullopt when the face holds a character Big5 lacks.
std::optional<std::string> encodeLogFont(const LogFont& logFont);

// The stored bytes of a record's font field as a byte view.
std::string_view fontBytes(const dbArray<int1>& field);

// The font a record's font field stands for; fallback when the field does not hold 60 bytes.
QFont storedFont(const dbArray<int1>& field, const LogFont& fallback);

// Writes the record of logFont into a font field. Returns false, leaving the field alone, when the face holds a
// character Big5 lacks.
[[nodiscard]] bool storeLogFont(dbArray<int1>& field, const LogFont& logFont);

// Writes font into a record's font field, keeping the stored fields a QFont does not hold (character set,
// precisions, a cell height the font still shows; see logFontFromFont). A field that is not 60 bytes counts
// as a new regular Big5 font. Returns false, leaving the field alone, when the face holds a character Big5
// lacks.
[[nodiscard]] bool storeFont(dbArray<int1>& field, const QFont& font);
