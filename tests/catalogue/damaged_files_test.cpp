// Damaged files never crash or hang the readers: each file is read (and, for label settings, laid out) in a child
// process with a time and memory limit, which must end by itself and say why it refused what it refused.

#include "platform/backup.h"
#include "platform/backup_text.h"
#include "platform/big5.h"
#include "platform/print_canvas.h"
#include "platform/report_template.h"
#include "platform/spreadsheet.h"
#include "platform/system_error_text.h"
#include "sheet_files.h"
#include "shop/designed_labels.h"
#include "shop/label_layout.h"
#include "shop/label_settings.h"
#include "shop/stored_font.h"
#include "support/temp_dir.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// How a child ended: by a signal (a crash, or the alarm of a hang), or with its exit code and what it said.
struct ChildEnd
{
    int signal = 0;
    int code = 0;
    std::string said;
};

// The address space this process uses now, in bytes.
rlim_t addressSpace()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(sysconf(_SC_PAGESIZE));
}

// A child at work: its process and the read end of what it says.
struct Child
{
    pid_t pid = -1;
    int said = -1;
};

// Starts work in a child allowed a minute (a hang ends by the alarm's signal: a hang guard, never a measure of
// speed) and 512 MB more address space than this process holds. work returns the exit code and puts what it has
// to say in its argument.
Child startChild(const std::function<int(std::string& said)>& work)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const rlim_t limit = addressSpace() + (rlim_t(512) << 20);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        const rlimit memory{limit, limit};
        setrlimit(RLIMIT_AS, &memory);
        alarm(60);
        std::string said;
        const int code = work(said);
        if (write(pipeEnds[1], said.data(), said.size()) < 0)
            _exit(99);
        _exit(code);
    }
    close(pipeEnds[1]);
    return {pid, pipeEnds[0]};
}

ChildEnd finishChild(const Child& child)
{
    if (child.pid < 0)
        return {SIGABRT, 0, "no child"};
    ChildEnd end;
    char buffer[4096];
    for (ssize_t n; (n = read(child.said, buffer, sizeof buffer)) > 0;)
        end.said.append(buffer, size_t(n));
    close(child.said);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    else
        end.code = WEXITSTATUS(status);
    return end;
}

ChildEnd inChild(const std::function<int(std::string& said)>& work)
{
    return finishChild(startChild(work));
}

// Mutants are read four at a time, each in a child of its own: makeMutant(n, path) writes mutant n to path, and
// read reads it in the child. Returns how each child ended, by mutant.
std::vector<ChildEnd> readMutants(int count, const std::function<void(int n, const QString& path)>& makeMutant,
                                  const std::function<int(const QString& path, std::string& said)>& read)
{
    constexpr int kAtOnce = 4;
    TempDir dir;
    std::vector<ChildEnd> ends;
    for (int first = 0; first < count; first += kAtOnce) {
        std::vector<Child> children;
        for (int n = first; n < std::min(count, first + kAtOnce); ++n) {
            const QString path = QString::fromStdString(dir.file("mutant" + std::to_string(n - first)));
            QFile::remove(path);
            makeMutant(n, path);
            children.push_back(startChild([&](std::string& said) { return read(path, said); }));
        }
        for (const Child& child : children)
            ends.push_back(finishChild(child));
    }
    return ends;
}

// Exit codes of the children.
constexpr int kRead = 0;            // read (and laid out) as it stands
constexpr int kRefusedWithWhy = 1;  // refused, with a message
constexpr int kRefusedSilently = 2; // refused without a word: a fault

// ---- spreadsheets -----------------------------------------------------------------------------------------------

// The customer import reads fifteen columns.
constexpr int kImportColumns = 15;

int readSpreadsheet(const QString& path, std::string& said)
{
    const SheetReadResult read = readSheet(path, kImportColumns);
    said = read.error.toStdString();
    if (read.ok())
        return kRead;
    return read.error.isEmpty() ? kRefusedSilently : kRefusedWithWhy;
}

using ZipEntries = std::map<std::string, std::string>;

ZipEntries unzipAll(const QString& path)
{
    ZipEntries entries;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        char name[256];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        std::string bytes(info.uncompressed_size, '\0');
        unzOpenCurrentFile(zip);
        unzReadCurrentFile(zip, bytes.data(), unsigned(bytes.size()));
        unzCloseCurrentFile(zip);
        entries[name] = bytes;
    }
    unzClose(zip);
    return entries;
}

bool zipAll(const QString& path, const ZipEntries& entries, int method = Z_DEFLATED)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        const int level = method == Z_DEFLATED ? 6 : 0;
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 1);
        zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}

bool writeFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

std::string readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// One change of the kinds damage makes: a byte changed, a number or reference replaced by an extreme one, the
// text cut short, a piece doubled or lost.
std::string mutate(std::string text, std::mt19937& random)
{
    if (text.empty())
        return text;
    auto at = [&](size_t size) { return size_t(random() % size); };
    static const char* const numbers[] = {"0",       "-1",    "2147483647", "4294967296", "99999999999999999999",
                                          "1048577", "16385", "1e308",      "nan",        "45413.5",
                                          ""};
    static const char* const letters[] = {"XFD", "XFE", "AAAAAAAAAAAAAAAAAAAAAAAAAAAA", "", "a", "ZZZZ"};
    const size_t from = at(text.size());
    switch (random() % 6) {
    case 0:
        text[from] = char(random());
        break;
    case 1: {
        const size_t digit = text.find_first_of("0123456789", from);
        if (digit == std::string::npos)
            break;
        const size_t end = text.find_first_not_of("0123456789", digit);
        text.replace(digit, (end == std::string::npos ? text.size() : end) - digit, numbers[at(std::size(numbers))]);
        break;
    }
    case 2: {
        const size_t reference = text.find(" r=\"", from);
        if (reference == std::string::npos)
            break;
        const size_t start = reference + 4;
        const size_t end = text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", start);
        text.replace(start, end - start, letters[at(std::size(letters))]);
        break;
    }
    case 3:
        text.resize(from);
        break;
    case 4:
        text.insert(at(text.size()), text.substr(from, 1 + at(2048)));
        break;
    default:
        text.erase(from, 1 + at(512));
        break;
    }
    return text;
}

// A workbook as a spreadsheet program saves it: shared strings, numbers, date styles (built-in and custom).
void writeGoodWorkbook(const QString& path)
{
    std::vector<SheetRow> rows{textRow({"類別", "編號", "名稱", "地址一"})};
    for (int i = 0; i < 40; ++i)
        rows.push_back({QStringLiteral("會員"), QStringLiteral("C%1").arg(i), QStringLiteral("客戶"), QString(),
                        QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                        double(i) * 1.5, QString(),
                        SheetDate{2026, 1 + i % 12, 1 + i % 28, i % 2 ? "yyyy/mm/dd" : nullptr}});
    ASSERT_TRUE(writeSheetFile(path, SheetFormat::xlsx, rows));
}

// A sheet of rows rows, each holding one cell at column letters.
std::string oneCellRows(int rows, const char* letters)
{
    std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= rows; ++r)
        sheet += "<row r=\"" + std::to_string(r) + "\"><c r=\"" + letters + std::to_string(r) +
                 "\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
    return sheet + "</sheetData></worksheet>";
}

TEST(DamagedFilesTest, ACellInTheLastColumnOfEveryRowIsReadSparselyAndOnePastItIsRefusedByName)
{
    TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.xlsx"));
    writeGoodWorkbook(good);
    ZipEntries entries = unzipAll(good);
    ASSERT_TRUE(entries.count("xl/worksheets/sheet1.xml"));

    const QString last = QString::fromStdString(dir.file("xfd.xlsx"));
    entries["xl/worksheets/sheet1.xml"] = oneCellRows(5000, "XFD");
    ASSERT_TRUE(zipAll(last, entries));
    ChildEnd end = inChild([&](std::string& said) {
        const SheetReadResult read = readSheet(last, kImportColumns);
        said = read.error.toStdString();
        return read.ok() && read.rows.empty() ? kRead : kRefusedWithWhy; // none of the cells is one an import reads
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.code, kRead) << end.said;

    const QString past = QString::fromStdString(dir.file("xfe.xlsx"));
    entries["xl/worksheets/sheet1.xml"] = oneCellRows(5000, "XFE");
    ASSERT_TRUE(zipAll(past, entries));
    end = inChild([&](std::string& said) { return readSpreadsheet(past, said); });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.code, kRefusedWithWhy);
    EXPECT_EQ(QString::fromStdString(end.said), QStringLiteral("儲存格 XFE1 超出工作表的範圍 (A1 至 XFD1048576)"));
}

// A reference past the sheet's limits, or none at all, makes the file bad and is named; none is dropped quietly.
TEST(DamagedFilesTest, ReferencesOutsideASheetAreRefusedByName)
{
    const struct
    {
        const char* row; // the row element's attributes
        const char* cell;
        const char* error;
    } cases[] = {
        {"r=\"7\"", "r=\"XFE7\"", "儲存格 XFE7 超出工作表的範圍 (A1 至 XFD1048576)"},
        {"r=\"7\"", "r=\"A1048577\"", "儲存格 A1048577 超出工作表的範圍 (A1 至 XFD1048576)"},
        {"r=\"7\"", "r=\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA7\"",
         "儲存格 AAAAAAAAAAAAAAAAAAAAAAAA… 超出工作表的範圍 (A1 至 XFD1048576)"},
        {"r=\"7\"", "r=\"A99999999999999999999\"", "儲存格 A99999999999999999999 超出工作表的範圍 (A1 至 XFD1048576)"},
        {"r=\"1048577\"", "", "第 1048577 列超出工作表的範圍 (1 至 1048576)"},
        {"r=\"7\"", "r=\"A0\"", "儲存格參照 'A0' 不正確"},
        {"r=\"7\"", "r=\"7A\"", "儲存格參照 '7A' 不正確"},
        {"r=\"x\"", "", "列號 'x' 不正確"},
        {"r=\"7\"", "r=\"XFD7\"", nullptr},
        {"r=\"1048576\"", "r=\"B1048576\"", nullptr},
    };
    TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.xlsx"));
    writeGoodWorkbook(good);
    ZipEntries entries = unzipAll(good);
    const QString file = QString::fromStdString(dir.file("refs.xlsx"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        entries["xl/worksheets/sheet1.xml"] =
            std::string("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                        "<row r=\"1\"><c t=\"inlineStr\"><is><t>a</t></is></c></row><row ") +
            c.row + "><c " + c.cell + " t=\"inlineStr\"><is><t>x</t></is></c></row></sheetData></worksheet>";
        QFile::remove(file);
        ASSERT_TRUE(zipAll(file, entries));
        const SheetReadResult read = readSheet(file, kImportColumns);
        EXPECT_EQ(read.error, c.error ? QString::fromUtf8(c.error) : QString());
    }
}

TEST(DamagedFilesTest, MutantsOfAGoodWorkbookAreReadOrRefusedWithAMessage)
{
    TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.xlsx"));
    writeGoodWorkbook(good);
    const ZipEntries entries = unzipAll(good);
    const std::string zipped = readFile(good);
    const std::string parts[] = {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml", "xl/styles.xml",
                                 "xl/sharedStrings.xml",     "xl/workbook.xml",          "xl/_rels/workbook.xml.rels"};
    std::mt19937 random(34);
    const std::vector<ChildEnd> ends = readMutants(
        200,
        [&](int n, const QString& mutant) {
            if (n % 5 == 4) { // the package's own bytes damaged
                std::string bytes = zipped;
                for (int i = 0; i < 1 + n % 3; ++i)
                    bytes[random() % bytes.size()] = char(random());
                ASSERT_TRUE(writeFile(mutant, bytes));
                return;
            }
            ZipEntries changed = entries;
            std::string& part = changed[parts[random() % std::size(parts)]];
            for (int i = 0; i < 1 + n % 3; ++i)
                part = mutate(part, random);
            ASSERT_TRUE(zipAll(mutant, changed));
        },
        readSpreadsheet);
    int refused = 0;
    for (size_t n = 0; n < ends.size(); ++n) {
        ASSERT_EQ(ends[n].signal, 0) << "mutant " << n << ": " << strsignal(ends[n].signal);
        ASSERT_TRUE(ends[n].code == kRead || ends[n].code == kRefusedWithWhy) << "mutant " << n << ": " << ends[n].code;
        refused += ends[n].code == kRefusedWithWhy;
    }
    EXPECT_GT(refused, 20); // the damage reached the reader, not only the zip
}

// ---- workbooks past their checks and bounds, bad cells, the invoice template -----------------------------------

// The rows writeGoodWorkbook writes, as the reader gives them back.
std::vector<QStringList> goodWorkbookRows()
{
    std::vector<QStringList> rows{
        {QStringLiteral("類別"), QStringLiteral("編號"), QStringLiteral("名稱"), QStringLiteral("地址一")}};
    for (int i = 0; i < 40; ++i) {
        QStringList row{QStringLiteral("會員"), QStringLiteral("C%1").arg(i), QStringLiteral("客戶")};
        for (int col = 3; col < 12; ++col)
            row << QString();
        row << QString::number(double(i) * 1.5) << QString()
            << QDate(2026, 1 + i % 12, 1 + i % 28).toString(QStringLiteral("yyyy-MM-dd"));
        rows.push_back(row);
    }
    return rows;
}

// Rows as lines of cells between tabs, for the parent to compare what a child read.
std::string rowsText(const std::vector<QStringList>& rows)
{
    QStringList lines;
    for (const QStringList& row : rows)
        lines << row.join(u'\t');
    return lines.join(u'\n').toStdString();
}

// Reads the workbook with the import's columns; says what it read (rowsText) or why it refused the file.
int readRows(const QString& path, std::string& said)
{
    const SheetReadResult read = readSheet(path, kImportColumns);
    said = read.ok() ? rowsText(read.rows) : read.error.toStdString();
    return read.ok() ? kRead : kRefusedWithWhy;
}

// Adds part to the zip at path: head, chunk(i) for i from 0 to times, tail, streamed so that a bomb is never held
// here; deflated at level, or stored where level is 0.
bool addGeneratedPart(const QString& path, const std::string& part, const std::string& head,
                      const std::function<std::string(long long i)>& chunk, long long times, const std::string& tail,
                      int level = Z_BEST_SPEED)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_ADDINZIP);
    if (zip == nullptr)
        return false;
    zip_fileinfo info{};
    bool ok = zipOpenNewFileInZip64(zip, part.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    level == 0 ? 0 : Z_DEFLATED, level, 1) == ZIP_OK;
    const auto write = [&](const std::string& bytes) {
        ok = ok && zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size())) == ZIP_OK;
    };
    write(head);
    std::string block;
    for (long long i = 0; i < times && ok; ++i) {
        block += chunk(i);
        if (block.size() >= (1 << 20) || i + 1 == times) {
            write(block);
            block.clear();
        }
    }
    write(tail);
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Adds part to the zip at path: head, chunk repeated times, tail.
bool addRepeatedPart(const QString& path, const std::string& part, const std::string& head, const std::string& chunk,
                     long long times, const std::string& tail, int level = Z_BEST_SPEED)
{
    const long long perBlock = std::max<long long>(1, (1 << 20) / static_cast<long long>(chunk.size()));
    std::string block;
    for (long long i = 0; i < std::min(perBlock, times); ++i)
        block += chunk;
    return addGeneratedPart(
        path, part, head,
        [&](long long i) {
            const long long left = times - i * perBlock;
            return left >= perBlock ? block : block.substr(0, size_t(left) * chunk.size());
        },
        (times + perBlock - 1) / perBlock, tail, level);
}

