/*
 * Tests the functions that open things on the desktop, with a RecordingDesktop installed by
 * DesktopScope that records each URL it is asked to open. openHelpPage looks for help/<name>.htm
 * under the root and opens it only if that file exists; openUrl and openDocument hand their target
 * over. webAddress and mailAddress turn typed text into a TypedAddress that is to be opened, is
 * nothing, or is refused.
 */
#include "platform/desktop.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(DesktopTest, HelpPageOpensOnlyWhenItsFileExists)
{
    TempDir root;
    const QString rootPath = QString::fromStdString(root.path());
    // An empty page is enough, since only whether the file exists is checked.
    ASSERT_TRUE(QDir(rootPath).mkdir(QStringLiteral("help")));
    QFile page(rootPath + QStringLiteral("/help/index.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();

    RecordingDesktop desktop;
    DesktopScope scope(desktop);
    EXPECT_TRUE(openHelpPage(rootPath, QStringLiteral("index")));
    EXPECT_FALSE(openHelpPage(rootPath, QStringLiteral("sale"))); // no such file: nothing opens

    ASSERT_EQ(desktop.opened().size(), 1u);
    // The opened URL is the local-file URL of the .htm page under help.
    EXPECT_EQ(desktop.opened()[0], QUrl::fromLocalFile(rootPath + QStringLiteral("/help/index.htm")));
}

TEST(DesktopTest, AddressesAndDocumentsGoToTheDesktop)
{
    RecordingDesktop desktop;
    DesktopScope scope(desktop);
    EXPECT_TRUE(openUrl(QUrl(QStringLiteral("mailto:shop@example.com"))));
    EXPECT_TRUE(openDocument(QStringLiteral("/tmp/a b.xlsx")));

    ASSERT_EQ(desktop.opened().size(), 2u);
    EXPECT_EQ(desktop.opened()[0].scheme(), QStringLiteral("mailto"));
    // The blank in the path survives the round trip to a URL and back.
    EXPECT_EQ(desktop.opened()[1].toLocalFile(), QStringLiteral("/tmp/a b.xlsx"));
}

TEST(DesktopTest, OnlyWebAndMailAddressesOfTheirOwnKindOpen)
{
    using Kind = TypedAddress::Kind;
    const struct
    {
        const char* typed;
        Kind kind;
        const char* url;
    } web[] = {
        {"www.x.com", Kind::open, "http://www.x.com"},
        {"  https://shop.example/a?b=1 ", Kind::open, "https://shop.example/a?b=1"},
        {"HTTP://X.COM", Kind::open, "http://x.com"},
        {"x.com:8080/p", Kind::open, "http://x.com:8080/p"},
        {"", Kind::nothing, ""},
        {"  ", Kind::nothing, ""},
        {"http://", Kind::nothing, ""},
        {"file:///etc/passwd", Kind::refused, ""},
        {"javascript:x", Kind::refused, ""},
        {"mailto:a@b", Kind::refused, ""},
        {"ftp://x.com", Kind::refused, ""},
        {"http:///path", Kind::refused, ""},
    };
    for (const auto& c : web) {
        SCOPED_TRACE(c.typed);
        const TypedAddress address = webAddress(QString::fromUtf8(c.typed));
        EXPECT_EQ(address.kind, c.kind);
        EXPECT_EQ(address.url.toString(), QString::fromUtf8(c.url));
    }
    // Mail cases: exactly one @ with text on both sides, no blanks, query, commas or semicolons;
    // an accepted address becomes a mailto: URL, and every other kind has an empty URL.
    const struct
    {
        const char* typed;
        Kind kind;
        const char* url;
    } mail[] = {
        {"a@b", Kind::open, "mailto:a@b"}, {" shop@example.com ", Kind::open, "mailto:shop@example.com"},
        {"", Kind::nothing, ""},           {"a@b?attach=/x", Kind::refused, ""},
        {"a@b,c@d", Kind::refused, ""},    {"a@b;c@d", Kind::refused, ""},
        {"a b@c", Kind::refused, ""},      {"ab", Kind::refused, ""},
        {"@b", Kind::refused, ""},         {"a@", Kind::refused, ""},
        {"a@b@c", Kind::refused, ""},
    };
    for (const auto& c : mail) {
        SCOPED_TRACE(c.typed);
        const TypedAddress address = mailAddress(QString::fromUtf8(c.typed));
        EXPECT_EQ(address.kind, c.kind);
        EXPECT_EQ(address.url.toString(), QString::fromUtf8(c.url));
    }
}
