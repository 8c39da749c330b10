#pragma once
// Where the sale screen sends a laid-out receipt (a roll receipt, a page of an A4 receipt, an invoice): the
// printers, or, for the scope of a ReceiptOutputScope, another output (tests record the copies and write them to
// PDF). User-interface thread.

#include "platform/print_output.h"
#include "shop/records.h"

class PrintCanvas;

class ReceiptOutput
{
public:
    virtual ~ReceiptOutput() = default;
    // Prints one laid-out copy for setup (its printer index); the status says whether it went out.
    virtual PrintStatus print(const PrintCanvas& canvas, const POSReceiptSetup& setup) = 0;
    // One page of an A4 receipt, already on an A4 sheet, to the printer at index printer (printerNameAtIndex). By
    // default to that printer.
    virtual PrintStatus printA4(const PrintCanvas& canvas, int printer);
    // The pages of an invoice, to the default printer. By default to that printer.
    virtual PrintStatus printInvoice(const PrintCanvas& canvas);
    // Prints a laid-out roll to the named printer (empty: the default one).
    virtual PrintStatus printNamed(const PrintCanvas& canvas, const QString& printerName)
    {
        return printToPrinter(canvas, printerName);
    }
};

// Installs output for the scope of this object; scopes nest. Not owned; must outlive the scope.
class ReceiptOutputScope
{
public:
    explicit ReceiptOutputScope(ReceiptOutput& output);
    ~ReceiptOutputScope();
    ReceiptOutputScope(const ReceiptOutputScope&) = delete;
    ReceiptOutputScope& operator=(const ReceiptOutputScope&) = delete;

private:
    ReceiptOutput* m_previous;
};

// One copy to the installed output, or to the setup's printer (printRollReceipt) when none is installed.
PrintStatus printReceiptCopy(const PrintCanvas& canvas, const POSReceiptSetup& setup);
// An A4 page or an invoice to the installed output, or to the printers when none is installed.
PrintStatus printA4ReceiptPage(const PrintCanvas& canvas, int printer);
PrintStatus printInvoicePages(const PrintCanvas& canvas);

// A roll other than a receipt (the sales brief) to the named printer, through the installed output when there is
// one.
PrintStatus printRollToPrinter(const PrintCanvas& canvas, const QString& printerName);
