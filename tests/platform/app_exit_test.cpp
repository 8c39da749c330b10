#include "platform/app_exit.h"

#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

TEST(ProgramExitTest, InstalledExitRecordsTheCodeAndReturns)
{
    RecordingProgramExit exit;
    ProgramExitScope scope(exit);
    endProgram(1);
    EXPECT_TRUE(exit.ended());
    EXPECT_EQ(exit.exitCode(), 1);
}

// The real exit, in a child process: the death test runs this test again on its own.
TEST(ProgramExitDeathTest, EndsTheProcessWithTheCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endProgram(3), testing::ExitedWithCode(3), "");
}

TEST(ProgramExitDeathTest, EndsTheProcessFromInsideAModalLoop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QDialog dialog;
            QTimer::singleShot(0, &dialog, [] { endProgram(5); });
            dialog.exec();
            std::_Exit(99); // reached only if the modal loop survived
        },
        testing::ExitedWithCode(5), "");
}
