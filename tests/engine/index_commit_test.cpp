// The indexes under commit, rollback and reopening: every change goes through copy on write, so a rollback
// gives back the committed index whole and the storage checker accounts for every object either way.
#include "engine/db_hash_index.h"
#include "engine/db_index_check.h"
#include "engine/db_tree_index.h"
#include "index_test_support.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace {

enum class IndexKind { hash, tree };

using Model = std::map<oid_t, int32_t>; // record -> key

// Each test runs once for the hash table and once for the tree, through the instantiation below;
// indexId names the index made by allocateIndex, and every helper acts on it.
class IndexCommitTest : public IndexTest, public testing::WithParamInterface<IndexKind>
{
protected:
    bool hashed() const { return GetParam() == IndexKind::hash; }

    void allocateIndex() { indexId = hashed() ? dbHashIndex::allocate(&db, 0) : dbTreeIndex::allocate(&db); }

    // Makes a row holding key, enters it in the index and in model. The hash insert is handed
    // model.size() + 1, computed before model gains the row, so it equals the row count after this
    // insert.
    oid_t insertKey(int32_t key, Model& model)
    {
        const oid_t id = db.newValueRecord(dbInt4Type, key);
        if (hashed())
            dbHashIndex::insert(&db, indexId, id, dbInt4Type, 4, kKeyOffset, model.size() + 1);
        else
            dbTreeIndex::insert(&db, indexId, id, dbInt4Type, 4, &dbByteCompare, kKeyOffset);
        model[id] = key;
        return id;
    }

    // The index is told to remove id before the row is freed: remove gets the field offset rather
    // than the key, so it must still read the key from the row.
    void removeRecord(oid_t id, Model& model)
    {
        if (hashed())
            dbHashIndex::remove(&db, indexId, id, dbInt4Type, 4, kKeyOffset);
        else
            dbTreeIndex::remove(&db, indexId, id, dbInt4Type, 4, &dbByteCompare, kKeyOffset);
        db.freeObject(id);
        model.erase(id);
    }

    // lowKey and highKey point at the same key, so only rows of exactly that key come back;
    // sorting makes the result comparable with the lists in expectIndexIs, which come out in
    // ascending id order from the map.
    std::vector<oid_t> find(int32_t key)
    {
        CollectingSink sink;
        dbIndexSearch sc;
        sc.database = &db;
        sc.cursor = &sink;
        sc.lowKey = sc.highKey = &key;
        sc.fieldOffset = kKeyOffset;
        if (hashed())
            dbHashIndex::find(&db, indexId, sc);
        else
            dbTreeIndex::find(&db, indexId, sc);
        std::sort(sink.ids.begin(), sink.ids.end());
        return sink.ids;
    }

    // The index holds exactly the model's records, each found under its key, and the file is consistent.
    void expectIndexIs(const Model& model)
    {
        std::vector<oid_t> records;
        std::map<int32_t, std::vector<oid_t>> byKey;
        for (const auto& [id, key] : model) {
            records.push_back(id);
            byKey[key].push_back(id);
        }
        const std::vector<std::string> problems =
            hashed() ? dbCheckHashIndex(db, indexId, dbInt4Type, 4, kKeyOffset, records)
                     : dbCheckTreeIndex(db, indexId, dbInt4Type, 4, &dbByteCompare, kKeyOffset, records);
        ASSERT_TRUE(problems.empty()) << joinedProblems(problems);
        // Probes keys 0, 7, up to 497, 72 in all; a probed key with no row in the model must find
        // nothing.
        for (int32_t key = 0; key < 500; key += 7) {
            const auto it = byKey.find(key);
            ASSERT_EQ(find(key), it == byKey.end() ? std::vector<oid_t>{} : it->second) << "key " << key;
        }
        expectStorageConsistent();
    }

    // Inserts n records and removes n of the model's, at random.
    void change(Model& model, std::mt19937& rng, int n)
    {
        // Each round adds one row, then removes one picked at random from the model, possibly the
        // one just added, so the model keeps its size and is never empty when the pick is made.
        for (int i = 0; i < n; ++i) {
            insertKey(int32_t(rng() % 500), model);
            auto it = model.begin();
            std::advance(it, long(rng() % model.size()));
            removeRecord(it->first, model);
        }
    }

    oid_t indexId = 0;
};

