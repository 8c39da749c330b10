#pragma once

// For the engine's tests of what the processes of one data file share: the names of its side files and of the older
// builds' objects, a stored file, other accounts (a child process run as one, root only), and a program that holds
// the data file open until it is let go.

#include "txn_test_support.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

inline std::string fullPath(const std::string& file)
{
    return std::filesystem::weakly_canonical(std::filesystem::absolute(file)).string();
}

// A side file beside the data file ("st", "dm", "tl").
inline std::string sideName(const std::string& file, const char* suffix)
{
    return dbSideFileName(fullPath(file), suffix);
}

// One of the older builds' objects under /dev/shm ("in", "dm"), which this build keeps as a fence.
inline std::string olderName(const std::string& file, const char* suffix)
{
    return dbKernelObjectName(fullPath(file), suffix);
}

// Everything the database may leave: its side files and the older builds' fence.
inline void removeObjects(const std::string& file)
{
    for (const char* suffix : {"st", "dm", "tl"})
        dbSharedBlock::unlink(sideName(file, suffix));
    for (const char* suffix : {"in", "dm"})
        dbSharedBlock::unlink(olderName(file, suffix));
}

// Why /proc/locks, which someoneWaitsOn reads, cannot be read here, or empty when it can.
inline std::string procLocksUnavailable()
{
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr)
        return "/proc/locks cannot be read here";
    std::fclose(locks);
    return {};
}

// Whether some process waits for a lock of the object under name (a blocked request in /proc/locks).
inline bool someoneWaitsOn(const std::string& name)
{
    struct stat st;
    if (stat(dbObjectPath(name).c_str(), &st) != 0)
        return false;
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr)
        return false;
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    char line[512];
    bool waits = false;
    while (!waits && std::fgets(line, sizeof line, locks) != nullptr)
        waits = std::strstr(line, "->") != nullptr && std::strstr(line, inode.c_str()) != nullptr;
    std::fclose(locks);
    return waits;
}

// The umask for one scope.
class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask) : m_before(umask(mask)) {}
    ~UmaskScope() { umask(m_before); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_before;
};

// A closed data file holding item code.
inline void storeOneItem(const std::string& file, int code = 7)
{
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", file.c_str()));
    insertItem(db, code, "kept", 1.5);
    db.commit();
    db.close();
}

// An account with a primary group of its own; the shop's two logins are also in the group "shop".
struct Account
{
    uid_t uid;
    gid_t primary;
    bool inShopGroup;
};
constexpr gid_t kShopGroup = 61000;
constexpr Account kOwner{61001, 61001, true};
constexpr Account kCashier{61002, 61002, true};
constexpr Account kStranger{61003, 61003, false}; // a third local account, outside the shop's group

// Why accounts cannot be switched here, or empty when they can.
inline std::string accountsUnavailable()
{
    return geteuid() != 0 ? "needs root to run as other accounts" : std::string();
}

// A child's wait status as one number: its exit code, or 100 + the signal that ended it.
inline int exitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Runs body in a child process as who (umask 002), or as this process's account when who is null; the child ends
// with what body returns, 10 when the account could not be taken.
template <class Body> pid_t spawnAs(const Account* who, Body body)
{
    return spawn([=] {
        if (who != nullptr) {
            const gid_t groups[] = {who->inShopGroup ? kShopGroup : who->primary};
            if (setgroups(1, groups) != 0 || setgid(who->primary) != 0 || setuid(who->uid) != 0)
                _exit(10);
            umask(002);
        }
        _exit(body());
    });
}

template <class Body> pid_t spawnAs(const Account& who, Body body)
{
    return spawnAs(&who, body);
}

template <class Body> int runAs(const Account& who, Body body)
{
    return exitCode(waitFor(spawnAs(&who, body)));
}

// As who: opens the file, stores item code and closes. 0 when done; 20 + what went wrong otherwise.
inline int storeAs(const Account& who, const std::string& file, int code)
{
    return runAs(who, [file, code] {
        TxnTestDatabase db;
        if (!db.open("shop", file.c_str())) {
            std::fprintf(stderr, "refused: %s (%d) %s\n", db.errors.empty() ? "-" : db.errors.back().message.c_str(),
                         db.openFailure().systemError, db.openFailure().objectPath.c_str());
            return db.openFailure().otherAccount ? 21 : db.openFailure().systemError == EACCES ? 22 : 23;
        }
        insertItem(db, code, "stored", 1.0);
        db.commit();
        db.close();
        return 0;
    });
}

// A program (of who, or of this process's account) that has the file open until it is let go; then it stores
// item code, unless code is 0, and closes.
class Holder
{
public:
    Holder(const Account* who, const std::string& file, int code = 0)
    {
        m_pipesMade = pipe(m_opened) == 0 && pipe(m_release) == 0;
        const int opened = m_opened[1], release = m_release[0];
        m_pid = spawnAs(who, [file, code, opened, release] {
            TxnTestDatabase db;
            if (!db.open("shop", file.c_str()))
                return 40;
            char c = 1;
            if (write(opened, &c, 1) != 1 || read(release, &c, 1) != 1)
                return 41;
            if (code != 0) {
                insertItem(db, code, "by the holder", 2.0);
                db.commit();
            }
            db.close();
            return 0;
        });
        char c;
        m_isOpen = m_pipesMade && read(m_opened[0], &c, 1) == 1;
    }
    Holder(const Account& who, const std::string& file) : Holder(&who, file) {}
    ~Holder() { release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool isOpen() const { return m_isOpen; }
    // Lets the program go; its exit code (0: it was open, stored and closed).
    int release()
    {
        if (m_pid < 0)
            return m_status;
        const char c = 1;
        (void)!write(m_release[1], &c, 1);
        for (int fd : {m_opened[0], m_opened[1], m_release[0], m_release[1]})
            ::close(fd);
        m_status = exitCode(waitFor(m_pid));
        m_pid = -1;
        return m_status;
    }

private:
    int m_opened[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    bool m_pipesMade = false;
    pid_t m_pid = -1;
    int m_status = -1;
    bool m_isOpen = false;
};
