#pragma once

#include <QByteArray>
#include <QString>

#include <termios.h>

// A pseudo-terminal standing in for a serial device. The code under test opens devicePath() as its port; the
// test reads what arrived from the other end, and can look at or change the line settings and stop the
// output as a stalled port would. Throws std::runtime_error when no pseudo-terminal can be made.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The path of the port end, such as /dev/pts/3.
    const QString& devicePath() const { return m_path; }
    std::string devicePathString() const { return m_path.toStdString(); }

    // Everything the port end has sent that has not been read yet: waits up to two seconds for the first
    // `expected` bytes (the kernel hands them over asynchronously), then reads on until nothing more comes for
    // idleMs, so that extra bytes show too.
    QByteArray received(qsizetype expected = 0, int idleMs = 30);

    // The port's line settings as the device side sees them, and a way to set them before a call.
    termios lineSettings() const;
    void setLineSettings(const termios& settings);
    // Leaves the line as another program might have: 7E2 at 1200 baud, both flow controls, cooked input, and
    // output processing that would turn a CR into a line feed.
    void leaveCooked();

    // Stops and restarts the port's output, so that writes to it find no room: a port that never drains.
    void stopOutput();
    void resumeOutput();

    // The descriptor of a second opening of the port end (kept open so the device side stays readable).
    int portFd() const { return m_port; }

private:
    int m_device = -1; // the master side: the pole display or drawer
    int m_port = -1;   // a held opening of the port end
    QString m_path;
};
