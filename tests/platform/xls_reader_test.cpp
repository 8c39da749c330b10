// Old workbooks read through the reader's child program: formula results, dates the workbook cannot place, and
// damage called damage.

#include "platform/spreadsheet.h"
#include "platform/xls_reader.h"
#include "support/temp_dir.h"
#include "support/xls_writer.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

QString path(const TempDir& dir, const char* name)
{
    return QString::fromStdString(dir.file(name));
}

bool writeBytes(const QString& file, const std::string& bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

TEST(XlsReaderTest, TheReaderProgramStandsBesideTheRunningProgram)
{
    EXPECT_TRUE(QFileInfo(xlsReaderProgram()).isExecutable()) << xlsReaderProgram().toStdString();
}

TEST(XlsReaderTest, FormulaCellsReadAsTheirStoredResults)
{
    TempDir dir;
    const QString file = path(dir, "formulas.xls");
    ASSERT_TRUE(writeBiff5Xls(file.toStdString(), 950,
                              {{0, 0, std::string("P005")},
                               {0, 1, XlsFormula{29.85}},
                               {0, 2, XlsFormula{std::string("\xAF\x53\xBB\xF9")}}, // 特價
                               {0, 3, XlsFormula{std::string()}},
                               {0, 4, XlsFormula{-0.5}},
                               {1, 20, XlsFormula{std::string("x"), false}}})); // not kept: not asked for
    const SheetReadResult read = readSheet(file, 15);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_EQ(read.rows[0], (QStringList{"P005", "29.85", "特價", "", "-0.5"}));
}

TEST(XlsReaderTest, AFormulaWithoutItsResultIsRefusedNamingItsCell)
{
    TempDir dir;
    const QString file = path(dir, "formula.xls");
    ASSERT_TRUE(writeBiff5Xls(file.toStdString(), 950,
                              {{0, 0, std::string("a")}, {5, 7, XlsFormula{std::string("29.85"), false}}}));
    const SheetReadResult read = readSheet(file, 15);
    EXPECT_EQ(read.error, QStringLiteral("第 6 列 H 欄: 公式沒有儲存結果"));
    EXPECT_TRUE(read.rows.empty());
}

// A day the workbook's date system cannot show comes as the number written, never as another day. The writer
// counts days from 1899-12-30 (or 1904-01-01) as a calendar does.
TEST(XlsReaderTest, DatesTheWorkbookCannotPlaceComeAsTheNumberWritten)
{
    const struct
    {
        bool date1904;
        XlsDate date;
        const char* read;
    } cases[] = {
        {true, {1904, 1, 2}, "1904-01-02"},  {true, {1904, 1, 1}, "1904-01-01"},
        {true, {1903, 12, 31}, "-1"},        {true, {1900, 1, 1}, "-1460"},
        {false, {1900, 3, 1}, "1900-03-01"}, {false, {1899, 12, 31}, "1900-01-01"}, // day 1 of the 1900 system
        {false, {1899, 12, 30}, "0"},        {false, {1899, 12, 1}, "-29"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        const QString file = path(dir, "dates.xls");
        ASSERT_TRUE(writeBiff5Xls(file.toStdString(), 950, {{0, 0, c.date}}, c.date1904));
        const SheetReadResult read = readSheet(file, 15);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        ASSERT_EQ(read.rows.size(), 1u);
        EXPECT_EQ(read.rows[0], QStringList{QString::fromLatin1(c.read)});
    }
}

std::string withByte(std::string bytes, size_t at, char value)
{
    bytes[at] = value;
    return bytes;
}

// The record of type in a BIFF stream, at its type field; npos when it has none.
size_t recordAt(const std::string& stream, uint16_t type)
{
    for (size_t at = 0; at + 4 <= stream.size();) {
        const uint16_t found = uint16_t(uint8_t(stream[at]) | uint8_t(stream[at + 1]) << 8);
        if (found == type)
            return at;
        at += 4 + size_t(uint8_t(stream[at + 2]) | uint8_t(stream[at + 3]) << 8);
    }
    return std::string::npos;
}

TEST(XlsReaderTest, DamageIsCalledDamageAndACompoundDocumentWithoutAWorkbookIsNone)
{
    const std::string workbook = biff5Workbook(950, {{0, 0, std::string("a")}, {1, 1, 2.0}});
    const std::string good = compoundDocument("Book", workbook);
    const size_t sheet = recordAt(workbook, 0x0085);
    ASSERT_NE(sheet, std::string::npos);
    const QString damaged = QStringLiteral("x.xls 已損壞: ");
    const struct
    {
        const char* name;
        std::string bytes;
        QString error; // a start of it when it ends in "…"
    } cases[] = {
        {"another stream", compoundDocument("Other", workbook), QStringLiteral("不是活頁簿檔案")},
        {"cut short", good.substr(0, 700), damaged + QStringLiteral("…")},
        {"a sector size no document has", withByte(good, 0x1E, 10), damaged + QStringLiteral("…")},
        {"no sheet", compoundDocument("Book", withByte(workbook, sheet, 0x7F)),
         damaged + QStringLiteral("活頁簿沒有工作表")},
    };
    TempDir dir;
    const QString file = path(dir, "x.xls");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(file, c.bytes));
        const SheetReadResult read = readSheet(file, 15);
        if (c.error.endsWith(u'…'))
            EXPECT_TRUE(read.error.startsWith(c.error.chopped(1))) << read.error.toStdString();
        else
            EXPECT_EQ(read.error, c.error);
        EXPECT_TRUE(read.rows.empty());
    }
}

// 65,535 rows of 256 columns claimed in a file of a few hundred bytes: the child's limit holds it, and this
// process reads the few cells there are or says the sheet is too big.
TEST(XlsReaderTest, ASheetClaimingEveryCellIsReadOrRefusedWithinTheLimit)
{
    std::string workbook = biff5Workbook(950, {{0, 0, std::string("a")}, {2, 1, 2.0}});
    const size_t dimensions = recordAt(workbook, 0x0200);
    ASSERT_NE(dimensions, std::string::npos);
    workbook[dimensions + 6] = '\xFF';
    workbook[dimensions + 7] = '\xFF';
    workbook[dimensions + 10] = '\x00';
    workbook[dimensions + 11] = '\x01';
    TempDir dir;
    const QString file = path(dir, "claim.xls");
    ASSERT_TRUE(writeBytes(file, compoundDocument("Book", workbook)));
    const SheetReadResult read = readSheet(file);
    if (read.ok())
        EXPECT_EQ(read.rows, (std::vector<QStringList>{{"a"}, {}, {"", "2"}}));
    else
        EXPECT_EQ(read.error, QStringLiteral("工作表太大, 記憶體不足"));
}

} // namespace
