#pragma once

// The customer list's spreadsheet layout, written by "輸出 F5" and read by "輸入 F6": one sheet, the fifteen titles
// in row 1 (A to O: 類別 編號 名稱 地址一 地址二 地址三 地址四 電話 傳真 聯絡人 電郵 網址 總值分 備註 到期日期), one
// customer a row. A file exported from one shop imports into another, creating the categories it names. Functions
// over plain rows; the database must be open. User-interface thread only.

#include "catalogue/list_sheet.h"
#include "shop/records.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The fifteen titles of row 1.
QStringList customerSheetTitles();

// The fifteen texts of the customer with record id id, as the export writes them.
QStringList customerSheetRow(oid_t id);

// The expiry as the sheet holds it: "yyyy/MM/dd" of its local date, whatever the locale, so a file reads back
// anywhere. The time of day is not written.
QString expiryText(dbDateTime expiry);
// An expiry cell at 00:00 local time of its day (or at the time an ISO text gives): "yyyy/MM/dd", ISO
// "yyyy-MM-dd" (with " HH:mm:ss" or not: what the reader gives for a date cell), or the locale's short date with a
// four-digit year. Nothing for any other text, a two-digit year, or a day a stamp cannot hold.
std::optional<dbDateTime> readExpiry(const QString& text, const QLocale& locale = QLocale());
// The moment an expiry cell gives as readExpiry reads it, whether a stamp holds it or not.
std::optional<QDateTime> expiryMoment(const QString& text, const QLocale& locale);

// Stores the customers of rows (rows[0] is the title row; row i is sheet row i + 1) inside the open transaction,
// without committing, blank rows skipped: a category not on file is created with an empty prefix and count 1, no
// discount and no expiry; no count is raised and no customer is blocked. A code on file or earlier in rows
// ("第 n 列 B 欄: 客戶編號 'c' 已存在, 匯入失敗."), a blank category, code, name, total or expiry, a total or expiry
// that does not read, or a character Big5 lacks ends the import with error naming the sheet row and column; the
// caller then rolls back. progress, when given, hears each row's index before it is read.
SheetImport importCustomerRows(const std::vector<QStringList>& rows, const std::function<void(int row)>& progress = {});
