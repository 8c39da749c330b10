#pragma once

#include "platform/device_status.h"

#include <QByteArray>
#include <QString>

#include <chrono>

// The parallel port "lpt1" that a cash drawer may hang on. Each send opens the port, writes and closes it.
// User-interface thread only.
class ParallelPort
{
public:
    virtual ~ParallelPort() = default;

    // Writes the bytes to the port, no line settings. Fails with cannotOpen or cannotWrite, subject "lpt1".
    virtual DeviceStatus send(const QByteArray& bytes) = 0;
};

// "lpt1": the port's name in messages.
QString parallelPortName();

// The device behind "lpt1": the environment variable ZORVO_LPT1 when it is set, else /dev/lp0.
QString parallelDevicePath();

// The real port: opened without blocking, written with a deadline, so a printer that is off or out of paper
// gives an error instead of a frozen till.
class PosixParallelPort : public ParallelPort
{
public:
    static constexpr std::chrono::milliseconds kDefaultWriteTimeout{2000};

    explicit PosixParallelPort(std::chrono::milliseconds writeTimeout = kDefaultWriteTimeout)
        : m_writeTimeout(writeTimeout)
    {}

    DeviceStatus send(const QByteArray& bytes) override;

private:
    std::chrono::milliseconds m_writeTimeout;
};
