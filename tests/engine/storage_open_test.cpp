/*
 * Checks how opening reacts to damaged or half-made database files, and to files and folders the
 * process may not write. SetUp makes a fresh database file and keeps its bytes as `clean`; each
 * test changes a copy with poke at fixed offsets, writes it over the file and opens it again. A
 * damaged file must be refused with exactly one error of code 4, its expected message and
 * refusedContents set, and its bytes left unchanged. An interrupted first layout is laid out
 * again, a dirty file is rebuilt from its committed copy, and a permission failure is told apart
 * from bad contents.
 */
#include "engine/db_check.h"
#include "engine/db_header.h"
#include "file_image.h"
#include "storage_test_database.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Offsets in the file of the system configuration.
constexpr size_t kRoot0 = offsetof(dbHeader, roots);
// The header holds the two roots back to back, so root 1 starts one dbRoot after root 0.
constexpr size_t kRoot1 = kRoot0 + sizeof(dbRoot);
// File offsets of the two index copies in the file SetUp makes. The 262144 bytes between them hold
// 65536 entries of four bytes, which the 70000 of "more ids used than room" exceeds.
constexpr size_t kCopy0 = 4096;
constexpr size_t kCopy1 = 266240;

// Each id has one four-byte entry, so entry(kCopy1, 3) is 266240 + 12 = 266252.
size_t entry(size_t copy, uint32_t id)
{
    return copy + 4 * size_t(id);
}

// Writes both copies so that the copies still agree; "clean copies differ" shows that changing
// only one is itself a fault.
void bothCopies(std::string& image, uint32_t id, uint32_t value)
{
    poke(image, entry(kCopy0, id), value);
    poke(image, entry(kCopy1, id), value);
}

// Same for the two roots, since roots that disagree are refused on their own ("clean roots
// disagree").
void bothRoots(std::string& image, size_t field, uint32_t value)
{
    poke(image, kRoot0 + field, value);
    poke(image, kRoot1 + field, value);
}

// One case: a label for the trace, the one error message expected, and the change made to a copy
// of the clean image.
struct OpenDamage
{
    const char* what;
    const char* message;
    std::function<void(std::string&)> apply;
};

const char* const kUnknown = "Database file has unknown format";
const char* const kBadIndex = "Database file was corrupted: invalid object index";
const char* const kBadBitmap = "Database file was corrupted: invalid space bitmap";
const char* const kBadSize = "Database file was corrupted: file size in header differs from actual file size";

