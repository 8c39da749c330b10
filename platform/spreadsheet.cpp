#include "platform/spreadsheet.h"

#include "platform/regular_file.h"
#include "platform/sheet_numbers.h"
#include "platform/system_error_text.h"
#include "platform/xls_reader.h"
#include "platform/xml_error_text.h"
#include "platform/zip_reader.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <xlsxwriter.h>

namespace {
SheetFeedCount* installedFeedCount = nullptr;
} // namespace

void countSheetFeed(long long bytes)
{
    if (installedFeedCount != nullptr)
        installedFeedCount->m_bytes += bytes;
}

namespace {

// ---- writing -------------------------------------------------------------------------------------------------

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The UTF-16 code of the escape "_xHHHH_" that starts at i, or -1 when none does.
int escapeAt(const QString& text, qsizetype i)
{
    if (i + 6 >= text.size() || text[i] != u'_' || text[i + 1] != u'x' || text[i + 6] != u'_' ||
        !std::all_of(text.begin() + i + 2, text.begin() + i + 6, isHexDigit))
        return -1;
    return QStringView(text).mid(i + 2, 4).toUShort(nullptr, 16);
}

// A text as a cell's XML holds it: the format reads "_xHHHH_" as an escape, so one typed is written with its
// underscore escaped ("_x005F_xHHHH_"). The library escapes control characters itself, and nothing else.
QString sheetEscaped(const QString& text)
{
    if (!text.contains(u"_x"))
        return text;
    QString escaped;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (escapeAt(text, i) >= 0)
            escaped += QStringLiteral("_x005F");
        escaped += text[i];
    }
    return escaped;
}

// The reason a write of the library failed, naming path: a cell too long for a sheet, or the file system.
QString sheetWriteFailure(lxw_error error, int col, int row, const QString& path, const QString& temporary)
{
    if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
        return QStringLiteral("第 %1 列第 %2 欄的文字超過儲存格的 %3 字, 無法寫入 %4")
            .arg(row + 1)
            .arg(col + 1)
            .arg(kSheetCellCharacters)
            .arg(path);
    return writeFailureText(path, temporary);
}

QString writeSheet(const QString& path, const QString& temporary, const SheetCells& cells)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to a temporary file as written: memory stays flat
    const QByteArray name = QFile::encodeName(temporary);
    lxw_workbook* book = workbook_new_opt(name.constData(), &options);
    if (book == nullptr)
        return writeFailureText(path, temporary);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    QString reason;
    for (int row = 0; row < cells.rowCount() && reason.isEmpty(); ++row) {
        for (int col = 0; col < cells.colCount(); ++col) {
            const QString text = sheetEscaped(cells.cell(col, row));
            if (text.isEmpty())
                continue;
            const lxw_error error =
                worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), text.toUtf8().constData(), nullptr);
            if (error != LXW_NO_ERROR) {
                reason = sheetWriteFailure(error, col, row, path, temporary);
                break;
            }
        }
    }
    const lxw_error closed = workbook_close(book); // writes the file and frees the workbook
    if (reason.isEmpty() && closed != LXW_NO_ERROR)
        reason = sheetWriteFailure(closed, 0, 0, path, temporary);
    return reason;
}

// ---- reading .xlsx ----------------------------------------------------------------------------------------------

// The relationships' namespace, transitional and strict: a strict workbook reads as a transitional one.
bool isRelationshipsNs(const char* uri)
{
    return std::strcmp(uri, "http://schemas.openxmlformats.org/officeDocument/2006/relationships") == 0 ||
           std::strcmp(uri, "http://purl.oclc.org/ooxml/officeDocument/relationships") == 0;
}

// Element and attribute names arrive as written, "prefix:local" or "local": the parser's own namespace processing
// would glue the namespace onto every name, a cost that grows with the declared string. Only the local part
// matters here, except for the relationship id of a sheet (NamespaceScope).
const char* localName(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// "xmlns" or "xmlns:p": a namespace declaration, no attribute.
bool isNamespaceDeclaration(const char* name)
{
    return std::strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':');
}

const char* attribute(const char** attributes, const char* wanted)
{
    for (int i = 0; attributes[i] != nullptr; i += 2)
        if (!isNamespaceDeclaration(attributes[i]) && std::strcmp(localName(attributes[i]), wanted) == 0)
            return attributes[i + 1];
    return nullptr;
}

// What a namespace is to the workbook's readers: the main one (transitional or strict), the relationships', or
// another (a vendor's, an extension's, or none declared with xmlns="").
enum class Namespace { main, relationships, other };

Namespace namespaceOf(const char* uri)
{
    if (std::strcmp(uri, "http://schemas.openxmlformats.org/spreadsheetml/2006/main") == 0 ||
        std::strcmp(uri, "http://purl.oclc.org/ooxml/spreadsheetml/main") == 0)
        return Namespace::main;
    return isRelationshipsNs(uri) ? Namespace::relationships : Namespace::other;
}

// The namespace prefixes declared on the open elements, each with what it names. A declaration holds while its
// element is open; at most kMostOpen are open at once, so that the scope stays small whatever a part declares.
class NamespaceScope
{
public:
    // The longest namespace taken; spreadsheet namespaces are under 100 bytes.
    static constexpr std::size_t kLongest = 1024;
    static constexpr std::size_t kMostOpen = 1000;
    enum class Refusal { none, longNamespace, tooMany };

    // Takes the declarations among an element's attributes.
    Refusal start(const char** attributes, int depth)
    {
        for (int i = 0; attributes[i] != nullptr; i += 2) {
            if (!isNamespaceDeclaration(attributes[i]))
                continue;
            if (std::strlen(attributes[i + 1]) > kLongest)
                return Refusal::longNamespace;
            if (m_declared.size() >= kMostOpen)
                return Refusal::tooMany;
            const std::string prefix = attributes[i][5] == ':' ? attributes[i] + 6 : "";
            (prefix.empty() ? m_defaults : m_bound[prefix]).push_back(namespaceOf(attributes[i + 1]));
            m_declared.emplace_back(depth, prefix);
        }
        return Refusal::none;
    }
    void end(int depth)
    {
        for (; !m_declared.empty() && m_declared.back().first == depth; m_declared.pop_back()) {
            const std::string& prefix = m_declared.back().second;
            if (prefix.empty()) {
                m_defaults.pop_back();
                continue;
            }
            std::vector<Namespace>& bound = m_bound[prefix];
            bound.pop_back();
            if (bound.empty())
                m_bound.erase(prefix);
        }
    }
    // The namespace of an element's or attribute's name. An unprefixed attribute is its element's own; a name whose
    // prefix (or, for an element, whose default) no declaration binds reads as the main namespace's, as a part that
    // declares none is read.
    Namespace of(const char* name, bool isAttribute) const
    {
        const char* colon = std::strrchr(name, ':');
        if (colon == nullptr)
            return isAttribute || m_defaults.empty() ? Namespace::main : m_defaults.back();
        const auto bound = m_bound.find(std::string(name, colon));
        return bound == m_bound.end() ? Namespace::main : bound->second.back();
    }

private:
    std::vector<Namespace> m_defaults;                               // innermost last
    std::unordered_map<std::string, std::vector<Namespace>> m_bound; // by prefix, innermost last
    std::vector<std::pair<int, std::string>> m_declared;             // depth and prefix, in order
};

// The distinct element and attribute names of a part. The parser keeps each in a table of its own for as long as
// the part is read; each name is taken here as it is met, at most kLongest bytes and kMost of them (spreadsheet
// parts use a few hundred), so that those tables stay a few megabytes whatever a part holds.
class NameCount
{
public:
    static constexpr std::size_t kLongest = 1024;
    static constexpr std::size_t kMost = 4096;
    enum class Refusal { none, tooLong, tooMany };

    // Takes an element's name and its attributes' names.
    Refusal take(const char* name, const char** attributes)
    {
        Refusal refusal = takeOne(name);
        for (int i = 0; attributes[i] != nullptr && refusal == Refusal::none; i += 2)
            refusal = takeOne(attributes[i]);
        return refusal;
    }

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    Refusal takeOne(std::string_view name)
    {
        if (name.size() > kLongest)
            return Refusal::tooLong;
        if (m_names.find(name) != m_names.end())
            return Refusal::none;
        if (m_names.size() >= kMost)
            return Refusal::tooMany;
        m_names.emplace(name);
        return Refusal::none;
    }
    std::unordered_set<std::string, Hash, std::equal_to<>> m_names;
};

// The import's largest file, a full sheet of its 15 columns, stays inside the cell, text and shared string bounds
// with texts of 16 characters (in shared strings or inline).
static_assert(kSheetMaxRows * 15LL <= kSheetReadCells && kSheetMaxRows * 15LL * 16 <= kSheetReadText &&
              kSheetMaxRows * 15LL <= kSheetReadSharedStrings);

