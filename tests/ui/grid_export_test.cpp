/*
 * Tests exporting a grid to an xlsx sheet through scripted dialogs and a recording desktop. A
 * save-file dialog names the path, the sheet is written, and a closing question asks whether to
 * open it; yes hands the file's URL to the desktop. The fixture's DesktopScope routes every open
 * to its RecordingDesktop, and readSheet reads the workbook back so its rows can be compared. The
 * cases cover which rows are written, an empty or too-long grid, how typed names get their
 * extension, replacing an existing file, and a writer that fails while replacing.
 */
#include "platform/desktop.h"
#include "platform/file_replace.h"
#include "platform/grid.h"
#include "platform/spreadsheet.h"
#include "support/qt_print.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/grid_export.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A report grid: identifier column, customer, amount; 3 customers and a totals row.
void fillReport(StringGrid& grid)
{
    // Column 0 holds the identifiers, which the exports below leave out of the sheet.
    grid.setColCount(3);
    grid.setColWidth(0, 1);
    grid.setColWidth(1, 120);
    grid.setColWidth(2, 80);
    // Row 0 is the caption row; addRow appends data rows below it.
    grid.setCell(0, 0, QStringLiteral("ID"));
    grid.setCell(1, 0, QStringLiteral("客戶"));
    grid.setCell(2, 0, QStringLiteral("金額"));
    grid.addRow({QStringLiteral("1001"), QStringLiteral("陳大文"), QStringLiteral("1,200.00")});
    // A formula-looking text and a number with a leading zero, which the sheet must give back
    // exactly as typed.
    grid.addRow({QStringLiteral("1002"), QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("007")});
    grid.addRow({QStringLiteral("1003"), QStringLiteral("李小明"), QStringLiteral("30.50")});
    // The totals row has no identifier but still counts as data, making four data rows.
    grid.addRow({QString(), QStringLiteral("總數"), QStringLiteral("1,237.50")});
}

QByteArray contents(const QString& file)
{
    QFile f(file);
    // Empty when the file cannot be opened, so a missing file never equals an expected non-empty
    // content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class GridExportTest : public testing::Test
{
protected:
    QString file(const char* name) const { return QString::fromStdString(dir.file(name)); }

    TempDir dir;
    StringGrid grid;
    RecordingDesktop desktop;
    // Declared after desktop, so it is constructed after it and destroyed before it; swapping the
    // two members would leave the scope pointing at a destroyed desktop.
    DesktopScope desktopScope{desktop};
};

TEST_F(GridExportTest, CaptionsAndEveryRowButTheIdentifierColumn)
{
    fillReport(grid);
    const QString path = file("report.xlsx");
    // The path for the save dialog, then yes to the open question.
    ScriptedDialogs dialogs{DialogAnswer::withText(path), DialogAnswer::yes};
    exportGridToSheet(grid, nullptr);

    ASSERT_EQ(dialogs.asked().size(), 2u);
    EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::saveFile);
    EXPECT_EQ(dialogs.asked()[0].filter, QStringLiteral("Excel File (*.xlsx)"));
    // The count is the data rows only: three customers plus the totals row give 4, with %1 filled
    // by the path.
    EXPECT_EQ(dialogs.askedTexts()[1], QStringLiteral("4資料已成功輸出到%1, 開啟嗎?").arg(path));
    ASSERT_EQ(desktop.opened().size(), 1u);
    EXPECT_EQ(desktop.opened()[0], QUrl::fromLocalFile(path));

    const SheetReadResult read = readSheet(path);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    const std::vector<QStringList> expected = {
        {QStringLiteral("客戶"), QStringLiteral("金額")},
        {QStringLiteral("陳大文"), QStringLiteral("1,200.00")},
        {QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("007")}, // texts, never formulas or numbers
        {QStringLiteral("李小明"), QStringLiteral("30.50")},
        {QStringLiteral("總數"), QStringLiteral("1,237.50")},
    };
    EXPECT_EQ(read.rows, expected);
}

TEST_F(GridExportTest, SaleListWritesItsDataRowsOnly)
{
    fillReport(grid);
    const QString path = file("sales.xlsx");
    ScriptedDialogs dialogs{DialogAnswer::withText(path), DialogAnswer::no};
    // dataOnly drops the caption row, so four rows are read back and the first one is the first
    // customer.
    exportGridToSheet(grid, nullptr, SheetRows::dataOnly);
    EXPECT_EQ(dialogs.askedTexts()[1], QStringLiteral("4資料已成功輸出到%1, 開啟嗎?").arg(path));
    // Answering no to the closing question opens nothing.
    EXPECT_TRUE(desktop.opened().empty());
    const SheetReadResult read = readSheet(path);
    ASSERT_EQ(read.rows.size(), 4u);
    EXPECT_EQ(read.rows[0], (QStringList{QStringLiteral("陳大文"), QStringLiteral("1,200.00")}));
}

