// Old workbooks read through the reader's child program: formula results, dates the workbook cannot place, and
// damage called damage.

#include "platform/spreadsheet.h"
#include "platform/xls_reader.h"
#include "support/temp_dir.h"
#include "support/xls_writer.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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
                               {0, 5, XlsFormula{46022.0, true, true}},         // a date, as .xlsx reads one
                               {1, 20, XlsFormula{std::string("x"), false}}})); // not kept: not asked for
    const SheetReadResult read = readSheet(file, 15);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_EQ(read.rows[0], (QStringList{"P005", "29.85", "特價", "", "-0.5", "2025-12-31"}));
}

// Past 4,096 bytes a stream leaves the mini stream for sectors of its own, chained in the FAT.
TEST(XlsReaderTest, FormulaResultsOfALongWorkbookStreamAreReadToo)
{
    std::vector<XlsCell> cells;
    for (uint16_t row = 0; row < 400; ++row) {
        XlsFormula formula;
        formula.result = row * 1.5;
        cells.push_back({row, 0, 0.0});
        cells.back().value = "P" + std::to_string(row);
        cells.push_back({row, 1, 0.0});
        cells.back().value = formula;
    }
    const std::string workbook = biff5Workbook(950, cells);
    ASSERT_GT(workbook.size(), 4096u);
    TempDir dir;
    const QString file = path(dir, "long.xls");
    ASSERT_TRUE(writeBytes(file, compoundDocument("Book", workbook)));
    const SheetReadResult read = readSheet(file, 15);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    ASSERT_EQ(read.rows.size(), 400u);
    for (int row = 0; row < 400; row += 133)
        EXPECT_EQ(read.rows[size_t(row)], (QStringList{QStringLiteral("P%1").arg(row), QString::number(row * 1.5)}));
}