QString sheetMemoryText()
{
    return QStringLiteral("工作表太大, ") + xmlFaultText(XmlFault::outOfMemory);
}

// What a workbook's reader holds, against its bounds. Text, against kSheetReadText in characters: the shared
// strings once, as they come, and each kept cell's text, a shared string again for every kept cell that names it
// although it is held once, so that no text bomb hands on more; text of cells not kept is not held and not
// counted. Bytes, against kSheetReadMemory: the shared strings' run and ends, each shared string made, and every
// kept cell: its place in its row, its own text unless it shares one made before, the cell being read, and the
// rows. So any file within the bounds is read within a known peak; the parser's own memory stays within the token
// bound beside it.
class ReadBudget
{
public:
    // The bytes a text of capacity UTF-16 units takes from the heap, header and allocation included.
    static long long stringBytes(qsizetype capacity) { return 40 + 2 * (long long)capacity; }
    static long long characters(const char* data, qsizetype length)
    {
        long long count = 0;
        for (qsizetype i = 0; i < length; ++i)
            count += (data[i] & 0xC0) != 0x80;
        return count;
    }
    // Takes the characters of length bytes of UTF-8; false once the bound is passed.
    bool take(const char* data, int length) { return takeCharacters(characters(data, length)); }
    bool takeCharacters(long long count)
    {
        m_characters += count;
        return m_characters <= kSheetReadText;
    }
    // Counts a block of memory at its size now, counted before at counted; false once the bound is passed.
    bool hold(long long& counted, long long now)
    {
        m_bytes += now - counted;
        counted = now;
        return m_bytes <= kSheetReadMemory;
    }
    bool holdMore(long long bytes)
    {
        long long counted = 0;
        return hold(counted, bytes);
    }
    static QString refusal() { return QStringLiteral("工作表太大: 超過 %1 MB 的文字").arg(kSheetReadText >> 20); }
    static QString memoryRefusal()
    {
        return QStringLiteral("工作表太大: 儲存格與文字超過 %1 MB").arg(kSheetReadMemory >> 20);
    }

private:
    long long m_characters = 0;
    long long m_bytes = 0;
};

struct Package;

// One XML document of the package read by a handler; the package's entries are streamed through expat. A handler
// that finds the document bad says why with fail(), and the parse stops there.
class XmlHandler
{
public:
    // A handler of the main namespace sees only elements of that namespace: any other's are skipped with their
    // children.
    explicit XmlHandler(bool mainNamespaceOnly = false) : mainNamespaceOnly(mainNamespaceOnly) {}
    virtual ~XmlHandler() = default;
    virtual void start(const char* name, const char** attributes) = 0;
    virtual void end(const char* name) = 0;
    virtual void text(const char* data, int length) = 0;
    // The bytes of the part that yielded what is kept (a sheet's kept cells, within their allowances): the part's
    // inflation bound counts only the rest.
    virtual long long keptBytes() const { return 0; }

    void fail(const QString& why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
    }
    const QString& failure() const { return m_failure; }
    // The attribute local of the element's own (unprefixed, or of the main namespace), or nullptr: another
    // namespace's attribute of that name is not the element's.
    const char* own(const char** attributes, const char* local) const
    {
        for (int i = 0; attributes[i] != nullptr; i += 2)
            if (!isNamespaceDeclaration(attributes[i]) && std::strcmp(localName(attributes[i]), local) == 0 &&
                namespaces->of(attributes[i], true) == Namespace::main)
                return attributes[i + 1];
        return nullptr;
    }
    // The namespaces declared around the element being read, while a parse runs (not owned).
    const NamespaceScope* namespaces = nullptr;
    // The part being read and its package, while a parse runs (not owned): damage names them.
    const Package* package = nullptr;
    QString part;
    const bool mainNamespaceOnly;
    // Where the event being handled starts and ends in the part's bytes, while a parse runs.
    long long eventStart = 0;
    long long eventEnd = 0;

    // Fails with "<file> 已損壞: <part> <why>".
    void damage(const QString& why);

private:
    QString m_failure;
};

// An open package: its parts by name, and the name of the file to say in a refusal.
struct Package
{
    ZipReader zip;
    QString fileName;

    QString damaged(const QString& why) const { return QStringLiteral("%1 已損壞: %2").arg(fileName, why); }
};

// A part's name as messages show it: a damaged file's names may be of any length and hold anything.
QString partText(const QString& part)
{
    return zipPartText(part.toStdString());
}

void XmlHandler::damage(const QString& why)
{
    fail(package->damaged(partText(part) + u' ' + why));
}

// The parser's own memory, its buffer and name tables, counted against kParserMemory: a token of kSheetReadToken
// needs a buffer twice its size and a copy of an attribute value; the names of one tag, which the parser stores
// before any handler can count them, may take no more. Each block carries its size; one parse at a time per thread.
constexpr std::size_t kParserMemory = 96 << 20;
thread_local std::size_t parserBytes = 0;

struct alignas(std::max_align_t) ParserBlock
{
    std::size_t size;
};

void* parserRealloc(void* data, std::size_t size)
{
    ParserBlock* block = data != nullptr ? static_cast<ParserBlock*>(data) - 1 : nullptr;
    const std::size_t old = block != nullptr ? block->size : 0;
    if (size > old && size - old > kParserMemory - parserBytes)
        return nullptr; // the parser says it is out of memory
    block = static_cast<ParserBlock*>(std::realloc(block, sizeof(ParserBlock) + size));
    if (block == nullptr)
        return nullptr;
    parserBytes = parserBytes - old + size;
    block->size = size;
    return block + 1;
}

void* parserMalloc(std::size_t size)
{
    return parserRealloc(nullptr, size);
}

void parserFree(void* data)
{
    if (data == nullptr)
        return;
    ParserBlock* block = static_cast<ParserBlock*>(data) - 1;
    parserBytes -= block->size;
    std::free(block);
}

const XML_Memory_Handling_Suite kParserMemorySuite{parserMalloc, parserRealloc, parserFree};

// A part whose parse stopped early is read on to its end, for at most this many bytes more: when its zip check
// fails, that is the cause to name, not the fault its damaged bytes made.
constexpr long long kCheckAfterStop = 256LL << 20;

// Parts are fed in pieces of this size; a token longer than kSheetReadToken is refused, so that the parser, which
// scans an unfinished token again with every piece, scans each byte at most 16 times.
constexpr std::size_t kFeedPiece = 1 << 20;

// One part's parse: its handler, the elements open, where the last callback ended, and what stopped it early.
struct XmlParse
{
    XmlHandler& handler;
    NamespaceScope namespaces;
    NameCount names{};
    int depth = 0;
    int skippedFrom = 0;     // the depth of the element of another namespace being skipped, or 0
    long long lastEvent = 0; // bytes of the part up to the end of the last callback
    bool tooDeep = false;
    bool tokenTooLong = false;
    bool outOfMemory = false; // its text is made once the parser has let its memory go
    bool doctype = false;     // no part of a workbook declares a document type: its entities are never read
    bool longNamespace = false;
    QString damage{}; // what else makes the part damaged, after its name

    bool stopped() const
    {
        return tooDeep || tokenTooLong || outOfMemory || doctype || longNamespace || !damage.isEmpty() ||
               !handler.failure().isEmpty();
    }
    void startElement(const char* name, const char** attributes)
    {
        if (++depth > kSheetReadDepth)
            return void(tooDeep = true);
        switch (names.take(name, attributes)) {
        case NameCount::Refusal::none:
            break;
        case NameCount::Refusal::tooLong:
            return void(damage = QStringLiteral("有超過 %1 KB 的名稱").arg(NameCount::kLongest >> 10));
        case NameCount::Refusal::tooMany:
            return void(damage = QStringLiteral("有超過 %1 個不同的名稱").arg(NameCount::kMost));
        }
        switch (namespaces.start(attributes, depth)) {
        case NamespaceScope::Refusal::none:
            break;
        case NamespaceScope::Refusal::longNamespace:
            return void(longNamespace = true);
        case NamespaceScope::Refusal::tooMany:
            return void(damage = QStringLiteral("同時宣告超過 %1 個命名空間").arg(NamespaceScope::kMostOpen));
        }
        if (skippedFrom == 0 && handler.mainNamespaceOnly && namespaces.of(name, false) != Namespace::main)
            skippedFrom = depth;
        if (skippedFrom == 0)
            handler.start(name, attributes);
    }
    void endElement(const char* name)
    {
        if (skippedFrom == 0)
            handler.end(name);
        else if (skippedFrom == depth)
            skippedFrom = 0;
        namespaces.end(depth--);
    }
};

