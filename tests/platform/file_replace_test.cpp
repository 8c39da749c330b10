#include "platform/file_replace.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The kept name holds the old bytes after a new file is renamed over the original; a taken name is passed by.
TEST(FileReplaceTest, AFileKeptUnderAFreeNameOutlivesTheFileRenamedOverIt)
{
    TempDir dir;
    const std::string data = dir.file("data");
    std::ofstream(data) << "old";
    std::ofstream(dir.file("kept")) << "someone else's";
    std::ofstream(dir.file("kept-2")) << "someone else's";
    QString linked;
    ASSERT_TRUE(linkUnderFreeName(q(data), q(dir.file("kept")), linked).ok());
    EXPECT_EQ(linked, q(dir.file("kept-3")));
    std::ofstream(dir.file("new")) << "new";
    ASSERT_EQ(std::rename(dir.file("new").c_str(), data.c_str()), 0);
    EXPECT_EQ(readWholeFile(data), "new");
    EXPECT_EQ(readWholeFile(dir.file("kept-3")), "old");
    EXPECT_EQ(readWholeFile(dir.file("kept")), "someone else's");
}

TEST(FileReplaceTest, ALinkThatFailsSaysWhyAndMakesNoName)
{
    TempDir dir;
    const std::string data = dir.file("data");
    std::ofstream(data) << "old";
    QString linked;
    {
        const FileLinkFailureScope failing(ENOSPC);
        const FileStatus status = linkUnderFreeName(q(data), q(dir.file("kept")), linked);
        EXPECT_EQ(status.reason, QStringLiteral("磁碟已滿, 無法寫入 %1").arg(q(dir.file("kept"))));
    }
    EXPECT_EQ(fileNamesIn(dir.path()), std::vector<std::string>{"data"});
    EXPECT_TRUE(linked.isEmpty());
    const FileStatus missing = linkUnderFreeName(q(dir.file("gone")), q(dir.file("kept")), linked);
    EXPECT_FALSE(missing.ok());
}

} // namespace
