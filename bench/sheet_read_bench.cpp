// Times the workbook reader, and takes its peak memory, on the files that once made it quadratic, made it hold
// gigabytes, or refused it: one token of many megabytes (an attribute value, a comment), refused after 16 MiB and
// one piece fed; a sheet of whitespace between its elements, refused once it has inflated past its bound; an entity
// named millions of times and elements and attributes in a namespace of megabytes, refused at once; full sheets of
// short cells: one shared string of 63 bytes named by four cells of every row, one of 16 characters in every cell
// of the 15 columns an import keeps, the number 1 in 16 columns (read with the import's 15, refused with all), and
// a different short text in every cell, refused at the memory bound; the most names a part may hold, 1 KB each,
// of elements and of attributes; a tag of 16 MB of distinct short attribute names, which the parser stores before
// they can be counted, refused at the parser's memory bound; the most namespace declarations open at once, on ten
// thousand elements; one cell written as often as a sheet may hold cells and row 1 met 81 million times, refused
// past the allowance of rewrites; 100 million elements of another namespace, refused once the part has inflated 50
// times its packed size; a cell of 200 million characters, refused at 32,767; 120 conditional formats' codes of 15 MB,
// refused at the first. The full sheets give every row and cell its reference, so that they pack as spreadsheet
// programs' sheets do. Each file is read in a child
// process of its own; the table gives milliseconds (of the clock and of the processor), bytes fed and the child's peak
// resident memory, and the program exits 1 when a result is wrong.
//
//   build/bench/sheet_read_bench [--megabytes N] [--rows R]
//     N MiB of token and of whitespace (1024 by default), R rows of the full sheets (1048576 by default)

#include "platform/spreadsheet.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <minizip/zip.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char kNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A part's text: head, chunk(i) for i from 0 to times, then tail; streamed, so that a large part is never held.
struct Part
{
    std::string name;
    std::string head;
    std::function<std::string(long long i)> chunk;
    long long times = 0;
    std::string tail;
};

bool addPart(zipFile zip, const Part& part)
{
    zip_fileinfo info{};
    bool ok = zipOpenNewFileInZip64(zip, part.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_BEST_SPEED, 1) == ZIP_OK;
    const auto write = [&](const std::string& bytes) {
        ok = ok && zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size())) == ZIP_OK;
    };
    write(part.head);
    std::string block;
    for (long long i = 0; i < part.times && ok; ++i) {
        block += part.chunk(i);
        if (block.size() >= (1 << 20) || i + 1 == part.times) {
            write(block);
            block.clear();
        }
    }
    write(part.tail);
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

// A workbook of one sheet, with a shared strings part when sharedStrings is not empty.
bool writeWorkbook(const QString& path, const Part& sheet, const std::string& sharedStrings, const Part& styles)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    const std::string workbook =
        std::string("<workbook xmlns=\"") + kNamespace +
        "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string relations = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"" +
                            type + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (!sharedStrings.empty())
        relations += "<Relationship Id=\"rId2\" Type=\"" + type + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    if (!styles.name.empty())
        relations += "<Relationship Id=\"rId3\" Type=\"" + type + "styles\" Target=\"styles.xml\"/>";
    relations += "</Relationships>";
    const auto whole = [](const char* name, const std::string& text) { return Part{name, text, {}, 0, {}}; };
    bool ok = addPart(zip, whole("xl/workbook.xml", workbook)) &&
              addPart(zip, whole("xl/_rels/workbook.xml.rels", relations)) && addPart(zip, sheet);
    if (!sharedStrings.empty())
        ok = ok && addPart(zip, whole("xl/sharedStrings.xml",
                                      std::string("<sst xmlns=\"") + kNamespace + "\">" + sharedStrings + "</sst>"));
    if (!styles.name.empty())
        ok = ok && addPart(zip, styles);
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

struct Case
{
    const char* what;
    Part sheet;
    std::string sharedStrings;
    int columns;                                            // kept
    std::function<bool(const SheetReadResult& read)> right; // the result expected
    Part styles = {};                                       // the styles part, when named
};

