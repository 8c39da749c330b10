/*
 * Reads and writes the label settings record field by field through offset tables, and keeps its
 * numbers within what a page can hold. encodeLabelRecord writes every field over the held bytes.
 * decodeLabelRecord lays the file's bytes over an encoding of the current record, then reads every
 * field back. The limit tables drive both labelSettingRefusal, which names the first broken limit,
 * and clampLabelSetting, which brings every broken one within range. readLabelFile decodes, clamps
 * and then reads the font records that follow; writeLabelFile encodes the record and fonts and
 * replaces the file whole.
 */
#include "shop/label_settings.h"

#include "platform/big5.h"
#include "platform/file_replace.h"
#include "platform/regular_file.h"
#include "shop/little_endian.h"
#include "shop/stored_font.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <unistd.h>

namespace {

// What to do, on a line of its own, when this login may not write the file at path or make one beside it: empty
// when it may (the failure had another cause).
QString refusalRemedy(const QString& path, const SharedAccess& shared)
{
    const QByteArray file = QFile::encodeName(path);
    const QFileInfo info(path);
    // A file that exists but cannot be written is named first. Otherwise the folder must allow
    // both writing and entering (W_OK | X_OK), since the file is made beside path and renamed over
    // it.
    if (info.exists() && ::access(file.constData(), W_OK) != 0)
        return u'\n' + sharedAccessRemedyText(file.toStdString(), shared);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return u'\n' + sharedAccessRemedyText(folder.toStdString(), shared);
    // Both checks passed, so the failure was not this login's permission and there is no remedy to
    // show.
    return QString();
}

// Where each field lies in the record; the bytes between them are reserved.
template <class Field> struct FieldAt
{
    std::size_t offset;
    Field LabelSetting::*field;
};

// Offsets follow the record's byte layout: value sits at 24, right after the 24-byte prefix field
// that starts at 0.
constexpr FieldAt<std::int32_t> kInt32Fields[] = {
    {24, &LabelSetting::value},    {28, &LabelSetting::increment}, {36, &LabelSetting::barHeight},
    {44, &LabelSetting::pageSize}, {64, &LabelSetting::pageNo},    {120, &LabelSetting::col},
    {136, &LabelSetting::row},     {152, &LabelSetting::length},
};
constexpr FieldAt<std::int16_t> kInt16Fields[] = {{156, &LabelSetting::codeFormat}, {586, &LabelSetting::printer}};
constexpr FieldAt<double> kRealFields[] = {
    {48, &LabelSetting::pageHeight},  {56, &LabelSetting::pageWidth},   {72, &LabelSetting::topMargin},
    {80, &LabelSetting::leftMargin},  {88, &LabelSetting::rightMargin}, {96, &LabelSetting::bottomMargin},
    {104, &LabelSetting::cellHeight}, {112, &LabelSetting::cellWidth},  {272, &LabelSetting::horizontal},
    {280, &LabelSetting::vertical},   {536, &LabelSetting::string1H},   {544, &LabelSetting::string2H},
    {552, &LabelSetting::string3H},   {560, &LabelSetting::string1V},   {568, &LabelSetting::string2V},
    {576, &LabelSetting::string3V},
};
constexpr FieldAt<bool> kFlagFields[] = {
    {32, &LabelSetting::displayText}, {584, &LabelSetting::printBarcode}, {585, &LabelSetting::printString}};

struct TextAt
{
    std::size_t offset;
    std::size_t width;
    std::string LabelSetting::*field;
};
// Widths line up with the next offset: string1 at 292 plus 80 ends at 372, where string2 begins,
// and string3 ends at 532, before string1H at 536.
constexpr TextAt kTextFields[] = {
    {0, kLabelCodeBytes, &LabelSetting::barcodeText},
    {292, kLabelLineBytes, &LabelSetting::string1},
    {372, kLabelLineBytes, &LabelSetting::string2},
    {452, kLabelLineBytes, &LabelSetting::string3},
};

// The numbers a page bounds, each by the box that shows it on the label screen.
template <class Field> struct LimitAt
{
    const char* box;
    Field LabelSetting::*field;
    Field lowest;
    Field highest;
};

// One bound serves every length and position, and also the bar height's upper limit (1000).
constexpr double kFar = kLabelMaxMillimetres;

constexpr LimitAt<std::int32_t> kIntLimits[] = {
    {"條碼高度", &LabelSetting::barHeight, 0, std::int32_t(kFar)},
    {"列印頁數", &LabelSetting::pageNo, 0, kLabelMaxPages},
    {"列", &LabelSetting::col, 0, kLabelMaxCells},
    {"行", &LabelSetting::row, 0, kLabelMaxCells},
    {"長度", &LabelSetting::length, 0, kLabelMaxLength},
};
constexpr LimitAt<double> kRealLimits[] = {
    {"紙張高度", &LabelSetting::pageHeight, 0, kFar},
    {"紙張寬度", &LabelSetting::pageWidth, 0, kFar},
    {"上頁緣", &LabelSetting::topMargin, -kFar, kFar},
    {"左頁緣", &LabelSetting::leftMargin, -kFar, kFar},
    {"右頁緣", &LabelSetting::rightMargin, -kFar, kFar},
    {"下頁緣", &LabelSetting::bottomMargin, -kFar, kFar},
    {"單元高度", &LabelSetting::cellHeight, kLabelMinCell, kFar},
    {"單元寬度", &LabelSetting::cellWidth, kLabelMinCell, kFar},
    {"條碼橫距", &LabelSetting::horizontal, -kFar, kFar},
    {"條碼直距", &LabelSetting::vertical, -kFar, kFar},
    {"字串一橫距", &LabelSetting::string1H, -kFar, kFar},
    {"字串二橫距", &LabelSetting::string2H, -kFar, kFar},
    {"字串三橫距", &LabelSetting::string3H, -kFar, kFar},
    {"字串一直距", &LabelSetting::string1V, -kFar, kFar},
    {"字串二直距", &LabelSetting::string2V, -kFar, kFar},
    {"字串三直距", &LabelSetting::string3V, -kFar, kFar},
};

// Written so that NaN is outside.
template <class Field> bool within(Field value, const LimitAt<Field>& limit)
{
    return value >= limit.lowest && value <= limit.highest;
}

template <class Field> QString numberText(Field value)
{
    return QString::number(value);
}

// Calls visit for every limit the record breaks, in the order of the tables; stops when visit returns false.
template <class Visit> void visitBroken(const LabelSetting& setting, Visit visit)
{
    for (const auto& limit : kIntLimits)
        if (!within(setting.*limit.field, limit) && !visit(limit))
            return;
    for (const auto& limit : kRealLimits)
        if (!within(setting.*limit.field, limit) && !visit(limit))
            return;
}

} // namespace

