#pragma once

#include "platform/device_status.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

// The serial ports COM1 to COM8 of the counter devices (cash drawer, pole display). Each send opens the port,
// sets the line, writes and closes it again, so nothing is held between calls. User-interface thread only.
class SerialPorts
{
public:
    virtual ~SerialPorts() = default;

    // Opens COM<port> raw at baud, 8 data bits, no parity, one stop bit, no flow control, writes the commands in
    // order and closes it. Stops at the first failure: cannotOpen, notAvailable (no serial line) or cannotWrite,
    // with the port's name ("COM1") as subject.
    virtual DeviceStatus send(int port, int baud, const QList<QByteArray>& commands) = 0;
};

// "COM<port>": the port's name in messages.
QString serialPortName(int port);

// The device behind COM<port>: the environment variable ZORVO_COM<port> when it is set (a USB adapter, or a
// pseudo-terminal in tests), else /dev/ttyS<port - 1>.
QString serialDevicePath(int port);

// The real ports, through termios. The whole call is bounded: the open never waits for a carrier, and the
// writes and the wait for the port to send them give up after writeTimeout, dropping what it has not sent.
class PosixSerialPorts : public SerialPorts
{
public:
    static constexpr std::chrono::milliseconds kDefaultWriteTimeout{2000};

    explicit PosixSerialPorts(std::chrono::milliseconds writeTimeout = kDefaultWriteTimeout)
        : m_writeTimeout(writeTimeout)
    {}

    DeviceStatus send(int port, int baud, const QList<QByteArray>& commands) override;

private:
    std::chrono::milliseconds m_writeTimeout;
};
