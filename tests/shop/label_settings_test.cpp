/*
 * Tests the label settings file: a fixed-size record packed little-endian by encodeLabelRecord and
 * unpacked by decodeLabelRecord, followed by kLabelFontCount fonts encoded by encodeLogFont.
 * readLabelFile fills a LabelFileContents with the record, the fonts the file holds whole, and a
 * note of clamped numbers. writeLabelFile returns an empty string on success or the screen's
 * message. Helpers read and write raw bytes through QFile. FileSizeLimit makes writes fail past a
 * byte count so a failed write can be seen.
 */
#include "shop/label_settings.h"
#include "shop/little_endian.h"
#include "shop/stored_font.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

#include <QFile>

#include <csignal>
#include <gtest/gtest.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened fails the test and reads as empty.
std::string readBytes(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

// ASSERT here returns from this helper only; the calling test goes on and fails on what it then
// reads.
void writeBytes(const std::string& path, const std::string& bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

// The height is stored as the negated pixel count.
LogFont fontNamed(const char* face, int pixels)
{
    LogFont font;
    font.faceName = QString::fromUtf8(face);
    font.height = -pixels;
    return font;
}

// Two fonts share a face and differ only in size, so a font read back into the wrong place would
// be noticed.
const std::array<LogFont, kLabelFontCount> kFonts = {fontNamed("Arial", 9), fontNamed("細明體", 12),
                                                     fontNamed("細明體", 13), fontNamed("細明體", 14)};

// Nonzero values sit at distinct offsets; printer -1 is written as two 0xFF bytes and string3 is
// raw bytes.
LabelSetting sampleSetting()
{
    LabelSetting s;
    s.barcodeText = "P01";
    s.value = 61;
    s.increment = 2;
    s.barHeight = 12;
    s.pageSize = 8;
    s.pageHeight = 100.5;
    s.pageWidth = 80.25;
    s.pageNo = 1;
    s.cellHeight = 14.25;
    s.cellWidth = 40;
    s.col = 2;
    s.row = 7;
    s.codeFormat = 5;
    s.string3 = "\xbb\xf9\xbf\xfa"; // "價錢" in Big5
    s.string3V = 6;
    s.printer = -1;
    return s;
}

TEST(LabelSettingsTest, FieldsLieAtTheirOffsetsLittleEndian)
{
    const std::string bytes = encodeLabelRecord(sampleSetting());
    ASSERT_EQ(bytes.size(), kLabelRecordBytes);
    EXPECT_EQ(bytes.substr(0, 24), std::string("P01").append(21, '\0'));
    EXPECT_EQ(bytes.substr(24, 4), std::string("\x3d\0\0\0", 4));
    EXPECT_EQ(readLittleEndian<std::int32_t>(bytes, 36), 12);
    EXPECT_EQ(readLittleEndian<std::int32_t>(bytes, 44), 8);
    EXPECT_EQ(readLittleEndian<double>(bytes, 48), 100.5);
    EXPECT_EQ(readLittleEndian<double>(bytes, 56), 80.25);
    EXPECT_EQ(readLittleEndian<std::int32_t>(bytes, 120), 2);
    EXPECT_EQ(readLittleEndian<std::int32_t>(bytes, 136), 7);
    EXPECT_EQ(readLittleEndian<std::int16_t>(bytes, 156), 5);
    EXPECT_EQ(bytes.substr(452, 5), std::string("\xbb\xf9\xbf\xfa\0", 5));
    EXPECT_EQ(readLittleEndian<double>(bytes, 576), 6.0);
    EXPECT_EQ(bytes.substr(586, 2), "\xff\xff");
}

TEST(LabelSettingsTest, TextsFillTheirFieldsWithoutATerminatorAndAreCutAtTheirWidth)
{
    LabelSetting setting;
    setting.barcodeText = "ABCDEFGHIJKLMNOPQRSTUVWX"; // 24 bytes: the whole field
    setting.string1 = std::string(90, 'x');
    // Field widths: barcodeText is 24 bytes, string1 and string2 80 each. string1's 90 bytes are
    // cut to 80. string2 would end 81 bytes in, so its two-byte character is left out whole and
    // the 80th byte is zero.
    setting.string2 = std::string(79, 'y').append("\xbb\xf9"); // the last character would be cut in half
    const std::string bytes = encodeLabelRecord(setting);
    EXPECT_EQ(bytes.substr(0, 24), setting.barcodeText);
    EXPECT_EQ(bytes.substr(292, 80), std::string(80, 'x'));
    EXPECT_EQ(bytes.substr(372, 80), std::string(79, 'y') + '\0');

    // Reading back stops at the field's width or its first zero byte, giving the cut texts.
    LabelSetting back;
    decodeLabelRecord(bytes, back);
    EXPECT_EQ(back.barcodeText, setting.barcodeText);
    EXPECT_EQ(back.string1, std::string(80, 'x'));
    EXPECT_EQ(back.string2, std::string(79, 'y'));
}

TEST(LabelSettingsTest, ReservedBytesAreWrittenBackAsRead)
{
    TempDir dir;
    // Each reserved range gets the pattern 0xA0, 0xA1 and on, so a byte zeroed or shifted on the
    // way through would show in the comparison.
    std::string file = encodeLabelRecord(sampleSetting());
    for (const auto& [at, width] : {std::pair{33, 3}, {40, 4}, {124, 12}, {158, 114}, {588, 4}})
        for (int i = 0; i < width; ++i)
            file[std::size_t(at + i)] = char(0xA0 + i % 16);
    for (const LogFont& font : kFonts)
        file += *encodeLogFont(font);
    writeBytes(dir.file("old.cfg"), file);

    LabelFileContents contents;
    ASSERT_TRUE(readLabelFile(QString::fromStdString(dir.file("old.cfg")), contents));
    std::array<LogFont, kLabelFontCount> fonts;
    for (std::size_t i = 0; i < kLabelFontCount; ++i)
        fonts[i] = contents.fonts[i].value();
    ASSERT_TRUE(writeLabelFile(QString::fromStdString(dir.file("new.cfg")), contents.setting, fonts).isEmpty());
    EXPECT_EQ(readBytes(dir.file("new.cfg")), file);
}

TEST(LabelSettingsTest, AShortFileFillsTheRecordsStartAndOnlyWholeFonts)
{
    struct Case
    {
        std::size_t size;
        bool pageSizeRead; // offset 44
        bool printerRead;  // offset 586
        std::size_t fonts;
    };
    // The 40-byte file holds barcodeText and value, offsets 0 to 27, but not pageSize at 44. 591
    // bytes reach the printer at 586 but no font. Only whole fonts count, so 700 bytes give one
    // and 712 exactly two.
    const Case cases[] = {
        {40, false, false, 0}, {591, true, true, 0}, {600, true, true, 0},
        {700, true, true, 1},  {712, true, true, 2}, {832, true, true, 4},
    };
    TempDir dir;
    std::string whole = encodeLabelRecord(sampleSetting());
    for (const LogFont& font : kFonts)
        whole += *encodeLogFont(font);
    ASSERT_EQ(whole.size(), kLabelFileBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        writeBytes(dir.file("short.cfg"), whole.substr(0, c.size));
        LabelFileContents contents; // as a screen just built: all zero
        // A font the file does not hold must be emptied, not left from before.
        contents.fonts[3] = fontNamed("left over", 1);
        ASSERT_TRUE(readLabelFile(QString::fromStdString(dir.file("short.cfg")), contents));
        EXPECT_EQ(contents.setting.barcodeText, "P01");
        EXPECT_EQ(contents.setting.value, 61);
        EXPECT_EQ(contents.setting.pageSize, c.pageSizeRead ? 8 : 0); // zero: "A3"
        EXPECT_EQ(contents.setting.printer, c.printerRead ? -1 : 0);
        for (std::size_t i = 0; i < kLabelFontCount; ++i)
            EXPECT_EQ(contents.fonts[i].has_value(), i < c.fonts) << "font " << i;
        if (c.fonts > 1) {
            EXPECT_EQ(contents.fonts[1]->faceName, QStringLiteral("細明體"));
        }
    }
}

// A damaged file: sizes and positions no page holds are brought within what one does, and the screen is told.
TEST(LabelSettingsTest, NumbersNoPageHoldsAreClampedAndNamed)
{
    TempDir dir;
    // Each damaged field is clamped to its nearest bound: counts to 50, length to 0, cell sizes to
    // 1 and distances to ±1000. NaN goes to the lower bound. The note names each field with the
    // value read and the value kept.
    LabelSetting damaged = sampleSetting();
    damaged.col = 2147483647;
    damaged.row = 2147483647;
    damaged.cellHeight = 0;
    damaged.cellWidth = std::numeric_limits<double>::quiet_NaN();
    damaged.string2V = -1e300;
    damaged.length = -3;
    writeBytes(dir.file("damaged.cfg"), encodeLabelRecord(damaged));
    const QString path = QString::fromStdString(dir.file("damaged.cfg"));
    LabelFileContents contents;
    ASSERT_TRUE(readLabelFile(path, contents));
    EXPECT_EQ(contents.adjusted, QStringLiteral("標籤設定檔 %1 有頁面容不下的數值, 已調整: 列 2147483647 → 50, "
                                                "行 2147483647 → 50, 長度 -3 → 0, 單元高度 0 → 1, 單元寬度 nan → 1, "
                                                "字串二直距 -1e+300 → -1000.")
                                     .arg(path));
    EXPECT_EQ(contents.setting.col, kLabelMaxCells);
    EXPECT_EQ(contents.setting.cellHeight, kLabelMinCell);
    EXPECT_EQ(contents.setting.cellWidth, kLabelMinCell);
    EXPECT_EQ(contents.setting.string2V, -kLabelMaxMillimetres);
    EXPECT_EQ(contents.setting.value, 61); // the rest as read
    // The clamped setting passes the check, while the damaged one is refused with the same message
    // layOutLabels gave for such a sheet.
    EXPECT_EQ(labelSettingRefusal(contents.setting), QString());
    EXPECT_EQ(labelSettingRefusal(damaged), QStringLiteral("'列'必須在 0 至 50 之間."));

    // Reading a sound file into the same contents clears the earlier note.
    writeBytes(dir.file("sound.cfg"), encodeLabelRecord(sampleSetting()));
    ASSERT_TRUE(readLabelFile(QString::fromStdString(dir.file("sound.cfg")), contents));
    EXPECT_EQ(contents.adjusted, QString());
}

TEST(LabelSettingsTest, AMissingFileIsNotRead)
{
    TempDir dir;
    LabelFileContents contents;
    contents.setting.value = 7;
    // A missing file returns false and leaves the contents as they were.
    EXPECT_FALSE(readLabelFile(QString::fromStdString(dir.file("none.cfg")), contents));
    EXPECT_EQ(contents.setting.value, 7);
}

// Writes fail beyond the first bytes of a file, root or not: the file size limit.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // SIGXFSZ is ignored, so a write past the limit fails with an error instead of ending the
        // process. The old handler and limits are kept for the destructor.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(LabelSettingsTest, AFailedWriteKeepsTheOldFileWholeAndSaysSo)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("pBarcode.cfg"));
    ASSERT_TRUE(writeLabelFile(path, sampleSetting(), kFonts).isEmpty());
    const std::string old = readBytes(dir.file("pBarcode.cfg"));
    ASSERT_EQ(old.size(), kLabelFileBytes);

    LabelSetting changed = sampleSetting();
    changed.value = 999;
    QString message;
    {
        // 100 bytes is less than the whole file. The limit is lifted at the end of this block,
        // before the file is read back.
        const FileSizeLimit limit(100);
        message = writeLabelFile(path, changed, kFonts);
    }
    EXPECT_EQ(message, QStringLiteral("標籤設定無法寫入檔案 %1.").arg(path));
    // The file still holds its old bytes, so the failed write never truncated the original in
    // place.
    EXPECT_EQ(readBytes(dir.file("pBarcode.cfg")), old);
}

} // namespace

