/*
 * Writes a grid, or cells a screen lays out itself, to a file the user names, then offers to open
 * it. SheetOfGrid and PackedGrid are views over GridContents that choose rows and columns without
 * copying cells. Both export paths follow the same order: check the rows, ask for the name, ask
 * before a replace, write under a wait cursor, report. The file kind comes from the name's ending
 * or, failing that, from the filter chosen.
 */
#include "ui/grid_export.h"

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/grid_contents.h"
#include "platform/spreadsheet.h"
#include "platform/table_files.h"
#include "platform/wait_cursor.h"
#include "ui/dialogs.h"

#include <QFileInfo>
#include <QString>

#include <vector>

namespace {

// Grid columns from 1, rows from the first one exported.
class SheetOfGrid : public SheetCells
{
public:
    // Skips grid column 0, and row 0 too when firstRow is 1. The max keeps the column count at
    // zero for a grid without columns.
    SheetOfGrid(const GridContents& grid, int firstRow) : m_grid(grid), m_firstRow(firstRow) {}
    int rowCount() const override { return m_grid.rowCount() - m_firstRow; }
    int colCount() const override { return std::max(0, m_grid.colCount() - 1); }
    QString cell(int col, int row) const override { return m_grid.cell(col + 1, row + m_firstRow); }

private:
    const GridContents& m_grid;
    int m_firstRow;
};

// Every row; only the columns wider than 5 pixels, in order.
class PackedGrid : public SheetCells
{
public:
    // Column 0 is included when it is wide enough; only the width against kHiddenColumnWidth
    // decides.
    explicit PackedGrid(const GridContents& grid) : m_grid(grid)
    {
        for (int col = 0; col < grid.colCount(); ++col)
            if (grid.colWidth(col) > GridContents::kHiddenColumnWidth)
                m_cols.push_back(col);
    }
    int rowCount() const override { return m_grid.rowCount(); }
    int colCount() const override { return int(m_cols.size()); }
    QString cell(int col, int row) const override { return m_grid.cell(m_cols[std::size_t(col)], row); }

private:
    const GridContents& m_grid;
    std::vector<int> m_cols;
};

enum class ExportKind { none, csv, xlsx, htm, odt };

struct EndingKind
{
    const char* ending; // lower case, with the dot
    ExportKind kind;
    const char* written; // the ending the file gets
};
// Each ending must match the whole end of the name, so ".htm" does not match "a.html" and ".xls"
// does not match "a.xlsx". ".html" is written as ".html".
constexpr EndingKind kEndings[] = {
    {".csv", ExportKind::csv, ".csv"}, {".xlsx", ExportKind::xlsx, ".xlsx"}, {".xls", ExportKind::xlsx, ".xlsx"},
    {".htm", ExportKind::htm, ".htm"}, {".html", ExportKind::htm, ".html"},  {".odt", ExportKind::odt, ".odt"},
    {".doc", ExportKind::odt, ".odt"},
};

// The kind a name's ending asks for, and the name with the ending written; none for another ending.
ExportKind kindOfName(QString& path)
{
    for (const EndingKind& e : kEndings) {
        const QString ending = QString::fromLatin1(e.ending);
        // Matched without regard to case, and only endings with another written form are replaced.
        // Example: "A.DOC" becomes "A.odt", while "B.CSV" is left as typed.
        if (path.endsWith(ending, Qt::CaseInsensitive)) {
            if (ending != QLatin1String(e.written))
                path = path.left(path.size() - ending.size()) + QString::fromLatin1(e.written);
            return e.kind;
        }
    }
    return ExportKind::none;
}

ExportKind kindOfFilter(const QString& filter)
{
    // The closing parenthesis ties the ending to the end of the pattern, so "*.htm)" cannot match
    // inside "*.html)". A filter naming no listed ending gives csv.
    for (const EndingKind& e : kEndings)
        if (filter.contains(QStringLiteral("*") + QString::fromLatin1(e.ending) + QStringLiteral(")")))
            return e.kind;
    return ExportKind::csv;
}

FileStatus writeKind(ExportKind kind, const QString& path, const SheetCells& cells)
{
    switch (kind) {
    case ExportKind::xlsx:
        return writeXlsx(path, cells);
    case ExportKind::htm:
        return writeHtml(path, cells);
    case ExportKind::odt:
        return writeOdt(path, cells);
    case ExportKind::csv:
    // none is written as csv.
    case ExportKind::none:
        break;
    }
    return writeCsv(path, cells);
}

// Asks before an existing file is replaced; true to go on.
bool mayReplace(const QString& path, QWidget* owner)
{
    return !QFileInfo::exists(path) || confirmBox(QStringLiteral("檔案存在, 取代它嗎?"), owner);
}

// Writes and reports; success is followed by the question, with the count and the joining words given, after
// the line before when one is given.
void writeAndReport(ExportKind kind, const QString& path, const SheetCells& cells, int count, const QString& words,
                    QWidget* owner, const QString& before = {})
{
    FileStatus status;
    {
        // The wait cursor lasts only for the write and is restored before any message box opens.
        const WaitCursor wait;
        status = writeKind(kind, path, cells);
    }
    if (!status.ok()) {
        showMessageBox(QStringLiteral("輸出失敗.\n") + status.reason, owner); // the reason names the file
        return;
    }
    // openDocument runs only after a yes. Example: before empty, count 12 and words "資料已成功輸出到" ask
    // "12資料已成功輸出到a.xlsx, 開啟嗎?".
    if (confirmBox(before + QString::number(count) + words + path + QStringLiteral(", 開啟嗎?"), owner) &&
        !openDocument(path))
        showMessageBox(QStringLiteral("找不到可以開啟 ") + path + QStringLiteral(" 的程式."),
                       owner); // it stays written
}

} // namespace

