/*
 * Tests the print spoolers. A FilePrintSpooler is built over a temporary folder with a given
 * printer list and default printer. It is checked for how a stored index maps to a printer name,
 * and for how raw jobs pile up for each printer. The CupsPrintSpooler is checked only for refusing
 * printers that do not exist, and for doing so within a time limit.
 */
#include "platform/print_spooler.h"
#include "support/device_fakes.h"
#include "support/qt_print.h"
#include "support/temp_dir.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

// Roots the file spooler in the test's own temporary folder and passes the printer list and
// default by move.
FilePrintSpooler spoolerWith(const TempDir& dir, QStringList printers, QString defaultPrinter)
{
    return FilePrintSpooler(QString::fromStdString(dir.path()), std::move(printers), std::move(defaultPrinter));
}

TEST(PrintSpoolerTest, StoredIndexCountsInTheNamesSortedByName)
{
    TempDir dir;
    const FilePrintSpooler spooler = spoolerWith(dir, {"zebra", "Kitchen", "alpha", "Bar"}, "Kitchen");
    EXPECT_EQ(printerNamesByName(spooler), QStringList({"alpha", "Bar", "Kitchen", "zebra"}));

    struct Case
    {
        int index;
        const char* printer;
    };
    // Indices 0 to 3 pick from the list sorted without regard to case (alpha, Bar, Kitchen,
    // zebra). Indices 4, -1 and 1000 fall outside it, so they give the default, Kitchen.
    const Case cases[] = {{0, "alpha"}, {1, "Bar"}, {3, "zebra"}, {4, "Kitchen"}, {-1, "Kitchen"}, {1000, "Kitchen"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(printerAtIndex(spooler, c.index), c.printer);
    }
}

TEST(PrintSpoolerTest, NoPrintersGiveNoName)
{
    TempDir dir;
    const FilePrintSpooler spooler = spoolerWith(dir, {}, "");
    // With no printers and an empty default, even index 0 yields an empty name.
    EXPECT_TRUE(printerAtIndex(spooler, 0).isEmpty());
}

TEST(PrintSpoolerTest, FakeWritesEachJobToItsPrintersFile)
{
    TempDir dir;
    FilePrintSpooler spooler = spoolerWith(dir, {"Kitchen", "Bar"}, "Bar");
    EXPECT_TRUE(spooler.sendRawJob("Kitchen", QByteArray("\x1b\x70\x00", 3)));
    EXPECT_TRUE(spooler.sendRawJob("Kitchen", QByteArray("\x00", 1)));
    EXPECT_FALSE(spooler.sendRawJob("Nowhere", "x"));
    // Both Kitchen jobs are appended in order, giving the three bytes of the first job followed by
    // the single zero byte. The job for the unknown printer was refused and added nothing.
    EXPECT_EQ(spooler.printedTo("Kitchen"), QByteArray::fromHex("1b 70 00 00"));
    EXPECT_TRUE(spooler.printedTo("Bar").isEmpty());
}

// The real spooler refuses a printer that does not exist, quickly, whether or not a print server runs here.
TEST(PrintSpoolerTest, CupsRefusesAnUnknownPrinterWithoutHanging)
{
    CupsPrintSpooler spooler;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(spooler.sendRawJob("zorvo-test-no-such-printer", "x"));
    EXPECT_FALSE(spooler.sendRawJob("", "x"));
    // A wide bound: the point is that both calls return rather than wait on an unreachable server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_FALSE(spooler.printerNames().contains("zorvo-test-no-such-printer"));
}

} // namespace
