/*
 * Damages a freshly seeded database one way at a time and asserts that dbCheckDatabase names each
 * damage, and that an undamaged database yields no problems. Each case opens its own file in a
 * temporary directory and seeds a few records with a two-entry free list. It then changes the
 * working index copy, a bitmap page, a record or the header directly. Finally it joins the
 * checker's messages into one string and searches that string for an expected fragment.
 */
#include "engine/db_check.h"
#include "engine/db_header.h"
#include "storage_test_database.h"
#include "support/temp_dir.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Puts one problem on each line, so an empty list compares equal to "" and a failed expectation
// prints every message.
std::string joined(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& p : problems)
        text += p + "\n";
    return text;
}

uint8_t* workingBitmapByte(StorageTestDatabase& db, uint64_t pos)
{
    // Each bitmap bit covers 16 bytes, and each 4,096-byte page holds 32,768 bits (512 KB). The
    // pages are kept in index slots from 2 on. For example, pos 536,576 gives q 33,536, which is
    // page slot 3, byte 96.
    const uint64_t q = pos / 16;
    return db.workingBitmapPage(uint32_t(2 + q / 32768)) + q % 32768 / 8;
}

struct Damage
{
    const char* what;
    const char* expected; // a piece of the problem the checker must report
    // Receives the database and the first seeded id; the damages reach the other seeded ids as
    // offsets from it.
    std::function<void(StorageTestDatabase&, oid_t)> apply;
};

// 0x80000000 marks a free entry whose low bits name the next free id. So entry first+5 naming
// itself closes a loop, and first+6 naming first leads the list into a live record. Slot 9 lies
// past the two bitmap pages of the default layout, and 70,000 exceeds that layout's 65,536
// entries.
const Damage kDamages[] = {
    {"bit of an object cleared", "in use but not marked",
     [](StorageTestDatabase& db, oid_t id) { *workingBitmapByte(db, db.indexEntry(id)) &= 0xFE; }},
    {"bit of free space set", "marked but hold nothing",
     [](StorageTestDatabase& db, oid_t) { *workingBitmapByte(db, db.getMappedSize() - 4096) |= 0x80; }},
    {"entry moved outside the file", "lies outside the file",
     [](StorageTestDatabase& db, oid_t id) { db.workingIndexCopy()[id] = uint32_t(db.getMappedSize()); }},
    {"two entries name one object", "overlaps",
     [](StorageTestDatabase& db, oid_t id) { db.workingIndexCopy()[id + 1] = db.workingIndexCopy()[id]; }},
    {"record size runs into the next object", "overlaps",
     [](StorageTestDatabase& db, oid_t id) { db.getRow(id)->size += 64; }},
    {"free list cycle", "cycle",
     [](StorageTestDatabase& db, oid_t id) { db.workingIndexCopy()[id + 5] = 0x80000000u | (id + 5); }},
    {"free list into a live id", "free list holds live id",
     [](StorageTestDatabase& db, oid_t id) { db.workingIndexCopy()[id + 6] = 0x80000000u | id; }},
    {"free id off the list", "not on the free list",
     [](StorageTestDatabase& db, oid_t) { db.writableHeader()->roots[1].freeListHead = 0; }},
    {"bitmap slot after the last page", "bitmap slot",
     [](StorageTestDatabase& db, oid_t id) { db.workingIndexCopy()[9] = db.indexEntry(id) + 1; }},
    {"index used beyond capacity", "entries used",
     [](StorageTestDatabase& db, oid_t) { db.writableHeader()->roots[1].indexUsed = 70000; }},
    {"header size wrong", "file size", [](StorageTestDatabase& db, oid_t) { db.writableHeader()->fileSize += 16; }},
    {"committed bitmap bit cleared", "committed",
     [](StorageTestDatabase& db, oid_t) {
         // Masking the low three bits of bitmap slot 2 gives the first committed bitmap page. Its
         // byte 100 covers reserved space near the file's start, which must stay marked.
         auto* page = reinterpret_cast<uint8_t*>(db.getBase() + (db.committedIndexCopy()[2] & ~7u));
         page[100] = 0;
     }},
};

// Records 8194..8199, then 8200 and 8199 freed: the free list is 8199 -> 8200 -> end.
oid_t seed(StorageTestDatabase& db)
{
    const oid_t first = db.newRecord(40);
    for (int i = 0; i < 6; ++i)
        db.newRecord(40 + 16 * i);
    // Freeing first+6 before first+5 makes first+5 the head, which is the order the cycle and
    // live-id damages rely on.
    db.freeObject(first + 6);
    db.freeObject(first + 5);
    return first;
}

TEST(StorageCheckTest, ACleanDatabasePasses)
{
    TempDir dir;
    StorageTestDatabase db;
    ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str()));
    seed(db);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
}

TEST(StorageCheckTest, EachDamageIsReported)
{
    // A new directory and file for each damage keeps the damages from adding up.
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        TempDir dir;
        StorageTestDatabase db;
        ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str()));
        const oid_t first = seed(db);
        d.apply(db, first);
        const std::string problems = joined(dbCheckDatabase(db));
        EXPECT_NE(problems.find(d.expected), std::string::npos) << problems;
    }
}

TEST(StorageCheckTest, AnEntryChangedBehindTheDirtyPageMapIsReported)
{
    TempDir dir;
    StorageTestDatabase db;
    ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str()));
    const oid_t first = seed(db);
    // Committing first makes the two index copies match, so the check passes before the hand-made
    // copy.
    db.commit();
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
    // A copy made by hand: new space, the entry pointed at it, but its index page left unmarked.
    const offs_t copy = db.allocate(40);
    std::memcpy(db.getBase() + copy, db.getRow(first), 40);
    // Only the working entry changes and no dirty-page mark is set, which the checker must notice.
    db.workingIndexCopy()[first] = copy;
    EXPECT_NE(joined(dbCheckDatabase(db)).find("not marked"), std::string::npos);
}

TEST(StorageCheckTest, ALeakedAllocationIsReported)
{
    TempDir dir;
    StorageTestDatabase db;
    ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str()));
    db.allocate(100); // space that no entry names
    // Nothing else is touched, so a leak is the only problem expected.
    EXPECT_NE(joined(dbCheckDatabase(db)).find("leak"), std::string::npos);
}

} // namespace
