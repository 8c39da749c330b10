#include "engine/db_check.h"
#include "engine/db_header.h"
#include "storage_test_database.h"
#include "support/faulty_file_ops.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

namespace {

std::string joined(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& p : problems)
        text += p + "\n";
    return text;
}

using Contents = std::map<oid_t, std::string>;

// Every live record of an application id, with the bytes after its header.
Contents readRecords(StorageTestDatabase& db)
{
    Contents seen;
    for (oid_t id = 8194; id < db.getWorkingIndexUsed(); ++id) {
        if (db.indexEntry(id) & 0x80000007u)
            continue;
        const dbRecord* rec = db.getRow(id);
        seen[id] = std::string(reinterpret_cast<const char*>(rec + 1), rec->size - sizeof(dbRecord));
    }
    return seen;
}

oid_t insert(StorageTestDatabase& db, const std::string& body)
{
    const oid_t id = db.newRecord(sizeof(dbRecord) + body.size());
    std::memcpy(db.getRow(id) + 1, body.data(), body.size());
    return id;
}

void write(StorageTestDatabase& db, oid_t id, const std::string& body)
{
    dbRecord* rec = db.getWritableRecord(id);
    if (rec->size != sizeof(dbRecord) + body.size())
        rec = db.resizeRecord(id, sizeof(dbRecord) + body.size());
    std::memcpy(rec + 1, body.data(), body.size());
}

void expectIndexCopiesEqual(StorageTestDatabase& db)
{
    EXPECT_EQ(std::memcmp(db.workingIndexCopy(), db.committedIndexCopy(), db.getWorkingIndexUsed() * 4), 0);
    const dbHeader& h = *db.getHeader();
    EXPECT_EQ(h.roots[0].indexUsed, h.roots[1].indexUsed);
    EXPECT_EQ(h.roots[0].freeListHead, h.roots[1].freeListHead);
}

class StorageCommitTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(db.openFile(name.c_str())); }

    void reopen()
    {
        db.closeFile();
        ASSERT_TRUE(db.openFile(name.c_str()));
    }

    TempDir dir;
    std::string name = dir.file("t.fdb");
    StorageTestDatabase db;
};

TEST_F(StorageCommitTest, CommittedChangesSurviveAReopen)
{
    const oid_t a = insert(db, "apple");
    const oid_t b = insert(db, std::string(5000, 'b'));
    db.getWritableRecord(1)->next = a;
    db.commit();
    EXPECT_EQ(db.getHeader()->currentRoot, 1u);
    expectIndexCopiesEqual(db);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");

    write(db, a, "apricot");
    write(db, b, "banana");
    db.commit();
    EXPECT_EQ(db.getHeader()->currentRoot, 0u);
    expectIndexCopiesEqual(db);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");

    reopen();
    EXPECT_EQ(db.getHeader()->dirty, 0u);
    EXPECT_EQ(readRecords(db), (Contents{{a, "apricot"}, {b, "banana"}}));
    EXPECT_EQ(db.getRow(1)->next, a);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
}

TEST_F(StorageCommitTest, ACommitWithoutChangesWritesNothing)
{
    db.commit();
    reopen();
    const dbHeader before = *db.getHeader();
    db.commit();
    EXPECT_EQ(std::memcmp(&before, db.getHeader(), sizeof before), 0);
}

TEST_F(StorageCommitTest, ReplacedVersionsAreFreedByCommit)
{
    const oid_t a = insert(db, std::string(3000, 'a'));
    db.commit();
    const offs_t old = db.indexEntry(a);
    write(db, a, std::string(3000, 'A'));
    db.commit();
    // The old version's space is free again: an object of its size may take it.
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
    bool reused = false;
    for (int i = 0; i < 5 && !reused; ++i)
        reused = db.indexEntry(insert(db, std::string(3000, 'x'))) == old;
    EXPECT_TRUE(reused);
}

