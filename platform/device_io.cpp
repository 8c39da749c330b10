#include "platform/device_io.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

UniqueFd openDeviceForWriting(const QString& path)
{
    // O_APPEND is harmless on a device and lets a plain file stand in for one, keeping every call's bytes.
    // Without O_CREAT only an existing device opens.
    UniqueFd fd(::open(path.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_APPEND | O_CLOEXEC));
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return UniqueFd();
    return fd;
}

bool writeWithin(int fd, const QByteArray& data, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    const char* next = data.constData();
    qsizetype left = data.size();
    bool deviceSaidReady = false;
    while (left > 0) {
        const ssize_t n = ::write(fd, next, static_cast<size_t>(left));
        if (n > 0) {
            next += n;
            left -= n;
            deviceSaidReady = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        const auto now = steady_clock::now();
        if (now >= deadline)
            return false;
        // A driver that cannot poll (the parallel port) reports ready at once; do not spin on it.
        if (deviceSaidReady)
            std::this_thread::sleep_for(milliseconds(2));
        pollfd p{fd, POLLOUT, 0};
        const auto wait = duration_cast<milliseconds>(deadline - now).count() + 1;
        const int ready = ::poll(&p, 1, static_cast<int>(wait));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
        deviceSaidReady = ready > 0;
    }
    return true;
}
