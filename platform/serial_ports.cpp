#include "platform/serial_ports.h"

#include "platform/device_io.h"

#include <algorithm>
#include <iterator>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

namespace {

struct BaudRow
{
    int baud;
    speed_t speed;
};

constexpr BaudRow kBaudRates[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// Raw bytes, 8N1, no flow control of either kind; the port ignores modem lines so a missing carrier never
// holds the write.
bool setLine(termios& t, int baud)
{
    const auto row =
        std::find_if(std::begin(kBaudRates), std::end(kBaudRates), [baud](const BaudRow& r) { return r.baud == baud; });
    if (row == std::end(kBaudRates))
        return false;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    cfsetispeed(&t, row->speed);
    cfsetospeed(&t, row->speed);
    return true;
}

// Waits until the port has sent what it holds, or the deadline passes. Closing a serial port waits for the
// same thing for up to half a minute, so it is done here, within the call's own deadline.
bool sentWithin(int fd, std::chrono::steady_clock::time_point deadline)
{
    int pending = 0;
    while (::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

QString serialPortName(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

QString serialDevicePath(int port)
{
    const QByteArray variable = "ZORVO_COM" + QByteArray::number(port);
    const QByteArray named = qgetenv(variable.constData());
    if (!named.isEmpty())
        return QString::fromLocal8Bit(named);
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

DeviceStatus PosixSerialPorts::send(int port, int baud, const QList<QByteArray>& commands)
{
    const QString name = serialPortName(port);
    const UniqueFd fd = openDeviceForWriting(serialDevicePath(port));
    if (!fd)
        return {DeviceError::cannotOpen, name};
    termios line{};
    if (::tcgetattr(fd.get(), &line) != 0 || !setLine(line, baud))
        return {DeviceError::notAvailable, name};
    // TCSANOW: applying must not wait for output the port still holds. A port that refuses a setting is
    // still written to, as the drawer and display work at their usual speed anyway.
    (void)::tcsetattr(fd.get(), TCSANOW, &line);

    const auto deadline = std::chrono::steady_clock::now() + m_writeTimeout;
    for (const QByteArray& command : commands) {
        if (!writeWithin(fd.get(), command, deadline)) {
            // Drop what is queued so that closing does not wait for a port that will never send it.
            (void)::tcflush(fd.get(), TCOFLUSH);
            return {DeviceError::cannotWrite, name};
        }
    }
    if (!sentWithin(fd.get(), deadline)) {
        (void)::tcflush(fd.get(), TCOFLUSH);
        return {DeviceError::cannotWrite, name};
    }
    return {};
}
