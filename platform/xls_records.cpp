#include "platform/xls_records.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iconv.h>
#include <unordered_map>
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

constexpr uint32_t kNoEntry = 0xFFFFFFFF;

// Which directory entries are the root storage's own children: the tree under the root's child, walked by its
// left and right links only (a child's child belongs to an embedded object's storage). Each entry is visited once,
// so a directory whose links loop still ends.
std::vector<bool> rootChildren(const std::string& directory)
{
    const size_t count = directory.size() / 128;
    std::vector<bool> seen(count, false);
    std::vector<uint32_t> pending{get32(directory, 76)};
    while (!pending.empty()) {
        const uint32_t entry = pending.back();
        pending.pop_back();
        if (entry == kNoEntry || entry == 0 || entry >= count || seen[entry])
            continue;
        seen[entry] = true;
        pending.push_back(get32(directory, size_t(entry) * 128 + 68));
        pending.push_back(get32(directory, size_t(entry) * 128 + 72));
    }
    return seen;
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
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kCellFormat = 0x00E0;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kRString = 0x00D6;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kSharedFormula = 0x04BC;
constexpr uint16_t kArray = 0x0221;
constexpr uint16_t kTable = 0x0236;
constexpr uint16_t kFilePass = 0x002F;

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
    size_t position() const { return m_at; }

private:
    const std::string& m_stream;
    size_t m_at;
    bool m_broken = false;
};

// A record's body from a place on and the bodies of the CONTINUE records after it, read as one: a text's characters
// that go on in the next record start there with a flag byte of their own (whether they are two bytes each), unless
// read unflagged (Gnumeric goes on with a formula's text in the same width, no flag byte; Excel 5/95 texts are bytes).
class Continued
{
public:
    Continued(const std::string& stream, const Record& record, size_t from, Records& records) : m_stream(stream)
    {
        m_pieces.push_back({record.body + from, record.body + record.size});
        Record more;
        while (records.peek().type == kContinue && records.next(more))
            m_pieces.push_back({more.body, more.body + more.size});
        m_at = m_pieces.front().first;
    }
    // Reads again from the start, flagged or not.
    void restart(bool flagged)
    {
        m_flagged = flagged;
        m_piece = 0;
        m_at = m_pieces.front().first;
    }
    bool continued() const { return m_pieces.size() > 1; }
    bool byte(uint8_t& out)
    {
        if (!onByte())
            return false;
        out = uint8_t(m_stream[m_at++]);
        return true;
    }
    bool get(size_t bytes, uint32_t& out)
    {
        out = 0;
        for (size_t i = 0; i < bytes; ++i) {
            uint8_t b = 0;
            if (!byte(b))
                return false;
            out |= uint32_t(b) << (8 * i);
        }
        return true;
    }
    bool skip(size_t bytes)
    {
        while (bytes > 0) {
            if (!onByte())
                return false;
            const size_t step = std::min(bytes, m_pieces[m_piece].second - m_at);
            m_at += step;
            bytes -= step;
        }
        return true;
    }
    // count characters, two bytes each when wide, as UTF-16 units.
    bool characters(size_t count, bool wide, std::vector<uint16_t>& units)
    {
        units.clear();
        if (!m_flagged) { // one run of bytes: a character may straddle two records
            for (uint32_t unit = 0; units.size() < count; units.push_back(uint16_t(unit)))
                if (!get(wide ? 2 : 1, unit))
                    return false;
            return true;
        }
        while (units.size() < count) {
            if (m_at >= m_pieces[m_piece].second) {
                if (m_piece + 1 >= m_pieces.size())
                    return false;
                m_at = m_pieces[++m_piece].first;
                uint8_t flags = 0;
                if (!byte(flags))
                    return false;
                wide = flags & 0x01;
                continue;
            }
            if (wide && m_at + 2 > m_pieces[m_piece].second)
                return false;
            units.push_back(wide ? get16(m_stream, m_at) : uint8_t(m_stream[m_at]));
            m_at += wide ? 2 : 1;
        }
        return true;
    }
    bool atEnd() { return !onByte(); }

private:
    // Moves past pieces read to their end; false when none is left.
    bool onByte()
    {
        while (m_at >= m_pieces[m_piece].second) {
            if (m_piece + 1 >= m_pieces.size())
                return false;
            m_at = m_pieces[++m_piece].first;
        }
        return true;
    }
    const std::string& m_stream;
    std::vector<std::pair<size_t, size_t>> m_pieces;
    size_t m_piece = 0;
    size_t m_at = 0;
    bool m_flagged = true;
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

// UTF-16 units as UTF-8; a lone surrogate or a U+0000 is damage.
bool utf16Text(const std::vector<uint16_t>& units, std::string& out)
{
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if ((c >= 0xD800 && c < 0xE000) || c == 0)
            return false;
        appendUtf8(out, c);
    }
    return true;
}

