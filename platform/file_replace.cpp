#include "platform/file_replace.h"

#include "platform/backup.h"
#include "platform/shared_access.h"
#include "platform/system_error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

int g_failures = 0;          // FileReplaceFailureScope depth
int g_linkFailure = 0;       // the errno of FileLinkFailureScope, 0 when none lives
int g_creationFailure = 0;   // ... of FileCreationFailureScope
int g_noReplaceFailure = 0;  // ... of NoReplaceRenameFailureScope
std::atomic<int> g_mask{-1}; // the umask readFileCreationMask read, -1 before
qint64 g_writeLimit = -1;    // FileWriteFailureScope: the bytes a file may hold, -1 when none lives
int g_writeError = 0;        // ... and the errno past them

// Flushes the file at path to disk: 0, or the errno of the failure.
// Opened for reading: the file may already carry a read-only target's mode, which shuts out its owner's writes.
int syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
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
    int error = 0;
    const QString made =
        makeUniqueFile(target.absoluteDir().filePath(target.fileName() + u'.'), QStringLiteral(".tmp"), error);
    if (made.isEmpty())
        reason = systemErrorText(error, path, FileAccess::write);
    return made;
}

// Whether a link refused with error means the file system cannot give this file a second name, so a copy must.
bool linksUnsupported(int error)
{
    return error == EPERM || error == EXDEV || error == EOPNOTSUPP || error == EMLINK;
}

int linkOrFail(const QByteArray& from, const QByteArray& name)
{
    if (g_linkFailure != 0)
        return g_linkFailure;
    return link(from.constData(), name.constData()) == 0 ? 0 : errno;
}

int renameNoReplaceOrFail(const QByteArray& from, const QByteArray& to)
{
    if (g_noReplaceFailure != 0)
        return g_noReplaceFailure;
    return renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Claims the free name to by a new empty file of its own and renames from over it: 0, EEXIST when to is taken
// (before the claim, or by another file since), or the errno why not. A claim that fails to be replaced is removed.
int renameOverClaim(const QByteArray& from, const QByteArray& to)
{
    const int claim = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0)
        return errno;
    struct stat mine
    {
    }, now{};
    if (fstat(claim, &mine) != 0) {
        const int error = errno;
        ::close(claim);
        ::unlink(to.constData()); // made by this call an instant ago
        return error;
    }
    ::close(claim);
    if (stat(to.constData(), &now) != 0 || !sameFile(mine, now))
        return EEXIST; // another file stands under the name now: it is left alone
    if (std::rename(from.constData(), to.constData()) == 0)
        return 0;
    const int error = errno;
    if (stat(to.constData(), &now) == 0 && sameFile(mine, now))
        ::unlink(to.constData());
    return error;
}

// Writes all of from's bytes into the new file to (made here, never one that exists, with from's permission bits,
// group and ACL) and flushes it to disk.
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
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    // The copy keeps the original's permission bits, group and ACL, as a link would, whatever the umask and the
    // copier's own group: every login that may write the original may write the copy.
    int error = ::fchmod(out, info.st_mode & 0777) != 0 ? errno : 0;
    if (const std::optional<SharedAccess> access = sharedAccessOf(from.toStdString()); error == 0 && access)
        giveSharedAccess(out, *access);
    if (error == 0 && uint64_t(info.st_size) > freeSpaceOf(to.toStdString()))
        error = ENOSPC;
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

void giveAccessTo(const QString& path, const SharedAccess& access)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    giveSharedAccess(fd, access);
    ::close(fd);
}

bool isAnotherLoginsFile(const QString& path)
{
    struct stat status
    {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid != geteuid();
}

// Writes the complete file from over the existing file to, which keeps its owner and access: 0 or the errno why
// not. Opened without O_CREAT, which a sticky folder's rule (fs.protected_regular) would refuse on another login's
// file. The bytes go in one write each, so a reader meets either the old file or the new one but for a crash.
int overwriteInPlace(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return EIO;
    const QByteArray bytes = source.readAll();
    const int fd = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    int error = 0;
    if (::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) != bytes.size())
        error = errno != 0 ? errno : EIO;
    if (error == 0 && (::ftruncate(fd, bytes.size()) != 0 || ::fsync(fd) != 0))
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// A writer of replaceFile that opens the temporary file and hands it to write.
std::function<QString(const QString&)> deviceWriter(const QString& path,
                                                    const std::function<bool(QIODevice& file)>& write)
{
    return [&path, &write](const QString& temporary) {
        QFile file(temporary);
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && write(file) && file.flush();
        file.close();
        written = written && file.error() == QFileDevice::NoError;
        return written ? QString() : writeFailureText(path, temporary);
    };
}

} // namespace

