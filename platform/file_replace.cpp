#include "platform/file_replace.h"

#include "platform/backup.h"
#include "platform/system_error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

int g_failures = 0;       // FileReplaceFailureScope depth
int g_linkFailure = 0;    // the errno of FileLinkFailureScope, 0 when none lives
qint64 g_writeLimit = -1; // FileWriteFailureScope: the bytes a file may hold, -1 when none lives
int g_writeError = 0;     // ... and the errno past them

// Flushes the file at path to disk: 0, or the errno of the failure.
int syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = fsync(fd) == 0 ? 0 : errno;
    return ::close(fd) == 0 || error != 0 ? error : errno;
}

// A new empty file beside path, so the rename never crosses file systems; empty on failure.
QString makeTemporary(const QString& path, QString& reason)
{
    const QFileInfo target(path);
    if (target.isDir()) {
        reason = systemErrorText(EISDIR, path, FileAccess::write);
        return QString();
    }
    QTemporaryFile file(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX.tmp")));
    file.setAutoRemove(false);
    if (!file.open()) {
        reason = fileErrorText(path, FileAccess::write);
        return QString();
    }
    return file.fileName();
}

// Whether a link refused with error means the file system cannot give this file a second name, so a copy must.
bool linksUnsupported(int error)
{
    return error == EPERM || error == EXDEV || error == EOPNOTSUPP || error == EMLINK;
}

int linkOrFail(const QByteArray& from, const QString& name)
{
    if (g_linkFailure != 0)
        return g_linkFailure;
    return link(from.constData(), QFile::encodeName(name).constData()) == 0 ? 0 : errno;
}

// Writes all of from's bytes into the new file to (made here, never one that exists) and flushes it to disk.
// 0, EEXIST when to is taken, or the errno of the step that failed; to is removed then.
int copyToNewFile(const QByteArray& from, const QString& to)
{
    const QByteArray target = QFile::encodeName(to);
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat info
    {};
    if (fstat(in, &info) != 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    int error = uint64_t(info.st_size) > freeSpaceOf(to.toStdString()) ? ENOSPC : 0;
    std::vector<char> buffer(1 << 20);
    while (error == 0) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno != EINTR)
                error = errno;
            else if (put > 0)
                done += put;
        }
    }
    if (error == 0 && ::fsync(out) != 0)
        error = errno;
    if (::close(out) != 0 && error == 0)
        error = errno;
    ::close(in);
    if (error != 0)
        ::unlink(target.constData());
    return error;
}

} // namespace

FileReplacement::FileReplacement(QString path) : m_path(std::move(path))
{
    m_temporary = makeTemporary(m_path, m_failure);
}

FileReplacement::~FileReplacement()
{
    if (!m_temporary.isEmpty())
        QFile::remove(m_temporary);
}

FileStatus FileReplacement::commit(const QString& writerFailure)
{
    QString reason = writerFailure;
    if (reason.isEmpty() && g_failures > 0)
        reason = systemErrorText(EIO, m_path, FileAccess::write);
    // On disk before the rename: a crash after it must find the new bytes under path, not an empty file.
    if (reason.isEmpty())
        if (const int error = syncFile(m_temporary); error != 0)
            reason = systemErrorText(error, m_path, FileAccess::write);
    // rename(2) replaces the target in one step; QFile::rename refuses an existing target.
    if (reason.isEmpty() &&
        std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0)
        reason = systemErrorText(errno, m_path, FileAccess::write);
    if (reason.isEmpty())
        m_temporary.clear(); // renamed: nothing left to remove
    return {reason};
}

FileStatus replaceFile(const QString& path, const std::function<QString(const QString& temporaryPath)>& write)
{
    FileReplacement replacement(path);
    if (replacement.temporaryPath().isEmpty())
        return {replacement.failure()};
    return replacement.commit(write(replacement.temporaryPath()));
}

FileStatus replaceFileFrom(const QString& path, const std::function<bool(QIODevice& file)>& write)
{
    return replaceFile(path, [&](const QString& temporary) {
        QFile file(temporary);
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && write(file) && file.flush();
        file.close();
        written = written && file.error() == QFileDevice::NoError;
        return written ? QString() : writeFailureText(path, temporary);
    });
}