// The packed size of part in the zip at path.
long long packedSize(const QString& path, const std::string& part)
{
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    unz_file_info64 info{};
    const bool found = unzLocateFile(zip, part.c_str(), 1) == UNZ_OK &&
                       unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK;
    unzClose(zip);
    return found ? (long long)info.compressed_size : -1;
}

const char kSheetHead[] = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";

// The good workbook with parts replaced or added, written to name in dir.
QString withParts(const TempDir& dir, const char* name, const ZipEntries& parts)
{
    TempDir source;
    const QString good = QString::fromStdString(source.file("good.xlsx"));
    writeGoodWorkbook(good);
    ZipEntries entries = unzipAll(good);
    for (const auto& [part, text] : parts)
        entries[part] = text;
    const QString path = QString::fromStdString(dir.file(name));
    QFile::remove(path);
    return zipAll(path, entries) ? path : QString();
}

QString withPart(const TempDir& dir, const char* name, const std::string& part, const std::string& text)
{
    return withParts(dir, name, {{part, text}});
}

// The part's CRC is the zip's own check: a stored part with one digit changed still parses, and only the check
// tells it from the good one. Where the change breaks the part, the check still names the damage.
TEST(DamagedFilesTest, AStoredWorkbookWithOneChangedByteIsRefusedAndItsGoodTwinReads)
{
    TempDir dir;
    const QString deflated = QString::fromStdString(dir.file("deflated.xlsx"));
    writeGoodWorkbook(deflated);
    const ZipEntries entries = unzipAll(deflated);
    const QString good = QString::fromStdString(dir.file("stored.xlsx"));
    ASSERT_TRUE(zipAll(good, entries, 0));
    ChildEnd end = inChild([&](std::string& said) { return readRows(good, said); });
    EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
    EXPECT_EQ(end.code, kRead) << end.said;
    EXPECT_EQ(end.said, rowsText(goodWorkbookRows()));

    const std::string stored = readFile(good);
    const QString damaged = QString::fromStdString(dir.file("damaged.xlsx"));
    for (const char* part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml"}) {
        SCOPED_TRACE(part);
        const std::string& text = entries.at(part);
        const size_t at = stored.find(text);
        const size_t digit = text.find_last_of("0123456789");
        ASSERT_NE(at, std::string::npos);
        ASSERT_NE(digit, std::string::npos);
        std::string changed = stored;
        char& c = changed[at + digit];
        c = c == '9' ? '8' : char(c + 1);
        ASSERT_TRUE(writeFile(damaged, changed));
        end = inChild([&](std::string& said) { return readRows(damaged, said); });
        EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
        EXPECT_EQ(end.code, kRefusedWithWhy) << end.said;
        EXPECT_EQ(QString::fromStdString(end.said),
                  QStringLiteral("damaged.xlsx 已損壞: %1 的檢查碼不符").arg(QLatin1String(part)));
    }

    // A change that makes the part fail to parse, or name a cell wrongly, is named by the check too, not by the
    // fault it made; the same change with the check made good again is that fault.
    const std::string sheet = "xl/worksheets/sheet1.xml";
    const std::string& text = entries.at(sheet);
    const struct
    {
        const char* from;
        const char* to;    // as long
        const char* fault; // with the check made good; none: the parser's, with its place
    } cases[] = {
        {"<row ", "<r<w ", nullptr},
        {" r=\"A2\"", " r=\"32\"", "儲存格參照 '32' 不正確"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        const size_t at = stored.find(text);
        const size_t in = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        ASSERT_NE(in, std::string::npos);
        ASSERT_EQ(std::strlen(c.from), std::strlen(c.to));
        std::string changed = stored;
        changed.replace(at + in, std::strlen(c.from), c.to);
        ASSERT_TRUE(writeFile(damaged, changed));
        EXPECT_EQ(readSheet(damaged, kImportColumns).error,
                  QStringLiteral("damaged.xlsx 已損壞: %1 的檢查碼不符").arg(QString::fromStdString(sheet)));

        ZipEntries twin = entries;
        twin[sheet] = changed.substr(at, text.size());
        QFile::remove(damaged);
        ASSERT_TRUE(zipAll(damaged, twin, 0));
        const QString fault = readSheet(damaged, kImportColumns).error;
        if (c.fault != nullptr) {
            EXPECT_EQ(fault, QString::fromUtf8(c.fault));
        } else {
            EXPECT_TRUE(
                fault.startsWith(QStringLiteral("damaged.xlsx 已損壞: %1 第 ").arg(QString::fromStdString(sheet))))
                << fault.toStdString();
        }
    }
}

std::string repeated(const char* text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// 64 elements deep is read; one more, or 100,000 never closed (300 KB), is refused before the parser's stack grows.
TEST(DamagedFilesTest, NestingPastSixtyFourElementsIsRefusedWithoutASignal)
{
    const auto nestedCell = [](int extra, bool closed) {
        // worksheet, sheetData, row, c and is, then extra elements, then t: 6 + extra deep.
        return std::string(kSheetHead) + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>" + repeated("<x>", extra) +
               "<t>deep</t>" + (closed ? repeated("</x>", extra) + "</is></c></row></sheetData></worksheet>" : "");
    };
    const struct
    {
        const char* part;
        std::string text;
        const char* said;
    } cases[] = {
        {"xl/worksheets/sheet1.xml", nestedCell(58, true), "deep"},
        {"xl/worksheets/sheet1.xml", nestedCell(59, true), "nested.xlsx 已損壞: xl/worksheets/sheet1.xml 的巢狀太深"},
        {"xl/worksheets/sheet1.xml", nestedCell(100000, false),
         "nested.xlsx 已損壞: xl/worksheets/sheet1.xml 的巢狀太深"},
        {"xl/sharedStrings.xml",
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si>" + repeated("<r>", 100000),
         "nested.xlsx 已損壞: xl/sharedStrings.xml 的巢狀太深"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const QString path = withPart(dir, "nested.xlsx", c.part, c.text);
        ASSERT_FALSE(path.isEmpty());
        const ChildEnd end = inChild([&](std::string& said) { return readRows(path, said); });
        EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
        EXPECT_EQ(end.said, c.said);
    }
}

// Reads the workbook at path (named "hostile.xlsx") in a child: with said, it is refused as damage of part with
// that text; without, it reads as the one cell "a".
void expectReadOrDamaged(const QString& path, const std::string& part, const char* said)
{
    const ChildEnd end = inChild([&](std::string& text) { return readRows(path, text); });
    EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
    if (said == nullptr) {
        EXPECT_EQ(end.code, kRead);
        EXPECT_EQ(end.said, "a");
    } else {
        EXPECT_EQ(end.code, kRefusedWithWhy);
        EXPECT_EQ(
            QString::fromStdString(end.said),
            QStringLiteral("hostile.xlsx 已損壞: %1 %2").arg(QString::fromStdString(part), QString::fromUtf8(said)));
    }
}

// No part of a workbook declares a document type: one stops the parse where it starts, in any part, so an entity
// it declares is never expanded, named in an attribute or as text. A namespace over 1 KB is damage, declared for
// elements or for attributes; one of 1 KB is read. Small files: what the large ones cost is the benchmark's.
TEST(DamagedFilesTest, DocumentTypesAndLongNamespacesAreRefusedAsDamage)
{
    const std::string entity = "<!DOCTYPE worksheet [<!ENTITY e \"" + std::string(290, 'x') + "\">]>";
    const std::string longNs = "http://" + std::string(1018, 'n'); // 1025 bytes
    const std::string longestNs = longNs.substr(1);
    const std::string cellA1 = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>";
    const auto sheet = [](const std::string& rows) {
        return std::string(kSheetHead) + rows + "</sheetData></worksheet>";
    };
    const auto withDoctype = [](std::string part) { // after the XML declaration, where one belongs
        return part.insert(part.rfind("?>", part.find('<', 1)) + 2, "<!DOCTYPE x>");
    };
    TempDir source;
    const QString good = QString::fromStdString(source.file("good.xlsx"));
    writeGoodWorkbook(good);
    const ZipEntries entries = unzipAll(good);
    const std::string sheetPart = "xl/worksheets/sheet1.xml";
    const struct
    {
        std::string part;
        std::string text;
        const char* said; // after "hostile.xlsx 已損壞: <part> ", or the first cell read
    } cases[] = {
        {sheetPart,
         entity + sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\" note=\"" + repeated("&e;", 5000) +
                        "\"><is><t>a</t></is></c></row>"),
         "含有文件類型宣告"},
        {sheetPart,
         entity +
             sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + repeated("&e;", 5000) + "</t></is></c></row>"),
         "含有文件類型宣告"},
        {sheetPart, "<!DOCTYPE worksheet>" + sheet(cellA1), "含有文件類型宣告"},
        {"xl/workbook.xml", withDoctype(entries.at("xl/workbook.xml")), "含有文件類型宣告"},
        {"xl/_rels/workbook.xml.rels", withDoctype(entries.at("xl/_rels/workbook.xml.rels")), "含有文件類型宣告"},
        {"_rels/.rels", withDoctype(entries.at("_rels/.rels")), "含有文件類型宣告"},
        {"xl/sharedStrings.xml", withDoctype(entries.at("xl/sharedStrings.xml")), "含有文件類型宣告"},
        {"xl/styles.xml", withDoctype(entries.at("xl/styles.xml")), "含有文件類型宣告"},
        {sheetPart,
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:x=\"" + longNs +
             "\"><sheetData>" + repeated("<x:row/>", 1000) + cellA1 + "</sheetData></worksheet>",
         "的命名空間太長"},
        {sheetPart,
         sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\" xmlns:n=\"" + longNs + "\" " +
               "n:a=\"1\" n:b=\"2\" n:c=\"3\"><is><t>a</t></is></c></row>"),
         "的命名空間太長"},
        {sheetPart, "<worksheet xmlns=\"" + longNs + "\"><sheetData>" + cellA1 + "</sheetData></worksheet>",
         "的命名空間太長"},
        {"xl/workbook.xml",
         std::string(entries.at("xl/workbook.xml"))
             .insert(entries.at("xl/workbook.xml").find("<workbook") + 9, " xmlns:q=\"" + longNs + "\""),
         "的命名空間太長"},
        {sheetPart,
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:w=\"" + longestNs +
             "\" xmlns:x=\"" + longestNs + "\"><sheetData>" +
             "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\" x:a=\"1\"><is><t>a</t></is></c></row></sheetData></worksheet>",
         nullptr},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part + " " + c.text.substr(0, 80));
        const QString path = withPart(dir, "hostile.xlsx", c.part.c_str(), c.text);
        ASSERT_FALSE(path.isEmpty());
        expectReadOrDamaged(path, c.part, c.said);
    }
}

