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

namespace {

// A connection to the print server of its own, so that every call has a deadline: a print server that hangs
// must not freeze the till any more than a stalled port may.
constexpr int kConnectMilliseconds = 3000;
constexpr double kReplySeconds = 5.0;

class CupsConnection
{
public:
    CupsConnection()
        : m_http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMilliseconds,
                              nullptr))
    {
        if (m_http)
            httpSetTimeout(m_http, kReplySeconds, nullptr, nullptr); // no callback: a timeout ends the request
    }
    ~CupsConnection()
    {
        if (m_http)
            httpClose(m_http);
    }
    CupsConnection(const CupsConnection&) = delete;
    CupsConnection& operator=(const CupsConnection&) = delete;

    http_t* get() const { return m_http; }

private:
    http_t* m_http;
};

} // namespace

QStringList CupsPrintSpooler::printerNames() const
{
    const CupsConnection server;
    if (!server.get())
        return QStringList();
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(server.get(), &dests);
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
    const CupsConnection server;
    if (!server.get())
        return QString();
    cups_dest_t* dest = cupsGetNamedDest(server.get(), nullptr, nullptr);
    if (!dest)
        return QString();
    const QString name = QString::fromUtf8(dest->name);
    cupsFreeDests(1, dest);
    return name;
}

bool CupsPrintSpooler::sendRawJob(const QString& printer, const QByteArray& bytes)
{
    const CupsConnection server;
    if (printer.isEmpty() || !server.get())
        return false;
    http_t* http = server.get();
    const QByteArray name = printer.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(http, name.constData(), nullptr);
    if (!dest)
        return false;
    cupsFreeDests(1, dest);

    const char* title = "My Document";
    const int job = cupsCreateJob(http, name.constData(), title, 0, nullptr);
    if (job == 0)
        return false;
    if (cupsStartDocument(http, name.constData(), job, title, CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(http, name.constData(), job, 0);
        return false;
    }
    // The document is finished even after a failed write, as the job is already queued; only the result says so.
    const bool written =
        cupsWriteRequestData(http, bytes.constData(), static_cast<size_t>(bytes.size())) == HTTP_STATUS_CONTINUE;
    const bool finished = cupsFinishDocument(http, name.constData()) == IPP_STATUS_OK;
    return written && finished;
}
