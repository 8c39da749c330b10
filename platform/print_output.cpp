#include "platform/print_output.h"

#include "platform/device_output.h"
#include "platform/print_canvas.h"
#include "platform/print_spooler.h"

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
};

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
    const QPrinterInfo info =
        printerName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(printerName);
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

QString printerNameAtIndex(int index)
{
    const PrintSpooler* spooler = deviceOutput().spooler;
    return spooler ? printerAtIndex(*spooler, index) : QString();
}

int currentPrinterIndex()
{
    const PrintSpooler* spooler = deviceOutput().spooler;
    if (!spooler)
        return -1;
    const QStringList names = printerNamesByName(*spooler);
    if (names.isEmpty())
        return -1;
    return std::max(int(names.indexOf(spooler->defaultPrinterName())), 0);
}
