#pragma once
// The texts a workbook's number cells read as, and the refusal of a formula with no stored result: one rule for the
// .xlsx and the .xls readers (defined in platform/spreadsheet.cpp).

#include <QString>

#include <optional>

enum class SheetDateKind { date, dateTime, time };

// What a number under the number format id shows, a date or time or none (nullopt): by its code when the workbook
// names one, else as the built-in format id.
std::optional<SheetDateKind> sheetFormatKind(int id, const QString& code);

// A number as spreadsheet programs show it in the general format: 15 significant digits, then the shortest decimal
// text, without an exponent but for magnitudes no one types in full.
QString sheetNumberText(double value);
// Whether sheetNumberText rounds value (it shows more than 15 significant digits).
bool sheetNumberRounded(double value);
// Sorts numbers by their cells, the last given for a cell kept (a cell written again).
void sortExactNumbers(std::vector<SheetExactNumber>& numbers);

// A day number as "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" or "HH:mm:ss"; empty when it is no day a calendar shows.
QString sheetSerialText(double serial, SheetDateKind kind, bool date1904);

// "第 6 列 H 欄: 公式沒有儲存的結果, ...": a formula cell in a kept column whose result was never stored.
QString sheetFormulaWithoutResult(int sheetRow, int col);

// "不是活頁簿檔案, ...": a file that is neither kind of workbook (an .ods, a text file renamed), with what to do.
QString sheetNotWorkbookText();

// "第 6 列 H 欄: 公式的文字結果沒有存在檔案中, ...": an .xls formula cell in a kept column that gives a text the file
// does not hold (the spreadsheet program shows it, having computed it again); saved as .xlsx it holds it.
QString sheetFormulaTextNotStored(int sheetRow, int col);

// "第 1 列 B 欄: 文字超過儲存格的 32767 字": a cell in a kept column whose text is longer than a cell holds.
QString sheetTextTooLong(int sheetRow, int col);

// "活頁簿設有密碼, ...": a workbook encrypted with a password, with what to do.
QString sheetPasswordText();
