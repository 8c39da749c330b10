#pragma once
// The .xls child's reading of a workbook: the compound document, the globals (date system, code page, number
// formats, cell formats, the shared strings with their CONTINUE records) and the first sheet's cells, all from the
// records themselves. Plain functions over bytes, no Qt; every loop is bounded by the bytes it walks.
//
// A formula cell comes as its stored result. Spreadsheet programs store a text result in a STRING record after the
// FORMULA; LibreOffice stores the number 0 and no STRING for it. So a formula whose stored result is a number is
// looked at by its own tokens: one that gives a text (its last token a string constant, a concatenation, a text
// function, or a reference to a text cell), and one that may give a text (a lookup, a name, another sheet's cell,
// a formula not read yet, IF or CHOOSE with such a branch) when its number is 0 and the workbook holds no STRING
// record, is read as its text when the tokens hold it whole (string constants, references to text cells, & and
// CONCATENATE), and is otherwise a cell whose text the file lacks (textNotStored), as is a text result without its
// STRING record. In a workbook whose writer keeps its texts, a 0 that may stand for a text is the number 0.

#include <cstdint>
#include <map>
#include <string>

// A cell's place as one key: row * 256 + col.
inline uint32_t xlsCellKey(uint32_t row, uint32_t col)
{
    return row * 256 + col;
}

// A cell's value: a text in UTF-8 (a boolean as "1" or "0", an error as its name), or a number with its format.
struct XlsCellValue
{
    bool isText = false;
    double number = 0;
    std::string text;
    uint16_t format = 0;    // a number's format, by its cell format (0 the general one)
    std::string formatCode; // its code as a FORMAT record gives it, in UTF-8; empty for a built-in one unnamed
};

// A formula cell in a kept column whose text is not read: one the file does not hold, or one its tokens build
// longer than a cell holds.
enum class XlsCellFault { none, textNotStored, textTooLong };

struct XlsSheetRecords
{
    bool damaged = false;   // the compound document or the records do not hold together
    bool noSheet = false;   // the globals hold together and name no sheet
    bool encrypted = false; // the workbook is encrypted with a password (a FILEPASS record)
    bool date1904 = false;
    std::map<uint32_t, XlsCellValue> cells;  // by xlsCellKey, in the columns kept, not empty
    XlsCellFault fault = XlsCellFault::none; // the first faulty cell, if any
    uint32_t faultRow = 0;
    uint32_t faultCol = 0;
};

// The most characters a cell's text holds.
inline constexpr size_t kXlsMaxCharacters = 32767;

// What a compound document holds: its workbook stream, no workbook, an encrypted .xlsx, or damage.
enum class XlsStream { found, none, encrypted, damaged };

// The workbook stream among the root storage's children ("Workbook", or "Book" for Excel 5/95, whichever the
// directory names first; an embedded object's storage may hold one of its own, which is not the file's).
XlsStream xlsWorkbookStream(const std::string& file, std::string& stream);

// Walks the globals and the first sheet of a workbook stream: the cells in columns below columns. A text stored over
// kXlsMaxCharacters, holding U+0000 or a lone surrogate, a shared string index past the table, a STRING record that
// does not hold together: damaged.
XlsSheetRecords xlsSheetRecords(const std::string& stream, uint32_t columns);