QString labelSettingRefusal(const LabelSetting& setting)
{
    QString message;
    // Returning false stops at the first broken limit, so the message names only that one; the
    // integer table is checked before the real table.
    visitBroken(setting, [&](const auto& limit) {
        message = QStringLiteral("'%1'必須在 %2 至 %3 之間.")
                      .arg(QString::fromUtf8(limit.box), numberText(limit.lowest), numberText(limit.highest));
        return false;
    });
    return message;
}

QString clampLabelSetting(LabelSetting& setting)
{
    QStringList changes;
    visitBroken(setting, [&](const auto& limit) {
        auto& value = setting.*limit.field;
        // Above the highest gives the highest; anything else that fails within, below the lowest
        // or NaN, gives the lowest. For example, a cellHeight of 0 against the lowest of 1 yields
        // "單元高度 0 → 1".
        const auto clamped = value > limit.highest ? limit.highest : limit.lowest; // NaN: the lowest
        // The change is recorded before the assignment so the old value appears in the text.
        changes
            << QStringLiteral("%1 %2 → %3").arg(QString::fromUtf8(limit.box), numberText(value), numberText(clamped));
        value = clamped;
        return true;
    });
    return changes.join(QStringLiteral(", "));
}

std::string encodeLabelRecord(const LabelSetting& setting)
{
    // Starting from held is what carries the reserved bytes between fields back unchanged.
    std::string bytes(setting.held.begin(), setting.held.end());
    for (const auto& [at, field] : kInt32Fields)
        writeLittleEndian(bytes, at, setting.*field);
    for (const auto& [at, field] : kInt16Fields)
        writeLittleEndian(bytes, at, setting.*field);
    for (const auto& [at, field] : kRealFields)
        writeLittleEndian(bytes, at, setting.*field);
    for (const auto& [at, field] : kFlagFields)
        bytes[at] = char(setting.*field ? 1 : 0);
    for (const auto& [at, width, field] : kTextFields) {
        const std::string_view text = cutBig5(setting.*field, width);
        // The cut text is padded with zero bytes to exactly width, so the record keeps its 592
        // bytes. A text that fills its field gets no terminator.
        bytes.replace(at, width, std::string(text) + std::string(width - text.size(), '\0'));
    }
    return bytes;
}

