#pragma once

#include "platform/device_output.h"
#include "platform/device_status.h"
#include "platform/dialogs.h"
#include "platform/helper_programs.h"
#include "platform/parallel_port.h"
#include "platform/print_spooler.h"
#include "platform/serial_ports.h"
#include "support/temp_dir.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Test doubles of the counter devices. Each records what reached it; the serial and parallel fakes can be
// told to fail as a broken port would.

// Serial ports that keep every command sent, per call.
class FakeSerialPorts : public SerialPorts
{
public:
    struct Call
    {
        int port;
        int baud;
        QByteArray bytes; // the commands of the call, joined
    };

    DeviceStatus send(int port, int baud, const QList<QByteArray>& commands) override;

    std::vector<Call> calls;
    DeviceError failWith = DeviceError::none; // each send fails so, sending nothing
};

// A parallel port that keeps what was written.
class FakeParallelPort : public ParallelPort
{
public:
    DeviceStatus send(const QByteArray& bytes) override;

    QList<QByteArray> writes;
    DeviceError failWith = DeviceError::none;
};

// A spooler whose printers are files: each job's bytes are appended to the file of its printer's name in the
// given directory (see jobFile), and listed in jobs with the options of a PDF job. Every printer lists every named
// media, and custom sizes while listsCustomSizes holds.
class FilePrintSpooler : public PrintSpooler
{
public:
    struct Job
    {
        QString printer;
        QByteArray bytes;
        std::optional<PdfJobOptions> options; // a PDF job's; none for a raw one
    };

    FilePrintSpooler(QString directory, QStringList printers, QString defaultPrinter);

    QStringList printerNames() const override { return m_printers; }
    QString defaultPrinterName() const override { return m_default; }
    bool sendRawJob(const QString& printer, const QByteArray& bytes) override;
    // The file's bytes as a raw job, with the options.
    bool sendPdfJob(const QString& printer, const QString& path, const PdfJobOptions& options) override;
    bool listsMedia(const QString&, const QString& media) const override
    {
        return listsCustomSizes || !isCustomMedia(media);
    }

    QString jobFile(const QString& printer) const { return m_directory + "/" + printer + ".prn"; }
    QByteArray printedTo(const QString& printer) const; // the job file's bytes, empty when none

    std::vector<Job> jobs;
    bool failJobs = false; // the spooler refuses every job
    bool listsCustomSizes = true;

private:
    QString m_directory;
    QStringList m_printers;
    QString m_default;
};

class RecordingHelperPrograms : public HelperPrograms
{
public:
    bool start(const QString& path) override;

    QStringList started;
    bool failStart = false;
};

// Answers the plain message dialog for its lifetime and keeps each text shown; any other kind of question
// fails the test, as the devices report only through the plain dialog. Installs itself; scopes nest.
class RecordingDeviceMessages : public DialogHost
{
public:
    RecordingDeviceMessages() : m_scope(*this) {}

    DialogAnswer ask(const DialogQuestion& question, QWidget* owner) override;

    QStringList shown;

private:
    DialogHostScope m_scope;
};

// Writes an executable script at path that, when run, records its own path and its argument count, one a
// line, in "argv.txt" beside itself. Returns false when it cannot be written.
bool writeArgvRecorder(const QString& path);

// Waits (a few seconds at most) for a started recorder's "argv.txt" in dir and returns it; empty if none came.
QByteArray waitForArgvRecord(const QString& dir);

// Every counter device replaced by its fake for this object's lifetime, the drawer programs looked for under
// root. The spooler has the printers "Alpha", "Kitchen" and "Zebra" (the default), in that order by name.
class FakeCounterDevices
{
public:
    explicit FakeCounterDevices(const QString& root = QString());

    TempDir spoolDirectory;
    FakeSerialPorts serial;
    FakeParallelPort parallel;
    FilePrintSpooler spooler;
    RecordingHelperPrograms programs;
    RecordingDeviceMessages messages;

private:
    ScopedDeviceOutput m_scope;
};
