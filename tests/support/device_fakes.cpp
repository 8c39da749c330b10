/*
 * Implements the counter-device test doubles declared in device_fakes.h. The serial and parallel
 * fakes record each send unless failWith is set. The file spooler appends each job's bytes to a
 * per-printer file and lists the job. The message and program recorders keep what was shown or
 * started. Two free helpers write a shell script that records its own invocation, and then poll
 * until that record appears. FakeCounterDevices builds the fakes and installs all of them through
 * one device-output scope.
 */
#include "support/device_fakes.h"

#include <QFile>

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

DeviceStatus FakeSerialPorts::send(int port, int baud, const QList<QByteArray>& commands)
{
    // A failing send records nothing, so a test sees the error with no call listed.
    if (failWith != DeviceError::none)
        return {failWith, serialPortName(port)};
    calls.push_back({port, baud, commands.join()});
    return {};
}

DeviceStatus FakeParallelPort::send(const QByteArray& bytes)
{
    if (failWith != DeviceError::none)
        return {failWith, parallelPortName()};
    writes.append(bytes);
    return {};
}

FilePrintSpooler::FilePrintSpooler(QString directory, QStringList printers, QString defaultPrinter)
    : m_directory(std::move(directory)), m_printers(std::move(printers)), m_default(std::move(defaultPrinter))
{}

bool FilePrintSpooler::sendRawJob(const QString& printer, const QByteArray& bytes)
{
    // Unknown printers are refused like failJobs, before any file is opened, so no job file
    // appears for them.
    if (failJobs || !m_printers.contains(printer))
        return false;
    QFile file(jobFile(printer));
    // Append mode makes successive jobs to one printer pile up in its file, which printedTo reads
    // back whole; a short write counts as failure and the job is not listed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size())
        return false;
    jobs.push_back({printer, bytes, std::nullopt});
    return true;
}

bool FilePrintSpooler::sendPdfJob(const QString& printer, const QString& path, const PdfJobOptions& options)
{
    QFile file(path);
    // jobs.back() is the entry sendRawJob just pushed, reached only when it returned true; adding
    // the options is what marks it as a PDF job.
    if (!file.open(QIODevice::ReadOnly) || !sendRawJob(printer, file.readAll()))
        return false;
    jobs.back().options = options;
    return true;
}

QByteArray FilePrintSpooler::printedTo(const QString& printer) const
{
    QFile file(jobFile(printer));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

DialogAnswer RecordingDeviceMessages::ask(const DialogQuestion& question, QWidget*)
{
    // ADD_FAILURE fails the test but carries on, so the text is still kept and answered ok.
    if (question.kind != DialogKind::plainMessage)
        ADD_FAILURE() << "a device asked through another dialog: " << question.text.toStdString();
    shown.append(question.text);
    return DialogAnswer::ok;
}

bool RecordingHelperPrograms::start(const QString& path)
{
    if (failStart)
        return false;
    started.append(path);
    return true;
}

// spoolDirectory is declared before spooler, so its path exists when the spooler is built; m_scope
// is declared last, so the fakes are installed only once every one is constructed.
FakeCounterDevices::FakeCounterDevices(const QString& root)
    : spooler(QString::fromStdString(spoolDirectory.path()), {"Zebra", "Alpha", "Kitchen"}, "Zebra"),
      m_scope(DeviceOutput{&serial, &parallel, &spooler, &programs, root})
{}

bool writeArgvRecorder(const QString& path)
{
    // The record is renamed into place whole, so a reader never sees half of it.
    const QByteArray script = "#!/bin/sh\n"
                              "dir=\"${0%/*}\"\n"
                              "{ printf '%s\\n' \"$0\"; printf '%s\\n' \"$#\"; } > \"$dir/argv.tmp\"\n"
                              "mv \"$dir/argv.tmp\" \"$dir/argv.txt\"\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
        return false;
    file.close();
    return ::chmod(path.toLocal8Bit().constData(), 0755) == 0;
}

QByteArray waitForArgvRecord(const QString& dir)
{
    const QString path = dir + "/argv.txt";
    // 500 tries of 10 ms, about five seconds; since the script renames argv.txt into place, its
    // existence means it is complete.
    for (int i = 0; i < 500 && !QFile::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