// Runs one callback of the parser; a failure, or memory running out on a huge damaged sheet, stops the parse.
template <class Call> void guarded(void* userData, Call call)
{
    auto* parser = static_cast<XML_Parser>(userData);
    auto& parse = *static_cast<XmlParse*>(XML_GetUserData(parser));
    parse.lastEvent = XML_GetCurrentByteIndex(parser) + XML_GetCurrentByteCount(parser);
    parse.handler.eventStart = XML_GetCurrentByteIndex(parser);
    parse.handler.eventEnd = parse.lastEvent;
    try {
        call(parse);
    } catch (const std::bad_alloc&) {
        parse.outOfMemory = true;
    }
    if (parse.stopped())
        XML_StopParser(parser, XML_FALSE);
}

void setHandlers(XML_Parser parser)
{
    XML_UseParserAsHandlerArg(parser); // the callbacks get the parser, to stop it
    XML_SetElementHandler(
        parser,
        [](void* p, const XML_Char* name, const XML_Char** attributes) {
            guarded(p, [&](XmlParse& x) { x.startElement(name, attributes); });
        },
        [](void* p, const XML_Char* name) { guarded(p, [&](XmlParse& x) { x.endElement(name); }); });
    // A document type stops the parse where it starts, before its internal subset declares any entity.
    XML_SetStartDoctypeDeclHandler(parser, [](void* p, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        guarded(p, [](XmlParse& x) { x.doctype = true; });
    });
    XML_SetCharacterDataHandler(parser, [](void* p, const XML_Char* data, int length) {
        guarded(p, [&](XmlParse& x) {
            if (x.skippedFrom == 0)
                x.handler.text(data, length);
        });
    });
    // Everything else (comments, processing instructions, declarations, whitespace outside the root) ends a token
    // too: only the bytes since the last of them make one.
    XML_SetDefaultHandlerExpand(parser, [](void* p, const XML_Char*, int) { guarded(p, [](XmlParse&) {}); });
}

// The parser's fault with its place, the fault named once.
QString parserFault(const Package& package, const QString& entry, XML_Parser parser, int error, bool insideElement)
{
    return package.damaged(QStringLiteral("%1 第 %2 行第 %3 欄%4")
                               .arg(partText(entry))
                               .arg(XML_GetCurrentLineNumber(parser))
                               .arg(XML_GetCurrentColumnNumber(parser) + 1)
                               .arg(xmlFaultText(expatFault(error, insideElement))));
}

// Empty text for success. The zip's own checks of the part, its length and CRC, count as much as a read.
QString parseEntry(const Package& package, const QString& entry, XmlHandler& handler)
{
    XmlParse parse{handler, {}};
    QString fault;
    ZipReadStatus status = ZipReadStatus::ok;
    { // the parser lives in this block: its memory goes before any other text is made
        std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(
            XML_ParserCreate_MM("UTF-8", &kParserMemorySuite, nullptr), XML_ParserFree);
        if (parser == nullptr)
            return sheetMemoryText();
        XML_SetUserData(parser.get(), &parse);
        handler.namespaces = &parse.namespaces; // dropped again below
        handler.package = &package;
        handler.part = entry;
        setHandlers(parser.get());
        long long fed = 0;
        const long long mostFed = std::max<long long>(
            kSheetReadFloor, kSheetReadInflation * (long long)std::min<uint64_t>(
                                                       package.zip.packedSize(entry.toStdString()), 1ULL << 40));
        int error = XML_ERROR_NONE;
        const auto feed = [&](const char* data, std::size_t size, bool last) {
            if (XML_Parse(parser.get(), data, int(size), last) == XML_STATUS_ERROR) {
                error = XML_GetErrorCode(parser.get());
                return false;
            }
            fed += (long long)size;
            countSheetFeed((long long)size);
            if (fed - parse.lastEvent > kSheetReadToken)
                parse.tokenTooLong = true;
            // Only XML that yields nothing kept counts: a sheet filled down to its last row is read by its cells.
            if (fed - handler.keptBytes() > mostFed && !parse.tokenTooLong) // a token too long is the cause to name
                parse.damage = QStringLiteral("解壓後超過 %1 MB").arg(mostFed >> 20);
            return !parse.stopped();
        };
        bool parsing = true;
        long long checked = 0; // bytes read after the parse stopped
        status = package.zip.read(entry.toStdString(), kFeedPiece, [&](const char* data, std::size_t size) {
            if (parsing) {
                parsing = feed(data, size, false);
                return true;
            }
            checked += (long long)size;
            return checked <= kCheckAfterStop;
        });
        if (status == ZipReadStatus::ok && parsing)
            feed("", 0, true);
        if (error != XML_ERROR_NONE && error != XML_ERROR_ABORTED && !parse.stopped())
            fault = parserFault(package, entry, parser.get(), error, parse.depth > 0);
    }
    handler.namespaces = nullptr;
    handler.package = nullptr;
    const QString part = partText(entry);
    if (status == ZipReadStatus::badCheck)
        return package.damaged(QStringLiteral("%1 的檢查碼不符").arg(part));
    if (status == ZipReadStatus::damaged)
        return package.damaged(QStringLiteral("%1 的壓縮資料錯誤").arg(part));
    if (parse.outOfMemory || fault.endsWith(xmlFaultText(XmlFault::outOfMemory)))
        return sheetMemoryText();
    if (parse.doctype)
        return package.damaged(QStringLiteral("%1 含有文件類型宣告").arg(part));
    if (parse.longNamespace)
        return package.damaged(QStringLiteral("%1 的命名空間太長").arg(part));
    if (!parse.damage.isEmpty())
        return package.damaged(part + u' ' + parse.damage);
    if (parse.tokenTooLong)
        return package.damaged(QStringLiteral("%1 有超過 %2 MB 的單一標記").arg(part).arg(kSheetReadToken >> 20));
    if (parse.tooDeep)
        return package.damaged(QStringLiteral("%1 的巢狀太深").arg(part));
    if (!handler.failure().isEmpty())
        return handler.failure();
    switch (status) {
    case ZipReadStatus::ok:
    case ZipReadStatus::stopped:
    case ZipReadStatus::badCheck:
    case ZipReadStatus::damaged:
        return fault;
    case ZipReadStatus::missing:
        return package.damaged(QStringLiteral("活頁簿缺少 %1").arg(part));
    case ZipReadStatus::unsupported:
        return package.damaged(QStringLiteral("%1 使用不支援的壓縮方式").arg(part));
    case ZipReadStatus::cannotRead:
        break;
    }
    return QStringLiteral("無法讀取 %1").arg(part);
}

bool isTrue(const char* value)
{
    return value != nullptr && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}

// The main part: the relationship id of the first sheet, and whether dates count from 1904.
class WorkbookHandler : public XmlHandler
{
public:
    WorkbookHandler() : XmlHandler(true) {}
    QString firstSheetId;
    bool date1904 = false;
    void start(const char* name, const char** attributes) override
    {
        const char* local = localName(name);
        if (++m_depth == 1)
            m_isWorkbook = std::strcmp(local, "workbook") == 0;
        else if (m_depth == 2 && m_isWorkbook && std::strcmp(local, "workbookPr") == 0)
            date1904 = isTrue(own(attributes, "date1904")); // only the workbook's own, no extension's of that name
        if (!firstSheetId.isEmpty() || std::strcmp(local, "sheet") != 0)
            return;
        for (int i = 0; attributes[i] != nullptr; i += 2)
            if (std::strcmp(localName(attributes[i]), "id") == 0 &&
                namespaces->of(attributes[i], true) == Namespace::relationships)
                firstSheetId = QString::fromUtf8(attributes[i + 1]);
    }
    void end(const char*) override { --m_depth; }
    void text(const char*, int) override {}

private:
    int m_depth = 0;
    bool m_isWorkbook = false;
};

// The longest relationship target taken, in bytes as written; a package's targets are under 100.
constexpr std::size_t kLongestTarget = 2048;

