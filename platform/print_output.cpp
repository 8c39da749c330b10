#include "platform/print_output.h"

#include "platform/device_output.h"
#include "platform/dialogs.h"
#include "platform/file_replace.h"
#include "platform/print_canvas.h"
#include "platform/print_spooler.h"

#include <QApplication>
#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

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
}; // a cancelled print has no row: the user chose it

// The page as the printer takes it: its own size, no margins, the origin at the sheet's corner.
QPageLayout layoutOf(const CanvasPage& page)
{
    QPageLayout layout(QPageSize(page.size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch), page.orientation,
                       QMarginsF(), QPageLayout::Millimeter);
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

// Paints pages onto a printer as they come: one painter for the whole run, each page at its own layout. Dropped
// while the run is open, it aborts the run.
class PagePainter
{
public:
    PagePainter(QPrinter& printer, QString subject) : m_printer(printer), m_subject(std::move(subject)) {}
    ~PagePainter()
    {
        if (m_painter.isActive()) {
            m_printer.abort();
            m_painter.end();
        }
    }
    PagePainter(const PagePainter&) = delete;
    PagePainter& operator=(const PagePainter&) = delete;

    bool started() const { return m_started; }

    // Pages first to last of canvas, from 0, after those painted before.
    PrintStatus add(const PrintCanvas& canvas, int first, int last)
    {
        for (int i = first; i <= last; ++i) {
            if (!m_started)
                m_printer.setFullPage(true);
            m_printer.setPageLayout(layoutOf(canvas.page(i))); // a new page takes the layout set before it begins
            if (!m_started) {
                if (!m_painter.begin(&m_printer))
                    return {PrintError::cannotStart, m_subject};
                m_started = true;
            } else if (!m_printer.newPage()) {
                return {PrintError::cannotFinish, m_subject};
            }
            canvas.render(m_painter, i);
        }
        return {};
    }

    PrintStatus end()
    {
        if (m_painter.isActive() && !m_painter.end())
            return {PrintError::cannotFinish, m_subject};
        return {};
    }

private:
    QPrinter& m_printer;
    QString m_subject;
    QPainter m_painter;
    bool m_started = false;
};

// Pages first to last, from 0.
PrintStatus printPages(QPrinter& printer, const PrintCanvas& canvas, const QString& subject, int first, int last)
{
    PagePainter pages(printer, subject);
    const PrintStatus added = pages.add(canvas, first, last);
    return added.ok() ? pages.end() : added;
}

// Pages written into a PDF file as they come.
class PdfPages
{
public:
    PdfPages(const QString& path, const QString& subject)
        : m_printer(QPrinter::HighResolution), m_pages(m_printer, subject)
    {
        m_printer.setOutputFormat(QPrinter::PdfFormat);
        m_printer.setOutputFileName(path);
    }

    PrintStatus add(const PrintCanvas& pages) { return m_pages.add(pages, 0, pages.pageCount() - 1); }

    // The file complete; a file without a page is none.
    PrintStatus end(const QString& subject)
    {
        if (!m_pages.started())
            return {PrintError::cannotFinish, subject};
        return m_pages.end();
    }

private:
    QPrinter m_printer;
    PagePainter m_pages;
};

// The PDF printer's job: a temporary file beside the target, renamed over it when complete.
class PdfFileJob : public PrintJob
{
public:
    explicit PdfFileJob(const QString& path) : m_path(path), m_file(path), m_pages(m_file.temporaryPath(), path) {}

    bool started() const { return !m_file.temporaryPath().isEmpty(); }

    PrintStatus add(const PrintCanvas& pages) override { return m_pages.add(pages); }
    PrintStatus finish() override
    {
        const PrintStatus ended = m_pages.end(m_path);
        if (!ended.ok())
            return ended;
        return m_file.commit().ok() ? PrintStatus{} : PrintStatus{PrintError::cannotFinish, m_path};
    }

private:
    QString m_path;
    FileReplacement m_file; // declared before the pages: removed after their painter let go of it
    PdfPages m_pages;
};

// A system printer's job: a temporary PDF file, handed to the spooler as one job when complete, so that a job cut
// short never reaches the printer.
class SpooledJob : public PrintJob
{
public:
    SpooledJob(PrintSpooler& spooler, const QString& printerName)
        : m_spooler(spooler), m_printerName(printerName),
          m_file(QDir(QDir::tempPath()).filePath(QStringLiteral("zorvo-print-XXXXXX.pdf"))),
          m_pages(m_file.open() ? m_file.fileName() : QString(), printerName)
    {}

    bool started() const { return m_file.isOpen(); }

    PrintStatus add(const PrintCanvas& pages) override { return m_pages.add(pages); }
    PrintStatus finish() override
    {
        const PrintStatus ended = m_pages.end(m_printerName);
        if (!ended.ok())
            return ended;
        if (!m_spooler.sendPdfJob(m_printerName, m_file.fileName()))
            return {PrintError::cannotFinish, m_printerName};
        return {};
    }

private:
    PrintSpooler& m_spooler;
    QString m_printerName;
    QTemporaryFile m_file;
    PdfPages m_pages;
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
    const bool toPdf = printerName == pdfPrinterName();
    const QPrinterInfo info = toPdf                   ? QPrinterInfo()
                              : printerName.isEmpty() ? QPrinterInfo::defaultPrinter()
                                                      : QPrinterInfo::printerInfo(printerName);
    if (toPdf || (printerName.isEmpty() && info.isNull())) {
        QString path;
        if (!askPdfFileName(path))
            return {PrintError::cancelled, pdfPrinterName()};
        return printToPdf(canvas.pageRange(first - 1, last - 1), path);
    }
    if (info.isNull())
        return {PrintError::noPrinter, printerName};
    QPrinter printer(info, QPrinter::HighResolution);
    return printPages(printer, canvas, info.printerName(), first - 1, last - 1);
}

PrintStatus printToPdf(const PrintCanvas& canvas, const QString& path)
{
    PdfFileJob job(path);
    if (!job.started())
        return {PrintError::cannotStart, path};
    const PrintStatus added = job.add(canvas);
    return added.ok() ? job.finish() : added;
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
