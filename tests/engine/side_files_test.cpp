// The files beside the data file that its programs share ("Tessivar.zor-st", "-dm", "-tl"): a first open keeps only
// what it may trust and sets up anew whatever another program left, a start-up file removed or replaced under a running
// program never makes a second "first", no open of an existing one uses O_CREAT (the kernel's fs.protected_regular
// rule, put under the engine through its open seam), a kill at any point of a first open leaves nothing narrower than
// the data file, the older builds' presence counts at the last close, and a refusal names the failing call's own error
// and file.
#include "account_support.h"
#include "engine/db_monitor.h"
#include "file_image.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "txn_test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kSideSuffixes[] = {"st", "dm", "tl"};

// --- the kernel's rule against O_CREAT opens of another account's file in a sticky folder ---

int g_protectedRegular = 0;           // as fs.protected_regular: 1 world-writable folders, 2 group-writable too
unsigned g_createOpensOfExisting = 0; // O_CREAT opens without O_EXCL of a file that was there

int protectedRegularOpen(const char* path, int flags, mode_t mode)
{
    struct stat file;
    if ((flags & O_CREAT) != 0 && lstat(path, &file) == 0 && S_ISREG(file.st_mode)) {
        if ((flags & O_EXCL) == 0)
            ++g_createOpensOfExisting;
        const std::string p(path);
        const std::string folderPath = p.substr(0, p.find_last_of('/'));
        struct stat folder;
        const bool sticky =
            stat(folderPath.empty() ? "/" : folderPath.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0;
        const bool open = (folder.st_mode & S_IWOTH) != 0 || (g_protectedRegular >= 2 && (folder.st_mode & S_IWGRP));
        if (g_protectedRegular > 0 && sticky && open && file.st_uid != geteuid() && file.st_uid != folder.st_uid &&
            (flags & O_EXCL) == 0) {
            errno = EACCES;
            return -1;
        }
    }
    return ::open(path, flags, mode);
}

// Puts the rule under the engine for one scope.
class ProtectedRegularScope
{
public:
    explicit ProtectedRegularScope(int level)
    {
        g_protectedRegular = level;
        g_createOpensOfExisting = 0;
        m_before = dbSetOpenCall(&protectedRegularOpen);
    }
    ~ProtectedRegularScope()
    {
        dbSetOpenCall(m_before);
        g_protectedRegular = 0;
    }
    ProtectedRegularScope(const ProtectedRegularScope&) = delete;
    ProtectedRegularScope& operator=(const ProtectedRegularScope&) = delete;

private:
    dbOpenCall m_before;
};

// A folder for the shop owned by root, of group "shop", with mode.
std::string shopFolder(const TempDir& dir, mode_t mode)
{
    EXPECT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir.file("shop");
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(chown(folder.c_str(), 0, kShopGroup), 0);
    EXPECT_EQ(chmod(folder.c_str(), mode), 0);
    return folder;
}

} // namespace

// Whatever another program left in the side files before the first open, the first open sets them up anew: a
// monitor that refuses every change, one cut to nothing, a lock file whose write lock another program holds.
TEST(SideFilesTest, WhatAnotherProgramLeftIsLaidOutAnewNeverAdopted)
{
    struct Row
    {
        const char* what;
        std::function<void(const std::string& file)> leave;
    };
    int holderPipe[2] = {-1, -1};
    pid_t holder = -1;
    const Row rows[] = {
        {"a monitor in this layout that refuses every change, with a writer at work",
         [](const std::string& file) {
             dbSharedBlock block;
             ASSERT_TRUE(block.attach(sideName(file, "dm")));
             auto* monitor = static_cast<dbMonitor*>(block.get());
             monitor->changesRefused = 1;
             monitor->writerActive = 1;
             monitor->users = 5;
         }},
        {"a monitor cut to nothing",
         [](const std::string& file) { ASSERT_EQ(truncate(sideName(file, "dm").c_str(), 0), 0); }},
        {"a lock file whose write lock a program that never opened the database holds",
         [&](const std::string& file) {
             ASSERT_EQ(pipe(holderPipe), 0);
             holder = spawn([&] {
                 dbProcessLock lock;
                 char c = 1;
                 if (!lock.openExisting(sideName(file, "tl"), kReadWriteLockByte) || !lock.lockExclusive() ||
                     write(holderPipe[1], &c, 1) != 1)
                     _exit(2);
                 pause();
             });
             char c;
             ASSERT_EQ(read(holderPipe[0], &c, 1), 1);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string file = dir.file("shop.zor");
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
        ASSERT_NO_FATAL_FAILURE(row.leave(file));
        // In a child: a commit that waited for the other program's lock would never end (60 s: a hang guard).
        const pid_t opener = spawn([&] {
            TxnTestDatabase db;
            if (!db.open("shop", file.c_str()))
                _exit(2);
            insertItem(db, 8, "after", 1.0);
            db.commit();
            _exit(readItems(db).size() == 2 ? 0 : 3);
        });
        int status = 0;
        for (int waited = 0; waited < 6000 && waitpid(opener, &status, WNOHANG) == 0; ++waited)
            usleep(10000);
        if (waitpid(opener, &status, WNOHANG) == 0) {
            kill(opener, SIGKILL);
            waitFor(opener);
            ADD_FAILURE() << "the open or its commit waited for what another program left";
        } else {
            EXPECT_EQ(exitCode(status), 0);
        }
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitFor(holder);
            holder = -1;
            ::close(holderPipe[0]);
            ::close(holderPipe[1]);
        }
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        EXPECT_EQ(readItems(db).size(), 2u);
        EXPECT_EQ(checkEverything(db), "");
        db.close();
        removeObjects(file);
    }
}

// The start-up file removed, or another put in its place, while a program has the file open: the next program
// makes or takes the new one, and is refused as "in use" instead of setting up beside the live one (which would
// clear its monitor and recover the file under it). The live program goes on and closes cleanly; then the file
// opens as usual.
TEST(SideFilesTest, AStartUpFileRemovedOrReplacedUnderARunningProgramNeverGivesASecondFirst)
{
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        TempDir dir;
        const std::string file = dir.file("shop.zor");
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
        Holder running(nullptr, file, 9);
        ASSERT_TRUE(running.isOpen());
        const std::string startup = sideName(file, "st");
        if (replaced) {
            const std::string other = startup + ".other";
            const int fd = ::open(other.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
            ASSERT_EQ(rename(other.c_str(), startup.c_str()), 0);
        } else {
            ASSERT_EQ(::unlink(startup.c_str()), 0);
        }
        const std::string image = readFile(file);
        {
            TxnTestDatabase db;
            EXPECT_FALSE(db.open("shop", file.c_str()));
            EXPECT_TRUE(db.openFailure().othersHadItOpen);
            EXPECT_FALSE(db.openFailure().otherVersion);
            EXPECT_EQ(db.openFailure().cause, dbDatabase::dbOpenFailure::Cause::detachedStartup);
            ASSERT_FALSE(db.errors.empty());
            EXPECT_EQ(db.errors.back().code, 4);
        }
        EXPECT_TRUE(readFile(file) == image) << "the refused start changed the data file";
        EXPECT_EQ(running.release(), 0);
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        EXPECT_EQ(readItems(db).count(9), 1u) << "the running program's commit";
        EXPECT_EQ(checkEverything(db), "");
        db.close();
        removeObjects(file);
    }
}

// A program that opened the data file by another name (a hard link) has it open through side files of that name: a
// start by this name is refused as in use, never set up beside it, naming the other name where it lies in the same
// folder; once that program closes, the file opens with its commit.
TEST(SideFilesTest, AFileOpenUnderAnotherNameIsRefusedNamingIt)
{
    for (const bool sameFolder : {true, false}) {
        SCOPED_TRACE(sameFolder ? "in the same folder" : "in another folder");
        TempDir dir;
        const std::string file = dir.file("shop.zor");
        ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
        const std::string link = sameFolder ? dir.file("other.zor") : dir.file("elsewhere/other.zor");
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
        ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
        Holder running(nullptr, link, 9);
        ASSERT_TRUE(running.isOpen());
        {
            TxnTestDatabase db;
            EXPECT_FALSE(db.open("shop", file.c_str()));
            EXPECT_EQ(db.openFailure().cause, dbDatabase::dbOpenFailure::Cause::otherName);
            EXPECT_EQ(db.openFailure().otherName, sameFolder ? fullPath(link) : "");
            ASSERT_FALSE(db.errors.empty());
            const std::string named = sameFolder ? "under another name (" + fullPath(link) + ")" : "under another name";
            EXPECT_NE(db.errors.back().message.find(named), std::string::npos) << db.errors.back().message;
        }
        EXPECT_EQ(running.release(), 0);
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        EXPECT_EQ(readItems(db).count(9), 1u);
        db.close();
        removeObjects(file);
        removeObjects(link);
    }
}

// No open of the data file or of an object that is there uses O_CREAT, in any of the ways a file is opened: new,
// again, beside a program that has it open, with the older builds' fence left, after a crash.
TEST(SideFilesTest, NoExistingFileIsOpenedWithCreate)
{
    TempDir dir;
    const std::string file = dir.file("shop.zor");
    const ProtectedRegularScope rule(2);
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file, 1));
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file, 2));
    {
        Holder running(nullptr, file, 3);
        ASSERT_TRUE(running.isOpen());
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file, 4));
        EXPECT_EQ(running.release(), 0);
    }
    const pid_t crashed = spawn([&] {
        TxnTestDatabase db;
        if (db.open("shop", file.c_str()))
            insertItem(db, 5, "uncommitted", 1.0);
        kill(getpid(), SIGKILL);
    });
    waitFor(crashed);
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file, 6));
    EXPECT_EQ(g_createOpensOfExisting, 0u);
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", file.c_str()));
    EXPECT_EQ(readItems(db).size(), 5u);
    db.close();
    removeObjects(file);
}

