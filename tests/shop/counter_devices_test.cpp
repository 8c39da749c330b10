/*
 * Tests the pole display and cash drawer outputs through a DeviceOutput scope built from the POSIX
 * serial and parallel port classes, pointed by ZORVO_COMn and ZORVO_LPT1 variables at a
 * pseudo-terminal or files, together with a file-backed spooler and recording fakes for helper
 * programs and messages. Each test sets its variables, calls showOnPoleDisplay, openCashDrawer or
 * rawPrintJob, and compares what reached the pty, the spooler, the started-program list and the
 * message list. The drawer type picks the route in the cases shown: 1 to 8 a serial port, 13 the
 * parallel port, 15 a printer, and 9 to 12 and 14 a program in the drawer folder. The fixture
 * saves and restores the global cashDrawerPrinter around each test.
 */
#include "platform/device_output.h"
#include "platform/helper_programs.h"
#include "platform/parallel_port.h"
#include "platform/serial_ports.h"
#include "shop/counter_devices.h"
#include "support/device_fakes.h"
#include "support/pseudo_terminal.h"
#include "support/qt_print.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far longer than the 200 ms the ports are built with, so it only catches a call that never
// returns.
constexpr auto kNoHang = 60s; // a hang guard only
// The bytes expected from a printer drawer, also used as the payload of the rawPrintJob cases.
const QByteArray kPrinterPulse = QByteArray::fromHex("1b 70 00 19 fa 00");

// The real serial and parallel ports (on a pseudo-terminal and a file), a spooler writing to files, recorded
// programs and messages, and the drawer programs looked for under a temporary application root.
class CounterDevicesTest : public testing::Test
{
protected:
    // cashDrawerPrinter is global, so an index set by one test would otherwise carry into the
    // next.
    void SetUp() override { m_savedPrinter = cashDrawerPrinter; }
    void TearDown() override { cashDrawerPrinter = m_savedPrinter; }

    QString rootPath() const { return QString::fromStdString(root.path()); }
    QString drawerPath(const char* program) const { return rootPath() + "/drawer/" + program; }
    // An empty file is enough: the recording fake only notes the path, and only
    // DrawerProgramRunsWithoutAShell places a program that runs.
    void putDrawerProgram(const char* program) const
    {
        QDir().mkpath(rootPath() + "/drawer");
        std::ofstream(drawerPath(program).toStdString()) << "";
    }
    // Checks each channel at once: messages, spooler jobs, started programs, bytes on the pty and
    // an lp file under the root.
    bool nothingSent()
    {
        return messages.shown.isEmpty() && spooler.jobs.empty() && programs.started.isEmpty() &&
               pty.received().isEmpty() && !QFile::exists(QString::fromStdString(root.file("lp")));
    }

    // Declared before spooler and scope because both call rootPath() in their initializers, and
    // members are built in declaration order.
    TempDir root;
    PseudoTerminal pty;
    PosixSerialPorts serial{200ms};
    PosixParallelPort parallel{200ms};
    FilePrintSpooler spooler{rootPath(), {"Zebra", "Alpha", "Kitchen"}, "Zebra"};
    RecordingHelperPrograms programs;
    RecordingDeviceMessages messages;
    ScopedDeviceOutput scope{DeviceOutput{&serial, &parallel, &spooler, &programs, rootPath()}};

private:
    int m_savedPrinter = 0;
};