// An Excel 5/95 text in the workbook's code page as UTF-8; a NUL is damage.
bool codePageText(const std::string& bytes, uint16_t codePage, std::string& out)
{
    if (bytes.find('\0') != std::string::npos)
        return false;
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

struct Globals
{
    bool biff8 = true;
    uint16_t codePage = 1252;
    bool date1904 = false;
    bool encrypted = false;  // the records after FILEPASS are encrypted with a password
    bool keepsTexts = false; // its writer stores formulas' texts in STRING records
    bool hasSheet = false;
    size_t sheetAt = 0;
    std::unordered_map<uint16_t, std::string> formatCodes; // by number format
    std::vector<uint16_t> cellFormats;                     // each cell format's number format
    std::vector<std::string> strings;                      // the shared strings, in UTF-8
};

// BIFF8's count, flags and characters of a text (its rich-text runs and phonetic data after them).
bool unicodeText(Continued& text, std::string& out)
{
    uint32_t count = 0;
    uint8_t flags = 0;
    std::vector<uint16_t> units;
    out.clear();
    return text.get(2, count) && count <= kXlsMaxCharacters && text.byte(flags) &&
           text.skip((flags & 0x08 ? 2 : 0) + (flags & 0x04 ? 4 : 0)) && text.characters(count, flags & 0x01, units) &&
           utf16Text(units, out);
}

// A cell's text from a place in a record on (its characters may go on in CONTINUE records): BIFF8's text, Excel
// 5/95's count and bytes in the code page. A formula's text (a STRING record) goes on with flag bytes or, as
// Gnumeric writes it, without: the reading that ends with the record's last byte is taken, the flagged one first.
// False when it does not hold together, holds more than a cell's characters, a U+0000 or a lone surrogate.
bool recordText(const std::string& stream, const Record& record, size_t from, Records& records, const Globals& globals,
                std::string& out)
{
    out.clear();
    Continued text(stream, record, from, records);
    if (!globals.biff8) {
        uint32_t count = 0;
        std::vector<uint16_t> units;
        text.restart(false);
        if (!text.get(2, count) || count > kXlsMaxCharacters || !text.characters(count, false, units))
            return false;
        return codePageText(std::string(units.begin(), units.end()), globals.codePage, out);
    }
    const bool flagged = unicodeText(text, out);
    if (record.type != kString || !text.continued() || (flagged && text.atEnd()))
        return flagged;
    text.restart(false);
    if (unicodeText(text, out) && text.atEnd())
        return true;
    text.restart(true);
    return unicodeText(text, out);
}

// The shared strings of an SST record and the CONTINUE records after it.
bool readSharedStrings(const std::string& stream, const Record& sst, Records& records, Globals& globals)
{
    Continued table(stream, sst, 0, records);
    uint32_t total = 0;
    uint32_t unique = 0;
    if (!table.get(4, total) || !table.get(4, unique))
        return false;
    std::vector<uint16_t> units;
    for (uint32_t i = 0; i < unique && !table.atEnd(); ++i) {
        uint32_t count = 0;
        uint8_t flags = 0;
        uint32_t runs = 0;
        uint32_t phonetic = 0;
        if (!table.get(2, count) || count > kXlsMaxCharacters || !table.byte(flags) ||
            ((flags & 0x08) && !table.get(2, runs)) || ((flags & 0x04) && !table.get(4, phonetic)) ||
            !table.characters(count, flags & 0x01, units))
            return false;
        globals.strings.emplace_back();
        if (!utf16Text(units, globals.strings.back()) || !table.skip(size_t(runs) * 4) || !table.skip(phonetic))
            return false;
    }
    return true;
}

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
        if (record.type == kFilePass) {
            globals.encrypted = true;
            return true;
        }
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
        else if (record.type == kSst && globals.biff8 && globals.strings.empty() &&
                 !readSharedStrings(stream, record, records, globals))
            return false;
    }
    return !records.broken();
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

// ---- what a formula gives ----------------------------------------------------------------------------------

// One token of a formula: its kind with the class bits taken off (0x20 to 0x3F for operands), where its data
// start and how many bytes they take.
struct Token
{
    uint8_t kind = 0;
    size_t data = 0;
    size_t size = 0;
};