TEST_P(IndexCommitTest, RollbackRestoresTheCommittedIndexAndCommitKeepsTheNewOne)
{
    // A fixed seed makes the same inserts and removals on every run.
    std::mt19937 rng(99);
    allocateIndex();
    Model committed;
    // 3000 rows over 500 keys give each key about six rows, so duplicate keys are exercised.
    for (int i = 0; i < 3000; ++i)
        insertKey(int32_t(rng() % 500), committed);
    db.commit();
    ASSERT_NO_FATAL_FAILURE(expectIndexIs(committed));

    Model working = committed;
    change(working, rng, 1000);
    ASSERT_NO_FATAL_FAILURE(expectIndexIs(working));
    // Rolling back the 1000 uncommitted changes must give back exactly the committed index; the
    // generator is not reset, so the next round makes different changes.
    db.rollback();
    ASSERT_NO_FATAL_FAILURE(expectIndexIs(committed));

    working = committed;
    change(working, rng, 1000);
    db.commit();
    ASSERT_NO_FATAL_FAILURE(expectIndexIs(working));
    db.closeFile();
    // After reopening, the committed index is checked again as read from the file.
    ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str()));
    ASSERT_NO_FATAL_FAILURE(expectIndexIs(working));
}

TEST_P(IndexCommitTest, PurgeAndDropOfACommittedIndexRollBackAndCommit)
{
    // Counts of internal objects before the index exists; after the final drop is committed they
    // must match again. objectCounts zeroes the record kind, so the 2000 rows left behind do not
    // count.
    const std::vector<int> empty = db.objectCounts();
    allocateIndex();
    Model committed;
    for (int32_t i = 0; i < 2000; ++i)
        insertKey(i % 300, committed);
    db.commit();

    if (hashed())
        dbHashIndex::purge(&db, indexId);
    else
        dbTreeIndex::purge(&db, indexId);
    // Purge empties the index but keeps it, so it is checked against an empty model.
    ASSERT_NO_FATAL_FAILURE(expectIndexIs({}));
    db.rollback();
    ASSERT_NO_FATAL_FAILURE(expectIndexIs(committed));

    if (hashed())
        dbHashIndex::drop(&db, indexId);
    else
        dbTreeIndex::drop(&db, indexId);
    // After a drop only the storage is checked, as there is no index left to compare with a model.
    expectStorageConsistent();
    db.rollback();
    ASSERT_NO_FATAL_FAILURE(expectIndexIs(committed));

    if (hashed())
        dbHashIndex::drop(&db, indexId);
    else
        dbTreeIndex::drop(&db, indexId);
    db.commit();
    EXPECT_EQ(db.objectCounts(), empty);
    expectStorageConsistent();
}

INSTANTIATE_TEST_SUITE_P(BothIndexes, IndexCommitTest, testing::Values(IndexKind::hash, IndexKind::tree),
                         [](const testing::TestParamInfo<IndexKind>& info) {
                             return std::string(info.param == IndexKind::hash ? "hash" : "tree");
                         });

TEST_F(IndexTest, AHashTableGrownInATransactionRollsBackToItsOldSize)
{
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    auto header = [&] { return *reinterpret_cast<const dbHashIndex*>(db.getObject(hashId, dbHashTableObject)); };
    std::vector<oid_t> ids;
    // Inserts rows until the header's used count passes 10922, then commits, so the growth made by
    // the next insert falls in a fresh transaction.
    for (int32_t k = 0; header().used <= 10922; ++k) {
        ids.push_back(db.newValueRecord(dbInt4Type, k));
        dbHashIndex::insert(&db, hashId, ids.back(), dbInt4Type, 4, kKeyOffset, 0);
    }
    db.commit();
    const oid_t extra = db.newValueRecord(dbInt4Type, int32_t(-1));
    dbHashIndex::insert(&db, hashId, extra, dbInt4Type, 4, kKeyOffset, ids.size() + 1);
    // That single insert has grown the table from 16383 buckets, the size the rollback below must
    // restore.
    EXPECT_EQ(header().size, 32767u);
    std::vector<oid_t> grown = ids;
    grown.push_back(extra);
    std::vector<std::string> problems = dbCheckHashIndex(db, hashId, dbInt4Type, 4, kKeyOffset, grown);
    EXPECT_TRUE(problems.empty()) << joinedProblems(problems);
    expectStorageConsistent();
    // Rollback must undo the growth too: the old size must check clean against the committed rows
    // without extra.
    db.rollback();
    EXPECT_EQ(header().size, 16383u);
    problems = dbCheckHashIndex(db, hashId, dbInt4Type, 4, kKeyOffset, ids);
    EXPECT_TRUE(problems.empty()) << joinedProblems(problems);
    expectStorageConsistent();
}

} // namespace
