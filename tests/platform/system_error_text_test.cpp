#include "platform/file_replace.h"
#include "platform/spreadsheet.h"
#include "platform/system_error_text.h"
#include "platform/table_files.h"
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

// An account's name reaches the screen only as printable text: a name with a control or format character, bytes that
// are no UTF-8, or none at all, is shown as its uid.
TEST(SystemErrorTextTest, AnAccountNameIsShownOnlyAsPrintableText)
{
    const struct
    {
        std::string name;
        QString shown;
    } cases[] = {
        {"cashier", QStringLiteral("cashier")},
        {"\xe5\xba\x97\xe5\x93\xa1", QStringLiteral("店員")},
        {"shop owner", QStringLiteral("shop owner")},
        {"uid 61003", QStringLiteral("uid 61003")},           // as the engine names an account the system does not know
        {"evil\x1b[2Jname", QStringLiteral("uid 61003")},     // a terminal escape
        {"two\nlines", QStringLiteral("uid 61003")},          // a line end
        {"\xe2\x80\xaetxt.exe", QStringLiteral("uid 61003")}, // a right-to-left override
        {"bad\xff\xfename", QStringLiteral("uid 61003")},     // no UTF-8
        {"", QStringLiteral("uid 61003")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accountNameText(c.name, 61003), c.shown);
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

// Whether user nobody can open path for reading at all, asked of the system itself.
bool openableAsNobody(const std::string& path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        const int fd = ::open(path.c_str(), O_RDONLY);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Root passes every permission, so as root the checks run as nobody on files only their owner may use; any other
// account runs them itself, on modes that shut out the owner too.
TEST(SystemErrorTextTest, APathTheUserMayNotUseIsNoPermission)
{
    const bool asRoot = geteuid() == 0;
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    makeFile(dir.file("private"));
    ASSERT_EQ(chmod(dir.file("private").c_str(), asRoot ? 0600 : 0200), 0);
    makeFile(dir.file("shared"));
    ASSERT_EQ(chmod(dir.file("shared").c_str(), asRoot ? 0644 : 0444), 0);
    // Where a folder above the temporary one is closed to other users, every answer below would be "no
    // permission" whatever the mapping does.
    if (!openableAsNobody(dir.file("shared")))
        GTEST_SKIP() << "user nobody cannot reach " << dir.path() << " on this machine";
    ASSERT_EQ(mkdir(dir.file("closed").c_str(), asRoot ? 0700 : 0), 0);
    if (!asRoot) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0); // as root's folder is to nobody
    }
    EXPECT_EQ(errorNumberAsNobody(dir.file("private"), FileAccess::read), EACCES);
    EXPECT_EQ(errorNumberAsNobody(dir.file("shared"), FileAccess::read), 0);
    EXPECT_EQ(errorNumberAsNobody(dir.file("shared"), FileAccess::write), EACCES);
    EXPECT_EQ(errorNumberAsNobody(dir.file("new"), FileAccess::write), EACCES); // a folder it may not write
    EXPECT_EQ(errorNumberAsNobody(dir.file("closed/inside"), FileAccess::read), EACCES);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.file("closed").c_str(), 0700), 0);
}

// Two cells of text, for the writers.
class TwoCells : public SheetCells
{
public:
    int rowCount() const override { return 1; }
    int colCount() const override { return 2; }
    QString cell(int col, int) const override { return col == 0 ? QStringLiteral("編號") : QStringLiteral("名稱"); }
};

using Writer = FileStatus (*)(const QString&, const SheetCells&);

TEST(SystemErrorTextTest, ExportsSayWhyInTheScreensWords)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    const QString astray = q(dir.file("gone/list.xlsx"));
    const QString folder = q(dir.file("folder"));
    const QString fine = q(dir.file("list.out"));
    struct Case
    {
        QString path;
        QString reason;
    };
    const Case cases[] = {
        {astray, QStringLiteral("找不到 ") + astray + QStringLiteral(" 所在的資料夾")},
        {folder, folder + QStringLiteral(" 不是檔案")},
    };
    for (Writer write : {&writeXlsx, &writeCsv, &writeHtml, &writeOdt}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path.toStdString());
            EXPECT_EQ(write(c.path, TwoCells()).reason, c.reason);
        }
        const FileReplaceFailureScope failing; // a writer failing at its close
        EXPECT_EQ(write(fine, TwoCells()).reason, QStringLiteral("無法寫入 ") + fine);
    }
    EXPECT_FALSE(QFile::exists(fine));
}

TEST(SystemErrorTextTest, AnImportSaysWhyTheFileCannotBeRead)
{
    TempDir dir;
    const QString missing = q(dir.file("products.xlsx"));
    const QString folder = q(dir.path());
    const SheetReadResult none = readSheet(missing);
    EXPECT_EQ(none.error, QStringLiteral("找不到檔案 ") + missing);
    EXPECT_TRUE(none.refusedByFileSystem);
    const SheetReadResult directory = readSheet(folder);
    EXPECT_EQ(directory.error, folder + QStringLiteral(" 不是檔案"));
    EXPECT_TRUE(directory.refusedByFileSystem);
    makeFile(dir.file("notes.txt"));
    const SheetReadResult text = readSheet(q(dir.file("notes.txt")));
    EXPECT_EQ(text.error,
              QStringLiteral(
                  "不是活頁簿檔案, 請在試算表程式中另存為 Excel 活頁簿 (.xlsx) 後再匯入")); // the file's own fault: the
                                                                                            // caller names it
    EXPECT_FALSE(text.refusedByFileSystem);
}

TEST(SystemErrorTextTest, AnExportIntoAFolderTheUserMayNotWriteIsNoPermission)
{
    TempDir dir;
    // A folder root owns is closed to nobody; any other account closes its own.
    ASSERT_EQ(chmod(dir.path().c_str(), geteuid() == 0 ? 0755 : 0555), 0);
    const std::string path = dir.file("list.csv");
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        _exit(writeCsv(q(path), TwoCells()).reason == QStringLiteral("沒有權限存取 ") + q(path) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
}

} // namespace