TEST_F(StorageCommitTest, RollbackRestoresTheCommittedState)
{
    const oid_t a = insert(db, "kept");
    const oid_t b = insert(db, "freed later");
    db.commit();
    const uint32_t fileSize = db.getHeader()->fileSize;
    write(db, a, std::string(70000, 'z'));
    db.freeObject(b);
    for (int i = 0; i < 2000; ++i)
        insert(db, std::string(100 + i, 'n')); // the index and the file grow
    db.getWritableRecord(1)->prev = 99;
    db.rollback();
    EXPECT_FALSE(db.isModified());
    EXPECT_EQ(readRecords(db), (Contents{{a, "kept"}, {b, "freed later"}}));
    EXPECT_EQ(db.getRow(1)->prev, 0u);
    EXPECT_EQ(insert(db, "new"), b + 1); // the ids of the transaction are unused again
    EXPECT_GE(db.getHeader()->fileSize, fileSize);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
    db.rollback();
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
}

TEST_F(StorageCommitTest, AGrownIndexIsCommittedAndCopied)
{
    StorageTestDatabase small(dbDatabase::dbAllAccess, 0, 4 << 20, 0); // 9,216 entries
    const std::string smallName = dir.file("small.fdb");
    ASSERT_TRUE(small.openFile(smallName.c_str()));
    Contents expected;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 3000; ++i) {
            const std::string body = std::to_string(round * 10000 + i);
            expected[insert(small, body)] = body;
        }
        small.commit();
        expectIndexCopiesEqual(small);
        const dbHeader& h = *small.getHeader();
        EXPECT_EQ(h.roots[0].indexCapacity, h.roots[1].indexCapacity);
        EXPECT_EQ(joined(dbCheckDatabase(small)), "");
    }
    EXPECT_GE(small.getHeader()->roots[0].indexCapacity, 8194u + 9000);
    small.closeFile();
    ASSERT_TRUE(small.openFile(smallName.c_str()));
    EXPECT_EQ(readRecords(small), expected);
    EXPECT_EQ(joined(dbCheckDatabase(small)), "");
}

// Counts what the engine hands over for writing back, over an in-memory disk.
class CountingDisk : public FaultyFileOps
{
public:
    int flushRanges(int h, char* base, const dbFlushRange* ranges, size_t count) override
    {
        flushedRanges += count;
        for (size_t i = 0; i < count; ++i)
            flushedPages += ranges[i].length / kPageSize;
        return FaultyFileOps::flushRanges(h, base, ranges, count);
    }
    size_t flushedRanges = 0;
    size_t flushedPages = 0;
};

// One record changed per commit, over a file packed full by a load: each commit copies the bitmap page of the
// record's region and, where that copy cannot lie in its own region, the page of the region it lies in, whose
// copy stays there too. No chain of copies from region to region (a page moving to the region it is kept in
// makes a third, once). The flushed ranges stay few and the file keeps its size.
TEST(StorageSmallCommitTest, OneChangedRecordCopiesFewBitmapPages)
{
    CountingDisk disk;
    StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 1 << 20, 0);
    ASSERT_TRUE(db.openFile("/disk/t.fdb", &disk));
    std::vector<oid_t> ids;
    for (int i = 0; i < 30000; ++i)
        ids.push_back(insert(db, std::string(68, char('a' + i % 26))));
    db.commit();
    const uint32_t fileSize = db.getHeader()->fileSize;
    auto bitmapEntries = [&] {
        return std::vector<uint32_t>(db.committedIndexCopy() + 2, db.committedIndexCopy() + 8194);
    };
    size_t copies = 0, mostCopies = 0, ranges = 0, pages = 0;
    const int warmUp = 150, counted = 300;
    for (int k = 0; k < warmUp + counted; ++k) {
        const oid_t id = ids[size_t(k) * 7919 % ids.size()];
        const std::vector<uint32_t> before = bitmapEntries();
        const size_t rangesBefore = disk.flushedRanges, pagesBefore = disk.flushedPages;
        write(db, id, std::string(68, char('A' + k % 26)));
        db.commit();
        if (k < warmUp)
            continue;
        const std::vector<uint32_t> after = bitmapEntries();
        size_t changed = 0;
        for (size_t i = 0; i < before.size(); ++i)
            changed += before[i] != after[i];
        copies += changed;
        mostCopies = std::max(mostCopies, changed);
        ranges += disk.flushedRanges - rangesBefore;
        pages += disk.flushedPages - pagesBefore;
    }
    std::printf("per commit: %.2f bitmap pages copied (at most %zu), %.2f ranges, %.2f pages flushed\n",
                double(copies) / counted, mostCopies, double(ranges) / counted, double(pages) / counted);
    EXPECT_LE(copies, size_t(counted) * 2);
    EXPECT_LE(mostCopies, 3u);
    EXPECT_LE(ranges, size_t(counted) * 8);
    EXPECT_EQ(db.getHeader()->fileSize, fileSize);
    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
}

