/*
 * Tests the zip reader, and the sheet import built on it, against zips written byte by byte.
 * writeZip lays out stored entries, each a local header followed by its data, then the central
 * directory and a 22-byte end record. It records where the directory, its last entry and the end
 * record begin, so tests can patch single fields in place. workbookEntries supplies the real parts
 * of a workbook written by libxlsxwriter and unpacked with minizip, which the tests then extend or
 * damage. readSheet must give the expected rows or an error naming the file and the damage, and
 * ZipReader is also driven directly through an open file descriptor.
 */
#include "platform/spreadsheet.h"
#include "platform/zip_reader.h"
#include "support/temp_dir.h"

#include <QFile>

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xlsxwriter.h>
#include <zlib.h>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>; // in the zip's order; a name may come twice

// Appends the low `bytes` bytes of value, least significant first, as zip fields are
// little-endian; 0x06054b50 with 4 gives the bytes 50 4b 05 06.
void putLittle(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i));
}

// Overwrites in place through operator[], which checks no bounds, so at + bytes must not pass
// out.size().
void setLittle(std::string& out, std::size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + std::size_t(i)] = char(value >> (8 * i));
}

// A zip as a plain writer makes it: stored entries, no zip64 record, the entry count in 16 bits.
struct WrittenZip
{
    std::string bytes;
    // Offsets into bytes, set by writeZip; the directory starts right after the last entry's data.
    std::size_t directoryAt = 0;
    std::size_t lastEntryAt = 0; // the last directory entry
    std::size_t endAt = 0;       // the end record

    static constexpr std::size_t kCountAt = 8; // both counts, 16 bits each, from the end record's start
    // The directory's size, 4 bytes, from the end record's start.
    static constexpr std::size_t kSizeAt = 12;
    // The directory's offset from the file's start, 4 bytes.
    static constexpr std::size_t kOffsetAt = 16;
};

WrittenZip writeZip(const Entries& entries)
{
    WrittenZip zip;
    std::string directory;
    for (const auto& [name, bytes] : entries) {
        // The CRC-32 of the data as stored; with no compression it also holds for the uncompressed
        // data.
        const uint64_t crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
        // The local header's position, taken before it is appended, is what the central entry
        // points at.
        const uint64_t offset = zip.bytes.size();
        // Writes a local header (30 fixed bytes, then the name) or a central entry (46 fixed
        // bytes, then the name); the tests' offsets 10, 20 and 42 are the central entry's method,
        // compressed size and local header offset.
        const auto header = [&](std::string& out, bool central) {
            putLittle(out, central ? 0x02014b50 : 0x04034b50, 4);
            if (central)
                putLittle(out, 20, 2); // made by
            putLittle(out, 20, 2);     // version needed
            putLittle(out, 0, 2);      // flags
            putLittle(out, 0, 2);      // stored
            putLittle(out, 0, 4);      // time and date
            putLittle(out, crc, 4);
            // Compressed and uncompressed sizes are equal, as method 0 stores the data unchanged.
            putLittle(out, bytes.size(), 4);
            putLittle(out, bytes.size(), 4);
            putLittle(out, name.size(), 2);
            putLittle(out, 0, 2); // extra
            if (central) {
                putLittle(out, 0, 2); // comment
                putLittle(out, 0, 2); // disk
                putLittle(out, 0, 2); // internal attributes
                putLittle(out, 0, 4); // external attributes
                putLittle(out, offset, 4);
            }
            out += name;
        };
        header(zip.bytes, false);
        zip.bytes += bytes;
        // Overwritten each pass, so only the last entry's position remains, still relative to the
        // directory string.
        zip.lastEntryAt = directory.size();
        header(directory, true);
    }
    zip.directoryAt = zip.bytes.size();
    // Made absolute: with a 500-byte body and a last entry 300 bytes into the directory,
    // lastEntryAt becomes 800.
    zip.lastEntryAt += zip.directoryAt;
    zip.bytes += directory;
    zip.endAt = zip.bytes.size();
    putLittle(zip.bytes, 0x06054b50, 4);
    // Both disk numbers are zero: a single-disk zip.
    putLittle(zip.bytes, 0, 4);
    // The count is cut to 16 bits; 65,535 entries give 0xFFFF, which is also the zip64 marker, yet
    // no zip64 record is written.
    putLittle(zip.bytes, entries.size() & 0xFFFF, 2);
    putLittle(zip.bytes, entries.size() & 0xFFFF, 2);
    putLittle(zip.bytes, directory.size(), 4);
    putLittle(zip.bytes, zip.directoryAt, 4);
    // No comment, so the end record is the file's last 22 bytes.
    putLittle(zip.bytes, 0, 2);
    return zip;
}