// A relationship's target as a part's name, as the package rules resolve it: an absolute target from the
// package's root, a relative one from the folder of the part whose relationships name it, "." and ".." folded,
// percent-escapes decoded in each segment. None when a segment decodes to what no part's name holds: a NUL, a
// separator ("%2F") or bytes that are no UTF-8.
std::optional<QString> resolvedPart(const QString& sourceFolder, const char* target)
{
    QStringList parts;
    if (target[0] != '/')
        parts = sourceFolder.split(u'/', Qt::SkipEmptyParts);
    for (const QByteArray& written : QByteArray(target).split('/')) {
        const QByteArray bytes = QByteArray::fromPercentEncoding(written);
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString segment = utf8(bytes);
        if (utf8.hasError() || bytes.contains('\0') || bytes.contains('/'))
            return std::nullopt;
        if (segment == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (!segment.isEmpty() && segment != u".") {
            parts << segment;
        }
    }
    return parts.join(u'/');
}

QString folderOf(const QString& part)
{
    return part.left(std::max<qsizetype>(0, part.lastIndexOf(u'/')));
}

// The relationships part of a part: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
QString relationshipsOf(const QString& part)
{
    const QString folder = folderOf(part);
    return (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") +
           part.mid(part.lastIndexOf(u'/') + 1) + QStringLiteral(".rels");
}

// A part's relationships, their targets resolved: the part a relationship id names, the main part, the shared
// strings and styles. A worksheet named and not in the package is damage: the workbook is never read without it.
class RelationsHandler : public XmlHandler
{
public:
    RelationsHandler(const Package& package, const QString& source, QString id)
        : m_package(package), m_part(relationshipsOf(source)), m_folder(folderOf(source)), m_id(std::move(id))
    {}
    QString target;
    QString mainPart;
    QString sharedStrings;
    QString styles;
    void start(const char* name, const char** attributes) override
    {
        if (std::strcmp(localName(name), "Relationship") != 0)
            return;
        const char* id = attribute(attributes, "Id");
        const char* to = attribute(attributes, "Target");
        const char* type = attribute(attributes, "Type");
        const char* mode = attribute(attributes, "TargetMode");
        if (to == nullptr || (mode != nullptr && std::strcmp(mode, "External") == 0))
            return;
        if (std::strlen(to) > kLongestTarget)
            return fail(m_package.damaged(
                QStringLiteral("%1 的關係目標超過 %2 KB").arg(partText(m_part)).arg(kLongestTarget >> 10)));
        const std::optional<QString> resolved = resolvedPart(m_folder, to);
        if (!resolved)
            return fail(
                m_package.damaged(QStringLiteral("%1 的關係目標 %2 不正確").arg(partText(m_part), zipPartText(to))));
        const QString& part = *resolved;
        if (id != nullptr && !m_id.isEmpty() && m_id == QString::fromUtf8(id))
            target = part;
        const QByteArray kind(type != nullptr ? type : "");
        QString* named = kind.endsWith("/styles")           ? &styles
                         : kind.endsWith("/sharedStrings")  ? &sharedStrings
                         : kind.endsWith("/officeDocument") ? &mainPart
                                                            : nullptr;
        if (named != nullptr && named->isEmpty())
            *named = part;
        if (kind.endsWith("/worksheet") && !m_package.zip.contains(part.toStdString()))
            fail(m_package.damaged(QStringLiteral("活頁簿缺少 %1").arg(partText(part))));
    }
    void end(const char*) override {}
    void text(const char*, int) override {}

private:
    const Package& m_package;
    QString m_part; // the relationships' own part
    QString m_folder;
    QString m_id;
};

// The text of a rich text (a shared string's si, an inline string's is): its runs' t elements, the phonetic runs
// (rPh), which give a reading of the text, left out.
class RunText
{
public:
    void start(const char* local)
    {
        if (std::strcmp(local, "rPh") == 0)
            ++m_phonetic;
        else if (std::strcmp(local, "t") == 0 && m_phonetic == 0)
            m_inText = true;
    }
    void end(const char* local)
    {
        if (std::strcmp(local, "rPh") == 0)
            --m_phonetic;
        else if (std::strcmp(local, "t") == 0)
            m_inText = false;
    }
    bool inText() const { return m_inText; }
    void reset() { *this = RunText(); }

private:
    int m_phonetic = 0;
    bool m_inText = false;
};

// Whether XML holds the character of a UTF-16 code on its own: tab, line feed, carriage return and the
// characters from the space on, no surrogate half, no U+FFFE or U+FFFF.
bool xmlHoldsAlone(int code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code < 0xD800) ||
           (code >= 0xE000 && code <= 0xFFFD);
}

// A string's text with its escapes decoded: "_xHHHH_" is the character of that UTF-16 code ("_x000D_" a carriage
// return, two escapes of a surrogate pair one character), and "_x005F_" the underscore that keeps a written
// "_x000D_" as it is. An escape of a character XML cannot hold (U+0000 and the other controls, a lone surrogate
// half, U+FFFE, U+FFFF) is no character a text may carry: it stays as written.
QString unescaped(const QString& text)
{
    if (!text.contains(u"_x"))
        return text;
    QString decoded;
    decoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int code = escapeAt(text, i);
        const int low = QChar::isHighSurrogate(char32_t(std::max(code, 0))) ? escapeAt(text, i + 7) : -1;
        if (low >= 0 && QChar::isLowSurrogate(char32_t(low))) {
            decoded += QChar(char16_t(code));
            decoded += QChar(char16_t(low));
            i += 13;
        } else if (code >= 0) {
            decoded += xmlHoldsAlone(code) ? QString(QChar(char16_t(code))) : text.mid(i, 7);
            i += 6;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// A cell's text as written may hold escapes of seven characters for each one it holds: more than this is
// refused as it is gathered, and the text itself is held to kSheetCellCharacters once decoded.
constexpr long long kMostWrittenCellCharacters = 7LL * kSheetCellCharacters;

// The characters of a text as a cell counts them: a surrogate pair is one.
long long cellCharacters(QStringView text)
{
    return text.size() - std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); });
}

QString cellTooLongText()
{
    return QStringLiteral("文字超過儲存格的 %1 字").arg(kSheetCellCharacters);
}

// The shared strings part: each si's text. Held as one run of UTF-8 and where each string ends: a list of strings
// would cost 24 bytes a string before any text, 400 MB at the count allowed. A string is made once, when a kept
// cell first names it, whatever its length, and every cell that names it shares it.
class SharedStringsHandler : public XmlHandler
{
public:
    explicit SharedStringsHandler(ReadBudget& budget) : XmlHandler(true), m_budget(budget) {}

    qsizetype count() const { return qsizetype(m_ends.size()); }
    // The string, made on the first call; false when making it passes the memory bound.
    bool at(qsizetype index, QString& text)
    {
        const auto [made, added] = m_made.try_emplace(uint32_t(index));
        if (added) {
            const qsizetype begin = index > 0 ? qsizetype(m_ends[size_t(index) - 1]) : 0;
            made->second =
                unescaped(QString::fromUtf8(m_pool.constData() + begin, qsizetype(m_ends[size_t(index)]) - begin));
            made->second.squeeze();
            constexpr long long kEntryBytes = 64; // the cache's node and bucket
            if (!m_budget.holdMore(kEntryBytes + ReadBudget::stringBytes(made->second.capacity())))
                return false;
        }
        text = made->second;
        return true;
    }

    void start(const char* name, const char**) override
    {
        const char* local = localName(name);
        if (std::strcmp(local, "si") == 0) {
            m_pool.truncate(m_ends.empty() ? 0 : qsizetype(m_ends.back())); // no text from outside an si
            m_runs.reset();
            m_characters = 0;
        } else {
            m_runs.start(local);
        }
    }
    void end(const char* name) override
    {
        const char* local = localName(name);
        if (std::strcmp(local, "si") == 0) {
            if (count() >= kSheetReadSharedStrings)
                return fail(QStringLiteral("工作表太大: 超過 %1 個共用字串").arg(kSheetReadSharedStrings));
            if (m_characters > kSheetCellCharacters && !fitsACell())
                return;
            m_ends.push_back(uint32_t(m_pool.size())); // the text bound keeps the run under 4 GB
            if (!m_budget.hold(m_endsCounted, 4 * (long long)m_ends.capacity()))
                fail(ReadBudget::memoryRefusal());
        } else {
            m_runs.end(local);
        }
    }
    void text(const char* data, int length) override
    {
        if (!m_runs.inText())
            return;
        const long long characters = ReadBudget::characters(data, length);
        m_characters += characters;
        if (m_characters > kMostWrittenCellCharacters)
            return damage(tooLongText());
        if (!m_budget.takeCharacters(characters))
            return fail(ReadBudget::refusal());
        m_pool.append(data, length);
        if (!m_budget.hold(m_poolCounted, m_pool.capacity()))
            fail(ReadBudget::memoryRefusal());
    }

private:
    QString tooLongText() const { return QStringLiteral("的共用字串 %1 ").arg(count()) + cellTooLongText(); }
    // Whether the si being read, decoded, fits a cell; damage when it does not.
    bool fitsACell()
    {
        const qsizetype begin = m_ends.empty() ? 0 : qsizetype(m_ends.back());
        if (cellCharacters(unescaped(QString::fromUtf8(m_pool.constData() + begin, m_pool.size() - begin))) <=
            kSheetCellCharacters)
            return true;
        damage(tooLongText());
        return false;
    }

    ReadBudget& m_budget;
    QByteArray m_pool;
    long long m_characters = 0; // of the si being read, as written
    std::vector<uint32_t> m_ends;
    std::unordered_map<uint32_t, QString> m_made;
    long long m_poolCounted = 0;
    long long m_endsCounted = 0;
    RunText m_runs;
};

// A reference, type or index as a damaged file may hold it, cut for a message.
QString shownText(const char* text)
{
    const QString shown = QString::fromUtf8(text);
    return shown.size() > 24 ? shown.left(24) + QStringLiteral("…") : shown;
}

