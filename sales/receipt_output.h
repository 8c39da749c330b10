#pragma once
// Where the sale screen sends a laid-out roll receipt: the setup's printer, or, for the scope of a
// ReceiptOutputScope, another output (tests record the copies and write them to PDF). User-interface thread.

#include "core/records.h"
#include "platform/print_output.h"

class PrintCanvas;

class ReceiptOutput
{
public:
    virtual ~ReceiptOutput() = default;
    // Prints one laid-out copy for setup (its printer index); the status says whether it went out.
    virtual PrintStatus print(const PrintCanvas& canvas, const POSReceiptSetup& setup) = 0;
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

// A roll other than a receipt (the sales brief) to the named printer, through the installed output when there is
// one.
PrintStatus printRollToPrinter(const PrintCanvas& canvas, const QString& printerName);