// A change that touches every kind of step: copies, a resize that moves, a free and new records; with many new
// records also a grown index and a grown file.
const Contents kOld = {{8194, "one"}, {8195, "two"}, {8196, "three"}, {8197, std::string(4096 - 12, '4')}};

Contents applyChange(StorageTestDatabase& db, int newRecords)
{
    Contents now = kOld;
    write(db, 8194, "ONE");
    write(db, 8195, std::string(20000, '2'));
    db.freeObject(8196);
    now.erase(8196);
    now[8194] = "ONE";
    now[8195] = std::string(20000, '2');
    for (int i = 0; i < newRecords; ++i) {
        const std::string body = std::string(1000, char('a' + i % 26)) + std::to_string(i);
        now[insert(db, body)] = body;
    }
    return now;
}

void seedOld(FaultyFileOps& disk, const char* name)
{
    StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 1 << 20, 0);
    ASSERT_TRUE(db.openFile(name, &disk));
    for (const auto& [id, body] : kOld)
        ASSERT_EQ(insert(db, body), id);
    db.commit();
    db.closeFile();
}

// The state the change leads to, from a run without faults.
Contents changedState(int newRecords)
{
    FaultyFileOps disk;
    seedOld(disk, "/disk/t.fdb");
    StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 1 << 20, 0);
    EXPECT_TRUE(db.openFile("/disk/t.fdb", &disk));
    const Contents now = applyChange(db, newRecords);
    db.commit();
    EXPECT_EQ(readRecords(db), now);
    return now;
}

// The parameter: how many records the change adds. 20 keep the index and the file as they are; 1,200 grow both.
class StorageCommitFaultTest : public testing::TestWithParam<int>
{};

TEST_P(StorageCommitFaultTest, EveryFailurePointLeavesTheOldOrTheNewState)
{
    const char* name = "/disk/t.fdb";
    const Contents expectedNew = changedState(GetParam());
    ASSERT_NE(expectedNew, kOld);
    // After the failure, a power cut keeps none, some (several draws) or all of the pages never flushed.
    const struct
    {
        double keep;
        unsigned seed;
    } crashes[] = {{0.0, 1}, {0.5, 1}, {0.5, 2}, {0.5, 3}, {0.5, 4}, {0.5, 5}, {0.5, 6}, {1.0, 1}};
    for (int n = 1;; ++n) {
        bool fired = false;
        for (const auto [keep, crashSeed] : crashes) {
            SCOPED_TRACE(testing::Message() << "failing file operation #" << n << ", unflushed pages kept " << keep
                                            << " (draw " << crashSeed << ")");
            FaultyFileOps disk;
            ASSERT_NO_FATAL_FAILURE(seedOld(disk, name));
            bool committed = false;
            {
                StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 1 << 20, 0);
                ASSERT_TRUE(db.openFile(name, &disk));
                disk.failOperation(n);
                try {
                    applyChange(db, GetParam());
                    db.commit();
                    committed = true;
                } catch (const dbException& e) {
                    EXPECT_EQ(e.getErrCode(), 5) << (e.getMsg() ? e.getMsg() : "");
                }
                fired = disk.faultFired();
                disk.crash(keep, crashSeed * 100 + unsigned(n));
            }
            StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 1 << 20, 0);
            ASSERT_TRUE(db.openFile(name, &disk));
            const Contents seen = readRecords(db);
            if (committed)
                EXPECT_TRUE(seen == expectedNew);
            else
                EXPECT_TRUE(seen == kOld || seen == expectedNew) << seen.size() << " records";
            EXPECT_EQ(joined(dbCheckDatabase(db)), "");
        }
        if (!fired) {
            std::printf("the change and its commit made %d file operations\n", n - 1);
            break;
        }
    }
}