constexpr uint8_t kTokenExp = 0x01;
constexpr uint8_t kTokenConcat = 0x08;
constexpr uint8_t kTokenParen = 0x15;
constexpr uint8_t kTokenString = 0x17;
constexpr uint8_t kTokenAttribute = 0x19;
constexpr uint8_t kTokenFunction = 0x21;
constexpr uint8_t kTokenFunctionVar = 0x22;
constexpr uint8_t kTokenRef = 0x24;
constexpr uint8_t kTokenRefN = 0x2C;

// The bytes after a token's kind, in BIFF8 and in Excel 5/95; -1 for a kind not read here.
int tokenSize(uint8_t kind, bool biff8)
{
    if (kind >= 0x03 && kind <= 0x16)
        return 0; // operators, parentheses, a missing argument
    switch (kind) {
    case kTokenExp:
        return biff8 ? 4 : -1;
    case 0x1C: // an error
    case 0x1D: // a boolean
        return 1;
    case 0x1E: // an integer
        return 2;
    case 0x1F: // a number
        return 8;
    case 0x20: // an array
        return 7;
    case kTokenFunction:
        return 2;
    case kTokenFunctionVar:
        return 3;
    case 0x23: // a name
        return biff8 ? 4 : 14;
    case kTokenRef:
    case 0x2A: // a reference made invalid
    case kTokenRefN:
        return biff8 ? 4 : 3;
    case 0x25: // an area
    case 0x2B:
    case 0x2D:
        return biff8 ? 8 : 6;
    case 0x26: // memory areas
    case 0x27:
    case 0x28:
        return 6;
    case 0x29:
    case 0x2E:
    case 0x2F:
        return biff8 ? 2 : 1;
    case 0x39: // an external name
        return biff8 ? 6 : 24;
    case 0x3A: // 3-D references and areas
    case 0x3C:
        return biff8 ? 6 : 17;
    case 0x3B:
    case 0x3D:
        return biff8 ? 10 : 20;
    default:
        return -1;
    }
}

// The tokens of a formula's bytes; false at a kind not read here or a token that leaves them.
bool formulaTokens(const std::string& stream, size_t at, size_t end, bool biff8, std::vector<Token>& tokens)
{
    while (at < end) {
        uint8_t kind = uint8_t(stream[at]);
        if (kind >= 0x40 && kind < 0x80)
            kind = uint8_t((kind & 0x1F) | 0x20);
        Token token{kind, at + 1, 0};
        if (kind == kTokenString) {
            if (at + 2 > end)
                return false;
            const size_t count = uint8_t(stream[at + 1]);
            const bool wide = biff8 && at + 3 <= end && (stream[at + 2] & 0x01);
            token.size = 1 + (biff8 ? 1 : 0) + count * (wide ? 2 : 1);
        } else if (kind == kTokenAttribute) {
            if (at + 4 > end)
                return false;
            token.size = 3 + (stream[at + 1] & 0x04 ? 2 * (size_t(get16(stream, at + 2)) + 1) : 0);
        } else if (const int size = tokenSize(kind, biff8); size >= 0) {
            token.size = size_t(size);
        } else {
            return false;
        }
        if (token.data + token.size > end)
            return false;
        tokens.push_back(token);
        at = token.data + token.size;
    }
    return true;
}

// The functions whose result is a text: DOLLAR, FIXED, REPT, MID, TEXT, CHAR, LOWER, UPPER, PROPER, LEFT, RIGHT,
// TRIM, REPLACE, SUBSTITUTE, T, CLEAN, REPLACEB, LEFTB, RIGHTB, MIDB, ASC, DBCS, ADDRESS, CONCATENATE, BAHTTEXT.
bool isTextFunction(uint16_t index)
{
    static constexpr uint16_t kText[] = {13,  14,  30,  31,  48,  111, 112, 113, 114, 115, 116, 118, 119,
                                         120, 130, 162, 207, 208, 209, 210, 214, 215, 219, 336, 368};
    return std::find(std::begin(kText), std::end(kText), index) != std::end(kText);
}

