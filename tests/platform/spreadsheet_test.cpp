/*
 * Tests the spreadsheet reader and the table writers. writeXlsx, writeCsv, writeHtml and writeOdt
 * take a SheetCells source, and readSheet returns string rows from the first sheet of an .xlsx or
 * old .xls workbook. Fixture workbooks are also built with libxlsxwriter or writeBiff5Xls, so the
 * reader is checked against files it did not write itself. Cells adapts a vector of string lists
 * to SheetCells. The tests cover text round trips, number and date rendering, column limits,
 * refusing non-workbooks, and a failed write leaving an older file untouched.
 */
#include "platform/file_replace.h"
#include "platform/spreadsheet.h"
#include "platform/table_files.h"
#include "support/qt_print.h"
#include "support/temp_dir.h"
#include "support/xls_writer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <vector>
#include <xlsxwriter.h>

namespace {

// colCount is the longest row's length, and cell answers an empty string for any column or row
// past what is stored, so ragged rows act as if padded with empties.
class Cells : public SheetCells
{
public:
    // A non-negative rowCount overrides the stored count, so a test can claim more rows than it
    // holds, as the over-large sheet test does with one stored row.
    Cells(std::vector<QStringList> rows, int rowCount = -1) : m_rows(std::move(rows)), m_rowCount(rowCount) {}
    int rowCount() const override { return m_rowCount >= 0 ? m_rowCount : int(m_rows.size()); }
    int colCount() const override
    {
        int cols = 0;
        for (const QStringList& row : m_rows)
            cols = std::max(cols, int(row.size()));
        return cols;
    }
    QString cell(int col, int row) const override
    {
        // QStringList::value gives an empty string for a column past the row's end; rows past the
        // vector, such as claimed but unstored ones, give an empty string too.
        return row < int(m_rows.size()) ? m_rows[std::size_t(row)].value(col) : QString();
    }

private:
    std::vector<QStringList> m_rows;
    int m_rowCount;
};

QString path(const TempDir& dir, const char* name)
{
    return QString::fromStdString(dir.file(name));
}

QByteArray contents(const QString& file)
{
    QFile f(file);
    // A missing or unreadable file reads as empty bytes, so the comparison fails instead of the
    // test stopping.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    // ASSERT_TRUE in a void helper returns only from this helper on failure; the calling test goes
    // on with the file unwritten.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(SpreadsheetTest, XlsxKeepsEveryCellAsText)
{
    TempDir dir;
    // Covers leading zeros, markup characters, a formula-looking text, an empty middle cell and a
    // short row with no trailing cell.
    const std::vector<QStringList> rows = {
        {QStringLiteral("編號"), QStringLiteral("名稱"), QStringLiteral("金額")},
        {QStringLiteral("007"), QStringLiteral("綠茶 <大>"), QStringLiteral("1,234.50")},
        {QStringLiteral("=1+1"), QString(), QStringLiteral("  blanks & \"quotes\"  ")},
        {QString(), QStringLiteral("只有中間")},
    };
    const QString file = path(dir, "out.xlsx");
    const FileStatus status = writeXlsx(file, Cells(rows));
    ASSERT_TRUE(status.ok()) << status.reason.toStdString();

    const SheetReadResult read = readSheet(file);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    ASSERT_EQ(read.rows.size(), 4u);
    EXPECT_EQ(read.rows[0], rows[0]);
    EXPECT_EQ(read.rows[1], rows[1]); // "007" keeps its zeros: a text, not a number
    EXPECT_EQ(read.rows[2], rows[2]); // a formula-like text stays a text
    EXPECT_EQ(read.rows[3], rows[3]);
    // After a successful write, no file ending in .tmp may remain in the folder.
    EXPECT_TRUE(QDir(QString::fromStdString(dir.path())).entryList({QStringLiteral("*.tmp")}).isEmpty());
}

// A text that looks like the format's escape is written so that it reads back as typed, by this reader and by
// other spreadsheet programs; a control character the library escapes reads back too.
TEST(SpreadsheetTest, TextsThatLookLikeEscapesReadBackAsWritten)
{
    TempDir dir;
    // Well-formed, malformed and near-miss forms of the escape pattern, plus a raw carriage
    // return; all must come back unchanged.
    const std::vector<QStringList> rows = {
        {QStringLiteral("a_x000D_b"), QStringLiteral("_x0041_"), QStringLiteral("_x005F_x0041_")},
        {QStringLiteral("_x0000_"), QStringLiteral("_xD800__xDC00_"), QStringLiteral("_X0041_ _x004_ _x00412")},
        {QStringLiteral("貨_x5B57_品"), QStringLiteral("line\rend"), QStringLiteral("__x0041__")},
    };
    const QString file = path(dir, "escapes.xlsx");
    const FileStatus status = writeXlsx(file, Cells(rows));
    ASSERT_TRUE(status.ok()) << status.reason.toStdString();
    const SheetReadResult read = readSheet(file);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_EQ(read.rows, rows);
}

TEST(SpreadsheetTest, ReaderTakesSharedStringsAndNumbersOfTheFirstSheet)
{
    TempDir dir;
    const QString file = path(dir, "shared.xlsx");
    // A workbook as spreadsheet programs save it: shared strings, number cells, a gap, and a second sheet.
    lxw_workbook* book = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet* first = workbook_add_worksheet(book, "貨品");
    lxw_worksheet* second = workbook_add_worksheet(book, "other");
    worksheet_write_string(first, 0, 0, "貨品編號", nullptr);
    worksheet_write_string(first, 0, 2, "價錢", nullptr);
    // Row 1 is never written, so it reads back as an empty list, and column 1 of row 0 is a gap
    // between written cells.
    worksheet_write_string(first, 2, 0, "A001", nullptr);
    worksheet_write_number(first, 2, 2, 12.5, nullptr);
    // Row 3 is written out of column order and ends at column 1, so its list has two entries and
    // no trailing padding.
    worksheet_write_number(first, 3, 1, 3, nullptr);
    worksheet_write_string(first, 3, 0, "貨品編號", nullptr); // the same shared string again
    // Only the first sheet is read, so this text must not appear in the result.
    worksheet_write_string(second, 0, 0, "not read", nullptr);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

    const SheetReadResult read = readSheet(file);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    ASSERT_EQ(read.rows.size(), 4u);
    // The gap inside row 0 becomes an empty string in place, keeping the price in the third
    // column.
    EXPECT_EQ(read.rows[0], (QStringList{QStringLiteral("貨品編號"), QString(), QStringLiteral("價錢")}));
    EXPECT_TRUE(read.rows[1].isEmpty());
    // Number cells come back as decimal text: 12.5 stays 12.5, and 3 is read as 3, not 3.0.
    EXPECT_EQ(read.rows[2], (QStringList{QStringLiteral("A001"), QString(), QStringLiteral("12.5")}));
    EXPECT_EQ(read.rows[3], (QStringList{QStringLiteral("貨品編號"), QStringLiteral("3")}));
}

// A number under a date or time style comes as the .xls reader gives it; under any other format as its number.
TEST(SpreadsheetTest, NumbersUnderDateStylesReadAsDates)
{
    // Serials count days, with the fraction as time of day. 0.354166666666 × 24 = 8.5 hours, read
    // as 08:30:00, and 0.0005787037037 × 86400 ≈ 50 seconds, read as 00:00:50.
    const struct
    {
        // When builtIn is -1 the custom code is set instead, so each case uses exactly one of
        // these two fields.
        int builtIn; // the built-in format, or -1 for the custom one
        const char* custom;
        // 59 reads as 1900-02-28 and 61 as 1900-03-01. 60, the day that never was, and -1 come
        // back as plain numbers, as do serials under non-date formats such as 0.00 or a quoted
        // day.
        double serial;
        // Dates read as yyyy-mm-dd and times as hh:mm:ss, joined by a space. [h]:mm:ss with 1.5
        // still gives 12:00:00, so only the day's fraction shows.
        const char* read;
    } cases[] = {
        {14, nullptr, 46387, "2026-12-31"},
        {15, nullptr, 45413, "2024-05-01"},
        {22, nullptr, 46387.354166666664, "2026-12-31 08:30:00"},
        {20, nullptr, 0.354166666666, "08:30:00"},
        {45, nullptr, 0.0005787037037, "00:00:50"},
        {30, nullptr, 46387, "2026-12-31"},
        {-1, "yyyy/mm/dd", 46387, "2026-12-31"},
        {-1, "[$-404]e/m/d", 46387, "2026-12-31"},
        {-1, "yyyy\"年\"m\"月\"d\"日\"", 46387, "2026-12-31"},
        {-1, "mmm-yy", 46387, "2026-12-31"},
        {-1, "yyyy/mm/dd hh:mm", 46387.5, "2026-12-31 12:00:00"},
        {-1, "h:mm AM/PM", 0.75, "18:00:00"},
        {-1, "[h]:mm:ss", 1.5, "12:00:00"},
        {-1, "[Red]yyyy-mm-dd;@", 59, "1900-02-28"},
        {-1, "yyyy-mm-dd", 61, "1900-03-01"},
        {-1, "yyyy-mm-dd", 60, "60"}, // 1900-02-29 never was
        {-1, "yyyy-mm-dd", -1, "-1"}, // before the first day
        {-1, "0.00", 46387, "46387"},
        {-1, "#,##0", 12.5, "12.5"},
        {-1, "0.00E+00", 12.5, "12.5"},
        {-1, "[Red]0.00", 12.5, "12.5"},
        {-1, "\"day \"0", 12.5, "12.5"}, // letters of a date quoted: no date
        {-1, "General", 12.5, "12.5"},
        {0, nullptr, 46387, "46387"},
        {2, nullptr, 12.5, "12.5"},
    };
    TempDir dir;
    const QString file = path(dir, "dates.xlsx");
    lxw_workbook* book = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (size_t row = 0; row < std::size(cases); ++row) {
        // A fresh format per row gives each cell its own number format.
        lxw_format* format = workbook_add_format(book);
        if (cases[row].custom != nullptr)
            format_set_num_format(format, cases[row].custom);
        else
            format_set_num_format_index(format, uint8_t(cases[row].builtIn));
        worksheet_write_number(sheet, lxw_row_t(row), 0, cases[row].serial, format);
    }
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    const SheetReadResult read = readSheet(file);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    // One row per case, in order, so row i is compared with case i.
    ASSERT_EQ(read.rows.size(), std::size(cases));
    for (size_t row = 0; row < std::size(cases); ++row)
        EXPECT_EQ(read.rows[row].value(0), QString::fromUtf8(cases[row].read))
            << (cases[row].custom ? cases[row].custom : std::to_string(cases[row].builtIn));
}

// Only the columns asked for are kept: a far cell of every row costs nothing.
TEST(SpreadsheetTest, OnlyTheColumnsAskedForAreKept)
{
    TempDir dir;
    const QString file = path(dir, "wide.xlsx");
    lxw_workbook* book = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (lxw_row_t row = 0; row < 3; ++row) {
        worksheet_write_string(sheet, row, 0, "a", nullptr);
        worksheet_write_string(sheet, row, 2, "c", nullptr);
        // A cell in the last allowed column on every row: a two-column read must drop it along
        // with column 2, and a full read must reach it.
        worksheet_write_string(sheet, row, lxw_col_t(kSheetMaxCols - 1), "far", nullptr);
    }
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    const SheetReadResult two = readSheet(file, 2);
    ASSERT_TRUE(two.ok()) << two.error.toStdString();
    // With two columns kept, each row is just "a": column 1 is empty and trailing empties are
    // dropped.
    EXPECT_EQ(two.rows, (std::vector<QStringList>(3, QStringList{"a"})));
    const SheetReadResult all = readSheet(file);
    ASSERT_TRUE(all.ok()) << all.error.toStdString();
    // A full read pads the gaps, so the far cell lands at index kSheetMaxCols - 1.
    EXPECT_EQ(all.rows[2].size(), kSheetMaxCols);
    EXPECT_EQ(all.rows[2].last(), QStringLiteral("far"));
}

TEST(SpreadsheetTest, AnOldWorkbookInCodePage950ReadsItsTextsNumbersAndDates)
{
    TempDir dir;
    const std::string file = dir.file("big5.xls");
    // Big5 bytes: 貨品 holds "f" and "~" as trail bytes, and each character of 許功蓋 ends on a backslash's byte.
    ASSERT_TRUE(writeBiff5Xls(file, 950,
                              {{0, 0, std::string("\xB3\x66\xAB\x7E")},
                               {0, 1, std::string("\xB3\xE6\xA6\xEC")},
                               {0, 2, std::string("\xC3\xFE\xA7\x4F")},
                               {1, 0, std::string("P001")},
                               {1, 1, 12.5},
                               {1, 2, XlsDate{2026, 3, 10}},
                               {1, 3, XlsDate{2000, 2, 29, "yyyy/mm/dd"}},
                               {3, 0, std::string("\xB3\x5C\xA5\x5C\xBB\x5C")},
                               {3, 2, 3.0}}));
    const SheetReadResult read = readSheet(QString::fromStdString(file));
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    ASSERT_EQ(read.rows.size(), 4u);
    // The expected texts after decoding with the workbook's code page rather than taking the bytes
    // as they are.
    EXPECT_EQ(read.rows[0], (QStringList{"貨品", "單位", "類別"}));
    EXPECT_EQ(read.rows[1], (QStringList{"P001", "12.5", "2026-03-10", "2000-02-29"}));
    EXPECT_TRUE(read.rows[2].isEmpty());
    // The unwritten column 1 of row 3 reads as an empty string, and 3.0 as 3.
    EXPECT_EQ(read.rows[3], (QStringList{"許功蓋", "", "3"}));
}

// As spreadsheet programs show them in the general format: 15 significant digits, then the shortest text.
TEST(SpreadsheetTest, AnOldWorkbooksNumbersReadAsTheirShortestDecimalText)
{
    // Each value is rounded to 15 significant digits and printed shortest, so 1/3 gives fifteen
    // threes. 19.9 * 1.5 and 0.1 + 0.2 miss their decimal values by a last-bit error yet read as
    // 29.85 and 0.3. Thirteen-digit integers print whole with no exponent.
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"},
        {-2.75, "-2.75"},
        {1.0 / 3, "0.333333333333333"},
        {19.9 * 1.5, "29.85"},
        {0.1 + 0.2, "0.3"},
        {100.0 / 3, "33.3333333333333"},
        {4710088410008, "4710088410008"},
        {1000000, "1000000"},
        {4710000000000, "4710000000000"},
        {0.0001, "0.0001"},
        {123456789.125, "123456789.125"},
        {0, "0"},
    };
    // All cells start at row 0, column 0 with 0.0, then each gets its own row and value, all in
    // column 0.
    std::vector<XlsCell> cells(std::size(cases), XlsCell{0, 0, 0.0});
    for (uint16_t row = 0; row < std::size(cases); ++row) {
        cells[row].row = row;
        cells[row].value = cases[row].first;
    }
    TempDir dir;
    ASSERT_TRUE(writeBiff5Xls(dir.file("numbers.xls"), 950, cells));
    const SheetReadResult read = readSheet(path(dir, "numbers.xls"));
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    ASSERT_EQ(read.rows.size(), std::size(cases));
    for (size_t row = 0; row < std::size(cases); ++row)
        EXPECT_EQ(read.rows[row], QStringList{QString::fromLatin1(cases[row].second)}) << cases[row].first;
}

TEST(SpreadsheetTest, ReaderRefusesWhatIsNoWorkbook)
{
    TempDir dir;
    const QString text = path(dir, "plain.xlsx");
    // Comma-separated text under an .xlsx name; next comes a zip local header signature followed
    // by 200 junk bytes.
    writeBytes(text, "id,name\r\n1,a\r\n");
    const QString zip = path(dir, "broken.xlsx");
    writeBytes(zip, QByteArray("PK\x03\x04", 4) + QByteArray(200, 'x'));
    for (const QString& file : {text, zip, path(dir, "missing.xlsx")}) {
        SCOPED_TRACE(file.toStdString());
        const SheetReadResult read = readSheet(file);
        EXPECT_FALSE(read.ok());
        // A failed read returns no rows at all, not a partial sheet.
        EXPECT_TRUE(read.rows.empty());
    }
}

TEST(SpreadsheetTest, MoreRowsThanASheetHoldsWritesNothing)
{
    TempDir dir;
    const QString file = path(dir, "big.xlsx");
    // One stored row but a claimed count one past kSheetMaxRows. The write must be refused before
    // anything reaches the folder, temporary file included.
    const FileStatus status = writeXlsx(file, Cells({{QStringLiteral("a")}}, kSheetMaxRows + 1));
    EXPECT_FALSE(status.ok());
    EXPECT_TRUE(QDir(QString::fromStdString(dir.path())).isEmpty());
}

TEST(SpreadsheetTest, AFailedWriteLeavesTheOldFileAsItWas)
{
    TempDir dir;
    // 33 bytes with an embedded zero and 0xff, so the comparison catches truncation or any text
    // conversion.
    const QByteArray old("the old workbook, byte for byte\x00\xff", 33);
    const Cells cells({{QStringLiteral("new")}});
    using Writer = FileStatus (*)(const QString&, const SheetCells&);
    const std::pair<const char*, Writer> writers[] = {
        {"a.xlsx", writeXlsx}, {"a.csv", writeCsv}, {"a.htm", writeHtml}, {"a.odt", writeOdt}};
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        const QString file = path(dir, name);
        writeBytes(file, old);
        {
            // While this scope lives, each writer's replacement of the file must fail and leave
            // the old bytes exactly as they were.
            const FileReplaceFailureScope failing;
            EXPECT_FALSE(write(file, cells).ok());
        }
        EXPECT_EQ(contents(file), old);
        // Outside the scope the same writer succeeds and replaces the old content.
        EXPECT_TRUE(write(file, cells).ok());
        EXPECT_NE(contents(file), old);
    }
    // Only the four target files remain, with nothing left over from the failed or the successful
    // replacements.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files).size(), 4);
}

