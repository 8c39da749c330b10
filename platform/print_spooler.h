#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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
    // Sends the complete PDF file at path as one job named "My Document" to the named printer, which the spooler
    // lays out on its paper. True only when the printer exists and the spooler took the whole file.
    [[nodiscard]] virtual bool sendPdfJob(const QString& printer, const QString& path) = 0;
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
    bool sendPdfJob(const QString& printer, const QString& path) override;
};
