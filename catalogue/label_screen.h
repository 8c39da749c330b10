#pragma once
// How the product, customer and employee editors print labels ("列印條碼 F11"): one call opens the label screen
// with the editor's settings file and texts, and writes the file back however the screen was closed.

#include "shop/label_settings.h" // kProductLabelFile, kCustomerLabelFile, kEmployeeLabelFile

#include <QString>

class QWidget;

// Opens TBarCodeForm over owner: its settings from fileName, the shop name (Config's regName) as its first text
// line, line2 and line3 as the other two and code as the barcode's prefix; lays out the preview, shows the screen
// modally, then writes the settings back to fileName and destroys the screen. The editor passes its boxes' texts
// as they stand, saved or not:
//   product:  kProductLabelFile,  the name,                    "價錢: " + the sale price,   the barcode
//   customer: kCustomerLabelFile, "客戶類別: " + the category,  "客戶名稱: " + the name,     the code
//   employee: kEmployeeLabelFile, "員工編號: " + the number,    "員工名稱: " + the name,     the login barcode
// REQUIRES: the database open (its Config record is read inside the thread's transaction; nothing is committed).
void openLabelScreen(QWidget* owner, const QString& fileName, const QString& line2, const QString& line3,
                     const QString& code);
