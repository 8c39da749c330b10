#pragma once

#include <QSizeF>
#include <QString>

// Reading back a PDF the program wrote, through poppler's command-line tools (poppler-utils).

// The text of the PDF at path as `pdftotext -layout` gives it, pages in order; empty when the tool fails.
QString pdfLayoutText(const QString& path);

// The size of page (from 1) of the PDF in millimetres; empty when the tool fails or there is no such page.
QSizeF pdfPageSize(const QString& path, int page);

// The number of pages of the PDF; 0 when the tool fails.
int pdfPageCount(const QString& path);
