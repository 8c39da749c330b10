#pragma once

// Another process on the shop's database, for tests of what the program does while one has it open.

#include "engine/db_monitor.h"
#include "engine/db_table_descriptor.h"
#include "engine/sync_posix.h"
#include "shop/zorvo_database.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// In a forked child: the parent's table bindings belong to its database, not to one the child opens.
inline void forgetParentBindings()
{
    for (dbTableDescriptor* t = dbTableDescriptor::firstDescriptor; t != nullptr; t = t->nextDescriptor) {
        t->tableId = 0;
        t->nextInDatabase = nullptr;
        if (!t->fixedDatabase)
            t->database = nullptr;
    }
}

// Forks a child that runs body (returning its exit code) with no database of the parent's bound; 1 on an
// exception. With waitFd, the child reads a byte from it first.
template <class Body> pid_t spawnChild(Body body, int waitFd = -1)
{
    // No thread crosses fork: a large paint hands its fills to the global pool's threads, which a child that
    // paints would wait for forever. Emptied, the pool starts threads of the child's own.
    QThreadPool::globalInstance()->waitForDone();
    const pid_t pid = fork();
    if (pid == 0) {
        char go = 0;
        if (waitFd >= 0 && read(waitFd, &go, 1) != 1)
            _exit(4);
        forgetParentBindings();
        try {
            _exit(body());
        } catch (...) {
            _exit(1);
        }
    }
    return pid;
}

// Forks a child that opens the same database with one of its own and runs body; the child ends with _exit (0, or
// 1 on an exception, 2 when the open failed). With waitFd, the child reads a byte from it before it opens.
template <class Body> pid_t spawnOnDatabase(Body body, int waitFd = -1)
{
    return spawnChild(
        [body]() mutable {
            zorvoDatabase child;
            if (!child.open("Tessivar"))
                return 2;
            body(child);
            return 0;
        },
        waitFd);
}

// Another process that has the database open from construction until release (or destruction).
class DatabaseHeldElsewhere
{
public:
    DatabaseHeldElsewhere() : DatabaseHeldElsewhere([](zorvoDatabase& db) { return db.open("Tessivar"); }) {}
    // The other process takes what hold takes on a database object of its own (ending with 2 when it returns
    // false) and keeps it until release, or for holdLimit at most (then it ends with 3, so that a test waiting
    // unseen for it fails rather than hangs). atRelease, when given, runs in the other process once it is let go.
    explicit DatabaseHeldElsewhere(std::function<bool(zorvoDatabase&)> hold,
                                   std::chrono::milliseconds holdLimit = std::chrono::hours(24),
                                   std::function<void(zorvoDatabase&)> atRelease = {})
    {
        if (pipe(m_ready) != 0 || pipe(m_release) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        m_child = spawnChild([this, hold, holdLimit, atRelease] {
            zorvoDatabase child;
            if (!hold(child))
                return 2;
            char byte = 1;
            pollfd release{m_release[0], POLLIN, 0};
            if (write(m_ready[1], &byte, 1) != 1 ||
                poll(&release, 1, int(std::min<int64_t>(holdLimit.count(), INT32_MAX))) != 1 ||
                read(m_release[0], &byte, 1) != 1)
                return 3;
            if (atRelease)
                atRelease(child);
            return 0;
        });
        char byte = 0;
        EXPECT_EQ(read(m_ready[0], &byte, 1), 1) << "the other process did not open the database";
    }
    ~DatabaseHeldElsewhere()
    {
        release();
        for (int fd : {m_ready[0], m_ready[1], m_release[0], m_release[1]})
            close(fd);
    }
    DatabaseHeldElsewhere(const DatabaseHeldElsewhere&) = delete;
    DatabaseHeldElsewhere& operator=(const DatabaseHeldElsewhere&) = delete;

    // Lets the other process close the database and end; its exit code (0 when all went well).
    int release()
    {
        if (m_child > 0) {
            const char byte = 1;
            EXPECT_EQ(write(m_release[1], &byte, 1), 1);
            int status = 0;
            waitpid(m_child, &status, 0);
            m_child = -1;
            m_status = WEXITSTATUS(status);
        }
        return m_status;
    }

private:
    int m_ready[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    pid_t m_child = -1;
    int m_status = -1;
};

// Waits until process pid, holding its shared lock on the open database, waits to upgrade it for a write: a write
// of this process, which holds a shared lock of its own, then meets the engine's deadlock error. False when that
// does not happen within 60 s (a hang guard, not a speed limit).
inline bool waitUntilUpgradeWaits(pid_t pid)
{
    const std::string base =
        std::filesystem::weakly_canonical(std::filesystem::absolute(database.dataFileName())).string();
    dbSharedBlock block;
    if (!block.attach(dbSideFileName(base, "dm")) || block.size() < sizeof(dbMonitor))
        return false;
    const auto* monitor = static_cast<const dbMonitor*>(block.get());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (__atomic_load_n(&monitor->upgradingProcess, __ATOMIC_ACQUIRE) != pid) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
