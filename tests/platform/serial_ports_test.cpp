/*
 * Checks that PosixSerialPorts sends byte commands to a numbered COM port, with a pseudo terminal
 * as the device. A ZORVO_COMn variable, set through ScopedEnv, points each port at its device.
 * Each test builds its own PosixSerialPorts with a short timeout and calls send with a port, a
 * baud rate and a list of byte arrays. It then checks the DeviceStatus error and subject, and what
 * the terminal received.
 */
#include "platform/serial_ports.h"
#include "support/pseudo_terminal.h"
#include "support/qt_print.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Passed to every PosixSerialPorts here; the stalled-line test relies on it being short.
constexpr auto kShortTimeout = 200ms;
constexpr auto kNoHang = 60s; // a hang guard only: far above the timeout

TEST(SerialPortsTest, ComPortsAreTtySUnlessTheEnvironmentNamesADevice)
{
    // With its variable unset, port n maps to /dev/ttyS(n-1), so port 1 gives /dev/ttyS0 and port
    // 8 gives /dev/ttyS7.
    for (int port = 1; port <= 8; ++port) {
        SCOPED_TRACE(port);
        const std::string variable = "ZORVO_COM" + std::to_string(port);
        {
            ScopedEnv unset(variable, std::nullopt);
            EXPECT_EQ(serialDevicePath(port), QString("/dev/ttyS%1").arg(port - 1));
        }
        {
            ScopedEnv adapter(variable, "/dev/ttyUSB0");
            EXPECT_EQ(serialDevicePath(port), "/dev/ttyUSB0");
            // Setting one port's variable must leave the next port on its default; port 8 wraps
            // round to check port 1, expected as /dev/ttyS0.
            EXPECT_EQ(serialDevicePath(port == 8 ? 1 : port + 1), QString("/dev/ttyS%1").arg(port == 8 ? 0 : port));
        }
        EXPECT_EQ(serialPortName(port), QString("COM%1").arg(port));
    }
}

TEST(SerialPortsTest, WritesTheCommandsInOrderOnARawLine)
{
    struct Case
    {
        int baud;
        speed_t speed;
    };
    // Two rates show that the speed set on the line follows the baud argument rather than being
    // fixed.
    for (const Case& c : {Case{2400, B2400}, Case{9600, B9600}}) {
        SCOPED_TRACE(c.baud);
        PseudoTerminal pty;
        pty.leaveCooked();
        ScopedEnv port("ZORVO_COM4", pty.devicePathString());
        PosixSerialPorts ports(kShortTimeout);

        const DeviceStatus status =
            ports.send(4, c.baud, {QByteArray("\x1b\x73\x31"), QByteArray("\n\r\x11\x13\x00", 5)});

        EXPECT_TRUE(status.ok());
        // Both arrays arrive back to back in list order, eight bytes in all. The trailing zero
        // byte is kept because the second array is built with an explicit length of 5.
        EXPECT_EQ(pty.received(8), QByteArray::fromHex("1b 73 31 0a 0d 11 13 00"));
        const termios t = pty.lineSettings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << "8N1, no hardware flow control";
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u) << "no software flow control, no translation";
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << "raw output";
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    }
}

TEST(SerialPortsTest, MissingDeviceCannotBeOpened)
{
    TempDir dir;
    ScopedEnv port("ZORVO_COM3", dir.file("no-such-tty"));
    PosixSerialPorts ports(kShortTimeout);
    const DeviceStatus status = ports.send(3, 2400, {"x"});
    EXPECT_EQ(status.error, DeviceError::cannotOpen);
    EXPECT_EQ(status.subject, "COM3");
}

TEST(SerialPortsTest, DeviceThatIsNoSerialLineIsNotAvailable)
{
    TempDir dir;
    // An empty regular file opens, so the failure must come from it not being a terminal, reported
    // as notAvailable rather than cannotOpen.
    std::ofstream(dir.file("plain-file")) << "";
    ScopedEnv port("ZORVO_COM2", dir.file("plain-file"));
    PosixSerialPorts ports(kShortTimeout);
    const DeviceStatus status = ports.send(2, 2400, {"x"});
    EXPECT_EQ(status.error, DeviceError::notAvailable);
    EXPECT_EQ(status.subject, "COM2");
}

TEST(SerialPortsTest, UnknownBaudRateIsNotAvailable)
{
    PseudoTerminal pty;
    ScopedEnv port("ZORVO_COM1", pty.devicePathString());
    PosixSerialPorts ports(kShortTimeout);
    // A rate outside the accepted set fails before any byte is written, so the terminal receives
    // nothing.
    EXPECT_EQ(ports.send(1, 2401, {"x"}).error, DeviceError::notAvailable);
    EXPECT_TRUE(pty.received().isEmpty());
}

TEST(SerialPortsTest, PortHeldByAnotherUserCannotBeOpened)
{
    PseudoTerminal pty;
    ScopedEnv port("ZORVO_COM1", pty.devicePathString());
    const int holder = ::open(pty.devicePathString().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // An exclusive non-blocking flock on a separate descriptor stands for another process holding
    // the port; send must see it and give cannotOpen instead of waiting.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    PosixSerialPorts ports(kShortTimeout);

    EXPECT_EQ(ports.send(1, 2400, {"x"}).error, DeviceError::cannotOpen);
    ::close(holder);
    // Closing the holder's descriptor drops its lock, so the same PosixSerialPorts object succeeds
    // on the next call.
    EXPECT_TRUE(ports.send(1, 2400, {"x"}).ok()) << "the port is free again once its holder lets go";
    EXPECT_EQ(pty.received(1), "x");
}

TEST(SerialPortsTest, PortThatNeverDrainsFailsInBoundedTimeAndWorksAgainAfter)
{
    PseudoTerminal pty;
    ScopedEnv port("ZORVO_COM1", pty.devicePathString());
    PosixSerialPorts ports(kShortTimeout);
    // With output stopped nothing drains, so the send can only end through its timeout; kNoHang
    // only bounds the test should it never return.
    pty.stopOutput();

    const auto start = Clock::now();
    const DeviceStatus status = ports.send(1, 2400, {"lamp", "text"});
    const auto took = Clock::now() - start;

    EXPECT_EQ(status.error, DeviceError::cannotWrite);
    EXPECT_EQ(status.subject, "COM1");
    EXPECT_LT(took, kNoHang);
    pty.resumeOutput();
    // Discards whatever part of the stalled send got through, so the check below sees only the new
    // send's bytes.
    pty.received(); // whatever was queued before the stall
    EXPECT_TRUE(ports.send(1, 2400, {"again"}).ok());
    EXPECT_EQ(pty.received(5), "again");
}

} // namespace
