// What processes share beside the data file: the monitor block's layout stamp, which keeps builds of other
// layouts from reading each other's state, the older builds' start-up bytes, which keep their starts out of a
// block nobody set up, and the side files' access bits and group, which let every account that may write the
// data file open it.
#include "account_support.h"
#include "engine/db_monitor.h"
#include "file_image.h"
#include "support/temp_dir.h"
#include "txn_test_support.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The side files beside the data file, and the older builds' start-up object ("in").
std::string objectName(const std::string& file, const char* suffix)
{
    return std::string(suffix) == "in" ? olderName(file, suffix) : sideName(file, suffix);
}

// The permission bits of an object.
unsigned objectMode(const std::string& name)
{
    struct stat st;
    if (stat(dbObjectPath(name).c_str(), &st) != 0)
        return ~0u;
    return unsigned(st.st_mode) & 0777;
}

gid_t objectGroup(const std::string& name)
{
    struct stat st;
    if (stat(dbObjectPath(name).c_str(), &st) != 0)
        return gid_t(-1);
    return st.st_gid;
}

bool objectExists(const std::string& name)
{
    struct stat st;
    return lstat(dbObjectPath(name).c_str(), &st) == 0;
}

} // namespace

// The block the first process sets up carries this build's stamp; read as a build before the stamp reads it (its
// section's mutex first), it fails that build's first lock instead of letting it in.
TEST(MonitorLayoutTest, TheFirstProcessStampsTheBlockSoThatOlderBuildsCannotLockIt)
{
    TempDir dir;
    const std::string file = dir.file("shop.zor");
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", file.c_str()));
    dbSharedBlock block;
    ASSERT_TRUE(block.attach(objectName(file, "dm")));
    ASSERT_EQ(block.size(), sizeof(dbMonitor));
    dbMonitorStamp stamp;
    std::memcpy(&stamp, block.get(), sizeof stamp);
    EXPECT_EQ(stamp.magic, dbMonitorStamp::kMagic);
    EXPECT_EQ(stamp.layoutVersion, kMonitorLayoutVersion);
    EXPECT_EQ(stamp.blockSize, sizeof(dbMonitor));
    EXPECT_TRUE(dbIsOwnMonitorLayout(block.get(), block.size()));
    EXPECT_NE(pthread_mutex_lock(static_cast<pthread_mutex_t*>(block.get())), 0);
    block.close();
    // And the monitor's older name, which an older build's start that joins would map, carries the same stamp.
    ASSERT_TRUE(block.attach(olderName(file, "dm")));
    EXPECT_TRUE(dbIsOwnMonitorLayout(block.get(), block.size()));
    EXPECT_NE(pthread_mutex_lock(static_cast<pthread_mutex_t*>(block.get())), 0);
    block.close();
    db.close();
}

// The layout and its version go together: a change of dbMonitor, its stamp or the lock bytes fails the build
// (db_monitor.h) until it gets a version of its own.
TEST(MonitorLayoutTest, TheVersionNamesTheLayoutOfThisBuild)
{
    EXPECT_EQ(kMonitorLayouts[std::size(kMonitorLayouts) - 1].version, kMonitorLayoutVersion);
    EXPECT_EQ(kMonitorLayouts[std::size(kMonitorLayouts) - 1].shape, dbMonitorLayoutShape());
    // Any one word of the stamp that differs makes the block another layout's.
    const dbMonitorStamp own = dbOwnMonitorStamp();
    std::vector<char> block(sizeof(dbMonitor) + 64, 0);
    for (size_t word = 0; word < sizeof own / sizeof(uint32_t); ++word) {
        if (word == offsetof(dbMonitorStamp, unused) / 4 || word == offsetof(dbMonitorStamp, unused2) / 4)
            continue;
        dbMonitorStamp other = own;
        reinterpret_cast<uint32_t*>(&other)[word] += 1;
        std::memcpy(block.data(), &other, sizeof other);
        EXPECT_FALSE(dbIsOwnMonitorLayout(block.data(), block.size())) << "word " << word;
    }
    std::memcpy(block.data(), &own, sizeof own);
    EXPECT_TRUE(dbIsOwnMonitorLayout(block.data(), block.size()));
    EXPECT_FALSE(dbIsOwnMonitorLayout(block.data(), sizeof(dbMonitor) - 1));
}

