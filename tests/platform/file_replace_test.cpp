#include "platform/backup.h"
#include "platform/file_replace.h"
#include "support/file_contents.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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
    const KeptFile kept = keepUnderFreeName(q(data), q(dir.file("kept")));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.name, q(dir.file("kept-3")));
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
    {
        const FileLinkFailureScope failing(ENOSPC);
        const KeptFile kept = keepUnderFreeName(q(data), q(dir.file("kept")));
        EXPECT_EQ(kept.error, ENOSPC);
        EXPECT_EQ(kept.name, q(dir.file("kept"))); // the name it failed to make, for the message
    }
    EXPECT_EQ(fileNamesIn(dir.path()), std::vector<std::string>{"data"});
    const KeptFile missing = keepUnderFreeName(q(dir.file("gone")), q(dir.file("kept")));
    EXPECT_FALSE(missing.ok());
}

// On a file system without hard links the name gets a copy, flushed, with the original's permission bits and group
// whatever the umask and the copier's group (as root, a group the copier is not in); no room for it leaves nothing
// under the name.
TEST(FileReplaceTest, WithoutLinksTheFileIsKeptByACopy)
{
    TempDir dir;
    const std::string data = dir.file("data");
    std::ofstream(data) << "old";
    const gid_t group = geteuid() == 0 ? gid_t(61000) : getegid();
    ASSERT_EQ(chown(data.c_str(), uid_t(-1), group), 0);
    std::ofstream(dir.file("kept")) << "someone else's";
    const UmaskScope narrow(077);
    const struct
    {
        int error;
        mode_t mode;
    } cases[] = {{EPERM, 0664}, {EXDEV, 0640}, {EOPNOTSUPP, 0666}, {EMLINK, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_EQ(chmod(data.c_str(), c.mode), 0);
        const FileLinkFailureScope noLinks(c.error);
        const KeptFile kept = keepUnderFreeName(q(data), q(dir.file("kept")));
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(kept.name, q(dir.file("kept-2")));
        EXPECT_EQ(fileMode(dir.file("kept-2")), int(c.mode));
        struct stat copy
        {};
        ASSERT_EQ(stat(dir.file("kept-2").c_str(), &copy), 0);
        EXPECT_EQ(copy.st_gid, group);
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

// A file written through checked writes holds all that was written and ends with its trailer, or says why not: a
// write the disk refused (this one and every one after it), or a writer that stopped before its trailer.
TEST(FileReplaceTest, ACheckedFileSaysWhetherItHoldsAllThatWasWritten)
{
    struct Case
    {
        const char* name;
        qint64 room;        // bytes the disk takes; -1: no limit
        const char* ending; // the trailer looked for
        int error;
        const char* held;
    };
    const Case cases[] = {
        {"whole", -1, "END\n", 0, "contents END\n"},
        {"no trailer", -1, "EOF\n", EIO, "contents END\n"},
        {"full in the first write", 5, "END\n", ENOSPC, "conte"},
        {"full at the trailer", 11, "END\n", ENOSPC, "contents EN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("out");
        std::optional<FileWriteFailureScope> full;
        if (c.room >= 0)
            full.emplace(c.room, ENOSPC);
        CheckedFileOutput out(q(path));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const qint64 first = out.write("contents ");
        const qint64 second = out.write("END\n");
        EXPECT_EQ(first == 9 && second == 4, c.room < 0);
        EXPECT_EQ(out.finish(c.ending), c.error == 0);
        EXPECT_EQ(out.error(), c.error);
        EXPECT_EQ(readWholeFile(path), c.held);
    }
}

TEST(FileReplaceTest, ACheckedFileThatCannotOpenSaysWhy)
{
    TempDir dir;
    CheckedFileOutput out(q(dir.file("missing/out")));
    EXPECT_FALSE(out.open(QIODevice::WriteOnly));
    EXPECT_EQ(out.error(), ENOENT);
    EXPECT_FALSE(out.finish("END"));
}

} // namespace

// A replaced file keeps its mode, whatever the umask; a new one gets 0666 less the umask, as any program's new file.
TEST(FileReplaceTest, AWrittenFileKeepsTheReplacedFilesModeOrTakesANewFilesMode)
{
    const struct
    {
        mode_t umask;
        int before; // the replaced file's mode; -1: there is none
        int after;
    } cases[] = {
        {022, 0644, 0644}, {022, 0640, 0640}, {077, 0644, 0644}, {022, 0600, 0600}, {022, 0444, 0444},
        {022, -1, 0644},   {027, -1, 0640},   {002, -1, 0664},   {077, -1, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.umask << ", before " << c.before);
        const UmaskScope mask(c.umask);
        TempDir dir;
        const std::string path = dir.file("export.csv");
        if (c.before >= 0) {
            std::ofstream(path) << "old";
            ASSERT_EQ(chmod(path.c_str(), mode_t(c.before)), 0);
        }
        const FileStatus written = replaceFileFrom(q(path), [](QIODevice& file) { return file.write("new") == 3; });
        ASSERT_TRUE(written.ok()) << written.reason.toStdString();
        EXPECT_EQ(readWholeFile(path), "new");
        EXPECT_EQ(fileMode(path), c.after);
    }
}

// A name given only while it is free, on a file system with every way of doing so and on ones without the
// no-replace rename, or without hard links too: a free name gets the file, a taken one is left alone.
TEST(FileReplaceTest, ARenameIfFreeNeverReplacesOnAnyFileSystem)
{
    const struct
    {
        const char* what;
        int noReplace; // the errno of the no-replace rename, 0: it works
        int link;      // the errno of a hard link, 0: it works
    } systems[] = {
        {"every way", 0, 0},
        {"no no-replace rename", EINVAL, 0},
        {"neither no-replace rename nor links", EINVAL, EPERM},
        {"neither, the flag unknown to the kernel", ENOSYS, EOPNOTSUPP},
    };
    for (const auto& system : systems) {
        SCOPED_TRACE(system.what);
        std::optional<NoReplaceRenameFailureScope> noReplace;
        std::optional<FileLinkFailureScope> noLinks;
        if (system.noReplace != 0)
            noReplace.emplace(system.noReplace);
        if (system.link != 0)
            noLinks.emplace(system.link);
        TempDir dir;
        const std::string from = dir.file("scratch"), to = dir.file("data");
        std::ofstream(from) << "checked";
        EXPECT_EQ(renameIfFree(q(from), q(to)), 0);
        EXPECT_EQ(readWholeFile(to), "checked");
        EXPECT_EQ(fileNamesIn(dir.path()), std::vector<std::string>{"data"});

        std::ofstream(from) << "checked again";
        EXPECT_EQ(renameIfFree(q(from), q(to)), EEXIST);
        EXPECT_EQ(readWholeFile(to), "checked");
        EXPECT_EQ(readWholeFile(from), "checked again");

        EXPECT_EQ(renameIfFree(q(from), q(dir.file("gone/data"))), ENOENT); // a missing folder: no claim either
        EXPECT_EQ(fileNamesIn(dir.path()), (std::vector<std::string>{"data", "scratch"}));
    }
}

// A unique file that cannot be made says why; its name otherwise has the prefix and suffix asked for.
TEST(FileReplaceTest, AUniqueFileSaysWhyItCannotBeMade)
{
    TempDir dir;
    int error = -1;
    const QString made = makeUniqueFile(q(dir.file("data.check-")), QStringLiteral(".tmp"), error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(made.startsWith(q(dir.file("data.check-"))) && made.endsWith(QStringLiteral(".tmp")));
    EXPECT_EQ(made.size(), q(dir.file("data.check-")).size() + 6 + 4);
    EXPECT_EQ(fileMode(made.toStdString()), 0600);
    EXPECT_TRUE(makeUniqueFile(q(dir.file("gone/data.")), {}, error).isEmpty());
    EXPECT_EQ(error, ENOENT);
    const FileCreationFailureScope noInodes(ENOSPC);
    EXPECT_TRUE(makeUniqueFile(q(dir.file("data.")), {}, error).isEmpty());
    EXPECT_EQ(error, ENOSPC);
    const FileStatus written = replaceFile(q(dir.file("out")), [](const QString&) { return QString(); });
    EXPECT_EQ(written.reason, QStringLiteral("磁碟已滿, 無法寫入 ") + q(dir.file("out")));
}
