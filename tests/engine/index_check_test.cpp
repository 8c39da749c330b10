// The index checkers find each kind of damage they promise to find, and nothing on a sound index.
#include "engine/db_hash_index.h"
#include "engine/db_index_check.h"
#include "engine/db_tree_index.h"
#include "index_test_support.h"

#include <functional>

namespace {

// One way of breaking a sound index, paired with a piece of text the checker's report must then
// contain. apply gets the database, the index id and the list of rows the checker will be told the
// table holds, so a damage can edit either the stored index or that list; editing only the list
// makes a sound index disagree with the table.
struct Damage
{
    const char* what;
    const char* expected; // a piece of the problem the checker must report
    std::function<void(IndexTestDatabase&, oid_t indexId, std::vector<oid_t>& records)> apply;
};

// Reads the root id from the tree header, then hands back the root node through getWritableObject
// so a damage can edit it in place.
dbTreeNode& rootNode(IndexTestDatabase& db, oid_t treeId)
{
    const oid_t root = reinterpret_cast<const dbTreeIndex*>(db.getObject(treeId, dbTtreeObject))->root;
    return *reinterpret_cast<dbTreeNode*>(db.getWritableObject(root));
}

// Every tree damage touches only the root node, its left child or the row list; the swap and the
// duplicated id index into the root's item array, so they rely on the root of the 600-key tree
// holding at least ten ids.
const Damage kTreeDamages[] = {
    {"balance wrong", "balance", [](IndexTestDatabase& db, oid_t t, auto&) { rootNode(db, t).balance ^= 1; }},
    {"two ids swapped", "out of key order",
     [](IndexTestDatabase& db, oid_t t, auto&) { std::swap(rootNode(db, t).item[3], rootNode(db, t).item[9]); }},
    {"empty node", "holds 0 ids", [](IndexTestDatabase& db, oid_t t, auto&) { rootNode(db, t).nItems = 0; }},
    {"an id that is no row", "not a row of the table",
     [](IndexTestDatabase& db, oid_t t, auto& records) {
         // Taking the row behind item[5] out of the list leaves that id in the index with no table
         // row to match it.
         records.erase(std::find(records.begin(), records.end(), rootNode(db, t).item[5]));
     }},
    {"a row left out", "in the index 0 times",
     [](IndexTestDatabase& db, oid_t, auto& records) { records.push_back(db.newValueRecord(dbInt4Type, 5)); }},
    {"a row twice", "in the index 2 times",
     [](IndexTestDatabase& db, oid_t t, auto&) { rootNode(db, t).item[5] = rootNode(db, t).item[4]; }},
    {"a loop", "met twice",
     [](IndexTestDatabase& db, oid_t t, auto&) {
         // Points the left child's own left link back at the root, so any walk down the left side
         // returns to a node it has already visited.
         dbTreeNode& root = rootNode(db, t);
         reinterpret_cast<dbTreeNode*>(db.getWritableObject(root.left))->left =
             reinterpret_cast<const dbTreeIndex*>(db.getObject(t, dbTtreeObject))->root;
     }},
    {"subtrees swapped", "left subtree holds a key above",
     [](IndexTestDatabase& db, oid_t t, auto&) { std::swap(rootNode(db, t).left, rootNode(db, t).right); }},
    {"a subtree that is no node", "is not a tree node",
     [](IndexTestDatabase& db, oid_t t, auto& records) { rootNode(db, t).left = records[0]; }},
};

// Each damage gets its own temporary directory and database, so damages never pile up and each
// report answers to one damage alone.
TEST(IndexCheckTest, TreeCheckerFindsEachDamage)
{
    for (const Damage& d : kTreeDamages) {
        SCOPED_TRACE(d.what);
        TempDir dir;
        IndexTestDatabase db;
        ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str()));
        const oid_t treeId = dbTreeIndex::allocate(&db);
        std::vector<oid_t> records;
        for (int32_t k = 0; k < 600; ++k) {
            // Because 37 and 600 share no factor, k * 37 % 600 yields every key from 0 to 599
            // once, out of order: k = 1, 2 and 17 give 37, 74 and 29. The tree is therefore built
            // from scattered inserts rather than a sorted run.
            records.push_back(db.newValueRecord(dbInt4Type, k * 37 % 600));
            dbTreeIndex::insert(&db, treeId, records.back(), dbInt4Type, 4, &dbByteCompare, kKeyOffset);
        }
        // The sound index must report nothing first, so whatever is reported after apply comes
        // from the damage.
        ASSERT_EQ(dbCheckTreeIndex(db, treeId, dbInt4Type, 4, &dbByteCompare, kKeyOffset, records).size(), 0u);
        d.apply(db, treeId, records);
        const std::string problems =
            joinedProblems(dbCheckTreeIndex(db, treeId, dbInt4Type, 4, &dbByteCompare, kKeyOffset, records));
        // Only the expected piece must appear; a damage may set off further reports, as a
        // duplicated id also leaves the overwritten row in the index 0 times. The full report is
        // printed on failure.
        EXPECT_NE(problems.find(d.expected), std::string::npos) << problems;
    }
}