// Each case is applied to a fresh copy of the clean image, so no case sees another's damage.
const OpenDamage kOpenDamages[] = {
    {"a text file", kUnknown, [](std::string& f) { f = std::string(5000, 'x'); }},
    {"ten bytes", kUnknown, [](std::string& f) { f = "0123456789"; }},
    {"another version", kUnknown, [](std::string& f) { poke(f, offsetof(dbHeader, versionMinor), 87); }},
    {"zeros but one byte", kUnknown, [](std::string& f) { f = std::string(8192, '\0').append("x"); }},
    {"current root 2", "Database file was corrupted: invalid root index",
     [](std::string& f) { poke(f, offsetof(dbHeader, currentRoot), 2); }},
    {"header size wrong", kBadSize, [](std::string& f) { poke(f, 0, 2u << 20); }},
    {"truncated clean file", kBadSize, [](std::string& f) { f.resize(600000); }},
    {"truncated dirty file", kBadBitmap,
     [](std::string& f) {
         // Cut to a length short of its header's file size, like the clean cut to 600000, yet with
         // dirty set the expected message is the bitmap one and not kBadSize.
         f.resize(530000);
         poke(f, offsetof(dbHeader, dirty), 1);
     }},
    {"dirty file cut to its header", kBadIndex,
     [](std::string& f) {
         // Only the header page is left, so both index copies lie past the end.
         f.resize(4096);
         poke(f, offsetof(dbHeader, dirty), 1);
     }},
    {"index beyond the end", kBadIndex,
     [](std::string& f) { poke(f, kRoot0 + offsetof(dbRoot, indexOffset), 1u << 30); }},
    {"index in the header page", kBadIndex,
     [](std::string& f) { poke(f, kRoot0 + offsetof(dbRoot, indexOffset), 16); }},
    {"huge capacity", kBadIndex, [](std::string& f) { poke(f, kRoot0 + offsetof(dbRoot, indexCapacity), 0x40000000); }},
    {"copies overlap", kBadIndex,
     [](std::string& f) { poke(f, kRoot0 + offsetof(dbRoot, shadowIndexOffset), kCopy0 + 4096); }},
    {"more ids used than room", kBadIndex, [](std::string& f) { bothRoots(f, offsetof(dbRoot, indexUsed), 70000); }},
    {"free list head beyond", kBadIndex, [](std::string& f) { bothRoots(f, offsetof(dbRoot, freeListHead), 9000); }},
    {"id 0 live", kBadIndex, [](std::string& f) { bothCopies(f, 0, 536576); }},
    {"Metatable outside", kBadIndex, [](std::string& f) { bothCopies(f, 1, 1u << 20); }},
    {"Metatable free", kBadIndex, [](std::string& f) { bothCopies(f, 1, 0x80000000u); }},
    {"Metatable size past the end", kBadIndex, [](std::string& f) { poke(f, 536576, 0x7FFFFFF0); }},
    {"Metatable size below its header", kBadIndex, [](std::string& f) { poke(f, 536576, 4); }},
    {"bitmap page outside", kBadBitmap, [](std::string& f) { bothCopies(f, 3, (8u << 20) + 1); }},
    {"bitmap page misaligned", kBadBitmap, [](std::string& f) { bothCopies(f, 3, 532480 + 16 + 1); }},
    {"bitmap page of another kind", kBadBitmap, [](std::string& f) { bothCopies(f, 3, 532480 + 4); }},
    {"no bitmap page", kBadBitmap, [](std::string& f) { bothCopies(f, 2, 0x80000000u); }},
    {"bitmap page after a free slot", kBadBitmap, [](std::string& f) { bothCopies(f, 9, 532480 + 1); }},
    {"object outside the file", kBadIndex,
     [](std::string& f) {
         // The clean file uses ids 0 to 8193 (working used count 8194), so raising the count to
         // 8195 makes 8194 the one new entry, which the next line damages.
         bothRoots(f, offsetof(dbRoot, indexUsed), 8195);
         bothCopies(f, 8194, (1u << 20) - 8);
     }},
    {"object of kind 7", kBadIndex,
     [](std::string& f) {
         bothRoots(f, offsetof(dbRoot, indexUsed), 8195);
         bothCopies(f, 8194, 536576 + 7);
     }},
    {"free list cycle", kBadIndex,
     [](std::string& f) {
         // Two free entries that name each other, starting from the head 8194, so following the
         // list never ends.
         bothRoots(f, offsetof(dbRoot, indexUsed), 8196);
         bothRoots(f, offsetof(dbRoot, freeListHead), 8194);
         bothCopies(f, 8194, 0x80000000u | 8195);
         bothCopies(f, 8195, 0x80000000u | 8194);
     }},
    {"free list into a live id", kBadIndex,
     [](std::string& f) {
         // The free list starts at 8194, whose link leads to 8195, an entry holding the same value
         // as entry 1 in the clean file, so the list reaches an id in use.
         bothRoots(f, offsetof(dbRoot, indexUsed), 8196);
         bothRoots(f, offsetof(dbRoot, freeListHead), 8194);
         bothCopies(f, 8194, 0x80000000u | 8195);
         bothCopies(f, 8195, 536576);
     }},
    {"free entry names a reserved id", kBadIndex,
     [](std::string& f) {
         // The only free entry links to id 5, which the case name calls reserved.
         bothRoots(f, offsetof(dbRoot, indexUsed), 8195);
         bothRoots(f, offsetof(dbRoot, freeListHead), 8194);
         bothCopies(f, 8194, 0x80000000u | 5);
     }},
    {"clean roots disagree", kBadIndex, [](std::string& f) { poke(f, kRoot1 + offsetof(dbRoot, freeListHead), 8000); }},
    {"clean copies differ", kBadIndex, [](std::string& f) { poke(f, entry(kCopy1, 1), 536576 + 16); }},
    {"dirty file, committed copy damaged", kBadIndex,
     [](std::string& f) {
         // Only the copy at kCopy0 is damaged; ADirtyFileIsRecovered damages the one at kCopy1 and
         // still opens, so here recovery has no good copy to rebuild from.
         poke(f, offsetof(dbHeader, dirty), 1);
         poke(f, entry(kCopy0, 1), 0x7FFFFFF0);
     }},
};

