#include "platform/print_spooler.h"

#include <QFile>

#include <cups/cups.h>
#include <vector>

std::vector<std::pair<QByteArray, QByteArray>> PdfJobOptions::attributes() const
{
    return {{"media", media.toUtf8()},
            {"orientation-requested", landscape ? "4" : "3"},
            {"sides", "one-sided"},
            {"print-scaling", "none"}};
}

bool isCustomMedia(const QString& media)
{
    return media.startsWith(QLatin1String("custom_"));
}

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

namespace {

// Cancels the job on a connection of its own: the one that fed it may be in the middle of a document.
void cancelJob(const QByteArray& printer, int job)
{
    const CupsConnection server;
    if (server.get())
        cupsCancelJob2(server.get(), printer.constData(), job, 0);
}

// One job of one document in format to the named printer, with the options; write feeds the document and returns
// false when a write failed. A job that could not be given its whole document is cancelled, so that a cut job
// never prints.
template <class Write>
bool sendJob(const QString& printer, const char* format, const PdfJobOptions* options, Write write)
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
    int optionCount = 0;
    cups_option_t* cupsOptions = nullptr;
    if (options != nullptr)
        for (const auto& [option, value] : options->attributes())
            optionCount = cupsAddOption(option.constData(), value.constData(), optionCount, &cupsOptions);
    const int job = cupsCreateJob(http, name.constData(), title, optionCount, cupsOptions);
    cupsFreeOptions(optionCount, cupsOptions);
    if (job == 0)
        return false;
    if (cupsStartDocument(http, name.constData(), job, title, format, 1) != HTTP_STATUS_CONTINUE) {
        cancelJob(name, job);
        return false;
    }
    const bool written = write([http](const char* bytes, std::size_t size) {
        return cupsWriteRequestData(http, bytes, size) == HTTP_STATUS_CONTINUE;
    });
    if (!written || cupsFinishDocument(http, name.constData()) != IPP_STATUS_OK) {
        cancelJob(name, job);
        return false;
    }
    return true;
}

} // namespace

bool CupsPrintSpooler::sendRawJob(const QString& printer, const QByteArray& bytes)
{
    return sendJob(printer, CUPS_FORMAT_RAW, nullptr,
                   [&](const auto& send) { return send(bytes.constData(), static_cast<std::size_t>(bytes.size())); });
}

bool CupsPrintSpooler::sendPdfJob(const QString& printer, const QString& path, const PdfJobOptions& options)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return sendJob(printer, CUPS_FORMAT_PDF, &options, [&](const auto& send) {
        std::vector<char> buffer(std::size_t(1) << 16); // the file in pieces: a job of many pages is large
        for (;;) {
            const qint64 read = file.read(buffer.data(), qint64(buffer.size()));
            if (read < 0)
                return false;
            if (read == 0)
                return true;
            if (!send(buffer.data(), std::size_t(read)))
                return false;
        }
    });
}

bool CupsPrintSpooler::listsMedia(const QString& printer, const QString& media) const
{
    const CupsConnection server;
    if (printer.isEmpty() || !server.get())
        return true;
    http_t* http = server.get();
    cups_dest_t* dest = cupsGetNamedDest(http, printer.toUtf8().constData(), nullptr);
    if (!dest)
        return true;
    bool listed = true;
    if (cups_dinfo_t* info = cupsCopyDestInfo(http, dest)) {
        // A custom size is checked against the printer's ranges of custom sizes, a named one against its names.
        if (cupsFindDestSupported(http, dest, info, CUPS_MEDIA) != nullptr)
            listed = cupsCheckDestSupported(http, dest, info, CUPS_MEDIA, media.toUtf8().constData()) != 0;
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return listed;
}