// A name of its own for each of count elements or attributes, length bytes long.
std::string distinctNames(int count, size_t length, bool attributes)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string name = "n" + std::to_string(i);
        name.resize(length, 'n');
        out += attributes ? "<x " + name + "=\"1\"/>" : "<" + name + "/>";
    }
    return out;
}

// Namespace declarations of count prefixes of their own.
std::string declarations(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += " xmlns:p" + std::to_string(i) + "=\"urn:vendor\"";
    return out;
}

// The parser keeps every element and attribute name it meets: a name over 1 KB and more distinct names than a part
// uses (4,096, the sheet's own eight among them) are damage, refused as they are met, and so are more than 1,000
// namespace declarations open at once (the worksheet's own is one); declarations let go when their element closes
// count no more. At each bound the sheet is read. Small files: what the largest cost is the benchmark's.
TEST(DamagedFilesTest, NamesAndNamespaceDeclarationsAreCountedAsTheyAreMet)
{
    const std::string cellA1 = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>";
    const auto sheet = [&](const std::string& inside) {
        return std::string(kSheetHead) + inside + cellA1 + "</sheetData></worksheet>";
    };
    const auto nested = [](const std::string& opening, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += opening;
        for (int i = 0; i < times; ++i)
            out += "</y>";
        return out;
    };
    constexpr int kSheetNames = 8; // worksheet, xmlns, sheetData, row, r, c, t, is
    const struct
    {
        const char* what;
        std::string sheet;
        const char* said; // after "hostile.xlsx 已損壞: xl/worksheets/sheet1.xml ", or nullptr: read
    } cases[] = {
        {"element name of 1 KB", sheet(distinctNames(1, 1024, false)), nullptr},
        {"element name over 1 KB", sheet(distinctNames(1, 1025, false)), "有超過 1 KB 的名稱"},
        {"attribute name over 1 KB", sheet(distinctNames(1, 1025, true)), "有超過 1 KB 的名稱"},
        {"4,096 names", sheet(distinctNames(4096 - kSheetNames - 1, 1024, false) + "<x/>"), nullptr},
        {"distinct long element names", sheet(distinctNames(4096 - kSheetNames + 1, 1024, false)),
         "有超過 4096 個不同的名稱"},
        {"distinct long attribute names", sheet(distinctNames(4096 - kSheetNames, 1024, true)),
         "有超過 4096 個不同的名稱"},
        {"1,000 declarations open", sheet("<y" + declarations(999) + "/>"), nullptr},
        {"many prefix declarations", sheet("<y" + declarations(1000) + "/>"), "同時宣告超過 1000 個命名空間"},
        {"prefixes nested", sheet(nested("<y" + declarations(200) + ">", 5)), "同時宣告超過 1000 個命名空間"},
        {"prefixes let go", sheet(repeated(("<y" + declarations(900) + "/>").c_str(), 20)), nullptr},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = withPart(dir, "hostile.xlsx", "xl/worksheets/sheet1.xml", c.sheet);
        ASSERT_FALSE(path.isEmpty());
        expectReadOrDamaged(path, "xl/worksheets/sheet1.xml", c.said);
    }
}

// What this process has resident now, and the most it had, in MB.
long long residentMegabytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong() >> 10;
    return -1;
}

// Reads the workbook and says why it was refused and how much more memory the read took at its peak.
int readMeasured(const QString& path, std::string& said)
{
    const long long before = residentMegabytes("VmRSS:");
    const SheetReadResult read = readSheet(path, kImportColumns);
    said = read.error.toStdString() + "|" + std::to_string(residentMegabytes("VmHWM:") - before);
    return read.ok() ? kRead : kRefusedWithWhy;
}

// Bombs within the cell bound: one empty shared string more than allowed (84 MB of XML), a million cell styles and
// one, a cell of a megabyte in a kept column (refused at its first 32,767 characters), and one shared string of
// 32,767 characters named by 9,000 kept cells (a small file). Each is refused at its bound, memory far below the
// cap. 257 MB of text in a column the import does not keep is not held, and reads. The parts that inflate more
// than a part may are stored, so that only the bound under test refuses them.
TEST(DamagedFilesTest, SharedStringAndTextBombsAreRefusedAtTheirBounds)
{
    const auto fatCell = [](const char* reference) {
        return std::string("<c r=\"") + reference + "\" t=\"inlineStr\"><is><t>" + std::string(1 << 20, 'x') +
               "</t></is></c>";
    };
    std::string references = kSheetHead;
    for (int row = 1; row <= 600; ++row)
        references += "<row r=\"" + std::to_string(row) + "\">" + repeated("<c t=\"s\"><v>0</v></c>", 15) + "</row>";
    references += "</sheetData></worksheet>";
    const struct
    {
        const char* part;
        std::string head;
        std::string chunk;
        long long times;
        std::string tail;
        ZipEntries others; // parts replaced besides
        const char* said;  // empty: read
        long long peakMegabytes;
        int level; // 0: stored
    } cases[] = {
        {"xl/sharedStrings.xml",
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">",
         "<si/>",
         kSheetReadSharedStrings + 1,
         "</sst>",
         {},
         "工作表太大: 超過 16777216 個共用字串",
         160,
         0},
        {"xl/worksheets/sheet1.xml",
         std::string(kSheetHead) + "<row r=\"1\">",
         fatCell("B1"),
         257,
         "</row></sheetData></worksheet>",
         {},
         "第 1 列 B 欄: 文字超過儲存格的 32767 字",
         160,
         Z_BEST_SPEED},
        {"xl/worksheets/sheet1.xml",
         std::string(kSheetHead) + "<row r=\"1\">",
         fatCell("Z1"),
         257,
         "</row></sheetData></worksheet>",
         {},
         "",
         160,
         0},
        {"xl/styles.xml",
         "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cellXfs>",
         "<xf numFmtId=\"14\"/>",
         kSheetReadStyles + 1,
         "</cellXfs></styleSheet>",
         {},
         "工作表太大: 超過 1048576 個儲存格樣式",
         160,
         0},
        {"xl/sharedStrings.xml",
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>",
         "x",
         kSheetCellCharacters,
         "</t></si></sst>",
         {{"xl/worksheets/sheet1.xml", references}},
         "工作表太大: 超過 256 MB 的文字",
         300,
         Z_BEST_SPEED},
    };
    TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.xlsx"));
    writeGoodWorkbook(good);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " " + c.chunk.substr(0, 16) + " " + c.said);
        ZipEntries entries = unzipAll(good);
        entries.erase(c.part);
        for (const auto& [part, text] : c.others)
            entries[part] = text;
        const QString bomb = QString::fromStdString(dir.file("bomb.xlsx"));
        QFile::remove(bomb);
        ASSERT_TRUE(zipAll(bomb, entries));
        ASSERT_TRUE(addRepeatedPart(bomb, c.part, c.head, c.chunk, c.times, c.tail, c.level));
        if (c.level != 0) {
            EXPECT_LT(QFileInfo(bomb).size(), 2 << 20);
        }
        const ChildEnd end = inChild([&](std::string& said) { return readMeasured(bomb, said); });
        EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
        EXPECT_EQ(end.code, *c.said ? kRefusedWithWhy : kRead);
        const QStringList said = QString::fromStdString(end.said).split(u'|');
        ASSERT_EQ(said.size(), 2) << end.said;
        EXPECT_EQ(said[0], QString::fromUtf8(c.said));
        EXPECT_LT(said[1].toLongLong(), c.peakMegabytes) << "MB more at the peak";
    }
}

// Reads the workbook with the import's columns in a child, which says what it read or why it refused, then "|" and
// the bytes fed to the parsers.
ChildEnd readCounted(const QString& path)
{
    const ChildEnd end = inChild([&](std::string& said) {
        const SheetFeedCount fed;
        const int code = readRows(path, said);
        said += "|" + std::to_string(fed.bytes());
        return code;
    });
    EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
    return end;
}

// The good workbook at good with a sheet of head, chunk repeated times and tail, written to path.
bool withRepeatedSheet(const QString& good, const QString& path, const std::string& head, const std::string& chunk,
                       long long times, const std::string& tail, int level = Z_BEST_SPEED)
{
    ZipEntries entries = unzipAll(good);
    entries.erase("xl/worksheets/sheet1.xml");
    QFile::remove(path);
    return zipAll(path, entries) && addRepeatedPart(path, "xl/worksheets/sheet1.xml", head, chunk, times, tail, level);
}

// A sheet written in order meets each row and each kept cell once: a cell written again (or out of order) and a row
// met again count against a small allowance, and one more than it allows is damage, found after a few kilobytes;
// at the allowance the sheet reads, the cell as last written. Past the kept columns the same cells cost nothing.
TEST(DamagedFilesTest, ACellOrRowWrittenAgainPastASmallAllowanceIsDamage)
{
    const std::string oneRow = std::string(kSheetHead) + "<row r=\"1\">";
    const std::string damaged = "cells.xlsx 已損壞: xl/worksheets/sheet1.xml 有超過 1000 個重複或順序顛倒的列與儲存格";
    const struct
    {
        std::string head;
        const char* chunk;
        long long times;
        const char* tail;
        std::string said;
    } cases[] = {
        {oneRow, "<c r=\"A1\"><v>1</v></c>", kSheetReadRewrites + 2, "</row></sheetData></worksheet>", damaged},
        {oneRow, "<c r=\"A1\"><v>1</v></c>", kSheetReadRewrites + 1, "</row></sheetData></worksheet>", "1"},
        {oneRow, "<c r=\"B1\"><v>2</v></c><c r=\"A1\"><v>1</v></c>", kSheetReadRewrites + 1,
         "</row></sheetData></worksheet>", damaged},
        {kSheetHead, "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>",
         kSheetReadRewrites, "</sheetData></worksheet>", damaged},
        {kSheetHead, "<row r=\"1\"/>", kSheetReadRewrites + 2, "</sheetData></worksheet>", damaged},
        {kSheetHead, "<row r=\"1\"/>", kSheetReadRewrites + 1, "</sheetData></worksheet>", ""},
        {oneRow, "<c r=\"Z1\"><v>1</v></c>", 100 * kSheetReadRewrites, "</row></sheetData></worksheet>", ""},
    };
    TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.xlsx"));
    writeGoodWorkbook(good);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chunk) + " x " + std::to_string(c.times));
        const QString bomb = QString::fromStdString(dir.file("cells.xlsx"));
        ASSERT_TRUE(withRepeatedSheet(good, bomb, c.head, c.chunk, c.times, c.tail));
        const ChildEnd end = readCounted(bomb);
        EXPECT_EQ(end.code, c.said == damaged ? kRefusedWithWhy : kRead);
        const QStringList said = QString::fromStdString(end.said).split(u'|');
        ASSERT_EQ(said.size(), 2) << end.said;
        EXPECT_EQ(said[0].toStdString(), c.said);
        EXPECT_LT(said[1].toLongLong(), 4 << 20) << "bytes fed";
    }
}

// A token of 48 MB (an attribute value, a comment, a processing instruction) is refused once 16 MiB of it and at
// most one piece more have been fed: the parser, which scans an unfinished token again with every piece, never
// meets it whole. Counted in bytes fed; the time is the benchmark's.
TEST(DamagedFilesTest, OneLongTokenIsRefusedAfterAtMostSeventeenMebibytesFed)
{
    const std::string megabyte(1 << 20, 'a');
    const struct
    {
        const char* what;
        std::string head;
        std::string tail;
    } cases[] = {
        {"attribute", std::string(kSheetHead) + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\" note=\"",
         "\"/></row></sheetData></worksheet>"},
        {"comment", std::string(kSheetHead) + "<!--", "--></sheetData></worksheet>"},
        {"processing instruction", std::string(kSheetHead) + "<?note ", "?></sheetData></worksheet>"},
    };
    TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.xlsx"));
    writeGoodWorkbook(good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        long long otherParts = 0;
        for (const auto& [part, text] : unzipAll(good))
            otherParts += part == "xl/worksheets/sheet1.xml" ? 0 : (long long)text.size();
        const QString bomb = QString::fromStdString(dir.file("token.xlsx"));
        ASSERT_TRUE(withRepeatedSheet(good, bomb, c.head, megabyte, 48, c.tail));
        const ChildEnd end = inChild([&](std::string& said) {
            const SheetFeedCount fed;
            const SheetReadResult read = readSheet(bomb, kImportColumns);
            said = read.error.toStdString() + "|" + std::to_string(fed.bytes());
            return read.ok() ? kRead : kRefusedWithWhy;
        });
        EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
        const QStringList said = QString::fromStdString(end.said).split(u'|');
        ASSERT_EQ(said.size(), 2) << end.said;
        EXPECT_EQ(said[0], QStringLiteral("token.xlsx 已損壞: xl/worksheets/sheet1.xml 有超過 16 MB 的單一標記"));
        EXPECT_GT(said[1].toLongLong(), 16 << 20);
        EXPECT_LE(said[1].toLongLong(), (17 << 20) + (long long)c.head.size() + otherParts);
    }
}

