/*
 * Routes laid-out receipts either to the installed ReceiptOutput or to the real printers.
 * installed is one global pointer: each ReceiptOutputScope saves the previous pointer and restores
 * it when it ends, so scopes must end in the reverse order of their start.
 */
#include "sales/receipt_output.h"

#include "platform/print_canvas.h"
#include "sales/roll_receipt.h"

namespace {

// Null: no output installed, and the printers are used.
ReceiptOutput* installed = nullptr;

// The printers themselves, when no output is installed.
class RealPrinters : public ReceiptOutput
{
public:
    PrintStatus print(const PrintCanvas& canvas, const POSReceiptSetup& setup) override
    {
        return printRollReceipt(canvas, setup);
    }
};

} // namespace

ReceiptOutputScope::ReceiptOutputScope(ReceiptOutput& output) : m_previous(installed)
{
    installed = &output;
}

ReceiptOutputScope::~ReceiptOutputScope()
{
    installed = m_previous;
}

PrintStatus printReceiptCopy(const PrintCanvas& canvas, const POSReceiptSetup& setup)
{
    if (installed != nullptr)
        return installed->print(canvas, setup);
    return printRollReceipt(canvas, setup);
}

PrintStatus ReceiptOutput::printA4(const PrintCanvas& canvas, int printer)
{
    return printToPrinter(canvas, printerNameAtIndex(printer));
}

PrintStatus ReceiptOutput::printInvoice(const PrintCanvas& canvas)
{
    // An empty printer name selects the default printer.
    return printToPrinter(canvas, QString());
}

PrintStatus printA4ReceiptPage(const PrintCanvas& canvas, int printer)
{
    // The layout keeps its millimetres from the sheet's corner; the sheet is always A4, whatever page it shows.
    PrintCanvas sheet = canvas;
    // Set on a copy, so the caller's canvas keeps its own page size. The layout's millimetres are
    // then measured on a 210 × 297 mm portrait sheet.
    sheet.setPageSize(QSizeF(210, 297));
    sheet.setOrientation(QPageLayout::Portrait);
    if (installed != nullptr)
        return installed->printA4(sheet, printer);
    // RealPrinters keeps the base printA4, which turns the index into a printer name.
    return RealPrinters().printA4(sheet, printer);
}

PrintStatus printInvoicePages(const PrintCanvas& canvas)
{
    if (installed != nullptr)
        return installed->printInvoice(canvas);
    return RealPrinters().printInvoice(canvas);
}

PrintStatus printRollToPrinter(const PrintCanvas& canvas, const QString& printerName)
{
    if (installed != nullptr)
        return installed->printNamed(canvas, printerName);
    return printToPrinter(canvas, printerName);
}
