/*
 * Drives dbMappedFile through opening, writing, growing and flushing, checking each result against
 * what a later open of the same file sees. Tests on a real file in a temporary directory check the
 * bytes that reach the disk. The others hand the constructor a FaultyFileOps, which can fail the
 * nth operation, report a full disk, count operations, or crash and drop writes not yet flushed.
 * After a crash the file is opened again through the same FaultyFileOps with initial size 0, which
 * keeps the file's length, so what it shows is what survived.
 */
#include "engine/file_ops.h"
#include "engine/mapped_file.h"
#include "support/faulty_file_ops.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

// A file that stat cannot find reads as length 0, which lets the read-only test show that no file
// was made.
uint64_t fileLength(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

bool allZero(const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

} // namespace

TEST(MappedFileTest, MissingFileOpenedForWritingIsCreatedZeroFilled)
{
    TempDir dir;
    dbMappedFile file;
    // The second argument false opens for writing, so the missing file is created at the 1 MiB
    // given.
    ASSERT_EQ(file.open(dir.file("a.zor").c_str(), false, 1 << 20), 0);
    EXPECT_EQ(file.getSize(), size_t(1) << 20);
    EXPECT_TRUE(allZero(file.getBase(), file.getSize()));
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(fileLength(dir.file("a.zor")), uint64_t(1) << 20);
}

// A write to the file shows in the mapping at once, as another process's mapping would show it, reaches the disk
// with the next flush, and is refused outside the mapped file or on a file opened read-only.
TEST(MappedFileTest, WritesToTheFileShowInTheMappingAndPersist)
{
    TempDir dir;
    const std::string path = dir.file("w.zor");
    dbMappedFile file;
    ASSERT_EQ(file.open(path.c_str(), false, 3 * 4096), 0);
    std::strcpy(file.getBase() + 10, "through the mapping");
    const char text[] = "to the file";
    // The write starts 4 bytes before the end of the first page, and its 12 bytes, terminator
    // included, run 8 bytes into the second.
    ASSERT_EQ(file.write(4096 - 4, text, sizeof text), 0); // across a page boundary
    EXPECT_STREQ(file.getBase() + 4096 - 4, "to the file");
    EXPECT_STREQ(file.getBase() + 10, "through the mapping");
    // Three bytes from 2 before the end overrun it by 1, and the next write starts past the end;
    // both are refused with EINVAL.
    EXPECT_EQ(file.write(3 * 4096 - 2, text, 3), EINVAL);
    EXPECT_EQ(file.write(3 * 4096 + 1, text, 1), EINVAL);
    ASSERT_EQ(file.flush(), 0);
    ASSERT_EQ(file.close(), 0);

    dbMappedFile again;
    // Read-only with initial size 0 keeps the file's own length.
    ASSERT_EQ(again.open(path.c_str(), true, 0), 0);
    EXPECT_STREQ(again.getBase() + 4096 - 4, "to the file");
    EXPECT_STREQ(again.getBase() + 10, "through the mapping");
    EXPECT_EQ(again.write(0, text, 1), EBADF);
    // The refused write leaves byte 0 as the zero it was created with.
    EXPECT_EQ(again.getBase()[0], 0);
}

TEST(MappedFileTest, EmptyExistingFileGetsTheInitialSize)
{
    TempDir dir;
    // Creates a zero-length file, so open must grow an existing file to the initial size, not only
    // a new one.
    std::ofstream(dir.file("e.zor")).close();
    dbMappedFile file;
    ASSERT_EQ(file.open(dir.file("e.zor").c_str(), false, 65536), 0);
    EXPECT_EQ(file.getSize(), 65536u);
    EXPECT_TRUE(allZero(file.getBase(), file.getSize()));
}

TEST(MappedFileTest, MissingFileOpenedReadOnlyIsNotFound)
{
    TempDir dir;
    dbMappedFile file;
    EXPECT_EQ(file.open(dir.file("missing.zor").c_str(), true, 0), ENOENT);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(fileLength(dir.file("missing.zor")), 0u);
}

TEST(MappedFileTest, GrowsInsideItsWindowAndEarlierPointersStayValid)
{
    TempDir dir;
    const std::string path = dir.file("grow.zor");
    dbMappedFile file;
    ASSERT_EQ(file.open(path.c_str(), false, 4096), 0);
    char* base = file.getBase();
    char* early = base + 100;
    std::strcpy(early, "written before growth");
    // Doubles from 8192 to 64 MiB in 14 steps with the base never moving. The zero check covers
    // exactly the new upper half; the 'z' of the step before sits at size / 2 - 1, just below it.
    for (size_t size = 8192; size <= (size_t(64) << 20); size *= 2) {
        ASSERT_EQ(file.setSize(size), 0);
        ASSERT_EQ(file.getBase(), base);
        EXPECT_TRUE(allZero(base + size / 2, size / 2)) << "new tail of " << size << " not zero";
        base[size - 1] = 'z'; // the new tail is writable
    }
    // Writes at offset 130 through the pointer taken before any growth.
    std::strcpy(early + 30, "and after"); // the old pointer still writes the file
    ASSERT_EQ(file.flush(), 0);
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(fileLength(path), uint64_t(64) << 20);

    dbMappedFile again;
    ASSERT_EQ(again.open(path.c_str(), true, 0), 0);
    EXPECT_STREQ(again.getBase() + 100, "written before growth");
    EXPECT_STREQ(again.getBase() + 130, "and after");
    // The 'z' written at the last step marks the final end.
    EXPECT_EQ(again.getBase()[(size_t(64) << 20) - 1], 'z');
}

TEST(MappedFileTest, SecondMappingSeesGrowthMadeThroughTheFirst)
{
    // Another process that grew the file: the second mapping maps the new tail when told the new size.
    TempDir dir;
    const std::string path = dir.file("two.zor");
    // Two mappings of one file stand for two processes; b sees the tail that a added only after b
    // itself is told the new size.
    dbMappedFile a, b;
    ASSERT_EQ(a.open(path.c_str(), false, 4096), 0);
    ASSERT_EQ(b.open(path.c_str(), false, 4096), 0);
    ASSERT_EQ(a.setSize(1 << 20), 0);
    a.getBase()[(1 << 20) - 10] = 'q';
    ASSERT_EQ(b.setSize(1 << 20), 0);
    EXPECT_EQ(b.getBase()[(1 << 20) - 10], 'q');
}

TEST(MappedFileTest, ErrorTextNamesTheError)
{
    char buffer[64];
    EXPECT_STREQ(dbMappedFile::errorText(ENOENT, buffer, sizeof buffer), "No such file or directory");
    EXPECT_STREQ(dbMappedFile::errorText(123456, buffer, sizeof buffer), "unknown error code 123456");
    char tiny[8];
    // In an 8-byte buffer the message is cut to its first 7 characters and the terminator.
    EXPECT_STREQ(dbMappedFile::errorText(123456, tiny, sizeof tiny), "unknown");
}

TEST(MappedFileTest, FaultySeamFailsTheNthOperation)
{
    // Each failure point during open leaves the file closed and reports the error.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "failing operation #" << n);
        FaultyFileOps disk;
        dbMappedFile file(&disk);
        disk.failOperation(n);
        const int rc = file.open("db.zor", false, 8192);
        if (!disk.faultFired()) {
            EXPECT_EQ(rc, 0);
            break;
        }
        EXPECT_NE(rc, 0);
        EXPECT_FALSE(file.isOpen());
    }
}