// 60,000 rows of 10 short cells and 50 note columns of 90 characters: 270 million characters in columns the
// import does not keep, past the text bound, and nothing of them held. The 10 columns read. Each note starts
// differently, so that the sheet packs as real notes do, within the inflation a part may have.
TEST(DamagedFilesTest, AWideSheetReadsTheColumnsKeptWhateverTheOthersHold)
{
    constexpr int kRows = 60000;
    constexpr int kKept = 10;
    std::string kept = "<row>";
    QStringList expected;
    for (int col = 0; col < kKept; ++col) {
        kept += "<c t=\"inlineStr\"><is><t>v" + std::to_string(col) + "</t></is></c>";
        expected << QStringLiteral("v%1").arg(col);
    }
    const auto row = [&](long long i) {
        std::string cells = kept;
        for (long long note = 0; note < 50; ++note) {
            char start[8];
            std::snprintf(start, sizeof start, "%04x", unsigned(i * 2654435761LL + note * 40503) & 0xFFFF);
            cells += "<c t=\"inlineStr\"><is><t>" + std::string(start) + std::string(86, 'n') + "</t></is></c>";
        }
        return cells + "</row>";
    };
    TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.xlsx"));
    writeGoodWorkbook(good);
    ZipEntries entries = unzipAll(good);
    entries.erase("xl/worksheets/sheet1.xml");
    const QString wide = QString::fromStdString(dir.file("wide.xlsx"));
    ASSERT_TRUE(zipAll(wide, entries));
    ASSERT_TRUE(addGeneratedPart(wide, "xl/worksheets/sheet1.xml", kSheetHead, row, kRows, "</sheetData></worksheet>"));
    const ChildEnd end = inChild([&](std::string& said) {
        const SheetReadResult read = readSheet(wide, kKept);
        const bool right = std::all_of(read.rows.begin(), read.rows.end(),
                                       [&](const QStringList& cells) { return cells == expected; });
        said = read.error.toStdString() + "|" + std::to_string(read.rows.size()) + (right ? " right" : " wrong");
        return read.ok() ? kRead : kRefusedWithWhy;
    });
    EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
    EXPECT_EQ(end.code, kRead);
    EXPECT_EQ(end.said, "|60000 right");
}

// Entries stored, each local header with its sizes, the central directory with 0xFFFFFFFF for both and the sizes in
// the zip64 extra field, as some writers give them.
std::string zip64Directory(const ZipEntries& entries)
{
    const auto little = [](std::string& out, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += char(value >> (8 * i));
    };
    std::string file, directory;
    for (const auto& [name, bytes] : entries) {
        const uint64_t crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
        const uint64_t offset = file.size();
        little(file, 0x04034b50, 4);
        little(file, 45, 2); // version needed
        little(file, 0, 2);  // flags
        little(file, 0, 2);  // stored
        little(file, 0, 4);  // time and date
        little(file, crc, 4);
        little(file, bytes.size(), 4);
        little(file, bytes.size(), 4);
        little(file, name.size(), 2);
        little(file, 0, 2);
        file += name + bytes;
        little(directory, 0x02014b50, 4);
        little(directory, 45, 2);
        little(directory, 45, 2);
        little(directory, 0, 2);
        little(directory, 0, 2);
        little(directory, 0, 4);
        little(directory, crc, 4);
        little(directory, 0xFFFFFFFF, 4);
        little(directory, 0xFFFFFFFF, 4);
        little(directory, name.size(), 2);
        little(directory, 20, 2); // the zip64 field
        little(directory, 0, 2);  // comment
        little(directory, 0, 2);  // disk
        little(directory, 0, 2);  // internal attributes
        little(directory, 0, 4);  // external attributes
        little(directory, offset, 4);
        directory += name;
        little(directory, 0x0001, 2);
        little(directory, 16, 2);
        little(directory, bytes.size(), 8); // uncompressed first, then compressed
        little(directory, bytes.size(), 8);
    }
    const uint64_t directoryAt = file.size();
    file += directory;
    little(file, 0x06054b50, 4);
    little(file, 0, 4);
    little(file, entries.size(), 2);
    little(file, entries.size(), 2);
    little(file, directory.size(), 4);
    little(file, directoryAt, 4);
    little(file, 0, 2);
    return file;
}

// Every occurrence of from in text replaced by to; false when there was none.
bool replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    bool found = false;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        found = true;
    }
    return found;
}

