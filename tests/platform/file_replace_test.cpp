#include "platform/backup.h"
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

// On a file system without hard links the name gets a copy, flushed; no room for it leaves nothing under the name.
TEST(FileReplaceTest, WithoutLinksTheFileIsKeptByACopy)
{
    TempDir dir;
    const std::string data = dir.file("data");
    std::ofstream(data) << "old";
    std::ofstream(dir.file("kept")) << "someone else's";
    for (const int error : {EPERM, EXDEV, EOPNOTSUPP, EMLINK}) {
        SCOPED_TRACE(error);
        const FileLinkFailureScope noLinks(error);
        const KeptFile kept = keepUnderFreeName(q(data), q(dir.file("kept")));
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(kept.name, q(dir.file("kept-2")));
        std::ofstream(data, std::ios::trunc) << "new";
        EXPECT_EQ(readWholeFile(dir.file("kept-2")), "old"); // a copy, not a second name of the same file
        std::ofstream(data, std::ios::trunc) << "old";
        std::remove(dir.file("kept-2").c_str());
    }
    const FileLinkFailureScope noLinks(EPERM);
    const FreeSpaceProbeScope full([](const std::string&) { return uint64_t(0); });
    const KeptFile kept = keepUnderFreeName(q(data), q(dir.file("kept")));
    EXPECT_EQ(kept.error, ENOSPC);
    EXPECT_EQ(kept.name, q(dir.file("kept-2")));
    EXPECT_EQ(fileNamesIn(dir.path()), (std::vector<std::string>{"data", "kept"}));
}

} // namespace
