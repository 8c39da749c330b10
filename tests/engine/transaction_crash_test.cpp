#include "support/faulty_file_ops.h"
#include "support/temp_dir.h"
#include "txn_test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The file lives on the faulty disk only; its path, unique to the test, names the kernel objects that guard it.
const TempDir kDir;
const std::string kFile = kDir.file("shop.zor");

ItemRows seedRows()
{
    ItemRows rows;
    for (int i = 1; i <= 20; ++i)
        rows[i] = {"item " + std::to_string(i), i * 1.25};
    return rows;
}

// The change under test: prices of 1 to 5, five new items (one with a name longer than the file's first
// megabyte, so that the file grows), 6 to 8 removed.
ItemRows changedRows()
{
    ItemRows rows = seedRows();
    for (int i = 1; i <= 5; ++i)
        rows[i].second = i * 10.0;
    for (int i = 21; i <= 25; ++i)
        rows[i] = {std::string(i == 25 ? 1100000 : 10, char('a' + i % 26)), double(i)};
    for (int i = 6; i <= 8; ++i)
        rows.erase(i);
    return rows;
}

std::unique_ptr<TxnTestDatabase> openOn(FaultyFileOps& disk)
{
    auto db = std::make_unique<TxnTestDatabase>();
    db->setFileOps(&disk);
    if (!db->open("shop", kFile.c_str()))
        return nullptr;
    return db;
}

void seed(dbDatabase& db)
{
    for (const auto& [code, row] : seedRows())
        insertItem(db, code, row.first.c_str(), row.second);
    db.commit();
}

oid_t idOf(dbDatabase& db, int code)
{
    EXPECT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    oid_t found = 0;
    for (oid_t id : rowIds(db, TxnItem::descriptor)) {
        TxnItem item{};
        const dbRecord* row = db.getRow(id);
        TxnItem::descriptor.columns->fetchFields(&item, row, row->size);
        if (item.code == code)
            found = id;
    }
    return found;
}

void change(dbDatabase& db)
{
    const ItemRows target = changedRows();
    for (int i = 1; i <= 5; ++i) {
        const oid_t id = idOf(db, i);
        TxnItem item{i, target.at(i).first.c_str(), target.at(i).second};
        db.updateRecord(id, &TxnItem::descriptor, &item);
    }
    for (int i = 21; i <= 25; ++i)
        insertItem(db, i, target.at(i).first.c_str(), target.at(i).second);
    for (int i = 6; i <= 8; ++i)
        db.removeRecord(&TxnItem::descriptor, idOf(db, i));
    db.commit();
}

struct CrashCase
{
    double keepFraction; // of the pages not flushed when the power goes
    unsigned seed;
};

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << "keep " << c.keepFraction << ", seed " << c.seed;
}

class TransactionCrashTest : public testing::TestWithParam<CrashCase>
{};

// Fail the n-th file operation of a change, then cut the power: the file opens at the old or the new state.
TEST_P(TransactionCrashTest, EveryFailurePointLeavesTheOldOrTheNewRows)
{
    const CrashCase c = GetParam();
    for (int n = 1; n < 200; ++n) {
        SCOPED_TRACE(testing::Message() << "failing file operation #" << n);
        FaultyFileOps disk;
        bool committed = false;
        {
            auto db = openOn(disk);
            ASSERT_NE(db, nullptr);
            seed(*db);
            disk.failOperation(n);
            try {
                change(*db);
                committed = true;
            } catch (const dbException& e) {
                EXPECT_EQ(e.getErrCode(), 5);
            }
            disk.crash(c.keepFraction, c.seed + unsigned(n));
        }
        const bool fired = disk.faultFired();
        auto db = openOn(disk);
        ASSERT_NE(db, nullptr);
        const ItemRows seen = readItems(*db);
        if (committed)
            EXPECT_EQ(seen, changedRows());
        else
            EXPECT_TRUE(seen == seedRows() || seen == changedRows());
        EXPECT_EQ(checkEverything(*db), "");
        // The recovered file takes the change again.
        if (seen == seedRows()) {
            change(*db);
            EXPECT_EQ(readItems(*db), changedRows());
        }
        db->close();
        if (!fired) {
            EXPECT_GT(n, 4) << "the change made too few file operations to test";
            return;
        }
    }
    FAIL() << "the change never finished";
}

