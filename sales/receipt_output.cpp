#include "sales/receipt_output.h"

#include "sales/roll_receipt.h"

namespace {

ReceiptOutput* installed = nullptr;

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

PrintStatus printRollToPrinter(const PrintCanvas& canvas, const QString& printerName)
{
    if (installed != nullptr)
        return installed->printNamed(canvas, printerName);
    return printToPrinter(canvas, printerName);
}