// A desktop with no program for the file says so, naming it; the export stays written.
TEST_F(GridExportTest, NoProgramToOpenTheExportIsSaidAndTheFileStays)
{
    fillReport(grid);
    const QString path = file("report.xlsx");
    RecordingDesktop noProgram(false);
    // Created after the fixture's scope, so during this test opens go to noProgram, which still
    // records the attempt.
    const DesktopScope noProgramScope(noProgram);
    ScriptedDialogs dialogs{DialogAnswer::withText(path), DialogAnswer::yes, DialogAnswer::ok};
    exportGridToSheet(grid, nullptr);
    ASSERT_EQ(dialogs.asked().size(), 3u);
    EXPECT_EQ(dialogs.askedTexts()[2], QStringLiteral("找不到可以開啟 %1 的程式.").arg(path));
    EXPECT_EQ(dialogs.asked()[2].kind, DialogKind::message);
    ASSERT_EQ(noProgram.opened().size(), 1u);
    EXPECT_EQ(noProgram.opened()[0], QUrl::fromLocalFile(path));
    const SheetReadResult read = readSheet(path);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    // Caption plus four data rows: the failed open did not touch the written file.
    EXPECT_EQ(read.rows.size(), 5u);
}

TEST_F(GridExportTest, HeaderOnlyGridAsksNothingAndWritesNothing)
{
    grid.setColCount(3);
    grid.setCell(1, 0, QStringLiteral("客戶"));
    // With only a caption there is no data, so the only question is the "no data" message that ok
    // closes, and no save dialog is shown.
    ScriptedDialogs dialogs{DialogAnswer::ok};
    exportGridToSheet(grid, nullptr);
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("沒有資料.")});
    EXPECT_TRUE(QDir(QString::fromStdString(dir.path())).isEmpty());
}

TEST_F(GridExportTest, GridLongerThanASheetIsRefusedBeforeTheDialog)
{
    grid.setColCount(2);
    grid.setRowSource(kSheetMaxRows, [](int row) { return QStringList{QString(), QString::number(row)}; });
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        exportGridToSheet(grid, nullptr); // the caption row makes one row too many
        // The single question is a message and no file dialog came first; the inner block ends
        // ScriptedDialogs before the folder is checked.
        ASSERT_EQ(dialogs.asked().size(), 1u);
        EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::message);
    }
    EXPECT_TRUE(QDir(QString::fromStdString(dir.path())).isEmpty());
}

TEST_F(GridExportTest, TypedNamesEndInXlsx)
{
    fillReport(grid);
    const std::pair<const char*, const char*> cases[] = {
        {"a.xls", "a.xlsx"}, {"b.XLS", "b.xlsx"}, {"c", "c.xlsx"}, {"d.XLSX", "d.XLSX"}, {"e.csv", "e.csv.xlsx"}};
    for (const auto& [typed, written] : cases) {
        SCOPED_TRACE(typed);
        ScriptedDialogs dialogs{DialogAnswer::withText(file(typed)), DialogAnswer::no};
        exportGridToSheet(grid, nullptr);
        EXPECT_TRUE(readSheet(file(written)).ok());
        // No file may exist under the typed name unless it is the same as the written one, as with
        // d.XLSX.
        EXPECT_FALSE(QFile::exists(file(typed)) && QString::fromLatin1(typed) != QString::fromLatin1(written));
    }
}

TEST_F(GridExportTest, ExistingFileIsReplacedOnlyOnYes)
{
    fillReport(grid);
    const QString path = file("old.xlsx");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old bytes");
    }
    {
        ScriptedDialogs dialogs{DialogAnswer::withText(path), DialogAnswer::no};
        exportGridToSheet(grid, nullptr);
        // When the file exists, the second question asks whether to replace it; no stops before
        // anything is written.
        EXPECT_EQ(dialogs.askedTexts()[1], QStringLiteral("檔案存在, 取代它嗎?"));
    }
    EXPECT_EQ(contents(path), QByteArray("old bytes"));
    {
        // Yes replaces the file, then no answers the open question.
        ScriptedDialogs dialogs{DialogAnswer::withText(path), DialogAnswer::yes, DialogAnswer::no};
        exportGridToSheet(grid, nullptr);
    }
    EXPECT_EQ(readSheet(path).rows.size(), 5u);
}

TEST_F(GridExportTest, WriterFailingAtCloseKeepsTheOldFileAndSaysSo)
{
    fillReport(grid);
    const QString path = file("old.xlsx");
    // The explicit length of 17 keeps the embedded zero byte and the one after it, which a plain C
    // string would cut off.
    const QByteArray old("an old workbook\x00\x01", 17);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // While this object lives, replacing a file fails when the new workbook is closed.
    const FileReplaceFailureScope failing;
    ScriptedDialogs dialogs{DialogAnswer::withText(path), DialogAnswer::yes, DialogAnswer::ok};
    exportGridToSheet(grid, nullptr);
    ASSERT_EQ(dialogs.asked().size(), 3u);
    EXPECT_EQ(dialogs.askedTexts()[2], QStringLiteral("輸出失敗.\n無法寫入 ") + path);
    // The third question is a message naming the path, in place of the success question.
    EXPECT_EQ(dialogs.asked()[2].kind, DialogKind::message); // no success question
    EXPECT_EQ(contents(path), old);
    // The old bytes survive unchanged, and the folder holds only old.xlsx, so the failed write
    // leaves no other file behind.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files), QStringList{QStringLiteral("old.xlsx")});
    // Since nothing was exported, nothing is opened.
    EXPECT_TRUE(desktop.opened().empty());
}

} // namespace
