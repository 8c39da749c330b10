#include "shop/counter_devices.h"

#include "platform/big5.h"
#include "platform/device_output.h"
#include "platform/dialogs.h"
#include "platform/helper_programs.h"
#include "platform/parallel_port.h"
#include "platform/print_spooler.h"
#include "platform/serial_ports.h"

#include <QDir>
#include <QFileInfo>

int cashDrawerPrinter = 0;

namespace {

// Drawer types: the order of the settings screen's radio group, stored in Setting's cashier_port.
constexpr int kNoDrawer = 0;
constexpr int kLastSerialDrawer = 8;   // 1 to 8: COM1 to COM8
constexpr int kLastProgramDrawer = 12; // 9 to 12: "D_COM1.exe" to "D_COM4.exe"
constexpr int kParallelDrawer = 13;    // "lpt1"
constexpr int kCardDrawer = 14;        // "Open.exe"
constexpr int kPrinterDrawer = 15;     // raw job to cashDrawerPrinter

constexpr int kDrawerBaud = 9600;
constexpr int kDisplayBaud = 2400;
constexpr int kLastDisplayPort = 8;
// The display's command line holds 84 bytes: ESC "Q" "A", a blank, the text, CR and a terminating zero.
constexpr std::size_t kDisplayTextLimit = 78;

// A drawer on a serial line opens on a bell.
const QByteArray kSerialKick("\x07", 1);
// ESC "p" pin on-time off-time (in 2 ms units): pin 1, 200 ms on, 200 ms off.
const QByteArray kParallelPulse("\x1b\x70\x01\x64\x64", 5);
// Pin 0, 50 ms on, 500 ms off; the zero byte after the pulse is part of the job.
const QByteArray kPrinterPulse("\x1b\x70\x00\x19\xfa\x00", 6);

bool reported(const DeviceStatus& status)
{
    if (!status.ok())
        showPlatformMessage(deviceMessage(status));
    return status.ok();
}

QString drawerProgramName(int drawerType)
{
    if (drawerType == kCardDrawer)
        return QStringLiteral("Open.exe");
    return QStringLiteral("D_COM%1.exe").arg(drawerType - kLastSerialDrawer);
}

bool startDrawerProgram(int drawerType)
{
    const DeviceOutput& out = deviceOutput();
    const QString path = QDir::cleanPath(out.root + QStringLiteral("/drawer/") + drawerProgramName(drawerType));
    if (!QFileInfo::exists(path))
        return reported({DeviceError::programMissing, path});
    return out.programs->start(path);
}

bool pulsePrinterDrawer()
{
    const QString printer = printerAtIndex(*deviceOutput().spooler, cashDrawerPrinter);
    // The spooler decides when the pulse reaches the drawer; a failed job is not the till's to report.
    (void)rawPrintJob(printer, kPrinterPulse, static_cast<int>(kPrinterPulse.size()));
    return true;
}

} // namespace

bool openCashDrawer(int drawerType)
{
    const DeviceOutput& out = deviceOutput();
    if (drawerType <= kNoDrawer || drawerType > kPrinterDrawer)
        return false;
    if (drawerType == kPrinterDrawer)
        return pulsePrinterDrawer();
    if (drawerType == kCardDrawer || (drawerType > kLastSerialDrawer && drawerType <= kLastProgramDrawer))
        return startDrawerProgram(drawerType);
    if (drawerType == kParallelDrawer)
        return reported(out.parallel->send(kParallelPulse));
    return reported(out.serial->send(drawerType, kDrawerBaud, {kSerialKick}));
}

bool showOnPoleDisplay(int displayPort, const QByteArray& text, int lamp)
{
    if (displayPort < 1 || displayPort > kLastDisplayPort)
        return false;
    const QByteArray lampCommand = QByteArray("\x1b\x73", 2) + static_cast<char>(0x30 + lamp);
    const std::string_view shown =
        cutBig5(std::string_view(text.constData(), static_cast<size_t>(text.size())), kDisplayTextLimit);
    const QByteArray textCommand =
        QByteArray("\x1b\x51\x41\x20", 4) + QByteArray(shown.data(), static_cast<qsizetype>(shown.size())) + '\r';
    return reported(deviceOutput().serial->send(displayPort, kDisplayBaud, {lampCommand, textCommand}));
}

bool rawPrintJob(const QString& printerName, const QByteArray& data, int count)
{
    if (count < 0 || count > data.size())
        return false;
    return deviceOutput().spooler->sendRawJob(printerName, data.left(count));
}
