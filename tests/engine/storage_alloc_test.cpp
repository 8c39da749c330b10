/*
 * Tests the storage allocator of a memory-mapped database file. It covers 16-byte quanta tracked
 * in bitmap pages, page alignment of whole-page objects, reuse of freed ids and space,
 * copy-on-write of records the committed state still sees, resizing, file and index growth, a
 * failing disk and rejection of bad ids. Each fixture test opens a fresh file in a temporary
 * directory. Most tests end by expecting dbCheckDatabase to report no problems. FullDiskOps
 * forwards each file operation to the system ones, but a test can make growing the file fail.
 */
#include "engine/db_check.h"
#include "engine/db_header.h"
#include "engine/file_ops.h"
#include "storage_test_database.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Appends a newline after each problem, so an empty list gives "" and a failed comparison prints
// every finding at once.
std::string joined(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& p : problems)
        text += p + "\n";
    return text;
}

// Maps a byte offset to its bit in the working bitmap: one bit per 16-byte quantum, 32768 bits per
// 4096-byte page, and pages counted from index slot 2. For example, pos 1,048,592 gives q 65,537,
// which is page slot 4, bit 1 of byte 0.
bool quantumMarked(StorageTestDatabase& db, uint64_t pos)
{
    const uint64_t q = pos / 16;
    const uint8_t* page = db.workingBitmapPage(uint32_t(2 + q / 32768));
    const uint32_t bit = uint32_t(q % 32768);
    return (page[bit / 8] >> (bit % 8)) & 1;
}

// The real file system, except that growing the file can be made to fail as on a full disk.
class FullDiskOps : public dbFileOps
{
public:
    int open(const char* path, bool readOnly, bool create, int& handle) override
    {
        return real().open(path, readOnly, create, handle);
    }
    int size(int handle, uint64_t& bytes) override { return real().size(handle, bytes); }
    // While full is set, every reserve fails with ENOSPC and the real file is left untouched.
    int reserve(int handle, uint64_t bytes) override { return full ? ENOSPC : real().reserve(handle, bytes); }
    int map(int handle, void* address, size_t length, uint64_t offset, bool readOnly) override
    {
        return real().map(handle, address, length, offset, readOnly);
    }
    int flush(int handle, void* address, size_t length) override { return real().flush(handle, address, length); }
    int flushRanges(int handle, char* base, const dbFlushRange* ranges, size_t count) override
    {
        return real().flushRanges(handle, base, ranges, count);
    }
    int unmap(void* address, size_t length) override { return real().unmap(address, length); }
    int close(int handle) override { return real().close(handle); }

    // Toggled by the test between opening the file and the allocation that must fail.
    bool full = false;

private:
    // The shared system operations that every override forwards to.
    static dbFileOps& real() { return dbSystemFileOps(); }
};

class StorageAllocTest : public testing::Test
{
protected:
    // An ASSERT here stops the test before its body runs on an unopened database.
    void SetUp() override { ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str())); }

    TempDir dir;
    StorageTestDatabase db;
};

TEST_F(StorageAllocTest, SmallObjectsTakeWholeQuanta)
{
    const offs_t a = db.allocate(20);
    const offs_t b = db.allocate(20);
    EXPECT_EQ(a % 16, 0u);
    // 20 bytes round up to two quanta, so the next object starts 32 bytes later.
    EXPECT_EQ(b, a + 32); // 20 bytes take 32
    EXPECT_TRUE(quantumMarked(db, a));
    EXPECT_TRUE(quantumMarked(db, a + 16));
    // b's second quantum is marked but the one after it is not, so b takes exactly two quanta.
    EXPECT_TRUE(quantumMarked(db, b + 16));
    EXPECT_FALSE(quantumMarked(db, b + 32));
}

TEST_F(StorageAllocTest, WholePagesStayPageAligned)
{
    db.allocate(20);
    const offs_t page = db.allocate(4096);
    db.allocate(48);
    const offs_t twoPages = db.allocate(8192);
    const offs_t small = db.allocate(100);
    EXPECT_EQ(page % 4096, 0u);
    EXPECT_EQ(twoPages % 4096, 0u);
    EXPECT_NE(small % 4096, 0u); // small objects fill the gaps the pages left
}

TEST_F(StorageAllocTest, FreedIdsComeBackLastFreedFirst)
{
    const oid_t a = db.createObject(dbHashItemObject);
    const oid_t b = db.createObject(dbHashItemObject);
    const oid_t c = db.createObject(dbHashItemObject);
    EXPECT_EQ(a, 8194u);
    EXPECT_EQ(c, 8196u);
    db.freeObject(a);
    db.freeObject(b);
    // Freed ids form a stack: b, freed last, comes back first, then a, and only then is a fresh id
    // taken after c.
    EXPECT_EQ(db.allocateId(), b);
    EXPECT_EQ(db.allocateId(), a);
    EXPECT_EQ(db.allocateId(), c + 1);
    // The three ids c+2, c+3 and c+4 are handed out together, so the next single id is c+5.
    EXPECT_EQ(db.allocateId(3), c + 2); // several ids never come from the free list
    EXPECT_EQ(db.allocateId(), c + 5);
}

