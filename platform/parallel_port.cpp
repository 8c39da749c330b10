/*
 * Sends bytes to the parallel port's device, opening it afresh for each send and writing against a
 * deadline, and reports failures under the name "lpt1".
 */
#include "platform/parallel_port.h"

#include "platform/device_io.h"

QString parallelPortName()
{
    return QStringLiteral("lpt1");
}

QString parallelDevicePath()
{
    const QByteArray named = qgetenv("ZORVO_LPT1");
    // A variable that is set but empty also falls back to /dev/lp0.
    return named.isEmpty() ? QStringLiteral("/dev/lp0") : QString::fromLocal8Bit(named);
}

DeviceStatus PosixParallelPort::send(const QByteArray& bytes)
{
    const UniqueFd fd = openDeviceForWriting(parallelDevicePath());
    if (!fd)
        return {DeviceError::cannotOpen, parallelPortName()};
    if (!writeWithin(fd.get(), bytes, std::chrono::steady_clock::now() + m_writeTimeout))
        return {DeviceError::cannotWrite, parallelPortName()};
    return {};
}