INSTANTIATE_TEST_SUITE_P(PowerCuts, TransactionCrashTest,
                         testing::Values(CrashCase{0.0, 1}, CrashCase{0.5, 7}, CrashCase{1.0, 1}),
                         [](const testing::TestParamInfo<CrashCase>& info) {
                             return "Keeping" + std::to_string(int(info.param.keepFraction * 100)) +
                                    "PercentOfUnflushedPages";
                         });

TEST(TransactionDiskFullTest, AFullDiskIsReportedAndTheFileOpensAtTheLastCommit)
{
    FaultyFileOps disk;
    {
        auto db = openOn(disk);
        ASSERT_NE(db, nullptr);
        seed(*db);
        disk.setDiskFull(true);
        int code = 0;
        try {
            const std::string big(4000, 'x');
            for (int i = 100; i < 600; ++i) // more than the file's first megabyte
                insertItem(*db, i, big.c_str(), i);
            db->commit();
        } catch (const dbException& e) {
            code = e.getErrCode();
        }
        EXPECT_EQ(code, 5);
        ASSERT_FALSE(db->errors.empty());
        EXPECT_EQ(db->errors.back().code, 5);
        db->rollback();
        EXPECT_EQ(readItems(*db), seedRows());
        disk.crash();
    }
    disk.setDiskFull(false);
    auto db = openOn(disk);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(readItems(*db), seedRows());
    EXPECT_EQ(checkEverything(*db), "");
    db->close();
}

// A commit writes back only the ranges it knows it wrote. What a power cut keeps of the rest is chance, so the
// test keeps none of it: after every one of many varied transactions the flushed bytes alone, opened in a
// child process, hold the last committed rows and pass every checker. A page the commit needs but left out of
// its ranges shows here as lost rows, broken links or a damaged index.
class CommitRangesTest : public testing::Test
{
protected:
    struct Model
    {
        ItemRows rows;
        std::map<int, oid_t> ids;
    };

    // The file as a power cut now would leave it, with no page that was not flushed, in a child process.
    void expectFlushedStateHolds(const ItemRows& expected, const std::string& when)
    {
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            _exit(flushedStateHolds(expected));
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << when << ": the check died";
        EXPECT_EQ(WEXITSTATUS(status), 0) << when << (WEXITSTATUS(status) == 3 ? ": refused" : ": wrong");
    }

    int flushedStateHolds(const ItemRows& expected)
    {
        forgetInheritedBindings();
        disk.setDiskBytes(kCheckFile, disk.diskBytes(kFile));
        try {
            TxnTestDatabase copy;
            copy.setFileOps(&disk);
            if (!copy.open("check", kCheckFile.c_str()))
                return 3;
            const ItemRows seen = readItems(copy);
            const std::string problems = checkEverything(copy);
            copy.close();
            if (!problems.empty())
                std::fprintf(stderr, "%s", problems.c_str());
            return seen == expected && problems.empty() && !testing::Test::HasFailure() ? 0 : 1;
        } catch (const dbException&) {
            return 3;
        }
    }

    void insertRandom(Model& m, int code, size_t nameLength)
    {
        const std::string name = std::to_string(code) + std::string(nameLength, char('a' + code % 26));
        const double price = code * 0.5;
        m.ids[code] = insertItem(*db, code, name.c_str(), price);
        m.rows[code] = {name, price};
    }

    void updateRandom(Model& m, int code, bool rename)
    {
        auto& row = m.rows.at(code);
        if (rename)
            row.first = std::string(1 + random() % 90, char('A' + code % 26)) + std::to_string(code);
        else
            row.second += 1;
        ASSERT_TRUE(db->beginTransaction(dbDatabase::dbExclusiveLock));
        TxnItem item{code, row.first.c_str(), row.second};
        db->updateRecord(m.ids.at(code), &TxnItem::descriptor, &item);
    }

