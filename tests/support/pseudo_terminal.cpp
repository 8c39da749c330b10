/*
 * Builds a pseudo-terminal pair: the test reads the master side, and the port end is opened once
 * more and held so that line settings and flow control can be applied to it.
 */
#include "support/pseudo_terminal.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    // O_NOCTTY keeps either end from becoming the test process's controlling terminal; O_CLOEXEC
    // keeps the descriptors out of child processes.
    m_device = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_device < 0 || grantpt(m_device) != 0 || unlockpt(m_device) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (ptsname_r(m_device, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    m_path = QString::fromLocal8Bit(name);
    m_port = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_port < 0)
        throw std::runtime_error("cannot open the pseudo-terminal's port end");
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_port >= 0)
        ::close(m_port);
    if (m_device >= 0)
        ::close(m_device);
}

QByteArray PseudoTerminal::received(qsizetype expected, int idleMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(60);
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        // Until expected bytes have come, poll waits for the time left before a deadline 60
        // seconds after the call; after that it waits idleMs. With expected 5 and idleMs 30, a 30
        // ms silence after the fifth byte ends the loop.
        const int wait = bytes.size() < expected ? static_cast<int>(std::max<long long>(left, 0)) : idleMs;
        pollfd p{m_device, POLLIN, 0};
        // A timeout, a poll error, or readiness without POLLIN, such as a hang-up, returns what
        // has been read so far.
        if (::poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN))
            return bytes;
        const ssize_t n = ::read(m_device, buffer, sizeof buffer);
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

termios PseudoTerminal::lineSettings() const
{
    termios t{};
    if (tcgetattr(m_port, &t) != 0)
        throw std::runtime_error("tcgetattr failed on the pseudo-terminal");
    return t;
}

void PseudoTerminal::setLineSettings(const termios& settings)
{
    if (tcsetattr(m_port, TCSANOW, &settings) != 0)
        throw std::runtime_error("tcsetattr failed on the pseudo-terminal");
}

void PseudoTerminal::leaveCooked()
{
    termios t = lineSettings();
    // CSIZE is cleared before CS7 sets seven data bits; CLOCAL is cleared, PARENB turns parity on,
    // CSTOPB gives two stop bits and CRTSCTS adds hardware flow control.
    t.c_cflag = (t.c_cflag & ~(CSIZE | CLOCAL)) | CS7 | PARENB | CSTOPB | CRTSCTS;
    t.c_iflag |= IXON | IXOFF | ICRNL;
    t.c_oflag |= OPOST | ONLCR | OCRNL;
    t.c_lflag |= ICANON | ECHO | ISIG;
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
    setLineSettings(t);
}

void PseudoTerminal::stopOutput()
{
    if (tcflow(m_port, TCOOFF) != 0)
        throw std::runtime_error("tcflow failed on the pseudo-terminal");
}

void PseudoTerminal::resumeOutput()
{
    if (tcflow(m_port, TCOON) != 0)
        throw std::runtime_error("tcflow failed on the pseudo-terminal");
}
