#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

// Reading back a PDF the program wrote, through poppler's command-line tools (poppler-utils), and the barcodes
// on its pages through zbar's (zbar-tools).

// The text of the PDF at path as `pdftotext -layout` gives it, pages in order; empty when the tool fails.
QString pdfLayoutText(const QString& path);

// The size of page (from 1) of the PDF in millimetres; empty when the tool fails or there is no such page.
QSizeF pdfPageSize(const QString& path, int page);

// The number of pages of the PDF; 0 when the tool fails.
int pdfPageCount(const QString& path);

// The barcodes zbarimg reads on each page of the PDF, rendered by pdftoppm at dpi, each as zbar's symbology name,
// ":" and the data ("EAN-13:1234567890128"); one list per page, empty when a tool fails.
std::vector<QStringList> pdfBarcodes(const QString& path, int dpi = 300);
