#include "platform/file_replace.h"

#include "platform/system_error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

int g_failures = 0;     // FileReplaceFailureScope depth
int g_linkFailure = 0;  // the errno of FileLinkFailureScope, 0 when none lives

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

} // namespace

FileStatus replaceFile(const QString& path, const std::function<QString(const QString& temporaryPath)>& write)
{
    QString reason;
    const QString temporary = makeTemporary(path, reason);
    if (temporary.isEmpty())
        return {reason};
    reason = write(temporary);
    if (reason.isEmpty() && g_failures > 0)
        reason = systemErrorText(EIO, path, FileAccess::write);
    // rename(2) replaces the target in one step; QFile::rename refuses an existing target.
    if (reason.isEmpty() &&
        std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        reason = systemErrorText(errno, path, FileAccess::write);
    if (!reason.isEmpty())
        QFile::remove(temporary);
    return {reason};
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

FileStatus linkUnderFreeName(const QString& path, const QString& base, QString& linked)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const int error = g_linkFailure != 0 ? g_linkFailure
                          : link(from.constData(), QFile::encodeName(name).constData()) == 0 ? 0
                                                                                               : errno;
        if (error == 0) {
            linked = name;
            return {};
        }
        if (error != EEXIST || n == 1000) // a thousand taken names: something else is wrong
            return {systemErrorText(error, name, FileAccess::write)};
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
