/*
 * Opens a file for reading without blocking on a pipe or terminal. Anything that is not a regular
 * file is refused with EISDIR, and O_NONBLOCK is then cleared on the descriptor. The QFile
 * overload wraps that descriptor, and openedFileName names it through /proc.
 */
#include "platform/regular_file.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openRegularFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A socket, or a device with no driver behind it, cannot even be opened: it is no file either.
        struct stat info
        {};
        // Only these open errors are checked further, and the path is changed to EISDIR only when
        // stat proves it is not a regular file.
        if ((errno == ENXIO || errno == EOPNOTSUPP) && stat(path, &info) == 0 && !S_ISREG(info.st_mode))
            errno = EISDIR;
        return -1;
    }
    struct stat info
    {};
    int error = 0;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EISDIR;
    else if (const int flags = fcntl(fd, F_GETFL); flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = errno;
    if (error == 0)
        return fd;
    ::close(fd);
    // close may itself change errno, so the saved error is put back after it.
    errno = error;
    return -1;
}

int openRegularFile(QFile& file, const QString& path)
{
    const int fd = openRegularFile(QFile::encodeName(path).constData());
    if (fd < 0)
        return errno;
    // If QFile will not take the descriptor, it is closed here so it does not leak, and EIO stands
    // for the failure.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return EIO;
    }
    return 0;
}

QString openedFileName(const QFile& file)
{
    return QStringLiteral("/proc/self/fd/%1").arg(file.handle());
}
