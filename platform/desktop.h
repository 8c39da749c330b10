#pragma once

// The desktop seam: documents, help pages and web or e-mail addresses are opened by the desktop's own handler for
// them (QDesktopServices), never through a shell command line. Tests install a Desktop that records the
// addresses instead. User-interface thread only.

#include <QString>
#include <QUrl>

#include <vector>

// Opens addresses in place of the desktop. Implementations need not be thread-safe.
class Desktop
{
public:
    virtual ~Desktop() = default;
    // Returns true when the address was handed to a program that shows it.
    virtual bool openUrl(const QUrl& url) = 0;
};

// Records every address it is asked to open and reports success, or, made with opens false, a desktop with no
// program for any of them.
class RecordingDesktop : public Desktop
{
public:
    explicit RecordingDesktop(bool opens = true) : m_opens(opens) {}
    bool openUrl(const QUrl& url) override
    {
        m_opened.push_back(url);
        return m_opens;
    }
    const std::vector<QUrl>& opened() const { return m_opened; }

private:
    bool m_opens;
    std::vector<QUrl> m_opened;
};

// Installs desktop for the scope of this object; scopes nest, the innermost answers. The desktop is not owned and
// must outlive the scope.
class DesktopScope
{
public:
    explicit DesktopScope(Desktop& desktop);
    ~DesktopScope();
    DesktopScope(const DesktopScope&) = delete;
    DesktopScope& operator=(const DesktopScope&) = delete;

private:
    Desktop* m_previous;
};

// Opens a web or "mailto:" address, or a file URL. Returns false when nothing could show it.
bool openUrl(const QUrl& url);

// Opens the local file at path (an exported workbook, a page) with the desktop's program for its kind.
// Returns false when nothing could open it.
bool openDocument(const QString& path);

// Opens the help page root/help/<page>.htm only when that file exists; returns whether it was opened.
bool openHelpPage(const QString& root, const QString& page);

// What a typed web or mail address asks the desktop to open.
struct TypedAddress
{
    enum class Kind { nothing, open, refused };
    Kind kind = Kind::nothing;
    QUrl url; // set when kind is open
};

// A web address: blank or "http://" alone opens nothing; a text without a scheme gets "http://" before it; only
// an http or https address with a host opens; anything else (another scheme such as file: or javascript:) is
// refused.
TypedAddress webAddress(const QString& typed);

// A mail address: blank opens nothing; one address (an "@" with text on both sides, no blank, "?", "," or ";")
// opens as a "mailto:" URL built by QUrl, so no header or second address can ride along; anything else is
// refused.
TypedAddress mailAddress(const QString& typed);
