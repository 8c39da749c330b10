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
        zorvo_reuse_pch(${target} zorvo_qt_test_pch Qt6::Widgets GTest::gtest)
    else()
        target_link_libraries(${target} PRIVATE test_main)
        zorvo_reuse_pch(${target} zorvo_test_pch GTest::gtest)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gmock)
    gtest_discover_tests(${target}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Asia/Taipei;ZORVO_REPORT_TRAILING_TOKENS=1"
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# Precompiled headers, so that no file parses Qt or GoogleTest again: one header per kind of target, built once
# by its own small target and reused by every library or test folder of that kind. GCC takes a precompiled
# header only where the macros it was built with are defined alike, so each donor links just what defines them.
# zorvo_reuse_pch(<target> <donor> <libraries the donor's headers need>)
function(zorvo_reuse_pch target donor)
    if(NOT TARGET ${donor})
        # A target builds its precompiled header only beside a source of its own.
        set(source ${CMAKE_BINARY_DIR}/${donor}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "// Only the precompiled header is built here.\n")
        add_library(${donor} OBJECT ${source})
        target_link_libraries(${donor} PRIVATE ${ARGN})
        set(headers <string> <vector> <memory>)
        if(Qt6::Widgets IN_LIST ARGN)
            list(PREPEND headers <QtWidgets/QtWidgets>)
        endif()
        if(GTest::gtest IN_LIST ARGN)
            list(PREPEND headers <gtest/gtest.h>)
        endif()
        target_precompile_headers(${donor} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# Qt folders share one precompiled header so that every screen does not parse Qt again.
function(zorvo_qt_pch target)
    zorvo_reuse_pch(${target} zorvo_qt_pch Qt6::Widgets)
endfunction()
