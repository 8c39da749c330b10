/*
 * Single-process checks of transactions on a database in a temporary directory: the layout of a
 * new file, how rows of a table link, what rollback, update and remove leave behind, cursor
 * notices, lock waits between threads, and how open handles default names, bad files, kernel
 * objects and file length. The fixture opens a new file for each test. Most tests end with
 * checkEverything, which returns an empty string when every check passes. Table records are read
 * only inside a transaction the test begins itself.
 */
#include "engine/sync_posix.h"
#include "support/temp_dir.h"
#include "txn_test_support.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

class TransactionTest : public testing::Test
{
protected:
    // Each test starts with the database open on a new file, and TearDown closes it.
    void SetUp() override { ASSERT_TRUE(db.open("shop", name.c_str())); }
    void TearDown() override { db.close(); }

    void reopen()
    {
        db.close();
        ASSERT_TRUE(db.open("shop", name.c_str()));
    }

    // getRow gives the raw record. A table's own record is reinterpreted to reach its row count
    // and its first and last row ids.
    const dbTableRecord* tableRecord(oid_t id) { return reinterpret_cast<const dbTableRecord*>(db.getRow(id)); }

    // Members are built in declaration order, so name is made from dir, and db is destroyed before
    // dir.
    TempDir dir;
    std::string name = dir.file("shop.zor");
    TxnTestDatabase db;
};

TEST_F(TransactionTest, ANewFileHoldsTheMetatableAndOneRecordPerTable)
{
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    // Id 1 holds the metatable's own record. The counts below pin its layout, so any change to its
    // columns shows here.
    const dbTableRecord* meta = tableRecord(1);
    EXPECT_EQ(meta->nColumns, 5);
    EXPECT_EQ(meta->fixedSize, 48);
    EXPECT_EQ(meta->fields.size, 16u);
    int tables = 0;
    for (dbTableDescriptor* t = db.getTables(); t != nullptr; t = t->nextInDatabase)
        ++tables;
    // The metatable holds one row per table, counted here by walking the database's nextInDatabase
    // list.
    EXPECT_EQ(meta->nRows, tables);
    EXPECT_NE(TxnItem::descriptor.tableId, 0u);
    EXPECT_EQ(TxnItem::descriptor.database, &db);
    db.commit();
    EXPECT_EQ(checkEverything(db), "");
}

TEST_F(TransactionTest, RowsAreLinkedBothWaysAndSurviveAReopen)
{
    const oid_t a = insertItem(db, 1, "apple", 1.5);
    const oid_t b = insertItem(db, 2, "banana", 2.5);
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    // Rows are appended at the tail: the first insert is firstRow, the second is lastRow, and next
    // and prev link them both ways.
    EXPECT_EQ(tableRecord(TxnItem::descriptor.tableId)->firstRow, a);
    EXPECT_EQ(tableRecord(TxnItem::descriptor.tableId)->lastRow, b);
    EXPECT_EQ(db.getRow(a)->next, b);
    EXPECT_EQ(db.getRow(b)->prev, a);
    db.commit();
    reopen();
    const ItemRows expected = {{1, {"apple", 1.5}}, {2, {"banana", 2.5}}};
    EXPECT_EQ(readItems(db), expected);
    EXPECT_EQ(checkEverything(db), "");
}

TEST_F(TransactionTest, RollbackKeepsTheRowListAndFreesTheIds)
{
    insertItem(db, 1, "apple", 1);
    db.commit();
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    // The record is copied by value so that it can be compared after later transactions change the
    // file.
    const dbTableRecord before = *tableRecord(TxnItem::descriptor.tableId);
    db.commit();
    const oid_t added = insertItem(db, 2, "banana", 2);
    db.rollback();
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    const dbTableRecord after = *tableRecord(TxnItem::descriptor.tableId);
    EXPECT_EQ(after.nRows, before.nRows);
    EXPECT_EQ(after.firstRow, before.firstRow);
    EXPECT_EQ(after.lastRow, before.lastRow);
    EXPECT_EQ(db.getRow(after.lastRow)->next, 0u); // the link made in place is cut again
    // The rolled-back id lies at or past the working index's used count, or else its entry carries
    // the bit tested here.
    EXPECT_TRUE(added >= db.getWorkingIndexUsed() || (db.indexEntry(added) & 0x80000000u) != 0);
    db.commit();
    // The next insert gets the same id the rolled-back insert had.
    EXPECT_EQ(insertItem(db, 3, "cherry", 3), added); // the id is free again
    db.commit();
    EXPECT_EQ(checkEverything(db), "");
}

