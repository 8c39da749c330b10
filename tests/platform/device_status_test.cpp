/*
 * Checks that deviceMessage gives each DeviceError its own wording with the device or path put in.
 * It also checks that FakeCounterDevices objects nest: each replaces the devices deviceOutput
 * returns, and the previous set is back once it is destroyed.
 */
#include "platform/device_output.h"
#include "platform/device_status.h"
#include "support/device_fakes.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceStatusTest, EachErrorHasItsOwnText)
{
    struct Case
    {
        DeviceStatus status;
        QString message;
    };
    // No error gives an empty text; the other rows show where the subject goes in each message.
    const Case cases[] = {
        {{DeviceError::none, "COM1"}, ""},
        {{DeviceError::cannotOpen, "COM1"}, "Unable to open COM1"},
        {{DeviceError::cannotOpen, "lpt1"}, "Unable to open lpt1"},
        {{DeviceError::notAvailable, "COM8"}, "COM8 is not available."},
        {{DeviceError::cannotWrite, "COM2"}, "Unable to write COM2"},
        {{DeviceError::programMissing, "/shop/drawer/Open.exe"},
         QString::fromUtf8("找不到檔案: /shop/drawer/Open.exe")},
        // A subject is put in as it stands, never read as a format.
        {{DeviceError::programMissing, "/100%1 %2/Open.exe"}, QString::fromUtf8("找不到檔案: /100%1 %2/Open.exe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(deviceMessage(c.status), c.message);
    }
}

TEST(DeviceOutputTest, ScopesNestAndRestoreTheDevicesInForce)
{
    // Kept to show that the real serial device is back once both fakes are gone.
    const DeviceOutput& real = deviceOutput();
    ASSERT_NE(real.serial, nullptr);
    {
        FakeCounterDevices outer("/outer");
        EXPECT_EQ(deviceOutput().serial, &outer.serial);
        {
            FakeCounterDevices inner("/inner");
            EXPECT_EQ(deviceOutput().serial, &inner.serial);
            // The root path is replaced along with the devices, and restored with them.
            EXPECT_EQ(deviceOutput().root, "/inner");
        }
        EXPECT_EQ(deviceOutput().serial, &outer.serial);
        EXPECT_EQ(deviceOutput().root, "/outer");
    }
    EXPECT_EQ(deviceOutput().serial, real.serial);
}

} // namespace