// What a number under a cell style means.
enum class NumberKind { number, date, dateTime, time };

// The built-in number formats that show dates or times (the East Asian ones as a Taiwanese spreadsheet program
// gives them).
NumberKind builtInKind(int id)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58))
        return NumberKind::date;
    if (id == 22)
        return NumberKind::dateTime;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47))
        return NumberKind::time;
    return NumberKind::number;
}

// A custom format code's first section with what shows no date letter taken out: quoted texts, escaped and
// spacing characters, bracketed colours, locales and conditions (an elapsed time such as [h] is kept), and the
// AM/PM markers. Views, never copies: each character is looked at a bounded number of times.
QString dateLetters(QStringView code)
{
    const auto startsWith = [&](qsizetype i, QLatin1StringView marker) {
        return code.mid(i, marker.size()).compare(marker, Qt::CaseInsensitive) == 0;
    };
    QString letters;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u';')
            break;
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            i = close < 0 ? code.size() : close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            const QStringView inside = code.mid(i + 1, close < 0 ? -1 : close - i - 1);
            const QChar first = inside.isEmpty() ? QChar() : inside[0].toLower();
            if (!inside.isEmpty() && QStringLiteral("hms").contains(first) &&
                std::all_of(inside.begin(), inside.end(), [&](QChar l) { return l.toLower() == first; }))
                letters += QString(inside.size(), first);
            i = close < 0 ? code.size() : close;
        } else if (startsWith(i, QLatin1StringView("AM/PM"))) {
            i += 4;
        } else if (startsWith(i, QLatin1StringView("A/P"))) {
            i += 2;
        } else if ((c == u'e' || c == u'E') && i + 1 < code.size() && (code[i + 1] == u'+' || code[i + 1] == u'-')) {
            ++i; // a scientific exponent
        } else {
            letters += c.toLower();
        }
    }
    return letters;
}

