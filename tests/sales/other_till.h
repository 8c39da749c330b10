#pragma once

// The other till: a process of its own on the shop's file, for tests of what a screen does with what another till
// wrote while it waited for its user.

#include "ui/child_database.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

// Runs writes on the other till's database and commits them. False when it failed, or when it did not end within a
// minute because this process held the lock it waited for (a hang guard, not a speed limit: it is then killed).
inline bool otherTillWrites(std::function<void(zorvoDatabase& till)> writes)
{
    const pid_t pid = spawnOnDatabase([writes](zorvoDatabase& till) {
        writes(till);
        till.commit();
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the other till waited for this one's lock";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool otherTillWrites(std::function<void()> writes)
{
    return otherTillWrites([writes](zorvoDatabase&) { writes(); });
}
