/*
 * Implements the sheet side of the lists' export and import. ListSheetCells gives an export writer
 * the titles and each listed record's texts on demand. SheetRowReader turns one row's cells into
 * field values or a named refusal, and importSheetRows walks the rows. importSheetFile wraps that
 * walk in one transaction that is committed only when no error ended it. During the walk,
 * importedSheet points at the sheet read, so number can take a cell's exact stored value.
 */
#include "catalogue/list_sheet.h"

#include "catalogue/grid_list_form.h"
#include "platform/big5.h"
#include "platform/dialogs.h"
#include "platform/spreadsheet.h"
#include "platform/wait_cursor.h"
#include "shop/field_number.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"

#include <QProgressBar>

namespace {

// The sheet being imported, while importSheetFile hands its rows on: a number cell's exact value, where its text
// rounds it, is what a number field takes.
thread_local const SheetReadResult* importedSheet = nullptr;

// Points importedSheet at a sheet for the scope's life and clears it on exit, so no number read
// outside an import reaches a sheet already gone; copying is deleted so one scope alone clears it.
class ImportedSheetScope
{
public:
    explicit ImportedSheetScope(const SheetReadResult& sheet) { importedSheet = &sheet; }
    ~ImportedSheetScope() { importedSheet = nullptr; }
    ImportedSheetScope(const ImportedSheetScope&) = delete;
    ImportedSheetScope& operator=(const ImportedSheetScope&) = delete;
};

} // namespace

ListSheetCells::ListSheetCells(QStringList titles, ListedRows rows,
                               std::function<std::optional<ListedKey>(oid_t id)> keyOf,
                               std::function<QStringList(oid_t id, const ListedKey& key)> rowTexts)
    : m_titles(std::move(titles)), m_rows(std::move(rows)), m_keyOf(std::move(keyOf)), m_rowTexts(std::move(rowTexts))
{}

// The writer asks a row's cells one after another: the row is made once.
QString ListSheetCells::cell(int col, int row) const
{
    // Row 0 is the title row, and data row r is m_rows entry r - 1; m_cachedRow = -1 forces the
    // next call to rebuild.
    if (row != m_cachedRow) {
        m_cached = row == 0 ? m_titles : m_rowTexts(m_rows.ids[size_t(row - 1)], m_rows.keys[size_t(row - 1)]);
        m_cachedRow = row;
    }
    // Past the row's last text, value gives an empty string rather than failing.
    return m_cached.value(col);
}

int ListSheetCells::keepListed()
{
    ListedRows kept;
    for (size_t i = 0; i < m_rows.ids.size(); ++i) {
        // Compares optionals: a removed record (nothing) or a different key under the same id
        // fails, and the row is dropped.
        if (m_keyOf(m_rows.ids[i]) == std::optional(m_rows.keys[i])) {
            kept.ids.push_back(m_rows.ids[i]);
            kept.keys.push_back(m_rows.keys[i]);
        }
    }
    const int leftOut = int(m_rows.ids.size() - kept.ids.size());
    m_rows = std::move(kept);
    // The kept rows shift down, so the cached texts may belong to another row now.
    m_cachedRow = -1;
    return leftOut;
}

QString sheetCell(const QStringList& row, int col)
{
    return col < row.size() ? row[col] : QString();
}

SheetRowReader::SheetRowReader(const QStringList& cells, int sheetRow, QString& error)
    : m_cells(cells), m_sheetRow(sheetRow), m_error(error)
{}

bool SheetRowReader::refuse(int col, const QString& why)
{
    m_error = sheetCellName(m_sheetRow, col) + why + QStringLiteral(", 沒有資料被輸入.");
    return false;
}

bool SheetRowReader::big5(int col, const QString& text, bool required, std::string& out)
{
    if (required && trimBlanks(text).isEmpty())
        return refuse(col, QStringLiteral("空白"));
    const Big5Result result = toBig5(text);
    if (!result.ok)
        return refuse(col, big5RefusalText(result));
    out = result.bytes;
    return true;
}

