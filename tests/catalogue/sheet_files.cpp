/*
 * Writes rows of texts, numbers and dates as a workbook file for the import tests, with one writer
 * per format; writeSheetFile removes any old file at the path and picks the writer. The .xlsx
 * writer hands each cell to libxlsxwriter and shares one date format per distinct format string.
 * The .xls writer collects XlsCell records, with texts converted by big5Bytes, and passes them to
 * writeBiff5Xls with code page 950. Both writers skip empty texts, so those cells are absent from
 * the file.
 */
#include "sheet_files.h"

#include "support/record_builder.h"
#include "support/xls_writer.h"

#include <QFile>

#include <map>
#include <string>
#include <xlsxwriter.h>

namespace {

bool writeXlsxFile(const QString& path, const std::vector<SheetRow>& rows)
{
    // workbook_new returns null when it cannot start the workbook; encodeName gives the path in
    // the file system's encoding.
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    if (book == nullptr)
        return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    // Keyed by format string, with "" standing for the built-in date format, so each distinct
    // format adds only one format to the workbook.
    std::map<std::string, lxw_format*> dateFormats;
    auto dateFormat = [&](const SheetDate& date) {
        const std::string key = date.format != nullptr ? date.format : "";
        // operator[] inserts a null entry on first use, which the check below fills; for example,
        // three dates without a format all get one format set to index 14.
        lxw_format*& format = dateFormats[key];
        if (format == nullptr) {
            format = workbook_add_format(book);
            if (date.format != nullptr)
                format_set_num_format(format, date.format);
            else
                format_set_num_format_index(format, 14);
        }
        return format;
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const SheetValue& value = rows[r][c];
            const auto row = lxw_row_t(r);
            const auto col = lxw_col_t(c);
            if (const auto* text = std::get_if<QString>(&value)) {
                // An empty text writes nothing, so the cell stays absent, as the header promises.
                if (!text->isEmpty())
                    worksheet_write_string(sheet, row, col, text->toUtf8().constData(), nullptr);
            } else if (const auto* number = std::get_if<double>(&value)) {
                worksheet_write_number(sheet, row, col, *number, nullptr);
            } else {
                const auto& date = std::get<SheetDate>(value);
                // The time fields are zero, so the cell holds only the day.
                lxw_datetime day{date.year, date.month, date.day, 0, 0, 0};
                worksheet_write_datetime(sheet, row, col, &day, dateFormat(date));
            }
        }
    }
    // The file is written when the workbook closes; false when closing reports an error.
    return workbook_close(book) == LXW_NO_ERROR;
}

bool writeXlsFile(const QString& path, const std::vector<SheetRow>& rows)
{
    std::vector<XlsCell> cells;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const SheetValue& value = rows[r][c];
            // Row and column are kept as 16-bit numbers; the 0.0 is replaced by whichever branch
            // below matches.
            XlsCell cell{uint16_t(r), uint16_t(c), 0.0};
            if (const auto* text = std::get_if<QString>(&value)) {
                // Skipped before push_back, so an empty text becomes no cell at all.
                if (text->isEmpty())
                    continue;
                cell.value = big5Bytes(*text);
            } else if (const auto* number = std::get_if<double>(&value)) {
                cell.value = *number;
            } else {
                const auto& date = std::get<SheetDate>(value);
                cell.value = XlsDate{date.year, date.month, date.day, date.format};
            }
            cells.push_back(cell);
        }
    }
    // Code page 950 is recorded for the texts that big5Bytes produced above.
    return writeBiff5Xls(path.toStdString(), 950, cells);
}

} // namespace

SheetRow textRow(const QStringList& texts)
{
    // Each string becomes the QString alternative of SheetValue, empty ones included; the writers
    // drop those later.
    return SheetRow(texts.begin(), texts.end());
}

bool writeSheetFile(const QString& path, SheetFormat format, const std::vector<SheetRow>& rows)
{
    // Removes any file left from an earlier run first; if there is no file, the failed removal is
    // ignored.
    QFile::remove(path);
    // Any format other than xlsx goes to the .xls writer.
    return format == SheetFormat::xlsx ? writeXlsxFile(path, rows) : writeXlsFile(path, rows);
}

const char* extensionOf(SheetFormat format)
{
    return format == SheetFormat::xlsx ? "xlsx" : "xls";
}
