#include "platform/spreadsheet.h"

#include <QByteArray>
#include <QFile>
#include <QLocale>

#include <cstring>
#include <expat.h>
#include <freexl.h>
#include <map>
#include <memory>
#include <minizip/unzip.h>
#include <xlsxwriter.h>

namespace {

// ---- writing -------------------------------------------------------------------------------------------------

QString writeSheet(const QString& temporary, const SheetCells& cells)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to a temporary file as written: memory stays flat
    const QByteArray name = QFile::encodeName(temporary);
    lxw_workbook* book = workbook_new_opt(name.constData(), &options);
    if (book == nullptr)
        return QStringLiteral("無法建立活頁簿");
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    QString reason;
    for (int row = 0; row < cells.rowCount() && reason.isEmpty(); ++row) {
        for (int col = 0; col < cells.colCount(); ++col) {
            const QString text = cells.cell(col, row);
            if (text.isEmpty())
                continue;
            const lxw_error error =
                worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), text.toUtf8().constData(), nullptr);
            if (error != LXW_NO_ERROR) {
                reason = QString::fromUtf8(lxw_strerror(error));
                break;
            }
        }
    }
    const lxw_error closed = workbook_close(book); // writes the file and frees the workbook
    if (reason.isEmpty() && closed != LXW_NO_ERROR)
        reason = QString::fromUtf8(lxw_strerror(closed));
    return reason;
}

// ---- reading .xlsx ----------------------------------------------------------------------------------------------

const char kRelationshipsNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Element and attribute names arrive as "namespace local" (the parser is namespace-aware with a blank as
// separator); only the local part matters here, except for the relationship id of a sheet.
const char* localName(const char* name)
{
    const char* blank = std::strrchr(name, ' ');
    return blank ? blank + 1 : name;
}

const char* attribute(const char** attributes, const char* wanted)
{
    for (int i = 0; attributes[i] != nullptr; i += 2)
        if (std::strcmp(localName(attributes[i]), wanted) == 0)
            return attributes[i + 1];
    return nullptr;
}

// One XML document of the package read by a handler; the package's entries are streamed through expat.
class XmlHandler
{
public:
    virtual ~XmlHandler() = default;
    virtual void start(const char* name, const char** attributes) = 0;
    virtual void end(const char* name) = 0;
    virtual void text(const char* data, int length) = 0;
};

struct Package
{
    unzFile zip = nullptr;
    ~Package()
    {
        if (zip != nullptr)
            unzClose(zip);
    }
};

// Empty text for success.
QString parseEntry(unzFile zip, const QString& entry, XmlHandler& handler)
{
    if (unzLocateFile(zip, entry.toUtf8().constData(), 0) != UNZ_OK)
        return QStringLiteral("活頁簿缺少 %1").arg(entry);
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return QStringLiteral("無法讀取 %1").arg(entry);
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreateNS("UTF-8", ' '), XML_ParserFree);
    XML_SetUserData(parser.get(), &handler);
    XML_SetElementHandler(
        parser.get(),
        [](void* h, const XML_Char* name, const XML_Char** attributes) {
            static_cast<XmlHandler*>(h)->start(name, attributes);
        },
        [](void* h, const XML_Char* name) { static_cast<XmlHandler*>(h)->end(name); });
    XML_SetCharacterDataHandler(parser.get(), [](void* h, const XML_Char* data, int length) {
        static_cast<XmlHandler*>(h)->text(data, length);
    });
    QString reason;
    char buffer[65536];
    for (;;) {
        const int read = unzReadCurrentFile(zip, buffer, sizeof buffer);
        if (read < 0) {
            reason = QStringLiteral("無法讀取 %1").arg(entry);
            break;
        }
        if (XML_Parse(parser.get(), buffer, read, read == 0) == XML_STATUS_ERROR) {
            reason = QStringLiteral("%1 格式錯誤: %2")
                         .arg(entry, QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser.get()))));
            break;
        }
        if (read == 0)
            break;
    }
    unzCloseCurrentFile(zip);
    return reason;
}

// xl/workbook.xml: the relationship id of the first sheet.
class WorkbookHandler : public XmlHandler
{
public:
    QString firstSheetId;
    void start(const char* name, const char** attributes) override
    {
        if (!firstSheetId.isEmpty() || std::strcmp(localName(name), "sheet") != 0)
            return;
        for (int i = 0; attributes[i] != nullptr; i += 2)
            if (std::strcmp(localName(attributes[i]), "id") == 0 && std::strstr(attributes[i], kRelationshipsNs))
                firstSheetId = QString::fromUtf8(attributes[i + 1]);
    }
    void end(const char*) override {}
    void text(const char*, int) override {}
};

