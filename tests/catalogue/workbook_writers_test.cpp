// Workbooks as LibreOffice and Gnumeric save them read as those programs show them: text formulas, long texts and
// computed numbers; what no workbook holds is refused in words that say so. The fixtures in xls/ are described in
// xls/README.md.

#include "platform/spreadsheet.h"
#include "support/temp_dir.h"
#include "support/xls_writer.h"

#include <QFile>

#include <algorithm>
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(ZORVO_XLS_FIXTURES "/") + QLatin1String(name);
}

bool writeBytes(const QString& path, const std::string& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// count characters from first, cycling through span of them.
QString cycled(char16_t first, int span, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(char16_t(first + i % span));
    return text;
}

const QString kNotWorkbook = QStringLiteral("不是活頁簿檔案, 請在試算表程式中另存為 Excel 活頁簿 (.xlsx) 後再匯入");

// The refusal of a formula cell whose text the file does not hold.
QString textNotStored(const char* cell)
{
    return QString::fromUtf8(cell) +
           QStringLiteral(": 公式的文字結果沒有存在檔案中, 請在試算表程式中將活頁簿另存為 .xlsx 後再匯入");
}

// What each program saved reads as it shows it. LibreOffice stores a text formula's result as the number 0 when it
// saves an .ods as .xls: read from its tokens where they hold the text (="綠"&"茶", CONCATENATE, =A1), refused
// naming the cell where they do not (UPPER), or where a 0 may stand for a text (a lookup, another sheet's cell, a
// name, a formula further on). Gnumeric keeps its texts: there a 0 is a 0 (=IF(B5="";"";B5*2) over B5 = 0).
TEST(WorkbookWritersTest, EachWritersWorkbookReadsAsTheProgramShowsIt)
{
    const QString longChinese = cycled(u'\u4E00', 2000, 10000);
    const QString longLatin = cycled(u'a', 26, 20000);
    const QString greenTea = QStringLiteral("綠茶").repeated(2500);
    const QString ab = QStringLiteral("ab").repeated(4500);
    const struct
    {
        const char* file;
        int columns;
        std::vector<QStringList> rows;
        QString error;
    } cases[] = {
        {"libreoffice_text_formulas.xls", 5, {{"綠茶", "綠茶", "紅茶", "綠茶", "29.85"}}, {}},
        {"libreoffice_text_formulas.xls",
         6,
         {},
         QStringLiteral("第 1 列 F 欄: 公式的文字結果沒有存在檔案中, 請在試算表程式中將活頁簿另存為 .xlsx 後再匯入")},
        {"gnumeric_text_formulas.xls", 8, {{"綠茶", "綠茶", "紅茶", "綠茶", "29.85", "ABC", "是", "2026-01-02"}}, {}},
        {"libreoffice_long_texts.xls", 3, {{longChinese, longLatin, "end"}}, {}},
        {"gnumeric_long_texts.xls", 3, {{longChinese, longLatin, "end"}}, {}},
        {"gnumeric_numbers.xlsx", 4, {{"29.85", "0.3", "33.3333333333333", "x"}}, {}},
        {"libreoffice_numbers.ods", 4, {}, kNotWorkbook},
        {"libreoffice_lookups.xls", 1, {}, textNotStored("第 4 列 A 欄")}, // =A5, the formula below
        {"libreoffice_lookups.xls", 2, {}, textNotStored("第 3 列 B 欄")}, // =tea, a named cell
        {"libreoffice_lookups.xls", 3, {}, textNotStored("第 2 列 C 欄")}, // =$Sheet2.A1
        {"libreoffice_lookups.xls", 4, {}, textNotStored("第 1 列 D 欄")}, // =VLOOKUP("b";$G$1:$H$2;2;0)
        {"gnumeric_lookups.xls",
         8,
         {{"甲", "乙", "丙", "乙茶", "", "", "a", "甲茶"},
          {"", "", "丙茶", "", "", "", "b", "乙茶"},
          {"", "甲茶"},
          {"xy"},
          {"xy", "0", "0"}},
         {}},
        {"gnumeric_long_formula_texts.xls", 3, {{greenTea, ab, "end"}}, {}},
        {"gnumeric_biff7_long_text.xls", 2, {{cycled(u'a', 26, 5000), "end"}}, {}},
        {"libreoffice_long_formula_text.xls", 1, {{cycled(u'a', 26, 10000)}}, {}},
        {"libreoffice_long_formula_text.xls", 3, {}, QStringLiteral("第 1 列 B 欄: 文字超過儲存格的 32767 字")},
        {"libreoffice_password.xls", 15, {}, QStringLiteral("活頁簿設有密碼, 請在試算表程式中移除密碼並存檔後再匯入")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " in " + std::to_string(c.columns) + " columns");
        const SheetReadResult read = readSheet(fixture(c.file), c.columns);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.rows.size(), c.rows.size());
        for (size_t row = 0; row < std::min(c.rows.size(), read.rows.size()); ++row) {
            EXPECT_EQ(read.rows[row].size(), c.rows[row].size());
            for (qsizetype col = 0; col < c.rows[row].size(); ++col)
                EXPECT_TRUE(read.rows[row].value(col) == c.rows[row][col])
                    << "column " << col << ": " << read.rows[row].value(col).size() << " characters, "
                    << read.rows[row].value(col).left(40).toStdString();
        }
    }
    // LibreOffice's product list: 售價 of P005 is =G6*1.5 over a cost of 19.9.
    const SheetReadResult products = readSheet(fixture("libreoffice_products.xls"), 15);
    ASSERT_GE(products.rows.size(), 6u);
    EXPECT_EQ(products.rows[5].value(7), QStringLiteral("29.85"));
    // The numbers the files hold stay at hand for a number field, where the text rounds them.
    EXPECT_EQ(products.exactNumber(5, 7), 19.9 * 1.5);
    EXPECT_EQ(products.exactNumber(5, 6), std::nullopt); // 19.9 as typed
    const SheetReadResult numbers = readSheet(fixture("gnumeric_numbers.xlsx"), 4);
    EXPECT_EQ(numbers.exactNumber(0, 0), 19.9 * 1.5);
    EXPECT_EQ(numbers.exactNumber(0, 1), 0.1 + 0.2);
    EXPECT_EQ(numbers.exactNumber(0, 2), 100.0 / 3);
    EXPECT_EQ(numbers.exactNumber(0, 3), std::nullopt);
}