TEST(MappedFileTest, FullDiskIsReportedWhenGrowing)
{
    FaultyFileOps disk;
    dbMappedFile file(&disk);
    ASSERT_EQ(file.open("db.zor", false, 8192), 0);
    disk.setDiskFull(true);
    EXPECT_EQ(file.setSize(1 << 20), ENOSPC);
    // A refused grow leaves the size where it was, and the same grow succeeds once space returns.
    EXPECT_EQ(file.getSize(), 8192u); // nothing half-grown
    disk.setDiskFull(false);
    EXPECT_EQ(file.setSize(1 << 20), 0);
}

TEST(MappedFileTest, CrashKeepsOnlyFlushedWrites)
{
    FaultyFileOps disk;
    {
        dbMappedFile file(&disk);
        ASSERT_EQ(file.open("db.zor", false, 16384), 0);
        std::strcpy(file.getBase(), "synced");
        ASSERT_EQ(file.flush(), 0);
        std::strcpy(file.getBase(), "lost!!");
        std::strcpy(file.getBase() + 8192, "lost too");
        // Crashes while the file is still open; the block then destroys it, and the reopen below
        // sees only what the earlier flush wrote.
        disk.crash();
    }
    dbMappedFile file(&disk);
    ASSERT_EQ(file.open("db.zor", false, 0), 0);
    EXPECT_STREQ(file.getBase(), "synced");
    // Offset 8192 was never flushed, so it reads as zeros.
    EXPECT_TRUE(allZero(file.getBase() + 8192, 16));
}