TEST(TableFilesTest, CsvFieldsFollowTheRfcAndGuardFormulas)
{
    // A field is quoted, with inner quotes doubled, when it holds a comma, quote, line feed or
    // carriage return. A text starting with =, +, @, tab or carriage return first gets a leading
    // apostrophe, so =a,b is guarded and then quoted. -5 stays as it is, and an empty text gives
    // an empty field.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
        {QStringLiteral("two\nlines"), QStringLiteral("\"two\nlines\"")},
        {QStringLiteral("=SUM(A1)"), QStringLiteral("'=SUM(A1)")},
        {QStringLiteral("+1"), QStringLiteral("'+1")},
        {QStringLiteral("@x"), QStringLiteral("'@x")},
        {QStringLiteral("\tx"), QStringLiteral("'\tx")},
        {QStringLiteral("\rx"), QStringLiteral("\"'\rx\"")},
        {QStringLiteral("-5"), QStringLiteral("-5")},
        {QStringLiteral("=a,b"), QStringLiteral("\"'=a,b\"")},
        {QString(), QString()},
    };
    for (const auto& [text, field] : cases)
        EXPECT_EQ(csvField(text), field) << text.toStdString();
}

TEST(TableFilesTest, CsvAndHtmlAreUtf8)
{
    TempDir dir;
    const Cells cells(
        {{QStringLiteral("名稱"), QStringLiteral("數量")}, {QStringLiteral("<茶> & \"水\""), QStringLiteral("1")}});
    const QString csv = path(dir, "a.csv");
    ASSERT_TRUE(writeCsv(csv, cells).ok());
    // Rows end with CRLF, and the field holding quotes and markup is quoted with its quotes
    // doubled.
    EXPECT_EQ(QString::fromUtf8(contents(csv)), QStringLiteral("名稱,數量\r\n\"<茶> & \"\"水\"\"\",1\r\n"));
    const QString htm = path(dir, "a.htm");
    ASSERT_TRUE(writeHtml(htm, cells).ok());
    const QString html = QString::fromUtf8(contents(htm));
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><th>名稱</th><th>數量</th></tr>")));
    // HTML escapes <, >, & and double quotes, and the first row uses th header cells.
    EXPECT_TRUE(html.contains(QStringLiteral("<td>&lt;茶&gt; &amp; &quot;水&quot;</td>")));
    EXPECT_TRUE(html.contains(QStringLiteral("charset=\"utf-8\"")));
    const QString odt = path(dir, "a.odt");
    ASSERT_TRUE(writeOdt(odt, cells).ok());
    // For the .odt output only the zip signature at the start is checked.
    EXPECT_TRUE(contents(odt).startsWith("PK")); // an OpenDocument package
}

} // namespace