// xl/_rels/workbook.xml.rels: the part a relationship id names.
class RelationsHandler : public XmlHandler
{
public:
    explicit RelationsHandler(QString id) : m_id(std::move(id)) {}
    QString target;
    void start(const char* name, const char** attributes) override
    {
        if (std::strcmp(localName(name), "Relationship") != 0)
            return;
        const char* id = attribute(attributes, "Id");
        const char* to = attribute(attributes, "Target");
        if (id != nullptr && to != nullptr && m_id == QString::fromUtf8(id))
            target = QString::fromUtf8(to);
    }
    void end(const char*) override {}
    void text(const char*, int) override {}

private:
    QString m_id;
};

// xl/sharedStrings.xml: each si's text runs joined; phonetic runs (rPh) left out.
class SharedStringsHandler : public XmlHandler
{
public:
    QStringList strings;
    void start(const char* name, const char**) override
    {
        const char* local = localName(name);
        if (std::strcmp(local, "si") == 0)
            m_text.clear();
        else if (std::strcmp(local, "rPh") == 0)
            ++m_phonetic;
        else if (std::strcmp(local, "t") == 0 && m_phonetic == 0)
            m_inText = true;
    }
    void end(const char* name) override
    {
        const char* local = localName(name);
        if (std::strcmp(local, "si") == 0)
            strings.append(QString::fromUtf8(m_text));
        else if (std::strcmp(local, "rPh") == 0)
            --m_phonetic;
        else if (std::strcmp(local, "t") == 0)
            m_inText = false;
    }
    void text(const char* data, int length) override
    {
        if (m_inText)
            m_text.append(data, length);
    }

private:
    QByteArray m_text;
    int m_phonetic = 0;
    bool m_inText = false;
};

// "AB12" -> column 27 (from 0) and row 11 (from 0); false for a reference that is not one.
bool parseReference(const char* reference, int& col, int& row)
{
    int c = 0;
    int r = 0;
    const char* p = reference;
    for (; *p >= 'A' && *p <= 'Z'; ++p)
        c = c * 26 + (*p - 'A' + 1);
    for (; *p >= '0' && *p <= '9'; ++p)
        r = r * 10 + (*p - '0');
    if (*p != '\0' || c == 0 || r == 0 || c > kSheetMaxCols || r > kSheetMaxRows)
        return false;
    col = c - 1;
    row = r - 1;
    return true;
}

// A worksheet's cells as texts; shared strings by index, inline strings by their runs.
class SheetHandler : public XmlHandler
{
public:
    explicit SheetHandler(const QStringList& shared) : m_shared(shared) {}
    std::vector<QStringList> rows;

    void start(const char* name, const char** attributes) override
    {
        const char* local = localName(name);
        if (std::strcmp(local, "row") == 0) {
            const char* r = attribute(attributes, "r");
            m_row = r != nullptr ? std::atoi(r) - 1 : m_row + 1;
            m_col = -1;
        } else if (std::strcmp(local, "c") == 0) {
            const char* r = attribute(attributes, "r");
            int col = m_col + 1;
            int row = m_row;
            if (r != nullptr && !parseReference(r, col, row)) {
                col = m_col + 1;
                row = m_row;
            }
            m_col = col;
            m_cellRow = row;
            const char* type = attribute(attributes, "t");
            m_type = type != nullptr ? type : "n";
            m_value.clear();
        } else if (std::strcmp(local, "v") == 0 || (std::strcmp(local, "t") == 0 && m_type == "inlineStr")) {
            m_inValue = true;
        }
    }
    void end(const char* name) override
    {
        const char* local = localName(name);
        if (std::strcmp(local, "v") == 0 || std::strcmp(local, "t") == 0) {
            m_inValue = false;
        } else if (std::strcmp(local, "c") == 0) {
            QString value = QString::fromUtf8(m_value);
            if (m_type == "s") {
                bool number = false;
                const int index = value.toInt(&number);
                value = number && index >= 0 && index < m_shared.size() ? m_shared.at(index) : QString();
            }
            place(m_col, m_cellRow, value);
        }
    }
    void text(const char* data, int length) override
    {
        if (m_inValue)
            m_value.append(data, length);
    }

private:
    void place(int col, int row, const QString& value)
    {
        if (value.isEmpty() || row < 0 || row >= kSheetMaxRows || col < 0)
            return;
        if (rows.size() <= std::size_t(row))
            rows.resize(std::size_t(row) + 1);
        QStringList& cells = rows[std::size_t(row)];
        while (cells.size() <= col)
            cells.append(QString());
        cells[col] = value;
    }