// Two accounts of the shop's group, in a folder that is sticky as well as group-writable, with the kernel's rule
// at 2 (Debian's): each opens the file, in either order, while the other has it open and after it closed; and
// so does root. Needs root to be two accounts.
TEST(SideFilesTest, EveryAccountThatMayWriteTheFileOpensItUnderTheKernelsRule)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as other accounts";
    const ProtectedRegularScope rule(2);
    for (const bool ownerFirst : {true, false}) {
        SCOPED_TRACE(ownerFirst ? "the owner first" : "the cashier first");
        const Account first = ownerFirst ? kOwner : kCashier, second = ownerFirst ? kCashier : kOwner;
        TempDir dir;
        const std::string file = shopFolder(dir, 03775) + "/Tessivar.zor";
        EXPECT_EQ(storeAs(first, file, 1), 0);
        EXPECT_EQ(storeAs(second, file, 2), 0);
        EXPECT_EQ(storeAs(first, file, 3), 0);
        removeObjects(file); // as after a restart: the second comes first now, beside the first's data file
        EXPECT_EQ(storeAs(second, file, 4), 0);
        EXPECT_EQ(storeAs(first, file, 5), 0);
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        EXPECT_EQ(readItems(db).size(), 5u);
        db.close();
        removeObjects(file);
    }
}

// A first open killed after any call that opens a file (the objects made so far, nothing after): whatever it left
// has the data file's bits and group, and the other account opens the file (as root), or this one does.
TEST(SideFilesTest, AKillAtAnyPointOfAFirstOpenLeavesNothingNarrowerThanTheDataFile)
{
    static int killAfter = 0;
    static int opens = 0;
    struct Counting
    {
        static int open(const char* path, int flags, mode_t mode)
        {
            const int fd = ::open(path, flags, mode);
            if (++opens == killAfter)
                kill(getpid(), SIGKILL);
            return fd;
        }
    };
    const bool root = geteuid() == 0;
    TempDir dir;
    const std::string file = root ? shopFolder(dir, 02775) + "/Tessivar.zor" : dir.file("Tessivar.zor");
    if (root) {
        EXPECT_EQ(storeAs(kOwner, file, 1), 0);
    } else {
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file, 1));
        ASSERT_EQ(chmod(file.c_str(), 0660), 0);
    }
    struct stat data;
    ASSERT_EQ(stat(file.c_str(), &data), 0);
    bool finished = false;
    for (killAfter = 1; !finished && killAfter < 100; ++killAfter) {
        SCOPED_TRACE(killAfter);
        removeObjects(file);
        auto body = [&] {
            opens = 0;
            dbSetOpenCall(&Counting::open);
            TxnTestDatabase db;
            if (!db.open("shop", file.c_str()))
                return 2;
            db.close();
            return 0;
        };
        const int code = exitCode(waitFor(spawnAs(root ? &kOwner : nullptr, body)));
        finished = code == 0;
        if (!finished) {
            ASSERT_EQ(code, 100 + SIGKILL);
        }
        for (const std::string& path : {sideName(file, "st"), sideName(file, "dm"), sideName(file, "tl"),
                                        dbObjectPath(olderName(file, "in")), dbObjectPath(olderName(file, "dm"))}) {
            struct stat st;
            if (lstat(path.c_str(), &st) != 0)
                continue;
            // Read and write for each class that may write the data file, nothing for one that may only read.
            const mode_t writers = 0600 | (data.st_mode & 020 ? 060 : 0) | (data.st_mode & 002 ? 006 : 0);
            EXPECT_EQ(st.st_mode & 0777, writers) << path;
            EXPECT_EQ(st.st_gid, data.st_gid) << path;
        }
        if (root) {
            EXPECT_EQ(storeAs(kCashier, file, 100 + killAfter), 0);
        }
    }
    EXPECT_TRUE(finished);
    removeObjects(file);
}

// The older builds' presence held by another process when this build's last program closes (an older start that
// has joined and is about to map the monitor): the close is not the last, and leaves the stamped fence in place,
// which that start meets and stops at.
TEST(SideFilesTest, TheLastCloseCountsTheOlderBuildsPresence)
{
    TempDir dir;
    const std::string file = dir.file("shop.zor");
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
    removeObjects(file);
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", file.c_str()));
    dbProcessLock olderPresence; // another open file description: another process, as the locks see it
    ASSERT_TRUE(olderPresence.openExisting(olderName(file, "in"), dbStartupMutex::kPresenceByte));
    ASSERT_TRUE(olderPresence.lockShared());
    db.close();
    dbSharedBlock fence;
    ASSERT_TRUE(fence.attach(olderName(file, "dm"))) << "the last close removed the fence an older start needs";
    EXPECT_TRUE(dbIsOwnMonitorLayout(fence.get(), fence.size()));
    fence.close();
    olderPresence.close();
    // With nobody of either build left, the close removes it.
    ASSERT_TRUE(db.open("shop", file.c_str()));
    db.close();
    struct stat st;
    EXPECT_NE(lstat(dbObjectPath(olderName(file, "dm")).c_str(), &st), 0);
    removeObjects(file);
}

