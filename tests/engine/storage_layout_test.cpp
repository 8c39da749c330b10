/*
 * Pins down the layout a new file gets and what survives closing and reopening it. A fresh file
 * holds a header, two equal index copies back to back from offset 4,096, the bitmap pages right
 * after the second copy, and then the Metatable as object 1. The tests read these offsets and flag
 * bits through the header and the committed index copy, and compare them with numbers worked out
 * from the constructor's sizes. The reopen tests show that a clean close clears the dirty flag, an
 * uncommitted change is dropped, and a read-only open throws on a write.
 */
#include "engine/db_check.h"
#include "engine/db_header.h"
#include "storage_test_database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

std::string joined(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& p : problems)
        text += p + "\n";
    return text;
}

TEST(StorageLayoutTest, NewFileForTheSystemConfiguration)
{
    TempDir dir;
    StorageTestDatabase db; // 1 MB, 4 MB quantum, 65,536 index entries
    ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str()));
    const dbHeader& h = *db.getHeader();
    EXPECT_EQ(h.fileSize, 1024u * 1024);
    EXPECT_EQ(h.currentRoot, 0u);
    EXPECT_EQ(h.initialised, 1u);
    EXPECT_EQ(h.versionMajor, 2u);
    EXPECT_EQ(h.versionMinor, 86u);
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        const dbRoot& root = h.roots[r];
        // The roots swap the two copies: 4,096 + 4 × 65,536 = 266,240 is where the second copy
        // starts.
        EXPECT_EQ(root.indexOffset, r == 0 ? 4096u : 266240u);
        EXPECT_EQ(root.shadowIndexOffset, r == 0 ? 266240u : 4096u);
        EXPECT_EQ(root.indexCapacity, 65536u);
        EXPECT_EQ(root.shadowIndexCapacity, 65536u);
        // Ids 0 to 8,193 are reserved: 0, the Metatable at 1, and bitmap slots 2 to 8,193. So the
        // first application id is 8,194.
        EXPECT_EQ(root.indexUsed, 8194u);
        EXPECT_EQ(root.freeListHead, 0u);
    }
    const uint32_t* idx = db.committedIndexCopy();
    EXPECT_EQ(idx[0], 0x80000000u);
    // Bitmap slot entries carry their page offset plus 1. 528,384 = 266,240 + 262,144 is the end
    // of the second index copy.
    EXPECT_EQ(idx[2], 528384u + 1);
    EXPECT_EQ(idx[3], 532480u + 1);
    // 0x80000000 marks an empty entry; here that is every bitmap slot past the two pages.
    EXPECT_EQ(idx[4], 0x80000000u);
    EXPECT_EQ(idx[8193], 0x80000000u);
    // The Metatable is the first object: right after the marked space, a bare record header for now.
    EXPECT_EQ(idx[1], 536576u);
    const dbRecord* metatable = db.getRow(1);
    EXPECT_EQ(metatable->size, 12u);
    // 4,192 bytes of 0xFF mark the first 536,576 bytes; the Metatable's one quantum follows.
    const auto* page0 = reinterpret_cast<const uint8_t*>(db.getBase() + 528384);
    const auto* page1 = reinterpret_cast<const uint8_t*>(db.getBase() + 532480);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(page0[i], 0xFF) << i;
    for (int i = 0; i < 96; ++i)
        ASSERT_EQ(page1[i], 0xFF) << i;
    EXPECT_EQ(page1[96], 0x01);
    EXPECT_EQ(page1[97], 0x00);
    // A new file starts with both index copies equal over every used entry.
    EXPECT_EQ(std::memcmp(db.committedIndexCopy(), db.workingIndexCopy(), 8194 * 4), 0);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
    EXPECT_EQ(db.allocateId(), 8194u);
}

struct LayoutCase
{
    size_t initSize;
    size_t indexSize;
    uint32_t capacity; // index entries of each copy
    uint32_t fileSize;
    uint32_t firstPage; // offset of the first bitmap page
    uint32_t pages;
};