// The STRING record after a FORMULA cut at the given count of characters, its text bytes kept.
std::string withStringCount(std::string workbook, uint8_t count)
{
    for (size_t at = 0; at + 4 <= workbook.size();) {
        const uint16_t type = uint16_t(uint8_t(workbook[at]) | uint8_t(workbook[at + 1]) << 8);
        const size_t size = size_t(uint8_t(workbook[at + 2]) | uint8_t(workbook[at + 3]) << 8);
        if (type == 0x0207) {
            workbook[at + 4] = char(count);
            return workbook;
        }
        at += 4 + size;
    }
    return std::string();
}

// A file no program saved: damage is damage, and a file of neither kind is no workbook, with what to do.
TEST(WorkbookWritersTest, WhatNoWorkbookHoldsIsRefusedInWordsThatSaySo)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.file("x.xls"));
    const QString damaged = QStringLiteral("x.xls 已損壞: 活頁簿的記錄不正確");
    const std::string nulText = biff5Workbook(950, {{0, 0, XlsFormula{std::string("a\0b", 3)}}});
    const std::string nulLabel = biff5Workbook(950, {{0, 0, std::string("a\0b", 3)}});
    const std::string cutText = withStringCount(biff5Workbook(950, {{0, 0, XlsFormula{std::string("abc")}}}), 200);
    ASSERT_FALSE(cutText.empty());
    const struct
    {
        const char* what;
        std::string bytes;
        QString error;
    } cases[] = {
        {"a formula's text holding U+0000", compoundDocument("Book", nulText), damaged},
        {"a label holding U+0000", compoundDocument("Book", nulLabel), damaged},
        {"a formula's text longer than its record", compoundDocument("Book", cutText), damaged},
        {"a text file", "類別,編號\n會員,C1\n", kNotWorkbook},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeBytes(file, c.bytes));
        const SheetReadResult read = readSheet(file, 15);
        EXPECT_EQ(read.error, c.error);
        EXPECT_TRUE(read.rows.empty());
    }
}

std::string concat(std::initializer_list<std::string_view> parts)
{
    std::string joined;
    for (std::string_view part : parts)
        joined += part;
    return joined;
}

