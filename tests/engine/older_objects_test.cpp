// The older builds' objects under /dev/shm (the start-up object "in" and the stamped monitor "dm" that fence their
// starts out): the last close of this build removes those this account made, and leaves them where another program of
// this build is attached, an older program holds or is opening them, or another account made them.
#include "account_support.h"
#include "engine/db_monitor.h"
#include "support/file_leases.h"
#include "support/temp_dir.h"
#include "txn_test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The device and inode under the older name, or {0, 0} when there is none.
std::pair<dev_t, ino_t> olderObject(const std::string& file, const char* suffix)
{
    struct stat st;
    if (lstat(dbObjectPath(olderName(file, suffix)).c_str(), &st) != 0)
        return {0, 0};
    return {st.st_dev, st.st_ino};
}

bool olderObjectExists(const std::string& file, const char* suffix)
{
    return olderObject(file, suffix).second != 0;
}

// A child standing for an older build's program: it opens the older start-up object as such a start does, does
// what `step` says, tells `ready`, and holds on until it hears `go`. Its exit code is 0 when, on going on, it found
// its object still under the older name (1 when not, 2 on a failed step).
enum class OlderStep { opened, holdsPresence, waitsForStartupByte };

// Closes every file the child got from its parent but the standard ones and keep: an older program shares no open
// file with this build's.
void closeInheritedFiles(std::initializer_list<int> keep)
{
    std::vector<int> inherited;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        if (fd > 2 && std::find(keep.begin(), keep.end(), fd) == keep.end())
            inherited.push_back(fd);
    }
    for (int fd : inherited)
        ::close(fd);
}

pid_t olderProgram(const std::string& file, OlderStep step, int ready, int go)
{
    return spawn([=] {
        closeInheritedFiles({ready, go});
        const std::string name = olderName(file, "in");
        dbProcessLock startup, presence;
        if (!startup.openExisting(name, dbStartupMutex::kStartupByte) ||
            !presence.openExisting(name, dbStartupMutex::kPresenceByte))
            _exit(2);
        char c = 1;
        if (step == OlderStep::holdsPresence && !presence.lockShared())
            _exit(2);
        if (write(ready, &c, 1) != 1)
            _exit(2);
        if (step == OlderStep::waitsForStartupByte && !startup.lockExclusive()) // the close holds it meanwhile
            _exit(2);
        if (read(go, &c, 1) != 1)
            _exit(2);
        _exit(startup.stillNamed(name) ? 0 : 1);
    });
}

} // namespace