// In every row the first page lies at 4,096 + 8 × capacity, after both copies. The page count is
// the fewest 512 KB regions that reach past the last page: 1,609,728 + 4 × 4,096 = 1,626,112 needs
// 4, since 3 reach only 1,572,864. In the third row, 200,704 × 16 = 3,211,264 rounds up to
// 3,670,016.
const LayoutCase kLayoutCases[] = {
    {0, 0, 9216, 1048576, 77824, 1},             // index raised to 8,194 and rounded to 1,024
    {1048576, 65536, 65536, 1048576, 528384, 2}, // the system's configuration
    {100, 200000, 200704, 3670016, 1609728, 4},  // size raised to 16 bytes an entry, rounded to 512 KB
    {4194304, 65536, 65536, 4194304, 528384, 2}, // more file than the pages cover
};

TEST(StorageLayoutTest, NewFileLayoutFollowsTheSizes)
{
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(testing::Message() << "init size " << c.initSize << ", index " << c.indexSize);
        TempDir dir;
        StorageTestDatabase db(dbDatabase::dbAllAccess, c.initSize, 4 << 20, c.indexSize);
        ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str()));
        const dbHeader& h = *db.getHeader();
        EXPECT_EQ(h.fileSize, c.fileSize);
        EXPECT_EQ(h.roots[0].indexCapacity, c.capacity);
        EXPECT_EQ(h.roots[1].indexOffset, 4096 + 4 * c.capacity);
        const uint32_t* idx = db.committedIndexCopy();
        for (uint32_t k = 0; k < c.pages; ++k)
            EXPECT_EQ(idx[2 + k], c.firstPage + 4096 * k + 1);
        // The slot right after the last bitmap page must be empty.
        EXPECT_EQ(idx[2 + c.pages], 0x80000000u);
        EXPECT_EQ(joined(dbCheckDatabase(db)), "");
        // The Metatable follows the marked space.
        EXPECT_EQ(idx[1], c.firstPage + 4096 * c.pages);
    }
}

TEST(StorageLayoutTest, CleanCloseAndReopenKeepsTheFile)
{
    TempDir dir;
    const std::string name = dir.file("t.fdb");
    {
        StorageTestDatabase db;
        ASSERT_TRUE(db.openFile(name.c_str()));
        db.closeFile();
    }
    StorageTestDatabase db;
    ASSERT_TRUE(db.openFile(name.c_str()));
    // A clean close leaves no errors for the next open to report.
    EXPECT_TRUE(db.errors.empty());
    EXPECT_EQ(db.getHeader()->dirty, 0u);
    EXPECT_EQ(db.getRow(1)->size, 12u);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
}

TEST(StorageLayoutTest, UncommittedChangesAreGoneAfterReopen)
{
    TempDir dir;
    const std::string name = dir.file("t.fdb");
    {
        StorageTestDatabase db;
        ASSERT_TRUE(db.openFile(name.c_str()));
        db.closeFile();
    }
    {
        StorageTestDatabase db;
        ASSERT_TRUE(db.openFile(name.c_str()));
        for (int i = 0; i < 100; ++i)
            db.newRecord(100 + i);
        db.getWritableRecord(1)->next = 8194;
        db.closeFile(); // modified: stays dirty
    }
    StorageTestDatabase db;
    ASSERT_TRUE(db.openFile(name.c_str()));
    // The dirty flag stays set, yet the open shows the last commit: the 100 new ids and the
    // Metatable change are gone.
    EXPECT_EQ(db.getHeader()->dirty, 1u);
    EXPECT_EQ(db.getWorkingIndexUsed(), 8194u);
    EXPECT_EQ(db.getRow(1)->next, 0u);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
    // The id handed out before the reopen is free again.
    EXPECT_EQ(db.allocateId(), 8194u);
}

TEST(StorageLayoutTest, ReadOnlyOpenRefusesChanges)
{
    TempDir dir;
    const std::string name = dir.file("t.fdb");
    {
        StorageTestDatabase db;
        ASSERT_TRUE(db.openFile(name.c_str()));
        db.closeFile();
    }
    StorageTestDatabase db(dbDatabase::dbReadOnly);
    ASSERT_TRUE(db.openFile(name.c_str()));
    EXPECT_EQ(db.getRow(1)->size, 12u);
    try {
        db.getWritableRecord(1);
        FAIL() << "no exception";
    } catch (const dbException& e) {
        // A write to a read-only open throws code 12 with this message, while reading the
        // Metatable above still works.
        EXPECT_EQ(e.getErrCode(), 12);
        EXPECT_STREQ(e.getMsg(), "Attempt to modify readonly database");
    }
}

} // namespace
