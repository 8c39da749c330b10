#pragma once
// Printing a PrintCanvas: to one of the system's printers, or to a PDF file (tests, exports). Every page goes out
// at its own size and orientation, with no margins: the canvas's millimetres are measured from the sheet's
// top-left corner. User-interface thread only.

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

class PrintCanvas;
struct CanvasPage;

// What can go wrong when a canvas is printed. Each has one text in the print message table.
enum class PrintError {
    none,
    noPrinter,      // the named printer is not installed, or there is no printer at all
    cannotStart,    // the printer or file would not start the job (a PDF folder missing or read-only)
    cannotFinish,   // the job could not be completed
    cannotWrite,    // the PDF file, or a job's PDF, could not be written whole: the reason names the file or printer
    paperNotListed, // the printer lists no such custom paper: the reason names the printer and the size
    cancelled,      // the user chose no file for the PDF printer: nothing to say
};

// The outcome of one print: the error and the printer or file it concerns.
struct [[nodiscard]] PrintStatus
{
    PrintStatus() = default;
    PrintStatus(PrintError error, QString subject, QString reason = QString())
        : error(error), subject(std::move(subject)), reason(std::move(reason))
    {}

    PrintError error = PrintError::none;
    QString subject;
    QString reason; // the message, for the errors whose words are found where they happen

    bool ok() const { return error == PrintError::none; }
    bool failed() const { return error != PrintError::none && error != PrintError::cancelled; } // say why
};

// The text the plain message dialog shows for a failed print: its reason, else from the print message table;
// empty for success and for a cancelled one.
QString printMessage(const PrintStatus& status);

// The printer that writes PDF files, as desktop platforms offer one: last in the page printer lists, and the
// default printer when the system has none. Printing to it asks for the file's name (askSaveFileName).
QString pdfPrinterName();

// The printers pages go to, as the screens list them: the system's printer names sorted by name
// (printerNamesByName, through the print spooler of the devices in force), then the PDF printer.
QStringList pagePrinterNames();

// Prints every page to the named printer; an empty name means the default printer. Nothing is printed when the
// canvas cannot reach the printer. While a PrinterHostScope is alive, its host takes the pages instead. A
// system printer gets one PDF job (startPrintJob), so a print that could not be written whole never reaches it.
PrintStatus printToPrinter(const PrintCanvas& canvas, const QString& printerName);

// Prints pages first to last (counted from 1, both included) to the named printer; while a PrinterHostScope is
// alive, its host takes a canvas of those pages. REQUIRES: 1 <= first <= last <= canvas.pageCount().
PrintStatus printPageRange(const PrintCanvas& canvas, const QString& printerName, int first, int last);

// One print job fed page by page, so that only the page being drawn need be held: each page goes into the job's
// document as it comes, and the document reaches the printer, or replaces the PDF file, only at finish, and only
// when it was written whole and flushed to disk (else cannotWrite, with the system's reason). A job that dies
// unfinished is cancelled: nothing of it prints and a PDF file it would replace stays as it was. A system
// printer's job asks for the paper and orientation of its first page, one side and no scaling (PdfJobOptions).
class PrintJob
{
public:
    virtual ~PrintJob() = default;
    // Every page of pages, after those added before. After a failure the job can only be dropped.
    virtual PrintStatus add(const PrintCanvas& pages) = 0;
    // Hands the document over; call once.
    virtual PrintStatus finish() = 0;
};

// Starts a job for the named printer (empty: the default printer); the PDF printer asks for its file here, before
// any page is drawn. While a PrinterHostScope is alive, its host takes the job. job is null unless the status is
// ok.
PrintStatus startPrintJob(const QString& printerName, std::unique_ptr<PrintJob>& job);

// Whether the named printer (empty: the default one) takes the paper of page: a custom size its media list has no
// room for is refused with paperNotListed. The PDF printer, a printer host and a standard paper always pass.
PrintStatus checkPrinterPaper(const QString& printerName, const CanvasPage& page);

// Takes what would go to a printer (tests keep the canvas or write it to PDF).
class PrinterHost
{
public:
    virtual ~PrinterHost() = default;
    virtual PrintStatus print(const PrintCanvas& canvas, const QString& printerName) = 0;
    // A job fed page by page. By default its pages are gathered and handed to print when it finishes; a host that
    // overrides this sees them arrive one at a time and can fail the job part way.
    virtual std::unique_ptr<PrintJob> startJob(const QString& printerName);
};

// Installs host for the scope of this object; scopes nest, the innermost wins. Not owned; must outlive the scope.
class PrinterHostScope
{
public:
    explicit PrinterHostScope(PrinterHost& host);
    ~PrinterHostScope();
    PrinterHostScope(const PrinterHostScope&) = delete;
    PrinterHostScope& operator=(const PrinterHostScope&) = delete;

private:
    PrinterHost* m_previous;
};

// Writes every page as a page of a PDF file at path, replacing the file only when the whole file is written.
PrintStatus printToPdf(const PrintCanvas& canvas, const QString& path);

// A stored printer index: a position in pagePrinterNames; an index outside that list means the default printer,
// and the PDF printer when there is no default printer.
QString printerNameAtIndex(int index);

// The position of the default printer in that list: what a new setup stores as its printer. 0 when the
// default printer is not in the list; the PDF printer's when there is no default printer.
int currentPrinterIndex();
