// A list's export settles its rows once the file is named: the rows another program removed or replaced while the
// user chose the file are left out, and the closing question says how many.
#include "platform/spreadsheet.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/grid_export.h"

#include <QFileInfo>

#include <gtest/gtest.h>
#include <vector>

namespace {

// A title row and data rows; settling drops the first rows.
class SettledRows : public SheetCells
{
public:
    int rowCount() const override { return int(rows.size()); }
    int colCount() const override { return 1; }
    QString cell(int, int row) const override { return rows[size_t(row)]; }

    std::vector<QString> rows = {QStringLiteral("編號"), QStringLiteral("A1"), QStringLiteral("A2")};
};

TEST(GridExportSettleTest, RowsLeftOutAfterTheFileIsNamedAreCountedAndNotWritten)
{
    const struct
    {
        int leftOut;
        std::vector<QString> written; // empty: no file
        const char16_t* said;         // %1: the file
    } cases[] = {
        {0, {QStringLiteral("編號"), QStringLiteral("A1"), QStringLiteral("A2")}, u"2資料已成功輸出到%1, 開啟嗎?"},
        {1,
         {QStringLiteral("編號"), QStringLiteral("A2")},
         u"1 筆資料已被另一個程式刪除或更改, 沒有輸出.\n1資料已成功輸出到%1, 開啟嗎?"},
        {2, {}, u"2 筆資料已被另一個程式刪除或更改, 沒有輸出.\n沒有資料."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leftOut);
        TempDir dir;
        const QString path = QString::fromStdString(dir.file("list.xlsx"));
        SettledRows cells;
        int settled = 0;
        const auto settle = [&] {
            ++settled;
            cells.rows.erase(cells.rows.begin() + 1, cells.rows.begin() + 1 + c.leftOut);
            return c.leftOut;
        };
        ScriptedDialogs dialogs{DialogAnswer::withText(path), c.written.empty() ? DialogAnswer::ok : DialogAnswer::no};
        exportCellsToSheet(cells, 2, nullptr, settle);
        EXPECT_EQ(settled, 1);
        EXPECT_EQ(dialogs.askedTexts().value(1), QString::fromUtf16(c.said).arg(path));
        if (c.written.empty()) {
            EXPECT_FALSE(QFileInfo::exists(path));
            continue;
        }
        const SheetReadResult read = readSheet(path);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        std::vector<QString> column;
        for (const QStringList& row : read.rows)
            column.push_back(row.value(0));
        EXPECT_EQ(column, c.written);
    }
}

// A file dialog cancelled reads nothing.
TEST(GridExportSettleTest, NoFileNamedSettlesNothing)
{
    SettledRows cells;
    int settled = 0;
    ScriptedDialogs dialogs{DialogAnswer::cancel};
    exportCellsToSheet(cells, 2, nullptr, [&] { return ++settled, 0; });
    EXPECT_EQ(settled, 0);
}

} // namespace