// A custom format is a date when it is made of date letters (y, d, e the era year, or m without hours or seconds)
// and a time when it holds h or s.
NumberKind customKind(const QString& code)
{
    if (code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return NumberKind::number;
    const QString letters = dateLetters(code);
    const bool time = letters.contains(u'h') || letters.contains(u's');
    const bool date =
        letters.contains(u'y') || letters.contains(u'd') || letters.contains(u'e') || (letters.contains(u'm') && !time);
    if (date)
        return time ? NumberKind::dateTime : NumberKind::date;
    return time ? NumberKind::time : NumberKind::number;
}

// The longest number format code a workbook holds, in characters.
constexpr long long kLongestFormatCode = 255;

// xl/styles.xml: what a number means under each cell style (cellXfs, by index). Only the styleSheet's own lists
// count: a numFmt of numFmts, an xf of cellXfs; one elsewhere (a conditional format's in dxfs) formats no cell.
class StylesHandler : public XmlHandler
{
public:
    StylesHandler() : XmlHandler(true) {}
    std::vector<NumberKind> kinds;

    void start(const char* name, const char** attributes) override
    {
        const char* local = localName(name);
        ++m_depth;
        if (std::strcmp(local, "numFmt") == 0 && !takeFormatCode(attributes))
            return;
        if (m_depth == 1) {
            m_inStyleSheet = std::strcmp(local, "styleSheet") == 0;
        } else if (m_depth == 2 && m_inStyleSheet) {
            m_list = std::strcmp(local, "numFmts") == 0   ? List::numberFormats
                     : std::strcmp(local, "cellXfs") == 0 ? List::cellFormats
                                                          : List::none;
        } else if (m_depth == 3 && m_list != List::none) {
            takeListEntry(local, attributes);
        }
    }
    void end(const char*) override
    {
        if (m_depth-- == 2)
            m_list = List::none;
        if (m_depth == 0 && m_inStyleSheet)
            for (int id : m_formats) {
                const auto custom = m_custom.find(id);
                kinds.push_back(custom != m_custom.end() ? custom->second : builtInKind(id));
            }
    }
    void text(const char*, int) override {}

private:
    enum class List { none, numberFormats, cellFormats };

    // A format code over its bound is damage wherever it stands; false then.
    bool takeFormatCode(const char** attributes)
    {
        const char* code = own(attributes, "formatCode");
        if (code == nullptr || ReadBudget::characters(code, qsizetype(std::strlen(code))) <= kLongestFormatCode)
            return true;
        const char* id = own(attributes, "numFmtId");
        damage(
            QStringLiteral("的數字格式 %1 超過 %2 字").arg(shownText(id != nullptr ? id : "")).arg(kLongestFormatCode));
        return false;
    }
    void takeListEntry(const char* local, const char** attributes)
    {
        const bool format = m_list == List::numberFormats && std::strcmp(local, "numFmt") == 0;
        const bool style = m_list == List::cellFormats && std::strcmp(local, "xf") == 0;
        if (!format && !style)
            return;
        if (++m_count > kSheetReadStyles)
            return fail(QStringLiteral("工作表太大: 超過 %1 個儲存格樣式").arg(kSheetReadStyles));
        const char* id = own(attributes, "numFmtId");
        if (style) {
            m_formats.push_back(id != nullptr ? std::atoi(id) : 0);
        } else if (const char* code = own(attributes, "formatCode"); id != nullptr && code != nullptr) {
            m_custom[std::atoi(id)] = customKind(QString::fromUtf8(code));
        }
    }

    std::map<int, NumberKind> m_custom;
    std::vector<int> m_formats;
    long long m_count = 0; // number formats and cell styles, bounded
    int m_depth = 0;
    bool m_inStyleSheet = false;
    List m_list = List::none;
};

// A day number (with its time as the fraction) as the .xls reader gives dates; empty when it is no day a
// calendar shows (before the first day, 1900-02-29 that never was, after 9999-12-31).
QString serialText(double serial, NumberKind kind, bool date1904)
{
    if (!(serial >= 0 && serial < 2958466))
        return QString();
    const long long seconds = std::llround(serial * 86400);
    long long day = seconds / 86400;
    const QTime time = QTime(0, 0).addSecs(int(seconds % 86400));
    if (kind == NumberKind::time)
        return time.toString(QStringLiteral("HH:mm:ss"));
    QDate base(1899, 12, 30);
    if (date1904)
        base = QDate(1904, 1, 1);
    else if (day == 0 || day == 60)
        return QString();
    else if (day < 60)
        base = QDate(1899, 12, 31); // the 1900 system counts a 29 February that never was
    const QString date = base.addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
    return kind == NumberKind::date ? date : date + time.toString(QStringLiteral(" HH:mm:ss"));
}

QString columnLetters(int col)
{
    QString letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters;
}

enum class Reference { ok, bad, outside };

// A row number from 1: 1 to kSheetMaxRows is ok.
Reference parseRowNumber(const char* p, const char** end, int& row)
{
    long long r = 0;
    const char* start = p;
    for (; *p >= '0' && *p <= '9'; ++p)
        r = std::min<long long>(r * 10 + (*p - '0'), kSheetMaxRows + 1LL);
    *end = p;
    if (p == start || r == 0)
        return Reference::bad;
    if (r > kSheetMaxRows)
        return Reference::outside;
    row = int(r) - 1;
    return Reference::ok;
}

// "AB12" -> column 27 (from 0) and row 11 (from 0).
Reference parseReference(const char* reference, int& col, int& row)
{
    long long c = 0;
    const char* p = reference;
    for (; (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'); ++p)
        c = std::min<long long>(c * 26 + ((*p & ~0x20) - 'A' + 1), kSheetMaxCols + 1LL);
    if (c == 0)
        return Reference::bad;
    int r = 0;
    const Reference rowRead = parseRowNumber(p, &p, r);
    if (rowRead == Reference::bad || *p != '\0')
        return Reference::bad;
    if (rowRead == Reference::outside || c > kSheetMaxCols)
        return Reference::outside;
    col = int(c) - 1;
    row = r;
    return Reference::ok;
}

QString outsideMessage(const QString& reference)
{
    return QStringLiteral("儲存格 %1 超出工作表的範圍 (A1 至 XFD1048576)").arg(reference);
}

// The cell types a workbook holds: boolean, date, error, inline string, number, shared string, formula string.
bool knownCellType(const std::string& type)
{
    static const char* const known[] = {"b", "d", "e", "inlineStr", "n", "s", "str"};
    return std::find(std::begin(known), std::end(known), type) != std::end(known);
}

// A number as spreadsheet programs show it in the general format: rounded to 15 significant digits (19.9 * 1.5,
// stored as 29.849999999999998, shows 29.85), then the shortest decimal text of that, without an exponent: a
// barcode kept as a number comes back as "4710000000001", never "4.71e+12". Only magnitudes no one types in full
// keep one.
QString numberText(double exact)
{
    const double value = QString::number(exact, 'g', 15).toDouble();
    if (!std::isfinite(value) && std::isfinite(exact)) // rounded past the largest double: its 15 digits as they stand
        return QString::number(exact, 'g', 15).toUpper();
    if (value == 0)
        return QStringLiteral("0"); // -0 too
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-9 && magnitude < 1e21)
        return QString::number(value, 'f', QLocale::FloatingPointShortest);
    return QString::number(value, 'g', QLocale::FloatingPointShortest).toUpper();
}

// The day number of date in the workbook's date system (the 1900 system counts a 29 February that never was).
long long serialDay(QDate date, bool date1904)
{
    if (date1904)
        return QDate(1904, 1, 1).daysTo(date);
    const long long day = QDate(1899, 12, 30).daysTo(date);
    return day < 61 ? day - 1 : day;
}

// Whether text is an ISO 8601 zone designator: "Z", "+08:00", "-0500", "+08".
bool isZone(const QString& text)
{
    static const QRegularExpression zone(QStringLiteral("^(Z|[+-][0-9]{2}(:?[0-9]{2})?)$"));
    return zone.match(text).hasMatch();
}

// A date cell's ISO 8601 text ("2021-01-01T08:30:00Z") as a number of the same moment under a date format reads
// (serialText): the date, with the time when it is not midnight, or the time alone, to the second; a zone left
// out, "24:00:00" the next day's midnight. Empty when it is no such text or a day the serial path gives no date.
QString dateCellText(const QString& written, bool date1904)
{
    QString iso = written.trimmed();
    QDate date;
    if (iso.size() >= 10 && iso[4] == u'-') {
        date = QDate::fromString(iso.left(10), Qt::ISODate);
        if (!date.isValid())
            return QString();
        if (iso.size() > 10 && iso[10] == u'T')
            iso = iso.mid(11);
        else if (iso.size() == 10 || isZone(iso.mid(10)))
            iso.clear();
        else
            return QString();
    }
    int seconds = 0;
    if (!iso.isEmpty()) { // the time as written, its zone left out
        if (iso.endsWith(u'Z'))
            iso.chop(1);
        else if (const qsizetype zone = std::max(iso.lastIndexOf(u'+'), iso.lastIndexOf(u'-')); zone > 0)
            iso.truncate(zone);
        static const QRegularExpression midnight(QStringLiteral("^24:00(:00(\\.0+)?)?$"));
        const QTime time = QTime::fromString(iso, Qt::ISODateWithMs);
        if (midnight.match(iso).hasMatch())
            seconds = 86400;
        else if (time.isValid())
            seconds = (time.msecsSinceStartOfDay() + 500) / 1000;
        else
            return QString();
    }
    if (!date.isValid())
        return serialText(seconds / 86400.0, NumberKind::time, date1904);
    return serialText(double(serialDay(date, date1904)) + seconds / 86400.0,
                      seconds % 86400 == 0 ? NumberKind::date : NumberKind::dateTime, date1904);
}

// A worksheet's cells as texts; shared strings by index, inline strings by their runs, numbers as their shortest
// text or, under a date style, as dates. Keeps the cells left of columns, no more than kSheetReadCells, and counts
// what they hold against the bounds.
class SheetHandler : public XmlHandler
{
public:
    SheetHandler(SharedStringsHandler& shared, const StylesHandler& styles, bool date1904, int columns,
                 ReadBudget& budget)
        : XmlHandler(true), m_shared(shared), m_styles(styles), m_date1904(date1904), m_columns(columns),
          m_budget(budget)
    {}
    // The rows read, the last kept now (a failure when that passes a bound).
    std::vector<QStringList> takeRows()
    {
        closeRow();
        return std::move(rows);
    }

    void start(const char* name, const char** attributes) override
    {
        const char* local = localName(name);
        if (std::strcmp(local, "row") == 0) {
            startRow(own(attributes, "r"));
            m_keptRow = {eventStart};
        } else if (std::strcmp(local, "c") == 0) {
            m_cellStart = eventStart;
            startCell(attributes);
        } else if (std::strcmp(local, "v") == 0) {
            m_inValue = m_hasValue = true;
        } else if (std::strcmp(local, "f") == 0) {
            m_hasFormula = m_inFormula = true;
        } else if (m_type == "inlineStr") {
            m_runs.start(local);
        }
    }
    void end(const char* name) override
    {
        const char* local = localName(name);
        if (std::strcmp(local, "v") == 0)
            m_inValue = false;
        else if (std::strcmp(local, "f") == 0)
            m_inFormula = false;
        else if (std::strcmp(local, "c") == 0 && m_cellRow >= 0 && m_col < m_columns)
            placeCell(), creditCell();
        else if (std::strcmp(local, "row") == 0)
            creditRow();
        else if (std::strcmp(local, "sheetData") == 0)
            closeRow();
        else
            m_runs.end(local);
    }
    void text(const char* data, int length) override
    {
        if (m_inFormula && m_cellRow >= 0 && m_col < m_columns)
            m_formulaBytes += length;
        if (!(m_inValue || m_runs.inText()) || m_cellRow < 0 || m_col >= m_columns)
            return; // a cell not kept is not held
        const long long characters = ReadBudget::characters(data, length);
        m_valueCharacters += characters;
        if (m_valueCharacters > (mayEscape() ? kMostWrittenCellCharacters : kSheetCellCharacters))
            return fail(sheetTextTooLong(m_cellRow + 1, m_col));
        if (m_type != "s" && !m_budget.takeCharacters(characters)) // a shared string's index is not handed on
            return fail(ReadBudget::refusal());
        m_value.append(data, length);
        if (!m_budget.hold(m_valueCounted, m_value.capacity()))
            fail(ReadBudget::memoryRefusal());
    }

    long long keptBytes() const override { return m_keptBytes; }

private:
    // What a kept cell's XML may take beside its value and formula, and what its row's may beside its cells:
    // spreadsheet programs write some 40 and 150 bytes. A formula's text counts up to the format's 8,192 characters.
    static constexpr long long kCellAllowance = 256;
    static constexpr long long kRowAllowance = 1024;
    static constexpr long long kFormulaAllowance = 3 * 8192;
    struct KeptRow
    {
        long long start = 0;     // where the row's start tag starts
        long long cellBytes = 0; // the bytes of its kept cells
        long long credited = 0;  // of them, what their allowances take
        bool kept = false;       // it holds a cell in a kept column
    };
    // A kept cell's bytes, within its allowance, count as kept once its row ends.
    void creditCell()
    {
        const long long bytes = eventEnd - m_cellStart;
        m_keptRow.cellBytes += bytes;
        m_keptRow.credited +=
            std::min(bytes, kCellAllowance + (long long)m_value.size() + std::min(m_formulaBytes, kFormulaAllowance));
        m_keptRow.kept = true;
        m_formulaBytes = 0;
    }
    // A row that held a kept cell: its own tags and spaces within its allowance, and its kept cells' credit. The
    // kept XML is bounded too, as the cells are: past kSheetReadKeptXml the sheet is too large.
    void creditRow()
    {
        if (!m_keptRow.kept)
            return;
        m_keptBytes += std::min(eventEnd - m_keptRow.start - m_keptRow.cellBytes, kRowAllowance) + m_keptRow.credited;
        m_keptRow = {};
        if (m_keptBytes > kSheetReadKeptXml)
            fail(QStringLiteral("工作表太大: 讀取的儲存格超過 %1 MB 的 XML").arg(kSheetReadKeptXml >> 20));
    }
    // Strings may hold escapes ("_x000D_"); other cells are written as they read.
    bool mayEscape() const { return m_type == "inlineStr" || m_type == "str"; }
    void startRow(const char* r)
    {
        m_col = -1;
        if (r == nullptr) {
            if (m_row + 1 >= kSheetMaxRows)
                return fail(QStringLiteral("第 %1 列超出工作表的範圍 (1 至 %2)").arg(m_row + 2).arg(kSheetMaxRows));
            ++m_row;
            return;
        }
        const int before = m_row;
        const char* end = nullptr;
        const Reference read = parseRowNumber(r, &end, m_row);
        if (read == Reference::bad || *end != '\0')
            fail(QStringLiteral("列號 '%1' 不正確").arg(shownText(r)));
        else if (read == Reference::outside)
            fail(QStringLiteral("第 %1 列超出工作表的範圍 (1 至 %2)").arg(shownText(r)).arg(kSheetMaxRows));
        else if (m_row <= before)
            takeRewrite();
    }
    // Counts a row met again or a kept cell written again (or out of order) against kSheetReadRewrites: a sheet
    // written in order has none, and each costs the reader a row's work.
    void takeRewrite()
    {
        if (++m_rewrites > kSheetReadRewrites)
            damage(QStringLiteral("有超過 %1 個重複或順序顛倒的列與儲存格").arg(kSheetReadRewrites));
    }
    void startCell(const char** attributes)
    {
        m_cellRow = -1;
        m_value.truncate(0); // its block kept for the next cell
        m_budget.hold(m_valueCounted, m_value.capacity());
        m_runs.reset();
        m_valueCharacters = 0;
        m_hasValue = m_hasFormula = false;
        const char* type = own(attributes, "t");
        m_type = type != nullptr ? type : "n";
        const char* style = own(attributes, "s");
        m_style = style != nullptr ? std::atoi(style) : 0;
        const char* r = own(attributes, "r");
        int col = m_col + 1;
        int row = std::max(m_row, 0);
        if (r == nullptr) {
            if (col >= kSheetMaxCols)
                return fail(outsideMessage(columnLetters(col) + QString::number(row + 1)));
        } else if (const Reference read = parseReference(r, col, row); read == Reference::bad) {
            return fail(QStringLiteral("儲存格參照 '%1' 不正確").arg(shownText(r)));
        } else if (read == Reference::outside) {
            return fail(outsideMessage(shownText(r)));
        }
        m_col = col;
        m_cellRow = row;
        if (col >= m_columns)
            return;
        if (row < m_lastKept.first || (row == m_lastKept.first && col <= m_lastKept.second))
            takeRewrite();
        m_lastKept = {row, col};
        if (!countCells(1))
            return;
        if (!knownCellType(m_type))
            fail(sheetCellName(row + 1, col) + QStringLiteral("不明的儲存格類型 '%1'").arg(shownText(type)));
    }
    // The shared string the cell names, counted against the text bound for every cell that names it; a bad cell
    // fails.
    QString sharedText()
    {
        bool number = false;
        const qlonglong index = QByteArrayView(m_value).trimmed().toLongLong(&number);
        QString text;
        if (!number || index < 0 || index >= m_shared.count()) {
            fail(sheetCellName(m_cellRow + 1, m_col) +
                 QStringLiteral("共用字串 %1 不存在").arg(shownText(m_value.constData())));
        } else if (!m_shared.at(qsizetype(index), text)) {
            fail(ReadBudget::memoryRefusal());
        } else if (!m_budget.takeCharacters(text.size())) {
            fail(ReadBudget::refusal());
        }
        return text;
    }
    // A number cell's text: a date under a date style, else the number's shortest text.
    QString numberCellText()
    {
        bool number = false;
        const double value = QByteArrayView(m_value).trimmed().toDouble(&number);
        if (!number || !std::isfinite(value))
            return QString::fromUtf8(m_value);
        const NumberKind kind = m_style >= 0 && std::size_t(m_style) < m_styles.kinds.size()
                                    ? m_styles.kinds[std::size_t(m_style)]
                                    : NumberKind::number;
        const QString date = kind == NumberKind::number ? QString() : serialText(value, kind, m_date1904);
        if (date.isEmpty() && sheetNumberRounded(value)) {
            exactNumbers.push_back({m_cellRow, m_col, value});
            if (!m_budget.hold(m_exactCounted, (long long)(exactNumbers.capacity() * sizeof(SheetExactNumber))))
                fail(ReadBudget::memoryRefusal());
        }
        return date.isEmpty() ? numberText(value) : date;
    }
    void placeCell()
    {
        if (m_hasFormula && !m_hasValue)
            return fail(sheetFormulaWithoutResult(m_cellRow + 1, m_col));
        if (m_value.isEmpty())
            return;
        if (m_type == "s") {
            const QString text = sharedText();
            return place(text, false);
        }
        QString text = QString::fromUtf8(m_value);
        if (mayEscape()) {
            text = unescaped(text);
            if (m_valueCharacters > kSheetCellCharacters && cellCharacters(text) > kSheetCellCharacters)
                return fail(sheetTextTooLong(m_cellRow + 1, m_col));
        } else if (m_type == "n") {
            text = numberCellText();
        } else if (m_type == "d") {
            const QString date = dateCellText(text, m_date1904);
            text = date.isEmpty() ? text : date;
        }
        place(text, true);
    }
    // Places the cell's text; one made for this cell and equal to the last text of its column shares that one.
    void place(QString text, bool made)
    {
        if (text.isEmpty() || !failure().isEmpty())
            return;
        if (m_lastOfColumn.size() <= std::size_t(m_col))
            m_lastOfColumn.resize(std::size_t(m_col) + 1);
        QString& last = m_lastOfColumn[std::size_t(m_col)];
        if (made && text == last) {
            text = last;
        } else if (made) {
            text.squeeze();
            if (!m_budget.holdMore(ReadBudget::stringBytes(text.capacity())))
                return fail(ReadBudget::memoryRefusal());
            last = text;
        }
        if (m_cellRow != m_openRow)
            openRow(m_cellRow);
        if (m_col >= m_open.size()) {
            m_held += m_col + 1 - m_open.size();
            if (m_held > kSheetReadCells)
                return fail(tooManyCells());
            m_open.resize(m_col + 1);
            if (!m_budget.hold(m_openCounted, listBytes(m_open)))
                return fail(ReadBudget::memoryRefusal());
        }
        m_open[m_col] = text;
    }
    static QString tooManyCells() { return QStringLiteral("工作表有太多儲存格: 超過 %1 個").arg(kSheetReadCells); }
    // Counts cells parsed in the kept columns, a cell written over and the cells of a row opened again included,
    // so that no file makes the reader handle more cells than a sheet holds; false (failed) past the bound.
    bool countCells(long long cells)
    {
        m_parsed += cells;
        if (m_parsed > kSheetReadCells)
            fail(tooManyCells());
        return m_parsed <= kSheetReadCells;
    }
    // A row's cells, held: the list's block.
    static long long listBytes(const QStringList& cells)
    {
        return cells.capacity() == 0 ? 0 : 32 + (long long)(cells.capacity() * sizeof(QString));
    }
    // A row is read into one list that keeps its block from row to row, and kept in a list of its exact size: a
    // list grown cell by cell holds more than its cells need. A row met again is opened with its cells.
    void openRow(int row)
    {
        closeRow();
        m_openRow = row;
        if (std::size_t(row) < rows.size() && !rows[std::size_t(row)].isEmpty()) {
            m_budget.holdMore(-listBytes(rows[std::size_t(row)]));
            m_open = std::exchange(rows[std::size_t(row)], QStringList());
            m_budget.hold(m_openCounted, listBytes(m_open));
            countCells(m_open.size());
        }
    }
    void closeRow()
    {
        if (m_open.isEmpty())
            return;
        if (rows.size() <= std::size_t(m_openRow)) {
            rows.resize(std::size_t(m_openRow) + 1);
            if (!m_budget.hold(m_rowsCounted, (long long)(rows.capacity() * sizeof(QStringList))))
                return fail(ReadBudget::memoryRefusal());
        }
        QStringList& kept = rows[std::size_t(m_openRow)];
        kept = QStringList(m_open.cbegin(), m_open.cend());
        m_open.clear();
        if (!m_budget.holdMore(listBytes(kept)))
            fail(ReadBudget::memoryRefusal());
    }

    std::vector<QStringList> rows;

public:
    std::vector<SheetExactNumber> exactNumbers; // the number cells whose texts round them

private:
    long long m_exactCounted = 0;
    SharedStringsHandler& m_shared;
    const StylesHandler& m_styles;
    bool m_date1904;
    int m_columns;
    ReadBudget& m_budget;
    long long m_held = 0;   // cells held, the empty ones before a row's last included
    long long m_parsed = 0; // cells parsed in the kept columns
    long long m_rewrites = 0;
    std::pair<int, int> m_lastKept{-1, -1}; // row and column of the last cell started in a kept column
    long long m_valueCharacters = 0;        // of the cell being read, as written
    bool m_hasValue = false;                // the cell has a v, a formula's stored result among them
    bool m_hasFormula = false;
    long long m_valueCounted = 0;
    long long m_rowsCounted = 0;
    int m_row = -1;
    int m_col = -1;
    int m_cellRow = 0;
    int m_openRow = -1;
    QStringList m_open; // the cells of row m_openRow, not yet kept
    long long m_openCounted = 0;
    int m_style = 0;
    std::string m_type;
    QByteArray m_value;
    bool m_inValue = false;
    RunText m_runs;
    std::vector<QString> m_lastOfColumn; // the last text made in each kept column
    KeptRow m_keptRow;                   // the row being read
    long long m_cellStart = 0;           // where the cell being read starts
    long long m_formulaBytes = 0;        // of the kept cell being read
    bool m_inFormula = false;
    long long m_keptBytes = 0; // the sheet's XML that yielded kept cells, within the allowances
};

struct WorkbookParts
{
    QString sheet;
    QString sharedStrings; // empty when the workbook has none
    QString styles;        // empty when the workbook has none
    bool date1904 = false;
};

// The main part, as the package's relationships name it; a package without them is taken to hold it where
// spreadsheet programs put it.
QString mainPart(const Package& package, QString& reason)
{
    const QString packageRelations = QStringLiteral("_rels/.rels");
    const QString usual = QStringLiteral("xl/workbook.xml");
    if (!package.zip.contains(packageRelations.toStdString()))
        return usual;
    RelationsHandler relations(package, QString(), QString());
    reason = parseEntry(package, packageRelations, relations);
    return relations.mainPart.isEmpty() ? usual : relations.mainPart;
}

// The first sheet's part in the package and the shared-strings and styles parts, as the main part and its
// relationships name them. Each part named must be there: a named part that is missing is damage.
WorkbookParts workbookParts(const Package& package, QString& reason)
{
    const QString main = mainPart(package, reason);
    if (!reason.isEmpty())
        return {};
    WorkbookHandler workbook;
    reason = parseEntry(package, main, workbook);
    if (!reason.isEmpty())
        return {};
    RelationsHandler relations(package, main, workbook.firstSheetId);
    reason = parseEntry(package, relationshipsOf(main), relations);
    if (!reason.isEmpty())
        return {};
    if (relations.target.isEmpty()) {
        reason = package.damaged(QStringLiteral("活頁簿沒有工作表"));
        return {};
    }
    for (const QString& named : {relations.target, relations.sharedStrings, relations.styles})
        if (!named.isEmpty() && !package.zip.contains(named.toStdString())) {
            reason = package.damaged(QStringLiteral("活頁簿缺少 %1").arg(partText(named)));
            return {};
        }
    // A package whose relationships name no shared strings may still hold them under their usual name.
    QString sharedStrings = relations.sharedStrings;
    if (const QString usual =
            (folderOf(main).isEmpty() ? QString() : folderOf(main) + u'/') + QStringLiteral("sharedStrings.xml");
        sharedStrings.isEmpty() && package.zip.contains(usual.toStdString()))
        sharedStrings = usual;
    return {relations.target, sharedStrings, relations.styles, workbook.date1904};
}

// A reader's boundary: memory running out on a huge or hostile file refuses it, the text made once what was read
// has been let go.
template <class Read> SheetReadResult refusedWhenMemoryRunsOut(Read read)
{
    try {
        return read();
    } catch (const std::bad_alloc&) {
    }
    return {{}, sheetMemoryText()};
}

SheetReadResult readXlsxParts(int fd, const QString& fileName, int columns)
{
    SheetReadResult result;
    Package package;
    package.fileName = fileName;
    if (const ZipOpenResult opened = package.zip.open(fd); !opened) {
        result.error = zipOpenRefusal(opened, fileName, sheetNotWorkbookText());
        return result;
    }
    // A zip with none of the package's content types, its relationships and the main part where spreadsheet
    // programs put it is no workbook (an .ods, a folder packed); a workbook missing some of them is read as before.
    if (!package.zip.contains("[Content_Types].xml") && !package.zip.contains("_rels/.rels") &&
        !package.zip.contains("xl/workbook.xml")) {
        result.error = sheetNotWorkbookText();
        return result;
    }
    const WorkbookParts parts = workbookParts(package, result.error);
    if (!result.error.isEmpty())
        return result;
    ReadBudget budget;
    SharedStringsHandler shared(budget);
    StylesHandler styles;
    if (!parts.sharedStrings.isEmpty())
        result.error = parseEntry(package, parts.sharedStrings, shared);
    if (result.error.isEmpty() && !parts.styles.isEmpty())
        result.error = parseEntry(package, parts.styles, styles);
    if (!result.error.isEmpty())
        return result;
    SheetHandler sheet(shared, styles, parts.date1904, columns, budget);
    result.error = parseEntry(package, parts.sheet, sheet);
    if (result.error.isEmpty()) {
        result.rows = sheet.takeRows();
        result.exactNumbers = std::move(sheet.exactNumbers);
        sortExactNumbers(result.exactNumbers);
    }
    if (result.error.isEmpty() && !sheet.failure().isEmpty()) { // keeping the last row passed a bound
        result.error = sheet.failure();
        result.rows.clear();
        result.exactNumbers.clear();
    }
    return result;
}

SheetReadResult readXlsx(int fd, const QString& fileName, int columns)
{
    return refusedWhenMemoryRunsOut([&] { return readXlsxParts(fd, fileName, columns); });
}

} // namespace

SheetFeedCount::SheetFeedCount()
{
    installedFeedCount = this;
}

SheetFeedCount::~SheetFeedCount()
{
    installedFeedCount = nullptr;
}

QString sheetNumberText(double value)
{
    return numberText(value);
}

bool sheetNumberRounded(double value)
{
    return std::isfinite(value) && QString::number(value, 'g', 15).toDouble() != value;
}

void sortExactNumbers(std::vector<SheetExactNumber>& numbers)
{
    const auto before = [](const SheetExactNumber& a, const SheetExactNumber& b) {
        return std::pair(a.row, a.col) < std::pair(b.row, b.col);
    };
    std::stable_sort(numbers.begin(), numbers.end(), before);
    // Of the numbers given for one cell, the last.
    std::vector<SheetExactNumber> kept;
    for (const SheetExactNumber& number : numbers) {
        if (!kept.empty() && kept.back().row == number.row && kept.back().col == number.col)
            kept.back() = number;
        else
            kept.push_back(number);
    }
    numbers = std::move(kept);
}

std::optional<double> SheetReadResult::exactNumber(int row, int col) const
{
    const auto found = std::lower_bound(exactNumbers.begin(), exactNumbers.end(), std::pair(row, col),
                                        [](const SheetExactNumber& number, const std::pair<int, int>& place) {
                                            return std::pair(number.row, number.col) < place;
                                        });
    if (found == exactNumbers.end() || found->row != row || found->col != col)
        return std::nullopt;
    return found->value;
}

std::optional<SheetDateKind> sheetFormatKind(int id, const QString& code)
{
    switch (code.isEmpty() ? builtInKind(id) : customKind(code)) {
    case NumberKind::date:
        return SheetDateKind::date;
    case NumberKind::dateTime:
        return SheetDateKind::dateTime;
    case NumberKind::time:
        return SheetDateKind::time;
    case NumberKind::number:
        break;
    }
    return std::nullopt;
}

QString sheetSerialText(double serial, SheetDateKind kind, bool date1904)
{
    const NumberKind number = kind == SheetDateKind::date       ? NumberKind::date
                              : kind == SheetDateKind::dateTime ? NumberKind::dateTime
                                                                : NumberKind::time;
    return serialText(serial, number, date1904);
}

QString sheetCellName(int sheetRow, int col)
{
    return QStringLiteral("第 %1 列 %2 欄: ").arg(sheetRow).arg(columnLetters(col));
}

QString sheetFormulaWithoutResult(int sheetRow, int col)
{
    return sheetCellName(sheetRow, col) + QStringLiteral("公式沒有儲存的結果, 請在試算表程式中計算後存檔");
}

QString sheetNotWorkbookText()
{
    return QStringLiteral("不是活頁簿檔案, 請在試算表程式中另存為 Excel 活頁簿 (.xlsx) 後再匯入");
}

QString sheetTextTooLong(int sheetRow, int col)
{
    return sheetCellName(sheetRow, col) + cellTooLongText();
}

QString sheetPasswordText()
{
    return QStringLiteral("活頁簿設有密碼, 請在試算表程式中移除密碼並存檔後再匯入");
}

QString sheetFormulaTextNotStored(int sheetRow, int col)
{
    return sheetCellName(sheetRow, col) +
           QStringLiteral("公式的文字結果沒有存在檔案中, 請在試算表程式中將活頁簿另存為 .xlsx 後再匯入");
}

FileStatus writeXlsx(const QString& path, const SheetCells& cells)
{
    if (cells.rowCount() > kSheetMaxRows)
        return {QStringLiteral("資料超過工作表的 %1 列, 無法寫入 %2").arg(kSheetMaxRows).arg(path)};
    if (cells.colCount() > kSheetMaxCols)
        return {QStringLiteral("資料超過工作表的 %1 欄, 無法寫入 %2").arg(kSheetMaxCols).arg(path)};
    return replaceFile(path, [&](const QString& temporary) { return writeSheet(path, temporary, cells); });
}

SheetReadResult readSheet(const QString& path, int columns)
{
    QFile file;
    if (const int error = openRegularFile(file, path); error != 0)
        return {{}, systemErrorText(error, path, FileAccess::read), true};
    const QByteArray magic = file.read(4);
    // The readers reach the file checked here, not whatever takes its path meanwhile (a pipe would block them).
    if (magic.startsWith("PK"))
        return readXlsx(file.handle(), QFileInfo(path).fileName(), columns);
    if (magic == QByteArray::fromHex("d0cf11e0"))
        return readXls(file.handle(), QFileInfo(path).fileName(), columns);
    return {{}, sheetNotWorkbookText()};
}