void readFileCreationMask()
{
    const mode_t mask = umask(022);
    umask(mask);
    g_mask = int(mask);
}

mode_t newFileMode()
{
    const int mask = g_mask;
    return mask < 0 ? mode_t(0600) : mode_t(0666 & ~mask);
}

void giveModeOfTarget(const QString& path, const QString& target)
{
    struct stat status
    {};
    const mode_t mode =
        stat(QFile::encodeName(target).constData(), &status) == 0 ? status.st_mode & 0777 : newFileMode();
    (void)chmod(QFile::encodeName(path).constData(), mode);
}

QString makeUniqueFile(const QString& prefix, const QString& suffix, int& error)
{
    if (g_creationFailure != 0) {
        error = g_creationFailure;
        return QString();
    }
    const QByteArray end = QFile::encodeName(suffix);
    QByteArray name = QFile::encodeName(prefix) + "XXXXXX" + end;
    const int fd = mkstemps(name.data(), int(end.size()));
    if (fd < 0) {
        error = errno;
        return QString();
    }
    ::close(fd);
    error = 0;
    return QFile::decodeName(name);
}

FileCreationFailureScope::FileCreationFailureScope(int error) : m_previous(g_creationFailure)
{
    g_creationFailure = error;
}

FileCreationFailureScope::~FileCreationFailureScope()
{
    g_creationFailure = m_previous;
}

FileReplacement::FileReplacement(QString path) : m_path(std::move(path))
{
    m_temporary = makeTemporary(m_path, m_failure);
}

FileReplacement::~FileReplacement()
{
    if (!m_temporary.isEmpty())
        QFile::remove(m_temporary);
}

void FileReplacement::setSharedAccess(const SharedAccess& access)
{
    m_access = access;
}

FileStatus FileReplacement::commit(const QString& writerFailure)
{
    QString reason = writerFailure;
    if (reason.isEmpty() && g_failures > 0)
        reason = systemErrorText(EIO, m_path, FileAccess::write);
    if (reason.isEmpty() && m_access)
        giveAccessTo(m_temporary, *m_access);
    else if (reason.isEmpty())
        giveModeOfTarget(m_temporary, m_path);
    // On disk before the rename: a crash after it must find the new bytes under path, not an empty file.
    if (reason.isEmpty())
        if (const int error = syncFile(m_temporary); error != 0)
            reason = systemErrorText(error, m_path, FileAccess::write);
    // rename(2) replaces the target in one step; QFile::rename refuses an existing target.
    if (reason.isEmpty() &&
        std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        int error = errno;
        if (m_access && (error == EPERM || error == EACCES) && isAnotherLoginsFile(m_path))
            error = overwriteInPlace(m_temporary, m_path); // the temporary file is removed with this object
        if (error != 0)
            reason = systemErrorText(error, m_path, FileAccess::write);
        return {reason};
    }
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
    return replaceFile(path, deviceWriter(path, write));
}

FileStatus replaceSharedFile(const QString& path, const SharedAccess& access,
                             const std::function<bool(QIODevice& file)>& write)
{
    FileReplacement replacement(path);
    if (replacement.temporaryPath().isEmpty())
        return {replacement.failure()};
    replacement.setSharedAccess(access);
    return replacement.commit(deviceWriter(path, write)(replacement.temporaryPath()));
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
        int error = copy ? copyToNewFile(from, name) : linkOrFail(from, QFile::encodeName(name));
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

int renameIfFree(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    int error = renameNoReplaceOrFail(source, target);
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    error = linkOrFail(source, target); // a hard link never replaces either
    if (error == 0) {
        ::unlink(source.constData());
        return 0;
    }
    return linksUnsupported(error) ? renameOverClaim(source, target) : error;
}

NoReplaceRenameFailureScope::NoReplaceRenameFailureScope(int error) : m_previous(g_noReplaceFailure)
{
    g_noReplaceFailure = error;
}

NoReplaceRenameFailureScope::~NoReplaceRenameFailureScope()
{
    g_noReplaceFailure = m_previous;
}