TEST_F(TransactionTest, UpdateAndRemoveKeepIndexesAndListInStep)
{
    const oid_t a = insertItem(db, 1, "apple", 1);
    const oid_t b = insertItem(db, 2, "banana", 2);
    const oid_t c = insertItem(db, 3, "cherry", 3);
    db.commit();
    // Both the code and the name change, and the name gets longer, so the record cannot keep its
    // old size.
    TxnItem changed{20, "blueberry, a longer name than before", 2.25};
    db.updateRecord(b, &TxnItem::descriptor, &changed);
    TxnItem samePrice{1, "apple", 9};
    db.updateRecord(a, &TxnItem::descriptor, &samePrice); // no indexed field changes
    db.removeRecord(&TxnItem::descriptor, c);
    // The checks run in the middle of the transaction as well as after it.
    EXPECT_EQ(checkEverything(db), "");
    db.commit();
    const ItemRows expected = {{1, {"apple", 9}}, {20, {"blueberry, a longer name than before", 2.25}}};
    EXPECT_EQ(readItems(db), expected);
    db.removeRecord(&TxnItem::descriptor, a);
    db.removeRecord(&TxnItem::descriptor, b);
    db.commit();
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    const dbTableRecord* t = tableRecord(TxnItem::descriptor.tableId);
    // With no rows left, the table record holds no first or last row.
    EXPECT_EQ(t->nRows, 0);
    EXPECT_EQ(t->firstRow, 0u);
    EXPECT_EQ(t->lastRow, 0u);
    db.commit();
    EXPECT_EQ(checkEverything(db), "");
}

TEST_F(TransactionTest, UpdatingTwiceInOneTransactionKeepsTheRecordInPlace)
{
    const oid_t a = insertItem(db, 1, "apple", 1);
    db.commit();
    TxnItem item{1, "apple", 2};
    db.updateRecord(a, &TxnItem::descriptor, &item);
    // The index entry is taken after the first update. The second update in the same transaction
    // must leave it unchanged.
    const uint32_t moved = db.indexEntry(a);
    item.price = 3;
    db.updateRecord(a, &TxnItem::descriptor, &item);
    EXPECT_EQ(db.indexEntry(a), moved);
    db.commit();
}

TEST_F(TransactionTest, DeleteAllRowsEmptiesTableAndIndexes)
{
    for (int i = 0; i < 50; ++i)
        insertItem(db, i, "x", i);
    db.commit();
    db.deleteAllRows(&TxnItem::descriptor);
    db.commit();
    EXPECT_TRUE(readItems(db).empty());
    EXPECT_EQ(checkEverything(db), "");
}

TEST_F(TransactionTest, ACommitWithoutChangesLeavesTheHeaderAlone)
{
    insertItem(db, 1, "apple", 1);
    db.commit();
    dbHeader before;
    // The header is copied as raw bytes and compared byte by byte after an exclusive transaction
    // that changes nothing.
    std::memcpy(&before, db.getHeader(), sizeof before);
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    db.commit();
    EXPECT_EQ(std::memcmp(&before, db.getHeader(), sizeof before), 0);
}

// Counts resets and logs every recordChanged notice in call order; other notices are ignored.
struct RecordingCursor : dbCursorLink
{
    void reset() override { ++resets; }
    void recordChanged(oid_t id, bool removed) override { changes.push_back({id, removed}); }
    void recordRemoved(const dbTableDescriptor&, oid_t, oid_t, oid_t) override {}
    void tableCleared(const dbTableDescriptor&) override {}
    int resets = 0;
    std::vector<std::pair<oid_t, bool>> changes;
};

TEST_F(TransactionTest, EndingTheTransactionEmptiesTheThreadsCursors)
{
    const oid_t a = insertItem(db, 1, "apple", 1);
    RecordingCursor cursor;
    db.getThreadContext()->linkCursor(&cursor);
    TxnItem item{1, "apple", 2};
    db.updateRecord(a, &TxnItem::descriptor, &item);
    db.removeRecord(&TxnItem::descriptor, a);
    // The update is reported with removed false and the remove with removed true, in that order.
    EXPECT_EQ(cursor.changes, (std::vector<std::pair<oid_t, bool>>{{a, false}, {a, true}}));
    db.commit();
    // The commit resets the linked cursor once and unlinks it from the thread.
    EXPECT_EQ(cursor.resets, 1);
    EXPECT_EQ(db.getThreadContext()->firstCursor(), nullptr);
}

// Both threads hold shared locks and the other thread waits to upgrade. An upgrade by the main
// thread as well would leave each waiting on the other, so it is refused.
TEST_F(TransactionTest, ASecondUpgradeWhileOneWaitsIsRefusedWithCode7)
{
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    std::atomic<bool> otherHasShared{false}, otherUpgraded{false};
    std::thread other([&] {
        db.attachThread();
        EXPECT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
        otherHasShared = true;
        EXPECT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock)); // waits for the main thread's lock
        otherUpgraded = true;
        db.detachThread();
    });
    // The loop waits until the other thread is really waiting. Otherwise the main thread's upgrade
    // could come first and not be the second one.
    while (!otherHasShared || !db.upgradeWaiting()) // the other thread waits to upgrade
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    try {
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        ADD_FAILURE() << "the second upgrade went through";
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 7);
    }
    EXPECT_FALSE(otherUpgraded);
    db.rollback(); // gives up the shared lock: the waiting upgrade goes on
    other.join();
    EXPECT_TRUE(otherUpgraded);
}

