#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// Helpers shared by the serial and parallel ports. Every device is opened without blocking and written with a
// deadline, so that a missing, stalled or unplugged device can never freeze the till.

// An open file descriptor, closed when the object dies. Owns the descriptor; not copyable.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Opens an existing device for writing, non-blocking, and takes an exclusive lock on it so that two users of
// one port never interleave. Returns an empty handle when the device is missing, refuses, or is locked.
UniqueFd openDeviceForWriting(const QString& path);

// Writes all of data to the non-blocking fd before the deadline. False on a write error, a hang-up, or when the
// device has not taken every byte by then.
bool writeWithin(int fd, const QByteArray& data, std::chrono::steady_clock::time_point deadline);