// The process goes on after a failed commit: it rolls back (or finds the change made), changes again and
// commits, and the file holds that.
TEST_P(StorageCommitFaultTest, WorkGoesOnAfterAFailedCommit)
{
    const char* name = "/disk/t.fdb";
    for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "failing file operation #" << n);
        FaultyFileOps disk;
        ASSERT_NO_FATAL_FAILURE(seedOld(disk, name));
        StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 1 << 20, 0);
        ASSERT_TRUE(db.openFile(name, &disk));
        disk.failOperation(n);
        try {
            applyChange(db, GetParam());
            db.commit();
        } catch (const dbException& e) {
            EXPECT_EQ(e.getErrCode(), 5);
            db.rollback();
        }
        const bool fired = disk.faultFired();
        disk.failOperation(1 << 30); // nothing fails from here on
        EXPECT_EQ(joined(dbCheckDatabase(db)), "");
        Contents expected = readRecords(db);
        const oid_t id = insert(db, "after");
        expected[id] = "after";
        db.commit();
        disk.crash(0.5, unsigned(n));
        StorageTestDatabase again(dbDatabase::dbAllAccess, 0, 1 << 20, 0);
        ASSERT_TRUE(again.openFile(name, &disk));
        EXPECT_TRUE(readRecords(again) == expected);
        EXPECT_EQ(joined(dbCheckDatabase(again)), "");
        if (!fired)
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StorageCommitFaultTest, testing::Values(20, 1200));

// A commit writes some pages to the file rather than through the mapping (the root word, the next working index
// copy, the bitmap page copies). Where those writes fail, the mapping takes the bytes: every commit holds, also
// across a power cut, and the checker finds both states whole, in the middle of a transaction too.
TEST(StorageFileWriteTest, CommitsHoldWhetherWritesToTheFileWorkOrFail)
{
    for (const bool writesFail : {false, true}) {
        SCOPED_TRACE(writesFail ? "writes fail" : "writes work");
        const char* name = "/disk/t.fdb";
        FaultyFileOps disk;
        ASSERT_NO_FATAL_FAILURE(seedOld(disk, name));
        disk.setWritesFail(writesFail);
        Contents expected;
        {
            StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 1 << 20, 0);
            ASSERT_TRUE(db.openFile(name, &disk));
            expected = applyChange(db, 1200);
            EXPECT_EQ(joined(dbCheckDatabase(db)), "");
            db.commit();
            for (int k = 0; k < 40; ++k) {
                const oid_t id = expected.begin()->first + oid_t(k * 37 % expected.size());
                if (expected.count(id) == 0)
                    continue;
                expected[id] = std::string(expected[id].size(), char('A' + k % 26));
                write(db, id, expected[id]);
                if (k % 10 == 0) {
                    EXPECT_EQ(joined(dbCheckDatabase(db)), "");
                }
                db.commit();
            }
            EXPECT_EQ(readRecords(db), expected);
            disk.crash(0.5, 3);
        }
        disk.setWritesFail(false);
        StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 1 << 20, 0);
        ASSERT_TRUE(db.openFile(name, &disk));
        EXPECT_TRUE(readRecords(db) == expected);
        EXPECT_EQ(joined(dbCheckDatabase(db)), "");
    }
}

TEST(StorageCrashTest, ACrashInsideATransactionKeepsTheLastCommit)
{
    const char* name = "/disk/t.fdb";
    for (const double keep : {0.0, 0.3, 0.7, 1.0}) {
        SCOPED_TRACE(testing::Message() << "unflushed pages kept " << keep);
        FaultyFileOps disk;
        ASSERT_NO_FATAL_FAILURE(seedOld(disk, name));
        {
            StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 1 << 20, 0);
            ASSERT_TRUE(db.openFile(name, &disk));
            applyChange(db, 1200);
            disk.crash(keep, 7);
        }
        // What is on disk is the last commit, whole, before any recovery.
        const std::vector<char>& image = disk.diskBytes(name);
        EXPECT_EQ(joined(dbCheckFileImage(image.data(), image.size(), false)), "");
        StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 1 << 20, 0);
        ASSERT_TRUE(db.openFile(name, &disk));
        EXPECT_TRUE(readRecords(db) == kOld);
        EXPECT_EQ(joined(dbCheckDatabase(db)), "");
    }
}

} // namespace
