#pragma once
// The print preview's other exports of a grid: comma-separated text, an HTML table and an OpenDocument text, all
// UTF-8, each written through a temporary file (replaceFile) so a failure leaves the old file as it was.

#include "platform/file_replace.h"

class QString;
class SheetCells;

// RFC 4180: fields with a comma, quote or line break quoted, quotes doubled, lines ended by CR LF. A cell that
// starts with "=", "+", "@", a tab or a carriage return gets an apostrophe before it, so no spreadsheet takes it
// as a formula.
FileStatus writeCsv(const QString& path, const SheetCells& cells);
// One table, row 0 as its heading cells; & < > and " escaped.
FileStatus writeHtml(const QString& path, const SheetCells& cells);
// One table in a text document (.odt).
FileStatus writeOdt(const QString& path, const SheetCells& cells);

// One CSV field as writeCsv writes it.
QString csvField(const QString& text);