// A settings file written over another keeps its rights; a new one gets a new file's, so another account's label
// screen reads it too.
TEST(LabelSettingsTest, TheWrittenFileKeepsTheReplacedFilesModeOrTakesANewFilesMode)
{
    // With umask 022, a new file gets 0666 & ~022 = 0644.
    const UmaskScope mask(022);
    TempDir dir;
    const std::string path = dir.file("pBarcode.cfg");
    ASSERT_TRUE(writeLabelFile(QString::fromStdString(path), sampleSetting(), kFonts).isEmpty());
    EXPECT_EQ(fileMode(path), 0644);
    // A new file would never get 0640, so keeping it shows the old mode was carried over.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(writeLabelFile(QString::fromStdString(path), sampleSetting(), kFonts).isEmpty());
    EXPECT_EQ(fileMode(path), 0640);
}

// With the data file's access, a settings file takes its group and bits whatever the umask, so every login that may
// write the data file may write the layouts and no other (as root, a group this process is not in).
TEST(LabelSettingsTest, TheWrittenFileTakesTheDataFilesGroupAndBits)
{
    const UmaskScope mask(022);
    TempDir dir;
    // As root, a group this process is not in shows that the group is set all the same.
    const gid_t group = geteuid() == 0 ? gid_t(61000) : getegid();
    const std::string path = dir.file("cBarcode.cfg");
    // 0664 would become 0644 under umask 022, so getting 0664 shows the umask is not applied. 0660
    // checks the group bits without the bits for others.
    for (const mode_t data : {mode_t(0664), mode_t(0660)}) {
        SCOPED_TRACE(testing::Message() << std::oct << data);
        ASSERT_TRUE(writeLabelFile(QString::fromStdString(path), sampleSetting(), kFonts, SharedAccess{data, group, {}})
                        .isEmpty());
        EXPECT_EQ(fileMode(path), int(data));
        struct stat st
        {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, group);
    }
}