// The writer thread's insert needs the write lock, so it waits while the main thread holds a
// shared one. The 50 ms sleep gives it time to get in wrongly.
TEST_F(TransactionTest, AWriterWaitsForReadersOfAnotherThread)
{
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        db.attachThread();
        insertItem(db, 7, "seven", 7);
        written = true;
        db.detachThread();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written);
    db.commit();
    writer.join();
    EXPECT_EQ(readItems(db).count(7), 1u);
}

TEST(TransactionOpenTest, TheDefaultFileIsTheNameWithZorInTheWorkingDirectory)
{
    TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // chdir changes the working directory of the whole process, so it is put back at the end.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        TxnTestDatabase db;
        EXPECT_TRUE(db.open("Tessivar"));
        db.close();
    }
    EXPECT_EQ(access((dir.path() + "/Tessivar.zor").c_str(), F_OK), 0);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(TransactionOpenTest, AFailedOpenReportsCode4AndHoldsNothing)
{
    TempDir dir;
    const std::string name = dir.file("bad.zor");
    {
        FILE* f = fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("this is not a database", f);
        fclose(f);
    }
    TxnTestDatabase db;
    EXPECT_FALSE(db.open("bad", name.c_str()));
    ASSERT_FALSE(db.errors.empty());
    EXPECT_EQ(db.errors.back().code, 4);
    EXPECT_FALSE(db.isOpen());
    // No start-up, presence or transaction lock is left behind.
    dbStartupMutex startup;
    const std::string base = std::filesystem::absolute(name).string();
    // The side file and kernel object names are built from the absolute path, as open builds them,
    // so they name the same objects. A result of mustInitialize shows that no start-up state
    // remained for the file.
    EXPECT_EQ(startup.initialize(dbSideFileName(base, "st"), dbKernelObjectName(base, "in")),
              dbStartupMutex::mustInitialize);
    startup.close();
    dbSharedBlock::unlink(dbKernelObjectName(base, "in")); // only a database's last close removes it
    dbProcessLock lock;
    ASSERT_TRUE(lock.open(dbSideFileName(base, "tl")));
    // The exclusive try succeeds only if no one still holds the transaction lock.
    EXPECT_TRUE(lock.tryExclusive());
    lock.close();
    // And the same object opens a good file afterwards.
    EXPECT_TRUE(db.open("good", dir.file("good.zor").c_str()));
    db.close();
}

TEST(TransactionOpenTest, TheLastProcessToCloseRemovesTheOlderBuildsFence)
{
    TempDir dir;
    const std::string name = dir.file("shop.zor");
    // The named shared-memory object exists while the database is open and must be gone, with
    // ENOENT, after the only close.
    const std::string monitorName = dbKernelObjectName(std::filesystem::absolute(name).string(), "dm");
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", name.c_str()));
    const int fd = shm_open(monitorName.c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
    db.close();
    EXPECT_LT(shm_open(monitorName.c_str(), O_RDONLY, 0), 0);
    EXPECT_EQ(errno, ENOENT);
}

TEST(TransactionOpenTest, ACleanFileShorterThanItsHeaderIsRefusedALongerOneOpens)
{
    // Longer: a growth whose mapping failed, or a crash after the file grew, leaves bytes nothing refers to.
    struct Case
    {
        off_t length;
        bool opens;
    };
    // The test takes the committed file's recorded size to lie between these two lengths: one is
    // longer and opens, the other is shorter and is refused.
    const Case cases[] = {{2 * 1024 * 1024 + 4096, true}, {512 * 1024, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TempDir dir;
        const std::string name = dir.file("shop.zor");
        {
            TxnTestDatabase db;
            ASSERT_TRUE(db.open("shop", name.c_str()));
            insertItem(db, 7, "kept", 1.5);
            db.commit();
            db.close();
        }
        // truncate shortens the file, or lengthens it with zero bytes.
        ASSERT_EQ(truncate(name.c_str(), c.length), 0);
        TxnTestDatabase db;
        EXPECT_EQ(db.open("shop", name.c_str()), c.opens);
        if (!c.opens) {
            ASSERT_FALSE(db.errors.empty());
            EXPECT_EQ(db.errors.back().message,
                      "Database file was corrupted: file size in header differs from actual file size");
            continue;
        }
        // The longer file must stay fully usable: it reads the old row, takes a new commit and
        // passes every check.
        EXPECT_EQ(readItems(db).at(7).first, "kept");
        insertItem(db, 8, "after", 2.5);
        db.commit();
        EXPECT_EQ(checkEverything(db), "");
        db.close();
    }
}

} // namespace