// The functions whose result is never a text: numbers, dates, booleans (COUNT, ISNA, ISERROR, SUM, AVERAGE, MIN,
// MAX, ROW, COLUMN, NA, NPV, STDEV, the arithmetic and trigonometry of 15 to 27, LEN, VALUE, TRUE, FALSE, AND, OR,
// NOT, MOD, the database sums 40 to 47, the finance of 56 to 63, MATCH, the date and time parts 65 to 77, TYPE,
// ATAN2, ASIN, ACOS, ISREF, LOG, EXACT, CODE, FIND, ISERR, ISTEXT, ISNUMBER, ISBLANK, N, DATEVALUE, TIMEVALUE, SLN,
// SYD, DDB, COUNTA, PRODUCT, FACT, ISNONTEXT, STDEVP, VARP, TRUNC, ISLOGICAL, ROUNDUP, ROUNDDOWN, RANK, DAYS360,
// TODAY, MEDIAN, SUMPRODUCT, FLOOR, CEILING, POWER, RADIANS, DEGREES, SUBTOTAL, SUMIF, COUNTIF, COUNTBLANK).
bool isNumberFunction(uint16_t index)
{
    static constexpr uint16_t kNumber[] = {
        0,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,
        25,  26,  27,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  56,  57,  58,
        59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  86,  97,  98,
        99,  105, 109, 117, 121, 124, 126, 127, 128, 129, 131, 140, 141, 142, 143, 144, 169, 183, 184, 190, 193, 194,
        197, 198, 212, 213, 216, 220, 221, 227, 228, 285, 288, 337, 342, 343, 344, 345, 346, 347};
    return std::find(std::begin(kNumber), std::end(kNumber), index) != std::end(kNumber);
}

constexpr uint16_t kFunctionIf = 1;
constexpr uint16_t kFunctionChoose = 100;
constexpr uint16_t kFunctionConcatenate = 336;

// What a formula, a branch of one or a cell gives: surely a number (a boolean, an error and an empty cell count as
// numbers: none is ever a text), a text, or either as far as the file tells (a lookup, a name, another sheet's
// cell, a formula not read yet).
enum class Gives { number, text, either };

// The sheet's cells as the formulas may name them: what each gives, with its text when that is a text (the cells
// of shared strings and labels, and the formulas read so far whose result is a text).
using SheetTexts = std::function<Gives(uint32_t key, std::string& text)>;

// A formula's tokens and the cell they are read for (a shared formula's relative references count from it).
struct FormulaSource
{
    const std::string& stream;
    std::vector<Token> tokens;
    uint32_t row = 0;
    uint32_t col = 0;
    bool biff8 = true;
};

// The cell a reference token names, or false for none on this sheet.
bool referencedCell(const FormulaSource& formula, const Token& token, uint32_t& key)
{
    if (!formula.biff8) { // Excel 5/95: the row's top bits mark relative parts, which a tRef names absolutely
        if (token.kind != kTokenRef)
            return false;
        key = xlsCellKey(get16(formula.stream, token.data) & 0x3FFF, uint8_t(formula.stream[token.data + 2]));
        return true;
    }
    const uint16_t row = get16(formula.stream, token.data);
    const uint16_t col = get16(formula.stream, token.data + 2);
    int64_t r = row;
    int64_t c = col & 0x3FFF;
    if (token.kind == kTokenRefN) { // relative parts are offsets from the cell
        if (col & 0x8000)
            r = formula.row + int16_t(row);
        if (col & 0x4000)
            c = formula.col + int8_t(col & 0xFF);
    }
    if (r < 0 || r >= 65536 || c < 0 || c >= 256)
        return false;
    key = xlsCellKey(uint32_t(r), uint32_t(c));
    return true;
}

// What the cell a reference token names gives; either for a token naming no one cell of this sheet.
Gives referenced(const FormulaSource& formula, const Token& token, const SheetTexts& sheet, std::string& text)
{
    uint32_t key = 0;
    if ((token.kind != kTokenRef && token.kind != kTokenRefN) || !referencedCell(formula, token, key))
        return Gives::either;
    return sheet(key, text);
}

uint16_t functionIndex(const FormulaSource& formula, const Token& token)
{
    return get16(formula.stream, token.data + (token.kind == kTokenFunctionVar ? 1 : 0));
}

uint8_t attributes(const FormulaSource& formula, const Token& token)
{
    return token.kind == kTokenAttribute ? uint8_t(formula.stream[token.data]) : 0;
}

// Parentheses, spaces and a volatile mark: tokens that change no value.
bool isNeutral(const FormulaSource& formula, const Token& token)
{
    return token.kind == kTokenParen || (token.kind == kTokenAttribute && (attributes(formula, token) & ~0x41) == 0);
}

