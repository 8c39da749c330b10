#pragma once

#include <QString>

// What can go wrong when a counter device is driven. Each has one text in the device message table.
enum class DeviceError {
    none,
    cannotOpen,     // the port is missing, busy or held by another program
    notAvailable,   // the port opened but is no serial line (its settings cannot be read)
    cannotWrite,    // a write failed, or the device would not take the bytes in time
    programMissing, // a drawer helper program is not where it must be
};

// The outcome of one device call: the error and the device name ("COM1", "lpt1") or path it concerns.
struct [[nodiscard]] DeviceStatus
{
    DeviceError error = DeviceError::none;
    QString subject;

    bool ok() const { return error == DeviceError::none; }
};

// The text the plain message dialog shows for a failed call, built from the device message table; empty for
// success. The texts are the system's own and stay in English whatever the screens' language.
QString deviceMessage(const DeviceStatus& status);
