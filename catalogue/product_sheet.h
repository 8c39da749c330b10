#pragma once

// The product list's spreadsheet layout, written by "輸出 F5" and read by "輸入 F6": one sheet, the ten titles in
// row 1 (A to J: 類別 編號 條碼 名稱 單位 總存量 成本 售價 佣金 形容), one product a row. A file exported from one shop
// imports into another, creating the categories and units it names. Functions over plain rows; the database
// must be open. User-interface thread only.

#include "catalogue/list_sheet.h"
#include "shop/records.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The ten titles of row 1.
QStringList productSheetTitles();

// The ten texts of the product with record id id, as the export writes them.
QStringList productSheetRow(oid_t id);

using ProductImport = SheetImport;

// Stores the products of rows (rows[0] is the title row; row i is sheet row i + 1) inside the open transaction,
// without committing: a new category gets an empty prefix and count 1; a new product minimum price 0, bound 0,
// saleable, no tiers, the stock as opening and current stock. Blank rows are skipped. A row whose code or
// non-empty barcode (upper-cased) is on file, or earlier in rows, is refused, named by its row, and creates
// nothing. A cell that is not a number where one is needed, a blank category, code, name, unit or number, or a
// character Big5 lacks ends the import with error naming its sheet row and column; the caller then rolls back.
// progress, when given, hears each row's index before it is read.
ProductImport importProductRows(const std::vector<QStringList>& rows,
                                const std::function<void(int row)>& progress = {});
