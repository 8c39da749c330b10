#include "platform/print_spooler.h"

#include <cups/cups.h>

QStringList printerNamesByName(const PrintSpooler& spooler)
{
    QStringList names = spooler.printerNames();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int byName = a.compare(b, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a < b;
    });
    return names;
}

QString printerAtIndex(const PrintSpooler& spooler, int index)
{
    const QStringList names = printerNamesByName(spooler);
    if (index >= 0 && index < names.size())
        return names.at(index);
    return spooler.defaultPrinterName();
}

QStringList CupsPrintSpooler::printerNames() const
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        if (!dests[i].instance)
            names.append(QString::fromUtf8(dests[i].name));
    }
    cupsFreeDests(count, dests);
    return names;
}

QString CupsPrintSpooler::defaultPrinterName() const
{
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest)
        return QString();
    const QString name = QString::fromUtf8(dest->name);
    cupsFreeDests(1, dest);
    return name;
}

bool CupsPrintSpooler::sendRawJob(const QString& printer, const QByteArray& bytes)
{
    if (printer.isEmpty())
        return false;
    const QByteArray name = printer.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return false;
    cupsFreeDests(1, dest);

    const char* title = "My Document";
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title, 0, nullptr);
    if (job == 0)
        return false;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, title, CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        return false;
    }
    // The document is finished even after a failed write, as the job is already queued; only the result says so.
    const bool written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(),
                                              static_cast<size_t>(bytes.size())) == HTTP_STATUS_CONTINUE;
    const bool finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) == IPP_STATUS_OK;
    return written && finished;
}