// Rows of cells: cell(col) for each of columns columns in every one of rows rows, each row and cell with its
// reference as spreadsheet programs write them (so that the part packs as theirs do, 10 to 20 times).
Part gridSheet(long long rows, int columns, const std::function<std::string(int col)>& cell)
{
    return {"xl/worksheets/sheet1.xml", std::string("<worksheet xmlns=\"") + kNamespace + "\"><sheetData>",
            [columns, cell](long long i) {
                const std::string number = std::to_string(i + 1);
                std::string row = "<row r=\"" + number + "\">";
                for (int col = 0; col < columns; ++col) {
                    std::string letters;
                    for (int c = col + 1; c > 0; c = (c - 1) / 26)
                        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
                    row += cell(col).insert(2, " r=\"" + letters + number + "\"");
                }
                return row + "</row>";
            },
            rows, "</sheetData></worksheet>"};
}

// Every row of rows holds columns cells of text.
bool allRows(const SheetReadResult& read, long long rows, int columns, const QString& text)
{
    if (!read.ok() || (long long)read.rows.size() != rows)
        return false;
    for (const QStringList& cells : read.rows)
        if (cells.size() != columns || cells.count(text) != columns)
            return false;
    return true;
}

// The child's peak resident memory, in MB.
long long peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() >> 10;
    return -1;
}

// What a child reading one file reports.
struct Outcome
{
    long long ms = 0;
    long long cpuMs = 0; // user and system time of the read: the wall time on a busy machine says less
    long long fed = 0;
    long long peak = 0;
    bool right = false;
    char error[512] = {};
};