// An .xlsx written part by part: the sheet streamed in pieces, so that a million rows never stand in memory whole.
class StreamedWorkbook
{
public:
    explicit StreamedWorkbook(const QString& path) : m_zip(zipOpen64(QFile::encodeName(path).constData(), 0)) {}
    ~StreamedWorkbook()
    {
        if (m_zip != nullptr)
            zipClose(m_zip, nullptr);
    }
    bool part(const char* name, const std::string& bytes)
    {
        return open(name) && write(bytes) && zipCloseFileInZip(m_zip) == ZIP_OK;
    }
    bool open(const char* name)
    {
        zip_fileinfo info{};
        return m_zip != nullptr && zipOpenNewFileInZip64(m_zip, name, &info, nullptr, 0, nullptr, 0, nullptr,
                                                         Z_DEFLATED, Z_BEST_COMPRESSION, 1) == ZIP_OK;
    }
    bool write(const std::string& bytes)
    {
        return zipWriteInFileInZip(m_zip, bytes.data(), unsigned(bytes.size())) == ZIP_OK;
    }
    bool close() { return zipCloseFileInZip(m_zip) == ZIP_OK; }

private:
    zipFile m_zip;
};

// A column filled down to the sheet's last row, as users do: a million rows whose four cells each name one shared
// string, some 90 MB of XML packed in a few hundred kilobytes. Its XML yields kept cells: it is read, in the memory
// its cells take, never called damaged for its inflation.
TEST(WorkbookWritersTest, AColumnFilledDownToTheLastRowIsRead)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("filled.xlsx"));
    const std::string_view ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    const std::string_view rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string_view packageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
    {
        StreamedWorkbook book(path);
        ASSERT_TRUE(book.part("[Content_Types].xml",
                              R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"));
        ASSERT_TRUE(book.part("_rels/.rels",
                              concat({"<Relationships xmlns=\"", packageRels, "\"><Relationship Id=\"rId1\" Type=\"",
                                      rels, "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"})));
        ASSERT_TRUE(book.part("xl/workbook.xml", concat({"<workbook ", ns, " xmlns:r=\"", rels,
                                                         "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" "
                                                         "r:id=\"rId1\"/></sheets></workbook>"})));
        ASSERT_TRUE(
            book.part("xl/_rels/workbook.xml.rels",
                      concat({"<Relationships xmlns=\"", packageRels, "\"><Relationship Id=\"rId1\" Type=\"", rels,
                              "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                              "Type=\"",
                              rels, "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"})));
        ASSERT_TRUE(book.part("xl/sharedStrings.xml",
                              concat({"<sst ", ns,
                                      " count=\"4\" uniqueCount=\"4\"><si><t>會員</t></si><si><t>C</t></si><si><t>客戶"
                                      "</t></si><si><t>地址</t></si></sst>"})));
        ASSERT_TRUE(book.open("xl/worksheets/sheet1.xml"));
        ASSERT_TRUE(book.write(concat(
            {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet ", ns, "><sheetData>"})));
        // Rows and cells without references, each where the last ended: every row the same, as packed as can be.
        const std::string row = R"(<row><c t="s"><v>0</v></c><c t="s"><v>1</v></c><c t="s"><v>2</v></c>)"
                                R"(<c t="s"><v>3</v></c></row>)";
        std::string rows;
        for (int r = 1; r <= kSheetMaxRows; ++r) {
            rows += row;
            if (rows.size() > (1 << 20) || r == kSheetMaxRows) {
                ASSERT_TRUE(book.write(rows));
                rows.clear();
            }
        }
        ASSERT_TRUE(book.write("</sheetData></worksheet>"));
        ASSERT_TRUE(book.close());
    }
    const SheetReadResult read = readSheet(path, 15);
    ASSERT_EQ(read.error, QString());
    ASSERT_EQ(read.rows.size(), size_t(kSheetMaxRows));
    const QStringList filled{"會員", "C", "客戶", "地址"};
    EXPECT_EQ(read.rows.front(), filled);
    EXPECT_EQ(read.rows.back(), filled);
    // Every row shares the four texts: the cells hold places, not copies.
    EXPECT_TRUE(read.rows.back()[0].isSharedWith(read.rows.front()[0]));
}

} // namespace
