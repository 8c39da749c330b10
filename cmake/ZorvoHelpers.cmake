# add_folder_tests(<folder> [QT] SOURCES ... LIBS ...)
# Builds <folder>_tests from the listed sources, links the shared test support and registers every case with
# ctest. QT gives the tests a QApplication on the offscreen platform; without it the main touches no Qt.
include(GoogleTest)

function(add_folder_tests folder)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
    set(target ${folder}_tests)
    add_executable(${target} ${ARG_SOURCES})
    if(ARG_QT)
        target_link_libraries(${target} PRIVATE test_main_qt)
    else()
        target_link_libraries(${target} PRIVATE test_main)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gmock)
    gtest_discover_tests(${target}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Asia/Taipei;ZORVO_REPORT_TRAILING_TOKENS=1"
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# Qt folders share one precompiled header so that every screen does not parse Qt again.
function(zorvo_qt_pch target)
    target_precompile_headers(${target} PRIVATE <QtWidgets/QtWidgets> <string> <vector> <memory>)
endfunction()