// A refusal reports the failing call's own error and names the file or folder it was about: a side file that is
// not a file, a folder this account may not write while the side files are missing; while they are there, such an
// account opens the file.
TEST(SideFilesTest, ARefusalNamesTheFailingCallsErrorAndFile)
{
    const bool root = geteuid() == 0;
    auto asUnprivileged = [&](std::function<int()> body) {
        return exitCode(waitFor(spawnAs(root ? &kCashier : nullptr, body)));
    };
    struct Row
    {
        const char* what;
        std::function<void(const std::string& folder, const std::string& file)> make;
        int error;               // expected systemError; 0: the open succeeds
        const char* namedSuffix; // the side file named, or nullptr for the folder
    };
    const Row rows[] = {
        {"a start-up file that is a folder",
         [](const std::string&, const std::string& file) {
             ::unlink(sideName(file, "st").c_str());
             ASSERT_EQ(mkdir(sideName(file, "st").c_str(), 0777), 0);
         },
         EISDIR, "st"},
        {"a monitor that is a folder",
         [](const std::string&, const std::string& file) {
             ::unlink(sideName(file, "dm").c_str());
             ASSERT_EQ(mkdir(sideName(file, "dm").c_str(), 0777), 0);
         },
         EISDIR, "dm"},
        {"a folder this account may not write, with no side files",
         [](const std::string& folder, const std::string& file) {
             removeObjects(file);
             ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
         },
         EACCES, nullptr},
        {"a folder this account may not write, with the side files there",
         [](const std::string& folder, const std::string&) { ASSERT_EQ(chmod(folder.c_str(), 0555), 0); }, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string folder = dir.file("shop");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string file = folder + "/Tessivar.zor";
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
        ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0); // every account may write the file, so may write the folder
        for (const char* suffix : kSideSuffixes)
            ASSERT_EQ(chmod(sideName(file, suffix).c_str(), 0666), 0);
        ASSERT_NO_FATAL_FAILURE(row.make(folder, file));
        const std::string named = row.namedSuffix != nullptr ? sideName(file, row.namedSuffix) : fullPath(folder);
        const int error = row.error;
        EXPECT_EQ(asUnprivileged([&] {
                      TxnTestDatabase db;
                      const bool opened = db.open("shop", file.c_str());
                      if (opened != (error == 0)) {
                          std::fprintf(stderr, "opened: %d, %s (%d)\n", int(opened),
                                       db.errors.empty() ? "-" : db.errors.back().message.c_str(),
                                       db.openFailure().systemError);
                          return 1;
                      }
                      if (opened) {
                          db.close();
                          return 0;
                      }
                      const dbDatabase::dbOpenFailure& failure = db.openFailure();
                      if (failure.systemError != error || failure.objectPath != named)
                          std::fprintf(stderr, "refused: %s (%d), %s\n",
                                       db.errors.empty() ? "-" : db.errors.back().message.c_str(), failure.systemError,
                                       failure.objectPath.c_str());
                      if (failure.systemError != error)
                          return 2;
                      if (failure.objectPath != named)
                          return 3;
                      return db.errors.empty() || db.errors.back().code != 4 ? 4 : 0;
                  }),
                  0);
        if (row.error == 0) {
            for (const char* suffix : kSideSuffixes)
                EXPECT_EQ(access(sideName(file, suffix).c_str(), F_OK), 0) << "a side file went at the last close";
        }
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        ::rmdir(sideName(file, "st").c_str());
        ::rmdir(sideName(file, "dm").c_str());
        removeObjects(file);
    }
}