// What a token gives as the last of a formula or a branch.
Gives tokenGives(const FormulaSource& formula, const Token& token, const SheetTexts& sheet)
{
    std::string text;
    switch (token.kind) {
    case kTokenString:
    case kTokenConcat:
        return Gives::text;
    case 0x03: // + - * / ^
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x09: // < <= = >= > <>
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x13: // a minus sign, a percent
    case 0x14:
    case 0x1C: // an error, a boolean, an integer, a number
    case 0x1D:
    case 0x1E:
    case 0x1F:
        return Gives::number;
    case kTokenFunction:
    case kTokenFunctionVar:
        if (isTextFunction(functionIndex(formula, token)))
            return Gives::text;
        return isNumberFunction(functionIndex(formula, token)) ? Gives::number : Gives::either;
    case kTokenAttribute: // SUM of one argument
        return attributes(formula, token) & 0x10 ? Gives::number : Gives::either;
    case kTokenRef:
    case kTokenRefN:
        return referenced(formula, token, sheet, text);
    default:
        return Gives::either;
    }
}

bool referencedText(const FormulaSource& formula, const Token& token, const SheetTexts& sheet, std::string& text)
{
    return referenced(formula, token, sheet, text) == Gives::text;
}

// The last token before end that changes the value; npos for none.
size_t lastOperand(const FormulaSource& formula, size_t end)
{
    while (end > 0 && isNeutral(formula, formula.tokens[end - 1]))
        --end;
    return end == 0 ? std::string::npos : end - 1;
}

// A string constant's text.
bool constantText(const FormulaSource& formula, const Token& token, std::string& out)
{
    const size_t count = uint8_t(formula.stream[token.data]);
    std::vector<uint16_t> units;
    const bool wide = formula.biff8 && (formula.stream[token.data + 1] & 0x01);
    const size_t at = token.data + (formula.biff8 ? 2 : 1);
    for (size_t i = 0; i < count; ++i)
        units.push_back(wide ? get16(formula.stream, at + 2 * i) : uint8_t(formula.stream[at + i]));
    out.clear();
    return utf16Text(units, out);
}

