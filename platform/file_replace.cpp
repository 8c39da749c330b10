#include "platform/file_replace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int g_failures = 0; // FileReplaceFailureScope depth

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A new empty file beside path, so the rename never crosses file systems; empty on failure.
QString makeTemporary(const QString& path, QString& reason)
{
    const QFileInfo target(path);
    QTemporaryFile file(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX.tmp")));
    file.setAutoRemove(false);
    if (!file.open()) {
        reason = file.errorString();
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
        reason = QStringLiteral("寫入未能完成");
    // rename(2) replaces the target in one step; QFile::rename refuses an existing target.
    if (reason.isEmpty() &&
        std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        reason = systemReason(errno);
    if (!reason.isEmpty())
        QFile::remove(temporary);
    return {reason};
}

FileStatus replaceFileFrom(const QString& path, const std::function<QString(QIODevice& file)>& write)
{
    return replaceFile(path, [&](const QString& temporary) {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return file.errorString();
        QString reason = write(file);
        if (reason.isEmpty() && !file.flush())
            reason = file.errorString();
        file.close();
        if (reason.isEmpty() && file.error() != QFileDevice::NoError)
            reason = file.errorString();
        return reason;
    });
}

FileReplaceFailureScope::FileReplaceFailureScope() : m_previous(g_failures)
{
    ++g_failures;
}

FileReplaceFailureScope::~FileReplaceFailureScope()
{
    g_failures = m_previous;
}
