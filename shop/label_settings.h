#pragma once
// The label settings file of one kind of label ("pBarcode.cfg", "cBarcode.cfg", "eBarcode.cfg"): 832 bytes, the
// 592-byte settings record followed by four 60-byte font records (the prefix, then text lines 1 to 3).
//
// Integers are little-endian two's complement, reals binary64 little-endian, flags one byte, texts Big5 padded
// with zero bytes and without a terminator when they fill their field. Every field is read and written at its
// offset one by one; the bytes between fields are kept as they were read and written back unchanged. Nothing else
// reads or writes these files. Safe on any thread.

#include "platform/font.h"
#include "platform/shared_access.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The settings file of each kind of label, a bare name under the root directory.
inline constexpr const char* kProductLabelFile = "pBarcode.cfg";  // product labels
inline constexpr const char* kCustomerLabelFile = "cBarcode.cfg"; // member cards
inline constexpr const char* kEmployeeLabelFile = "eBarcode.cfg"; // login cards

constexpr std::size_t kLabelRecordBytes = 592;
constexpr std::size_t kLabelFontCount = 4;
constexpr std::size_t kLabelFileBytes = 832;
constexpr std::size_t kLabelCodeBytes = 24; // the prefix
constexpr std::size_t kLabelLineBytes = 80; // each text line

// The settings record, a copy of the label screen's values. Texts are Big5 bytes of at most their field's width.
// A new record is all zero, like the record of a screen that read no file.
struct LabelSetting
{
    std::string barcodeText;
    std::int32_t value = 0;
    std::int32_t increment = 0;
    bool displayText = false;
    std::int32_t barHeight = 0;
    std::int32_t pageSize = 0; // paper list index; -1 none
    double pageHeight = 0;
    double pageWidth = 0;
    std::int32_t pageNo = 0;
    double topMargin = 0;
    double leftMargin = 0;
    double rightMargin = 0;
    double bottomMargin = 0;
    double cellHeight = 0;
    double cellWidth = 0;
    std::int32_t col = 0;
    std::int32_t row = 0;
    std::int32_t length = 0;
    std::int16_t codeFormat = 0; // symbology list index; -1 none
    double horizontal = 0;
    double vertical = 0;
    std::string string1;
    std::string string2;
    std::string string3;
    double string1H = 0;
    double string2H = 0;
    double string3H = 0;
    double string1V = 0;
    double string2V = 0;
    double string3V = 0;
    bool printBarcode = false;
    bool printString = false;
    std::int16_t printer = 0; // printer list index; -1 none

    // The record as last read; its bytes between the fields are written back as held.
    std::array<char, kLabelRecordBytes> held{};
};

// The 592 bytes of the record: held with every field written over it at its offset. A text longer than its
// field is cut to the field's width.
std::string encodeLabelRecord(const LabelSetting& setting);

// Lays bytes (at most 592 are used) over the start of the record's bytes and reads every field back, so that a
// short file changes only the fields it reaches.
void decodeLabelRecord(std::string_view bytes, LabelSetting& setting);

// What a page can hold, in millimetres and labels: lengths and positions within 1 m of the page's corner, a cell
// at least 1 mm wide and high, at most 50 columns and 50 rows of labels, 1000 pages, a counter of 40 digits.
inline constexpr double kLabelMaxMillimetres = 1000;
inline constexpr double kLabelMinCell = 1;
inline constexpr int kLabelMaxCells = 50;
inline constexpr int kLabelMaxPages = 1000;
inline constexpr int kLabelMaxLength = 40;

// The first number of the record that no page can hold, as the message that names it by its box ("'單元寬度'必須在
// 1 至 1000 之間."); empty when every number lies within the limits above.
QString labelSettingRefusal(const LabelSetting& setting);

// Brings every number of the record within the limits above (a number that is none, NaN, to the lower limit);
// returns the changed ones by box with their old and new values ("單元高度 0 → 1, 列 2147483647 → 100"), empty
// when nothing changed.
QString clampLabelSetting(LabelSetting& setting);

// What a label settings file held.
struct LabelFileContents
{
    LabelSetting setting;
    // The whole font records, in order, up to the first short one.
    std::array<std::optional<LogFont>, kLabelFontCount> fonts;
    // Numbers of the file no page can hold, brought within the limits (clampLabelSetting) and named for the
    // screen to show; empty when the file held none.
    QString adjusted;
};

// Reads the file into contents (whose record keeps its bytes beyond a short file), its numbers clamped into what a
// page can hold. False, contents untouched, when the file cannot be opened or is not a regular file (a named pipe).
bool readLabelFile(const QString& path, LabelFileContents& contents);

// Writes the record and the four font records to a temporary file beside path and renames it over path, so a
// failed write leaves the old file whole. With access (the data file's), the file takes it, so every login that
// may write the data file may write the layout (replaceSharedFile), and a refusal says what to do. Returns the
// message to show, empty on success.
[[nodiscard]] QString writeLabelFile(const QString& path, const LabelSetting& setting,
                                     const std::array<LogFont, kLabelFontCount>& fonts,
                                     const std::optional<SharedAccess>& access = std::nullopt);
