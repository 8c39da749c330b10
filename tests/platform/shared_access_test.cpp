#include "platform/file_replace.h"
#include "platform/shared_access.h"
#include "support/file_contents.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

#include <QString>

#include <cerrno>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The shop's group when this process may give files any group (root), else its own.
gid_t shopGroup()
{
    return geteuid() == 0 ? gid_t(61000) : getegid();
}

gid_t groupOf(const std::string& path)
{
    struct stat st
    {};
    return stat(path.c_str(), &st) == 0 ? st.st_gid : gid_t(-1);
}

// A folder made for files the data file's writers share takes the data file's bits as a folder's (search where
// read is) and its group, setgid, whatever the umask; one that is there stays as it is.
TEST(SharedAccessTest, AFolderTakesTheDataFilesGroupAndBitsAndIsSetgid)
{
    const UmaskScope mask(022);
    TempDir dir;
    const struct
    {
        mode_t data;
        int folder;
    } cases[] = {{0664, 02775}, {0660, 02770}, {0644, 02755}, {0600, 02700}, {0666, 02777}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.data);
        const std::string folder = dir.file("daily");
        ASSERT_EQ(makeSharedFolder(folder, SharedAccess{c.data, shopGroup(), {}}), 0);
        EXPECT_EQ(fileMode(folder), c.folder);
        EXPECT_EQ(groupOf(folder), shopGroup());
        ASSERT_EQ(rmdir(folder.c_str()), 0);
    }
    ASSERT_EQ(mkdir(dir.file("there").c_str(), 0700), 0);
    EXPECT_EQ(makeSharedFolder(dir.file("there"), SharedAccess{0664, shopGroup(), {}}), 0);
    EXPECT_EQ(fileMode(dir.file("there")), 0700);
    std::ofstream(dir.file("file")) << "in the way";
    EXPECT_EQ(makeSharedFolder(dir.file("file"), SharedAccess{0664, shopGroup(), {}}), ENOTDIR);
    EXPECT_EQ(makeSharedFolder(dir.file("none/daily"), SharedAccess{0664, shopGroup(), {}}), ENOENT);
}

// A shared file written anew takes the data file's group and bits whatever the umask, over a file of other bits.
TEST(SharedAccessTest, ASharedFileTakesTheDataFilesGroupAndBits)
{
    const UmaskScope mask(022);
    TempDir dir;
    const std::string data = dir.file("Tessivar.zor");
    std::ofstream(data) << "data";
    ASSERT_EQ(chown(data.c_str(), uid_t(-1), shopGroup()), 0);
    ASSERT_EQ(chmod(data.c_str(), 0660), 0);
    const std::optional<SharedAccess> access = sharedAccessOf(data);
    ASSERT_TRUE(access);
    const std::string layout = dir.file("pBarcode.cfg");
    for (const char* bytes : {"first", "second"}) {
        const FileStatus written = replaceSharedFile(QString::fromStdString(layout), *access,
                                                     [bytes](QIODevice& file) { return file.write(bytes) > 0; });
        ASSERT_TRUE(written.ok()) << written.reason.toStdString();
        EXPECT_EQ(readWholeFile(layout), bytes);
        EXPECT_EQ(fileMode(layout), 0660);
        EXPECT_EQ(groupOf(layout), shopGroup());
        ASSERT_EQ(chmod(layout.c_str(), 0644), 0); // as an older build left it
    }
}

// Runs body in a child process as login (in the shop's group, umask 022); its exit code, or 100 and more when it
// did not end by itself.
template <class Body> int runAs(uid_t login, Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {61000};
        if (setgroups(1, groups) != 0 || setgid(login) != 0 || setuid(login) != 0)
            _exit(10);
        umask(022);
        readFileCreationMask();
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// In the shop's folder, setgid and sticky, a login may not rename over another login's file: a shared file the
// other login wrote is written over in place, keeping its owner and access. Needs root to be two logins.
TEST(SharedAccessTest, InAStickyFolderAnotherLoginsSharedFileIsWrittenInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as two logins";
    TempDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), 0, 61000), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 03775), 0);
    const SharedAccess access{0664, 61000, {}};
    const QString layout = QString::fromStdString(dir.file("pBarcode.cfg"));
    const auto writeAs = [&](uid_t login, const char* bytes) {
        return runAs(login, [&] {
            const FileStatus written =
                replaceSharedFile(layout, access, [bytes](QIODevice& file) { return file.write(bytes) > 0; });
            return written.ok() ? 0 : 1;
        });
    };
    ASSERT_EQ(writeAs(61001, "the first login's layout"), 0);
    EXPECT_EQ(writeAs(61002, "the second's"), 0);
    EXPECT_EQ(readWholeFile(dir.file("pBarcode.cfg")), "the second's");
    struct stat st
    {};
    ASSERT_EQ(stat(dir.file("pBarcode.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 61001u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(fileNamesIn(dir.path()), std::vector<std::string>{"pBarcode.cfg"}); // no temporary file left
}

// What to type is named for the folder or file, with its owner, the data file's group and the mode to give.
TEST(SharedAccessTest, TheRemedyNamesTheOwnerTheGroupAndTheMode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder another owner";
    TempDir dir;
    const std::string sale = dir.file("my sale");
    ASSERT_EQ(mkdir(sale.c_str(), 0755), 0);
    ASSERT_EQ(chown(sale.c_str(), 61001, 61001), 0);
    const QString name = QString::fromStdString(sale);
    EXPECT_EQ(sharedAccessRemedyText(sale, SharedAccess{0664, 61000, {}}),
              QStringLiteral("請讓可以寫入資料庫檔案的帳號都可以寫入 %1: 由 61001 或 root 執行 chgrp 61000 '%1' && "
                             "chmod 2775 '%1'")
                  .arg(name));
    ASSERT_EQ(chmod(sale.c_str(), 01755), 0); // a sticky folder stays sticky
    EXPECT_TRUE(sharedAccessRemedyText(sale, SharedAccess{0660, 61000, {}})
                    .endsWith(QStringLiteral("chmod 3770 '%1'").arg(name)));
}

} // namespace
