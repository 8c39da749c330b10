#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// What a PDF job asks of the printer's paper, as Qt's own printing asks it: the sheet's media and orientation, one
// side, and the pages at their own size (no scaling, no centring).
struct PdfJobOptions
{
    QString media;          // a PWG media name: "iso_a4_210x297mm", or "custom_100x50mm_100x50mm"
    bool landscape = false; // the sheet turned on the media

    // The job attributes by name and value, as the spooler sends them.
    std::vector<std::pair<QByteArray, QByteArray>> attributes() const;

    bool operator==(const PdfJobOptions&) const = default;
};

// True for a media name of no standard size: the printer must list it (as a range of custom sizes) to take it.
bool isCustomMedia(const QString& media);

// The system's printers as far as raw jobs go: their names, the default one, and jobs of bytes that reach the
// printer unchanged (escape sequences such as a drawer pulse). User-interface thread only.
class PrintSpooler
{
public:
    virtual ~PrintSpooler() = default;

    // The installed printers' names, in no particular order.
    virtual QStringList printerNames() const = 0;
    // The default printer's name; empty when there is none.
    virtual QString defaultPrinterName() const = 0;
    // Sends the bytes as one raw job of one page named "My Document" to the named printer. True only when the
    // printer exists and the spooler took every byte; the job's later fate is not waited for.
    [[nodiscard]] virtual bool sendRawJob(const QString& printer, const QByteArray& bytes) = 0;
    // Sends the complete PDF file at path as one job named "My Document" to the named printer, with the job's
    // paper options. True only when the printer exists and the spooler took the whole file; a job it took part
    // of is cancelled.
    [[nodiscard]] virtual bool sendPdfJob(const QString& printer, const QString& path,
                                          const PdfJobOptions& options) = 0;
    // False when the named printer's media list is known and holds no media of that name, or for a custom
    // size, no range that holds it; true when the list cannot be had (the job then says what it can).
    virtual bool listsMedia(const QString& printer, const QString& media) const = 0;
};

// The printer names sorted by name (ignoring case): the list a stored printer index counts in, and the list the
// settings screen shows.
QStringList printerNamesByName(const PrintSpooler& spooler);

// The printer at a stored index of that list; an index outside it means the default printer.
QString printerAtIndex(const PrintSpooler& spooler, int index);

// The real spooler, through libcups, on a connection of its own with a deadline on every reply. Printer
// instances are left out: a raw job goes to the queue itself.
class CupsPrintSpooler : public PrintSpooler
{
public:
    QStringList printerNames() const override;
    QString defaultPrinterName() const override;
    bool sendRawJob(const QString& printer, const QByteArray& bytes) override;
    bool sendPdfJob(const QString& printer, const QString& path, const PdfJobOptions& options) override;
    bool listsMedia(const QString& printer, const QString& media) const override;
};
