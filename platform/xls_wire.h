#pragma once
// What the .xls reader's child program (zorvo-xls-reader) says on its standard output, and what its parent
// (platform/xls_reader) accepts of it. No Qt: the child links only the C++ library.
//
// All numbers little-endian. The answer is kMagic, then records, each one tag byte:
//   'h' the workbook, once before any cell: one byte, 1 when it counts days from 1904;
//   'c' a cell:    row u32 (from 0), col u16 (from 0), kind u8, then for Kind::text a length u32 and that many
//                  bytes of UTF-8; for Kind::formatted its number format u16, the format's code (a length u32 and
//                  that many bytes of UTF-8, none for a built-in format unnamed) and an IEEE double's 8 bytes; for
//                  every other kind the 8 bytes of a double;
//   'r' a refusal: code u8 (Refusal), row u32, col u16 (the cell the refusal names, else 0), and nothing after;
//   'e' the end:   the number of cells said, u32, and nothing after.
// Cells come in order of row, then column, each once, only in the columns asked for and only when not empty.

#include <cstdint>

namespace xlsWire {

inline constexpr char kMagic[4] = {'Z', 'X', 'L', '1'};

enum class Tag : uint8_t { workbook = 'h', cell = 'c', refusal = 'r', end = 'e' };

// A cell's kind. The child says every number with its number format (formatted), which the parent reads as the
// .xlsx reader reads a style's; number, date, dateTime and time (the raw number under a kind already told) are
// still taken.
enum class Kind : uint8_t { text = 1, number = 2, date = 3, dateTime = 4, time = 5, formatted = 6 };

enum class Refusal : uint8_t {
    notWorkbook = 1,   // a compound document without a workbook stream
    damaged = 2,       // the records do not hold together
    noSheet = 3,       // a workbook without a worksheet
    outOfMemory = 4,   // the child's memory limit was reached
    textNotStored = 5, // a formula cell in a kept column gives a text the file does not hold (the cell is named)
    encrypted = 6,     // a workbook, or an .xlsx in a compound document, encrypted with a password
    textTooLong = 7,   // a formula cell in a kept column builds a text longer than a cell holds (the cell is named)
};

// An old workbook's sheet: 65,536 rows of 256 columns. A cell holds at most 32,767 characters, three bytes each at
// most in UTF-8 (a character outside the BMP takes two).
inline constexpr uint32_t kMaxRows = 65536;
inline constexpr uint32_t kMaxCols = 256;
inline constexpr uint32_t kMaxTextBytes = 32767 * 3;
inline constexpr uint32_t kMaxFormatBytes = 255 * 3;

// The child's own limits: address space and processor time. The parent waits kWallSeconds at most.
inline constexpr unsigned long long kMemoryBytes = 512ULL << 20;
inline constexpr unsigned kCpuSeconds = 20;
inline constexpr int kWallSeconds = 40;

} // namespace xlsWire