void exportGridToSheet(const GridContents& grid, QWidget* owner, SheetRows rows)
{
    // dataRows is the row count less one in both cases, so a grid holding only its caption row
    // shows "沒有資料.".
    exportCellsToSheet(SheetOfGrid(grid, rows == SheetRows::dataOnly ? 1 : 0), grid.rowCount() - 1, owner);
}

void exportCellsToSheet(const SheetCells& cells, int dataRows, QWidget* owner, const std::function<int()>& settle)
{
    if (dataRows <= 0) {
        showMessageBox(QStringLiteral("沒有資料."), owner);
        return;
    }
    // Checked before any dialog opens. cells.rowCount includes the caption row when the sheet has
    // one.
    if (cells.rowCount() > kSheetMaxRows) {
        showMessageBox(QStringLiteral("資料太多, 超過工作表的 %1 列, 無法輸出.").arg(kSheetMaxRows), owner);
        return;
    }
    QString path;
    if (!askSaveFileName(
            path, {QStringLiteral("輸出"), {}, QStringLiteral("Excel File (*.xlsx)"), QStringLiteral("xlsx")}, owner))
        return;
    // "a.XLS" is cut to "a" and becomes "a.xlsx", "a" becomes "a.xlsx", and "a.txt" becomes
    // "a.txt.xlsx".
    if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
        if (path.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive))
            path.chop(4);
        path += QStringLiteral(".xlsx");
    }
    // Asked before settle, so a declined replace never runs settle.
    if (!mayReplace(path, owner))
        return;
    // Example: dataRows 10 and settle dropping 3 ask about 7 rows, after the line naming the 3
    // left out; dropping 10 writes nothing.
    const int leftOut = settle ? settle() : 0;
    const QString said =
        leftOut > 0 ? QStringLiteral("%1 筆資料已被另一個程式刪除或更改, 沒有輸出.\n").arg(leftOut) : QString();
    if (leftOut >= dataRows) {
        showMessageBox(said + QStringLiteral("沒有資料."), owner);
        return;
    }
    writeAndReport(ExportKind::xlsx, path, cells, dataRows - leftOut, QStringLiteral("資料已成功輸出到"), owner, said);
}

void exportPreviewGrid(const GridContents& grid, QWidget* owner)
{
    QString path;
    QString filter;
    const FileDialogOptions options{
        QStringLiteral("輸出"),
        {},
        QStringLiteral("Comma 分隔檔案 (*.csv);;Excel File (*.xlsx);;HTML (*.htm);;DOC (*.odt)"),
        QStringLiteral("csv")};
    if (!askSaveFileName(path, filter, options, owner))
        return;
    // The name's ending wins, and the filter is used only for an ending not in kEndings. Example:
    // "a.txt" with the Excel filter is written as xlsx under the name "a.txt".
    ExportKind kind = kindOfName(path);
    if (kind == ExportKind::none)
        kind = kindOfFilter(filter);
    if (!mayReplace(path, owner))
        return;
    // The count leaves out one row, although PackedGrid writes every row, row 0 included.
    writeAndReport(kind, path, PackedGrid(grid), grid.rowCount() - 1, QStringLiteral(" 個資料已成功輸出到"), owner);
}
