/*
 * Turns a failed file access into the screens' words. fileErrorNumber finds a cause after the
 * fact, by stat and access checks on the path and its folder. systemErrorText maps that errno to a
 * text naming the path, and fileErrorText chains the two. accountNameText screens a user name
 * before it is shown.
 */
#include "platform/system_error_text.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// True when the folder that would hold path exists, which tells a missing file apart from a
// missing folder.
bool folderOfExists(const QString& path)
{
    return QFileInfo(QFileInfo(path).absolutePath()).isDir();
}

// The errno a write would meet in folder (the file's own folder), or 0.
int folderWriteError(const QByteArray& folder)
{
    // AT_EACCESS checks with the effective ids, as an open would; any failure but a read-only disk
    // counts as no permission.
    if (faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno == EROFS ? EROFS : EACCES;
    struct statvfs disk = {};
    // When statvfs itself fails the disk is not judged, and 0 follows.
    if (statvfs(folder.constData(), &disk) == 0) {
        if ((disk.f_flag & ST_RDONLY) != 0)
            return EROFS;
        // f_bavail counts the blocks an unprivileged user may take, so a disk with only reserved
        // blocks left reads as full.
        if (disk.f_bavail == 0)
            return ENOSPC;
    }
    return 0;
}

} // namespace

QString systemErrorText(int errnoValue, const QString& path, FileAccess access)
{
    switch (errnoValue) {
    case ENOENT:
        // An errno of ENOENT does not say whether the file or its folder is missing, so the folder
        // is looked at here.
        return folderOfExists(path) ? QStringLiteral("找不到檔案 %1").arg(path)
                                    : QStringLiteral("找不到 %1 所在的資料夾").arg(path);
    case ENOTDIR:
        return QStringLiteral("找不到 %1 所在的資料夾").arg(path);
    case EISDIR:
        return QStringLiteral("%1 不是檔案").arg(path);
    case EACCES:
    case EPERM:
        return QStringLiteral("沒有權限存取 %1").arg(path);
    case EROFS:
        return QStringLiteral("%1 所在的磁碟是唯讀的").arg(path);
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁碟已滿, 無法寫入 %1").arg(path);
    default:
        return access == FileAccess::read ? QStringLiteral("無法讀取 %1").arg(path)
                                          : QStringLiteral("無法寫入 %1").arg(path);
    }
}

int fileErrorNumber(const QString& path, FileAccess access)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (stat(name.constData(), &status) != 0) {
        const int error = errno;
        if (error != ENOENT)
            return error == ENOTDIR ? ENOTDIR : error == EACCES ? EACCES : 0;
        if (!folderOfExists(path))
            return ENOTDIR;
        // For a read a missing file is the cause; a write would create it, so the folder decides,
        // e.g. a folder on a read-only mount gives EROFS.
        return access == FileAccess::read ? ENOENT
                                          : folderWriteError(QFile::encodeName(QFileInfo(path).absolutePath()));
    }
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (access == FileAccess::read)
        return faccessat(AT_FDCWD, name.constData(), R_OK, AT_EACCESS) == 0 ? 0 : EACCES;
    if (faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        return errno == EROFS ? EROFS : EACCES;
    // Even with the file itself writable, the folder's permission or a full disk can still stop
    // the write.
    return folderWriteError(QFile::encodeName(QFileInfo(path).absolutePath()));
}

QString fileErrorText(const QString& path, FileAccess access)
{
    return systemErrorText(fileErrorNumber(path, access), path, access);
}

QString fileErrorText(const QFileDevice& file, FileAccess access)
{
    return fileErrorText(file.fileName(), access);
}

QString accountNameText(const std::string& name, uid_t uid)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(QByteArray::fromStdString(name));
    // An empty name, bytes that are no UTF-8 or any unprintable character fall back to the uid,
    // e.g. a name holding an escape character gives "uid 1000".
    const bool printable = !text.isEmpty() && !utf8.hasError() &&
                           std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
    return printable ? text : QStringLiteral("uid %1").arg(uid);
}
