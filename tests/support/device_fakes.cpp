#include "support/device_fakes.h"

#include <QFile>

DeviceStatus FakeSerialPorts::send(int port, int baud, const QList<QByteArray>& commands)
{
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
    if (failJobs || !m_printers.contains(printer))
        return false;
    QFile file(jobFile(printer));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size())
        return false;
    jobs.push_back({printer, bytes});
    return true;
}

QByteArray FilePrintSpooler::printedTo(const QString& printer) const
{
    QFile file(jobFile(printer));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool RecordingHelperPrograms::start(const QString& path)
{
    if (failStart)
        return false;
    started.append(path);
    return true;
}

FakeCounterDevices::FakeCounterDevices(const QString& root)
    : spooler(QString::fromStdString(spoolDirectory.path()), {"Zebra", "Alpha", "Kitchen"}, "Zebra"),
      m_scope(DeviceOutput{&serial, &parallel, &spooler, &programs, &messages, root})
{}