// What other writers save is read cell for cell as its plain twin: the shared strings under another name that the
// workbook's relationships give, a strict workbook, sizes given in the central directory's zip64 field, targets
// relative with "." and "..", absolute and percent-escaped, and a main part of another name in another folder
// that the package's relationships name.
TEST(DamagedFilesTest, WorkbooksOtherWritersSaveReadAsTheirPlainTwins)
{
    TempDir dir;
    const QString plain = QString::fromStdString(dir.file("plain.xlsx"));
    writeGoodWorkbook(plain);
    const ZipEntries entries = unzipAll(plain);
    ASSERT_EQ(readSheet(plain, kImportColumns).rows, goodWorkbookRows());
    const std::string relations = "xl/_rels/workbook.xml.rels";
    // The plain package with each from replaced by to in the workbook's relationships.
    const auto retargeted = [&](std::initializer_list<std::pair<std::string, std::string>> targets) {
        ZipEntries changed = entries;
        for (const auto& [from, to] : targets)
            EXPECT_TRUE(replaceAll(changed.at(relations), "Target=\"" + from + "\"", "Target=\"" + to + "\"")) << from;
        return changed;
    };

    ZipEntries renamed = retargeted({{"sharedStrings.xml", "strings.xml"}});
    renamed["xl/strings.xml"] = renamed.at("xl/sharedStrings.xml");
    renamed.erase("xl/sharedStrings.xml");
    ZipEntries strict = entries;
    bool strictNamespaces = false;
    for (auto& [name, text] : strict) {
        strictNamespaces |= replaceAll(text, "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                       "http://purl.oclc.org/ooxml/spreadsheetml/main");
        strictNamespaces |= replaceAll(text, "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                                       "http://purl.oclc.org/ooxml/officeDocument/relationships");
    }
    ASSERT_TRUE(strictNamespaces);
    ZipEntries escaped = retargeted({{"worksheets/sheet1.xml", "worksheets/sheet%201.xml"}});
    escaped["xl/worksheets/sheet 1.xml"] = escaped.at("xl/worksheets/sheet1.xml");
    escaped.erase("xl/worksheets/sheet1.xml");
    ZipEntries elsewhere; // the main part as book/main.xml, its parts beside it
    for (const auto& [name, text] : entries)
        elsewhere[name.rfind("xl/", 0) == 0 ? "book/" + name.substr(3) : name] = text;
    elsewhere["book/_rels/main.xml.rels"] = elsewhere.at("book/_rels/workbook.xml.rels");
    elsewhere.erase("book/_rels/workbook.xml.rels");
    elsewhere["book/main.xml"] = elsewhere.at("book/workbook.xml");
    elsewhere.erase("book/workbook.xml");
    ASSERT_TRUE(replaceAll(elsewhere.at("_rels/.rels"), "Target=\"xl/workbook.xml\"", "Target=\"book/main.xml\""));
    ZipEntries inCase = retargeted({{"worksheets/sheet1.xml", "Worksheets/SHEET1.xml"}}); // names compared without case
    inCase["xl/SharedStrings.XML"] = inCase.at("xl/sharedStrings.xml");
    inCase.erase("xl/sharedStrings.xml");
    const std::pair<const char*, ZipEntries> packages[] = {
        {"renamed.xlsx", renamed},
        {"strict.xlsx", strict},
        {"relative.xlsx", retargeted({{"worksheets/sheet1.xml", "./worksheets/../worksheets/sheet1.xml"},
                                      {"sharedStrings.xml", "./sharedStrings.xml"},
                                      {"styles.xml", "../xl/styles.xml"}})},
        {"absolute.xlsx",
         retargeted({{"worksheets/sheet1.xml", "/xl/worksheets/sheet1.xml"}, {"styles.xml", "/xl/styles.xml"}})},
        {"escaped.xlsx", escaped},
        {"elsewhere.xlsx", elsewhere},
        {"case.xlsx", inCase},
    };
    std::vector<QString> paths;
    for (const auto& [name, package] : packages) {
        paths.push_back(QString::fromStdString(dir.file(name)));
        ASSERT_TRUE(zipAll(paths.back(), package, 0)) << name;
    }
    paths.push_back(QString::fromStdString(dir.file("zip64.xlsx")));
    ASSERT_TRUE(writeFile(paths.back(), zip64Directory(entries)));
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const SheetReadResult read = readSheet(path, kImportColumns);
        EXPECT_EQ(read.error, QString());
        EXPECT_EQ(read.rows, goodWorkbookRows());
    }
}

// A part the relationships name must be in the zip: a workbook whose styles, shared strings, first or any other
// sheet, main part or its relationships are missing is damage, never read without them (the dates of a workbook
// read without its styles come as day numbers). So is one whose central directory names the styles wrongly.
TEST(DamagedFilesTest, APartTheRelationshipsNameAndTheZipLacksIsDamage)
{
    TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.xlsx"));
    writeGoodWorkbook(good);
    const ZipEntries entries = unzipAll(good);
    ZipEntries secondSheet = entries;
    ASSERT_TRUE(replaceAll(secondSheet.at("xl/_rels/workbook.xml.rels"), "</Relationships>",
                           "<Relationship Id=\"rId99\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/worksheet\" Target=\"worksheets/sheet2.xml\"/></Relationships>"));
    secondSheet["xl/worksheets/sheet2.xml"] = entries.at("xl/worksheets/sheet1.xml");
    const QString missing = QString::fromStdString(dir.file("missing.xlsx"));
    for (const char* part : {"xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/workbook.xml",
                             "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet2.xml"}) {
        SCOPED_TRACE(part);
        ZipEntries without = secondSheet;
        without.erase(part);
        QFile::remove(missing);
        ASSERT_TRUE(zipAll(missing, without));
        const ChildEnd end = inChild([&](std::string& said) { return readRows(missing, said); });
        EXPECT_EQ(end.code, kRefusedWithWhy);
        EXPECT_EQ(QString::fromStdString(end.said),
                  QStringLiteral("missing.xlsx 已損壞: 活頁簿缺少 %1").arg(QLatin1String(part)));
    }

    const QString stored = QString::fromStdString(dir.file("stored.xlsx"));
    ASSERT_TRUE(zipAll(stored, entries, 0));
    std::string bytes = readFile(stored);
    const size_t named = bytes.rfind("xl/styles.xml"); // the central directory's name, after the local one
    ASSERT_NE(named, std::string::npos);
    ASSERT_LT(bytes.find("xl/styles.xml"), named);
    bytes[named + 7] = 'z';
    const QString wrongName = QString::fromStdString(dir.file("wrong.xlsx"));
    ASSERT_TRUE(writeFile(wrongName, bytes));
    const ChildEnd end = inChild([&](std::string& said) { return readRows(wrongName, said); });
    EXPECT_EQ(end.code, kRefusedWithWhy);
    EXPECT_TRUE(QString::fromStdString(end.said).startsWith(QStringLiteral("wrong.xlsx 已損壞: "))) << end.said;
}

// Workbooks as their writers save them with extensions and other namespaces read as their cells say: Excel's
// x15:workbookPr in the extLst of a 1904 workbook leaves its dates in 1904; a vendor's row in the sheet's extLst, a
// vendor-prefixed row in sheetData and a vendor's t attribute on a cell are not the workbook's. A sheet in the main
// namespace under a prefix, and one that declares no namespace at all, read as the plain one.
TEST(DamagedFilesTest, ElementsAndAttributesOfOtherNamespacesAreNotTheWorkbooks)
{
    TempDir source;
    const QString good = QString::fromStdString(source.file("good.xlsx"));
    writeGoodWorkbook(good);
    std::string workbook1904 = unzipAll(good).at("xl/workbook.xml");
    ASSERT_TRUE(replaceAll(workbook1904, "<workbookPr", "<workbookPr date1904=\"1\""));
    ASSERT_TRUE(replaceAll(workbook1904, "</workbook>",
                           "<extLst><ext uri=\"{140A7094-0E35-4892-8432-C4D2E57EDEB5}\" "
                           "xmlns:x15=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main\">"
                           "<x15:workbookPr chartTrackingRefBase=\"1\"/></ext></extLst></workbook>"));
    const std::string cellA1 = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>";
    const std::string sheetPart = "xl/worksheets/sheet1.xml";
    const struct
    {
        const char* what;
        ZipEntries parts;
        const char* read;
    } cases[] = {
        {"1904 workbook with x15:workbookPr",
         {{"xl/workbook.xml", workbook1904},
          {"xl/styles.xml", "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                            "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/>"
                            "</cellXfs></styleSheet>"},
          {sheetPart, std::string(kSheetHead) + "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>43951</v></c>"
                                                "<c r=\"B1\" s=\"2\"><v>42735.354166666664</v></c></row>"
                                                "</sheetData></worksheet>"}},
         "2024-05-01\t2021-01-01 08:30:00"},
        {"vendor extLst row",
         {{sheetPart, std::string(kSheetHead) + cellA1 +
                          "</sheetData><extLst><ext uri=\"{00000000-0000-0000-0000-000000000000}\">"
                          "<data xmlns=\"urn:vendor\"><row r=\"5\"><c><v>99</v></c></row></data></ext></extLst>"
                          "</worksheet>"}},
         "a"},
        {"vendor-prefixed row",
         {{sheetPart, "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                      "xmlns:v=\"urn:vendor\"><sheetData>" +
                          cellA1 + "<v:row r=\"2\"><c r=\"A2\"><v>99</v></c></v:row></sheetData></worksheet>"}},
         "a"},
        {"vendor t attribute",
         {{sheetPart, std::string(kSheetHead) +
                          "<row r=\"1\"><c r=\"A1\" xmlns:v=\"urn:vendor\" v:t=\"s\"><v>99999</v></c></row>"
                          "</sheetData></worksheet>"}},
         "99999"},
        {"main namespace under a prefix",
         {{sheetPart, "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
                      "<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>a</x:t></x:is></x:c></x:row>"
                      "</x:sheetData></x:worksheet>"}},
         "a"},
        {"no namespace declared", {{sheetPart, "<worksheet><sheetData>" + cellA1 + "</sheetData></worksheet>"}}, "a"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = withParts(dir, "writer.xlsx", c.parts);
        ASSERT_FALSE(path.isEmpty());
        std::string said;
        EXPECT_EQ(readRows(path, said), kRead) << said;
        EXPECT_EQ(said, c.read);
    }
}

// A relationship's target over 2 KB is damage, however short its segments, and so is one that decodes to what no
// part's name holds (a NUL, a separator, bytes that are no UTF-8); one of 2 KB, and an external one of any length,
// are read. The part is named, the target cut as messages cut names.
TEST(DamagedFilesTest, ATargetTooLongOrNamingNoPartIsDamage)
{
    TempDir source;
    const QString good = QString::fromStdString(source.file("good.xlsx"));
    writeGoodWorkbook(good);
    const ZipEntries entries = unzipAll(good);
    const std::string relations = "xl/_rels/workbook.xml.rels";
    const auto sheetTarget = [&](const std::string& target) {
        std::string text = entries.at(relations);
        EXPECT_TRUE(replaceAll(text, "Target=\"worksheets/sheet1.xml\"", "Target=\"" + target + "\""));
        return text;
    };
    std::string external = entries.at(relations);
    ASSERT_TRUE(replaceAll(external, "</Relationships>",
                           "<Relationship Id=\"rId99\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/hyperlink\" TargetMode=\"External\" Target=\"http://shop.example/" +
                               std::string(3000, 'x') + "\"/></Relationships>"));
    std::string packageTarget = entries.at("_rels/.rels");
    ASSERT_TRUE(replaceAll(packageTarget, "Target=\"xl/workbook.xml\"",
                           "Target=\"" + repeated("./", 1100) + "xl/workbook.xml\""));
    const std::string worksheetRelations =
        QStringLiteral("%1 的關係目標").arg(QString::fromStdString(relations)).toStdString();
    const struct
    {
        std::string part;
        std::string text;
        std::string said; // after "targets.xlsx 已損壞: ", or the first cell read
    } cases[] = {
        {relations, sheetTarget(repeated("./", 1100) + "worksheets/sheet1.xml"), worksheetRelations + "超過 2 KB"},
        {relations, sheetTarget(repeated("./", 8000000) + "worksheets/sheet1.xml"), worksheetRelations + "超過 2 KB"},
        {relations, sheetTarget(repeated("./", 1013) + "/worksheets/sheet1.xml"), "類別"}, // 2,048 bytes
        {"_rels/.rels", packageTarget, "_rels/.rels 的關係目標超過 2 KB"},
        {relations, sheetTarget("worksheets%2Fsheet1.xml"), worksheetRelations + " worksheets%2Fsheet1.xml 不正確"},
        {relations, sheetTarget("worksheets/sheet1.xml%00"), worksheetRelations + " worksheets/sheet1.xml%00 不正確"},
        {relations, sheetTarget("worksheets/sheet%FF.xml"), worksheetRelations + " worksheets/sheet%FF.xml 不正確"},
        {relations, sheetTarget("worksheets/" + repeated("%2F", 40)),
         worksheetRelations + " worksheets/" + repeated("%2F", 17) + "%2… 不正確"}, // cut at 64 characters
        {relations, sheetTarget("worksheets/sheet1%2Exml"), "類別"},
        {relations, external, "類別"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part + " " + c.said);
        ZipEntries changed = entries;
        changed[c.part] = c.text;
        const QString path = QString::fromStdString(dir.file("targets.xlsx"));
        QFile::remove(path);
        ASSERT_TRUE(zipAll(path, changed));
        const ChildEnd end = inChild([&](std::string& said) { return readRows(path, said); });
        EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
        if (c.said == "類別") {
            EXPECT_EQ(end.code, kRead);
            EXPECT_EQ(end.said, rowsText(goodWorkbookRows()));
        } else {
            EXPECT_EQ(end.code, kRefusedWithWhy);
            EXPECT_EQ(end.said, "targets.xlsx 已損壞: " + c.said);
        }
    }
}

// The good workbook's sheet and shared strings replaced: one cell of the sheet in each row.
QString withCells(const TempDir& dir, const std::vector<std::string>& cells, const std::string& sharedStrings)
{
    std::string sheet = kSheetHead;
    for (size_t row = 0; row < cells.size(); ++row)
        sheet += "<row r=\"" + std::to_string(row + 1) + "\">" + cells[row] + "</row>";
    return withParts(
        dir, "cells.xlsx",
        {{"xl/worksheets/sheet1.xml", sheet + "</sheetData></worksheet>"},
         {"xl/sharedStrings.xml",
          "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + sharedStrings + "</sst>"}});
}

// Cells as other writers write them come as the reader promises: numbers as their shortest decimal text, date
// cells as a date-styled number of the same moment reads (the zone left out, 24:00:00 the next midnight, as written
// where that number gives no date), strings with their escapes decoded (those of a character XML cannot hold kept
// as written) and without their phonetic runs, inline, shared and formula results alike.
TEST(DamagedFilesTest, CellsOtherWritersWriteComeAsTheirShortestAndPlainTexts)
{
    const struct
    {
        const char* cell;
        const char* read;
    } cases[] = {
        {"<c r=\"A1\"><v>4.710000000001E+12</v></c>", "4710000000001"},
        {"<c r=\"A1\"><v>4710000000001.0</v></c>", "4710000000001"},
        {"<c r=\"A1\" t=\"n\"><v>12.50</v></c>", "12.5"},
        {"<c r=\"A1\"><v>1.0</v></c>", "1"},
        {"<c r=\"A1\"><v>1E-3</v></c>", "0.001"},
        {"<c r=\"A1\"><v>0</v></c>", "0"},
        {"<c r=\"A1\"><v>-0.0</v></c>", "0"},
        {"<c r=\"A1\"><v>-2.75E0</v></c>", "-2.75"},
        {"<c r=\"A1\"><v>0.1</v></c>", "0.1"},
        {"<c r=\"A1\"><v>1E+300</v></c>", "1E+300"},
        {"<c r=\"A1\"><v>1.7976931348623157E308</v></c>", "1.79769313486232E+308"}, // the largest: never "INF"
        {"<c r=\"A1\"><v>-1.7976931348623157E308</v></c>", "-1.79769313486232E+308"},
        {"<c r=\"A1\"><v>12abc</v></c>", "12abc"}, // no number: as written
        {"<c r=\"A1\" t=\"d\"><v>2021-01-01T00:00:00</v></c>", "2021-01-01"},
        {"<c r=\"A1\" t=\"d\"><v>2021-01-01</v></c>", "2021-01-01"},
        {"<c r=\"A1\" t=\"d\"><v>2026-12-31T08:30:00Z</v></c>", "2026-12-31 08:30:00"},
        {"<c r=\"A1\" t=\"d\"><v>2026-12-31T08:29:59.600</v></c>", "2026-12-31 08:30:00"},
        {"<c r=\"A1\" t=\"d\"><v>08:30:00</v></c>", "08:30:00"},
        {"<c r=\"A1\" t=\"d\"><v>not a date</v></c>", "not a date"},
        {"<c r=\"A1\" t=\"d\"><v>2021-01-01T24:00:00</v></c>", "2021-01-02"},
        {"<c r=\"A1\" t=\"d\"><v>2021-01-01Z</v></c>", "2021-01-01"},
        {"<c r=\"A1\" t=\"d\"><v>2021-01-01+08:00</v></c>", "2021-01-01"},
        {"<c r=\"A1\" t=\"d\"><v>2021-01-01T08:30:00-05:00</v></c>", "2021-01-01 08:30:00"},
        {"<c r=\"A1\" t=\"d\"><v>1900-01-01</v></c>", "1900-01-01"},
        {"<c r=\"A1\" t=\"d\"><v>1899-12-31T00:00:00</v></c>", "1899-12-31T00:00:00"}, // day 0: no date
        {"<c r=\"A1\" t=\"d\"><v>9999-12-31T24:00:00</v></c>", "9999-12-31T24:00:00"},
        {"<c r=\"A1\" t=\"str\"><f>B1</f><v>a_x000D_b</v></c>", "a\rb"},
        {"<c r=\"A1\" t=\"inlineStr\"><is><t>X_x0000_1 _x0001_ _xFFFF_ _xD800_ _xDC00_x</t></is></c>",
         "X_x0000_1 _x0001_ _xFFFF_ _xD800_ _xDC00_x"},
        {"<c r=\"A1\" t=\"inlineStr\"><is><t>_xD83D__xDE00_ _x0000_x0041_</t></is></c>", "\U0001F600 _x0000_x0041_"},
        {"<c r=\"A1\" t=\"s\"><v>2</v></c>", "_x0000_ABC"},
        {"<c r=\"A1\" t=\"inlineStr\"><is><t>a_x000D_b_x0009_c_x005F_x000D_</t></is></c>", "a\rb\tc_x000D_"},
        {"<c r=\"A1\" t=\"inlineStr\"><is><t>_x4E2D__x6587_ _x12_ _xZZZZ_</t></is></c>", "中文 _x12_ _xZZZZ_"},
        {"<c r=\"A1\" t=\"inlineStr\"><is><r><t>東</t></r><r><t>京</t></r><rPh sb=\"0\" eb=\"2\"><t>とうきょう</t>"
         "</rPh></is></c>",
         "東京"},
        {"<c r=\"A1\" t=\"s\"><v>0</v></c>", "x\ry_x000D_"},
        {"<c r=\"A1\" t=\"s\"><v>1</v></c>", "東京"},
    };
    const std::string shared = "<si><t>x_x000D_y_x005F_x000D_</t></si>"
                               "<si><r><t>東</t></r><r><t>京</t></r><rPh sb=\"0\" eb=\"2\"><t>とうきょう</t></rPh></si>"
                               "<si><t>_x0000_ABC</t></si>";
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        const QString path = withCells(dir, {c.cell}, shared);
        ASSERT_FALSE(path.isEmpty());
        const SheetReadResult read = readSheet(path, kImportColumns);
        EXPECT_EQ(read.error, QString());
        EXPECT_EQ(read.rows, std::vector<QStringList>{QStringList{QString::fromUtf8(c.read)}});
    }
}

// A date cell reads as a number of the same moment under a date style does.
TEST(DamagedFilesTest, ADateCellReadsAsTheDateStyledNumberOfItsMoment)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.file("dates.xlsx"));
    ASSERT_TRUE(writeSheetFile(file, SheetFormat::xlsx, {{SheetDate{2026, 12, 31}}}));
    const SheetReadResult styled = readSheet(file, kImportColumns);
    const QString path = withCells(dir, {"<c r=\"A1\" t=\"d\"><v>2026-12-31T00:00:00.000</v></c>"}, "");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(readSheet(path, kImportColumns).rows, styled.rows);
    EXPECT_EQ(styled.rows, std::vector<QStringList>{QStringList{QStringLiteral("2026-12-31")}});
}

// Every cell naming a shared string shares its one text, whatever its length.
TEST(DamagedFilesTest, EveryCellNamingASharedStringSharesItsText)
{
    TempDir dir;
    const std::string shortString = "<si><t>" + std::string(16, 's') + "</t></si>";
    const std::string longString = "<si><t>" + std::string(100, 'l') + "</t></si>";
    std::vector<std::string> rows(50, repeated("<c t=\"s\"><v>0</v></c>", 3) + "<c t=\"s\"><v>1</v></c>");
    const QString path = withCells(dir, rows, shortString + longString);
    ASSERT_FALSE(path.isEmpty());
    const SheetReadResult read = readSheet(path, kImportColumns);
    ASSERT_EQ(read.error, QString());
    ASSERT_EQ(read.rows.size(), 50u);
    for (const QStringList& cells : read.rows) {
        ASSERT_EQ(cells.size(), 4);
        EXPECT_EQ(cells[0], QString(16, u's'));
        EXPECT_EQ(cells[3], QString(100, u'l'));
        for (int col : {1, 2})
            EXPECT_EQ(cells[col].constData(), read.rows[0][0].constData());
        EXPECT_EQ(cells[3].constData(), read.rows[0][3].constData());
    }
}

// An inline string of length characters, each written as written.
std::string inlineCell(const char* reference, int length, const std::string& written = "x")
{
    return std::string("<c r=\"") + reference + "\" t=\"inlineStr\"><is><t>" + repeated(written.c_str(), length) +
           "</t></is></c>";
}

// In the columns an import reads, a shared string the table lacks, a cell type no workbook holds, a formula without
// its stored result and a text longer than a cell holds (counted as it reads, escapes decoded) are bad cells that
// refuse the file, named; the same cells outside those columns, and their good twins, are read.
TEST(DamagedFilesTest, ABadSharedStringIndexOrCellTypeIsABadCellNamed)
{
    const std::string tooLong = "第 2 列 B 欄: 文字超過儲存格的 32767 字";
    const struct
    {
        std::string cell;
        std::string said;
    } cases[] = {
        {"<c r=\"B2\"><f>A1*1.5</f></c>", "第 2 列 B 欄: 公式沒有儲存的結果, 請在試算表程式中計算後存檔"},
        {"<c r=\"B2\" t=\"str\"><f>A1</f></c>", "第 2 列 B 欄: 公式沒有儲存的結果, 請在試算表程式中計算後存檔"},
        {"<c r=\"B2\"><f>A1*1.5</f><v>29.85</v></c>", "a\n\t29.85"},
        {"<c r=\"B2\" t=\"str\"><f>A1</f><v></v></c>", "a"},
        {"<c r=\"Z2\"><f>A1*1.5</f></c>", "a"},
        {inlineCell("B2", 40000), tooLong},
        {inlineCell("B2", 32768), tooLong},
        {inlineCell("B2", 32768, "_x0041_"), tooLong},
        {"<c r=\"B2\"><v>" + std::string(40000, '1') + "</v></c>", tooLong},
        {inlineCell("B2", 32767), "a\n\t" + std::string(32767, 'x')},
        {inlineCell("B2", 32767, "_x0041_"), "a\n\t" + std::string(32767, 'A')},
        {inlineCell("Z2", 40000), "a"},
        {"<c r=\"B2\" t=\"s\"><v>99999999</v></c>", "第 2 列 B 欄: 共用字串 99999999 不存在"},
        {"<c r=\"B2\" t=\"s\"><v>-1</v></c>", "第 2 列 B 欄: 共用字串 -1 不存在"},
        {"<c r=\"C2\" t=\"inmineStr\"><is><t>x</t></is></c>", "第 2 列 C 欄: 不明的儲存格類型 'inmineStr'"},
        {"<c r=\"B2\" t=\"s\"><v>0</v></c>", "a\n\t類別"},
        {"<c r=\"C2\" t=\"inlineStr\"><is><t>x</t></is></c>", "a\n\t\tx"},
        {"<c r=\"Z2\" t=\"s\"><v>99999999</v></c>", "a"},
        {"<c r=\"Z2\" t=\"inmineStr\"><is><t>x</t></is></c>", "a"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell.substr(0, 64));
        const QString path =
            withPart(dir, "cells.xlsx", "xl/worksheets/sheet1.xml",
                     std::string(kSheetHead) + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>" +
                         "<row r=\"2\">" + c.cell + "</row></sheetData></worksheet>");
        ASSERT_FALSE(path.isEmpty());
        const ChildEnd end = inChild([&](std::string& said) { return readRows(path, said); });
        EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
        EXPECT_EQ(end.said, c.said);
    }
}

// The bytes of every part of the good workbook but the sheet and what replaces it.
long long otherPartsBytes()
{
    TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.xlsx"));
    writeGoodWorkbook(good);
    long long bytes = 0;
    for (const auto& [part, text] : unzipAll(good))
        bytes += (long long)text.size();
    return bytes;
}

// A number format counts only in the styleSheet's numFmts: a conditional format's numFmt of the same id in dxfs
// leaves the date a date. A format code over 255 characters is damage wherever it stands, refused as its tag is
// met (a 15 MB one after little more than itself is fed); one of 255 is read.
TEST(DamagedFilesTest, NumberFormatsCountWhereTheFormatPlacesThem)
{
    const auto styles = [](const std::string& code, const std::string& dxfCode) {
        return "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts count=\"1\">"
               "<numFmt numFmtId=\"164\" formatCode=\"" +
               code +
               "\"/></numFmts><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>"
               "<dxfs count=\"1\"><dxf><numFmt numFmtId=\"164\" formatCode=\"" +
               dxfCode + "\"/></dxf></dxfs></styleSheet>";
    };
    const std::string tooLong = "cells.xlsx 已損壞: xl/styles.xml 的數字格式 164 超過 255 字";
    const struct
    {
        const char* what;
        std::string styles;
        std::string said;
    } cases[] = {
        {"a dxf's numFmt of the same id", styles("yyyy/mm/dd", "0.00"), "2024-12-31"},
        {"a code of 255 characters", styles("yyyy/mm/dd" + std::string(245, ' '), "0.00"), "2024-12-31"},
        {"a code of 256 characters", styles("yyyy/mm/dd" + std::string(246, ' '), "0.00"), tooLong},
        {"a code of 15 MB", styles(std::string(15 << 20, 'y'), "0.00"), tooLong},
        {"a dxf's code of 15 MB", styles("yyyy/mm/dd", std::string(15 << 20, 'y')), tooLong},
    };
    const long long others = otherPartsBytes();
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path =
            withParts(dir, "cells.xlsx",
                      {{"xl/styles.xml", c.styles},
                       {"xl/worksheets/sheet1.xml",
                        std::string(kSheetHead) +
                            "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45657</v></c></row></sheetData></worksheet>"}});
        ASSERT_FALSE(path.isEmpty());
        const QStringList said = QString::fromStdString(readCounted(path).said).split(u'|');
        ASSERT_EQ(said.size(), 2);
        EXPECT_EQ(said[0].toStdString(), c.said);
        EXPECT_LE(said[1].toLongLong(), (long long)c.styles.size() + others + (1 << 20)) << "bytes fed";
    }
}

// A text longer than a cell holds is refused as it is gathered: an inline string, a number or a shared string of
// 200 million characters after about a megabyte fed; a shared string of 40,000 characters is damage, one of 32,767
// named by a cell is read.
TEST(DamagedFilesTest, AGiantCellIsRefusedAsItIsGathered)
{
    const std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>";
    const std::string sharedTooLong = "cells.xlsx 已損壞: xl/sharedStrings.xml 的共用字串 0 文字超過儲存格的 32767 字";
    const std::string cellTooLong = "第 1 列 B 欄: 文字超過儲存格的 32767 字";
    const std::string namesIt =
        std::string(kSheetHead) + "<row r=\"1\"><c r=\"B1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
    const struct
    {
        const char* what;
        std::string part;
        std::string head;
        long long characters;
        std::string tail;
        std::string said;
    } cases[] = {
        {"inline string", "xl/worksheets/sheet1.xml",
         std::string(kSheetHead) + "<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>", 200000000,
         "</t></is></c></row></sheetData></worksheet>", cellTooLong},
        {"number", "xl/worksheets/sheet1.xml", std::string(kSheetHead) + "<row r=\"1\"><c r=\"B1\"><v>", 200000000,
         "</v></c></row></sheetData></worksheet>", cellTooLong},
        {"shared string", "xl/sharedStrings.xml", sst, 200000000, "</t></si></sst>", sharedTooLong},
        {"shared string of 40,000", "xl/sharedStrings.xml", sst, 40000, "</t></si></sst>", sharedTooLong},
        {"shared string of 32,767", "xl/sharedStrings.xml", sst, 32767, "</t></si></sst>",
         "\t" + std::string(32767, '1')},
    };
    const long long others = otherPartsBytes();
    TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.xlsx"));
    writeGoodWorkbook(good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZipEntries entries = unzipAll(good);
        entries.erase(c.part);
        if (c.part != "xl/worksheets/sheet1.xml")
            entries["xl/worksheets/sheet1.xml"] = namesIt;
        const QString path = QString::fromStdString(dir.file("cells.xlsx"));
        QFile::remove(path);
        ASSERT_TRUE(zipAll(path, entries));
        ASSERT_TRUE(addRepeatedPart(path, c.part, c.head, "1", c.characters, c.tail));
        const QStringList said = QString::fromStdString(readCounted(path).said).split(u'|');
        ASSERT_EQ(said.size(), 2);
        EXPECT_EQ(said[0].toStdString(), c.said);
        EXPECT_LE(said[1].toLongLong(), others + (3 << 20)) << "bytes fed";
    }
}

// A part inflates at most 50 times its packed size (or 16 MiB): 100 million elements of another namespace (600 MB
// packed in under 1 MB), a column not kept written again and again, comments and spaces, each hundreds of megabytes
// packed in under 2 MB, are refused as damage once the bound is fed, never parsed whole.
TEST(DamagedFilesTest, APartInflatingPastItsBoundIsRefusedOnceTheBoundIsFed)
{
    const std::string head = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                             "xmlns:x=\"urn:vendor\"><sheetData><row r=\"1\">";
    const struct
    {
        const char* chunk;
        long long times;
    } cases[] = {
        {"<x:y/>", 100000000},
        {"<c r=\"Z1\"><v>1</v></c>", 10000000},
        {"<!---->", 30000000},
        {" ", 300000000},
    };
    const long long others = otherPartsBytes();
    TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.xlsx"));
    writeGoodWorkbook(good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        const QString path = QString::fromStdString(dir.file("hostile.xlsx"));
        ASSERT_TRUE(withRepeatedSheet(good, path, head, c.chunk, c.times, "</row></sheetData></worksheet>",
                                      Z_DEFAULT_COMPRESSION));
        EXPECT_LT(QFileInfo(path).size(), 2 << 20);
        const long long bound =
            std::max<long long>(kSheetReadFloor, kSheetReadInflation * packedSize(path, "xl/worksheets/sheet1.xml"));
        const QStringList said = QString::fromStdString(readCounted(path).said).split(u'|');
        ASSERT_EQ(said.size(), 2);
        EXPECT_EQ(said[0],
                  QStringLiteral("hostile.xlsx 已損壞: xl/worksheets/sheet1.xml 解壓後超過 %1 MB").arg(bound >> 20));
        EXPECT_GT(said[1].toLongLong(), bound);
        EXPECT_LE(said[1].toLongLong(), bound + others + (1 << 20)) << "bytes fed";
    }
}

// The parsers' faults in Chinese, composed as the readers compose their messages: the workbook's parts, the fault
// named once with its place ("<file> 已損壞: <part> 第 l 行第 c 欄..."), and the template ("第 n 行: ...").
TEST(DamagedFilesTest, TheParsersFaultsAreSaidInChinese)
{
    const struct
    {
        const char* sheet;    // the sheet part, or none
        const char* place;    // where the sheet's parser stopped
        const char* document; // the template, or none
        const char* said;
    } cases[] = {
        {"<worksheet><sheetData></worksheet>", "第 1 行第 25 欄",
         "<invoiceTemplate version=\"1\"><font></invoiceTemplate>", "格式錯誤"},
        {"<worksheet>\n\x01</worksheet>", "第 2 行第 1 欄", "<invoiceTemplate version=\"1\">\x01</invoiceTemplate>",
         "格式錯誤"},
        {"<worksheet><sheetData><row>", "第 1 行第 28 欄", "<invoiceTemplate version=\"1\"><font>", "檔案不完整"},
        {"<worksheet><sheetData><ro", "第 1 行第 23 欄", "<invoiceTemplate version=\"1\"><fo", "檔案不完整"},
        {"", "第 1 行第 1 欄", nullptr, "沒有內容"},
        {"<?xml version=\"1.0\"?>  ", "第 1 行第 24 欄", nullptr, "沒有內容"},
        {nullptr, nullptr,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><invoiceTemplate version=\"1\">\xff\xfe</invoiceTemplate>",
         "編碼錯誤"},
        {nullptr, nullptr, "<?xml version=\"1.0\" encoding=\"x-none\"?><invoiceTemplate version=\"1\"/>", "編碼錯誤"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        if (c.sheet != nullptr) {
            const QString path = withPart(dir, "fault.xlsx", "xl/worksheets/sheet1.xml", c.sheet);
            ASSERT_FALSE(path.isEmpty());
            EXPECT_EQ(readSheet(path, kImportColumns).error,
                      QStringLiteral("fault.xlsx 已損壞: xl/worksheets/sheet1.xml ") + QString::fromUtf8(c.place) +
                          QString::fromUtf8(c.said))
                << c.sheet;
        }
        if (c.document != nullptr) {
            QString error;
            EXPECT_FALSE(reportFromXml(QByteArray(c.document), error));
            EXPECT_EQ(error, QStringLiteral("第 1 行: ") + QString::fromUtf8(c.said)) << c.document;
        }
    }
}

// A template larger than 64 KB is refused with its length before it is read, by the load and by the save's compare
// alike, and set aside; one of exactly 64 KB is read. The largest is a sparse file of 3 GB, which no child could
// hold.
TEST(DamagedFilesTest, AnInvoiceTemplateOverSixtyFourKilobytesIsSetAsideUnread)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("invoice.fr3"));
    ReportTemplate designed = builtInInvoiceTemplate();
    designed.pageHeader.objects[0].box.moveLeft(20);
    const QByteArray xml = reportToXml(designed);
    const auto load = [&](std::string& said) {
        const TemplateLoad loaded = loadReportTemplate(path);
        said = loaded.message.toStdString();
        if (!loaded.message.isEmpty())
            return loaded.report == builtInInvoiceTemplate() ? kRefusedWithWhy : kRefusedSilently;
        return loaded.report == designed ? kRead : kRefusedSilently;
    };
    const QString refused = QStringLiteral(
        "發票範本 %1 無法讀取 (範本有 %3 位元組, 超過 64 KB), 已改名為 %1.unreadable%2, 現在使用內建範本.");
    ASSERT_TRUE(writeFile(path, (xml + QByteArray((64 << 10) - xml.size(), ' ')).toStdString()));
    ChildEnd end = inChild(load);
    EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
    EXPECT_EQ(end.code, kRead) << end.said;

    ASSERT_TRUE(writeFile(path, (xml + QByteArray((64 << 10) - xml.size() + 1, ' ')).toStdString()));
    end = inChild(load);
    EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
    EXPECT_EQ(end.code, kRefusedWithWhy);
    EXPECT_EQ(QString::fromStdString(end.said), refused.arg(path, QString()).arg(65537));

    const auto writeSparse = [&] {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(xml) == xml.size() &&
               file.resize(3LL << 30);
    };
    ASSERT_TRUE(writeSparse());
    end = inChild(load);
    EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
    EXPECT_EQ(QString::fromStdString(end.said), refused.arg(path, QStringLiteral(".1")).arg(3LL << 30));

    // The save compares what it writes with the file there; a file too large to be ours is set aside, not read
    // and not written over.
    ASSERT_TRUE(writeSparse());
    end = inChild([&](std::string& said) {
        const FileStatus saved = saveReportTemplate(path, designed);
        said = saved.reason.toStdString();
        return saved.ok() ? kRead : kRefusedWithWhy;
    });
    EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
    EXPECT_EQ(end.code, kRead) << end.said;
    EXPECT_EQ(readFile(path), xml.toStdString());
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".unreadable.2")).size(), 3LL << 30);
}

