/*
 * Opens URLs, local documents and help pages through the innermost installed Desktop, else through
 * QDesktopServices; scopes nest by saving and restoring the previous pointer. webAddress and
 * mailAddress turn typed text into a TypedAddress that is empty, refused or ready to open.
 */
#include "platform/desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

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
    // A missing help page returns false without asking the desktop to open anything.
    if (!QFileInfo(path).isFile())
        return false;
    return openDocument(path);
}

TypedAddress webAddress(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty() || text.compare(QStringLiteral("http://"), Qt::CaseInsensitive) == 0)
        return {};
    // "host:port" is no scheme; anything else before a ":" is.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    static const QRegularExpression hostAndPort(QStringLiteral("^[^/:?#]+:[0-9]+(?:[/?#]|$)"));
    const bool hasScheme = scheme.match(text).hasMatch() && !hostAndPort.match(text).hasMatch();
    const QUrl url(hasScheme ? text : QStringLiteral("http://") + text, QUrl::StrictMode);
    const QString kind = url.scheme().toLower();
    if (!url.isValid() || (kind != QStringLiteral("http") && kind != QStringLiteral("https")) || url.host().isEmpty())
        return {TypedAddress::Kind::refused, {}};
    return {TypedAddress::Kind::open, url};
}

TypedAddress mailAddress(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    // The single "@" needs text on both sides: "a@b" passes, while "@b", "a@" and "a@b@c" are
    // refused.
    const bool oneAddress = at > 0 && at < text.size() - 1 && text.count(QLatin1Char('@')) == 1;
    static const QString forbidden = QStringLiteral(" \t?,;<>\"");
    for (QChar c : text)
        if (forbidden.contains(c) || c.isSpace() || c.category() == QChar::Other_Control)
            return {TypedAddress::Kind::refused, {}};
    if (!oneAddress)
        return {TypedAddress::Kind::refused, {}};
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // The whole address becomes the path of a mailto URL, so "a@b" opens as mailto:a@b.
    url.setPath(text);
    if (!url.isValid())
        return {TypedAddress::Kind::refused, {}};
    return {TypedAddress::Kind::open, url};
}
