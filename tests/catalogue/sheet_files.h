#pragma once

// Workbooks for the import tests, in both formats the import reads: rows of texts, numbers and date-styled
// numbers written as the first sheet of an .xlsx (as a spreadsheet program saves it: shared strings, number cells,
// cell styles) or of an old .xls (texts in code page 950).

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

enum class SheetFormat { xlsx, xls };

// A day in a number cell styled as a date: the built-in date format 14, or the custom format given.
struct SheetDate
{
    int year;
    int month;
    int day;
    const char* format = nullptr;
};

using SheetValue = std::variant<QString, double, SheetDate>;
using SheetRow = std::vector<SheetValue>;

// The row of texts, empty texts included (they are left out of the file).
SheetRow textRow(const QStringList& texts);

// Writes rows (row 0 is sheet row 1) to path in format; empty texts are no cells. False when it could not.
bool writeSheetFile(const QString& path, SheetFormat format, const std::vector<SheetRow>& rows);

// "xlsx" or "xls", for file names and traces.
const char* extensionOf(SheetFormat format);
