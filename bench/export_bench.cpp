// Times the grid exports and the print preview's layout on large grids: an .xlsx of 100,000 rows × 10 columns
// (also .csv), whose memory must stay flat, and the pages of a 10,000-row grid. Prints milliseconds and the
// process's peak memory before and after each export, and exits 1 when a result is wrong.
//
//   QT_QPA_PLATFORM=offscreen build/bench/export_bench [--rows N] [--preview-rows N]

#include "platform/grid.h"
#include "platform/grid_print.h"
#include "platform/print_canvas.h"
#include "platform/spreadsheet.h"
#include "platform/table_files.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>

namespace {

// ru_maxrss is the process's peak resident size, in kilobytes on Linux, so the result can only
// rise. An export that keeps its memory flat leaves the before and after figures equal.
long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Cells made on demand, as a list grid's row source makes them.
class GeneratedCells : public SheetCells
{
public:
    explicit GeneratedCells(int rows) : m_rows(rows) {}
    int rowCount() const override { return m_rows; }
    // The column count is fixed at 10, to match the ten columns the preview grid in main sets up.
    int colCount() const override { return 10; }
    QString cell(int col, int row) const override
    {
        // Row 0 holds header texts. Every other row gets a text built from its row and column, so
        // row 5, column 3 ends in "5-3". The last row's column 9 is therefore unique, which lets
        // the read-back check catch a truncated file.
        return row == 0 ? QStringLiteral("欄%1").arg(col) : QStringLiteral("貨品 %1-%2").arg(row).arg(col);
    }

private:
    int m_rows;
};

int intOption(int argc, char** argv, const char* name, int fallback)
{
    // The bound i + 1 < argc means only a name followed by a value is matched, so a trailing name
    // falls back. The first match wins, and atoi makes a non-number 0.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

bool timeExport(const char* what, const QString& path, const GeneratedCells& cells,
                FileStatus (*write)(const QString&, const SheetCells&))
{
    // The peak is read before and after the write, so the printed pair shows how far this export
    // raised it.
    const long before = peakRssMb();
    QElapsedTimer timer;
    timer.start();
    const FileStatus status = write(path, cells);
    const qint64 ms = timer.elapsed();
    std::printf("%-28s %8lld ms   peak memory %ld MB -> %ld MB   %lld bytes\n", what, static_cast<long long>(ms),
                before, peakRssMb(), static_cast<long long>(QFileInfo(path).size()));
    if (!status.ok())
        std::printf("wrong: %s\n", status.reason.toStdString().c_str());
    return status.ok();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rows = intOption(argc, argv, "--rows", 100000);
    const int previewRows = intOption(argc, argv, "--preview-rows", 10000);
    QTemporaryDir dir;
    bool right = true;

    // There is one more row than the data rows because row 0 is the header. The default of 100,000
    // gives 100,001 rows, which is the count the read-back expects.
    const GeneratedCells cells(rows + 1);
    const QString xlsx = dir.filePath(QStringLiteral("export.xlsx"));
    right &= timeExport("xlsx export", xlsx, cells, writeXlsx);
    right &= timeExport("csv export", dir.filePath(QStringLiteral("export.csv")), cells, writeCsv);
    // Only the .xlsx file is read back. The check requires the row count, header included, and the
    // last cell to match what the generator gives.
    const SheetReadResult read = readSheet(xlsx);
    if (!read.ok() || int(read.rows.size()) != rows + 1 || read.rows.back().value(9) != cells.cell(9, rows)) {
        std::printf("wrong: the workbook read back does not hold what was written\n");
        right = false;
    }

    StringGrid grid;
    grid.setColCount(10);
    for (int col = 0; col < 10; ++col) {
        grid.setColWidth(col, col == 0 ? 1 : 70);
        grid.setCell(col, 0, cells.cell(col, 0));
    }
    // Data rows come from a callback on demand, built by the same generator the exports used. Row
    // 0's header was set into the grid's cells above.
    grid.setRowSource(previewRows, [&](int row) {
        QStringList texts;
        for (int col = 0; col < 10; ++col)
            texts << cells.cell(col, row);
        return texts;
    });
    QElapsedTimer timer;
    timer.start();
    PrintCanvas canvas;
    drawReportHeader(canvas, QStringLiteral("美好商店"), QStringLiteral("貨品"), QString(), reportHeaderFont());
    printGrid(canvas, grid, {});
    std::printf("%-28s %8lld ms   %d pages\n", "preview layout", static_cast<long long>(timer.elapsed()),
                canvas.pageCount());
    // With 10,000 preview rows the layout must fill at least 10,000 / 60 = 166 pages. That is, on
    // average no more than 60 rows to a page.
    if (canvas.pageCount() < previewRows / 60) {
        std::printf("wrong: too few pages\n");
        right = false;
    }
    return right ? 0 : 1;
}
