// Damaged files never crash or hang the readers: each file is read (and, for label settings, laid out) in a child
// process with a time and memory limit, which must end by itself and say why it refused what it refused.

#include "shop/label_layout.h"
#include "shop/label_settings.h"
#include "shop/stored_font.h"
#include "shop/designed_labels.h"
#include "platform/backup.h"
#include "platform/big5.h"
#include "platform/print_canvas.h"
#include "platform/report_template.h"
#include "platform/spreadsheet.h"
#include "platform/system_error_text.h"
#include "sheet_files.h"
#include "support/temp_dir.h"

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
#include <sys/stat.h>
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

// Starts work in a child allowed seconds of time (a hang ends by the alarm's signal) and 512 MB more address
// space than this process holds. work returns the exit code and puts what it has to say in its argument.
Child startChild(const std::function<int(std::string& said)>& work, unsigned seconds = 10)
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
        alarm(seconds);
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

bool zipAll(const QString& path, const ZipEntries& entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1);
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
    static const char* const numbers[] = {"0", "-1", "2147483647", "4294967296", "99999999999999999999",
                                          "1048577", "16385", "1e308", "nan", "45413.5", ""};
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
                        double(i) * 1.5, QString(), SheetDate{2026, 1 + i % 12, 1 + i % 28, i % 2 ? "yyyy/mm/dd" : nullptr}});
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
        {"r=\"7\"", "r=\"A99999999999999999999\"",
         "儲存格 A99999999999999999999 超出工作表的範圍 (A1 至 XFD1048576)"},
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
                                 "xl/sharedStrings.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels"};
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
    const double extremeReals[] = {0, -0.0, 1e-300, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(), 1000.5, 0.999};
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
        {8 << 20, 8 << 20, "none"},
        {8 << 20, (5 << 20) / 2, "damaged"}, // 2.5 MiB stated of 8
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
        const ChildEnd end = finishChild(startChild(
            [&](std::string& said) {
                said = c.read(pipe).toStdString();
                return kRead;
            },
            5));
        EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
        EXPECT_EQ(QString::fromStdString(end.said), c.said.contains(QLatin1String("%1")) ? c.said.arg(pipe) : c.said);
    }
}

} // namespace