class StorageOpenTest : public testing::Test
{
protected:
    // Lays out a new database through openFile, then keeps its bytes. The size and entry 1 checked
    // here are what the fixed offsets above rely on, so a change of layout fails in SetUp before
    // any case.
    void SetUp() override
    {
        StorageTestDatabase db;
        ASSERT_TRUE(db.openFile(name.c_str()));
        db.closeFile();
        clean = readFile(name);
        ASSERT_EQ(clean.size(), 1u << 20);
        ASSERT_EQ(peek(clean, entry(kCopy0, 1)), 536576u);
    }

    // Members start in declaration order, so dir exists before name's initializer calls dir.file.
    TempDir dir;
    std::string name = dir.file("t.fdb");
    std::string clean;
};

TEST_F(StorageOpenTest, DamagedFilesAreRefused)
{
    // Each case writes its image over the file, then the open must fail with the one error and
    // message listed and leave the bytes on disk as written.
    for (const OpenDamage& d : kOpenDamages) {
        SCOPED_TRACE(d.what);
        std::string image = clean;
        d.apply(image);
        writeFile(name, image);
        StorageTestDatabase db;
        EXPECT_FALSE(db.openFile(name.c_str()));
        EXPECT_FALSE(db.isFileOpen());
        ASSERT_EQ(db.errors.size(), 1u);
        EXPECT_EQ(db.errors[0].code, 4);
        EXPECT_EQ(db.errors[0].message, d.message);
        EXPECT_TRUE(db.openFailure().refusedContents);
        EXPECT_EQ(readFile(name), image); // a refused file is left as it was
    }
}

TEST_F(StorageOpenTest, TheUndamagedFileOpens)
{
    StorageTestDatabase db;
    ASSERT_TRUE(db.openFile(name.c_str()));
    EXPECT_TRUE(db.errors.empty());
    EXPECT_TRUE(dbCheckDatabase(db).empty());
}