TEST_F(StorageAllocTest, ConsecutiveIdsGetPagesOfTheirOwn)
{
    const oid_t first = db.allocateId(3);
    for (oid_t id = first; id < first + 3; ++id)
        db.setObjectEntry(id, db.allocate(4096), dbPageObject);
    for (oid_t id = first; id < first + 3; ++id) {
        // The low three bits of an index entry hold the object kind, here 1 beside a page-aligned
        // offset.
        EXPECT_EQ(db.indexEntry(id) % 4096, 1u);
        std::memset(db.getWritableObject(id), int(id), 4096);
    }
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
    // An offset equal to the mapped size lies wholly past the file and is refused.
    EXPECT_THROW(db.setObjectEntry(first, offs_t(db.getMappedSize()), dbPageObject), dbException);
    EXPECT_THROW(db.setObjectEntry(2, db.allocate(4096), dbPageObject), dbException); // a bitmap slot
}

TEST_F(StorageAllocTest, FreedSpaceIsReused)
{
    const offs_t a = db.allocate(200);
    db.allocate(200);
    db.deallocate(a, 200);
    EXPECT_FALSE(quantumMarked(db, a));
    // 150 bytes round to 160, which fits in the 208 bytes (13 quanta) that the freed 200-byte
    // object left.
    EXPECT_EQ(db.allocate(150), a); // the scan went back to the freed space
}

TEST_F(StorageAllocTest, SharedObjectsAreCopiedAndTheirSpaceHeld)
{
    // Record 1 starts out shared with the committed state, so asking to write it must move it.
    const offs_t before = db.indexEntry(1);
    dbRecord* rec = db.getWritableRecord(1);
    const offs_t after = db.indexEntry(1);
    EXPECT_NE(after, before);
    EXPECT_EQ(db.committedIndexCopy()[1], before); // the committed state still sees the old record
    EXPECT_EQ(reinterpret_cast<char*>(rec), db.getBase() + after);
    // Only the 12-byte record header, since nothing has been stored in it yet.
    EXPECT_EQ(rec->size, 12u);
    EXPECT_TRUE(quantumMarked(db, before));  // held until commit
    EXPECT_EQ(db.getWritableRecord(1), rec); // a copy of this transaction changes in place
    // The bitmap pages that changed were copied too; the committed ones are as they were.
    EXPECT_NE(db.workingIndexCopy()[3], db.committedIndexCopy()[3]);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
}

TEST_F(StorageAllocTest, ResizeKeepsTheLinksAndMovesOnlyWhenNeeded)
{
    const oid_t id = db.newRecord(40);
    db.getRow(id)->next = 77;
    db.getRow(id)->prev = 66;
    const offs_t pos = db.indexEntry(id);
    // Asking for the same size returns the record where it already was.
    EXPECT_EQ(reinterpret_cast<char*>(db.resizeRecord(id, 40)), db.getBase() + pos);
    dbRecord* grown = db.resizeRecord(id, 5000);
    EXPECT_NE(db.indexEntry(id), pos);
    EXPECT_EQ(grown->size, 5000u);
    EXPECT_EQ(grown->next, 77u);
    EXPECT_EQ(grown->prev, 66u);
    EXPECT_FALSE(quantumMarked(db, pos)); // made in this transaction: freed at once
    dbRecord* meta = db.resizeRecord(1, 100);
    EXPECT_EQ(meta->size, 100u);
    // The old record 1 still belongs to the committed state, so its space stays marked until
    // commit.
    EXPECT_TRUE(quantumMarked(db, db.committedIndexCopy()[1]));
    // Record 1 that is neither the bare record of a storage layout nor the Metatable is the checker's one finding.
    EXPECT_EQ(joined(dbCheckDatabase(db)), "working: record 1 holds 100 bytes but is no Metatable\n");
}

TEST_F(StorageAllocTest, GrowthKeepsPointersAndPutsNewPagesAfterTheObject)
{
    const uint32_t oldSize = db.getHeader()->fileSize;
    const oid_t early = db.newRecord(64, 0x5A);
    dbRecord* earlyRec = db.getRow(early);
    // Nothing of 3 MB fits in a 1 MB file: the file grows and new bitmap pages follow the object.
    const offs_t big = db.indexEntry(db.newRecord(3 << 20));
    EXPECT_GE(db.getHeader()->fileSize, 2 * oldSize);
    EXPECT_EQ(db.getHeader()->fileSize, db.getMappedSize());
    const uint32_t* idx = db.workingIndexCopy();
    EXPECT_EQ(idx[4] & 7u, 1u);
    // The first new bitmap page sits at the next page boundary after the object. An object ending
    // at 4,198,416, for instance, puts it at 4,202,496.
    EXPECT_EQ(idx[4] & ~7u, (big + (3u << 20) + 4095) / 4096 * 4096);
    EXPECT_EQ(idx[5] & ~7u, (idx[4] & ~7u) + 4096);
    // The pointer taken before growth still equals a fresh lookup, so growth did not move the
    // mapping.
    EXPECT_EQ(earlyRec, db.getRow(early));
    // Byte 63 of the 64-byte record, 51 bytes past the 12-byte header, still holds the fill value.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(earlyRec + 1)[63 - 12], 0x5A);
    // An update that began before the growth finishes through its old pointer.
    reinterpret_cast<uint8_t*>(earlyRec + 1)[0] = 0xA5;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(db.getRow(early) + 1)[0], 0xA5);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
}

