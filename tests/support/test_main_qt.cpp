// Main of the screen tests: offscreen platform, fixed time zone, numbers with "." whatever the locale, and only
// the fonts the setup installs (fonts.conf), whatever else the machine has.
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
    setenv("FONTCONFIG_FILE", ZORVO_TEST_FONTCONFIG_FILE, 0);
    tzset();
    readFileCreationMask(); // before any thread runs, as the program's main does
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    guardModalDialogs();
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
