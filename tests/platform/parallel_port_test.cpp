/*
 * Tests parallel-port output. The device path comes from an environment variable, or /dev/lp0 when
 * it is unset, and each send writes its bytes to that path. Failures come back as a DeviceStatus
 * naming lpt1 instead of blocking. Regular files and FIFOs in a temporary folder stand in for the
 * device.
 */
#include "platform/parallel_port.h"
#include "support/qt_print.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kShortTimeout = 200ms;
// The bound is loose, far above the port's own timeout: it only catches a send that blocks, not
// the exact timeout.
constexpr auto kNoHang = 60s; // a hang guard only

QByteArray contents(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ParallelPortTest, PortIsLp0UnlessTheEnvironmentNamesADevice)
{
    {
        ScopedEnv unset("ZORVO_LPT1", std::nullopt);
        EXPECT_EQ(parallelDevicePath(), "/dev/lp0");
    }
    ScopedEnv named("ZORVO_LPT1", "/dev/usb/lp1");
    EXPECT_EQ(parallelDevicePath(), "/dev/usb/lp1");
    EXPECT_EQ(parallelPortName(), "lpt1");
}

TEST(ParallelPortTest, EveryCallWritesItsBytesToTheDevice)
{
    TempDir dir;
    std::ofstream(dir.file("lp")) << "";
    ScopedEnv port("ZORVO_LPT1", dir.file("lp"));
    PosixParallelPort lpt(kShortTimeout);

    EXPECT_TRUE(lpt.send(QByteArray("\x1b\x70\x01\x64\x64", 5)).ok());
    EXPECT_TRUE(lpt.send(QByteArray("\x00\x0d", 2)).ok());
    // Both sends appear in order, so the device is not truncated between calls.
    EXPECT_EQ(contents(dir.file("lp")), QByteArray::fromHex("1b 70 01 64 64 00 0d"));
}

TEST(ParallelPortTest, MissingDeviceIsNotCreated)
{
    TempDir dir;
    ScopedEnv port("ZORVO_LPT1", dir.file("lp"));
    PosixParallelPort lpt(kShortTimeout);
    const DeviceStatus status = lpt.send("x");
    EXPECT_EQ(status.error, DeviceError::cannotOpen);
    EXPECT_EQ(status.subject, "lpt1");
    // The failed open leaves no file behind, so the port opens the path without creating it.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("lp"))));
}

TEST(ParallelPortTest, DeviceWithNobodyListeningCannotBeOpened)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("lp").c_str(), 0600), 0);
    ScopedEnv port("ZORVO_LPT1", dir.file("lp"));
    PosixParallelPort lpt(kShortTimeout);
    // Opening a FIFO for writing without blocking fails while nothing has it open for reading, and
    // the port reports that as cannotOpen.
    EXPECT_EQ(lpt.send("x").error, DeviceError::cannotOpen);
}

TEST(ParallelPortTest, DeviceThatTakesNothingFailsInBoundedTime)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("lp").c_str(), 0600), 0);
    const int printer = ::open(dir.file("lp").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // never reads
    ASSERT_GE(printer, 0);
    const int filler = ::open(dir.file("lp").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    // Non-blocking writes fill the pipe buffer until write returns -1. Because the reader never
    // reads, the port then finds no room for its bytes.
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ScopedEnv port("ZORVO_LPT1", dir.file("lp"));
    PosixParallelPort lpt(kShortTimeout);

    const auto start = Clock::now();
    const DeviceStatus status = lpt.send(QByteArray("\x1b\x70\x01\x64\x64", 5));
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_EQ(status.error, DeviceError::cannotWrite);
    EXPECT_EQ(status.subject, "lpt1");
    ::close(filler);
    ::close(printer);
}

} // namespace
