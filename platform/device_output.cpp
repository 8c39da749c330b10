/*
 * Keeps the device set in force as a pointer to the innermost scope's own copy, and falls back to
 * one real set built on first use. Scopes must end in reverse order, because each destructor
 * restores the pointer it found.
 */
#include "platform/device_output.h"

#include "platform/helper_programs.h"
#include "platform/parallel_port.h"
#include "platform/print_spooler.h"
#include "platform/serial_ports.h"

#include <QDir>

namespace {

const DeviceOutput* g_inForce = nullptr;

const DeviceOutput& realDevices()
{
    static PosixSerialPorts serial;
    static PosixParallelPort parallel;
    static CupsPrintSpooler spooler;
    static DetachedHelperPrograms programs;
    static const DeviceOutput real{&serial, &parallel, &spooler, &programs, QDir::currentPath()};
    return real;
}

} // namespace

const DeviceOutput& deviceOutput()
{
    return g_inForce ? *g_inForce : realDevices();
}

ScopedDeviceOutput::ScopedDeviceOutput(const DeviceOutput& output) : m_output(output), m_previous(g_inForce)
{
    g_inForce = &m_output;
}

ScopedDeviceOutput::~ScopedDeviceOutput()
{
    g_inForce = m_previous;
}