// A UTF-8 text's characters as a cell counts them (a character outside the BMP is one).
size_t characterCount(const std::string& text)
{
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

enum class Evaluated { text, tooLong, no };

// The text of a formula made only of string constants, references to text cells, & and CONCATENATE; no for any
// other, tooLong for one over a cell's characters (built no further than that).
Evaluated evaluatedText(const FormulaSource& formula, const SheetTexts& sheet, std::string& out)
{
    std::vector<std::string> stack;
    std::string text;
    bool tooLong = false;
    for (const Token& token : formula.tokens) {
        if (token.kind == kTokenString) {
            stack.emplace_back();
            if (!constantText(formula, token, stack.back()))
                return Evaluated::no;
        } else if (referencedText(formula, token, sheet, text)) {
            stack.push_back(text);
        } else if (token.kind == kTokenConcat ||
                   (token.kind == kTokenFunctionVar && functionIndex(formula, token) == kFunctionConcatenate)) {
            const size_t count = token.kind == kTokenConcat ? 2 : uint8_t(formula.stream[token.data]) & 0x7F;
            if (count == 0 || stack.size() < count)
                return Evaluated::no;
            std::string joined;
            for (size_t i = stack.size() - count; i < stack.size(); ++i)
                joined += stack[i];
            stack.resize(stack.size() - count);
            stack.push_back(std::move(joined));
        } else if (isNeutral(formula, token)) {
            continue;
        } else {
            return Evaluated::no;
        }
        if (characterCount(stack.back()) > kXlsMaxCharacters) {
            tooLong = true;
            stack.back().resize(kXlsMaxCharacters); // what is said of it is its length, never its text
        }
    }
    if (stack.size() != 1)
        return Evaluated::no;
    out = std::move(stack.back());
    return tooLong ? Evaluated::tooLong : Evaluated::text;
}

// What a formula's tokens say it gives, by its last token; IF and CHOOSE by their branches (the token before each
// skip, and before the function itself): a number when each gives one.
Gives formulaKind(const FormulaSource& formula, const SheetTexts& sheet)
{
    const size_t last = lastOperand(formula, formula.tokens.size());
    if (last == std::string::npos)
        return Gives::either; // tokens not read here
    const Token& token = formula.tokens[last];
    if (token.kind != kTokenFunctionVar ||
        (functionIndex(formula, token) != kFunctionIf && functionIndex(formula, token) != kFunctionChoose))
        return tokenGives(formula, token, sheet);
    std::vector<size_t> ends; // where each branch ends
    for (size_t i = 0; i < last; ++i)
        if (attributes(formula, formula.tokens[i]) & 0x08)
            ends.push_back(i);
    if (ends.empty())
        return Gives::either; // branches not marked: not told apart here
    if (const size_t before = lastOperand(formula, last);
        before != std::string::npos && !(attributes(formula, formula.tokens[before]) & 0x08))
        ends.push_back(last); // a last branch written without its skip
    for (const size_t end : ends) {
        const size_t branch = lastOperand(formula, end);
        if (branch == std::string::npos || tokenGives(formula, formula.tokens[branch], sheet) != Gives::number)
            return Gives::either;
    }
    return Gives::number;
}

// ---- the sheet ----------------------------------------------------------------------------------------------

// The walk over the first sheet's cell records.
class SheetWalk
{
public:
    SheetWalk(const std::string& stream, const Globals& globals, uint32_t columns, XlsSheetRecords& sheet)
        : m_stream(stream), m_globals(globals), m_columns(columns), m_sheet(sheet)
    {}

    // The walk starts after the sheet's BOF.
    void start(const Records& records) { m_startAt = records.position(); }

    bool take(const Record& record, Records& records)
    {
        if (record.size < 6)
            return !isCell(record.type);
        const uint32_t row = get16(m_stream, record.body);
        const uint32_t col = get16(m_stream, record.body + 2);
        const bool kept = col < m_columns;
        switch (record.type) {
        case kFormula:
            return record.size >= 22 && col < 256 && formula(record, records, row, col);
        case kNumber:
            if (record.size < 14)
                return false;
            if (kept)
                number(row, col, get16(m_stream, record.body + 4), getDouble(m_stream, record.body + 6));
            return true;
        case kRk:
            if (record.size < 10)
                return false;
            if (kept)
                number(row, col, get16(m_stream, record.body + 4), rkNumber(get32(m_stream, record.body + 6)));
            return true;
        case kMulRk:
            for (size_t at = record.body + 4, c = col; at + 6 + 2 <= record.body + record.size; at += 6, ++c)
                if (c < m_columns)
                    number(row, uint32_t(c), get16(m_stream, at), rkNumber(get32(m_stream, at + 2)));
            return true;
        case kLabelSst:
        case kLabel:
        case kRString: {
            std::string text;
            if (!cellText(record, records, text))
                return false;
            if (kept)
                this->text(row, col, std::move(text));
            return true;
        }
        case kBoolErr:
            if (record.size < 8)
                return false;
            if (kept && m_stream[record.body + 7] == 0) {
                text(row, col, m_stream[record.body + 6] != 0 ? "1" : "0");
            } else if (kept) {
                const char* name = errorName(uint8_t(m_stream[record.body + 6]));
                if (name == nullptr)
                    return false;
                text(row, col, name);
            }
            return true;
        default:
            return true;
        }
    }

private:
    static bool isCell(uint16_t type)
    {
        return type == kFormula || type == kNumber || type == kRk || type == kMulRk || type == kLabelSst ||
               type == kLabel || type == kRString || type == kBoolErr;
    }
    uint32_t key(const Record& record) const
    {
        return xlsCellKey(get16(m_stream, record.body), std::min<uint32_t>(get16(m_stream, record.body + 2), 255));
    }
    bool cellText(const Record& record, Records& records, std::string& text)
    {
        if (record.type != kLabelSst)
            return recordText(m_stream, record, 6, records, m_globals, text);
        if (record.size < 10)
            return false;
        const uint32_t index = get32(m_stream, record.body + 6);
        if (index >= m_globals.strings.size())
            return false;
        text = m_globals.strings[index];
        return true;
    }
    void text(uint32_t row, uint32_t col, std::string text)
    {
        if (text.empty()) {
            m_sheet.cells.erase(xlsCellKey(row, col));
            return;
        }
        XlsCellValue& cell = m_sheet.cells[xlsCellKey(row, col)];
        cell = {};
        cell.isText = true;
        cell.text = std::move(text);
    }
    void number(uint32_t row, uint32_t col, uint16_t cellFormat, double value)
    {
        XlsCellValue& cell = m_sheet.cells[xlsCellKey(row, col)];
        cell = {};
        cell.number = value;
        if (cellFormat < m_globals.cellFormats.size()) {
            cell.format = m_globals.cellFormats[cellFormat];
            const auto code = m_globals.formatCodes.find(cell.format);
            if (code != m_globals.formatCodes.end())
                cell.formatCode = code->second;
        }
    }
    void fault(XlsCellFault fault, uint32_t row, uint32_t col)
    {
        if (m_sheet.fault != XlsCellFault::none || col >= m_columns)
            return;
        m_sheet.fault = fault;
        m_sheet.faultRow = row;
        m_sheet.faultCol = col;
    }

    // The records that may come after a formula: shared formulas (kept by their first cell, for the cells that
    // share them), arrays and tables.
    void takeFollowing(Records& records)
    {
        Record next;
        for (uint16_t type = records.peek().type; type == kSharedFormula || type == kArray || type == kTable;
             type = records.peek().type) {
            records.next(next);
            if (next.type == kSharedFormula && next.size >= 10 && m_globals.biff8)
                m_shared[xlsCellKey(get16(m_stream, next.body), uint8_t(m_stream[next.body + 4]))] = next;
        }
    }

    // A formula's result stored as no number: a text in the STRING record after it (stored false when that is
    // missing), a boolean, an error. False when it does not hold together.
    bool storedResult(const Record& formula, Records& records, bool& stored, std::string& text)
    {
        const size_t at = formula.body + 6;
        stored = true;
        Record next;
        switch (uint8_t(m_stream[at])) {
        case 0:
            if (records.peek().type != kString || !records.next(next)) {
                stored = false;
                return true;
            }
            return recordText(m_stream, next, 0, records, m_globals, text);
        case 1:
            text = m_stream[at + 2] != 0 ? "1" : "0";
            return true;
        case 2:
            if (const char* name = errorName(uint8_t(m_stream[at + 2]))) {
                text = name;
                return true;
            }
            return false;
        case 3: // an empty text: an empty cell
            return true;
        default:
            return false;
        }
    }

    // A formula's tokens, a shared formula's own when it names one; empty when they are not read here.
    std::vector<Token> tokensOf(const Record& formula)
    {
        std::vector<Token> tokens;
        const size_t end = formula.body + formula.size;
        const size_t at = formula.body + 22;
        const size_t count = get16(m_stream, formula.body + 20);
        if (!formulaTokens(m_stream, at, std::min(end, at + count), m_globals.biff8, tokens))
            return {};
        if (tokens.size() != 1 || tokens[0].kind != kTokenExp)
            return tokens;
        const auto shared = m_shared.find(
            xlsCellKey(get16(m_stream, tokens[0].data), std::min<uint32_t>(get16(m_stream, tokens[0].data + 2), 255)));
        tokens.clear();
        if (shared == m_shared.end())
            return tokens;
        const Record& record = shared->second;
        const size_t from = record.body + 10;
        if (!formulaTokens(m_stream, from, std::min(record.body + record.size, from + get16(m_stream, record.body + 8)),
                           m_globals.biff8, tokens))
            tokens.clear();
        return tokens;
    }

    // A formula's stored number stands for a text when its tokens give one, or may give one and the number is 0 in
    // a workbook whose writer stores text results as 0 (it holds no STRING record): read from the tokens when they
    // hold the text whole, else the cell is one whose text the file lacks.
    bool formula(const Record& record, Records& records, uint32_t row, uint32_t col)
    {
        takeFollowing(records);
        bool stored = true;
        std::string text;
        const bool isText = get16(m_stream, record.body + 12) == 0xFFFF;
        if (isText && !storedResult(record, records, stored, text))
            return false;
        if (!isText) {
            const double value = getDouble(m_stream, record.body + 6);
            FormulaSource source{m_stream, tokensOf(record), row, col, m_globals.biff8};
            const Gives kind = formulaKind(source, m_texts);
            if (kind == Gives::number || (kind == Gives::either && (value != 0 || m_globals.keepsTexts))) {
                m_formulaNumbers[xlsCellKey(row, col)] = true;
                if (col < m_columns)
                    number(row, col, get16(m_stream, record.body + 4), value);
                return true;
            }
            const Evaluated evaluated = evaluatedText(source, m_texts, text);
            if (evaluated == Evaluated::tooLong)
                return fault(XlsCellFault::textTooLong, row, col), true;
            stored = evaluated == Evaluated::text;
        }
        if (!stored)
            return fault(XlsCellFault::textNotStored, row, col), true;
        if (!text.empty())
            m_formulaTexts[xlsCellKey(row, col)] = text;
        if (col < m_columns)
            this->text(row, col, std::move(text));
        return true;
    }

    // The sheet's labels and formula cells, gathered when a formula first asks (a sheet without references to them
    // pays nothing).
    void gatherCells()
    {
        m_gathered = true;
        m_formulaCells.assign(kCellKeys, false);
        Records records(m_stream, m_startAt);
        Record record;
        for (int depth = 1; depth > 0 && records.next(record);) {
            if (record.type == kBof || record.type == kEof)
                depth += record.type == kBof ? 1 : -1;
            else if (depth == 1 && record.size >= 6 &&
                     (record.type == kLabelSst || record.type == kLabel || record.type == kRString))
                m_labels[key(record)] = record;
            else if (depth == 1 && record.size >= 6 && record.type == kFormula)
                m_formulaCells[key(record)] = true;
        }
    }
    // What the cell key gives: a label's or a formula's text read so far; a number for a formula read as one and a
    // cell of no formula or label (a number, a boolean, an error, nothing); either for a formula not read yet.
    Gives cellGives(uint32_t key, std::string& text)
    {
        if (const auto found = m_formulaTexts.find(key); found != m_formulaTexts.end()) {
            text = found->second;
            return Gives::text;
        }
        if (m_formulaNumbers[key])
            return Gives::number;
        if (!m_gathered)
            gatherCells();
        if (m_formulaCells[key])
            return Gives::either;
        const auto label = m_labels.find(key);
        if (label == m_labels.end())
            return Gives::number;
        Records after(m_stream, label->second.body + label->second.size);
        return cellText(label->second, after, text) && !text.empty() ? Gives::text : Gives::either;
    }

    static constexpr size_t kCellKeys = 65536 * 256;

    const std::string& m_stream;
    const Globals& m_globals;
    const uint32_t m_columns;
    XlsSheetRecords& m_sheet;
    SheetTexts m_texts = [this](uint32_t key, std::string& text) { return cellGives(key, text); };
    std::unordered_map<uint32_t, Record> m_shared;            // shared formulas by their first cell
    std::unordered_map<uint32_t, std::string> m_formulaTexts; // formulas read so far whose result is a text
    std::unordered_map<uint32_t, Record> m_labels;            // the sheet's labels, once gathered
    std::vector<bool> m_formulaCells;                         // the sheet's formulas by their keys, once gathered
    std::vector<bool> m_formulaNumbers = std::vector<bool>(kCellKeys, false); // formulas read as numbers
    size_t m_startAt = 0;
    bool m_gathered = false;
};

// Whether the workbook holds a STRING record anywhere: its writer stores text results as texts.
bool holdsFormulaTexts(const std::string& stream)
{
    Records records(stream, 0);
    Record record;
    while (records.next(record))
        if (record.type == kString)
            return true;
    return false;
}

} // namespace

