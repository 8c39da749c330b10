#include "platform/xls_records.h"

#include <algorithm>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace {

uint16_t get16(const std::string& bytes, size_t at)
{
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

uint32_t get32(const std::string& bytes, size_t at)
{
    return uint32_t(get16(bytes, at)) | uint32_t(get16(bytes, at + 2)) << 16;
}

double getDouble(const std::string& bytes, size_t at)
{
    const uint64_t bits = uint64_t(get32(bytes, at)) | uint64_t(get32(bytes, at + 4)) << 32;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ---- the compound document ----------------------------------------------------------------------------------

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;

struct Compound
{
    const std::string& file;
    uint32_t shift = 9;
    std::vector<uint32_t> fat;

    size_t sectorSize() const { return size_t(1) << shift; }
    size_t sectorCount() const { return file.size() / sectorSize() - 1; }
    // The bytes of the chain from first, at most limit of them; false for a chain that leaves the file or loops.
    bool chain(uint32_t first, size_t limit, std::string& out) const
    {
        out.clear();
        for (uint32_t sector = first; sector != kEndOfChain && out.size() < limit;) {
            if (sector >= sectorCount() || out.size() / sectorSize() > sectorCount())
                return false;
            out.append(file, (size_t(sector) + 1) << shift, sectorSize());
            sector = sector < fat.size() ? fat[sector] : kEndOfChain + 1;
            if (sector == kEndOfChain + 1)
                return false;
        }
        if (out.size() > limit)
            out.resize(limit);
        return true;
    }
    // The FAT from the header's 109 sector numbers and the DIFAT sectors after them.
    bool readFat()
    {
        const uint32_t fatSectors = get32(file, 0x2C);
        if (fatSectors > sectorCount())
            return false;
        std::vector<uint32_t> sectors;
        for (uint32_t i = 0; i < 109 && sectors.size() < fatSectors; ++i)
            sectors.push_back(get32(file, 0x4C + 4 * i));
        const size_t perDifat = sectorSize() / 4 - 1;
        for (uint32_t difat = get32(file, 0x44); sectors.size() < fatSectors;) {
            if (difat >= sectorCount())
                return false;
            const size_t at = (size_t(difat) + 1) << shift;
            for (size_t i = 0; i < perDifat && sectors.size() < fatSectors; ++i)
                sectors.push_back(get32(file, at + 4 * i));
            difat = get32(file, at + 4 * perDifat);
        }
        for (uint32_t sector : sectors) {
            if (sector >= sectorCount())
                return false;
            const size_t at = (size_t(sector) + 1) << shift;
            for (size_t i = 0; i < sectorSize() / 4; ++i)
                fat.push_back(get32(file, at + 4 * i));
        }
        return true;
    }
};

// An entry's name, its UTF-16 letters folded to ASCII lower case; others kept as they are.
std::string entryName(const std::string& entry)
{
    const size_t bytes = std::min<size_t>(get16(entry, 64), 64);
    std::string name;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint16_t c = get16(entry, i);
        if (c == 0)
            break;
        name.push_back(c < 128 ? char(c >= 'A' && c <= 'Z' ? c + 32 : c) : '?');
    }
    return name;
}

// The stream of entry, from the mini stream when it is shorter than the cutoff.
bool streamOf(const Compound& doc, const std::string& root, const std::string& entry, std::string& stream)
{
    const uint32_t start = get32(entry, 116);
    const size_t size = get32(entry, 120);
    if (size >= get32(doc.file, 0x38))
        return doc.chain(start, size, stream) && stream.size() == size;
    std::string mini;
    std::string miniFat;
    if (!doc.chain(get32(root, 116), doc.file.size(), mini) ||
        !doc.chain(get32(doc.file, 0x3C), size_t(get32(doc.file, 0x40)) * doc.sectorSize(), miniFat))
        return false;
    stream.clear();
    for (uint32_t sector = start; sector != kEndOfChain && stream.size() < size;) {
        const size_t at = size_t(sector) * 64;
        if (at + 64 > mini.size() || size_t(sector) * 4 + 4 > miniFat.size() || stream.size() > mini.size())
            return false;
        stream.append(mini, at, 64);
        sector = get32(miniFat, size_t(sector) * 4);
    }
    if (stream.size() < size)
        return false;
    stream.resize(size);
    return true;
}

// ---- the records --------------------------------------------------------------------------------------------

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kSharedFormula = 0x04BC;
constexpr uint16_t kArray = 0x0221;
constexpr uint16_t kTable = 0x0236;

struct Record
{
    uint16_t type = 0;
    size_t body = 0; // where its body starts in the stream
    size_t size = 0;
};

// The records of a stream from a place on, each checked to lie inside it.
class Records
{
public:
    Records(const std::string& stream, size_t at) : m_stream(stream), m_at(at) {}
    // False at the stream's end or at a record that leaves it (then broken() is true).
    bool next(Record& record)
    {
        if (m_at + 4 > m_stream.size()) {
            m_broken = m_at != m_stream.size();
            return false;
        }
        record = {get16(m_stream, m_at), m_at + 4, get16(m_stream, m_at + 2)};
        if (record.body + record.size > m_stream.size()) {
            m_broken = true;
            return false;
        }
        m_at = record.body + record.size;
        return true;
    }
    // The next record without taking it; type 0 at the end.
    Record peek()
    {
        Record record;
        const size_t at = m_at;
        const bool broken = m_broken;
        if (!next(record))
            record = {};
        m_at = at;
        m_broken = broken;
        return record;
    }
    bool broken() const { return m_broken; }

private:
    const std::string& m_stream;
    size_t m_at;
    bool m_broken = false;
};

double rkNumber(uint32_t rk)
{
    double value = 0;
    if (rk & 2) {
        value = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return rk & 1 ? value / 100 : value;
}

void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | c >> 6));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | c >> 12));
        out.push_back(char(0x80 | (c >> 6 & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | c >> 18));
        out.push_back(char(0x80 | (c >> 12 & 0x3F)));
        out.push_back(char(0x80 | (c >> 6 & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// UTF-16 units as UTF-8; a lone surrogate is damage.
bool utf16Text(const std::vector<uint16_t>& units, std::string& out)
{
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            return false;
        appendUtf8(out, c);
    }
    return true;
}

// An Excel 5/95 text in the workbook's code page as UTF-8.
bool codePageText(const std::string& bytes, uint16_t codePage, std::string& out)
{
    std::string name = "CP" + std::to_string(codePage);
    if (codePage == 367)
        name = "ASCII";
    else if (codePage == 0x8000)
        name = "MACINTOSH";
    else if (codePage == 0x8001)
        name = "CP1252";
    const iconv_t converter = iconv_open("UTF-8", name.c_str());
    if (converter == iconv_t(-1))
        return false;
    std::string in = bytes;
    out.assign(bytes.size() * 4 + 4, '\0');
    char* from = in.data();
    size_t fromLeft = in.size();
    char* to = out.data();
    size_t toLeft = out.size();
    const bool ok = iconv(converter, &from, &fromLeft, &to, &toLeft) != size_t(-1);
    iconv_close(converter);
    out.resize(out.size() - toLeft);
    return ok;
}

constexpr size_t kMaxCharacters = 32767;

// A STRING record's text (BIFF8: its characters may go on in CONTINUE records, each with a new flag byte).
bool stringRecordText(const std::string& stream, const Record& string, Records& records, bool biff8, uint16_t codePage,
                      std::string& out)
{
    if (string.size < 2)
        return false;
    const size_t count = get16(stream, string.body);
    if (count > kMaxCharacters)
        return false;
    if (!biff8) {
        if (string.size < 2 + count)
            return false;
        return codePageText(stream.substr(string.body + 2, count), codePage, out);
    }
    if (string.size < 3)
        return false;
    uint8_t flags = uint8_t(stream[string.body + 2]);
    size_t at = string.body + 3 + (flags & 0x08 ? 2 : 0) + (flags & 0x04 ? 4 : 0);
    size_t end = string.body + string.size;
    std::vector<uint16_t> units;
    while (units.size() < count) {
        if (at >= end) { // the characters go on in a CONTINUE record
            Record more;
            if (records.peek().type != kContinue || !records.next(more) || more.size < 1)
                return false;
            flags = uint8_t(stream[more.body]);
            at = more.body + 1;
            end = more.body + more.size;
            continue;
        }
        const bool wide = flags & 0x01;
        if (wide && at + 2 > end)
            return false;
        units.push_back(wide ? get16(stream, at) : uint8_t(stream[at]));
        at += wide ? 2 : 1;
    }
    return utf16Text(units, out);
}

const char* errorName(uint8_t code)
{
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    default:
        return nullptr;
    }
}

// A FORMULA record's result. False when it stores none: a text result without its STRING record, an unknown kind.
bool formulaResult(const std::string& stream, const Record& formula, Records& records, bool biff8, uint16_t codePage,
                   XlsFormulaResult& result)
{
    const size_t at = formula.body + 6;
    if (get16(stream, at + 6) != 0xFFFF) {
        result.number = getDouble(stream, at);
        return true;
    }
    result.isText = true;
    switch (uint8_t(stream[at])) {
    case 0: { // a text, in the STRING record after the formula and the records that share it
        Record next;
        while (records.peek().type == kSharedFormula || records.peek().type == kArray || records.peek().type == kTable)
            records.next(next);
        if (records.peek().type != kString || !records.next(next))
            return false;
        return stringRecordText(stream, next, records, biff8, codePage, result.text);
    }
    case 1:
        result.text = stream[at + 2] != 0 ? "1" : "0";
        return true;
    case 2:
        if (const char* name = errorName(uint8_t(stream[at + 2]))) {
            result.text = name;
            return true;
        }
        return false;
    case 3: // an empty text: an empty cell
        return true;
    default:
        return false;
    }
}

struct Globals
{
    bool biff8 = true;
    uint16_t codePage = 1252;
    bool date1904 = false;
    bool hasSheet = false;
    size_t sheetAt = 0;
    std::unordered_map<uint16_t, std::string> formatCodes; // by number format
    std::vector<uint16_t> cellFormats;                     // each cell format's number format
};

constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kCellFormat = 0x00E0;
constexpr size_t kMaxFormatCode = 255; // the most a format code holds

// A FORMAT record's code as UTF-8; false when it does not hold together.
bool formatCode(const std::string& stream, const Record& format, const Globals& globals, std::string& code)
{
    if (!globals.biff8) {
        if (format.size < 3 || format.size < 3 + size_t(uint8_t(stream[format.body + 2])))
            return false;
        return codePageText(stream.substr(format.body + 3, uint8_t(stream[format.body + 2])), globals.codePage, code);
    }
    if (format.size < 5)
        return false;
    const size_t count = get16(stream, format.body + 2);
    const bool wide = stream[format.body + 4] & 0x01;
    if (count > kMaxFormatCode || format.size < 5 + count * (wide ? 2 : 1))
        return false;
    std::vector<uint16_t> units;
    for (size_t i = 0; i < count; ++i)
        units.push_back(wide ? get16(stream, format.body + 5 + 2 * i) : uint8_t(stream[format.body + 5 + i]));
    return utf16Text(units, code);
}

bool readGlobals(const std::string& stream, Globals& globals)
{
    Records records(stream, 0);
    Record record;
    if (!records.next(record) || record.type != kBof || record.size < 2)
        return false;
    globals.biff8 = get16(stream, record.body) == 0x0600;
    while (records.next(record) && record.type != kEof) {
        if (record.type == kCodePage && record.size >= 2)
            globals.codePage = get16(stream, record.body);
        else if (record.type == kDateMode && record.size >= 2)
            globals.date1904 = get16(stream, record.body) == 1;
        else if (record.type == kBoundSheet && record.size >= 4 && !globals.hasSheet)
            globals.hasSheet = true, globals.sheetAt = get32(stream, record.body);
        else if (record.type == kCellFormat && record.size >= 4)
            globals.cellFormats.push_back(get16(stream, record.body + 2));
        else if (record.type == kFormat && record.size >= 2 &&
                 !formatCode(stream, record, globals, globals.formatCodes[get16(stream, record.body)]))
            return false;
    }
    return !records.broken();
}

// One cell record of the sheet into sheet.
bool takeCell(const std::string& stream, const Record& record, Records& records, const Globals& globals,
              uint32_t columns, const std::unordered_set<uint32_t>& wanted, XlsSheetRecords& sheet)
{
    const auto number = [&](uint32_t row, uint32_t col, double value) {
        if (wanted.count(xlsCellKey(row, col)) != 0)
            sheet.numbers[xlsCellKey(row, col)] = value;
    };
    if (record.size < 6)
        return record.type != kFormula && record.type != kNumber && record.type != kRk && record.type != kMulRk;
    const uint32_t row = get16(stream, record.body);
    const uint32_t col = get16(stream, record.body + 2);
    switch (record.type) {
    case kFormula: {
        if (record.size < 20 || col >= 256)
            return false;
        XlsFormulaResult result;
        const bool stored = formulaResult(stream, record, records, globals.biff8, globals.codePage, result);
        if (col >= columns)
            return true;
        if (!stored && !sheet.resultMissing) {
            sheet.resultMissing = true;
            sheet.missingRow = row;
            sheet.missingCol = col;
        }
        const uint16_t cellFormat = get16(stream, record.body + 4);
        if (!result.isText && cellFormat < globals.cellFormats.size()) {
            result.format = globals.cellFormats[cellFormat];
            const auto code = globals.formatCodes.find(result.format);
            if (code != globals.formatCodes.end())
                result.formatCode = code->second;
        }
        if (stored)
            sheet.formulas[xlsCellKey(row, col)] = result;
        return true;
    }
    case kNumber:
        if (record.size < 14)
            return false;
        number(row, col, getDouble(stream, record.body + 6));
        return true;
    case kRk:
        if (record.size < 10)
            return false;
        number(row, col, rkNumber(get32(stream, record.body + 6)));
        return true;
    case kMulRk:
        for (size_t at = record.body + 4, c = col; at + 6 + 2 <= record.body + record.size; at += 6, ++c)
            number(row, uint32_t(c), rkNumber(get32(stream, at + 2)));
        return true;
    default:
        return true;
    }
}

} // namespace

bool xlsWorkbookStream(const std::string& file, std::string& stream, bool& noStream)
{
    noStream = false;
    if (file.size() < 512 || file.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
        return false;
    Compound doc{file, 9, {}};
    doc.shift = get16(file, 0x1E);
    if ((doc.shift != 9 && doc.shift != 12) || file.size() < (size_t(2) << doc.shift) || !doc.readFat())
        return false;
    std::string directory;
    if (!doc.chain(get32(file, 0x30), file.size(), directory) || directory.size() < 128)
        return false;
    const std::string root = directory.substr(0, 128);
    for (size_t at = 128; at + 128 <= directory.size(); at += 128) {
        const std::string entry = directory.substr(at, 128);
        const std::string name = entryName(entry);
        if (entry[66] == 2 && (name == "workbook" || name == "book"))
            return streamOf(doc, root, entry, stream);
    }
    noStream = true;
    return false;
}

XlsSheetRecords xlsSheetRecords(const std::string& stream, uint32_t columns, const std::unordered_set<uint32_t>& wanted)
{
    XlsSheetRecords sheet;
    Globals globals;
    const bool globalsRead = readGlobals(stream, globals);
    if (!globalsRead || !globals.hasSheet || globals.sheetAt >= stream.size()) {
        sheet.noSheet = globalsRead && !globals.hasSheet;
        sheet.damaged = true;
        return sheet;
    }
    sheet.date1904 = globals.date1904;
    Records records(stream, globals.sheetAt);
    Record record;
    if (!records.next(record) || record.type != kBof) {
        sheet.damaged = true;
        return sheet;
    }
    // Charts inside the sheet are substreams of their own, each from its BOF to its EOF.
    for (int depth = 1; depth > 0 && records.next(record);) {
        if (record.type == kBof)
            ++depth;
        else if (record.type == kEof)
            --depth;
        else if (depth == 1 && !takeCell(stream, record, records, globals, columns, wanted, sheet))
            sheet.damaged = true;
        if (sheet.damaged)
            break;
    }
    sheet.damaged = sheet.damaged || records.broken();
    return sheet;
}