// ---- label settings ---------------------------------------------------------------------------------------------

// The designed sheet, numbered "A0001" on.
LabelSetting goodLabels()
{
    LabelSetting s = designedLabels();
    s.barcodeText = "A";
    s.length = 4;
    return s;
}

std::string labelFile(const LabelSetting& setting)
{
    std::string bytes = encodeLabelRecord(setting);
    LogFont font;
    font.faceName = QStringLiteral("Arial");
    font.height = -12;
    for (size_t i = 0; i < kLabelFontCount; ++i)
        bytes += *encodeLogFont(font);
    return bytes;
}

// Reads the file as the label screen does and lays out its first page with the first label's bitmap, as the
// preview does.
int readAndLayOut(const QString& path, std::string& said)
{
    LabelFileContents contents;
    if (!readLabelFile(path, contents))
        return kRefusedSilently;
    said = contents.adjusted.toStdString();
    LabelSheet sheet;
    sheet.setting = contents.setting;
    sheet.prefix = fromBig5(contents.setting.barcodeText);
    sheet.lines = {QStringLiteral("Shop"), QStringLiteral("二"), QStringLiteral("三")};
    LabelCounter counter = startCounter(sheet);
    PrintCanvas canvas;
    canvas.setPageSize(labelPageSize(sheet.setting));
    const LabelLayout layout = layOutLabels(canvas, sheet, counter, 1, true);
    if (layout.stop == LabelStop::none)
        return kRead;
    said += layout.message.toStdString();
    return layout.message.isEmpty() ? kRefusedSilently : kRefusedWithWhy;
}