// An account that may only read the data file is refused before anything is made, by an open and by a start that
// first keeps others from opening; nothing is left beside the file or under /dev/shm.
TEST(SideFilesTest, AnAccountThatMayOnlyReadMakesNothing)
{
    const bool root = geteuid() == 0;
    TempDir dir;
    const std::string file = dir.file("shop.zor");
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
    removeObjects(file);
    ASSERT_EQ(chmod(file.c_str(), root ? 0644 : 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    auto body = [file] {
        TxnTestDatabase db;
        if (db.keepOthersFromOpening(file.c_str()))
            return 1;
        if (db.open("shop", file.c_str()) || db.openFailure().systemError != EACCES)
            return 2;
        return 0;
    };
    EXPECT_EQ(exitCode(waitFor(spawnAs(root ? &kCashier : nullptr, body))), 0);
    for (const std::string& path : {sideName(file, "st"), sideName(file, "dm"), sideName(file, "tl"),
                                    dbObjectPath(olderName(file, "in")), dbObjectPath(olderName(file, "dm"))}) {
        struct stat st;
        EXPECT_NE(lstat(path.c_str(), &st), 0) << path << " was made";
    }
}

// An account allowed by an ACL entry of its own, outside the file's group, opens the file after its owner and
// before it, in a sticky folder where neither may replace the other's side files: the side files take the data
// file's ACL, and those the allowed account made name the owner and the data file's group, so that the owner is
// never locked out. Needs root to be other accounts.
TEST(SideFilesTest, AnAccountAllowedByAnAclOpensTheFileInAnyOrder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as other accounts";
    // The POSIX ACL as its extended attribute holds it: owner rw, the stranger rw, group rw, mask rw, others none.
    auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
        std::string e(8, '\0');
        std::memcpy(e.data(), &tag, 2);
        std::memcpy(e.data() + 2, &perm, 2);
        std::memcpy(e.data() + 4, &id, 4);
        return e;
    };
    const uint32_t version = 2;
    std::string acl(reinterpret_cast<const char*>(&version), 4);
    acl += entry(0x01, 6, ~0u) + entry(0x02, 6, kStranger.uid) + entry(0x04, 6, ~0u) + entry(0x10, 6, ~0u) +
           entry(0x20, 0, ~0u);
    for (const bool ownerFirst : {true, false}) {
        SCOPED_TRACE(ownerFirst ? "the owner first" : "the allowed account first");
        TempDir dir;
        const std::string folder = shopFolder(dir, 01777);
        const std::string file = folder + "/Tessivar.zor";
        EXPECT_EQ(storeAs(kOwner, file, 1), 0);
        ASSERT_EQ(chmod(file.c_str(), 0660), 0);
        if (setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
            GTEST_SKIP() << "this file system keeps no ACLs";
        removeObjects(file);
        const Account first = ownerFirst ? kOwner : kStranger, second = ownerFirst ? kStranger : kOwner;
        EXPECT_EQ(storeAs(first, file, 2), 0);
        EXPECT_EQ(storeAs(second, file, 3), 0);
        const std::string st = sideName(file, "st");
        EXPECT_EQ(runAs(kStranger, [st] { return access(st.c_str(), R_OK | W_OK); }), 0);
    }
}

// A third account that may not write the data file makes the older builds' start-up object before anyone, open to
// every account, and holds both its bytes: an account that may write the file neither waits for it (an alarm of
// 60 s ends a start that would: a hang guard) nor is told another version has the file open. Needs root.
TEST(SideFilesTest, AnOlderObjectMadeByAnAccountThatMayNotWriteTheFileIsNotTrusted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as other accounts";
    TempDir dir;
    const std::string file = shopFolder(dir, 02775) + "/Tessivar.zor";
    EXPECT_EQ(storeAs(kOwner, file, 1), 0);
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    removeObjects(file);
    const std::string olderStartup = olderName(file, "in");
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const int heldEnd = held[1], releaseEnd = release[0];
    const pid_t stranger = spawnAs(kStranger, [olderStartup, heldEnd, releaseEnd] {
        const int fd = ::open(dbObjectPath(olderStartup).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0 || fchmod(fd, 0666) != 0)
            return 11;
        ::close(fd);
        dbProcessLock startup, presence;
        if (!startup.openExisting(olderStartup, dbStartupMutex::kStartupByte) || !startup.lockExclusive() ||
            !presence.openExisting(olderStartup, dbStartupMutex::kPresenceByte) || !presence.lockShared())
            return 12;
        char c = 1;
        return write(heldEnd, &c, 1) == 1 && read(releaseEnd, &c, 1) == 1 ? 0 : 13;
    });
    char c = 1;
    ASSERT_EQ(read(held[0], &c, 1), 1);
    for (const Account who : {kOwner, kCashier}) {
        EXPECT_EQ(runAs(who,
                        [file, who] {
                            alarm(60);
                            TxnTestDatabase db;
                            if (!db.open("shop", file.c_str()))
                                return db.openFailure().otherVersion ? 21 : 22;
                            insertItem(db, int(who.uid), "stored", 1.0);
                            db.commit();
                            db.close();
                            return 0;
                        }),
                  0)
            << who.uid;
    }
    ASSERT_EQ(write(release[1], &c, 1), 1);
    EXPECT_EQ(exitCode(waitFor(stranger)), 0);
    for (int fd : {held[0], held[1], release[0], release[1]})
        ::close(fd);
    removeObjects(file);
}

// An account that may read the start-up file holds its presence byte while no program has the file open, after a
// writer died in a transaction: the next start is still the first, and recovers the file, instead of joining a
// monitor nobody set up (which would show the dead writer's uncommitted rows).
TEST(SideFilesTest, APresenceHeldByNoProgramMakesNoStartAJoiner)
{
    TempDir dir;
    const std::string file = dir.file("shop.zor");
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = spawn([&] {
        TxnTestDatabase db;
        if (!db.open("shop", file.c_str()))
            _exit(2);
        insertItem(db, 9, "uncommitted", 1.0);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        pause();
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(writer, SIGKILL);
    waitFor(writer);
    ::close(ready[0]);
    ::close(ready[1]);
    dbProcessLock stray; // read-only, as an account that may only read the file can hold it
    ASSERT_TRUE(stray.openReadable(sideName(file, "st"), dbStartupMutex::kPresenceByte));
    ASSERT_EQ(chmod(sideName(file, "st").c_str(), 0644), 0);
    ASSERT_TRUE(stray.lockShared());
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", file.c_str()));
    EXPECT_FALSE(db.openFailure().othersHadItOpen);
    EXPECT_EQ(readItems(db).count(9), 0u) << "the dead writer's row";
    EXPECT_EQ(readItems(db).count(7), 1u);
    EXPECT_EQ(checkEverything(db), "");
    db.close();
    stray.close();
    removeObjects(file);
}

namespace {

// Who left the side files beside the owner's data file, how the data file lets them in, and whether they made them
// by a start of their own (then as the program makes them) or by hand, open to every account.
struct Maker
{
    const char* who;
    Account account;
    mode_t dataMode;
    bool aclEntry; // the data file grants the account rw by a named ACL entry
    bool byHand;
};
constexpr Account kAclAccount = kStranger;
const Maker kMakers[] = {
    {"the owner", kOwner, 0660, false, false},
    {"a group member who may write", kCashier, 0660, false, false},
    {"a group member who may only read", kCashier, 0640, false, true},
    {"a stranger", kStranger, 0644, false, true},
    {"an account allowed by an ACL entry", kAclAccount, 0640, true, false},
};

struct FolderKind
{
    const char* what;
    mode_t mode;
    bool ownerOwns; // the owner's own folder, else root's of group "shop"
};
const FolderKind kFolderKinds[] = {
    {"own 0755", 0755, true},      {"group 2775", 02775, false},    {"sticky 3775", 03775, false},
    {"sticky 1777", 01777, false}, {"read-only 0555", 0555, false},
};

// The POSIX ACL of the data file with a named entry for account, as its extended attribute holds it: owner rw,
// account rw, the group as mode says, mask rw, others none.
std::string aclWithEntryFor(uid_t account, mode_t mode)
{
    auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
        std::string e(8, '\0');
        std::memcpy(e.data(), &tag, 2);
        std::memcpy(e.data() + 2, &perm, 2);
        std::memcpy(e.data() + 4, &id, 4);
        return e;
    };
    const uint32_t version = 2;
    std::string acl(reinterpret_cast<const char*>(&version), 4);
    return acl + entry(0x01, 6, ~0u) + entry(0x02, 6, account) + entry(0x04, uint16_t((mode >> 3) & 6), ~0u) +
           entry(0x10, 6, ~0u) + entry(0x20, 0, ~0u);
}

// As who: opens the file and stores item code. 0 when stored; 30 when refused with the named side file and its
// errno; 31 when refused naming the folder; 32 otherwise.
int storeOrRefusalAs(const Account& who, const std::string& file, int code)
{
    return runAs(who, [file, code] {
        TxnTestDatabase db;
        if (!db.open("shop", file.c_str())) {
            const dbDatabase::dbOpenFailure& failure = db.openFailure();
            std::fprintf(stderr, "refused: %s (%d) %s\n", db.errors.empty() ? "-" : db.errors.back().message.c_str(),
                         failure.systemError, failure.objectPath.c_str());
            if (failure.objectPath.rfind(file + "-", 0) == 0 && failure.systemError != 0)
                return 30;
            if (failure.objectPath == file.substr(0, file.find_last_of('/')))
                return 31;
            return 32;
        }
        insertItem(db, code, "stored", 1.0);
        db.commit();
        db.close();
        return 0;
    });
}

// Makes the side files of file by hand as who, open to every account, as an account that may not write the file
// can where the folder lets it. False when the folder does not.
bool sideFilesMadeByHand(const Account& who, const std::string& file)
{
    return runAs(who, [file] {
               for (const char* suffix : kSideSuffixes) {
                   const int fd = ::open(sideName(file, suffix).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                   if (fd < 0 || fchmod(fd, 0666) != 0 || ftruncate(fd, off_t(sizeof(dbMonitor))) != 0)
                       return 1;
                   ::close(fd);
               }
               return 0;
           }) == 0;
}

uid_t ownerOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

} // namespace

// Who made the side files, by folder kind: the owner's start uses them only when their maker may write the data file
// and they let in nobody else; others are laid out anew where the folder lets the owner replace them, and refused
// naming the side file where it does not. A folder whose group may rename its entries but not write the data file,
// without the sticky bit, is refused naming the folder. Never is an untrusted file still in place after an open
// that succeeded.
// Needs root to be other accounts.
TEST(SideFileTrustTest, ASideFileIsUsedOnlyWhenAWriterMadeItForWritersAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as other accounts";
    for (const FolderKind& kind : kFolderKinds) {
        for (const Maker& maker : kMakers) {
            SCOPED_TRACE(std::string(kind.what) + ", made by " + maker.who);
            TempDir dir;
            const std::string folder = shopFolder(dir, 02775);
            const std::string file = folder + "/Tessivar.zor";
            ASSERT_EQ(chown(folder.c_str(), kOwner.uid, kShopGroup), 0);
            ASSERT_EQ(storeAs(kOwner, file, 1), 0);
            removeObjects(file);
            ASSERT_EQ(chmod(file.c_str(), maker.dataMode), 0);
            if (maker.aclEntry) {
                const std::string acl = aclWithEntryFor(maker.account.uid, maker.dataMode);
                if (setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
                    GTEST_SKIP() << "this file system keeps no ACLs";
            }
            ASSERT_EQ(chown(folder.c_str(), kind.ownerOwns ? kOwner.uid : 0, kShopGroup), 0);
            ASSERT_EQ(chmod(folder.c_str(), kind.mode), 0);
            const bool made =
                maker.byHand ? sideFilesMadeByHand(maker.account, file) : storeAs(maker.account, file, 2) == 0;
            const bool trusted = !maker.byHand;
            const bool ownerMayMake = (kind.mode & (kind.ownerOwns ? 0200 : 0020)) != 0;
            const bool ownerMayReplace = ownerMayMake && (kind.ownerOwns || (kind.mode & S_ISVTX) == 0);
            const int result = storeOrRefusalAs(kOwner, file, 3);
            // A folder whose group or others may rename its entries without being let write the data file.
            const bool folderRefused = (kind.mode & S_ISVTX) == 0 && (((kind.mode & 020) && !(maker.dataMode & 020)) ||
                                                                      ((kind.mode & 002) && !(maker.dataMode & 002)));
            const int expected = folderRefused                ? 31
                                 : !made                      ? (ownerMayMake ? 0 : 31)
                                 : trusted || ownerMayReplace ? 0
                                                              : 30;
            EXPECT_EQ(result, expected);
            for (const char* suffix : kSideSuffixes) {
                if (made && !trusted && result == 0) {
                    EXPECT_NE(ownerOf(sideName(file, suffix)), maker.account.uid) << suffix << ": the untrusted one";
                }
            }
            if (made && trusted && result == 0) {
                EXPECT_EQ(storeOrRefusalAs(maker.account, file, 4), 0) << "the maker again";
            }
            ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
            removeObjects(file);
        }
    }
}

// Another file put under the name of the lock file or the monitor while a program has the data file open (by an
// account that may replace it there): a joining program is refused naming that file, never joins it; the program
// that has the file open goes on and stores.
TEST(SideFileTrustTest, AJoinerMeetingASwappedLockFileOrMonitorIsRefused)
{
    for (const char* suffix : {"tl", "dm"}) {
        SCOPED_TRACE(suffix);
        TempDir dir;
        const std::string file = dir.file("shop.zor");
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
        Holder holder(nullptr, file, 8);
        ASSERT_TRUE(holder.isOpen());
        const std::string side = sideName(file, suffix), swapped = side + ".new";
        {
            const int fd = ::open(swapped.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, off_t(sizeof(dbMonitor))), 0);
            ::close(fd);
            if (std::string(suffix) == "dm") { // a copy of the live monitor, stamp and all
                dbSharedBlock live, copy;
                ASSERT_TRUE(live.attach(side));
                ASSERT_TRUE(copy.attach(swapped));
                std::memcpy(copy.get(), live.get(), sizeof(dbMonitor));
            }
            ASSERT_EQ(rename(swapped.c_str(), side.c_str()), 0);
        }
        TxnTestDatabase db;
        EXPECT_FALSE(db.open("shop", file.c_str()));
        EXPECT_EQ(db.openFailure().systemError, ESTALE);
        EXPECT_EQ(db.openFailure().objectPath, side);
        EXPECT_EQ(db.openFailure().cause, dbDatabase::dbOpenFailure::Cause::replacedSideFile);
        EXPECT_EQ(holder.release(), 0);
        ASSERT_TRUE(db.open("shop", file.c_str())); // alone now: laid out anew
        EXPECT_EQ(readItems(db).count(8), 1u);
        db.close();
        removeObjects(file);
    }
}

// An account that may only read the data file (0644) holds every byte it can: it may open no side file, and its
// shared locks of the data file's guard bytes stop no start: the owner's first program starts, a second joins and
// both commit. Needs root to be other accounts.
TEST(SideFileTrustTest, AReaderHoldingWhatItCanStopsNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as other accounts";
    TempDir dir;
    const std::string folder = shopFolder(dir, 0755);
    ASSERT_EQ(chown(folder.c_str(), kOwner.uid, kShopGroup), 0);
    const std::string file = folder + "/Tessivar.zor";
    ASSERT_EQ(storeAs(kOwner, file, 1), 0);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    Holder first(kOwner, file); // lays the side files out for the file as it is now
    ASSERT_TRUE(first.isOpen());
    EXPECT_EQ(first.release(), 0);
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const int heldEnd = held[1], releaseEnd = release[0];
    const pid_t reader = spawnAs(kCashier, [file, heldEnd, releaseEnd] {
        for (const char* suffix : kSideSuffixes) {
            if (::open(sideName(file, suffix).c_str(), O_RDONLY) >= 0)
                return 1; // a side file it may read is one it may lock
        }
        const int fd = ::open(file.c_str(), O_RDONLY);
        struct flock fl
        {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 0; // every byte, the guard bytes included
        if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0)
            return 2;
        char c = 1;
        return write(heldEnd, &c, 1) == 1 && read(releaseEnd, &c, 1) == 1 ? 0 : 3;
    });
    char c = 1;
    ASSERT_EQ(read(held[0], &c, 1), 1);
    {
        Holder owner(&kOwner, file, 2);
        ASSERT_TRUE(owner.isOpen());
        EXPECT_EQ(storeAs(kOwner, file, 3), 0) << "a second program beside it";
        EXPECT_EQ(owner.release(), 0);
    }
    ASSERT_EQ(write(release[1], &c, 1), 1);
    EXPECT_EQ(exitCode(waitFor(reader)), 0);
    for (int fd : {held[0], held[1], release[0], release[1]})
        ::close(fd);
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", file.c_str()));
    EXPECT_EQ(readItems(db).size(), 3u);
    db.close();
    removeObjects(file);
}

// A folder that lets an account which may not write the data file rename its entries, without the sticky bit, is
// refused naming the folder and the fix, and nothing is made; with the sticky bit, or where every account that may
// write the folder may write the data file, the file opens.
TEST(SideFileTrustTest, AFolderStrangersMayRenameInIsRefused)
{
    struct Row
    {
        mode_t folder;
        mode_t data;
        bool shopGroup; // folder and file of the group "shop" (root only), else of this account's own group
        bool refused;
    };
    const Row rows[] = {
        {0777, 0644, false, true},  {0777, 0666, false, false}, {01777, 0644, false, false},
        {0775, 0644, true, true},   {0775, 0664, true, false},  {03775, 0640, true, false},
        {0755, 0644, false, false}, {0775, 0644, false, false}, // a private group's one member is the owner
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.folder) + " " + std::to_string(row.data) + (row.shopGroup ? " shop" : ""));
        if (row.shopGroup && geteuid() != 0)
            continue; // only root gives a file another group
        TempDir dir;
        const std::string folder = dir.file("shop");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string file = folder + "/shop.zor";
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
        removeObjects(file);
        if (row.shopGroup) {
            ASSERT_EQ(chown(folder.c_str(), uid_t(-1), kShopGroup), 0);
            ASSERT_EQ(chown(file.c_str(), uid_t(-1), kShopGroup), 0);
        }
        ASSERT_EQ(chmod(file.c_str(), row.data), 0);
        ASSERT_EQ(chmod(folder.c_str(), row.folder), 0);
        TxnTestDatabase db;
        EXPECT_EQ(db.open("shop", file.c_str()), !row.refused);
        if (row.refused) {
            EXPECT_EQ(db.openFailure().systemError, EPERM);
            EXPECT_EQ(db.openFailure().objectPath, fullPath(folder));
            EXPECT_EQ(db.openFailure().cause, dbDatabase::dbOpenFailure::Cause::openFolder);
            ASSERT_FALSE(db.errors.empty());
            EXPECT_NE(db.errors.back().message.find("chmod +t"), std::string::npos) << db.errors.back().message;
            EXPECT_NE(access(sideName(file, "st").c_str(), F_OK), 0) << "made the start-up file";
        } else {
            db.close();
        }
        removeObjects(file);
    }
}

namespace {

// Opens file in a child: 0 opened; 1 refused with the disk-full error naming the monitor; 2 refused otherwise; a
// signal ends it otherwise.
int openOnFullDisk(const std::string& file)
{
    return exitCode(waitFor(spawn([file] {
        TxnTestDatabase db;
        if (db.open("shop", file.c_str())) {
            db.close();
            _exit(0);
        }
        const dbDatabase::dbOpenFailure& failure = db.openFailure();
        std::fprintf(stderr, "refused: %s\n", db.errors.empty() ? "-" : db.errors.back().message.c_str());
        const bool noRoom = failure.cause == dbDatabase::dbOpenFailure::Cause::noRoom &&
                            failure.roomNeededKB * 1024 >= sizeof(dbMonitor);
        _exit(failure.systemError == ENOSPC && failure.objectPath == sideName(file, "dm") && noRoom ? 1 : 2);
    })));
}

} // namespace

// A full disk at the first open, where the monitor must be made: the open is refused with the disk-full error,
// naming the monitor and the room it needs, never ended by a signal; with room, the file opens.
TEST(SideFileTrustTest, AFullDiskRefusesTheFirstOpenWithoutASignal)
{
    TempDir dir;
    const std::string made = dir.file("made.zor");
    ASSERT_NO_FATAL_FAILURE(storeOneItem(made));
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    // Room for the data file and a few pages: less than the monitor needs.
    SmallDisk disk(dir, size_t(st.st_size) + 64 * 1024);
    if (disk.path().empty())
        GTEST_SKIP() << disk.why();
    const std::string file = disk.path() + "/shop.zor";
    std::filesystem::copy_file(made, file);
    EXPECT_EQ(openOnFullDisk(file), 1);
    for (const char* suffix : {"dm", "tl"})
        EXPECT_NE(access(sideName(file, suffix).c_str(), F_OK), 0) << suffix << " left on the full disk";
    ASSERT_TRUE(disk.grow(size_t(st.st_size) + 8 * 1024 * 1024));
    EXPECT_EQ(openOnFullDisk(file), 0);
    removeObjects(file);
}

namespace {

// As a file system with neither unnamed files nor (for the rest of the open) anything but renames to put a file in
// place: an O_TMPFILE open fails as FAT's does.
int openWithoutUnnamedFiles(const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(path, flags, mode);
}

} // namespace

namespace {

bool hasCommand(const char* name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Mounts a new stick image at mountPoint: FAT through a loop mount where the kernel has it, else exFAT through its
// FUSE driver on a loop device. Empty, with unmount the command that undoes it, or why neither could be mounted.
std::string mountStick(const TempDir& dir, const std::string& mountPoint, std::string& unmount)
{
    std::string why;
    const std::string fat = dir.file("fat.img");
    if (!hasCommand("mkfs.vfat")) {
        why = "no mkfs.vfat (dosfstools)";
    } else if (std::system(("truncate -s 64M " + fat + " && mkfs.vfat " + fat + " >/dev/null 2>&1").c_str()) != 0) {
        why = "mkfs.vfat failed";
    } else if (std::system(("mount -o loop " + fat + " " + mountPoint + " 2>/dev/null").c_str()) == 0) {
        unmount = "umount " + mountPoint;
        return {};
    } else {
        why = "a loop mount of a FAT image is not allowed here";
    }
    const std::string exfat = dir.file("exfat.img"), device = dir.file("loop-device");
    if (!hasCommand("mkfs.exfat") || !hasCommand("mount.exfat-fuse"))
        return why + "; no mkfs.exfat and mount.exfat-fuse (exfatprogs, exfat-fuse)";
    if (std::system(("truncate -s 64M " + exfat + " && mkfs.exfat " + exfat + " >/dev/null 2>&1").c_str()) != 0)
        return why + "; mkfs.exfat failed";
    if (std::system(("losetup -f --show " + exfat + " >" + device + " 2>/dev/null").c_str()) != 0)
        return why + "; no loop device for an exFAT image";
    std::ifstream named(device);
    std::string loop;
    std::getline(named, loop);
    if (std::system(("mount.exfat-fuse " + loop + " " + mountPoint + " >/dev/null 2>&1").c_str()) != 0 ||
        std::system(("mountpoint -q " + mountPoint).c_str()) != 0) {
        (void)std::system(("losetup -d " + loop).c_str());
        return why + "; exFAT's FUSE driver cannot mount here";
    }
    unmount = "umount " + mountPoint + "; losetup -d " + loop;
    return {};
}

} // namespace

// On a file system without unnamed files the side files are made under a name of their own and renamed into place:
// a first open, a joiner, and a first open again that lays them out anew all work, and no made-up name is left.
// A real FAT image, or else an exFAT one, is used where the machine can make and mount one.
TEST(SideFileTrustTest, WithoutUnnamedFilesOrHardLinksTheSideFilesAreRenamedIntoPlace)
{
    auto opensTwiceAndAgain = [](const std::string& file) {
        {
            Holder first(nullptr, file, 9); // forked: the open seam holds in it too
            ASSERT_TRUE(first.isOpen());
            TxnTestDatabase second;
            ASSERT_TRUE(second.open("shop", file.c_str()));
            EXPECT_TRUE(second.openFailure().othersHadItOpen);
            second.close();
            EXPECT_EQ(first.release(), 0);
        }
        TxnTestDatabase again;
        ASSERT_TRUE(again.open("shop", file.c_str()));
        EXPECT_EQ(readItems(again).count(9), 1u);
        again.close();
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
            EXPECT_EQ(entry.path().string().find(".new-"), std::string::npos) << entry.path();
    };
    {
        SCOPED_TRACE("through the open seam");
        TempDir dir;
        const std::string file = dir.file("shop.zor");
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
        const dbOpenCall before = dbSetOpenCall(&openWithoutUnnamedFiles);
        opensTwiceAndAgain(file);
        dbSetOpenCall(before);
        removeObjects(file);
    }
    TempDir dir;
    const std::string mountPoint = dir.file("stick");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    std::string unmount;
    const std::string why = mountStick(dir, mountPoint, unmount);
    if (!why.empty())
        GTEST_SKIP() << why;
    const std::unique_ptr<const std::string, void (*)(const std::string*)> mounted(
        &unmount, [](const std::string* command) { (void)std::system(command->c_str()); });
    const std::string file = mountPoint + "/shop.zor";
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
    opensTwiceAndAgain(file);
    removeObjects(file);
}

// Every refusal on a side file or the folder names its real cause: the errno, the file or folder, and words that say
// what is wrong and what to do. Needs root to be other accounts.
TEST(SideFileTrustTest, EachRefusalNamesItsRealCause)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as other accounts";
    struct Row
    {
        const char* what;
        mode_t folderMode;
        mode_t dataMode;
        std::function<void(const std::string& file)> leave; // as root, after the owner's first start
        Account opener;
        int error;
        const char* named; // a side file's suffix, or nullptr for the folder
        const char* words;
        dbDatabase::dbOpenFailure::Cause cause;
        uid_t owner; // the side file's owner the refusal names; -1: none
    };
    auto byHand = [](const Account& who, const char* suffix, mode_t mode) {
        return [who, suffix, mode](const std::string& file) {
            removeObjects(file);
            EXPECT_EQ(runAs(who,
                            [file, suffix, mode] {
                                const int fd = ::open(sideName(file, suffix).c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
                                return fd >= 0 && fchmod(fd, mode) == 0 ? 0 : 1;
                            }),
                      0);
        };
    };
    using Cause = dbDatabase::dbOpenFailure::Cause;
    const Row rows[] = {
        {"a folder every account may rename in", 0777, 0644, nullptr, kOwner, EPERM, nullptr, "chmod +t",
         Cause::openFolder, uid_t(-1)},
        {"a stranger's start-up file in a sticky folder", 01777, 0644, byHand(kStranger, "st", 0666), kOwner, EPERM,
         "st", "belongs to the account", Cause::strangerSideFile, kStranger.uid},
        {"a writer's lock file open to every account in a sticky folder", 03775, 0660, byHand(kCashier, "tl", 0666),
         kOwner, EACCES, "tl", "lets in every account", Cause::openSideFile, uid_t(-1)},
        {"a side file made while the data file let in only its owner", 03775, 0640,
         [](const std::string& file) { ASSERT_EQ(chmod(file.c_str(), 0660), 0); }, kCashier, EACCES, "st",
         "start the program once as its owner", Cause::narrowedSideFile, kOwner.uid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string folder = shopFolder(dir, 03775);
        const std::string file = folder + "/Tessivar.zor";
        ASSERT_EQ(storeAs(kOwner, file, 1), 0);
        ASSERT_EQ(chown(file.c_str(), kOwner.uid, kShopGroup), 0);
        ASSERT_EQ(chmod(file.c_str(), row.dataMode), 0);
        ASSERT_EQ(storeAs(kOwner, file, 2), 0); // the side files for the file as it is now
        ASSERT_EQ(chmod(folder.c_str(), row.folderMode), 0);
        if (row.leave) {
            ASSERT_NO_FATAL_FAILURE(row.leave(file));
        }
        const std::string named = row.named != nullptr ? sideName(file, row.named) : fullPath(folder);
        const int error = row.error;
        const std::string words = row.words;
        const Cause cause = row.cause;
        const uid_t owner = row.owner;
        EXPECT_EQ(runAs(row.opener,
                        [&] {
                            TxnTestDatabase db;
                            if (db.open("shop", file.c_str()))
                                return 1;
                            const std::string message = db.errors.empty() ? "" : db.errors.back().message;
                            std::fprintf(stderr, "refused: %s (%d) %s\n", message.c_str(), db.openFailure().systemError,
                                         db.openFailure().objectPath.c_str());
                            if (db.openFailure().systemError != error)
                                return 2;
                            if (db.openFailure().objectPath != named)
                                return 3;
                            if (db.openFailure().cause != cause)
                                return 5;
                            if (db.openFailure().owner != owner ||
                                db.openFailure().ownerName != (owner == uid_t(-1) ? "" : dbAccountName(owner)))
                                return 6;
                            return message.find(words) != std::string::npos && message.find(named) != std::string::npos
                                       ? 0
                                       : 4;
                        }),
                  0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        removeObjects(file);
    }
}

namespace {

// The device and inode of a side file, 0 and 0 when there is none.
std::pair<dev_t, ino_t> sideFileId(const std::string& file, const char* suffix)
{
    struct stat st;
    return lstat(sideName(file, suffix).c_str(), &st) == 0 ? std::make_pair(st.st_dev, st.st_ino)
                                                           : std::make_pair(dev_t(0), ino_t(0));
}

// Whether the monitor has a block of its own for every byte.
bool monitorOwnsItsBlocks(const std::string& file)
{
    struct stat st;
    const off_t page = off_t(sysconf(_SC_PAGESIZE));
    return stat(sideName(file, "dm").c_str(), &st) == 0 &&
           off_t(st.st_blocks) * 512 >= (off_t(sizeof(dbMonitor)) + page - 1) / page * page;
}

// Frees the monitor's blocks from its second page on (its size stays): a hole a store would fill.
void punchTheMonitor(const std::string& file)
{
    const int fd = ::open(sideName(file, "dm").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const off_t page = off_t(sysconf(_SC_PAGESIZE));
    ASSERT_EQ(fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, page, off_t(sizeof(dbMonitor)) - page), 0);
    ::close(fd);
}

} // namespace

// A first open keeps the monitor and the lock file that the last first open laid out for this data file, where they
// let in nobody who may not write it: they are neither made nor given their blocks again. What the programs before
// left in the monitor is set up anew: its counts, marks and the dirty-page maps of the file's index.
TEST(KeptSideFilesTest, AFirstOpenKeepsWhatItMayTrustAndClearsWhatWasLeft)
{
    TempDir dir;
    const std::string file = dir.file("shop.zor");
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file, 1));
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file, 2));
    const auto monitorId = sideFileId(file, "dm"), lockFileId = sideFileId(file, "tl");
    {
        dbSharedBlock block;
        ASSERT_TRUE(block.attach(sideName(file, "dm")));
        auto* monitor = static_cast<dbMonitor*>(block.get());
        monitor->users = 5;
        monitor->writerActive = 1;
        monitor->changesRefused = 1;
        monitor->ownerProcess = 12345;
        std::memset(monitor->dirtyPages, 0xFF, 64);
        std::memset(monitor->unflushedPages, 0xFF, 64);
    }
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", file.c_str()));
    EXPECT_EQ(sideFileId(file, "dm"), monitorId) << "the monitor was made anew";
    EXPECT_EQ(sideFileId(file, "tl"), lockFileId) << "the lock file was made anew";
    {
        dbSharedBlock block;
        ASSERT_TRUE(block.attach(sideName(file, "dm")));
        const auto* monitor = static_cast<const dbMonitor*>(block.get());
        EXPECT_EQ(monitor->users, 1u);
        EXPECT_EQ(monitor->writerActive, 0u);
        EXPECT_EQ(monitor->changesRefused, 0u);
        EXPECT_EQ(monitor->ownerProcess, 0);
        EXPECT_EQ(monitor->dirtyPages[0], 0u);
        EXPECT_EQ(monitor->unflushedPages[0], 0u);
    }
    insertItem(db, 3, "after", 1.0);
    db.commit();
    db.close();
    ASSERT_TRUE(db.open("shop", file.c_str()));
    EXPECT_EQ(readItems(db).size(), 3u);
    EXPECT_EQ(checkEverything(db), "");
    db.close();
    removeObjects(file);
}

// What a first open finds that it may not keep as it is, it lays out anew: a side file that lets in an account which
// may not write the data file, a lock file of which a descriptor opened before holds a lock, a monitor cut short or of
// another layout, side files laid out for another data file put under the name since. A monitor with a hole is kept
// only once it has its blocks again. Whatever it finds, the open leaves side files for the data file's writers alone.
TEST(KeptSideFilesTest, WhatAFirstOpenMayNotKeepIsLaidOutAnew)
{
    struct Row
    {
        const char* what;
        std::function<void(const std::string& file)> leave;
        bool replaced; // both: "dm" and "tl"
        const char* replacedOnly;
    };
    dbProcessLock stray; // a descriptor of the lock file opened before, holding a lock (of a byte no thread takes)
    const Row rows[] = {
        {"a monitor open to every account",
         [](const std::string& file) { ASSERT_EQ(chmod(sideName(file, "dm").c_str(), 0666), 0); }, false, "dm"},
        {"a lock file open to every account",
         [](const std::string& file) { ASSERT_EQ(chmod(sideName(file, "tl").c_str(), 0666), 0); }, false, "tl"},
        {"a lock file of which another descriptor holds a lock",
         [&stray](const std::string& file) {
             ASSERT_TRUE(stray.openExisting(sideName(file, "tl"), 7));
             ASSERT_TRUE(stray.lockShared(0));
         },
         false, "tl"},
        {"a monitor cut short",
         [](const std::string& file) { ASSERT_EQ(truncate(sideName(file, "dm").c_str(), 4096), 0); }, false, "dm"},
        {"a monitor of another layout",
         [](const std::string& file) {
             dbSharedBlock block;
             ASSERT_TRUE(block.attach(sideName(file, "dm")));
             static_cast<dbMonitor*>(block.get())->stamp.layoutVersion += 1;
         },
         false, "dm"},
        {"another data file put under the name",
         [](const std::string& file) {
             const std::string copy = file + ".copy";
             std::filesystem::copy_file(file, copy);
             ASSERT_EQ(rename(copy.c_str(), file.c_str()), 0);
         },
         true, nullptr},
        {"a monitor with a hole", punchTheMonitor, false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string file = dir.file("shop.zor");
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file, 1));
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file, 2)); // laid out for the data file as it is
        ASSERT_NO_FATAL_FAILURE(row.leave(file));
        const auto before = std::make_pair(sideFileId(file, "dm"), sideFileId(file, "tl"));
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        for (const char* suffix : {"dm", "tl"}) {
            const bool replaced =
                row.replaced || (row.replacedOnly != nullptr && std::string(row.replacedOnly) == suffix);
            const auto id = std::string(suffix) == "dm" ? before.first : before.second;
            EXPECT_EQ(sideFileId(file, suffix) != id, replaced) << suffix;
            struct stat st;
            ASSERT_EQ(stat(sideName(file, suffix).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
        }
        EXPECT_TRUE(monitorOwnsItsBlocks(file));
        stray.close();
        insertItem(db, 3, "after", 1.0);
        db.commit();
        EXPECT_EQ(readItems(db).size(), 3u);
        db.close();
        removeObjects(file);
    }
}