// The first chain of the table and its head item.
oid_t firstBucket(IndexTestDatabase& db, oid_t hashId, uint32_t* bucket = nullptr)
{
    // Bucket heads sit in consecutive pages of 1024 ids starting at h.page: bucket b is slot b %
    // 1024 of page h.page + b / 1024, so bucket 2050 is slot 2 of the third page. The scan returns
    // the first nonzero head, storing its bucket number when asked, and 0 if every bucket is
    // empty.
    const auto& h = *reinterpret_cast<const dbHashIndex*>(db.getObject(hashId, dbHashTableObject));
    for (uint32_t b = 0; b < h.size; ++b) {
        const oid_t head = reinterpret_cast<const oid_t*>(db.getObject(h.page + b / 1024, dbPageObject))[b % 1024];
        if (head != 0) {
            if (bucket != nullptr)
                *bucket = b;
            return head;
        }
    }
    return 0;
}

dbHashItem& writableItem(IndexTestDatabase& db, oid_t id)
{
    return *reinterpret_cast<dbHashItem*>(db.getWritableObject(id));
}

const Damage kHashDamages[] = {
    {"code changed", "holds code",
     [](IndexTestDatabase& db, oid_t h, auto&) { writableItem(db, firstBucket(db, h)).hash += 16383; }},
    {"chain in the wrong bucket", "sits in bucket",
     [](IndexTestDatabase& db, oid_t h, auto&) {
         // The chain moves from bucket b to bucket b + 1, whose page is worked out on its own
         // because b + 1 can start the next page (b = 1023 gives slot 0 of page h.page + 1); its
         // items' codes then no longer fit the bucket they sit in.
         uint32_t b;
         const oid_t head = firstBucket(db, h, &b);
         const auto& hdr = *reinterpret_cast<const dbHashIndex*>(db.getObject(h, dbHashTableObject));
         auto* page = reinterpret_cast<oid_t*>(db.getWritableObject(hdr.page + (b + 1) / 1024));
         page[(b + 1) % 1024] = head;
         reinterpret_cast<oid_t*>(db.getWritableObject(hdr.page + b / 1024))[b % 1024] = 0;
     }},
    {"used count", "used count",
     [](IndexTestDatabase& db, oid_t h, auto&) { reinterpret_cast<dbHashIndex*>(db.getWritableObject(h))->used += 1; }},
    {"a loop", "met twice",
     [](IndexTestDatabase& db, oid_t h, auto&) {
         const oid_t head = firstBucket(db, h);
         // The head item becomes its own successor, so a chain walk meets it again at the very
         // next step.
         writableItem(db, head).next = head;
     }},
    {"an item of no row", "not a row of the table",
     [](IndexTestDatabase& db, oid_t h, auto& records) {
         // The head item's row leaves the list while the item stays in its chain.
         const oid_t record = writableItem(db, firstBucket(db, h)).record;
         records.erase(std::find(records.begin(), records.end(), record));
     }},
    {"a row left out", "in the index 0 times",
     [](IndexTestDatabase& db, oid_t, auto& records) { records.push_back(db.newValueRecord(dbInt4Type, 5)); }},
    {"a chain entry that is no item", "is not a hash item",
     [](IndexTestDatabase& db, oid_t h, auto& records) { writableItem(db, firstBucket(db, h)).next = records[0]; }},
    {"size", "is not 2^k - 1",
     [](IndexTestDatabase& db, oid_t h, auto&) {
         // 20000 is not one less than a power of two, which the checker requires of a table size.
         reinterpret_cast<dbHashIndex*>(db.getWritableObject(h))->size = 20000;
     }},
};