TEST_F(StorageAllocTest, ManySmallExtensions)
{
    std::vector<std::pair<oid_t, dbRecord*>> records;
    for (int i = 0; i < 3000; ++i) {
        const oid_t id = db.newRecord(4000 + i % 97, uint8_t(i));
        records.emplace_back(id, db.getRow(id));
    }
    // 3000 records of about 4 KB each force many separate growths of the file.
    EXPECT_GT(db.getHeader()->fileSize, 8u << 20);
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i].second, db.getRow(records[i].first));
        // Byte 12 is the first byte after the header, which holds each record's fill value.
        ASSERT_EQ(reinterpret_cast<uint8_t*>(records[i].second)[12], uint8_t(i));
    }
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
}

TEST(StorageIndexGrowthTest, WorkingIndexGrowsAndMoves)
{
    TempDir dir;
    StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 4 << 20, 0); // 9,216 entries
    ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str()));
    const offs_t oldOffset = db.getHeader()->roots[1].indexOffset;
    std::vector<oid_t> ids;
    for (int i = 0; i < 5000; ++i)
        ids.push_back(db.createObject(dbHashItemObject));
    const dbRoot& working = db.getHeader()->roots[1];
    EXPECT_NE(working.indexOffset, oldOffset);
    // The index doubles from 9,216 entries to 18,432 once 5000 new ids overflow it.
    EXPECT_EQ(working.indexCapacity, 18432u);
    // The committed root's index becomes the shadow of the moved working index.
    EXPECT_EQ(working.shadowIndexOffset, db.getHeader()->roots[0].indexOffset);
    EXPECT_EQ(db.getWorkingIndexUsed(), 8194u + 5000);
    for (oid_t id : ids)
        ASSERT_EQ(db.indexEntry(id) & 7u, 5u);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
}

TEST(StorageExtendTest, AFullDiskIsReportedAndChangesNothing)
{
    TempDir dir;
    FullDiskOps ops;
    StorageTestDatabase db;
    ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str(), &ops));
    const uint32_t size = db.getHeader()->fileSize;
    ops.full = true;
    try {
        db.allocate(2 << 20);
        FAIL() << "no exception";
    } catch (const dbException& e) {
        // The engine reports code 5 and carries the system error as its argument.
        EXPECT_EQ(e.getErrCode(), 5);
        EXPECT_STREQ(e.getMsg(), "Failed to extend file");
        EXPECT_EQ(e.getArg(), ENOSPC);
    }
    EXPECT_EQ(db.getHeader()->fileSize, size);
    // The failed allocation leaves no pending state behind, so the file and bitmap stay
    // consistent.
    EXPECT_EQ(db.getPendingAllocationCount(), 0u);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
    ops.full = false;
    // Once the disk has room again, the same size succeeds.
    EXPECT_EQ(db.getRow(db.newRecord(2 << 20))->size, 2u << 20);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
}

struct BadIdCase
{
    // Label passed to SCOPED_TRACE, so a failure names its case.
    const char* what;
    oid_t id;
};

TEST_F(StorageAllocTest, BadIdsRaiseTheEngineCheck)
{
    const oid_t freed = db.newRecord(30);
    db.freeObject(freed);
    const oid_t item = db.createObject(dbHashItemObject);
    const oid_t outside = db.newRecord(30);
    // Points the entry 16 bytes before the mapped end, where a 30-byte record cannot fit.
    db.workingIndexCopy()[outside] = uint32_t(db.getMappedSize()) - 16; // damaged: past the end
    const oid_t huge = db.newRecord(30);
    db.getRow(huge)->size = 0x7FFFFFF0; // damaged: runs past the end
    const BadIdCase cases[] = {
        {"null", 0},
        {"bitmap page", 2},
        {"free", freed},
        {"hash item", item},
        {"outside", outside},
        {"size past the end", huge},
        {"beyond the index", db.getWorkingIndexUsed()},
        {"far beyond", 0xFFFFFFF0},
    };
    for (const BadIdCase& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            db.getRow(c.id);
            ADD_FAILURE() << "no exception";
        } catch (const dbException& e) {
            // Each bad id is rejected by getRow with engine code 0.
            EXPECT_EQ(e.getErrCode(), 0);
        }
        EXPECT_THROW(db.getWritableRecord(c.id), dbException);
    }
    // getObject also checks the kind: a hash item asked for as a T-tree node is refused, while the
    // right kind is returned.
    EXPECT_THROW(db.getObject(item, dbTtreeNodeObject), dbException);
    EXPECT_NE(db.getObject(item, dbHashItemObject), nullptr);
}

} // namespace