TEST(XlsReaderTest, AFormulaWithoutItsTextIsRefusedNamingItsCell)
{
    TempDir dir;
    const QString file = path(dir, "formula.xls");
    ASSERT_TRUE(writeBiff5Xls(file.toStdString(), 950,
                              {{0, 0, std::string("a")}, {5, 7, XlsFormula{std::string("29.85"), false}}}));
    const SheetReadResult read = readSheet(file, 15);
    EXPECT_EQ(
        read.error,
        QStringLiteral("第 6 列 H 欄: 公式的文字結果沒有存在檔案中, 請在試算表程式中將活頁簿另存為 .xlsx 後再匯入"));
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

// A compound document holding an embedded spreadsheet object whose storage, listed first, has a workbook of its own
// (X999), with the file's own workbook (P001) or without.
std::string withEmbeddedObject(bool ownWorkbook)
{
    CompoundEntry root{"Root Entry", 5};
    root.child = ownWorkbook ? 3 : 1;
    CompoundEntry storage{"MBD0001", 1};
    storage.child = 2;
    CompoundEntry objectBook{"Book", 2};
    objectBook.stream = biff5Workbook(950, {{0, 0, std::string("X999")}});
    CompoundEntry ownBook{"Book", 2};
    ownBook.right = 1; // names sort by length first: "MBD0001" after "Book"
    ownBook.stream = biff5Workbook(950, {{0, 0, std::string("P001")}});
    if (!ownWorkbook)
        return compoundDocument({root, storage, objectBook});
    return compoundDocument({root, storage, objectBook, ownBook});
}

// An .xlsx saved with a password: a compound document of its encryption and the encrypted package.
std::string encryptedXlsx()
{
    CompoundEntry root{"Root Entry", 5};
    root.child = 1;
    CompoundEntry info{"EncryptionInfo", 2};
    info.right = 2;
    info.stream = std::string(200, '\x04');
    CompoundEntry package{"EncryptedPackage", 2};
    package.stream = std::string(1000, '\x5A');
    return compoundDocument({root, info, package});
}

TEST(XlsReaderTest, DamageIsCalledDamageAndNoWorkbookOrAPasswordIsNamed)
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
        {"another stream", compoundDocument("Other", workbook),
         QStringLiteral("不是活頁簿檔案, 請在試算表程式中另存為 Excel 活頁簿 (.xlsx) 後再匯入")},
        {"cut short", good.substr(0, 700), damaged + QStringLiteral("…")},
        {"a sector size no document has", withByte(good, 0x1E, 10), damaged + QStringLiteral("…")},
        {"no sheet", compoundDocument("Book", withByte(workbook, sheet, 0x7F)),
         damaged + QStringLiteral("活頁簿沒有工作表")},
        {"only an embedded object's workbook", withEmbeddedObject(false),
         QStringLiteral("不是活頁簿檔案, 請在試算表程式中另存為 Excel 活頁簿 (.xlsx) 後再匯入")},
        {"an .xlsx saved with a password", encryptedXlsx(),
         QStringLiteral("活頁簿設有密碼, 請在試算表程式中移除密碼並存檔後再匯入")},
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

// The file's rows are the workbook among the root's own children, never an embedded object's.
TEST(XlsReaderTest, TheWorkbookIsTheRootsOwnNotAnEmbeddedObjects)
{
    TempDir dir;
    const QString file = path(dir, "embedded.xls");
    ASSERT_TRUE(writeBytes(file, withEmbeddedObject(true)));
    const SheetReadResult read = readSheet(file, 15);
    EXPECT_EQ(read.error, QString());
    EXPECT_EQ(read.rows, std::vector<QStringList>{{"P001"}});
}

// The largest double rounds to 15 digits past what a double holds: its text is those digits, never "INF", and the
// number itself stays at hand.
TEST(XlsReaderTest, TheLargestNumberReadsAsItsDigits)
{
    TempDir dir;
    const QString file = path(dir, "largest.xls");
    const double largest = std::numeric_limits<double>::max();
    ASSERT_TRUE(writeBiff5Xls(file.toStdString(), 950, {{0, 0, largest}, {0, 1, -largest}}));
    const SheetReadResult read = readSheet(file, 15);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_EQ(read.rows, (std::vector<QStringList>{{"1.79769313486232E+308", "-1.79769313486232E+308"}}));
    EXPECT_EQ(read.exactNumber(0, 0), largest);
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

// ---- the child's answer, checked before it is believed --------------------------------------------------------

// An answer as a child might give it, built record by record.
class Answer
{
public:
    Answer() : m_bytes("ZXL1h", 5) { m_bytes.push_back('\0'); }
    Answer& raw(const std::string& bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    Answer& text(uint32_t row, uint16_t col, const std::string& text, uint32_t length = UINT32_MAX)
    {
        cell(row, col, 1);
        put(length == UINT32_MAX ? uint32_t(text.size()) : length, 4);
        m_bytes += text;
        return *this;
    }
    Answer& number(uint32_t row, uint16_t col, uint8_t kind, double value)
    {
        cell(row, col, kind);
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        put(bits, 8);
        return *this;
    }
    Answer& formatted(uint32_t row, uint16_t col, uint16_t format, const std::string& code, double value,
                      uint32_t length = UINT32_MAX)
    {
        cell(row, col, 6);
        put(format, 2);
        put(length == UINT32_MAX ? uint32_t(code.size()) : length, 4);
        m_bytes += code;
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        put(bits, 8);
        return *this;
    }
    Answer& end(uint32_t cells)
    {
        m_bytes.push_back('e');
        put(cells, 4);
        return *this;
    }
    const std::string& bytes() const { return m_bytes; }

private:
    void cell(uint32_t row, uint16_t col, uint8_t kind)
    {
        m_bytes.push_back('c');
        put(row, 4);
        put(col, 2);
        m_bytes.push_back(char(kind));
    }
    void put(uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            m_bytes.push_back(char(value >> (8 * i)));
    }
    std::string m_bytes;
};

// A stand-in for the child that says answer and ends as the script's last line says.
QString fakeChild(const TempDir& dir, const std::string& answer, const char* after = "")
{
    const QString said = path(dir, "answer.bin");
    const QString program = path(dir, "child.sh");
    if (!writeBytes(said, answer) ||
        !writeBytes(program, "#!/bin/sh\ncat '" + said.toStdString() + "'\n" + after + "\n") ||
        chmod(QFile::encodeName(program).constData(), 0755) != 0)
        return QString();
    return program;
}

// A good workbook "x.xls" of one cell, for the stand-ins to answer about; empty when it could not be written.
QString oneCellWorkbook(const TempDir& dir)
{
    const QString file = path(dir, "x.xls");
    return writeBytes(file, compoundDocument("Book", biff5Workbook(950, {{0, 0, std::string("a")}}))) ? file
                                                                                                      : QString();
}

TEST(XlsReaderTest, AnAnswerThatDoesNotHoldTogetherIsTheFilesDamage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* name;
        std::string answer;
        const char* after;
    } cases[] = {
        {"nothing", "", ""},
        {"no end", Answer().text(0, 0, "a").bytes(), ""},
        {"a crash after a good answer", Answer().text(0, 0, "a").end(1).bytes(), "kill -SEGV $$"},
        {"an end that counts other cells", Answer().text(0, 0, "a").end(2).bytes(), ""},
        {"a column not asked for", Answer().text(0, 15, "a").end(1).bytes(), ""},
        {"a row past the sheet", Answer().text(65536, 0, "a").end(1).bytes(), ""},
        {"cells out of order", Answer().text(1, 0, "a").text(0, 3, "b").end(2).bytes(), ""},
        {"a cell given twice", Answer().text(0, 2, "a").text(0, 2, "b").end(2).bytes(), ""},
        {"no UTF-8", Answer().text(0, 0, "\xFF\xFE").end(1).bytes(), ""},
        {"a text longer than a cell", Answer().text(0, 0, "a", 4u << 20).bytes(), ""},
        {"a text of 32,768 characters", Answer().text(0, 0, std::string(32768, 'a')).end(1).bytes(), ""},
        {"a text of 32,768 characters, one outside the BMP",
         Answer().text(0, 0, std::string(32767, 'a') + "\xF0\x9F\x98\x80").end(1).bytes(), ""},
        {"a text holding U+0000", Answer().text(0, 0, std::string("a\0b", 3)).end(1).bytes(), ""},
        {"a text of four billion bytes", Answer().text(0, 0, "a", 0xFFFFFFFFu - 1).bytes(), ""},
        {"a number that is none", Answer().number(0, 0, 2, nan).end(1).bytes(), ""},
        {"a kind no cell has", Answer().number(0, 0, 9, 1).end(1).bytes(), ""},
        {"a format code of no UTF-8", Answer().formatted(0, 0, 164, "\xFF", 1).end(1).bytes(), ""},
        {"a format code longer than a format holds", Answer().formatted(0, 0, 164, "y", 1, 1000).bytes(), ""},
        {"a format code of four billion bytes", Answer().formatted(0, 0, 164, "y", 1, 0xFFFFFFF8u).end(1).bytes(), ""},
        {"a record no answer has", Answer().raw("z").end(0).bytes(), ""},
        {"a refusal no child gives", Answer().raw(std::string("r\x09\0\0\0\0\0\0", 8)).bytes(), "exit 1"},
        {"a cell before the workbook", std::string("ZXL1") + Answer().text(0, 0, "a").bytes().substr(6), ""},
        {"another magic", "ZXL2" + Answer().end(0).bytes().substr(4), ""},
    };
    TempDir dir;
    const QString file = oneCellWorkbook(dir);
    ASSERT_FALSE(file.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XlsReaderProgramScope child(fakeChild(dir, c.answer, c.after));
        const SheetReadResult read = readSheet(file, 15);
        EXPECT_EQ(read.error, QStringLiteral("x.xls 已損壞: 無法讀完活頁簿"));
        EXPECT_TRUE(read.rows.empty());
    }
}

// A child that starts a process of its own: the whole group ends with the read, the grandchild with it.
TEST(XlsReaderTest, WhatTheChildStartsEndsWithTheRead)
{
    TempDir dir;
    const QString file = oneCellWorkbook(dir);
    ASSERT_FALSE(file.isEmpty());
    const std::string pidFile = dir.file("grandchild.pid");
    const std::string start = "sleep 120 </dev/null >/dev/null 2>&1 & echo $! > '" + pidFile + "'\n";
    const QString program = fakeChild(dir, Answer().text(0, 0, "a").end(1).bytes());
    ASSERT_FALSE(program.isEmpty());
    {
        QFile script(program); // the grandchild starts before the answer is said
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        QByteArray lines = script.readAll();
        script.close();
        lines.replace("#!/bin/sh\n", QByteArray("#!/bin/sh\n") + start.c_str());
        ASSERT_TRUE(writeBytes(program, lines.toStdString()));
    }
    XlsReaderProgramScope child(program);
    const SheetReadResult read = readSheet(file, 15);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_EQ(read.rows, std::vector<QStringList>{{"a"}});
    QFile written(QString::fromStdString(pidFile));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const pid_t grandchild = pid_t(written.readAll().trimmed().toInt());
    ASSERT_GT(grandchild, 0);
    // Killed with the read: gone, or a zombie until its new parent reaps it, once the signal is taken (a sleeping
    // grandchild would stay asleep for two minutes).
    const auto ended = [&] {
        QFile status(QStringLiteral("/proc/%1/stat").arg(grandchild));
        if (!status.open(QIODevice::ReadOnly))
            return true;
        const QByteArray stat = status.readAll();
        const QByteArray state = stat.mid(stat.lastIndexOf(')') + 2, 1);
        return state.isEmpty() || state == "Z" || state == "X";
    };
    for (int wait = 0; wait < 1000 && !ended(); ++wait)
        usleep(10000);
    EXPECT_TRUE(ended());
}

TEST(XlsReaderTest, AWholeAnswerIsTakenAsItsCells)
{
    TempDir dir;
    const QString file = oneCellWorkbook(dir);
    ASSERT_FALSE(file.isEmpty());
    const Answer answer = Answer()
                              .text(0, 0, "\xE8\xB2\xA8") // 貨
                              .number(0, 2, 2, 12.5)
                              .number(2, 1, 3, 46022) // a date
                              .number(2, 3, 3, -5)    // a day no calendar shows
                              .formatted(3, 0, 164, "yyyy/mm/dd", 46022)
                              .formatted(3, 1, 14, "", 46022.5)
                              .formatted(3, 2, 2, "", 0.5)
                              .end(7);
    XlsReaderProgramScope child(fakeChild(dir, answer.bytes()));
    const SheetReadResult read = readSheet(file, 15);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_EQ(read.rows,
              (std::vector<QStringList>{
                  {"貨", "", "12.5"}, {}, {"", "2025-12-31", "", "-5"}, {"2025-12-31", "2025-12-31", "0.5"}}));
}

// A child that never ends is ended at the wall-clock bound (one second here) and the file called damaged.
TEST(XlsReaderTest, AChildThatHangsIsEndedAndTheFileCalledDamaged)
{
    TempDir dir;
    const QString file = oneCellWorkbook(dir);
    ASSERT_FALSE(file.isEmpty());
    XlsReaderProgramScope child(fakeChild(dir, Answer().text(0, 0, "a").bytes(), "exec sleep 120"), 1);
    const SheetReadResult read = readSheet(file, 15);
    EXPECT_EQ(read.error, QStringLiteral("x.xls 已損壞: 讀取超過時間限制"));
    EXPECT_TRUE(read.rows.empty());
}

TEST(XlsReaderTest, AMissingReaderProgramIsSaid)
{
    TempDir dir;
    const QString file = oneCellWorkbook(dir);
    ASSERT_FALSE(file.isEmpty());
    const QString missing = path(dir, "no-such-program");
    XlsReaderProgramScope child(missing);
    EXPECT_EQ(readSheet(file, 15).error, QStringLiteral("找不到讀取 .xls 的程式 ") + missing);
}

} // namespace