QString writeFailureText(const QString& path, const QString& temporaryPath)
{
    // The temporary stands beside path: what refused it would refuse path too.
    return systemErrorText(fileErrorNumber(temporaryPath, FileAccess::write), path, FileAccess::write);
}

FileReplaceFailureScope::FileReplaceFailureScope() : m_previous(g_failures)
{
    ++g_failures;
}

FileReplaceFailureScope::~FileReplaceFailureScope()
{
    g_failures = m_previous;
}

CheckedFileOutput::CheckedFileOutput(QString path) : m_path(std::move(path)) {}

CheckedFileOutput::~CheckedFileOutput()
{
    CheckedFileOutput::close();
}

bool CheckedFileOutput::open(OpenMode mode)
{
    if (isOpen() || (mode & ReadOnly) != 0)
        return false;
    m_error = 0;
    m_written = 0;
    m_tail.clear();
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        fail(errno);
        return false;
    }
    return QIODevice::open(WriteOnly | Unbuffered);
}

void CheckedFileOutput::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    QIODevice::close();
}

void CheckedFileOutput::fail(int error)
{
    if (m_error == 0)
        m_error = error != 0 ? error : EIO;
}

qint64 CheckedFileOutput::readData(char*, qint64)
{
    return -1;
}

qint64 CheckedFileOutput::writeData(const char* data, qint64 size)
{
    if (m_fd < 0 || m_error != 0)
        return -1;
    const qint64 allowed = g_writeLimit < 0 ? size : std::clamp<qint64>(g_writeLimit - m_written, 0, size);
    qint64 done = 0;
    while (done < allowed) {
        const ssize_t written = ::write(m_fd, data + done, std::size_t(allowed - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            fail(written < 0 ? errno : EIO);
            break;
        }
        done += written;
    }
    m_written += done;
    constexpr qint64 kTail = 16;
    const qint64 kept = std::min(done, kTail);
    m_tail.append(data + done - kept, kept);
    if (m_tail.size() > kTail)
        m_tail.remove(0, m_tail.size() - kTail);
    if (done < size) {
        fail(g_writeError);
        return -1;
    }
    return size;
}

bool CheckedFileOutput::finish(const QByteArray& ending)
{
    if (m_fd < 0) {
        fail(EBADF);
        return false;
    }
    struct stat status = {};
    if (m_error == 0 && !m_tail.endsWith(ending))
        fail(EIO); // the writer stopped short of its trailer
    if (m_error == 0 && (fstat(m_fd, &status) != 0 || status.st_size != m_written))
        fail(EIO);
    if (m_error == 0 && fsync(m_fd) != 0)
        fail(errno);
    if (::close(m_fd) != 0)
        fail(errno);
    m_fd = -1;
    QIODevice::close();
    return m_error == 0;
}

FileWriteFailureScope::FileWriteFailureScope(qint64 bytes, int error)
    : m_previousBytes(g_writeLimit), m_previousError(g_writeError)
{
    g_writeLimit = bytes;
    g_writeError = error;
}

FileWriteFailureScope::~FileWriteFailureScope()
{
    g_writeLimit = m_previousBytes;
    g_writeError = m_previousError;
}

KeptFile keepUnderFreeName(const QString& path, const QString& base)
{
    const QByteArray from = QFile::encodeName(path);
    bool copy = false;
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        int error = copy ? copyToNewFile(from, name) : linkOrFail(from, name);
        if (!copy && linksUnsupported(error)) {
            copy = true;
            error = copyToNewFile(from, name);
        }
        if (error != EEXIST || n == 1000) // a thousand taken names: something else is wrong
            return {name, error};
    }
}

FileLinkFailureScope::FileLinkFailureScope(int error) : m_previous(g_linkFailure)
{
    g_linkFailure = error;
}

FileLinkFailureScope::~FileLinkFailureScope()
{
    g_linkFailure = m_previous;
}
