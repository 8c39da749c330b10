/*
 * Runs the poppler and zbar command-line tools through QProcess and parses their standard output;
 * every tool failure collapses into an empty or zero result.
 */
#include "support/pdf_text.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace {

constexpr int kToolMilliseconds = 60000;
// One point is 1/72 inch: 595.28 pts × 25.4 / 72 ≈ 210.0 mm, an A4 width.
constexpr double kMillimetresPerPoint = 25.4 / 72.0;

QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    // A tool that does not finish within 60 seconds, crashes, or exits non-zero gives an empty
    // string, the same as one that prints nothing.
    if (!tool.waitForFinished(kToolMilliseconds) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

QString pdfLayoutText(const QString& path)
{
    return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                                 QStringLiteral("UTF-8"), path, QStringLiteral("-")});
}

QSizeF pdfPageSize(const QString& path, int page)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QString::number(page),
                                                             QStringLiteral("-l"), QString::number(page), path});
    // Compiled once. pdfinfo, limited by -f and -l to one page, prints that page's size line in
    // points; when no such line matches, an empty QSizeF comes back.
    static const QRegularExpression size(QStringLiteral("Page +\\d+ size: +([0-9.]+) x ([0-9.]+) pts"));
    const QRegularExpressionMatch match = size.match(info);
    if (!match.hasMatch())
        return QSizeF();
    return QSizeF(match.captured(1).toDouble() * kMillimetresPerPoint,
                  match.captured(2).toDouble() * kMillimetresPerPoint);
}

int pdfPageCount(const QString& path)
{
    static const QRegularExpression pages(QStringLiteral("Pages: +(\\d+)"));
    const QRegularExpressionMatch match = pages.match(runTool(QStringLiteral("pdfinfo"), {path}));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

std::vector<QStringList> pdfBarcodes(const QString& path, int dpi)
{
    std::vector<QStringList> pages;
    QTemporaryDir pictures;
    if (!pictures.isValid())
        return pages;
    const QString prefix = pictures.filePath(QStringLiteral("page"));
    // The result is not checked: when pdftoppm writes nothing, no page files match below and the
    // result stays empty.
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                                         QStringLiteral("-png"), path, prefix});
    const QStringList files = QDir(pictures.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        // zbarimg exits with 4 when a page holds no barcode, which runTool counts as a failure: empty either way.
        const QString found = runTool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), pictures.filePath(file)});
        // SkipEmptyParts drops the empty piece after the trailing newline, and a page with no
        // barcode still adds an empty list, so the vector keeps one entry per rendered page.
        pages.push_back(found.split(u'\n', Qt::SkipEmptyParts));
    }
    return pages;
}
