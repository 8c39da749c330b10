// Times the workbook reader on the files that once made it quadratic or refused it: one token of many megabytes
// (an attribute value, a comment), refused after 16 MiB and one piece fed, and a sheet of whitespace between its
// elements, read in time proportional to its size. Prints milliseconds and the bytes fed, and exits 1 when a
// result is wrong.
//
//   build/bench/sheet_read_bench [--megabytes N]     (N MiB of token and of whitespace; 1024 by default)

#include "platform/spreadsheet.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <minizip/zip.h>
#include <string>

namespace {

const char kNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

bool addPart(zipFile zip, const char* name, const std::string& head, const std::string& chunk, long long times,
             const std::string& tail)
{
    zip_fileinfo info{};
    bool ok =
        zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED, 1) == ZIP_OK;
    const auto write = [&](const std::string& bytes) {
        ok = ok && zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size())) == ZIP_OK;
    };
    write(head);
    for (long long i = 0; i < times; ++i)
        write(chunk);
    write(tail);
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

// A workbook of one sheet whose body is chunk repeated times between head and tail.
bool writeWorkbook(const QString& path, const std::string& head, const std::string& chunk, long long times,
                   const std::string& tail)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    const std::string workbook =
        std::string("<workbook xmlns=\"") + kNamespace +
        "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const std::string relations =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/></Relationships>";
    const bool ok = addPart(zip, "xl/workbook.xml", workbook, {}, 0, {}) &&
                    addPart(zip, "xl/_rels/workbook.xml.rels", relations, {}, 0, {}) &&
                    addPart(zip, "xl/worksheets/sheet1.xml", head, chunk, times, tail);
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

struct Case
{
    const char* what;
    std::string head;
    std::string tail;
    bool refused;
};

} // namespace

int main(int argc, char** argv)
{
    long long megabytes = 1024;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::atoll(argv[i + 1]);
    QTemporaryDir dir;
    const std::string sheet = std::string("<worksheet xmlns=\"") + kNamespace + "\"><sheetData>";
    const Case cases[] = {
        {"attribute value", sheet + "<row r=\"1\"><c r=\"A1\" note=\"", "\"/></row></sheetData></worksheet>", true},
        {"comment", sheet + "<!--", "--></sheetData></worksheet>", true},
        {"whitespace", sheet + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>",
         "</sheetData></worksheet>", false},
    };
    const std::string chunk(1 << 20, ' ');
    int wrong = 0;
    std::printf("%-16s %10s %12s %14s  %s\n", "file", "MiB", "ms", "bytes fed", "result");
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("bench.xlsx"));
        QFile::remove(path);
        if (!writeWorkbook(path, c.head, chunk, megabytes, c.tail)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        const SheetFeedCount fed;
        QElapsedTimer timer;
        timer.start();
        const SheetReadResult read = readSheet(path, 15);
        const qint64 ms = timer.elapsed();
        const bool right = c.refused ? read.error.contains(QStringLiteral("單一標記"))
                                     : read.ok() && read.rows.size() == 1 && read.rows[0].value(0) == u"a";
        wrong += right ? 0 : 1;
        std::printf("%-16s %10lld %12lld %14lld  %s\n", c.what, megabytes, ms, fed.bytes(),
                    right ? (c.refused ? "refused" : "read") : qPrintable(QStringLiteral("WRONG: ") + read.error));
    }
    return wrong == 0 ? 0 : 1;
}