    void removeRandom(Model& m, int code)
    {
        ASSERT_TRUE(db->beginTransaction(dbDatabase::dbExclusiveLock));
        db->removeRecord(&TxnItem::descriptor, m.ids.at(code));
        m.rows.erase(code);
        m.ids.erase(code);
    }

    int anyCode(const Model& m)
    {
        auto it = m.rows.begin();
        std::advance(it, random() % m.rows.size());
        return it->first;
    }

    // A few changes of every kind: new rows (now and then a large one that grows the file, or many that grow
    // the index), changed prices and names, removed rows.
    void randomChange(Model& m)
    {
        const int steps = 1 + int(random() % 6);
        for (int k = 0; k < steps; ++k) {
            const unsigned kind = random() % 20;
            if (kind < 8 || m.rows.size() < 3) {
                const unsigned size = random() % 40;
                insertRandom(m, nextCode++, size == 0 ? 120000 : size < 4 ? 5000 : random() % 80);
            } else if (kind < 12) {
                updateRandom(m, anyCode(m), false);
            } else if (kind < 16) {
                updateRandom(m, anyCode(m), true);
            } else if (kind < 19) {
                removeRandom(m, anyCode(m));
            } else {
                for (int i = 0; i < 150; ++i)
                    insertRandom(m, nextCode++, random() % 30);
            }
        }
    }

    void SetUp() override
    {
        // The smallest index, so that it grows several times.
        db = std::make_unique<TxnTestDatabase>(dbDatabase::dbAllAccess, 0, 1 << 20, 0);
        db->setFileOps(&disk);
        ASSERT_TRUE(db->open("shop", kFile.c_str()));
    }

    void TearDown() override
    {
        if (db)
            db->close();
    }

    const std::string kCheckFile = kDir.file("flushed.zor");
    FaultyFileOps disk;
    std::unique_ptr<TxnTestDatabase> db;
    std::mt19937 random{15};
    int nextCode = 1;
};

TEST_F(CommitRangesTest, WhatEveryCommitFlushedHoldsItWhole)
{
    Model committed;
    for (int t = 0; t < 80 && !HasFatalFailure(); ++t) {
        Model working = committed;
        randomChange(working);
        // Now and then the transaction is rolled back: what it wrote must not be needed by a later commit.
        if (random() % 6 == 0) {
            db->rollback();
        } else {
            db->commit();
            committed = working;
        }
        expectFlushedStateHolds(committed.rows, "after transaction " + std::to_string(t));
    }
    EXPECT_GT(committed.rows.size(), 150u);
    EXPECT_GT(disk.diskBytes(kFile).size(), size_t(1) << 20) << "the file never grew";
    const dbHeader& h = *db->writableHeader();
    EXPECT_GT(h.roots[h.currentRoot].indexCapacity, 9216u) << "the index never grew";
}

} // namespace

TEST(TransactionGrowthFailureTest, AGrowthWhoseMappingFailedLeavesAFileThatOpens)
{
    // The file grows first and is mapped after: when the mapping fails, the file stays longer than its header.
    FaultyFileOps disk;
    {
        auto db = openOn(disk);
        ASSERT_NE(db, nullptr);
        seed(*db);
        disk.failOperation(2); // the reserve goes through, the mapping of the new tail fails
        int code = 0;
        try {
            const std::string big(3 << 20, 'x');
            insertItem(*db, 500, big.c_str(), 1);
        } catch (const dbException& e) {
            code = e.getErrCode();
        }
        EXPECT_TRUE(disk.faultFired());
        EXPECT_EQ(code, 5);
        db->rollback();
        insertItem(*db, 501, "small", 2);
        db->commit();
        db->close();
    }
    auto db = openOn(disk);
    ASSERT_NE(db, nullptr);
    ItemRows expected = seedRows();
    expected[501] = {"small", 2};
    EXPECT_EQ(readItems(*db), expected);
    EXPECT_EQ(checkEverything(*db), "");
    db->close();
}
