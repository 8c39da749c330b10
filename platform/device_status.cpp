/*
 * Turns a device call's outcome into dialog text by finding its error's row in a fixed table and
 * putting the subject in place of %1. For example, cannotOpen with "COM1" gives "Unable to open
 * COM1", and success gives an empty text.
 */
#include "platform/device_status.h"

namespace {

// Every device message, in DeviceError order; %1 is the status's subject.
struct DeviceMessageRow
{
    DeviceError error;
    const char* format; // UTF-8
};

constexpr DeviceMessageRow kDeviceMessages[] = {
    {DeviceError::none, ""},
    {DeviceError::cannotOpen, "Unable to open %1"},
    {DeviceError::notAvailable, "%1 is not available."},
    {DeviceError::cannotWrite, "Unable to write %1"},
    {DeviceError::programMissing, "找不到檔案: %1"},
};

} // namespace

QString deviceMessage(const DeviceStatus& status)
{
    for (const DeviceMessageRow& row : kDeviceMessages) {
        if (row.error == status.error)
            return status.ok() ? QString() : QString::fromUtf8(row.format).arg(status.subject);
    }
    return QString();
}