namespace {

// A default ACL for folder under which a new file's group may only read: owner rw, group r, others r.
bool giveGroupReadOnlyDefault(const std::string& folder)
{
    const uint32_t version = 2;
    std::string acl(reinterpret_cast<const char*>(&version), 4);
    for (const auto& [tag, perm] : {std::pair<uint16_t, uint16_t>{0x01, 6}, {0x04, 4}, {0x20, 4}}) {
        const uint32_t id = ~0u;
        acl.append(reinterpret_cast<const char*>(&tag), 2);
        acl.append(reinterpret_cast<const char*>(&perm), 2);
        acl.append(reinterpret_cast<const char*>(&id), 4);
    }
    return setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
}

} // namespace

// The monitor and the lock file a first open makes before the data file it makes get the bits the data file gets, a
// folder's default ACL narrower than the umask included, so the next first open keeps them.
TEST(KeptSideFilesTest, SideFilesMadeBeforeTheDataFileGetItsBitsAndAreKept)
{
    const UmaskScope mask(002);
    for (const bool narrowerDefault : {false, true}) {
        SCOPED_TRACE(narrowerDefault ? "a default ACL narrower than the umask" : "bits as the umask gives");
        TempDir dir;
        const std::string folder = dir.file("shop");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (narrowerDefault && !giveGroupReadOnlyDefault(folder))
            GTEST_SKIP() << "this file system keeps no ACLs";
        const std::string file = folder + "/shop.zor";
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file, 1));
        struct stat data;
        ASSERT_EQ(stat(file.c_str(), &data), 0);
        ASSERT_EQ(data.st_mode & 0777, narrowerDefault ? 0644u : 0664u);
        const auto monitorId = sideFileId(file, "dm"), lockFileId = sideFileId(file, "tl");
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file, 2));
        EXPECT_EQ(sideFileId(file, "dm"), monitorId);
        EXPECT_EQ(sideFileId(file, "tl"), lockFileId);
        for (const char* suffix : {"dm", "tl"}) {
            struct stat st;
            ASSERT_EQ(stat(sideName(file, suffix).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, narrowerDefault ? 0600u : 0660u) << suffix;
        }
        removeObjects(file);
    }
}

