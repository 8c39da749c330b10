#include "platform/file_replace.h"

#include "platform/system_error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {

int g_failures = 0;    // FileReplaceFailureScope depth
int g_linkFailure = 0; // the errno of FileLinkFailureScope, 0 when none lives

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

FileStatus linkUnderFreeName(const QString& path, const QString& base, QString& linked)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const int error = g_linkFailure != 0                                                 ? g_linkFailure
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
