#include "support/faulty_file_ops.h"
#include "support/temp_dir.h"
#include "txn_test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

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
