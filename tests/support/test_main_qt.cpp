// Main of the screen tests: offscreen platform, fixed time zone, numbers with "." whatever the locale.
#include "platform/file_replace.h"
#include "support/modal_script.h"

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "Asia/Taipei", 0);
    tzset();
    readFileCreationMask(); // before any thread runs, as the program's main does
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    guardModalDialogs();
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
