/*
 * Checks that a helper program is started directly by its own path, with no shell and no
 * arguments, and that a program that does not exist is reported as not started.
 */
#include "platform/helper_programs.h"
#include "support/device_fakes.h"
#include "support/qt_print.h"
#include "support/temp_dir.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(HelperProgramsTest, ProgramIsStartedByItsPathWithoutAShell)
{
    TempDir temp;
    // Blanks, quotes, a variable and command separators: a shell would split or expand them.
    const QString dir = QString::fromStdString(temp.path()) + "/till $HOME; 'x' & y";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString program = dir + "/D_COM1.exe";
    ASSERT_TRUE(writeArgvRecorder(program));

    DetachedHelperPrograms programs;
    ASSERT_TRUE(programs.start(program));

    // The recorder writes its path and then its argument count, one per line; a path that comes
    // back unchanged shows that nothing split or expanded it.
    EXPECT_EQ(QString::fromLocal8Bit(waitForArgvRecord(dir)), program + "\n0\n")
        << "its own path, as given, and no arguments";
}

TEST(HelperProgramsTest, MissingProgramDoesNotStart)
{
    TempDir temp;
    DetachedHelperPrograms programs;
    EXPECT_FALSE(programs.start(QString::fromStdString(temp.file("Open.exe"))));
}

} // namespace
