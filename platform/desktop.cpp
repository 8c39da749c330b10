#include "platform/desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace {

Desktop* g_installedDesktop = nullptr; // innermost DesktopScope's desktop; user-interface thread only

} // namespace

DesktopScope::DesktopScope(Desktop& desktop) : m_previous(g_installedDesktop)
{
    g_installedDesktop = &desktop;
}

DesktopScope::~DesktopScope()
{
    g_installedDesktop = m_previous;
}

bool openUrl(const QUrl& url)
{
    if (g_installedDesktop)
        return g_installedDesktop->openUrl(url);
    return QDesktopServices::openUrl(url);
}

bool openDocument(const QString& path)
{
    return openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool openHelpPage(const QString& root, const QString& page)
{
    const QString path = QDir(root).filePath(QStringLiteral("help/") + page + QStringLiteral(".htm"));
    if (!QFileInfo(path).isFile())
        return false;
    return openDocument(path);
}