Outcome readInChild(const QString& path, const Case& c)
{
    Outcome outcome;
    int ends[2];
    if (pipe(ends) != 0)
        return outcome;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        const SheetFeedCount fed;
        QElapsedTimer timer;
        timer.start();
        const SheetReadResult read = readSheet(path, c.columns);
        outcome.ms = timer.elapsed();
        rusage used{};
        getrusage(RUSAGE_SELF, &used);
        outcome.cpuMs = (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000LL +
                        (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1000;
        outcome.fed = fed.bytes();
        outcome.peak = peakMegabytes();
        outcome.right = c.right(read);
        std::strncpy(outcome.error, read.error.toUtf8().constData(), sizeof outcome.error - 1);
        _exit(write(ends[1], &outcome, sizeof outcome) == sizeof outcome ? 0 : 1);
    }
    close(ends[1]);
    if (read(ends[0], &outcome, sizeof outcome) != sizeof outcome)
        std::strcpy(outcome.error, "the child died");
    close(ends[0]);
    waitpid(pid, nullptr, 0);
    return outcome;
}

std::vector<Case> cases(long long megabytes, long long rows)
{
    const std::string sheet = std::string("<worksheet xmlns=\"") + kNamespace + "\"><sheetData>";
    const auto spaces = [](long long) { return std::string(1 << 20, ' '); };
    const auto refusedWith = [](const char* text) {
        return [text](const SheetReadResult& read) { return read.error.contains(QString::fromUtf8(text)); };
    };
    const std::string entity = "<!DOCTYPE worksheet [<!ENTITY e \"" + std::string(290, 'x') + "\">]>";
    const auto named = [](long long) { return std::string("&e;"); };
    const std::string longNamespace(15 << 20, 'n');
    const std::string short63(63, 's');
    std::string attributes;
    for (int i = 0; i < 400; ++i)
        attributes += " x:a" + std::to_string(i) + "=\"1\"";
    const long long cellBound = kSheetReadCells;
    // A name of its own for i, 1 KB long.
    const auto longName = [](long long i) {
        std::string name = "n" + std::to_string(i);
        name.resize(1024, 'n');
        return name;
    };
    constexpr long long kSheetNames = 3; // worksheet, xmlns, sheetData
    const auto readEmpty = [](const SheetReadResult& read) { return read.ok() && read.rows.empty(); };
    return {
        {"4,096 element names 1 KB",
         {"xl/worksheets/sheet1.xml", sheet, [longName](long long i) { return "<" + longName(i) + "/>"; },
          4096 - kSheetNames, "</sheetData></worksheet>"},
         {},
         15,
         readEmpty},
        {"4,096 attribute names 1 KB",
         {"xl/worksheets/sheet1.xml", sheet + "<x", [longName](long long i) { return " " + longName(i) + "=\"1\""; },
          4096 - kSheetNames - 1, "/></sheetData></worksheet>"},
         {},
         15,
         readEmpty},
        {"16 MB tag of short names",
         {"xl/worksheets/sheet1.xml", sheet + "<x",
          [](long long i) {
              char name[24];
              std::snprintf(name, sizeof name, " a%07lld=\"\"", i);
              return std::string(name);
          },
          (16LL << 20) / 13 - 8, "/></sheetData></worksheet>"},
         {},
         15,
         refusedWith("記憶體不足")},
        {"999 declarations x 10,000",
         {"xl/worksheets/sheet1.xml", sheet,
          [](long long) {
              static const std::string element = [] {
                  std::string e = "<y";
                  for (int p = 0; p < 999; ++p)
                      e += " xmlns:p" + std::to_string(p) + "=\"urn:vendor\"";
                  return e + "/>";
              }();
              return element;
          },
          10000, "</sheetData></worksheet>"},
         {},
         15,
         readEmpty},
        {"A1 written 15 x rows",
         {"xl/worksheets/sheet1.xml", sheet + "<row r=\"1\">",
          [](long long) { return std::string("<c r=\"A1\"><v>1</v></c>"); }, rows * 15,
          "</row></sheetData></worksheet>"},
         {},
         15,
         refusedWith("重複或順序顛倒")},
        {"row 1 met 81M times",
         {"xl/worksheets/sheet1.xml", sheet, [](long long) { return std::string("<row r=\"1\"/>"); }, 81000000,
          "</sheetData></worksheet>"},
         {},
         15,
         refusedWith("重複或順序顛倒")},
        {"100M elements, other ns",
         {"xl/worksheets/sheet1.xml",
          std::string("<worksheet xmlns=\"") + kNamespace + "\" xmlns:x=\"urn:vendor\"><sheetData>",
          [](long long) { return std::string("<x:y/>"); }, 100000000, "</sheetData></worksheet>"},
         {},
         15,
         refusedWith("解壓後超過")},
        {"cell of 200M characters",
         {"xl/worksheets/sheet1.xml", sheet + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>",
          [](long long) { return std::string(1 << 20, 'x'); }, 200, "</t></is></c></row></sheetData></worksheet>"},
         {},
         15,
         refusedWith("32767")},
        {"120 dxf codes of 15 MB",
         {"xl/worksheets/sheet1.xml", sheet, {}, 0, "</sheetData></worksheet>"},
         {},
         15,
         refusedWith("超過 255 字"),
         {"xl/styles.xml", std::string("<styleSheet xmlns=\"") + kNamespace + "\"><dxfs>",
          [](long long i) {
              return "<dxf><numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" +
                     std::string(15 << 20, 'y') + "\"/></dxf>";
          },
          120, "</dxfs></styleSheet>"}},
        {"attribute value",
         {"xl/worksheets/sheet1.xml", sheet + "<row r=\"1\"><c r=\"A1\" note=\"", spaces, megabytes,
          "\"/></row></sheetData></worksheet>"},
         {},
         15,
         refusedWith("單一標記")},
        {"comment",
         {"xl/worksheets/sheet1.xml", sheet + "<!--", spaces, megabytes, "--></sheetData></worksheet>"},
         {},
         15,
         refusedWith("單一標記")},
        {"whitespace",
         {"xl/worksheets/sheet1.xml", sheet + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>",
          spaces, megabytes, "</sheetData></worksheet>"},
         {},
         15,
         refusedWith("解壓後超過")},
        {"entity 5M in attribute",
         {"xl/worksheets/sheet1.xml", entity + sheet + "<row r=\"1\"><c r=\"A1\" note=\"", named, 5000000,
          "\"/></row></sheetData></worksheet>"},
         {},
         15,
         refusedWith("含有文件類型宣告")},
        {"entity 5M as text",
         {"xl/worksheets/sheet1.xml", entity + sheet + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", named,
          5000000, "</t></is></c></row></sheetData></worksheet>"},
         {},
         15,
         refusedWith("含有文件類型宣告")},
        {"15 MiB ns, 1M elements",
         {"xl/worksheets/sheet1.xml",
          std::string("<worksheet xmlns=\"") + kNamespace + "\" xmlns:x=\"" + longNamespace + "\"><sheetData>",
          [](long long) { return std::string("<x:row/>"); }, 1000000, "</sheetData></worksheet>"},
         {},
         15,
         refusedWith("命名空間太長")},
        {"4 MiB ns, 400 attributes",
         {"xl/worksheets/sheet1.xml",
          sheet + "<row r=\"1\"><c r=\"A1\" xmlns:x=\"" + longNamespace.substr(0, 4 << 20) + "\"" + attributes,
          {},
          0,
          "/></row></sheetData></worksheet>"},
         {},
         15,
         refusedWith("命名空間太長")},
        {"4 x 63-byte shared", gridSheet(rows, 4, [](int) { return std::string("<c t=\"s\"><v>0</v></c>"); }),
         "<si><t>" + short63 + "</t></si>", 15,
         [rows, short63](const SheetReadResult& read) {
             return allRows(read, rows, 4, QString::fromStdString(short63));
         }},
        {"15 x 16-char shared", gridSheet(rows, 15, [](int) { return std::string("<c t=\"s\"><v>0</v></c>"); }),
         "<si><t>0123456789abcdef</t></si>", 15,
         [rows](const SheetReadResult& read) { return allRows(read, rows, 15, QStringLiteral("0123456789abcdef")); }},
        {"16 x \"1\", 15 kept",
         gridSheet(rows, 16, [](int) { return std::string("<c><v>1</v></c>"); }),
         {},
         15,
         [rows](const SheetReadResult& read) { return allRows(read, rows, 15, QStringLiteral("1")); }},
        {"16 x \"1\", all kept",
         gridSheet(rows, 16, [](int) { return std::string("<c><v>1</v></c>"); }),
         {},
         kSheetMaxCols,
         [rows, cellBound](const SheetReadResult& read) {
             return rows * 16 > cellBound ? read.error.contains(QStringLiteral("太多儲存格"))
                                          : allRows(read, rows, 16, QStringLiteral("1"));
         }},
        {"15 x distinct 8-char",
         {"xl/worksheets/sheet1.xml", sheet,
          [](long long row) {
              std::string cells = "<row>";
              for (int col = 0; col < 15; ++col) {
                  char text[16];
                  std::snprintf(text, sizeof text, "%07lld%c", row, char('a' + col));
                  cells += std::string("<c t=\"inlineStr\"><is><t>") + text + "</t></is></c>";
              }
              return cells + "</row>";
          },
          rows, "</sheetData></worksheet>"},
         {},
         15,
         [rows](const SheetReadResult& read) {
             return read.ok() ? (long long)read.rows.size() == rows : read.error.contains(QStringLiteral("MB"));
         }},
    };
}

} // namespace

