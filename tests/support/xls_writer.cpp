#include "support/xls_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

void put16(std::string& out, uint32_t value)
{
    out.push_back(char(value & 0xFF));
    out.push_back(char((value >> 8) & 0xFF));
}

void put32(std::string& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void set32(std::string& out, size_t at, uint32_t value)
{
    std::string bytes;
    put32(bytes, value);
    out.replace(at, 4, bytes);
}

void putDouble(std::string& out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put32(out, uint32_t(bits));
    put32(out, uint32_t(bits >> 32));
}

void record(std::string& out, uint16_t type, const std::string& body)
{
    put16(out, type);
    put16(out, uint16_t(body.size()));
    out += body;
}

// A BIFF5 short string: one length byte, then the bytes.
std::string byteString(const std::string& text)
{
    return char(text.size()) + text;
}

std::string bof(uint16_t kind)
{
    std::string body;
    put16(body, 0x0500); // BIFF5
    put16(body, kind);
    put16(body, 0x0DBB); // build
    put16(body, 1996);   // year of the build
    return body;
}

// Days from 1899-12-30 (civil-from-days arithmetic on the proleptic Gregorian calendar).
double serialDay(const XlsDate& date)
{
    const int y = date.year - (date.month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int sinceEpoch = era * 146097 + doe - 719468;
    return sinceEpoch + 25569.0;
}

// A cell format (XF) over a number format: 0 general, 14 the built-in date, 164 on the custom ones.
std::string cellFormat(uint16_t numberFormat)
{
    std::string body;
    put16(body, 0);            // font
    put16(body, numberFormat); // number format
    put16(body, 0x0001);       // a locked cell format, its parent format 0
    put16(body, 0x0020);       // general alignment; bottom
    put32(body, 0x000020C0);   // no pattern, automatic colours
    put32(body, 0);            // no borders
    return body;
}

constexpr uint16_t kFirstCustomFormat = 164;

// The custom date formats of the cells, in order of first use: custom format k is number format 164 + k and cell
// format 2 + k (cell format 0 is general, 1 the built-in date).
std::vector<std::string> customFormats(const std::vector<XlsCell>& cells)
{
    std::vector<std::string> formats;
    for (const XlsCell& cell : cells)
        if (const auto* date = std::get_if<XlsDate>(&cell.value); date != nullptr && date->format != nullptr)
            if (std::find(formats.begin(), formats.end(), date->format) == formats.end())
                formats.push_back(date->format);
    return formats;
}

uint16_t cellFormatOf(const XlsCell& cell, const std::vector<std::string>& formats)
{
    const auto* date = std::get_if<XlsDate>(&cell.value);
    if (date == nullptr)
        return 0;
    if (date->format == nullptr)
        return 1;
    return uint16_t(2 + (std::find(formats.begin(), formats.end(), date->format) - formats.begin()));
}

// A FORMULA record computing 19.9 * 1.5, with its result; a text result follows in a STRING record.
std::string formulaRecords(const XlsCell& cell, const XlsFormula& formula)
{
    std::string body;
    put16(body, cell.row);
    put16(body, cell.col);
    put16(body, formula.date ? 1 : 0); // cell format 1 is the built-in date
    const auto* text = std::get_if<std::string>(&formula.result);
    if (text == nullptr) {
        putDouble(body, std::get<double>(formula.result));
    } else {
        body += std::string(6, '\0'); // a text result, in the STRING record
        put16(body, 0xFFFF);
    }
    put16(body, 0);                // flags
    put32(body, 0);                // chain
    std::string tokens("\x1F", 1); // ptgNum 19.9, ptgNum 1.5, ptgMul
    putDouble(tokens, 19.9);
    tokens.push_back('\x1F');
    putDouble(tokens, 1.5);
    tokens.push_back('\x05');
    put16(body, uint16_t(tokens.size()));
    body += tokens;
    std::string out;
    record(out, 0x0006, body);
    if (text != nullptr && formula.stored) {
        std::string string;
        put16(string, uint16_t(text->size()));
        string += *text;
        record(out, 0x0207, string);
    }
    return out;
}

std::string cellRecord(const XlsCell& cell, const std::vector<std::string>& formats, bool date1904)
{
    if (const auto* formula = std::get_if<XlsFormula>(&cell.value))
        return formulaRecords(cell, *formula);
    std::string body;
    put16(body, cell.row);
    put16(body, cell.col);
    std::string out;
    if (const auto* text = std::get_if<std::string>(&cell.value)) {
        put16(body, 0);
        put16(body, uint16_t(text->size()));
        body += *text;
        record(out, 0x0204, body); // LABEL
        return out;
    }
    const bool isDate = std::holds_alternative<XlsDate>(cell.value);
    put16(body, cellFormatOf(cell, formats));
    constexpr double k1904 = 1462; // days from 1899-12-30 to 1904-01-01
    putDouble(body, isDate ? serialDay(std::get<XlsDate>(cell.value)) - (date1904 ? k1904 : 0)
                           : std::get<double>(cell.value));
    record(out, 0x0203, body); // NUMBER
    return out;
}

std::string sheetStream(std::vector<XlsCell> cells, const std::vector<std::string>& formats, bool date1904)
{
    std::sort(cells.begin(), cells.end(),
              [](const XlsCell& a, const XlsCell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    uint16_t rows = 0;
    uint16_t cols = 0;
    for (const XlsCell& cell : cells) {
        rows = std::max<uint16_t>(rows, uint16_t(cell.row + 1));
        cols = std::max<uint16_t>(cols, uint16_t(cell.col + 1));
    }
    std::string out;
    record(out, 0x0809, bof(0x0010));
    std::string dimensions;
    put16(dimensions, 0);
    put16(dimensions, rows); // one past the last
    put16(dimensions, 0);
    put16(dimensions, cols);
    put16(dimensions, 0);
    record(out, 0x0200, dimensions);
    for (const XlsCell& cell : cells)
        out += cellRecord(cell, formats, date1904);
    record(out, 0x000A, {});
    return out;
}

std::string fontRecord()
{
    std::string body;
    put16(body, 200);    // 10 points in twips
    put16(body, 0);      // plain
    put16(body, 0x7FFF); // automatic colour
    put16(body, 400);    // normal weight
    put16(body, 0);      // no escapement
    body += std::string("\0\0\0\0", 4);
    body += byteString("Arial");
    return body;
}

constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr size_t kSector = 512;
constexpr size_t kMiniSector = 64;
constexpr size_t kMiniCutoff = 4096;

// One 128-byte directory entry; type 5 the root, 2 a stream.
std::string directoryEntry(const std::string& name, uint8_t type, uint32_t child, uint32_t start, uint32_t size)
{
    std::string entry;
    for (char c : name)
        put16(entry, uint8_t(c));
    entry.resize(64, '\0');
    put16(entry, uint16_t((name.size() + 1) * 2));
    entry.push_back(char(type));
    entry.push_back(1); // black
    put32(entry, kNoEntry);
    put32(entry, kNoEntry);
    put32(entry, child);
    entry.resize(116, '\0'); // class id, state bits, times
    put32(entry, start);
    put32(entry, size);
    put32(entry, 0);
    return entry;
}

std::string unusedEntry()
{
    std::string entry(128, '\0');
    set32(entry, 68, kNoEntry);
    set32(entry, 72, kNoEntry);
    set32(entry, 76, kNoEntry);
    return entry;
}

// A table of sector numbers, each chain from first over count sectors, padded with free entries to a sector.
void putChain(std::string& table, uint32_t first, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        put32(table, i + 1 == count ? kEndOfChain : uint32_t(first + i + 1));
}

std::string padded(std::string bytes, size_t unit, char fill = '\0')
{
    bytes.resize((bytes.size() + unit - 1) / unit * unit, fill);
    return bytes;
}

std::string header(uint32_t fatSectors, uint32_t directoryStart, uint32_t miniFatStart, uint32_t miniFatSectors)
{
    std::string out("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.resize(24, '\0'); // class id
    put16(out, 0x003E);
    put16(out, 3);
    put16(out, 0xFFFE);
    put16(out, 9); // 512-byte sectors
    put16(out, 6); // 64-byte mini sectors
    out.resize(44, '\0');
    put32(out, fatSectors);
    put32(out, directoryStart);
    put32(out, 0);
    put32(out, kMiniCutoff);
    put32(out, miniFatStart);
    put32(out, miniFatSectors);
    put32(out, kEndOfChain); // no DIFAT sectors
    put32(out, 0);
    for (uint32_t i = 0; i < fatSectors; ++i) // the FAT is sectors 0 to fatSectors - 1
        put32(out, i);
    while (out.size() < kSector)
        put32(out, kFreeSector);
    return out;
}

} // namespace

std::string biff5Workbook(uint16_t codePage, const std::vector<XlsCell>& cells, bool date1904)
{
    std::string globals;
    record(globals, 0x0809, bof(0x0005));
    std::string value;
    put16(value, codePage);
    record(globals, 0x0042, value); // CODEPAGE
    value.clear();
    put16(value, date1904 ? 1 : 0);
    record(globals, 0x0022, value); // DATEMODE
    record(globals, 0x0031, fontRecord());
    const std::vector<std::string> formats = customFormats(cells);
    for (size_t k = 0; k < formats.size(); ++k) {
        std::string format;
        put16(format, uint16_t(kFirstCustomFormat + k));
        format += byteString(formats[k]);
        record(globals, 0x041E, format); // FORMAT
    }
    record(globals, 0x00E0, cellFormat(0));
    record(globals, 0x00E0, cellFormat(14));
    for (size_t k = 0; k < formats.size(); ++k)
        record(globals, 0x00E0, cellFormat(uint16_t(kFirstCustomFormat + k)));
    std::string sheet;
    put32(sheet, 0);    // the sheet's BOF position, set below
    sheet.push_back(0); // visible
    sheet.push_back(0); // worksheet
    sheet += byteString("Sheet1");
    const size_t sheetPosition = globals.size() + 4;
    record(globals, 0x0085, sheet); // BOUNDSHEET
    record(globals, 0x000A, {});
    set32(globals, sheetPosition, uint32_t(globals.size()));
    return globals + sheetStream(cells, formats, date1904);
}

std::string compoundDocument(const std::string& streamName, const std::string& stream)
{
    constexpr size_t kFatEntries = kSector / 4;
    constexpr size_t kHeaderFatSectors = 109; // the FAT sectors the header itself lists
    const bool mini = stream.size() < kMiniCutoff;
    // Sectors 0 to fatSectors - 1 the FAT, then the directory; then, for a mini stream, the mini FAT and the mini
    // stream's sectors, otherwise the stream's own sectors.
    const std::string data = mini ? padded(stream, kMiniSector) : stream;
    const size_t dataSectors = (data.size() + kSector - 1) / kSector;
    size_t fatSectors = 1;
    while (fatSectors * kFatEntries < fatSectors + 2 + dataSectors)
        ++fatSectors;
    if (fatSectors > kHeaderFatSectors)
        throw std::length_error("compoundDocument: a stream this long needs DIFAT sectors");
    const uint32_t directoryStart = uint32_t(fatSectors);
    const uint32_t dataStart = directoryStart + (mini ? 2 : 1);

    std::string fat;
    for (size_t i = 0; i < fatSectors; ++i)
        put32(fat, kFatSector);
    put32(fat, kEndOfChain); // the directory
    if (mini)
        put32(fat, kEndOfChain);
    putChain(fat, dataStart, dataSectors);
    fat = padded(fat, kSector, '\xFF'); // free entries

    std::string directory;
    directory += directoryEntry("Root Entry", 5, 1, mini ? dataStart : kEndOfChain, mini ? uint32_t(data.size()) : 0);
    directory += directoryEntry(streamName, 2, kNoEntry, mini ? 0 : dataStart, uint32_t(stream.size()));
    directory += unusedEntry();
    directory += unusedEntry();

    std::string out =
        header(uint32_t(fatSectors), directoryStart, mini ? directoryStart + 1 : kEndOfChain, mini ? 1 : 0) + fat +
        directory;
    if (mini) {
        std::string miniFat;
        putChain(miniFat, 0, data.size() / kMiniSector);
        while (miniFat.size() < kSector)
            put32(miniFat, kFreeSector);
        out += miniFat;
    }
    return out + padded(data, kSector);
}

std::string compoundDocument(const std::vector<CompoundEntry>& entries)
{
    // Sector 0 the FAT, then the directory, the mini FAT and the mini stream that holds every stream.
    std::string miniData;
    std::string miniFat;
    std::vector<uint32_t> starts;
    for (const CompoundEntry& entry : entries) {
        if (entry.stream.size() >= kMiniCutoff)
            throw std::length_error("compoundDocument: a stream of this many entries lives in the mini stream");
        const size_t sectors = (entry.stream.size() + kMiniSector - 1) / kMiniSector;
        starts.push_back(sectors == 0 ? kEndOfChain : uint32_t(miniData.size() / kMiniSector));
        putChain(miniFat, uint32_t(miniData.size() / kMiniSector), sectors);
        miniData += padded(entry.stream, kMiniSector);
    }
    if (miniFat.size() > kSector)
        throw std::length_error("compoundDocument: the mini FAT takes one sector");
    while (miniFat.size() < kSector)
        put32(miniFat, kFreeSector);
    const size_t directorySectors = (entries.size() + 3) / 4;
    const size_t dataSectors = (miniData.size() + kSector - 1) / kSector;
    std::string fat;
    put32(fat, kFatSector);
    putChain(fat, 1, directorySectors);
    put32(fat, kEndOfChain); // the mini FAT
    putChain(fat, uint32_t(directorySectors + 2), dataSectors);
    fat = padded(fat, kSector, '\xFF');
    std::string directory;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CompoundEntry& entry = entries[i];
        std::string bytes =
            i == 0
                ? directoryEntry(entry.name, 5, entry.child, 2 + uint32_t(directorySectors), uint32_t(miniData.size()))
                : directoryEntry(entry.name, entry.type, entry.child, starts[i], uint32_t(entry.stream.size()));
        set32(bytes, 68, entry.left);
        set32(bytes, 72, entry.right);
        directory += bytes;
    }
    while (directory.size() % kSector != 0)
        directory += unusedEntry();
    return header(1, 1, uint32_t(directorySectors + 1), 1) + fat + directory + miniFat + padded(miniData, kSector);
}

bool writeBiff5Xls(const std::string& path, uint16_t codePage, const std::vector<XlsCell>& cells, bool date1904)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = compoundDocument("Book", biff5Workbook(codePage, cells, date1904));
    file.write(bytes.data(), std::streamsize(bytes.size()));
    file.close();
    return bool(file);
}