XlsStream xlsWorkbookStream(const std::string& file, std::string& stream)
{
    if (file.size() < 512 || file.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
        return XlsStream::damaged;
    Compound doc{file, 9, {}};
    doc.shift = get16(file, 0x1E);
    if ((doc.shift != 9 && doc.shift != 12) || file.size() < (size_t(2) << doc.shift) || !doc.readFat())
        return XlsStream::damaged;
    std::string directory;
    if (!doc.chain(get32(file, 0x30), file.size(), directory) || directory.size() < 128)
        return XlsStream::damaged;
    const std::string root = directory.substr(0, 128);
    const std::vector<bool> top = rootChildren(directory);
    for (size_t at = 128; at + 128 <= directory.size(); at += 128) {
        const std::string entry = directory.substr(at, 128);
        const std::string name = entryName(entry);
        if (top[at / 128] && entry[66] == 2 && (name == "workbook" || name == "book"))
            return streamOf(doc, root, entry, stream) ? XlsStream::found : XlsStream::damaged;
    }
    // An encrypted .xlsx travels in a compound document of its own.
    for (size_t at = 128; at + 128 <= directory.size(); at += 128)
        if (top[at / 128] && entryName(directory.substr(at, 128)) == "encryptedpackage")
            return XlsStream::encrypted;
    return XlsStream::none;
}

XlsSheetRecords xlsSheetRecords(const std::string& stream, uint32_t columns)
{
    XlsSheetRecords sheet;
    Globals globals;
    const bool globalsRead = readGlobals(stream, globals);
    if (globalsRead && globals.encrypted) {
        sheet.encrypted = true;
        return sheet;
    }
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
    globals.keepsTexts = holdsFormulaTexts(stream);
    SheetWalk walk(stream, globals, columns, sheet);
    walk.start(records);
    // Charts inside the sheet are substreams of their own, each from its BOF to its EOF.
    for (int depth = 1; depth > 0 && records.next(record);) {
        if (record.type == kBof)
            ++depth;
        else if (record.type == kEof)
            --depth;
        else if (depth == 1 && !walk.take(record, records))
            sheet.damaged = true;
        if (sheet.damaged)
            break;
    }
    sheet.damaged = sheet.damaged || records.broken();
    if (sheet.damaged)
        sheet.cells.clear();
    return sheet;
}
