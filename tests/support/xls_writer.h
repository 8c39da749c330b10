#pragma once

// Old-format workbooks for the tests of the .xls reader, made here rather than kept as binaries: one sheet of an
// Excel 5/95 workbook (BIFF5 records) in a compound document, its 8-bit texts in the workbook's code page. Plain
// functions over bytes; any thread.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// A calendar day, written as a number in a cell whose format is a date (days counted from 1899-12-30): the built-in
// format 14, or the custom format given (such as "yyyy/mm/dd").
struct XlsDate
{
    int year;
    int month;
    int day;
    const char* format = nullptr;
};

// A formula cell as spreadsheet programs store it: its tokens (19.9 * 1.5, whatever the result) and the result last
// computed, a number in the FORMULA record or a text (in the code page's bytes) in the STRING record after it. A
// text result whose STRING record is left out (stored false) is a formula without its result; date puts the cell
// under the built-in date format 14.
struct XlsFormula
{
    std::variant<double, std::string> result;
    bool stored = true;
    bool date = false;
};

// A cell's value: a text already in the code page's bytes (a LABEL record), a number (a NUMBER record), a date or
// a formula.
using XlsValue = std::variant<std::string, double, XlsDate, XlsFormula>;

// A cell of the sheet, rows and columns from 0.
struct XlsCell
{
    uint16_t row;
    uint16_t col;
    XlsValue value;
};

// The workbook stream: globals with CODEPAGE, DATEMODE (1900, or 1904: dates then count from 1904-01-01), a font,
// the custom number formats of the dates, a general cell format, one for each date format and the sheet "Sheet1",
// then that sheet's cells in row order.
std::string biff5Workbook(uint16_t codePage, const std::vector<XlsCell>& cells, bool date1904 = false);

// A compound document (version 3, 512-byte sectors) whose root holds the one stream streamName (ASCII). A stream
// shorter than 4096 bytes lives in the mini stream, as the format requires. REQUIRES: stream under 6 MB (the FAT
// sectors the header lists).
std::string compoundDocument(const std::string& streamName, const std::string& stream);

// An entry of a compound document's directory: a storage (type 1) or a stream (type 2), its siblings and first
// child by their places in the directory (kCompoundNoEntry for none). Entry 0 is the root storage.
inline constexpr uint32_t kCompoundNoEntry = 0xFFFFFFFF;
struct CompoundEntry
{
    CompoundEntry(std::string entryName, uint8_t entryType) : name(std::move(entryName)), type(entryType) {}

    std::string name;
    uint8_t type = 2;
    uint32_t left = kCompoundNoEntry;
    uint32_t right = kCompoundNoEntry;
    uint32_t child = kCompoundNoEntry;
    std::string stream;
};

// A compound document of these entries in this order, every stream in the mini stream. REQUIRES: each stream under
// 4096 bytes, and 8 KB of them at most.
std::string compoundDocument(const std::vector<CompoundEntry>& entries);

// The workbook of cells in its compound document ("Book", as Excel 5/95 names it) written to path; false when
// the file could not be written.
bool writeBiff5Xls(const std::string& path, uint16_t codePage, const std::vector<XlsCell>& cells,
                   bool date1904 = false);
