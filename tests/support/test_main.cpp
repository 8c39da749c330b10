// Main of the test executables that need no screens: a fixed time zone and the "C" number locale.
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("TZ", "Asia/Taipei", 0);
    tzset();
    std::setlocale(LC_ALL, "C");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
