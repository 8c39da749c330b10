#include "platform/regular_file.h"
#include "support/temp_dir.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void writeFile(const std::string& path, const std::string& bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

// Runs work in a child given a minute: a blocked open ends by the alarm's signal instead of hanging the tests.
// The child's exit code is work's result (0 for a pass); -1 when a signal ended it.
int inChildWithinAMinute(const std::function<int()>& work)
{
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        _exit(work());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(RegularFileTest, OpensARegularFileForBlockingReads)
{
    TempDir dir;
    writeFile(dir.file("a.txt"), "contents");
    const int fd = openRegularFile(dir.file("a.txt").c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    char bytes[16] = {};
    EXPECT_EQ(read(fd, bytes, sizeof bytes), 8);
    EXPECT_STREQ(bytes, "contents");
    close(fd);

    QFile file;
    ASSERT_EQ(openRegularFile(file, QString::fromStdString(dir.file("a.txt"))), 0);
    EXPECT_EQ(file.readAll(), "contents");
}

// A pipe without a writer would block an ordinary open for ever; a folder or a device would be read as a file.
TEST(RegularFileTest, AnythingButARegularFileIsRefusedAtOnce)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink(dir.file("pipe").c_str(), dir.file("link").c_str()), 0);
    // A socket cannot even be opened (ENXIO): it is no file either.
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(dir.file("socket").size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", dir.file("socket").c_str());
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const struct
    {
        std::string path;
        int error;
    } cases[] = {
        {dir.file("pipe"), EISDIR}, {dir.file("link"), EISDIR},   {dir.path(), EISDIR},
        {"/dev/null", EISDIR},      {dir.file("socket"), EISDIR}, {dir.file("none"), ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(inChildWithinAMinute([&] { return openRegularFile(c.path.c_str()) == -1 ? errno : 0; }), c.error);
        EXPECT_EQ(inChildWithinAMinute([&] {
                      QFile file;
                      return openRegularFile(file, QString::fromStdString(c.path));
                  }),
                  c.error);
    }
    ::close(socketFd);
}

// A library that opens by name reaches the file that was checked, even when a pipe has taken its path since.
TEST(RegularFileTest, TheOpenedFilesNameStillReachesItAfterAPipeTakesItsPath)
{
    TempDir dir;
    const std::string path = dir.file("book.xlsx");
    writeFile(path, "checked");
    QFile file;
    ASSERT_EQ(openRegularFile(file, QString::fromStdString(path)), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(std::rename(dir.file("pipe").c_str(), path.c_str()), 0);
    const std::string name = QFile::encodeName(openedFileName(file)).toStdString();
    EXPECT_EQ(inChildWithinAMinute([&] {
                  FILE* reopened = std::fopen(name.c_str(), "rb");
                  char bytes[16] = {};
                  const bool same = reopened != nullptr && std::fread(bytes, 1, sizeof bytes, reopened) == 7 &&
                                    std::string(bytes) == "checked";
                  return same ? 0 : 1;
              }),
              0);
}
