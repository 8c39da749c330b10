#pragma once
// What the .xls child reads of a workbook's records itself, beside the library: the date system, the stored
// results of formula cells (which the library leaves empty) and the raw numbers of cells the library gives as
// dates. Plain functions over bytes, no Qt; every loop is bounded by the bytes it walks.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

// A cell's place as one key: row * 256 + col.
inline uint32_t xlsCellKey(uint32_t row, uint32_t col)
{
    return row * 256 + col;
}

// A formula cell's stored result: a number, or a text in UTF-8 (a boolean as "1" or "0", an error as its name).
struct XlsFormulaResult
{
    bool isText = false;
    double number = 0;
    std::string text;
    uint16_t format = 0;    // a number's format, by its cell format (0 the general one)
    std::string formatCode; // its code as a FORMAT record gives it, in UTF-8; empty for a built-in one unnamed
};

struct XlsSheetRecords
{
    bool damaged = false; // the compound document or the records do not hold together
    bool noSheet = false; // the globals hold together and name no sheet
    bool date1904 = false;
    std::map<uint32_t, XlsFormulaResult> formulas; // by xlsCellKey, in the columns kept
    std::unordered_map<uint32_t, double> numbers;  // the cells asked for, by xlsCellKey
    bool resultMissing = false;                    // a formula in a kept column stores no result:
    uint32_t missingRow = 0;                       // the first such cell
    uint32_t missingCol = 0;
};

// The workbook stream of a compound document ("Workbook", or "Book" for Excel 5/95, whichever the directory names
// first); false when the document does not hold together or has no such stream (noStream then says which).
bool xlsWorkbookStream(const std::string& file, std::string& stream, bool& noStream);

// Walks the globals and the first sheet of a workbook stream: formula results in columns below columns, and the
// raw number of each cell in wanted.
XlsSheetRecords xlsSheetRecords(const std::string& stream, uint32_t columns,
                                const std::unordered_set<uint32_t>& wanted);