bool SheetRowReader::number(int col, double& out)
{
    if (trimBlanks(cell(col)).isEmpty())
        return refuse(col, QStringLiteral("空白"));
    const std::optional<double> read = readNumber(cell(col));
    if (!read)
        return refuse(col, QStringLiteral("'%1' 不是數字").arg(cell(col)));
    // The stored number wins only when it prints to 15 significant digits as the text's number.
    // For example, stored 1.234567890123456789 with text "1.23456789012346" agree, so the field
    // takes the stored value; a text that says otherwise keeps its own number.
    out = *read;
    // The text shows the number as spreadsheet programs do, to 15 digits; the field takes the number itself.
    if (const std::optional<double> exact =
            importedSheet != nullptr ? importedSheet->exactNumber(m_sheetRow - 1, col) : std::nullopt;
        exact && QString::number(*exact, 'g', 15).toDouble() == *read)
        out = *exact;
    return true;
}

bool SheetRowReader::floatNumber(int col, float& out)
{
    double read = 0;
    if (!number(col, read))
        return false;
    // Runs after number, so a blank or non-numeric cell is refused with number's own message
    // first.
    if (!fitsFloat(read))
        return refuse(col, QStringLiteral("'%1' 超出範圍").arg(cell(col)));
    out = float(read);
    return true;
}

bool sheetRowBlank(const QStringList& cells)
{
    for (const QString& cell : cells)
        if (!trimBlanks(cell).isEmpty())
            return false;
    return true;
}

SheetImport
importSheetRows(const std::vector<QStringList>& rows, const std::function<void(int row)>& progress,
                const std::function<bool(const QStringList& cells, int sheetRow, SheetImport& result)>& storeRow)
{
    SheetImport result;
    // Starts at 1 to skip the titles; blank rows still move progress. rows[4] reaches storeRow as
    // sheet row 5.
    for (size_t i = 1; i < rows.size(); ++i) {
        if (progress)
            progress(int(i));
        if (sheetRowBlank(rows[i]))
            continue;
        if (storeRow(rows[i], int(i) + 1, result))
            ++result.stored;
        // An error stops the walk at once; later rows are never read, and the caller discards what
        // was stored.
        if (!result.error.isEmpty())
            return result;
    }
    return result;
}

QString sheetImportSummary(const SheetImport& result, const QString& file)
{
    constexpr qsizetype kListed = 20; // a box the screen can still show
    QStringList lines = result.refusals.mid(0, kListed);
    // For example, 25 refusals give the first 20, then "及其他 5 項", and at the end "25 筆無法匯入.".
    if (result.refusals.size() > kListed)
        lines << QStringLiteral("及其他 %1 項").arg(result.refusals.size() - kListed);
    lines << QString::number(result.stored) + QStringLiteral("資料已成功由") + file + QStringLiteral("輸入.");
    if (!result.refusals.isEmpty())
        lines << QStringLiteral("%1 筆無法匯入.").arg(result.refusals.size());
    return lines.join(QLatin1Char('\n'));
}

bool importSheetFile(QWidget* owner, QProgressBar* progress, int columns, const SheetRowsImport& importRows,
                     const std::function<void()>& refreshed)
{
    QString path;
    if (!askOpenFileName(
            path, {QStringLiteral("輸入"), {}, QStringLiteral("Excel File (*.xlsx *.xls)"), QStringLiteral("xlsx")},
            owner))
        return false;
    SheetReadResult sheet;
    SheetImport result;
    // Rolls back on every return that does not reach commit, including an unreadable file.
    zorvoTransactionScope session(database, ScopeEnd::rollbackUnlessCommitted);
    {
        const WaitCursor wait;
        sheet = readSheet(path, columns);
        if (sheet.ok()) {
            progress->setRange(0, int(sheet.rows.size()));
            progress->setValue(0);
            progress->show();
            // Ends with the inner block, before the bar hides and any message shows, so
            // importedSheet is never left set.
            const ImportedSheetScope numbers(sheet);
            result = importRows(sheet.rows, [progress](int row) { progress->setValue(row); });
        }
    }
    progress->hide();
    if (!sheet.ok()) {
        showMessageBox(sheet.refusedByFileSystem ? sheet.error
                                                 : QStringLiteral("無法讀取檔案: %1\n%2").arg(path, sheet.error),
                       owner);
        return false;
    }
    if (!result.error.isEmpty()) {
        session.rollback(); // every row goes before the message waits: it waits without a lock
        showMessageBox(result.error, owner);
        return false;
    }
    // Commits before refreshed, so the screen's new query sees the imported rows.
    session.commit();
    refreshed();
    showMessageBox(sheetImportSummary(result, path), owner);
    return true;
}