bool writeFile(const QString& path, const std::string& bytes)
{
    // Truncate matters where one path is rewritten for case after case: a shorter file must not
    // keep the previous case's tail.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// The parts of a small workbook as the sheet library writes it, in its order.
Entries workbookEntries(const TempDir& dir)
{
    const std::string path = dir.file("written.xlsx");
    // The workbook is written to a file and read back, so the entries are the library's real parts
    // in its own order.
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    worksheet_write_string(sheet, 0, 0, "貨品編號", nullptr);
    worksheet_write_string(sheet, 0, 1, "名稱", nullptr);
    worksheet_write_string(sheet, 1, 0, "A001", nullptr);
    worksheet_write_number(sheet, 1, 1, 12.5, nullptr);
    // An empty result is caught by each test's ASSERT_FALSE(entries.empty()).
    if (workbook_close(book) != LXW_NO_ERROR)
        return {};
    Entries entries;
    unzFile zip = unzOpen64(path.c_str());
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        char name[256];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // Sized from the uncompressed size, so a single read fills it.
        std::string bytes(info.uncompressed_size, '\0');
        unzOpenCurrentFile(zip);
        unzReadCurrentFile(zip, bytes.data(), unsigned(bytes.size()));
        unzCloseCurrentFile(zip);
        entries.emplace_back(name, bytes);
    }
    unzClose(zip);
    return entries;
}

ZipReadStatus readWhole(const ZipReader& reader, const std::string& name, std::string& bytes)
{
    // Appends each piece the reader hands over, and returns true.
    return reader.read(name, 4096, [&](const char* data, std::size_t size) {
        bytes.append(data, size);
        return true;
    });
}

// The rows the small workbook must import as; the number 12.5 comes back as the text "12.5".
const std::vector<QStringList> kWorkbookRows = {
    {QStringLiteral("貨品編號"), QStringLiteral("名稱")},
    {QStringLiteral("A001"), QStringLiteral("12.5")},
};

