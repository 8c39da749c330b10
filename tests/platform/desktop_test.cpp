#include "platform/desktop.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(DesktopTest, HelpPageOpensOnlyWhenItsFileExists)
{
    TempDir root;
    const QString rootPath = QString::fromStdString(root.path());
    ASSERT_TRUE(QDir(rootPath).mkdir(QStringLiteral("help")));
    QFile page(rootPath + QStringLiteral("/help/index.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();

    RecordingDesktop desktop;
    DesktopScope scope(desktop);
    EXPECT_TRUE(openHelpPage(rootPath, QStringLiteral("index")));
    EXPECT_FALSE(openHelpPage(rootPath, QStringLiteral("sale"))); // no such file: nothing opens

    ASSERT_EQ(desktop.opened().size(), 1u);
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
    EXPECT_EQ(desktop.opened()[1].toLocalFile(), QStringLiteral("/tmp/a b.xlsx"));
}
