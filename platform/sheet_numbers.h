#pragma once
// The texts a workbook's number cells read as, one rule for the .xlsx and the .xls readers (defined in
// platform/spreadsheet.cpp).

#include <QString>

#include <optional>

enum class SheetDateKind { date, dateTime, time };

// What a number under the number format id shows, a date or time or none (nullopt): by its code when the workbook
// names one, else as the built-in format id.
std::optional<SheetDateKind> sheetFormatKind(int id, const QString& code);

// A number as its shortest decimal text, without an exponent but for magnitudes no one types in full.
QString sheetNumberText(double value);

// A day number as "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" or "HH:mm:ss"; empty when it is no day a calendar shows.
QString sheetSerialText(double serial, SheetDateKind kind, bool date1904);