// A process of another build has the file open, with the monitor block as that build leaves it: the open is
// refused as another version, and neither the data file nor the block changes. Once that process is gone, the
// block it left is set up anew and the file opens.
TEST(MonitorLayoutTest, AProcessOfAnotherLayoutIsRefusedAndChangesNothing)
{
    struct Case
    {
        const char* what;
        size_t size;                            // of the block the other build made
        std::function<void(char* block)> write; // what it holds
        bool olderStartupOnly;                  // the other build holds only the older start-up lock
    };
    auto stamped = [](uint32_t version, uint32_t size) {
        return [version, size](char* block) {
            dbMonitorStamp stamp = dbOwnMonitorStamp();
            stamp.layoutVersion = version;
            stamp.blockSize = size;
            std::memcpy(block, &stamp, sizeof stamp);
        };
    };
    const Case cases[] = {
        {"a build before the stamp, its section's mutex first", sizeof(dbMonitor) - sizeof(dbMonitorStamp),
         [](char* block) {
             pthread_mutexattr_t attr;
             pthread_mutexattr_init(&attr);
             pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
             pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
             pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(block), &attr);
             pthread_mutexattr_destroy(&attr);
         },
         false},
        {"a build before the stamp, found by its start-up lock", 0, nullptr, true},
        {"a later version", sizeof(dbMonitor) + 64, stamped(kMonitorLayoutVersion + 1, sizeof(dbMonitor) + 64), false},
        {"the same version of another size", sizeof(dbMonitor) + 8,
         stamped(kMonitorLayoutVersion, sizeof(dbMonitor) + 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir.file("shop.zor");
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
        removeObjects(file); // the other build's process came first
        const std::string image = readFile(file);

        // The other build's process, attached.
        dbStartupMutex other;
        dbProcessLock olderPresence;
        dbSharedBlock block;
        std::vector<char> blockBefore;
        if (c.olderStartupOnly) {
            ASSERT_TRUE(olderPresence.open(objectName(file, "in"), dbStartupMutex::kPresenceByte));
            ASSERT_TRUE(olderPresence.lockShared());
        } else {
            ASSERT_EQ(
                other.initialize(objectName(file, "st"), {}, {0666, gid_t(-1), {}, {}, uid_t(-1)}, fullPath(file)),
                dbStartupMutex::mustInitialize);
            ASSERT_TRUE(block.create(objectName(file, "dm"), c.size));
            c.write(static_cast<char*>(block.get()));
            blockBefore.assign(static_cast<char*>(block.get()), static_cast<char*>(block.get()) + c.size);
            other.done();
        }

        {
            TxnTestDatabase db;
            EXPECT_FALSE(db.open("shop", file.c_str()));
            EXPECT_TRUE(db.openFailure().otherVersion);
            ASSERT_FALSE(db.errors.empty());
            EXPECT_EQ(db.errors.back().code, 4);
        }
        EXPECT_TRUE(readFile(file) == image) << "the data file changed";
        if (c.olderStartupOnly) {
            EXPECT_FALSE(objectExists(objectName(file, "dm"))) << "a monitor was made";
            EXPECT_FALSE(objectExists(olderName(file, "dm"))) << "a fence was made";
        } else {
            dbSharedBlock seen;
            ASSERT_TRUE(seen.attach(objectName(file, "dm")));
            EXPECT_EQ(seen.size(), c.size) << "the block was resized";
            EXPECT_TRUE(std::memcmp(seen.get(), blockBefore.data(), c.size) == 0) << "the block changed";
        }

        // The other process is gone: what it left is set up anew.
        block.close();
        other.close();
        olderPresence.close();
        {
            TxnTestDatabase db;
            ASSERT_TRUE(db.open("shop", file.c_str()));
            EXPECT_EQ(readItems(db).count(7), 1u);
            db.close();
        }
        removeObjects(file);
    }
}

// The side files and the older builds' start-up object take the data file's group, and read and write bits for
// each class that may write it (none for one that may only read), whatever the umask; a file the open makes gets
// the umask's bits, and they take them so. The start-up file this account
// made takes the file's bits again at the next open, so that a later change of the file's bits is not kept out.
TEST(KernelObjectAccessTest, TheObjectsTakeTheDataFilesBitsAndGroup)
{
    const UmaskScope mask(077);
    const gid_t group = geteuid() == 0 ? gid_t(61000) : getegid(); // only root gives a file any group
    const std::pair<unsigned, unsigned> modes[] = {{0666u, 0666u}, {0660u, 0660u}, {0644u, 0600u}, {0600u, 0600u}};
    for (const auto& [mode, sideMode] : modes) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const std::string file = dir.file("shop.zor");
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        ASSERT_EQ(chown(file.c_str(), uid_t(-1), group), 0);
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        for (const char* suffix : {"st", "in", "dm", "tl"}) {
            EXPECT_EQ(objectMode(objectName(file, suffix)), sideMode) << suffix;
            EXPECT_EQ(objectGroup(objectName(file, suffix)), group) << suffix;
        }
        db.close();
        removeObjects(file);
    }
    {
        const UmaskScope groupReads(027);
        TempDir dir;
        const std::string file = dir.file("new.zor");
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        for (const char* suffix : {"st", "in", "dm", "tl"})
            EXPECT_EQ(objectMode(objectName(file, suffix)), 0600u) << suffix;
        db.close();
        removeObjects(file);
    }
}