// Python's zipfile, among others, puts the zip64 records only where a value does not fit: 65,535 entries come with
// 0xFFFF in the plain end record and nothing more.
TEST(ZipReaderTest, AWorkbookOf65535EntriesWithoutZip64ReadsCellForCell)
{
    TempDir dir;
    Entries entries = workbookEntries(dir);
    ASSERT_FALSE(entries.empty());
    // Pads with empty entries up to 0xFFFF in all, each named by its index so no name comes twice.
    for (std::size_t n = entries.size(); n < 0xFFFF; ++n)
        entries.emplace_back("docProps/extra/" + std::to_string(n), std::string());
    // Only the last entry has data, so reading it back shows the reader took in the whole
    // directory.
    entries.back().second = "the last entry";
    const WrittenZip zip = writeZip(entries);
    // Both 16-bit counts must read 0xFFFF.
    ASSERT_EQ(zip.bytes.compare(zip.endAt + WrittenZip::kCountAt, 4, "\xff\xff\xff\xff"), 0);
    const QString path = QString::fromStdString(dir.file("many.xlsx"));
    ASSERT_TRUE(writeFile(path, zip.bytes));

    const SheetReadResult read = readSheet(path);
    EXPECT_EQ(read.error, QString());
    EXPECT_EQ(read.rows, kWorkbookRows);

    // ZipReader takes a descriptor, so the same file is opened again for the direct check.
    const int fd = ::open(dir.file("many.xlsx").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ZipReader reader;
    EXPECT_TRUE(reader.open(fd));
    std::string last;
    EXPECT_EQ(readWhole(reader, entries.back().first, last), ZipReadStatus::ok);
    EXPECT_EQ(last, "the last entry");
    ::close(fd);
}

// A damaged directory is refused naming the file and the damage, and so is a zip cut short, and one whose entries'
// local headers are not where it says or whose data overlap (a packed stream read as two parts); only a file that
// does not begin as a zip does is no workbook.
TEST(ZipReaderTest, ADamagedDirectoryIsRefusedNamingTheFileAndTheDamage)
{
    TempDir dir;
    const Entries entries = workbookEntries(dir);
    ASSERT_FALSE(entries.empty());
    const WrittenZip good = writeZip(entries);
    // Copies the good bytes before changing them, so every case starts from an intact zip.
    const auto changed = [&](const std::function<void(std::string&)>& change) {
        std::string bytes = good.bytes;
        change(bytes);
        return bytes;
    };
    // Writes entries.size() + delta into both counts, keeping them equal to each other but not to
    // the directory.
    const auto countBy = [&](int delta) {
        return changed([&](std::string& bytes) {
            setLittle(bytes, good.endAt + WrittenZip::kCountAt, entries.size() + delta, 2);
            setLittle(bytes, good.endAt + WrittenZip::kCountAt + 2, entries.size() + delta, 2);
        });
    };
    // The directory's size cut so that the last entry keeps only keep bytes.
    const auto lastEntryCutTo = [&](std::size_t keep) {
        return changed([&](std::string& bytes) {
            // The directory size becomes the distance to the last entry plus keep: 30 ends inside
            // its 46 fixed bytes, 50 keeps 4 bytes of its name.
            setLittle(bytes, good.endAt + WrittenZip::kSizeAt, good.lastEntryAt + keep - good.directoryAt, 4);
        });
    };
    Entries twice = entries;
    twice.emplace_back("xl/styles.xml", "<styleSheet/>");
    Entries twiceInCase = entries;
    twiceInCase.emplace_back("xl/Styles.XML", "<styleSheet/>");
    // Other zip tools end a name at its NUL: they see two entries of one name, and may take the second as the sheet.
    Entries withNul = entries;
    // 25 bytes: the sheet's name with the NUL kept inside it, and the name length counts it.
    withNul.emplace_back(std::string("xl/worksheets/sheet1.xml\0", 25), "<worksheet/>");
    // A byte 0xff makes the name invalid UTF-8; the message shows it as xl/, 61 n's and an
    // ellipsis.
    const std::string longName = "xl/" + std::string(100, 'n') + "\xff.xml";
    Entries longTwice = entries;
    longTwice.emplace_back(longName, std::string());
    longTwice.emplace_back(longName, std::string());
    const QString damaged = QStringLiteral("範例.xlsx 已損壞: ");
    // The directory entry of a part, by its name after the directory's start.
    const auto entryAt = [&](const std::string& bytes, const std::string& name) {
        // Local headers lie before the directory, so the first match after directoryAt is a
        // central name; its entry starts 46 bytes before.
        return bytes.find(name, good.directoryAt) - 46;
    };
    const std::string first = entries[0].first;
    const std::string second = entries[1].first;

    // An empty said means the file must import as kWorkbookRows.
    const struct
    {
        const char* what;
        std::string bytes;
        QString said;
    } cases[] = {
        {"the good file", good.bytes, QString()},
        {"no end record", good.bytes.substr(0, good.endAt),
         damaged + QStringLiteral("壓縮檔不完整, 沒有目錄的結尾記錄")},
        {"cut in half", good.bytes.substr(0, good.bytes.size() / 2),
         damaged + QStringLiteral("壓縮檔不完整, 沒有目錄的結尾記錄")},
        {"cut to its first bytes", good.bytes.substr(0, 10),
         damaged + QStringLiteral("壓縮檔不完整, 沒有目錄的結尾記錄")},
        {"PK and no zip", "PK" + std::string(100, 'x'),
         QStringLiteral("不是活頁簿檔案, 請在試算表程式中另存為 Excel 活頁簿 (.xlsx) 後再匯入")},
        {"the directory beyond the file", changed([&](std::string& bytes) {
             // Points the directory 100 bytes past the file's end.
             setLittle(bytes, good.endAt + WrittenZip::kOffsetAt, good.bytes.size() + 100, 4);
         }),
         damaged + QStringLiteral("壓縮檔目錄超出檔案")},
        {"the directory's size beyond the file",
         changed([&](std::string& bytes) { setLittle(bytes, good.endAt + WrittenZip::kSizeAt, 0x10000000, 4); }),
         damaged + QStringLiteral("壓縮檔目錄超出檔案")},
        {"a count one short", countBy(-1), damaged + QStringLiteral("壓縮檔目錄的項目數不符")},
        {"a count one more", countBy(1), damaged + QStringLiteral("壓縮檔目錄的項目數不符")},
        {"an entry's fixed fields cut short", lastEntryCutTo(30), damaged + QStringLiteral("壓縮檔目錄的項目已損壞")},
        {"an entry's name cut short", lastEntryCutTo(50), damaged + QStringLiteral("壓縮檔目錄的項目已損壞")},
        {"an entry's signature damaged", changed([&](std::string& bytes) { bytes[good.lastEntryAt] = 'X'; }),
         damaged + QStringLiteral("壓縮檔目錄的項目已損壞")},
        {"a zip64 locator naming no zip64 end record", changed([&](std::string& bytes) {
             // A zip64 locator: signature, disk, the record's 8-byte offset and the disk count, 20
             // bytes before the end record.
             std::string locator;
             putLittle(locator, 0x07064b50, 4);
             putLittle(locator, 0, 4);
             putLittle(locator, good.directoryAt, 8); // a directory entry, not the record
             putLittle(locator, 1, 4);
             bytes.insert(good.endAt, locator);
             // The end record has moved by the locator's size; an offset of 0xFFFFFFFF sends the
             // reader to the zip64 record.
             setLittle(bytes, good.endAt + locator.size() + WrittenZip::kOffsetAt, 0xFFFFFFFF, 4);
         }),
         damaged + QStringLiteral("壓縮檔目錄的結尾記錄已損壞")},
        {"a part of an unknown method", changed([&](std::string& bytes) {
             const std::size_t name = bytes.find("xl/workbook.xml", good.directoryAt);
             // 46 back from the name is the entry's start, and 10 on is its method field.
             setLittle(bytes, name - 46 + 10, 99, 2); // the method, in the part's directory entry
         }),
         damaged + QStringLiteral("xl/workbook.xml 使用不支援的壓縮方式")},
        {"an entry's data running over the next entry", changed([&](std::string& bytes) {
             // The first entry's compressed size, one byte more than its data, reaches into the
             // second entry's local header.
             setLittle(bytes, entryAt(bytes, first) + 20, entries[0].second.size() + 1, 4);
         }),
         damaged + QStringLiteral("%1 的資料與其他項目重疊").arg(QString::fromStdString(first))},
        {"the last entry's data running into the directory", changed([&](std::string& bytes) {
             // The last entry's data made one byte longer runs into the directory.
             setLittle(bytes, good.lastEntryAt + 20, entries.back().second.size() + 1, 4);
         }),
         damaged + QStringLiteral("%1 的資料與其他項目重疊").arg(QString::fromStdString(entries.back().first))},
        {"an entry pointing at another part's local header",
         changed([&](std::string& bytes) { setLittle(bytes, entryAt(bytes, second) + 42, 0, 4); }),
         damaged + QStringLiteral("%1 的本地標頭名稱不符").arg(QString::fromStdString(second))},
        {"a local header's signature damaged", changed([&](std::string& bytes) { bytes[2] = 'X'; }),
         damaged + QStringLiteral("%1 的本地標頭已損壞").arg(QString::fromStdString(first))},
        {"two entries of one name", writeZip(twice).bytes, damaged + QStringLiteral("有兩個 xl/styles.xml")},
        {"two names differing only in case", writeZip(twiceInCase).bytes,
         damaged + QStringLiteral("有兩個 xl/Styles.XML")},
        {"a NUL in a name", writeZip(withNul).bytes,
         damaged + QStringLiteral("壓縮檔目錄的名稱 xl/worksheets/sheet1.xml? 含有空字元")},
        {"a long name that is no UTF-8, twice", writeZip(longTwice).bytes,
         damaged + QStringLiteral("有兩個 xl/%1…").arg(QString(61, u'n'))},
    };
    // One path serves every case, each written over the last.
    const QString path = QString::fromStdString(dir.file("範例.xlsx"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(path, c.bytes));
        const SheetReadResult read = readSheet(path);
        EXPECT_EQ(read.error, c.said);
        // A refused file gives no rows at all.
        EXPECT_EQ(read.rows, c.said.isEmpty() ? kWorkbookRows : std::vector<QStringList>());
    }
}

// Part names are compared as the package rules say: ASCII letters whatever their case, other letters as written.
TEST(ZipReaderTest, APartIsFoundWhateverTheCaseOfItsAsciiLetters)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("case.zip"));
    // The stored names use mixed case and one non-ASCII letter.
    ASSERT_TRUE(writeFile(path, writeZip({{"xl/Worksheets/Sheet1.XML", "sheet"}, {"docs/Ä.xml", "a"}}).bytes));
    const int fd = ::open(dir.file("case.zip").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ZipReader reader;
    ASSERT_TRUE(reader.open(fd));
    EXPECT_TRUE(reader.contains("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(reader.contains("XL/WORKSHEETS/SHEET1.XML"));
    // ASCII letters match whatever their case, but Ä does not match ä.
    EXPECT_TRUE(reader.contains("DOCS/Ä.xml"));
    EXPECT_FALSE(reader.contains("docs/ä.xml"));
    std::string read;
    EXPECT_EQ(readWhole(reader, "xl/worksheets/sheet1.xml", read), ZipReadStatus::ok);
    EXPECT_EQ(read, "sheet");
    ::close(fd);
}

} // namespace