void decodeLabelRecord(std::string_view bytes, LabelSetting& setting)
{
    // Encoding the current record first supplies bytes for every offset a short file does not
    // reach. With a 64-byte file, pageWidth (56..63) is read from the file, while pageNo at 64 and
    // every later field keep their current values.
    std::string record = encodeLabelRecord(setting);
    bytes = bytes.substr(0, kLabelRecordBytes);
    record.replace(0, bytes.size(), bytes);
    // held takes the merged bytes, so the next encode writes the file's reserved bytes back.
    std::copy(record.begin(), record.end(), setting.held.begin());
    for (const auto& [at, field] : kInt32Fields)
        setting.*field = readLittleEndian<std::int32_t>(record, at);
    for (const auto& [at, field] : kInt16Fields)
        setting.*field = readLittleEndian<std::int16_t>(record, at);
    for (const auto& [at, field] : kRealFields)
        setting.*field = readLittleEndian<double>(record, at);
    for (const auto& [at, field] : kFlagFields)
        setting.*field = record[at] != 0;
    for (const auto& [at, width, field] : kTextFields) {
        const std::string_view text = std::string_view(record).substr(at, width);
        // A text ends at its first zero byte, or takes the full width when there is none.
        setting.*field = std::string(text.substr(0, text.find('\0')));
    }
}

bool readLabelFile(const QString& path, LabelFileContents& contents)
{
    QFile file;
    if (openRegularFile(file, path) != 0) // a pipe or a device is no settings file: the defaults stand
        return false;
    // At most one record is read; a shorter file just yields fewer bytes, which decodeLabelRecord
    // handles.
    const QByteArray record = file.read(qint64(kLabelRecordBytes));
    decodeLabelRecord(std::string_view(record.constData(), std::size_t(record.size())), contents.setting);
    // Clamping follows decoding, so numbers from a file and the record's existing ones are treated
    // alike.
    const QString changed = clampLabelSetting(contents.setting);
    contents.adjusted = changed.isEmpty()
                            ? QString()
                            : QStringLiteral("標籤設定檔 %1 有頁面容不下的數值, 已調整: %2.").arg(path, changed);
    // Resetting first means fonts after a short record stay empty rather than keeping older
    // entries.
    contents.fonts.fill(std::nullopt);
    for (std::optional<LogFont>& font : contents.fonts) {
        const QByteArray bytes = file.read(qint64(kLogFontBytes));
        font = decodeLogFont(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        if (!font)
            break; // a short record ends the fonts: the ones after it keep their designed faces
    }
    return true;
}

QString writeLabelFile(const QString& path, const LabelSetting& setting,
                       const std::array<LogFont, kLabelFontCount>& fonts, const std::optional<SharedAccess>& access)
{
    std::string bytes = encodeLabelRecord(setting);
    for (const LogFont& font : fonts) {
        std::optional<std::string> record = encodeLogFont(font);
        if (!record) { // a face Big5 lacks: the platform's own face stands in for it
            LogFont plain = font;
            plain.faceName.clear();
            record = encodeLogFont(plain);
        }
        bytes += *record;
    }
    // The write counts as done only when every byte was written; a short write fails the
    // replacement.
    const auto write = [&bytes](QIODevice& file) {
        return file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
    };
    // With access the new file takes the shared permissions; without it a plain replacement is
    // made.
    const FileStatus status = access ? replaceSharedFile(path, *access, write) : replaceFileFrom(path, write);
    if (!status.ok())
        return QStringLiteral("標籤設定無法寫入檔案 %1.").arg(path) +
               (access ? refusalRemedy(path, *access) : QString());
    return QString();
}