// An object this account left without its own read and write bits (an earlier build gave the objects the bits of
// a read-only data file, and a process that died left them) is this account's to mend: the next open takes it back
// and gives it its bits again, rather than refusing it as another account's.
TEST(KernelObjectAccessTest, AnObjectThisAccountLeftNarrowedIsOpenedAgain)
{
    for (const char* suffix : {"st", "in", "dm", "tl"}) {
        SCOPED_TRACE(suffix);
        TempDir dir;
        const std::string file = dir.file("shop.zor");
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        removeObjects(file);
        const int fd = ::open(dbObjectPath(objectName(file, suffix)).c_str(), O_RDWR | O_CREAT | O_EXCL, 0444);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchmod(fd, 0444), 0);
        ::close(fd);
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        EXPECT_EQ(readItems(db).count(7), 1u);
        EXPECT_EQ(objectMode(objectName(file, suffix)), 0600u);
        db.close();
        removeObjects(file);
    }
}

namespace {

enum class Refusal { mayNotWrite, anotherAccountsObject, inUse };

// As who: the open is refused for the reason given, with the engine's code 4. 0 when so.
int refusedAs(Account who, const std::string& file, Refusal why)
{
    return runAs(who, [file, why] {
        TxnTestDatabase db;
        if (db.open("shop", file.c_str()))
            return 30;
        const dbDatabase::dbOpenFailure& failure = db.openFailure();
        if (db.errors.empty() || db.errors.back().code != 4)
            return 31;
        if (why == Refusal::mayNotWrite)
            return failure.systemError == EACCES && !failure.otherAccount ? 0 : 32;
        if (why == Refusal::inUse)
            return failure.othersHadItOpen && !failure.otherAccount ? 0 : 34;
        return failure.otherAccount ? 0 : 33;
    });
}

// Which kernel objects of the file exist, with their owners, bits and groups: what a refusal must leave as it was.
std::string objectsOf(const std::string& file)
{
    std::string seen;
    for (const std::string& name : {objectName(file, "st"), objectName(file, "in"), objectName(file, "dm"),
                                    objectName(file, "tl"), olderName(file, "dm")}) {
        struct stat st;
        if (stat(dbObjectPath(name).c_str(), &st) == 0)
            seen += name + ":" + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + ":" +
                    std::to_string(st.st_mode & 0777) + " ";
    }
    return seen;
}

} // namespace

