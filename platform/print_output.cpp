#include "platform/print_output.h"

#include "platform/device_output.h"
#include "platform/dialogs.h"
#include "platform/file_replace.h"
#include "platform/print_canvas.h"
#include "platform/print_spooler.h"
#include "platform/system_error_text.h"

#include <QApplication>
#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <cmath>
#include <optional>
#include <utility>

namespace {

PrinterHost* installedPrinterHost = nullptr;

// What the plain message dialog says for each print error; %1 is the printer or file. Every print message is
// formatted from here.
struct PrintMessageRow
{
    PrintError error;
    const char* text;
};
constexpr PrintMessageRow kPrintMessages[] = {
    {PrintError::noPrinter, "找不到列印機 %1."},
    {PrintError::cannotStart, "無法在 %1 開始列印."},
    {PrintError::cannotFinish, "%1 的列印未能完成."},
}; // a cancelled print has no row: the user chose it; cannotWrite and paperNotListed carry their own words

// The page as the printer takes it: its own size, no margins, the origin at the sheet's corner.
QPageLayout layoutOf(const CanvasPage& page)
{
    QPageLayout layout(QPageSize(page.size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch), page.orientation,
                       QMarginsF(), QPageLayout::Millimeter);
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

// The standard papers a job names by their PWG media names, portrait, in millimetres.
struct NamedMedia
{
    const char* name;
    double width;
    double height;
};
constexpr NamedMedia kNamedMedia[] = {
    {"iso_a3_297x420mm", 297, 420},       {"iso_a4_210x297mm", 210, 297},      {"iso_a5_148x210mm", 148, 210},
    {"iso_a6_105x148mm", 105, 148},       {"iso_b5_176x250mm", 176, 250},      {"iso_c5_162x229mm", 162, 229},
    {"na_letter_8.5x11in", 215.9, 279.4}, {"na_legal_8.5x14in", 215.9, 355.6},
};
constexpr double kMediaTolerance = 1.0; // millimetres: papers given in inches come within it of their names

// Millimetres as a media name writes them: at most two decimals, no trailing zeros.
QString mediaMillimetres(double millimetres)
{
    QString text = QString::number(millimetres, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// The paper a page asks of the printer: a standard paper by its name, turned when the page is drawn wider than
// tall; any other size as a custom size, as the page is set.
PdfJobOptions jobOptionsOf(const CanvasPage& page)
{
    const QSizeF drawn = page.drawingSize();
    auto near = [](double a, double b) { return std::abs(a - b) <= kMediaTolerance; };
    for (const NamedMedia& media : kNamedMedia) {
        if (near(drawn.width(), media.width) && near(drawn.height(), media.height))
            return {QString::fromLatin1(media.name), false};
        if (near(drawn.width(), media.height) && near(drawn.height(), media.width))
            return {QString::fromLatin1(media.name), true};
    }
    const QString size =
        mediaMillimetres(page.size.width()) + u'x' + mediaMillimetres(page.size.height()) + QStringLiteral("mm");
    return {QStringLiteral("custom_") + size + u'_' + size, page.orientation == QPageLayout::Landscape};
}

// Pages written into a PDF file as they come, one painter for the whole file, each page at its own layout. The
// file checks every write, as Qt's PDF output reports none; a failure is named by subject (the file, or the
// printer a job is for). Dropped before end, the file is left unfinished for its owner to remove.
class PdfPages
{
public:
    PdfPages(const QString& path, QString subject) : m_file(path), m_writer(&m_file), m_subject(std::move(subject))
    {
        m_opened = !path.isEmpty() && m_file.open(QIODevice::WriteOnly);
    }
    ~PdfPages()
    {
        if (m_painter.isActive())
            m_painter.end();
    }
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    bool opened() const { return m_opened; }

    // Every page of pages, after those added before.
    PrintStatus add(const PrintCanvas& pages)
    {
        for (int i = 0; i < pages.pageCount(); ++i) {
            m_writer.setPageLayout(layoutOf(pages.page(i))); // a new page takes the layout set before it begins
            if (!m_painter.isActive()) {
                if (!m_painter.begin(&m_writer))
                    return {PrintError::cannotStart, m_subject};
            } else if (!m_writer.newPage()) {
                return {PrintError::cannotFinish, m_subject};
            }
            pages.render(m_painter, i);
            if (m_file.error() != 0)
                return writeFailure();
        }
        return {};
    }

    // The file complete, whole and on disk; a file without a page is none.
    PrintStatus end()
    {
        if (!m_painter.isActive() || !m_painter.end())
            return {PrintError::cannotFinish, m_subject};
        if (!m_file.finish(QByteArrayLiteral("%%EOF\n")))
            return writeFailure();
        return {};
    }

private:
    PrintStatus writeFailure() const
    {
        return {PrintError::cannotWrite, m_subject, systemErrorText(m_file.error(), m_subject, FileAccess::write)};
    }

    CheckedFileOutput m_file;
    QPdfWriter m_writer;
    QPainter m_painter;
    QString m_subject;
    bool m_opened = false;
};

PrintStatus addAndFinish(PrintJob& job, const PrintCanvas& pages)
{
    const PrintStatus added = job.add(pages);
    return added.ok() ? job.finish() : added;
}

// The PDF printer's job: a temporary file beside the target, renamed over it when complete.
class PdfFileJob : public PrintJob
{
public:
    explicit PdfFileJob(const QString& path) : m_path(path), m_file(path), m_pages(m_file.temporaryPath(), path) {}

    bool started() const { return m_pages.opened(); }

    PrintStatus add(const PrintCanvas& pages) override { return m_pages.add(pages); }
    PrintStatus finish() override
    {
        const PrintStatus ended = m_pages.end();
        if (!ended.ok())
            return ended;
        const FileStatus replaced = m_file.commit();
        return replaced.ok() ? PrintStatus{} : PrintStatus{PrintError::cannotWrite, m_path, replaced.reason};
    }

private:
    QString m_path;
    FileReplacement m_file; // declared before the pages: removed after their painter let go of it
    PdfPages m_pages;
};

// A system printer's job: a temporary PDF file, handed to the spooler as one job when complete, so that a job cut
// short never reaches the printer. The job asks for the paper of its first page.
class SpooledJob : public PrintJob
{
public:
    SpooledJob(PrintSpooler& spooler, const QString& printerName)
        : m_spooler(spooler), m_printerName(printerName),
          m_file(QDir(QDir::tempPath()).filePath(QStringLiteral("zorvo-print-XXXXXX.pdf"))),
          m_pages(m_file.open() ? m_file.fileName() : QString(), printerName)
    {}

    bool started() const { return m_pages.opened(); }

    PrintStatus add(const PrintCanvas& pages) override
    {
        if (!m_options && pages.pageCount() > 0)
            m_options = jobOptionsOf(pages.page(0));
        return m_pages.add(pages);
    }
    PrintStatus finish() override
    {
        const PrintStatus ended = m_pages.end();
        if (!ended.ok())
            return ended;
        if (!m_spooler.sendPdfJob(m_printerName, m_file.fileName(), *m_options))
            return {PrintError::cannotFinish, m_printerName};
        return {};
    }

private:
    PrintSpooler& m_spooler;
    QString m_printerName;
    QTemporaryFile m_file;
    PdfPages m_pages;
    std::optional<PdfJobOptions> m_options;
};

// What a printer host takes unless it says otherwise: the pages gathered, printed at the finish.
class GatheredJob : public PrintJob
{
public:
    GatheredJob(PrinterHost& host, const QString& printerName) : m_host(host), m_printerName(printerName) {}

    PrintStatus add(const PrintCanvas& pages) override
    {
        if (m_pages)
            m_pages->appendPages(pages);
        else
            m_pages = pages;
        return {};
    }
    PrintStatus finish() override { return m_pages ? m_host.print(*m_pages, m_printerName) : PrintStatus{}; }

private:
    PrinterHost& m_host;
    QString m_printerName;
    std::optional<PrintCanvas> m_pages;
};

// Asks for the file the PDF printer writes; false when the user chose none.
bool askPdfFileName(QString& path)
{
    return askSaveFileName(path, {pdfPrinterName(), QString(), QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf")},
                           QApplication::activeWindow()) &&
           !path.trimmed().isEmpty();
}

} // namespace

QString printMessage(const PrintStatus& status)
{
    if (status.failed() && !status.reason.isEmpty())
        return status.reason;
    for (const PrintMessageRow& row : kPrintMessages)
        if (row.error == status.error)
            return QString::fromUtf8(row.text).arg(status.subject.isEmpty() ? QStringLiteral("預設列印機")
                                                                            : status.subject);
    return QString();
}

PrinterHostScope::PrinterHostScope(PrinterHost& host) : m_previous(installedPrinterHost)
{
    installedPrinterHost = &host;
}

PrinterHostScope::~PrinterHostScope()
{
    installedPrinterHost = m_previous;
}

PrintStatus printToPrinter(const PrintCanvas& canvas, const QString& printerName)
{
    return printPageRange(canvas, printerName, 1, canvas.pageCount());
}

PrintStatus printPageRange(const PrintCanvas& canvas, const QString& printerName, int first, int last)
{
    if (installedPrinterHost != nullptr)
        return installedPrinterHost->print(canvas.pageRange(first - 1, last - 1), printerName);
    std::unique_ptr<PrintJob> job;
    const PrintStatus started = startPrintJob(printerName, job);
    return started.ok() ? addAndFinish(*job, canvas.pageRange(first - 1, last - 1)) : started;
}

PrintStatus printToPdf(const PrintCanvas& canvas, const QString& path)
{
    PdfFileJob job(path);
    if (!job.started())
        return {PrintError::cannotStart, path};
    return addAndFinish(job, canvas);
}

std::unique_ptr<PrintJob> PrinterHost::startJob(const QString& printerName)
{
    return std::make_unique<GatheredJob>(*this, printerName);
}

PrintStatus startPrintJob(const QString& printerName, std::unique_ptr<PrintJob>& job)
{
    job.reset();
    if (installedPrinterHost != nullptr) {
        job = installedPrinterHost->startJob(printerName);
        return {};
    }
    PrintSpooler* spooler = deviceOutput().spooler;
    const QString name = printerName.isEmpty() && spooler != nullptr ? spooler->defaultPrinterName() : printerName;
    if (name.isEmpty() || name == pdfPrinterName()) { // no default printer: the PDF printer, as printToPrinter
        QString path;
        if (!askPdfFileName(path))
            return {PrintError::cancelled, pdfPrinterName()};
        auto pdf = std::make_unique<PdfFileJob>(path);
        if (!pdf->started())
            return {PrintError::cannotStart, path};
        job = std::move(pdf);
        return {};
    }
    if (spooler == nullptr || !spooler->printerNames().contains(name))
        return {PrintError::noPrinter, name};
    auto spooled = std::make_unique<SpooledJob>(*spooler, name);
    if (!spooled->started())
        return {PrintError::cannotStart, name};
    job = std::move(spooled);
    return {};
}

PrintStatus checkPrinterPaper(const QString& printerName, const CanvasPage& page)
{
    const PrintSpooler* spooler = deviceOutput().spooler;
    if (installedPrinterHost != nullptr || spooler == nullptr)
        return {};
    const QString name = printerName.isEmpty() ? spooler->defaultPrinterName() : printerName;
    if (name.isEmpty() || name == pdfPrinterName() || !spooler->printerNames().contains(name))
        return {}; // the PDF printer takes any paper; a missing printer is said when the job starts
    const PdfJobOptions options = jobOptionsOf(page);
    if (!isCustomMedia(options.media) || spooler->listsMedia(name, options.media))
        return {};
    const QSizeF drawn = page.drawingSize();
    return {PrintError::paperNotListed, name,
            QStringLiteral("列印機 %1 的紙張中沒有自定大小 %2 x %3 mm, 請先在列印機的設定加入這個紙張大小.")
                .arg(name, mediaMillimetres(drawn.width()), mediaMillimetres(drawn.height()))};
}

QString pdfPrinterName()
{
    return QStringLiteral("列印成 PDF 檔案");
}

QStringList pagePrinterNames()
{
    const PrintSpooler* spooler = deviceOutput().spooler;
    QStringList names = spooler ? printerNamesByName(*spooler) : QStringList();
    names.append(pdfPrinterName()); // last, so the indexes stored for the system's printers keep their meaning
    return names;
}

QString printerNameAtIndex(int index)
{
    const QStringList names = pagePrinterNames();
    if (index >= 0 && index < names.size())
        return names.at(index);
    const PrintSpooler* spooler = deviceOutput().spooler;
    const QString standard = spooler ? spooler->defaultPrinterName() : QString();
    return standard.isEmpty() ? pdfPrinterName() : standard;
}

int currentPrinterIndex()
{
    const QStringList names = pagePrinterNames();
    const PrintSpooler* spooler = deviceOutput().spooler;
    const QString standard = spooler ? spooler->defaultPrinterName() : QString();
    if (standard.isEmpty())
        return int(names.size()) - 1;
    return std::max(int(names.indexOf(standard)), 0);
}
