#include "platform/print_output.h"

#include "platform/device_output.h"
#include "platform/dialogs.h"
#include "platform/print_canvas.h"
#include "platform/print_spooler.h"

#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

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

// Pages first to last, from 0.
PrintStatus printPages(QPrinter& printer, const PrintCanvas& canvas, const QString& subject, int first, int last)
{
    printer.setFullPage(true);
    printer.setPageLayout(layoutOf(canvas.page(first)));
    QPainter painter;
    if (!painter.begin(&printer))
        return {PrintError::cannotStart, subject};
    for (int i = first; i <= last; ++i) {
        if (i > first) { // a new page takes the layout set just before it begins
            printer.setPageLayout(layoutOf(canvas.page(i)));
            if (!printer.newPage()) {
                painter.end();
                return {PrintError::cannotFinish, subject};
            }
        }
        canvas.render(painter, i);
    }
    if (!painter.end())
        return {PrintError::cannotFinish, subject};
    return {};
}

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
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return printPages(printer, canvas, path, 0, canvas.pageCount() - 1);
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