// A full disk at a first open that keeps the monitor, whose blocks were freed meanwhile: the open is refused with the
// disk-full error naming the monitor, never ended by a signal at a store into the hole; with room, the file opens.
TEST(KeptSideFilesTest, AKeptMonitorWithoutItsBlocksOnAFullDiskRefusesWithoutASignal)
{
    TempDir dir;
    const std::string made = dir.file("made.zor");
    ASSERT_NO_FATAL_FAILURE(storeOneItem(made));
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    SmallDisk disk(dir, size_t(st.st_size) + 8 * 1024 * 1024);
    if (disk.path().empty())
        GTEST_SKIP() << disk.why();
    const std::string file = disk.path() + "/shop.zor";
    std::filesystem::copy_file(made, file);
    ASSERT_EQ(openOnFullDisk(file), 0);
    ASSERT_EQ(openOnFullDisk(file), 0); // the side files as a first open keeps them
    ASSERT_NO_FATAL_FAILURE(punchTheMonitor(file));
    const std::string filler = disk.path() + "/filler";
    {
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> chunk(64 * 1024, 'x');
        while (write(fd, chunk.data(), chunk.size()) > 0) {
        }
        while (write(fd, chunk.data(), 1) > 0) {
        }
        ::close(fd);
    }
    EXPECT_EQ(openOnFullDisk(file), 1);
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    EXPECT_EQ(openOnFullDisk(file), 0);
    EXPECT_TRUE(monitorOwnsItsBlocks(file));
    removeObjects(file);
}