TEST(MappedFileTest, CrashMayKeepSomeUnflushedPages)
{
    // The kernel may write any dirty page back before the power goes: with keepFraction 1 all of them are.
    FaultyFileOps disk;
    {
        dbMappedFile file(&disk);
        ASSERT_EQ(file.open("db.zor", false, 16384), 0);
        ASSERT_EQ(file.flush(), 0);
        std::strcpy(file.getBase() + 4096, "written back");
        // keepFraction 1.0 writes back every dirty page, so the unflushed text survives.
        disk.crash(1.0);
    }
    dbMappedFile file(&disk);
    ASSERT_EQ(file.open("db.zor", false, 0), 0);
    EXPECT_STREQ(file.getBase() + 4096, "written back");
}

TEST(MappedFileTest, RangesAreWrittenInOneOperationAndOnlyThey)
{
    FaultyFileOps disk;
    {
        dbMappedFile file(&disk);
        ASSERT_EQ(file.open("db.zor", false, 16384), 0);
        ASSERT_EQ(file.setSize(32768), 0); // a second mapping from 16384 on
        ASSERT_EQ(file.flush(), 0);
        char* base = file.getBase();
        // The offsets fall in pages 0, 1, 3, 4 (20000 lies in 16384 to 20479), 6 and 7. The ranges
        // cover page 0, pages 3 to 5 (12288 bytes from 12288) and 8192 bytes from 28672, cut to
        // page 7 at the end, so only pages 1 and 6 are lost in the crash.
        const size_t written[] = {0, 4096, 12288, 20000, 24576, 28672};
        for (size_t at : written)
            std::strcpy(base + at, ("at " + std::to_string(at)).c_str());
        // Pages 3 to 5 cross into the second mapping; the last range runs past the end and is cut there.
        const dbFlushRange ranges[] = {{0, 4096}, {12288, 12288}, {28672, 8192}};
        const int before = disk.operationCount();
        ASSERT_EQ(file.flushRanges(ranges, 3), 0);
        // All three ranges, across both mappings, must cost a single operation.
        EXPECT_EQ(disk.operationCount(), before + 1);
        disk.crash();
    }
    dbMappedFile file(&disk);
    ASSERT_EQ(file.open("db.zor", false, 0), 0);
    // The range that ran past the end did not grow the file.
    ASSERT_EQ(file.getSize(), 32768u);
    const char* base = file.getBase();
    EXPECT_STREQ(base, "at 0");
    EXPECT_TRUE(allZero(base + 4096, 8)) << "page 1 lay outside every range";
    EXPECT_STREQ(base + 12288, "at 12288");
    EXPECT_STREQ(base + 20000, "at 20000");
    EXPECT_TRUE(allZero(base + 24576, 8)) << "page 6 lay outside every range";
    EXPECT_STREQ(base + 28672, "at 28672");
}

TEST(MappedFileTest, RangesReachTheRealFile)
{
    TempDir dir;
    const std::string path = dir.file("db.zor");
    {
        dbMappedFile file;
        ASSERT_EQ(file.open(path.c_str(), false, 16384), 0);
        std::strcpy(file.getBase() + 8192, "ranged");
        const dbFlushRange range{8192, 4096};
        ASSERT_EQ(file.flushRanges(&range, 1), 0);
        ASSERT_EQ(file.close(), 0);
    }
    // The file is read back through a stream rather than a mapping, so the bytes are those on
    // disk.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 16384u);
    EXPECT_STREQ(bytes.c_str() + 8192, "ranged");
}

TEST(MappedFileTest, RangeFlushWritesOnlyThatRange)
{
    FaultyFileOps disk;
    {
        dbMappedFile file(&disk);
        ASSERT_EQ(file.open("db.zor", false, 16384), 0);
        ASSERT_EQ(file.flush(), 0);
        std::strcpy(file.getBase() + 10, "header");
        std::strcpy(file.getBase() + 8200, "body");
        // Flushes only bytes 0 to 99, which hold "header" at 10 but not "body" at 8200.
        ASSERT_EQ(file.flush(0, 100), 0);
        disk.crash();
    }
    dbMappedFile file(&disk);
    ASSERT_EQ(file.open("db.zor", false, 0), 0);
    EXPECT_STREQ(file.getBase() + 10, "header");
    EXPECT_TRUE(allZero(file.getBase() + 8200, 8));
}