TEST_F(CounterDevicesTest, PoleDisplayGetsTheLampThenTheText)
{
    // Every expected output is the same prefix with the lamp as its third byte (0x31 for lamp 1,
    // 0x34 for lamp 4), a space, the text and a carriage return.
    const QByteArray one("\xa4\x40", 2); // a Big5 character whose trail byte lies in the ASCII range
    struct Case
    {
        const char* what;
        QByteArray text;
        int lamp;
        QByteArray bytes;
    };
    // Text is cut to 78 bytes without splitting a two-byte character: 77 nines plus one pair is
    // 79, so the pair goes and 77 remain; one nine plus 39 pairs is 79, so the last pair goes and
    // 77 remain.
    const Case cases[] = {
        {"idle", "0", 1, QByteArray::fromHex("1b 73 31 1b 51 41 20 30 0d")},
        {"empty text", "", 1, QByteArray::fromHex("1b 73 31 1b 51 41 20 0d")},
        {"line price", "PRICE: 25.00", 1, "\x1b\x73\x31\x1b\x51\x41 PRICE: 25.00\r"},
        {"amount due", "TOTAL: 1234.50", 1, "\x1b\x73\x31\x1b\x51\x41 TOTAL: 1234.50\r"},
        {"change, lamp 4", "3.50", 4, "\x1b\x73\x34\x1b\x51\x41 3.50\r"},
        {"settings test", "12345.78", 1, "\x1b\x73\x31\x1b\x51\x41 12345.78\r"},
        {"Big5 passes unchanged", one + "\xa9\xb1", 1, "\x1b\x73\x31\x1b\x51\x41 " + one + "\xa9\xb1\r"},
        {"78 bytes fit", QByteArray(78, '9'), 1, "\x1b\x73\x31\x1b\x51\x41 " + QByteArray(78, '9') + "\r"},
        {"longer text is cut at 78", QByteArray(100, '9'), 1, "\x1b\x73\x31\x1b\x51\x41 " + QByteArray(78, '9') + "\r"},
        {"no half character", QByteArray(77, '9') + one, 1, "\x1b\x73\x31\x1b\x51\x41 " + QByteArray(77, '9') + "\r"},
        {"pairs after an odd start", "9" + one.repeated(39), 1, "\x1b\x73\x31\x1b\x51\x41 9" + one.repeated(38) + "\r"},
    };
    ScopedEnv port("ZORVO_COM2", pty.devicePathString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(showOnPoleDisplay(2, c.text, c.lamp));
        // Reading exactly the expected count leaves the pty empty for the next case.
        EXPECT_EQ(pty.received(c.bytes.size()), c.bytes);
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(CounterDevicesTest, LineIsSetRaw8N1AtTheDevicesSpeed)
{
    ScopedEnv port("ZORVO_COM1", pty.devicePathString());
    struct Case
    {
        const char* what;
        bool (*call)();
        speed_t speed;
    };
    // The two devices share COM1 but need different speeds, 2400 for the display and 9600 for the
    // drawer.
    const Case cases[] = {
        {"pole display", [] { return showOnPoleDisplay(1, "0", 1); }, B2400},
        {"serial drawer", [] { return openCashDrawer(1); }, B9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pty.leaveCooked();
        EXPECT_TRUE(c.call());
        const termios t = pty.lineSettings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        // The masks check 8 data bits, no parity, one stop bit and no hardware flow control, then
        // no software flow control, no output processing and no canonical input or echo.
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        pty.received(1);
    }
}

TEST_F(CounterDevicesTest, DisplayPortOutsideOneToEightSendsNothing)
{
    // The variable for the port name is set each time, so sending nothing shows the number is
    // refused before any device is opened.
    for (int port : {0, 9, -1}) {
        SCOPED_TRACE(port);
        ScopedEnv device("ZORVO_COM" + std::to_string(port), pty.devicePathString());
        EXPECT_FALSE(showOnPoleDisplay(port, "0", 1));
        EXPECT_TRUE(nothingSent());
    }
}

TEST_F(CounterDevicesTest, SerialDrawerRingsOneBellOnItsPort)
{
    // Types 1 to 8 name COM1 to COM8, and each writes a single bell byte.
    for (int type = 1; type <= 8; ++type) {
        SCOPED_TRACE(type);
        ScopedEnv port("ZORVO_COM" + std::to_string(type), pty.devicePathString());
        EXPECT_TRUE(openCashDrawer(type));
        EXPECT_EQ(pty.received(1), QByteArray("\x07"));
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(CounterDevicesTest, ParallelDrawerGetsThePulseOnLpt1)
{
    // The file is created first, since a missing one is reported as in the next test.
    std::ofstream(root.file("lp")) << "";
    ScopedEnv port("ZORVO_LPT1", root.file("lp"));
    EXPECT_TRUE(openCashDrawer(13));
    QFile lp(QString::fromStdString(root.file("lp")));
    ASSERT_TRUE(lp.open(QIODevice::ReadOnly));
    EXPECT_EQ(lp.readAll(), QByteArray::fromHex("1b 70 01 64 64"));
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(CounterDevicesTest, MissingParallelPortIsReported)
{
    ScopedEnv port("ZORVO_LPT1", root.file("no-lp"));
    EXPECT_FALSE(openCashDrawer(13));
    EXPECT_EQ(messages.shown, QStringList({"Unable to open lpt1"}));
}

TEST_F(CounterDevicesTest, PrinterDrawerSendsSixBytesToThePrinterAtTheStoredIndex)
{
    struct Case
    {
        int index;
        const char* printer; // of Alpha, Kitchen, Zebra (the default)
    };
    // The index counts the spooler's printers in name order, not the order they were given in; 3
    // and -1 lie outside the three printers and fall back to the spooler's default.
    for (const Case& c :
         {Case{0, "Alpha"}, Case{1, "Kitchen"}, Case{2, "Zebra"}, Case{3, "Zebra"}, Case{-1, "Zebra"}}) {
        SCOPED_TRACE(c.index);
        spooler.jobs.clear();
        cashDrawerPrinter = c.index;
        EXPECT_TRUE(openCashDrawer(15));
        ASSERT_EQ(spooler.jobs.size(), 1u);
        EXPECT_EQ(spooler.jobs[0].printer, c.printer);
        EXPECT_EQ(spooler.jobs[0].bytes, kPrinterPulse);
    }
    // Shows the job for index 1 reached that printer's file, not only the job list.
    EXPECT_EQ(spooler.printedTo("Kitchen"), kPrinterPulse);
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(CounterDevicesTest, PrinterDrawerReportsNothingWhenTheJobFails)
{
    spooler.failJobs = true;
    // A failed job and a spooler without printers both still give true and show no message.
    EXPECT_TRUE(openCashDrawer(15));
    EXPECT_TRUE(spooler.jobs.empty());
    EXPECT_TRUE(messages.shown.isEmpty());

    FilePrintSpooler none(rootPath(), {}, QString());
    ScopedDeviceOutput noPrinters({&serial, &parallel, &none, &programs, rootPath()});
    EXPECT_TRUE(openCashDrawer(15));
    EXPECT_TRUE(none.jobs.empty());
    EXPECT_TRUE(messages.shown.isEmpty());
}

struct ProgramCase
{
    int type;
    const char* program;
};
// Types 9 to 12 and 14, each with the program it starts.
constexpr ProgramCase kProgramDrawers[] = {
    {9, "D_COM1.exe"}, {10, "D_COM2.exe"}, {11, "D_COM3.exe"}, {12, "D_COM4.exe"}, {14, "Open.exe"},
};

TEST_F(CounterDevicesTest, ProgramDrawerStartsItsProgramInTheDrawerFolder)
{
    for (const ProgramCase& c : kProgramDrawers) {
        SCOPED_TRACE(c.program);
        putDrawerProgram(c.program);
        programs.started.clear();
        EXPECT_TRUE(openCashDrawer(c.type));
        EXPECT_EQ(programs.started, QStringList({drawerPath(c.program)}));
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(CounterDevicesTest, MissingDrawerProgramIsNamedByItsWholePath)
{
    for (const ProgramCase& c : kProgramDrawers) {
        SCOPED_TRACE(c.program);
        messages.shown.clear();
        // Without the file nothing starts; the call gives false and the message carries the full
        // path.
        EXPECT_FALSE(openCashDrawer(c.type));
        EXPECT_EQ(messages.shown, QStringList({QString::fromUtf8("找不到檔案: ") + drawerPath(c.program)}));
    }
    EXPECT_TRUE(programs.started.isEmpty());
}

TEST_F(CounterDevicesTest, DrawerProgramThatCannotStartGivesFalse)
{
    putDrawerProgram("Open.exe");
    programs.failStart = true;
    // A start failure gives false without a message.
    EXPECT_FALSE(openCashDrawer(14));
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(CounterDevicesTest, DrawerProgramRunsWithoutAShell)
{
    // The root holds a $HOME and a semicolon, so a shell would expand or split the path.
    const QString shopRoot = rootPath() + "/shop $HOME; x";
    ASSERT_TRUE(QDir().mkpath(shopRoot + "/drawer"));
    ASSERT_TRUE(writeArgvRecorder(shopRoot + "/drawer/D_COM3.exe"));
    DetachedHelperPrograms realPrograms;
    ScopedDeviceOutput real({&serial, &parallel, &spooler, &realPrograms, shopRoot});

    EXPECT_TRUE(openCashDrawer(11));
    // The record starts with the literal path, so it reached the program as one argument with
    // nothing expanded.
    EXPECT_EQ(QString::fromLocal8Bit(waitForArgvRecord(shopRoot + "/drawer")), shopRoot + "/drawer/D_COM3.exe\n0\n");
}

TEST_F(CounterDevicesTest, NoDrawerOrAnUnknownTypeSendsNothing)
{
    // Both ports are set, so a type that wrongly used either would leave bytes to see.
    ScopedEnv com1("ZORVO_COM1", pty.devicePathString());
    ScopedEnv lpt1("ZORVO_LPT1", root.file("lp"));
    for (int type : {0, -1, 16, 100}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(openCashDrawer(type));
        EXPECT_TRUE(nothingSent());
    }
}

// What a broken port does to either call: one message naming the port, false, and no hang.
TEST_F(CounterDevicesTest, SerialTroubleIsReportedOnceAndNeverHangs)
{
    // A path that exists but is not a terminal gets its own message, apart from the missing path.
    std::ofstream(root.file("not-a-tty")) << "";
    struct Call
    {
        const char* what;
        bool (*call)();
    };
    const Call calls[] = {
        {"display", [] { return showOnPoleDisplay(1, "TOTAL: 5.00", 1); }},
        {"drawer", [] { return openCashDrawer(1); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.what);
        {
            ScopedEnv missing("ZORVO_COM1", root.file("no-tty"));
            messages.shown.clear();
            EXPECT_FALSE(c.call());
            EXPECT_EQ(messages.shown, QStringList({"Unable to open COM1"}));
        }
        {
            ScopedEnv plain("ZORVO_COM1", root.file("not-a-tty"));
            messages.shown.clear();
            EXPECT_FALSE(c.call());
            EXPECT_EQ(messages.shown, QStringList({"COM1 is not available."}));
        }
        {
            ScopedEnv stalled("ZORVO_COM1", pty.devicePathString());
            // The stalled pty keeps the write from finishing; the call must give up on its own
            // well within kNoHang.
            pty.stopOutput();
            messages.shown.clear();
            const auto start = Clock::now();
            EXPECT_FALSE(c.call());
            EXPECT_LT(Clock::now() - start, kNoHang);
            EXPECT_EQ(messages.shown, QStringList({"Unable to write COM1"}));
            pty.resumeOutput();
            // Resuming and draining leaves the pty empty for the next case.
            pty.received();
        }
    }
}

TEST_F(CounterDevicesTest, PortWorksAgainAfterAFailedWrite)
{
    ScopedEnv port("ZORVO_COM1", pty.devicePathString());
    pty.stopOutput();
    EXPECT_FALSE(showOnPoleDisplay(1, "PRICE: 1.00", 1));
    pty.resumeOutput();
    pty.received();

    EXPECT_TRUE(showOnPoleDisplay(1, "0", 1));
    EXPECT_EQ(pty.received(9), QByteArray::fromHex("1b 73 31 1b 51 41 20 30 0d"));
    // The failed write left no state behind: the next call succeeds and only its one message is
    // shown.
    EXPECT_EQ(messages.shown, QStringList({"Unable to write COM1"}));
}

TEST_F(CounterDevicesTest, RawPrintJobSendsTheFirstCountBytes)
{
    struct Case
    {
        const char* printer;
        int count;
        bool ok;
        QByteArray sent;
    };
    // Counts from 0 to 6 send that many leading bytes; 7, beyond the data, and -1 are refused with
    // no job, as is an unknown printer.
    const Case cases[] = {
        {"Kitchen", 6, true, kPrinterPulse},
        {"Kitchen", 3, true, kPrinterPulse.left(3)},
        {"Kitchen", 0, true, ""},
        {"Kitchen", 7, false, ""},
        {"Kitchen", -1, false, ""},
        {"Nowhere", 6, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.printer << " " << c.count);
        spooler.jobs.clear();
        EXPECT_EQ(rawPrintJob(c.printer, kPrinterPulse, c.count), c.ok);
        ASSERT_EQ(spooler.jobs.size(), c.ok ? 1u : 0u);
        if (c.ok) {
            EXPECT_EQ(spooler.jobs[0].bytes, c.sent);
        }
    }
    spooler.failJobs = true;
    // Unlike the printer drawer, a failed job here gives false.
    EXPECT_FALSE(rawPrintJob("Kitchen", kPrinterPulse, 6));
}

} // namespace
