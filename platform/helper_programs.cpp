/*
 * Starts a helper program as a detached process without waiting.
 */
#include "platform/helper_programs.h"

#include <QProcess>

bool DetachedHelperPrograms::start(const QString& path)
{
    return QProcess::startDetached(path, QStringList());
}