// Two accounts of the group "shop" share a data file in a group-writable sticky folder with the set-group-id bit, umask
// 002. Whoever may write the file opens it, in either order, while the other has it open and after it closed,
// whatever was opened, refused or widened before; a refusal names its cause and leaves no object behind.
TEST(KernelObjectAccessTest, EveryAccountThatMayWriteTheFileOpensItWhoeverCameFirst)
{
    if (const std::string why = accountsUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    struct Row
    {
        const char* what;
        Account first;
        Account second;
        // What happens to the file (made and holding item 1 by first, closed, its kernel objects gone as after a
        // restart) before second opens; returns false on a failed step.
        std::function<void(const std::string& file)> before;
    };
    auto refusedLeavingNothing = [](Account who, const std::string& file, Refusal why) {
        const std::string objects = objectsOf(file);
        EXPECT_EQ(refusedAs(who, file, why), 0);
        EXPECT_EQ(objectsOf(file), objects) << "the refused start left or changed objects";
    };
    const Row rows[] = {
        {"the owner first, the cashier while it holds the file and after it closed", kOwner, kCashier,
         [](const std::string& file) {
             Holder owner(kOwner, file);
             ASSERT_TRUE(owner.isOpen());
             EXPECT_EQ(storeAs(kCashier, file, 2), 0);
             EXPECT_EQ(owner.release(), 0);
         }},
        {"the cashier first, the owner while it holds the file and after it closed", kCashier, kOwner,
         [](const std::string& file) {
             Holder cashier(kCashier, file);
             ASSERT_TRUE(cashier.isOpen());
             EXPECT_EQ(storeAs(kOwner, file, 2), 0);
             EXPECT_EQ(cashier.release(), 0);
         }},
        {"an account that may only read starts first, then the owner", kOwner, kOwner,
         [&](const std::string& file) {
             ASSERT_EQ(chmod(file.c_str(), 0644), 0);
             refusedLeavingNothing(kCashier, file, Refusal::mayNotWrite);
             EXPECT_EQ(objectsOf(file), "");
         }},
        {"the owner on its file while it is 0444, then 0644", kOwner, kOwner,
         [&](const std::string& file) {
             ASSERT_EQ(chmod(file.c_str(), 0444), 0);
             refusedLeavingNothing(kOwner, file, Refusal::mayNotWrite);
             EXPECT_EQ(objectsOf(file), "");
             ASSERT_EQ(chmod(file.c_str(), 0644), 0);
         }},
        {"a 0644 file opened once, widened to 0666", kOwner, kCashier,
         [](const std::string& file) {
             ASSERT_EQ(chmod(file.c_str(), 0644), 0);
             EXPECT_EQ(storeAs(kOwner, file, 2), 0);
             ASSERT_EQ(chmod(file.c_str(), 0666), 0);
             // The owner's side files let in only the owner, and the sticky folder keeps them in place: the
             // cashier is refused on them until the owner's next start gives them the file's bits.
             EXPECT_EQ(storeAs(kCashier, file, 4), 22);
             EXPECT_EQ(storeAs(kOwner, file, 5), 0);
         }},
        {"another account has the file open with objects of narrower bits", kOwner, kCashier,
         [&](const std::string& file) {
             ASSERT_EQ(chmod(file.c_str(), 0644), 0);
             Holder owner(kOwner, file);
             ASSERT_TRUE(owner.isOpen());
             ASSERT_EQ(chmod(file.c_str(), 0664), 0);
             // The cashier may not open the objects the owner's program made for the file as it was: refused as
             // a program of another account, never first beside it.
             EXPECT_EQ(refusedAs(kCashier, file, Refusal::anotherAccountsObject), 0);
             EXPECT_EQ(owner.release(), 0);
             EXPECT_EQ(storeAs(kOwner, file, 5), 0); // gives its side files the file's bits
         }},
        {"an older build's program of the owner holds its start-up object, open to the owner alone", kOwner, kCashier,
         [&](const std::string& file) {
             const std::string older = objectName(file, "in");
             int held[2], release[2];
             ASSERT_EQ(pipe(held), 0);
             ASSERT_EQ(pipe(release), 0);
             const int heldEnd = held[1], releaseEnd = release[0];
             const pid_t olderProgram = spawnAs(kOwner, [older, heldEnd, releaseEnd] {
                 const int fd = ::open(dbObjectPath(older).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
                 if (fd < 0 || fchmod(fd, 0600) != 0)
                     return 1;
                 ::close(fd);
                 dbProcessLock presence;
                 if (!presence.openExisting(older, dbStartupMutex::kPresenceByte) || !presence.lockShared())
                     return 2;
                 char c = 1;
                 return write(heldEnd, &c, 1) == 1 && read(releaseEnd, &c, 1) == 1 ? 0 : 3;
             });
             char c = 1;
             ASSERT_EQ(read(held[0], &c, 1), 1);
             refusedLeavingNothing(kCashier, file, Refusal::anotherAccountsObject);
             ASSERT_EQ(write(release[1], &c, 1), 1);
             EXPECT_EQ(exitCode(waitFor(olderProgram)), 0);
             for (int fd : {held[0], held[1], release[0], release[1]})
                 ::close(fd);
             // Once no program holds it, it keeps nobody out: the cashier opens the file below.
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string folder = dir.file("shop");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), 0, kShopGroup), 0);
        // Sticky: the rows narrow the data file to 0644, and a group-writable folder without it is then refused.
        ASSERT_EQ(chmod(folder.c_str(), 03775), 0);
        const std::string file = folder + "/Tessivar.zor";
        EXPECT_EQ(storeAs(row.first, file, 1), 0);
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, kShopGroup);
        removeObjects(file);
        row.before(file);
        EXPECT_EQ(storeAs(row.second, file, 3), 0) << "the second account";
        {
            TxnTestDatabase db;
            ASSERT_TRUE(db.open("shop", file.c_str()));
            EXPECT_EQ(readItems(db).count(1), 1u);
            EXPECT_EQ(readItems(db).count(3), 1u);
            db.close();
        }
        removeObjects(file);
    }
}