// The last close of the last program removes both older objects; a close while another program of this build is
// attached removes nothing, and that program's close then removes them.
TEST(OlderObjectsTest, TheLastCloseRemovesTheOlderObjects)
{
    if (const std::string why = leasesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    const std::string file = dir.file("shop.zor");
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
    EXPECT_FALSE(olderObjectExists(file, "in"));
    EXPECT_FALSE(olderObjectExists(file, "dm"));
    {
        Holder other(nullptr, file); // first: a child made later would share this process's open files
        ASSERT_TRUE(other.isOpen());
        EXPECT_TRUE(olderObjectExists(file, "in")); // the fence while this build runs
        EXPECT_TRUE(olderObjectExists(file, "dm"));
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        const auto startup = olderObject(file, "in"), fence = olderObject(file, "dm");
        db.close();
        EXPECT_EQ(olderObject(file, "in"), startup) << "removed under a program still attached";
        EXPECT_EQ(olderObject(file, "dm"), fence) << "removed under a program still attached";
        EXPECT_EQ(other.release(), 0);
    }
    EXPECT_FALSE(olderObjectExists(file, "in"));
    EXPECT_FALSE(olderObjectExists(file, "dm"));
    // A keep of the start-up lock without an open lets go of them the same way.
    {
        TxnTestDatabase db;
        ASSERT_TRUE(db.keepOthersFromOpening(file.c_str()));
        EXPECT_TRUE(olderObjectExists(file, "in"));
        db.letOthersOpen();
    }
    EXPECT_FALSE(olderObjectExists(file, "in"));
    removeObjects(file);
}

// An older program that holds the older presence byte keeps both objects; one that has opened the start-up object
// and is on its way to its start-up byte, or waits for it, keeps that object under its name: removed, it would take
// the byte on a file nobody else can find and set up alone beside a later start. Once it is gone, a close removes them.
TEST(OlderObjectsTest, AnOlderProgramsObjectsAreLeft)
{
    if (const std::string why = leasesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    if (const std::string why = procLocksUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    struct Row
    {
        const char* what;
        OlderStep step;
        bool fenceLeft;
    };
    const Row rows[] = {
        {"an older program attached (its presence byte held)", OlderStep::holdsPresence, true},
        {"an older start that has opened the start-up object", OlderStep::opened, false},
        {"an older start waiting for the start-up byte", OlderStep::waitsForStartupByte, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string file = dir.file("shop.zor");
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        if (row.step == OlderStep::waitsForStartupByte) {
            ASSERT_TRUE(db.keepOthersFromOpening()); // the older start waits at its byte until the close ends
        }
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t older = olderProgram(file, row.step, ready[1], go[0]);
        char c = 1;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        while (row.step == OlderStep::waitsForStartupByte && !someoneWaitsOn(olderName(file, "in")))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto startup = olderObject(file, "in");
        db.close();
        EXPECT_EQ(olderObject(file, "in"), startup);
        EXPECT_EQ(olderObjectExists(file, "dm"), row.fenceLeft);
        ASSERT_EQ(write(go[1], &c, 1), 1);
        EXPECT_EQ(exitCode(waitFor(older)), 0) << "the older program's object lost its name";
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            ::close(fd);
        ASSERT_TRUE(db.open("shop", file.c_str()));
        db.close();
        EXPECT_FALSE(olderObjectExists(file, "in"));
        EXPECT_FALSE(olderObjectExists(file, "dm"));
        removeObjects(file);
    }
}

// Another account's older objects are never removed: one that may write the data file made them (trusted, but not
// this account's), or one that may not (never trusted). A program of another account closes last and leaves both;
// so does root, which could remove them (the fence it puts in place of the other's is its own, and goes).
TEST(OlderObjectsTest, AnotherAccountsOlderObjectsAreLeft)
{
    if (const std::string why = accountsUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    if (const std::string why = leasesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    struct Row
    {
        const char* what;
        Account maker;
        const Account* closer; // nullptr: root
    };
    const Row rows[] = {
        {"made by the data file's owner; the cashier closes", kOwner, &kCashier},
        {"made by an account that may not write the data file; the owner closes", kStranger, &kOwner},
        {"made by the data file's owner; root closes", kOwner, nullptr},
        {"made by an account that may not write the data file; root closes", kStranger, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string folder = dir.file("shop");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), 0, kShopGroup), 0);
        ASSERT_EQ(chmod(folder.c_str(), 03775), 0);
        const std::string file = folder + "/Tessivar.zor";
        ASSERT_EQ(storeAs(kOwner, file, 1), 0);
        removeObjects(file);
        // The maker's objects, as a program of it that ended without closing leaves them.
        const std::string in = olderName(file, "in"), dm = olderName(file, "dm");
        ASSERT_EQ(runAs(row.maker,
                        [in, dm] {
                            for (const std::string& name : {in, dm}) {
                                const int fd = ::open(dbObjectPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
                                if (fd < 0)
                                    return 1;
                                (void)fchown(fd, uid_t(-1), kShopGroup); // the stranger is not in it
                                ::close(fd);
                            }
                            return 0;
                        }),
                  0);
        const auto startup = olderObject(file, "in"), fence = olderObject(file, "dm");
        if (row.closer != nullptr) {
            EXPECT_EQ(storeAs(*row.closer, file, 2), 0);
            EXPECT_EQ(olderObject(file, "dm"), fence);
        } else {
            TxnTestDatabase db;
            ASSERT_TRUE(db.open("shop", file.c_str()));
            insertItem(db, 2, "by root", 1.0);
            db.commit();
            db.close();
        }
        EXPECT_EQ(olderObject(file, "in"), startup);
        removeObjects(file);
    }
}

namespace {

// An open call that removes the older start-up object once, right after the open of `g_removeAfter` (as the last
// close of another program may while a start is on its way in).
std::string g_removeAfter;
std::string g_olderPath;
int removingOpen(const char* path, int flags, mode_t mode)
{
    const int fd = ::open(path, flags, mode);
    if (fd >= 0 && !g_removeAfter.empty() && g_removeAfter == path) {
        g_removeAfter.clear();
        ::unlink(g_olderPath.c_str());
    }
    return fd;
}

} // namespace

// A start whose older start-up object loses its name on the way in (between its two opens of it, or before it takes
// the start-up lock) starts again on the one under the name: the fence it holds is one an older start can find.
TEST(OlderObjectsTest, AStartWhoseOlderObjectWasRemovedOnTheWayInHoldsTheOneUnderTheName)
{
    TempDir dir;
    const std::string file = dir.file("shop.zor");
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
    const std::string older = olderName(file, "in");
    const std::pair<const char*, std::string> rows[] = {
        {"between the opens of the older object", dbObjectPath(older)},
        {"before the start-up lock", sideName(file, "st")},
    };
    for (const auto& [what, removeAfter] : rows) {
        SCOPED_TRACE(what);
        const int made = ::open(dbObjectPath(older).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600); // opened, not made
        ASSERT_GE(made, 0);
        ::close(made);
        g_olderPath = dbObjectPath(older);
        g_removeAfter = removeAfter;
        const dbOpenCall before = dbSetOpenCall(&removingOpen);
        TxnTestDatabase db;
        const bool opened = db.open("shop", file.c_str());
        dbSetOpenCall(before);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(g_removeAfter.empty()) << "nothing was removed: the test proves nothing";
        dbProcessLock presence;
        ASSERT_TRUE(presence.openExisting(older, dbStartupMutex::kPresenceByte)) << "no older object under the name";
        EXPECT_TRUE(presence.othersHold()) << "the start holds the fence on a file without a name";
        presence.close();
        db.close();
    }
    removeObjects(file);
}
