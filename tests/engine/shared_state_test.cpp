// What processes share beside the data file: the monitor block's layout stamp, which keeps builds of other
// layouts from reading each other's state, and the kernel objects' access bits, which let every account that may
// write the data file open it.
#include "engine/db_monitor.h"
#include "file_image.h"
#include "support/temp_dir.h"
#include "txn_test_support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string objectName(const std::string& file, const char* suffix)
{
    return dbKernelObjectName(std::filesystem::weakly_canonical(std::filesystem::absolute(file)).string(), suffix);
}

// Every name the database's kernel objects may leave behind, removed.
void removeObjects(const std::string& file)
{
    for (const char* suffix : {"st", "in", "dm", "tl"})
        dbSharedBlock::unlink(objectName(file, suffix));
}

// A closed data file holding item 7.
void storeOneItem(const std::string& file)
{
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", file.c_str()));
    insertItem(db, 7, "kept", 1.5);
    db.commit();
    db.close();
}

// The permission bits of a kernel object (POSIX shared memory lives under /dev/shm).
unsigned objectMode(const std::string& name)
{
    struct stat st;
    if (stat(("/dev/shm" + name).c_str(), &st) != 0)
        return ~0u;
    return unsigned(st.st_mode) & 0777;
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
            ASSERT_EQ(other.initialize(objectName(file, "st")), dbStartupMutex::mustInitialize);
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
            EXPECT_LT(shm_open(objectName(file, "dm").c_str(), O_RDONLY, 0), 0) << "a monitor was made";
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

// The kernel objects take the data file's read and write bits whatever the umask; a file the open makes gets
// the umask's bits, and so do they.
TEST(KernelObjectAccessTest, TheObjectsTakeTheDataFilesReadAndWriteBits)
{
    const UmaskScope mask(077);
    for (const unsigned mode : {0666u, 0660u, 0644u, 0600u}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const std::string file = dir.file("shop.zor");
        ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        for (const char* suffix : {"st", "in", "dm", "tl"})
            EXPECT_EQ(objectMode(objectName(file, suffix)), mode) << suffix;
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
            EXPECT_EQ(objectMode(objectName(file, suffix)), 0640u) << suffix;
        db.close();
        removeObjects(file);
    }
}

// A second account (nobody) opens and writes a file another account has open when the file's bits let it write,
// also past a start-up object an older build left for its account alone; one that may not write the file is
// refused with the system's reason. Needs root to become another account.
TEST(KernelObjectAccessTest, AnotherAccountThatMayWriteTheFileOpensIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another account";
    // Shared memory objects live in /dev/shm; where every account may not make them there (a chroot that binds
    // /dev without its tmpfs), no second account can open any data file.
    struct stat shm;
    if (stat("/dev/shm", &shm) != 0 || (shm.st_mode & (S_IWOTH | S_IXOTH)) != (S_IWOTH | S_IXOTH))
        GTEST_SKIP() << "/dev/shm is not open to every account here";
    constexpr uid_t kNobody = 65534;
    // What the other account does: exit 0 when it opened and inserted item code (or was refused with EACCES,
    // when refused is set).
    auto asNobody = [&](const std::string& file, int code, bool refused) {
        const pid_t child = spawn([&] {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                _exit(10);
            TxnTestDatabase db;
            const bool opened = db.open("shop", file.c_str());
            if (refused)
                _exit(!opened && db.openFailure().systemError == EACCES ? 0 : 11);
            if (!opened)
                _exit(12);
            if (readItems(db).count(7) != 1)
                _exit(13);
            insertItem(db, code, "nobody", 2.5);
            db.commit();
            db.close();
        });
        return waitFor(child);
    };
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string file = dir.file("shop.zor");
    ASSERT_NO_FATAL_FAILURE(storeOneItem(file));
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);

    // The first account has the file open.
    {
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        const int status = asNobody(file, 8, false);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(readItems(db).count(8), 1u);
        db.close();
    }
    removeObjects(file);

    // A start-up object an older build made for the first account alone, never removed.
    {
        const int fd = shm_open(objectName(file, "in").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchmod(fd, 0600), 0);
        ::close(fd);
        const int status = asNobody(file, 9, false);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        EXPECT_EQ(readItems(db).count(9), 1u);
        db.close();
    }
    removeObjects(file);

    // A file the other account may only read.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    {
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", file.c_str()));
        const int status = asNobody(file, 10, true);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        db.close();
    }
    removeObjects(file);
}