TEST(DamagedFilesTest, LabelsOfSizeZeroAndTwoBillionColumnsAreClampedAndLaidOut)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("pBarcode.cfg"));
    LabelSetting damaged = goodLabels();
    damaged.col = 2147483647;
    damaged.row = 2147483647;
    damaged.cellHeight = 0;
    damaged.cellWidth = 0;
    ASSERT_TRUE(writeFile(path, labelFile(damaged)));
    const ChildEnd end = inChild([&](std::string& said) { return readAndLayOut(path, said); });
    EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
    EXPECT_EQ(end.code, kRead);
    EXPECT_EQ(QString::fromStdString(end.said),
              QStringLiteral("標籤設定檔 %1 有頁面容不下的數值, 已調整: 列 2147483647 → 50, 行 2147483647 → 50, "
                             "單元高度 0 → 1, 單元寬度 0 → 1.")
                  .arg(path));
}

TEST(DamagedFilesTest, MutantsOfALabelSettingsFileAreReadAndLaidOutOrRefusedWithAMessage)
{
    const std::string good = labelFile(goodLabels());
    // Where the numbers lie: 4-byte integers, then 8-byte reals.
    const size_t integers[] = {24, 28, 36, 44, 64, 120, 136, 152};
    const size_t reals[] = {48, 56, 72, 80, 88, 96, 104, 112, 272, 280, 536, 544, 552, 560, 568, 576};
    const uint32_t extremeIntegers[] = {0, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1000, 101};
    const double extremeReals[] = {0,
                                   -0.0,
                                   1e-300,
                                   1e300,
                                   -1e300,
                                   std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   1000.5,
                                   0.999};
    std::mt19937 random(34);
    const std::vector<ChildEnd> ends = readMutants(
        120,
        [&](int n, const QString& mutant) {
            std::string bytes = good;
            for (int i = 0; i < 1 + n % 4; ++i) {
                switch (random() % 4) {
                case 0: {
                    const uint32_t value = extremeIntegers[random() % std::size(extremeIntegers)];
                    std::memcpy(&bytes[integers[random() % std::size(integers)]], &value, sizeof value);
                    break;
                }
                case 1: {
                    const double value = extremeReals[random() % std::size(extremeReals)];
                    std::memcpy(&bytes[reals[random() % std::size(reals)]], &value, sizeof value);
                    break;
                }
                case 2:
                    bytes[random() % bytes.size()] = char(random());
                    break;
                default:
                    bytes.resize(random() % bytes.size());
                    break;
                }
            }
            ASSERT_TRUE(writeFile(mutant, bytes));
        },
        readAndLayOut);
    for (size_t n = 0; n < ends.size(); ++n) {
        ASSERT_EQ(ends[n].signal, 0) << "mutant " << n << ": " << strsignal(ends[n].signal);
        ASSERT_TRUE(ends[n].code == kRead || ends[n].code == kRefusedWithWhy) << "mutant " << n << ": " << ends[n].code;
    }
}

// ---- backup archives, and files that are not regular files ----------------------------------------------------

// The archive of a file of size zero bytes (sparse, so nothing is written for it) with its stream stating stated
// bytes instead: the length after the volume's 20-byte header, "ZBF1", the name's length and the name is changed
// and the volume's checksum made good again, as a made-up archive would be.
std::string archiveStating(const TempDir& dir, uint64_t size, uint64_t stated)
{
    const std::string source = dir.file("data.zor"), archive = dir.file("stating.zbf");
    QFile file(QString::fromStdString(source));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(qint64(size)))
        return {};
    file.close();
    if (!writeBackupArchive(source, archive, kLargestBackupVolume).ok())
        return {};
    QFile::remove(QString::fromStdString(source));
    std::string bytes = readFile(QString::fromStdString(archive));
    const size_t at = 20 + 6 + std::strlen("data.zor");
    if (bytes.size() < at + 8 + 4)
        return {};
    for (int i = 0; i < 8; ++i)
        bytes[at + size_t(i)] = char(stated >> (8 * i));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size() - 4));
    for (int i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + size_t(i)] = char(crc >> (8 * i));
    return writeFile(QString::fromStdString(archive), bytes) ? archive : std::string();
}

std::string outcome(const BackupStatus& status)
{
    const char* const errors[] = {"none",      "cannotRead", "cannotWrite",  "volumeTooSmall",
                                  "cancelled", "damaged",    "missingVolume"};
    return std::string(errors[int(status.error)]) + " " + status.subject + " " + std::to_string(status.systemError);
}

// Restores archive into target in a child whose files may not grow past fileLimit bytes (a write beyond ends it
// with SIGXFSZ), the free space the restore sees set to freeSpace. Says the outcome and the progress reported.
ChildEnd restoreInChild(const std::string& archive, const std::string& target, rlim_t fileLimit,
                        uint64_t freeSpace = uint64_t(1) << 40)
{
    return inChild([&](std::string& said) {
        const rlimit files{fileLimit, fileLimit};
        setrlimit(RLIMIT_FSIZE, &files);
        FreeSpaceProbeScope probe([freeSpace](const std::string&) { return freeSpace; });
        std::string progress;
        BackupCallbacks callbacks;
        callbacks.progress = [&progress](int percent) { progress += " " + std::to_string(percent); };
        const BackupStatus status = restoreBackupArchive(archive, target, callbacks);
        said = outcome(status) + " |" + progress;
        return status.ok() ? kRead : kRefusedWithWhy;
    });
}

TEST(DamagedFilesTest, AnArchiveWhoseStreamOutgrowsItsStatedLengthIsRefusedHavingWrittenNoMore)
{
    TempDir dir;
    const std::string archive = archiveStating(dir, 100 << 20, 10);
    ASSERT_FALSE(archive.empty());
    EXPECT_LT(readFile(QString::fromStdString(archive)).size(), 1u << 20); // a bomb: 100 MB from under 1 MB
    const std::string target = dir.file("restored.zor");
    const ChildEnd end = restoreInChild(archive, target, 10 + (1 << 20)); // the stated length and one buffer
    EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
    EXPECT_EQ(end.code, kRefusedWithWhy);
    EXPECT_EQ(end.said, "damaged " + archive + " 0 |"); // no progress: not one byte of it was good
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
}

TEST(DamagedFilesTest, AnArchiveStatingFourGiBOrMoreOrMoreThanTheDiskHoldsIsRefusedBeforeWriting)
{
    TempDir dir;
    const std::string target = dir.file("restored.zor");
    const struct
    {
        uint64_t stated;
        uint64_t freeSpace;
        const char* error; // the outcome, before the file it names
        int systemError;
    } cases[] = {
        {uint64_t(1) << 32, uint64_t(1) << 40, "damaged", 0},
        {~uint64_t(0), uint64_t(1) << 40, "damaged", 0},
        {5000, 4999, "cannotWrite", ENOSPC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stated);
        const std::string archive = archiveStating(dir, 5000, c.stated);
        ASSERT_FALSE(archive.empty());
        const ChildEnd end = restoreInChild(archive, target, 0, c.freeSpace); // any byte written ends the child
        EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
        EXPECT_EQ(end.said, std::string(c.error) + " " + (c.systemError ? target : archive) + " " +
                                std::to_string(c.systemError) + " |");
        EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
    }
    EXPECT_EQ(systemErrorText(ENOSPC, QString::fromStdString(target), FileAccess::write),
              QStringLiteral("磁碟已滿, 無法寫入 %1").arg(QString::fromStdString(target)));
    // Exactly room enough is enough.
    const std::string archive = archiveStating(dir, 5000, 5000);
    const ChildEnd end = restoreInChild(archive, target, 5000, 5000);
    EXPECT_EQ(end.said, "none  0 | 100");
    EXPECT_EQ(readFile(QString::fromStdString(target)), std::string(5000, '\0'));
}

