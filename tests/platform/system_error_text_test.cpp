#include "platform/system_error_text.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

void makeFile(const std::string& path)
{
    QFile file(q(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

TEST(SystemErrorTextTest, EachCauseHasItsTextNamingTheFile)
{
    TempDir dir;
    const QString file = q(dir.file("a.xlsx"));
    const QString astray = q(dir.file("no/a.xlsx"));
    struct Case
    {
        int error;
        QString path;
        FileAccess access;
        QString text;
    };
    const Case cases[] = {
        {ENOENT, file, FileAccess::read, QStringLiteral("找不到檔案 ") + file},
        {ENOENT, astray, FileAccess::read, QStringLiteral("找不到 ") + astray + QStringLiteral(" 所在的資料夾")},
        {ENOENT, astray, FileAccess::write, QStringLiteral("找不到 ") + astray + QStringLiteral(" 所在的資料夾")},
        {ENOTDIR, file, FileAccess::write, QStringLiteral("找不到 ") + file + QStringLiteral(" 所在的資料夾")},
        {EISDIR, file, FileAccess::read, file + QStringLiteral(" 不是檔案")},
        {EACCES, file, FileAccess::read, QStringLiteral("沒有權限存取 ") + file},
        {EPERM, file, FileAccess::write, QStringLiteral("沒有權限存取 ") + file},
        {EROFS, file, FileAccess::write, file + QStringLiteral(" 所在的磁碟是唯讀的")},
        {ENOSPC, file, FileAccess::write, QStringLiteral("磁碟已滿, 無法寫入 ") + file},
        {EDQUOT, file, FileAccess::write, QStringLiteral("磁碟已滿, 無法寫入 ") + file},
        {EIO, file, FileAccess::read, QStringLiteral("無法讀取 ") + file},
        {EIO, file, FileAccess::write, QStringLiteral("無法寫入 ") + file},
        {0, file, FileAccess::write, QStringLiteral("無法寫入 ") + file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.error << " " << c.path.toStdString());
        EXPECT_EQ(systemErrorText(c.error, c.path, c.access), c.text);
    }
}

TEST(SystemErrorTextTest, TheCauseIsFoundFromThePath)
{
    TempDir dir;
    makeFile(dir.file("plain"));
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    struct Case
    {
        std::string name;
        FileAccess access;
        int error;
    };
    const Case cases[] = {
        {"missing", FileAccess::read, ENOENT},
        {"missing", FileAccess::write, 0}, // a new file in a folder that takes one
        {"gone/missing", FileAccess::read, ENOTDIR},
        {"gone/missing", FileAccess::write, ENOTDIR},
        {"plain/under", FileAccess::write, ENOTDIR}, // a file where a folder should be
        {"folder", FileAccess::read, EISDIR},
        {"folder", FileAccess::write, EISDIR},
        {"plain", FileAccess::read, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileErrorNumber(q(dir.file(c.name)), c.access), c.error);
    }
}

TEST(SystemErrorTextTest, AQtFileOpenedOnAFolderIsNotAFile)
{
    TempDir dir;
    QFile folder(q(dir.path()));
    ASSERT_FALSE(folder.open(QIODevice::ReadOnly));
    EXPECT_EQ(fileErrorText(folder, FileAccess::read), q(dir.path()) + QStringLiteral(" 不是檔案"));
}

// The cause as seen by nobody (the tests may run as root, whom no permission stops), or -1 on a failed child.
int errorNumberAsNobody(const std::string& path, FileAccess access)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(255);
        _exit(fileErrorNumber(q(path), access));
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) != 255
               ? WEXITSTATUS(status)
               : -1;
}

TEST(SystemErrorTextTest, APathTheUserMayNotUseIsNoPermission)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    makeFile(dir.file("private"));
    ASSERT_EQ(chmod(dir.file("private").c_str(), 0600), 0);
    makeFile(dir.file("shared"));
    ASSERT_EQ(chmod(dir.file("shared").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("closed").c_str(), 0700), 0);
    EXPECT_EQ(errorNumberAsNobody(dir.file("private"), FileAccess::read), EACCES);
    EXPECT_EQ(errorNumberAsNobody(dir.file("shared"), FileAccess::read), 0);
    EXPECT_EQ(errorNumberAsNobody(dir.file("shared"), FileAccess::write), EACCES);
    EXPECT_EQ(errorNumberAsNobody(dir.file("new"), FileAccess::write), EACCES); // the folder is root's
    EXPECT_EQ(errorNumberAsNobody(dir.file("closed/inside"), FileAccess::read), EACCES);
}

} // namespace