    const QStringList& m_shared;
    int m_row = -1;
    int m_col = -1;
    int m_cellRow = 0;
    std::string m_type;
    QByteArray m_value;
    bool m_inValue = false;
};

// The first sheet's part in the package, as workbook.xml and its relations name it.
QString firstSheetPart(unzFile zip, QString& reason)
{
    WorkbookHandler workbook;
    reason = parseEntry(zip, QStringLiteral("xl/workbook.xml"), workbook);
    if (!reason.isEmpty())
        return QString();
    RelationsHandler relations(workbook.firstSheetId);
    reason = parseEntry(zip, QStringLiteral("xl/_rels/workbook.xml.rels"), relations);
    if (!reason.isEmpty())
        return QString();
    if (relations.target.isEmpty()) {
        reason = QStringLiteral("活頁簿沒有工作表");
        return QString();
    }
    if (relations.target.startsWith(QLatin1Char('/')))
        return relations.target.mid(1);
    return QStringLiteral("xl/") + relations.target;
}

SheetReadResult readXlsx(const QString& path)
{
    SheetReadResult result;
    Package package;
    package.zip = unzOpen64(QFile::encodeName(path).constData());
    if (package.zip == nullptr) {
        result.error = QStringLiteral("不是活頁簿檔案");
        return result;
    }
    const QString part = firstSheetPart(package.zip, result.error);
    if (!result.error.isEmpty())
        return result;
    SharedStringsHandler shared;
    if (unzLocateFile(package.zip, "xl/sharedStrings.xml", 0) == UNZ_OK)
        result.error = parseEntry(package.zip, QStringLiteral("xl/sharedStrings.xml"), shared);
    if (!result.error.isEmpty())
        return result;
    SheetHandler sheet(shared.strings);
    result.error = parseEntry(package.zip, part, sheet);
    if (result.error.isEmpty())
        result.rows = std::move(sheet.rows);
    return result;
}

// ---- reading .xls -----------------------------------------------------------------------------------------------

QString xlsCellText(const FreeXL_CellValue& value)
{
    switch (value.type) {
    case FREEXL_CELL_INT:
        return QString::number(value.value.int_value);
    case FREEXL_CELL_DOUBLE:
        // Fixed notation: a barcode or code kept as a number (4710000000000) must not come back as "4.71e+12".
        return QString::number(value.value.double_value, 'f', QLocale::FloatingPointShortest);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return value.value.text_value ? QString::fromUtf8(value.value.text_value) : QString();
    default:
        return QString();
    }
}

SheetReadResult readXls(const QString& path)
{
    SheetReadResult result;
    const void* handle = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &handle) != FREEXL_OK) {
        if (handle != nullptr)
            freexl_close(handle);
        result.error = QStringLiteral("不是活頁簿檔案");
        return result;
    }
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
        freexl_close(handle);
        result.error = QStringLiteral("活頁簿沒有工作表");
        return result;
    }
    for (unsigned int r = 0; r < rows && r < unsigned(kSheetMaxRows); ++r) {
        QStringList cells;
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue value{};
            cells.append(freexl_get_cell_value(handle, r, c, &value) == FREEXL_OK ? xlsCellText(value) : QString());
        }
        while (!cells.isEmpty() && cells.constLast().isEmpty())
            cells.removeLast();
        result.rows.push_back(cells);
    }
    while (!result.rows.empty() && result.rows.back().isEmpty())
        result.rows.pop_back();
    freexl_close(handle);
    return result;
}

} // namespace

FileStatus writeXlsx(const QString& path, const SheetCells& cells)
{
    if (cells.rowCount() > kSheetMaxRows)
        return {QStringLiteral("資料超過工作表的 %1 列").arg(kSheetMaxRows)};
    if (cells.colCount() > kSheetMaxCols)
        return {QStringLiteral("資料超過工作表的 %1 欄").arg(kSheetMaxCols)};
    return replaceFile(path, [&](const QString& temporary) { return writeSheet(temporary, cells); });
}

SheetReadResult readSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    const QByteArray magic = file.read(4);
    file.close();
    if (magic.startsWith("PK"))
        return readXlsx(path);
    if (magic == QByteArray::fromHex("d0cf11e0"))
        return readXls(path);
    return {{}, QStringLiteral("不是活頁簿檔案")};
}