int main(int argc, char** argv)
{
    long long megabytes = 1024;
    long long rows = kSheetMaxRows;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rows") == 0)
            rows = std::atoll(argv[i + 1]);
    }
    QTemporaryDir dir;
    int wrong = 0;
    std::printf("%-26s %9s %9s %9s %14s %9s  %s\n", "file", "file KB", "ms", "cpu ms", "bytes fed", "peak MB",
                "result");
    for (const Case& c : cases(megabytes, rows)) {
        const QString path = dir.filePath(QStringLiteral("bench.xlsx"));
        QFile::remove(path);
        if (!writeWorkbook(path, c.sheet, c.sharedStrings, c.styles)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        const Outcome outcome = readInChild(path, c);
        wrong += outcome.right ? 0 : 1;
        const QString said = QString::fromUtf8(outcome.error);
        std::printf("%-26s %9lld %9lld %9lld %14lld %9lld  %s\n", c.what, QFile(path).size() >> 10, outcome.ms,
                    outcome.cpuMs, outcome.fed, outcome.peak,
                    qPrintable(outcome.right
                                   ? (said.isEmpty() ? QStringLiteral("read") : QStringLiteral("refused: ") + said)
                                   : QStringLiteral("WRONG: ") + said));
    }
    return wrong == 0 ? 0 : 1;
}