namespace {

// What a start of a build from before the stamp comes to, by that build's protocol (the older name "in": take its
// start-up byte, test its presence byte; free: set up alone; held: wait for it shared and attach the monitor).
enum OlderOutcome {
    setsUpAlone = 0,       // it found nobody attached, and sets the state up itself
    meetsStampedBlock = 1, // it joined a block set up by this build, whose stamp stops it
    joinsUnsetBlock = 2,   // it joined a block nobody set up: it would run on zeros
    olderStartFailed = 3,
};

// The older start, in a child process: it says `joined` once it waits for nothing more but the attach, which it
// makes when it hears `go`.
pid_t startAsOlderBuild(const std::string& file, int joined, int go)
{
    return spawn([=] {
        dbProcessLock startup, presence;
        if (!startup.open(objectName(file, "in"), dbStartupMutex::kStartupByte, {0666, gid_t(-1), {}, {}, uid_t(-1)}) ||
            !presence.open(objectName(file, "in"), dbStartupMutex::kPresenceByte,
                           {0666, gid_t(-1), {}, {}, uid_t(-1)}) ||
            !startup.lockExclusive())
            _exit(olderStartFailed);
        if (presence.tryExclusive())
            _exit(setsUpAlone);
        char c = 1;
        if (!presence.lockShared() || write(joined, &c, 1) != 1 || read(go, &c, 1) != 1)
            _exit(olderStartFailed);
        dbSharedBlock block;
        _exit(block.attach(olderName(file, "dm")) && dbIsOwnMonitorLayout(block.get(), block.size()) ? meetsStampedBlock
                                                                                                     : joinsUnsetBlock);
    });
}

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// A data file left dirty as after a restart: a writer killed inside a transaction, its kernel objects gone.
void leaveDirty(const std::string& file)
{
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = spawn([&] {
        TxnTestDatabase db;
        if (!db.open("shop", file.c_str()))
            _exit(2);
        insertItem(db, 8, "uncommitted", 1.0);
        db.commit();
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
    removeObjects(file);
}

bool isDirty(const std::string& file)
{
    const std::string image = readFile(file);
    dbHeader header;
    std::memcpy(&header, image.data(), sizeof header);
    return header.dirty != 0;
}

} // namespace

// Whenever this build lets go of its start-up lock without being open (keepOthersFromOpening then letOthersOpen,
// a refused open that kept the lock, the clean-up of the last close), an older build's start that came meanwhile
// waited at its own start-up byte: it then finds nobody attached and sets up alone, or meets this build's stamped
// block; never a block nobody set up. A dirty file is recovered once: by this build or by the older one.
TEST(OlderBuildStartTest, AnOlderStartNeverJoinsABlockNobodySetUp)
{
    if (const std::string why = procLocksUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    enum class Release { keepThenLetGo, refusedOpenThenLetGo, lastClose };
    struct Row
    {
        const char* what;
        Release release;
        OlderOutcome expected;
    };
    const Row rows[] = {
        {"keepOthersFromOpening, then letOthersOpen", Release::keepThenLetGo, setsUpAlone},
        {"a refused open that keeps the start-up lock, then letting go", Release::refusedOpenThenLetGo, setsUpAlone},
        {"the last close", Release::lastClose, meetsStampedBlock},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string file = dir.file("shop.zor");
        if (row.release == Release::refusedOpenThenLetGo) {
            std::FILE* empty = std::fopen(file.c_str(), "w"); // refused as no database, not laid out anew
            ASSERT_NE(empty, nullptr);
            std::fclose(empty);
        } else {
            ASSERT_NO_FATAL_FAILURE(leaveDirty(file));
            ASSERT_TRUE(isDirty(file));
        }
        const std::string dirtyImage = readFile(file);
        int joined[2], go[2];
        ASSERT_EQ(pipe(joined), 0);
        ASSERT_EQ(pipe(go), 0);
        TxnTestDatabase db;
        bool recoveredHere = false;
        switch (row.release) {
        case Release::keepThenLetGo:
            ASSERT_TRUE(db.keepOthersFromOpening(file.c_str()));
            break;
        case Release::refusedOpenThenLetGo:
            db.layOutMissingFileOnly(true);
            db.holdStartupLockOnFailure(true);
            ASSERT_FALSE(db.open("shop", file.c_str()));
            ASSERT_TRUE(db.holdsStartupLock());
            break;
        case Release::lastClose:
            ASSERT_TRUE(db.open("shop", file.c_str()));
            recoveredHere = true;
            break;
        }
        const pid_t older = startAsOlderBuild(file, joined[1], go[0]);
        const std::string olderName = objectName(file, "in");
        // The older start waits at a lock, or has joined.
        while (!someoneWaitsOn(olderName) && !readable(joined[0]))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::thread closing;
        std::atomic<bool> closed{false};
        switch (row.release) {
        case Release::keepThenLetGo:
        case Release::refusedOpenThenLetGo:
            db.letOthersOpen();
            break;
        case Release::lastClose:
            // The older start holds its start-up byte until it has attached: the close waits for it, or is done.
            closing = std::thread([&] {
                db.close();
                closed = true;
            });
            while (!closed && !someoneWaitsOn(olderName))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            break;
        }
        const char c = 1;
        (void)!write(go[1], &c, 1);
        const int outcome = exitCode(waitFor(older));
        if (closing.joinable())
            closing.join();
        EXPECT_EQ(outcome, row.expected);
        if (row.release != Release::refusedOpenThenLetGo) {
            // Recovered by this build, or left whole for the older one that set up alone: once either way.
            EXPECT_EQ(recoveredHere, outcome == meetsStampedBlock);
            EXPECT_EQ(!isDirty(file), recoveredHere);
            if (!recoveredHere) {
                EXPECT_TRUE(readFile(file) == dirtyImage) << "changed before the older build set up";
            }
        }
        for (int fd : {joined[0], joined[1], go[0], go[1]})
            ::close(fd);
        removeObjects(file);
    }
}

// A first open on a block just made clears only what a new block needs: the pages of its dirty-page maps stay
// untouched (zeros the system gives only when used), so a first open costs what it did before the stamp.
TEST(MonitorLayoutTest, AFirstOpenOfANewBlockTouchesOnlyItsFixedPart)
{
    TempDir dir;
    const std::string file = dir.file("shop.zor");
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
    removeObjects(file);
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", file.c_str()));
    dbSharedBlock block;
    ASSERT_TRUE(block.attach(objectName(file, "dm")));
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((block.size() + page - 1) / page);
    ASSERT_EQ(mincore(block.get(), block.size(), resident.data()), 0);
    size_t touched = 0;
    for (const unsigned char r : resident)
        touched += r & 1;
    // The fixed part, and a word of each map for the few index pages of a small file.
    const size_t fixedPages = (offsetof(dbMonitor, dirtyPages) + page - 1) / page;
    EXPECT_LE(touched, fixedPages + 2) << "of " << resident.size() << " pages";
    block.close();
    db.close();
    removeObjects(file);
}

// Once a process has met damage and refused changes, a close writes nothing: the file stays byte for byte as it
// was met, still dirty, and the next open judges it anew.
TEST(MonitorLayoutTest, ACloseAfterChangesWereRefusedWritesNothing)
{
    TempDir dir;
    const std::string file = dir.file("shop.zor");
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", file.c_str()));
    insertItem(db, 8, "committed", 1.0);
    db.commit();
    ASSERT_TRUE(isDirty(file));
    {
        // Another process met damage: the mark in the shared monitor.
        dbSharedBlock block;
        ASSERT_TRUE(block.attach(objectName(file, "dm")));
        __atomic_store_n(&static_cast<dbMonitor*>(block.get())->changesRefused, 1u, __ATOMIC_RELEASE);
    }
    const std::string met = readFile(file);
    db.close();
    EXPECT_TRUE(readFile(file) == met) << "the close wrote to the file";
    removeObjects(file);
}