TEST_F(StorageOpenTest, AnInterruptedLayoutIsLaidOutAgain)
{
    // Files a first layout may have left behind: each must be laid out anew, with initialised set
    // and entry 1 back at its fresh value.
    const struct
    {
        const char* what;
        std::string image;
    } cases[] = {
        {"empty", ""},
        {"zeros", std::string(4096, '\0')},
        {"versions only",
         [this] {
             // Called at once to build the image from clean, so it needs this while the array is
             // initialised.
             std::string f = clean;
             poke(f, offsetof(dbHeader, initialised), 0);
             poke(f, entry(kCopy0, 1), 12345); // whatever the crash left
             return f;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(name, c.image);
        StorageTestDatabase db;
        ASSERT_TRUE(db.openFile(name.c_str()));
        EXPECT_EQ(db.getHeader()->initialised, 1u);
        EXPECT_EQ(db.indexEntry(1), 536576u);
        EXPECT_TRUE(dbCheckDatabase(db).empty());
    }
}

// A database that lost its first words (initialised among them) is damaged, not new: a root that has allocated
// past the reserved ids was never left by a first layout, so the file is refused and never laid out over.
TEST_F(StorageOpenTest, AFileWhoseRootsAllocatedIsNeverLaidOutAgain)
{
    // Unlike "versions only", root 0 also counts 7 ids past kFirstUserId as used.
    std::string image = clean;
    poke(image, offsetof(dbHeader, initialised), 0);
    poke(image, offsetof(dbHeader, roots) + offsetof(dbRoot, indexUsed), kFirstUserId + 7);
    writeFile(name, image);
    StorageTestDatabase db;
    EXPECT_FALSE(db.openFile(name.c_str()));
    EXPECT_TRUE(db.openFailure().refusedContents);
    EXPECT_EQ(readFile(name), image);
}

// A caller that can restore the file from elsewhere has it refused, untouched, rather than laid out as a new
// database; a missing file is still created.
TEST_F(StorageOpenTest, AnExistingFileWithoutADatabaseIsRefusedWhenOnlyAMissingOneMayBeLaidOut)
{
    // The same three images as in AnInterruptedLayoutIsLaidOutAgain, now refused because only a
    // missing file may be laid out.
    const struct
    {
        const char* what;
        std::string image;
    } cases[] = {
        {"empty", ""},
        {"zeros", std::string(4096, '\0')},
        {"versions only",
         [this] {
             std::string f = clean;
             poke(f, offsetof(dbHeader, initialised), 0);
             return f;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(name, c.image);
        StorageTestDatabase db;
        db.layOutMissingFileOnly(true);
        EXPECT_FALSE(db.openFile(name.c_str()));
        EXPECT_TRUE(db.openFailure().refusedContents);
        EXPECT_EQ(readFile(name), c.image);
    }
    // A path never written, so the file does not exist and is still created.
    const std::string missing = dir.file("missing.fdb");
    StorageTestDatabase db;
    db.layOutMissingFileOnly(true);
    ASSERT_TRUE(db.openFile(missing.c_str()));
    EXPECT_FALSE(db.openFailure().refusedContents);
    EXPECT_TRUE(dbCheckDatabase(db).empty());
}

TEST_F(StorageOpenTest, ADirtyFileIsRecovered)
{
    // The copy at kCopy1 and root 1 are garbled while dirty is set; the open must rebuild them
    // from the committed ones, so entry 1 and the working used count (8194) come back as in the
    // clean file.
    std::string image = clean;
    poke(image, offsetof(dbHeader, dirty), 1);
    poke(image, entry(kCopy1, 1), 0x7FFFFFF0); // the working copy is rebuilt
    poke(image, kRoot1 + offsetof(dbRoot, indexUsed), 123);
    writeFile(name, image);
    StorageTestDatabase db;
    ASSERT_TRUE(db.openFile(name.c_str()));
    EXPECT_EQ(db.indexEntry(1), 536576u);
    EXPECT_EQ(db.getWorkingIndexUsed(), 8194u);
    EXPECT_TRUE(dbCheckDatabase(db).empty());
}

// Runs body in a child process without the right to write the test's files (as nobody when the tests run as
// root, who may write anything); true when the child exits 0.
bool runUnprivileged(const std::function<bool()>& body)
{
    // The child reports through its exit status alone, since a gtest expectation failing in a
    // forked child never reaches the parent; hence body returns a bool.
    const pid_t pid = fork();
    if (pid == 0) {
        // 65534 is the id the comment above calls nobody; exit status 2 tells that dropping
        // privileges failed.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    // False when fork fails, the wait fails, the child ends by a signal or it exits with a status
    // other than 0.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(StorageOpenTest, AFileOrFolderThatMayNotBeWrittenIsReportedAsSuch)
{
    // Every process that opens a file, a reader too, shares a monitor block under /dev/shm: an unprivileged
    // reader needs it writable by all, as a real system's is (a bare bind mount of /dev leaves it to root).
    struct stat shm = {};
    if (stat("/dev/shm", &shm) != 0 || (shm.st_mode & S_IWOTH) == 0)
        GTEST_SKIP() << "/dev/shm is not writable by every user here";
    // With the folder read-only a new file cannot be made, and with the file read-only the
    // existing one cannot be opened for writing.
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0); // nobody may create files here, yet all may read
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    const std::string absent = dir.file("new.fdb");
    // The existing and the absent path must both fail as a permission error: the message, EACCES
    // as systemError and refusedContents unset tell it apart from a refused file.
    for (const std::string& path : {name, absent}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(runUnprivileged([&] {
            StorageTestDatabase db;
            const bool refused = !db.openFile(path.c_str()) && db.errors.size() == 1 && db.errors[0].code == 4 &&
                                 db.errors[0].message == path + ": permission denied" &&
                                 db.openFailure().systemError == EACCES && !db.openFailure().refusedContents;
            // Prints what was reported, since only the exit status reaches the parent.
            if (!refused)
                std::fprintf(stderr, "reported: %s\n", db.errors.empty() ? "nothing" : db.errors[0].message.c_str());
            return refused;
        }));
    }
    // A read-only open of the same file must still succeed and see entry 1 where the clean file
    // has it.
    EXPECT_TRUE(runUnprivileged([&] { // reading needs no more than read access
        StorageTestDatabase db(dbDatabase::dbReadOnly);
        return db.openFile(name.c_str()) && db.indexEntry(1) == 536576u;
    }));
    EXPECT_EQ(readFile(name), clean);
    // Deleting entries from a folder needs write permission on it, so this undoes the 0555 set
    // above.
    chmod(dir.path().c_str(), 0755);
}

} // namespace
