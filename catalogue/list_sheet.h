#pragma once

// What the lists with a spreadsheet layout of their own (products, customers) share: the listed records as the
// cells of a sheet; on import, a row's cells read with the first bad cell named by its sheet row and column, the
// lookup records found by name or created, and the "輸入 F6" steps around a screen's row reader: the file asked
// for and read, every row stored inside one edit session, committed only when the whole file went in.
// User-interface thread only; the database is open.

#include "platform/spreadsheet.h"
#include "shop/listed_record.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_insert.h"
#include "shop/zorvo_query.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QProgressBar;
class QWidget;

// The title row, then one row per listed record, each made by rowTexts when the writer reaches it. An export asks
// for its file first, a wait in which another program may remove a listed record or put another under its id:
// keepListed, run after the wait, leaves those rows out, and the writing that follows reads in the same transaction.
class ListSheetCells : public SheetCells
{
public:
    // keyOf: the key of the record now at an id, nothing when none lives there.
    ListSheetCells(QStringList titles, ListedRows rows, std::function<std::optional<ListedKey>(oid_t id)> keyOf,
                   std::function<QStringList(oid_t id, const ListedKey& key)> rowTexts);
    int rowCount() const override { return int(m_rows.ids.size()) + 1; }
    int colCount() const override { return int(m_titles.size()); }
    QString cell(int col, int row) const override;
    // Keeps the rows whose record is still the one listed; returns how many it left out.
    int keepListed();

private:
    QStringList m_titles;
    ListedRows m_rows;
    std::function<std::optional<ListedKey>(oid_t id)> m_keyOf;
    std::function<QStringList(oid_t id, const ListedKey& key)> m_rowTexts;
    mutable int m_cachedRow = -1;
    mutable QStringList m_cached;
};

// The text of cell col of a read row; empty past the row's last cell.
QString sheetCell(const QStringList& row, int col);

// Reads the cells of one sheet row. Each reader returns false after writing the first bad cell's message, naming
// the sheet row and column ("第 5 列 M 欄: ..., 沒有資料被輸入."), into the error given at construction.
class SheetRowReader
{
public:
    // sheetRow counts from 1, as the sheet shows it; error must outlive the reader.
    SheetRowReader(const QStringList& cells, int sheetRow, QString& error);

    QString cell(int col) const { return sheetCell(m_cells, col); }
    // text (the cell of col, as the caller shaped it) in Big5; refused when Big5 lacks a character or, when
    // required, when it is blank.
    bool big5(int col, const QString& text, bool required, std::string& out);
    // The number in the cell ("." as the point whatever the locale); a blank cell is refused as blank. In an import
    // from a file, a number cell whose text rounds it gives the number the file holds.
    bool number(int col, double& out);
    // The same for a 4-byte field: a number it cannot hold is refused ("'1e39' 超出範圍").
    bool floatNumber(int col, float& out);
    // Names the cell with why; returns false.
    bool refuse(int col, const QString& why);

private:
    const QStringList& m_cells;
    int m_sheetRow;
    QString& m_error;
};

// The record of T whose name is the Big5 name; inserted from fresh, with that name, when there is none. The name
// is bound, never pasted into the condition.
template <class T> dbReference<T> namedOrNew(const std::string& name, T fresh)
{
    dbQuery query;
    query = "name=", name.c_str();
    zorvoCursor<T> found;
    if (found.select(query) > 0)
        return found.currentId();
    fresh.name = name.c_str();
    return insertRecord(fresh);
}

// What an import did.
struct SheetImport
{
    int stored = 0;       // the rows stored
    QStringList refusals; // one line per row left out, naming its row (the product import's codes or barcodes on file)
    QString error;        // the import ended there and nothing of it may be kept
};

// Whether a read row has no text in any cell (blanks count as none).
bool sheetRowBlank(const QStringList& cells);

// The walk over the rows of an import: each row after the titles (rows[0]) that is not blank goes to storeRow with
// its sheet row number (row i is sheet row i + 1); storeRow returns whether it stored the row, adds a refusal or
// ends the import by setting result.error. progress, when given, hears each row's index before it is read.
SheetImport
importSheetRows(const std::vector<QStringList>& rows, const std::function<void(int row)>& progress,
                const std::function<bool(const QStringList& cells, int sheetRow, SheetImport& result)>& storeRow);

// The closing message of an import from file: the first twenty refusals and "及其他 n 項" for the rest, then
// "<stored>資料已成功由<file>輸入." and, when rows were refused, "<refused> 筆無法匯入.".
QString sheetImportSummary(const SheetImport& result, const QString& file);

// A screen's row reader: stores rows (rows[0] is the title row; row i is sheet row i + 1) inside the open
// transaction without committing; progress, when given, hears each row's index before it is read.
using SheetRowsImport =
    std::function<SheetImport(const std::vector<QStringList>& rows, const std::function<void(int row)>& progress)>;

// "輸入 F6": asks for an .xlsx or .xls file, reads the first columns of its first sheet (the layout's, columns
// right of them are not kept) and hands the rows to importRows, the hourglass
// shown and progress running meanwhile. A file that cannot be read, or an error of importRows, is shown and
// everything the import wrote is rolled back. Otherwise commits, runs refreshed (the screen refills its filter
// and grid) and shows the summary (sheetImportSummary). Returns whether the import was committed.
bool importSheetFile(QWidget* owner, QProgressBar* progress, int columns, const SheetRowsImport& importRows,
                     const std::function<void()>& refreshed);
