#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Runs work and returns the messages of the test failures it reported, which then do not fail the running test.
// For tests of the test support itself, which must prove that a broken test fails.
template <class Work> std::vector<std::string> capturedFailures(Work&& work)
{
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        work();
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i)
        if (results.GetTestPartResult(i).failed())
            messages.emplace_back(results.GetTestPartResult(i).message());
    return messages;
}
