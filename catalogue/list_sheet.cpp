#include "catalogue/list_sheet.h"

#include "catalogue/grid_list_form.h"
#include "core/dialogs.h"
#include "core/edit_session.h"
#include "core/field_number.h"
#include "core/zorvo_database.h"
#include "platform/big5.h"
#include "platform/dialogs.h"
#include "platform/spreadsheet.h"
#include "platform/wait_cursor.h"

#include <QProgressBar>

ListSheetCells::ListSheetCells(QStringList titles, const std::vector<oid_t>& ids,
                               std::function<QStringList(oid_t id)> rowTexts)
    : m_titles(std::move(titles)), m_ids(ids), m_rowTexts(std::move(rowTexts))
{}

// The writer asks a row's cells one after another: the row is made once.
QString ListSheetCells::cell(int col, int row) const
{
    if (row != m_cachedRow) {
        m_cached = row == 0 ? m_titles : m_rowTexts(m_ids[size_t(row - 1)]);
        m_cachedRow = row;
    }
    return m_cached.value(col);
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
    m_error = QStringLiteral("第 %1 列 %2 欄: %3, 沒有資料被輸入.").arg(m_sheetRow).arg(QChar(u'A' + col)).arg(why);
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
    const std::optional<double> read = readNumber(cell(col));
    if (!read)
        return refuse(col, QStringLiteral("'%1' 不是數字").arg(cell(col)));
    out = *read;
    return true;
}

SheetImport
importSheetRows(const std::vector<QStringList>& rows, const std::function<void(int row)>& progress,
                const std::function<void(const QStringList& cells, int sheetRow, SheetImport& result)>& storeRow)
{
    SheetImport result;
    size_t i = 1;
    for (; i < rows.size(); ++i) {
        if (progress)
            progress(int(i));
        if (sheetCell(rows[i], 0).isEmpty())
            break;
        storeRow(rows[i], int(i) + 1, result);
        if (!result.error.isEmpty())
            return result;
    }
    result.rowsRead = int(i) - 1;
    return result;
}

bool importSheetFile(QWidget* owner, QProgressBar* progress, const SheetRowsImport& importRows,
                     const std::function<void()>& refreshed)
{
    QString path;
    if (!askOpenFileName(
            path, {QStringLiteral("輸入"), {}, QStringLiteral("Excel File (*.xlsx *.xls)"), QStringLiteral("xlsx")},
            owner))
        return false;
    SheetReadResult sheet;
    SheetImport result;
    zorvoEditSession session(database);
    {
        const WaitCursor wait;
        sheet = readSheet(path);
        if (sheet.ok()) {
            progress->setRange(0, int(sheet.rows.size()));
            progress->setValue(0);
            progress->show();
            result = importRows(sheet.rows, [progress](int row) { progress->setValue(row); });
        }
    }
    progress->hide();
    if (!sheet.ok()) {
        showMessageBox(QStringLiteral("無法讀取檔案: %1\n%2").arg(path, sheet.error), owner);
        return false;
    }
    if (!result.error.isEmpty()) {
        showMessageBox(result.error, owner); // the session rolls every row back
        return false;
    }
    session.commit();
    refreshed();
    QStringList summary = result.refusals;
    summary << QString::number(result.rowsRead) + QStringLiteral("資料已成功由") + path + QStringLiteral("輸入.");
    showMessageBox(summary.join(QLatin1Char('\n')), owner);
    return true;
}
