#include "platform/helper_programs.h"
#include "support/qt_print.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Records its own path and its argument count next to itself, then renames the record into place whole.
constexpr const char* kRecorder = "#!/bin/sh\n"
                                  "dir=\"${0%/*}\"\n"
                                  "{ printf '%s\\n' \"$0\"; printf '%s\\n' \"$#\"; } > \"$dir/argv.tmp\"\n"
                                  "mv \"$dir/argv.tmp\" \"$dir/argv.txt\"\n";

QString writeRecorder(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(kRecorder) < 0)
        return QString();
    file.close();
    ::chmod(path.toLocal8Bit().constData(), 0755);
    return path;
}

QByteArray waitForFile(const QString& path)
{
    for (int i = 0; i < 500 && !QFile::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(HelperProgramsTest, ProgramIsStartedByItsPathWithoutAShell)
{
    TempDir temp;
    // Blanks, quotes, a variable and a command separator: a shell would split or expand them.
    const QString dir = QString::fromStdString(temp.path()) + "/till $HOME; 'x' & y";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString program = writeRecorder(dir + "/D_COM1.exe");
    ASSERT_FALSE(program.isEmpty());

    DetachedHelperPrograms programs;
    ASSERT_TRUE(programs.start(program));

    const QByteArray argv = waitForFile(dir + "/argv.txt");
    EXPECT_EQ(QString::fromLocal8Bit(argv), program + "\n0\n") << "its own path, as given, and no arguments";
}

TEST(HelperProgramsTest, MissingProgramDoesNotStart)
{
    TempDir temp;
    DetachedHelperPrograms programs;
    EXPECT_FALSE(programs.start(QString::fromStdString(temp.file("Open.exe"))));
}

} // namespace