// The bar moves with the bytes written against the length stated: never at 100 % while the file is unfinished.
TEST(DamagedFilesTest, RestoreProgressFollowsTheStatedLength)
{
    TempDir dir;
    const std::string target = dir.file("restored.zor");
    const struct
    {
        uint64_t size;
        uint64_t stated;
        const char* outcome;
    } cases[] = {
        {8 << 20, 8 << 20, "none"}, {8 << 20, (5 << 20) / 2, "damaged"}, // 2.5 MiB stated of 8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stated);
        const std::string archive = archiveStating(dir, c.size, c.stated);
        ASSERT_FALSE(archive.empty());
        std::vector<int> seen;
        BackupCallbacks callbacks;
        callbacks.progress = [&seen](int percent) { seen.push_back(percent); };
        const BackupStatus status = restoreBackupArchive(archive, target, callbacks);
        EXPECT_EQ(outcome(status).substr(0, std::strlen(c.outcome)), c.outcome);
        ASSERT_GE(seen.size(), 2u);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_LT(seen.front(), 100);
        EXPECT_EQ(seen.back() == 100, status.ok());
    }
}

// A made-up archive whose file checksum is wrong, the volume's own made good again: only the unpack can tell.
std::string archiveWithWrongFileCheck(const TempDir& dir)
{
    const std::string source = dir.file("data.zor"), archive = dir.file("check.zbf");
    if (!writeFile(QString::fromStdString(source), std::string(5000, 'd')) ||
        !writeBackupArchive(source, archive, kLargestBackupVolume).ok())
        return {};
    std::string bytes = readFile(QString::fromStdString(archive));
    if (bytes.size() < 8)
        return {};
    bytes[bytes.size() - 8] = char(bytes[bytes.size() - 8] ^ 0x01); // the file's CRC, before the volume's
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size() - 4));
    for (int i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + size_t(i)] = char(crc >> (8 * i));
    return writeFile(QString::fromStdString(archive), bytes) ? archive : std::string();
}

// Every refusal says why, and where: the file and part and place of a parser's fault, a part whose check fails,
// the system's reason a template cannot be read, the volume of a damaged archive and what was wrong with it.
// Old workbooks that LibreOffice and Gnumeric saved, each with one byte changed so that the library that once read
// the format crashed on it. Their records are read here: a record of a kind no workbook has is passed over (a number
// cell's, its cell then empty, or a formula's STRING, the cell then named as one whose text the file lacks), a record
// that runs past the others is damage.
TEST(DamagedFilesTest, OldWorkbooksThatCrashedTheirLibraryAreReadWithoutTheBrokenRecordOrRefusedAsDamaged)
{
    const struct
    {
        const char* fixture;
        size_t at;
        char from;
        char to;
        const char* error; // none: read
    } cases[] = {
        {"libreoffice_products.xls", 0x10F7, '\x03', '\x00', nullptr},
        {"gnumeric_products.xls", 0xE75, '\x07', '\x00',
         "第 6 列 J 欄: 公式的文字結果沒有存在檔案中, 請在試算表程式中將活頁簿另存為 .xlsx 後再匯入"},
        {"libreoffice_customers.xls", 0xFEF, '\x0A', '\x08', "damaged.xls 已損壞: 活頁簿的記錄不正確"},
    };
    TempDir dir;
    const QString good = QString::fromStdString(dir.file("good.xls"));
    const QString damaged = QString::fromStdString(dir.file("damaged.xls"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string bytes = readFile(QStringLiteral(ZORVO_XLS_FIXTURES "/") + QLatin1String(c.fixture));
        ASSERT_GT(bytes.size(), c.at);
        ASSERT_EQ(bytes[c.at], c.from);
        ASSERT_TRUE(writeFile(good, bytes));
        const SheetReadResult twin = readSheet(good, kImportColumns);
        ASSERT_TRUE(twin.ok()) << twin.error.toStdString();
        EXPECT_GE(twin.rows.size(), 4u);

        bytes[c.at] = c.to;
        ASSERT_TRUE(writeFile(damaged, bytes));
        const SheetReadResult read = readSheet(damaged, kImportColumns);
        if (c.error == nullptr) {
            EXPECT_EQ(read.error, QString());
            ASSERT_EQ(read.rows.size(), twin.rows.size());
            int emptied = 0;
            for (size_t row = 0; row < twin.rows.size(); ++row)
                for (qsizetype col = 0; col < twin.rows[row].size(); ++col)
                    if (read.rows[row].value(col) != twin.rows[row][col])
                        emptied += read.rows[row].value(col).isEmpty() ? 1 : 100;
            EXPECT_EQ(emptied, 1);
        } else {
            EXPECT_EQ(read.error, QString::fromUtf8(c.error));
            EXPECT_TRUE(read.rows.empty());
        }
    }
}

// 65,536 rows of 256 columns claimed by a LibreOffice workbook of six cells' rows: read within the child's limit
// or refused as too big, never the program's end.
TEST(DamagedFilesTest, AnOldWorkbookClaimingEveryCellIsReadOrRefusedWithinItsLimit)
{
    std::string bytes = readFile(QStringLiteral(ZORVO_XLS_FIXTURES "/libreoffice_products.xls"));
    const std::string dimensions("\x00\x02\x0E\x00", 4); // the record's type and length
    const size_t at = bytes.find(dimensions);
    ASSERT_NE(at, std::string::npos);
    const std::string claim("\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x01",
                            12); // rows 0 to 65,536, columns 0 to 256
    bytes.replace(at + 4, claim.size(), claim);
    TempDir dir;
    const QString file = QString::fromStdString(dir.file("claim.xls"));
    ASSERT_TRUE(writeFile(file, bytes));
    const SheetReadResult read = readSheet(file, kImportColumns);
    if (read.ok()) {
        ASSERT_EQ(read.rows.size(), 6u);
        EXPECT_EQ(read.rows[5].value(7), QStringLiteral("29.85"));
    } else {
        EXPECT_EQ(read.error, QStringLiteral("工作表太大, 記憶體不足"));
    }
}

TEST(DamagedFilesTest, RefusalsSayWhy)
{
    TempDir dir;
    const QString stored = QString::fromStdString(dir.file("stored.xlsx"));
    {
        const QString deflated = QString::fromStdString(dir.file("deflated.xlsx"));
        writeGoodWorkbook(deflated);
        ASSERT_TRUE(zipAll(stored, unzipAll(deflated), 0));
    }
    const auto restoreText = [&](const std::string& archive) {
        return backupDamageText(restoreBackupArchive(archive, dir.file("restored.zor")));
    };
    const std::string longer = archiveStating(dir, 1 << 20, 10);
    const std::string wrongFileCheck = archiveWithWrongFileCheck(dir);
    const std::string wrongVolumeCheck = dir.file("volume.zbf");
    ASSERT_TRUE(writeBackupArchive(dir.file("data.zor"), wrongVolumeCheck, kLargestBackupVolume).ok());
    {
        std::string bytes = readFile(QString::fromStdString(wrongVolumeCheck));
        bytes.back() = char(bytes.back() ^ 0x01);
        ASSERT_TRUE(writeFile(QString::fromStdString(wrongVolumeCheck), bytes));
    }
    const std::string socketPath = dir.file("invoice.fr3");
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const QString socket = QString::fromStdString(socketPath);

    const struct
    {
        const char* what;
        std::function<QString()> refusal;
        QString said;
    } cases[] = {
        {"a bad byte in a sheet",
         [&] {
             const QString path = withPart(dir, "bad.xlsx", "xl/worksheets/sheet1.xml",
                                           "<worksheet>\n<sheetData>\x01</sheetData></worksheet>");
             return readSheet(path, kImportColumns).error;
         },
         QStringLiteral("bad.xlsx 已損壞: xl/worksheets/sheet1.xml 第 2 行第 12 欄格式錯誤")},
        {"a CRC failure",
         [&] {
             std::string bytes = readFile(stored);
             const size_t at = bytes.find_first_of("0123456789", bytes.find("<sheetData>"));
             if (at == std::string::npos)
                 return QString();
             bytes[at] = bytes[at] == '9' ? '8' : char(bytes[at] + 1); // still well formed: only the check tells
             const QString path = QString::fromStdString(dir.file("crc.xlsx"));
             return writeFile(path, bytes) ? readSheet(path, kImportColumns).error : QString();
         },
         QStringLiteral("crc.xlsx 已損壞: xl/worksheets/sheet1.xml 的檢查碼不符")},
        {"a template on a socket", [&] { return loadReportTemplate(socket).message; },
         QStringLiteral("發票範本 %1 無法讀取 (%1 不是檔案), 已改名為 %1.unreadable, 現在使用內建範本.").arg(socket)},
        {"an archive longer than stated", [&] { return restoreText(longer); },
         QStringLiteral("備份檔案 %1 已損壞 (解開的資料比記載的長).").arg(QString::fromStdString(longer))},
        {"an archive whose file check is wrong", [&] { return restoreText(wrongFileCheck); },
         QStringLiteral("備份檔案 %1 已損壞 (解開的資料檢查碼不符).").arg(QString::fromStdString(wrongFileCheck))},
        {"an archive whose volume check is wrong", [&] { return restoreText(wrongVolumeCheck); },
         QStringLiteral("備份檔案 %1 已損壞 (檔案的檢查碼不符).").arg(QString::fromStdString(wrongVolumeCheck))},
        {"an archive cut short",
         [&] {
             const std::string cut = dir.file("cut.zbf");
             std::string bytes = readFile(QString::fromStdString(wrongVolumeCheck));
             bytes.resize(bytes.size() / 2);
             return writeFile(QString::fromStdString(cut), bytes) ? restoreText(cut) : QString();
         },
         QStringLiteral("備份檔案 %1 已損壞 (檔案被截斷).").arg(QString::fromStdString(dir.file("cut.zbf")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.refusal(), c.said);
    }
    ::close(socketFd);
}

// A named pipe in a file's place is refused at once: a reader that opened it would wait for a writer for ever.
TEST(DamagedFilesTest, NamedPipesAreRefusedAtOnceAsNoFiles)
{
    TempDir dir;
    // A two-volume archive whose second volume is then a pipe.
    const std::string split = dir.file("split.zbf");
    ASSERT_TRUE(writeFile(QString::fromStdString(dir.file("data.zor")), std::string(1000, 'x')));
    BackupCallbacks volumes;
    volumes.needVolume = [](int) { return uint64_t(40); };
    ASSERT_TRUE(writeBackupArchive(dir.file("data.zor"), split, 40, volumes).ok());
    ASSERT_TRUE(QFile::remove(QString::fromStdString(backupVolumeName(split, 2))));
    const auto restoreText = [&](const std::string& archive) {
        const BackupStatus status = restoreBackupArchive(archive, dir.file("restored.zor"));
        return systemErrorText(status.systemError, QString::fromStdString(status.subject), FileAccess::read);
    };
    const QString notAFile = QStringLiteral("%1 不是檔案");
    const struct
    {
        std::string pipe;
        std::function<QString(const QString& pipe)> read; // what the reader said
        QString said;                                     // %1 the pipe
    } cases[] = {
        {dir.file("pipe.zbf"), [&](const QString& pipe) { return restoreText(pipe.toStdString()); }, notAFile},
        {backupVolumeName(split, 2), [&](const QString&) { return restoreText(split); }, notAFile},
        {dir.file("pipe.xlsx"), [](const QString& pipe) { return readSheet(pipe, kImportColumns).error; }, notAFile},
        {dir.file("pipe.xls"), [](const QString& pipe) { return readSheet(pipe, kImportColumns).error; }, notAFile},
        {dir.file("invoice.fr3"), [](const QString& pipe) { return loadReportTemplate(pipe).message; },
         QStringLiteral("發票範本 %1 無法讀取 (%1 不是檔案), 已改名為 %1.unreadable, 現在使用內建範本.")},
        {dir.file("saved.fr3"), // its bytes are compared before it is written: the pipe is replaced by a file
         [](const QString& pipe) {
             const FileStatus saved = saveReportTemplate(pipe, builtInInvoiceTemplate());
             return saved.ok() && QFileInfo(pipe).isFile() ? QStringLiteral("saved") : saved.reason;
         },
         QStringLiteral("saved")},
        {dir.file("pBarcode.cfg"), // unreadable: the screen takes its defaults without a word
         [](const QString& pipe) {
             LabelFileContents contents;
             return readLabelFile(pipe, contents) ? QStringLiteral("read") : QStringLiteral("defaults");
         },
         QStringLiteral("defaults")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pipe);
        ASSERT_EQ(mkfifo(c.pipe.c_str(), 0600), 0);
        const QString pipe = QString::fromStdString(c.pipe);
        const ChildEnd end = inChild([&](std::string& said) {
            said = c.read(pipe).toStdString();
            return kRead;
        });
        EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
        EXPECT_EQ(QString::fromStdString(end.said), c.said.contains(QLatin1String("%1")) ? c.said.arg(pipe) : c.said);
    }
}

} // namespace
