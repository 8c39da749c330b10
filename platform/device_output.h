#pragma once

#include <QString>

class HelperPrograms;
class ParallelPort;
class PrintSpooler;
class SerialPorts;

// Everything the counter devices write to: the seam through which tests capture every device's bytes. Their
// trouble is shown through the dialog seam's plain message dialog (showPlatformMessage). None of the pointers
// is owned.
struct DeviceOutput
{
    SerialPorts* serial = nullptr;
    ParallelPort* parallel = nullptr;
    PrintSpooler* spooler = nullptr;
    HelperPrograms* programs = nullptr;
    QString root; // the application root; the drawer programs are found in its "drawer" folder
};

// The devices in force: those of the innermost ScopedDeviceOutput alive, else the real ones, rooted at the
// working directory as it was at the first call. User-interface thread only.
const DeviceOutput& deviceOutput();

// Puts a set of devices in force for its own lifetime (a test's fakes, or the application's root once the
// database is open) and restores the previous set when it dies. Scopes nest; not copyable.
class ScopedDeviceOutput
{
public:
    explicit ScopedDeviceOutput(const DeviceOutput& output);
    ~ScopedDeviceOutput();
    ScopedDeviceOutput(const ScopedDeviceOutput&) = delete;
    ScopedDeviceOutput& operator=(const ScopedDeviceOutput&) = delete;

private:
    DeviceOutput m_output;
    const DeviceOutput* m_previous;
};