TEST(IndexCheckTest, HashCheckerFindsEachDamage)
{
    for (const Damage& d : kHashDamages) {
        SCOPED_TRACE(d.what);
        TempDir dir;
        IndexTestDatabase db;
        ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str()));
        const oid_t hashId = dbHashIndex::allocate(&db, 0);
        std::vector<oid_t> records;
        for (int32_t k = 0; k < 300; ++k) {
            // 300 rows over keys k % 100 give each key three rows, so the sound check already runs
            // over duplicate keys.
            records.push_back(db.newValueRecord(dbInt4Type, k % 100));
            dbHashIndex::insert(&db, hashId, records.back(), dbInt4Type, 4, kKeyOffset, 1);
        }
        ASSERT_EQ(dbCheckHashIndex(db, hashId, dbInt4Type, 4, kKeyOffset, records).size(), 0u);
        d.apply(db, hashId, records);
        const std::string problems = joinedProblems(dbCheckHashIndex(db, hashId, dbInt4Type, 4, kKeyOffset, records));
        EXPECT_NE(problems.find(d.expected), std::string::npos) << problems;
    }
}

} // namespace

namespace {

// A loop in a damaged file ends every walk with the engine's check, never runs forever or off the stack.
TEST(IndexCheckTest, LoopsInADamagedFileFailTheCheckInsteadOfRunningForever)
{
    TempDir dir;
    IndexTestDatabase db;
    ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str()));
    const oid_t treeId = dbTreeIndex::allocate(&db);
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    // One set of 600 rows is indexed by both a tree and a hash table; the tree's loop is made once
    // before the walks, the hash chain's loop only inside the last walk.
    for (int32_t k = 0; k < 600; ++k) {
        const oid_t id = db.newValueRecord(dbInt4Type, k);
        dbTreeIndex::insert(&db, treeId, id, dbInt4Type, 4, &dbByteCompare, kKeyOffset);
        dbHashIndex::insert(&db, hashId, id, dbInt4Type, 4, kKeyOffset, 1);
    }
    const oid_t root = reinterpret_cast<const dbTreeIndex*>(db.getObject(treeId, dbTtreeObject))->root;
    dbTreeNode& top = rootNode(db, treeId);
    auto* left = reinterpret_cast<dbTreeNode*>(db.getWritableObject(top.left));
    left->left = root;
    const int32_t key = 0;
    // Key -1 lies below every stored key from 0 to 599, so inserting it descends the left side and
    // meets the loop.
    const oid_t low = db.newValueRecord(dbInt4Type, int32_t(-1));
    CollectingSink sink;
    dbIndexSearch sc;
    sc.database = &db;
    sc.cursor = &sink;
    sc.lowKey = sc.highKey = &key;
    sc.fieldOffset = kKeyOffset;
    const std::function<void()> walks[] = {
        [&] { dbTreeIndex::traverseForward(&db, treeId, &sink); },
        [&] { dbTreeIndex::find(&db, treeId, sc); },
        [&] { dbTreeIndex::insert(&db, treeId, low, dbInt4Type, 4, &dbByteCompare, kKeyOffset); },
        [&] {
            writableItem(db, firstBucket(db, hashId)).next = firstBucket(db, hashId);
            dbHashIndex::find(&db, hashId, sc);
        },
    };
    for (const auto& walk : walks) {
        try {
            walk();
            // Reaching this line means the walk returned without throwing, which counts as a
            // failure.
            ADD_FAILURE() << "no check failed";
        } catch (const dbException& e) {
            // Each walk must end in a dbException carrying error code 0.
            EXPECT_EQ(e.getErrCode(), 0);
        }
    }
}

} // namespace
