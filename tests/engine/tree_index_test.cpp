/*
 * Tests a T-tree index through dbTreeIndex's static insert, remove, traverse, find, purge and drop
 * calls, on records whose key sits at kKeyOffset in each row. The fixture keeps one key type and
 * one tree id. useType allocates the tree, and every insert, remove, search and consistency check
 * passes that same type, stored size and compare function, so all of them order keys alike. Tests
 * read nodes straight from the database to see where ids land, and build nodes by hand where
 * inserts would take long to reach a shape. Most end with dbCheckTreeIndex against the exact set
 * of ids that should remain.
 */
#include "engine/db_exception.h"
#include "engine/db_index_check.h"
#include "engine/db_tree_index.h"
#include "index_test_support.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>

namespace {

// Raw keys compare from their last byte to their first, so that a test can tell the field's own compare
// function from a plain byte compare.
int compareBackwards(const void* a, const void* b, size_t size)
{
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    // The loop tests before it decrements, so the first byte compared is size - 1 and a size of 0
    // compares equal. Example: {1, 2} against {2, 1} meets 2 against 1 first and returns 1, though
    // a compare from the front would call the first key smaller.
    for (size_t i = size; i-- > 0;) {
        if (x[i] != y[i])
            return int(x[i]) - int(y[i]);
    }
    return 0;
}

// A range for search(): a null low or high leaves that side open. wide sets the search's wideKeys,
// for bounds whose type is wider than the field, as the int64 and double bounds of the wide-bound
// test are.
struct Bounds
{
    const void* low = nullptr;
    bool lowInclusive = true;
    const void* high = nullptr;
    bool highInclusive = true;
    bool wide = false;
};

class TreeIndexTest : public IndexTest
{
protected:
    void useType(int32_t t)
    {
        type = t;
        // A second call starts a fresh, empty tree and the fixture forgets the first; the
        // wide-bound test relies on this to switch from int16 keys to float keys.
        treeId = dbTreeIndex::allocate(&db);
    }

    oid_t insertRecord(oid_t id)
    {
        // The record must already exist, because insert reads its key from the row at kKeyOffset
        // and compares storedSizeOf(type) bytes. The id is returned so a test can keep it for
        // later checks.
        dbTreeIndex::insert(&db, treeId, id, type, storedSizeOf(type), compareFunction(), kKeyOffset);
        return id;
    }
    template <class T> oid_t insertValue(T value) { return insertRecord(db.newValueRecord(type, value)); }
    oid_t insertText(const std::string& text) { return insertRecord(db.newTextRecord(text)); }
    void removeRecord(oid_t id)
    {
        // Takes the same arguments as insert so that the descent looks in the same place; a record
        // that is not in the tree makes remove throw dbException, as
        // RemovingARecordThatIsNotInTheTreeFails shows.
        dbTreeIndex::remove(&db, treeId, id, type, storedSizeOf(type), compareFunction(), kKeyOffset);
    }

    dbByteCompareFunction compareFunction() const
    {
        // Raw binary keys get compareBackwards, so any path that falls back to plain byte order
        // puts ids out of the field's order and the checker reports it. Every other type uses
        // dbByteCompare.
        return type == dbRawBinaryType ? &compareBackwards : &dbByteCompare;
    }

    std::vector<oid_t> walk(bool forward)
    {
        CollectingSink sink;
        if (forward)
            dbTreeIndex::traverseForward(&db, treeId, &sink);
        else
            dbTreeIndex::traverseBackward(&db, treeId, &sink);
        return sink.ids;
    }

    std::vector<oid_t> search(const Bounds& b, bool* ranToEnd = nullptr, int* probes = nullptr)
    {
        CollectingSink sink;
        dbIndexSearch sc;
        sc.database = &db;
        sc.cursor = &sink;
        sc.lowKey = b.low;
        sc.lowInclusive = b.lowInclusive;
        sc.highKey = b.high;
        sc.highInclusive = b.highInclusive;
        sc.keyKind = type;
        sc.keySize = storedSizeOf(type);
        sc.comparator = compareFunction();
        sc.fieldOffset = kKeyOffset;
        sc.wideKeys = b.wide;
        // find returns true when the search ran to its end and false when it stopped early, either
        // at a key past the high bound or at the sink's limit; sc.probes counts the nodes it
        // visited.
        const bool result = dbTreeIndex::find(&db, treeId, sc);
        if (ranToEnd != nullptr)
            *ranToEnd = result;
        if (probes != nullptr)
            *probes = sc.probes;
        return sink.ids;
    }

    // A root of 0 means an empty tree, as after purge or after the last remove.
    oid_t root() { return reinterpret_cast<const dbTreeIndex*>(db.getObject(treeId, dbTtreeObject))->root; }
    const dbTreeNode& node(oid_t id)
    {
        return *reinterpret_cast<const dbTreeNode*>(db.getObject(id, dbTtreeNodeObject));
    }
    std::vector<oid_t> itemsOf(oid_t id)
    {
        const dbTreeNode& n = node(id);
        // Only the first nItems slots of item hold ids.
        return std::vector<oid_t>(n.item, n.item + n.nItems);
    }

    // A node written by hand, for shapes that inserts reach only by long detours.
    oid_t makeNode(const std::vector<oid_t>& ids, oid_t left, oid_t right, int balance)
    {
        // The caller supplies ids already in key order and a balance that matches its children's
        // heights. Nothing here checks them, so the expectTreeConsistent that follows is what
        // catches a bad shape.
        const oid_t id = db.createObject(dbTtreeNodeObject);
        auto* n = reinterpret_cast<dbTreeNode*>(db.getWritableObject(id));
        // Zeroes every field and the unused item slots before the few fields set below, so no
        // stale bytes reach the checker.
        std::memset(static_cast<void*>(n), 0, sizeof *n);
        n->left = left;
        n->right = right;
        n->balance = int8_t(balance);
        n->nItems = uint16_t(ids.size());
        std::copy(ids.begin(), ids.end(), n->item);
        return id;
    }
    // Only rewrites the root field of the tree object; setRoot applied to a makeNode result is how
    // a hand-built shape becomes the tree.
    void setRoot(oid_t id) { reinterpret_cast<dbTreeIndex*>(db.getWritableObject(treeId))->root = id; }

    void expectTreeConsistent(const std::vector<oid_t>& records)
    {
        // records lists every id the tree should hold, in any order. The checker returns one
        // string per problem, and the failure message prints them all joined.
        const std::vector<std::string> problems =
            dbCheckTreeIndex(db, treeId, type, storedSizeOf(type), compareFunction(), kKeyOffset, records);
        EXPECT_TRUE(problems.empty()) << joinedProblems(problems);
    }

    template <class T> T keyOf(oid_t id)
    {
        T value;
        // memcpy reads the key without assuming the row's alignment. T must match the stored
        // width: int32_t for dbInt4Type, double for dbReal8Type.
        std::memcpy(&value, reinterpret_cast<const char*>(db.getRow(id)) + kKeyOffset, sizeof value);
        return value;
    }

    int32_t type = dbInt4Type;
    oid_t treeId = 0;
};

std::vector<oid_t> reversed(std::vector<oid_t> ids)
{
    std::reverse(ids.begin(), ids.end());
    return ids;
}

std::vector<oid_t> sorted(std::vector<oid_t> ids)
{
    // Used where a result is compared as a set of ids and the order among equal keys is not the
    // point.
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST_F(TreeIndexTest, AFullNodeSendsTheNextAscendingKeyToANewRightChild)
{
    useType(dbInt4Type);
    std::vector<oid_t> ids;
    // 125 ascending ids fill the root exactly, in insert order, with no right child yet.
    for (int32_t k = 0; k < 125; ++k)
        ids.push_back(insertValue(k));
    const oid_t r = root();
    EXPECT_EQ(itemsOf(r), ids);
    EXPECT_EQ(node(r).right, 0u);
    // The 126th key is larger than all the others and finds no room, so it becomes the single id
    // of a new right child. The root stays put and its balance turns to +1, with the right side
    // one taller.
    ids.push_back(insertValue(int32_t(125)));
    EXPECT_EQ(root(), r);
    ASSERT_NE(node(r).right, 0u);
    EXPECT_EQ(itemsOf(node(r).right), (std::vector<oid_t>{ids.back()}));
    EXPECT_EQ(node(r).balance, 1);
    expectTreeConsistent(ids);
}

TEST_F(TreeIndexTest, AKeyEqualToTheFirstGoesToTheFrontWhileThereIsRoom)
{
    useType(dbInt4Type);
    std::vector<oid_t> ids;
    oid_t fifty = 0;
    // Keys 10 to 134 fill the root with 125 ids; key 5, below them all, then opens a left subtree.
    for (int32_t k = 10; k < 135; ++k) {
        ids.push_back(insertValue(k));
        if (k == 50)
            fifty = ids.back();
    }
    ids.push_back(insertValue(int32_t(5))); // full: a new left subtree
    const oid_t r = root();
    ASSERT_NE(node(r).left, 0u);
    removeRecord(fifty); // room again; 124 ids borrow nothing
    ids.erase(std::find(ids.begin(), ids.end(), fifty));
    EXPECT_EQ(node(r).nItems, 124);
    // Key 10 equals the root's first key. With one slot free it is placed at item[0] instead of
    // going down into the left subtree.
    const oid_t equal = insertValue(int32_t(10));
    ids.push_back(equal);
    EXPECT_EQ(node(r).item[0], equal);
    EXPECT_EQ(node(r).nItems, 125);
    expectTreeConsistent(ids);
}

TEST_F(TreeIndexTest, AKeyInsideAFullNodePushesAnEndIdOutOnTheShorterSide)
{
    useType(dbInt4Type);
    std::vector<oid_t> ids;
    // Keys 0, 2, ..., 248 fill the root with 125 ids and no subtrees.
    for (int32_t k = 0; k < 250; k += 2)
        ids.push_back(insertValue(k));
    const oid_t first = ids.front(), last = ids.back();
    const oid_t r = root();
    ASSERT_EQ(node(r).balance, 0);
    ids.push_back(insertValue(int32_t(3))); // balance 0: the first id goes down to the left
    ASSERT_NE(node(r).left, 0u);
    EXPECT_EQ(itemsOf(node(r).left), (std::vector<oid_t>{first}));
    // Key 3 lands after key 2, so once key 0 has moved down, item[0] holds key 2.
    EXPECT_EQ(keyOf<int32_t>(node(r).item[0]), 2);
    EXPECT_EQ(node(r).balance, -1);
    ids.push_back(insertValue(int32_t(5))); // balance -1: the last id goes down to the right
    ASSERT_NE(node(r).right, 0u);
    EXPECT_EQ(itemsOf(node(r).right), (std::vector<oid_t>{last}));
    // Key 248 moved down, so the last item is now 246. The root has a child on each side and
    // balance 0 again.
    EXPECT_EQ(keyOf<int32_t>(node(r).item[124]), 246);
    EXPECT_EQ(node(r).balance, 0);
    expectTreeConsistent(ids);
}

TEST_F(TreeIndexTest, RemovingTheOnlyIdOfALeafFreesIt)
{
    useType(dbInt4Type);
    std::vector<oid_t> ids;
    for (int32_t k = 0; k < 126; ++k)
        ids.push_back(insertValue(k));
    // 126 ascending keys: the root holds 125 and a right leaf holds one.
    const int nodes = db.objectCounts()[dbTtreeNodeObject];
    ASSERT_EQ(nodes, 2);
    // Removing that one id empties the leaf, which is freed, and the root's right link and balance
    // go back to 0.
    removeRecord(ids.back());
    ids.pop_back();
    EXPECT_EQ(db.objectCounts()[dbTtreeNodeObject], 1);
    EXPECT_EQ(node(root()).right, 0u);
    EXPECT_EQ(node(root()).balance, 0);
    expectTreeConsistent(ids);
}

TEST_F(TreeIndexTest, ANodeBelowTheBorrowingLimitRefillsFromItsLeftSubtree)
{
    useType(dbInt4Type);
    std::vector<oid_t> low, mid, high;
    for (int32_t k = 1; k <= 3; ++k)
        low.push_back(db.newValueRecord(type, k));
    for (int32_t k = 100; k < 200; ++k)
        mid.push_back(db.newValueRecord(type, k));
    for (int32_t k = 300; k <= 302; ++k)
        high.push_back(db.newValueRecord(type, k));
    // Hand-built: a root of keys 100..199 with a three-id leaf on each side (keys 1..3 and
    // 300..302), all with balance 0.
    const oid_t left = makeNode(low, 0, 0, 0);
    const oid_t right = makeNode(high, 0, 0, 0);
    const oid_t r = makeNode(mid, left, right, 0);
    setRoot(r);
    std::vector<oid_t> all = low;
    all.insert(all.end(), mid.begin(), mid.end());
    all.insert(all.end(), high.begin(), high.end());
    expectTreeConsistent(all);

    const oid_t gone = mid[50];
    // Removing key 150 leaves the root with 99 ids, under the borrowing limit (the 124 ids of the
    // earlier test were not). The root takes key 3, the largest id on its left, as its new first
    // item and is back to 100.
    removeRecord(gone);
    all.erase(std::find(all.begin(), all.end(), gone));
    EXPECT_EQ(node(r).nItems, 100);
    EXPECT_EQ(node(r).item[0], low[2]); // the largest of the left subtree
    EXPECT_EQ(itemsOf(left), (std::vector<oid_t>{low[0], low[1]}));
    expectTreeConsistent(all);
}

TEST_F(TreeIndexTest, RemovingARecordThatIsNotInTheTreeFails)
{
    useType(dbInt4Type);
    const oid_t never = db.newValueRecord(type, int32_t(7));
    try {
        removeRecord(never); // empty tree
        ADD_FAILURE();
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 0);
    }
    std::vector<oid_t> ids;
    // Keys 0..19 twenty times each: 400 ids, with runs of equal keys spread over several nodes.
    for (int32_t k = 0; k < 400; ++k)
        ids.push_back(insertValue(k % 20));
    const oid_t below = db.newValueRecord(type, int32_t(-5));
    const oid_t above = db.newValueRecord(type, int32_t(99));
    // never has key 7, which is stored many times, but its id is not in the tree; below and above
    // have keys outside the stored range. Each remove must throw, and the final check confirms the
    // tree is unchanged.
    for (oid_t id : {never, below, above}) {
        SCOPED_TRACE(id);
        try {
            removeRecord(id);
            ADD_FAILURE();
        } catch (const dbException& e) {
            EXPECT_EQ(e.getErrCode(), 0);
        }
    }
    expectTreeConsistent(ids);
}

TEST_F(TreeIndexTest, KeysOfATypeWithoutAnOrderFail)
{
    type = dbArrayType;
    treeId = dbTreeIndex::allocate(&db);
    const uint64_t zero = 0;
    // The first insert into an empty tree succeeds because it compares nothing. The second must
    // order two keys of dbArrayType and throws.
    dbTreeIndex::insert(&db, treeId, db.newKeyRecord(dbInt8Type, &zero), dbArrayType, 8, &dbByteCompare, kKeyOffset);
    try {
        dbTreeIndex::insert(&db, treeId, db.newKeyRecord(dbInt8Type, &zero), dbArrayType, 8, &dbByteCompare,
                            kKeyOffset);
        ADD_FAILURE();
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 0);
    }
}

TEST_F(TreeIndexTest, DuplicatesOfABoundAreAllInOrAllOut)
{
    useType(dbInt4Type);
    std::vector<oid_t> fifties, sixties;
    for (int i = 0; i < 126; ++i) // the 126th goes to a left subtree: the node is full
        fifties.push_back(insertValue(int32_t(50)));
    // The three 60s are larger than every key, so they go to the right.
    for (int i = 0; i < 3; ++i)
        sixties.push_back(insertValue(int32_t(60)));
    ASSERT_NE(node(root()).left, 0u);
    ASSERT_NE(node(root()).right, 0u);
    const int32_t fifty = 50, sixty = 60;
    // All 126 fifties are selected, including the one in the left subtree: an inclusive bound
    // takes every duplicate.
    EXPECT_EQ(sorted(search({&fifty, true, &fifty, true})), sorted(fifties));
    EXPECT_EQ(sorted(search({&fifty, false, nullptr, true})), sorted(sixties));
    EXPECT_EQ(sorted(search({&fifty, false, &sixty, false})), std::vector<oid_t>{});
    // Below 50 exclusive is empty, although the left subtree holds a key 50.
    EXPECT_EQ(search({nullptr, true, &fifty, false}), std::vector<oid_t>{});
    std::vector<oid_t> all = fifties;
    all.insert(all.end(), sixties.begin(), sixties.end());
    // Up to 60 inclusive covers every id, and the search returns them in the same order as a
    // forward walk.
    EXPECT_EQ(search({nullptr, true, &sixty, true}), walk(true));
    EXPECT_EQ(sorted(walk(true)), sorted(all));
    expectTreeConsistent(all);
}

TEST_F(TreeIndexTest, AHighBoundBelowEveryKeyStopsAtTheFirstIdOffered)
{
    useType(dbInt4Type);
    std::vector<oid_t> ids;
    for (int32_t k = 0; k < 2000; ++k)
        ids.push_back(insertValue(k));
    int spine = 0;
    // spine counts the nodes from the root down the left links; the smallest key lies in the last
    // of them.
    for (oid_t n = root(); n != 0; n = node(n).left)
        spine += 1;
    ASSERT_GT(spine, 2);
    const int32_t high = -1;
    bool ranToEnd = true;
    int probes = 0;
    EXPECT_TRUE(search({nullptr, true, &high, true}, &ranToEnd, &probes).empty());
    EXPECT_FALSE(ranToEnd);
    // With a high bound below key 0, the search descends the spine with one probe per node, meets
    // key 0 first, stops, and returns false.
    EXPECT_EQ(probes, spine);
    const int32_t top = 1999;
    // A high bound at the largest key gives every id in ascending key order, which here is
    // insertion order, and find reports that it ran to the end.
    EXPECT_EQ(search({nullptr, true, &top, true}, &ranToEnd), ids);
    EXPECT_TRUE(ranToEnd);
}

// Ranges on a tree of the keys 0, 2, ..., 598, each twice: every bound form against the scan's answer.
TEST_F(TreeIndexTest, RangesSelectWhatAScanSelects)
{
    useType(dbInt4Type);
    std::vector<oid_t> ids;
    // A fixed seed keeps the shuffled insertion order, and so the tree's shape, the same on every
    // run.
    std::mt19937 rng(7);
    std::vector<int32_t> keys;
    for (int32_t k = 0; k < 600; k += 2)
        keys.insert(keys.end(), {k, k});
    std::shuffle(keys.begin(), keys.end(), rng);
    for (int32_t k : keys)
        ids.push_back(insertValue(k));
    expectTreeConsistent(ids);
    const std::vector<oid_t> all = walk(true);
    const struct
    {
        std::optional<int32_t> low;
        bool lowInclusive;
        std::optional<int32_t> high;
        bool highInclusive;
        // count is the size worked out by hand. For example {99, false, 201, false} keeps keys
        // 100..200, which is 51 keys twice, so 102; {300, true, 200, true} has low above high and
        // selects 0.
        size_t count;
    } cases[] = {
        {{}, true, {}, true, 600},    {100, true, {}, true, 500},
        {100, false, {}, true, 498},  {101, true, {}, true, 498},
        {101, false, {}, true, 498},  {{}, true, 100, true, 102},
        {{}, true, 100, false, 100},  {100, true, 100, true, 2},
        {100, false, 100, true, 0},   {100, true, 200, false, 100},
        {99, false, 201, false, 102}, {-50, true, -1, true, 0},
        {598, true, {}, true, 2},     {598, false, {}, true, 0},
        {300, true, 200, true, 0},    {INT32_MIN, true, INT32_MAX, true, 600},
        {0, true, 0, true, 2},        {{}, true, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.low ? std::to_string(*c.low) : "-") << (c.lowInclusive ? " <= " : " < ")
                                        << "k" << (c.highInclusive ? " <= " : " < ")
                                        << (c.high ? std::to_string(*c.high) : "-"));
        // expected is the forward walk filtered by the same rule, so the search must match both
        // the ids it returns and their order, duplicates included.
        std::vector<oid_t> expected;
        for (oid_t id : all) {
            const int32_t k = keyOf<int32_t>(id);
            if (c.low && !(c.lowInclusive ? k >= *c.low : k > *c.low))
                continue;
            if (c.high && !(c.highInclusive ? k <= *c.high : k < *c.high))
                continue;
            expected.push_back(id);
        }
        ASSERT_EQ(expected.size(), c.count) << "the table itself is wrong";
        EXPECT_EQ(search({c.low ? &*c.low : nullptr, c.lowInclusive, c.high ? &*c.high : nullptr, c.highInclusive}),
                  expected);
    }
}

TEST_F(TreeIndexTest, WalksAndSearchesHonourTheConditionAndAFullSelection)
{
    useType(dbInt4Type);
    std::vector<oid_t> ids;
    for (int32_t k = 0; k < 300; ++k)
        ids.push_back(insertValue(k));
    // The sink keeps only ids whose key is even; odd ones are offered and turned away.
    auto even = [&](oid_t id) { return keyOf<int32_t>(id) % 2 == 0; };
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        CollectingSink sink;
        sink.accepts = even;
        const bool done = forward ? dbTreeIndex::traverseForward(&db, treeId, &sink, someCondition())
                                  : dbTreeIndex::traverseBackward(&db, treeId, &sink, someCondition());
        EXPECT_TRUE(done);
        std::vector<oid_t> expected;
        std::copy_if(ids.begin(), ids.end(), std::back_inserter(expected), even);
        EXPECT_EQ(sink.ids, forward ? expected : reversed(expected));
        // The test expects the condition to reach the sink with each of the 300 ids, accepted or
        // not.
        EXPECT_EQ(sink.conditions.size(), 300u);

        CollectingSink limited;
        limited.limit = 10;
        // A limit of 10 stops the walk early, so traverse returns false and only the first 10 ids
        // in walk order are kept.
        EXPECT_FALSE(forward ? dbTreeIndex::traverseForward(&db, treeId, &limited, someCondition())
                             : dbTreeIndex::traverseBackward(&db, treeId, &limited, someCondition()));
        EXPECT_EQ(limited.ids, forward ? std::vector<oid_t>(ids.begin(), ids.begin() + 10)
                                       : std::vector<oid_t>(ids.rbegin(), ids.rbegin() + 10));
    }
    CollectingSink sink;
    sink.accepts = even;
    sink.limit = 5;
    dbIndexSearch sc;
    sc.database = &db;
    sc.cursor = &sink;
    sc.filter = someCondition();
    const int32_t low = 11;
    sc.lowKey = &low;
    sc.fieldOffset = kKeyOffset;
    // Only a low key of 11 is set. Odd keys are rejected, so the first five accepted are keys 12
    // to 20, and the limit of 5 makes find return false.
    EXPECT_FALSE(dbTreeIndex::find(&db, treeId, sc));
    EXPECT_EQ(sink.ids, (std::vector<oid_t>{ids[12], ids[14], ids[16], ids[18], ids[20]}));
}

TEST_F(TreeIndexTest, PurgeAndDropFreeEveryNode)
{
    // Object counts before any tree exists; drop must bring them back to this baseline.
    const std::vector<int> empty = db.objectCounts();
    useType(dbStringType);
    std::vector<oid_t> ids;
    // i, i + 1000 and i + 2000 give the same text, so every text appears three times and the tree
    // holds many duplicates.
    for (int i = 0; i < 3000; ++i)
        ids.push_back(insertText("key " + std::to_string(i * 7919 % 1000)));
    EXPECT_GT(db.objectCounts()[dbTtreeNodeObject], 24);
    expectTreeConsistent(ids);
    // purge frees every node but keeps the tree object: the root is 0 and no nodes are left, yet
    // the tree still takes inserts.
    dbTreeIndex::purge(&db, treeId);
    EXPECT_EQ(root(), 0u);
    EXPECT_EQ(db.objectCounts()[dbTtreeNodeObject], 0);
    EXPECT_TRUE(walk(true).empty());
    EXPECT_TRUE(search({}).empty());
    expectStorageConsistent();
    insertRecord(ids[0]);
    EXPECT_EQ(walk(false), (std::vector<oid_t>{ids[0]}));
    // drop frees the tree object as well, so the object counts match the baseline.
    dbTreeIndex::drop(&db, treeId);
    EXPECT_EQ(db.objectCounts(), empty);
    expectStorageConsistent();
}

// NaN keys sort after every number, so the tree stays ordered and a walk ends with them; no search selects
// them, as no comparison in a scan does.
TEST_F(TreeIndexTest, NaNKeysSortLastAndNoSearchSelectsThem)
{
    useType(dbReal8Type);
    const double nan = std::nan(""), inf = INFINITY;
    // Each round adds 3 NaNs, two zeros of either sign and 5 other numbers. 40 rounds make 400
    // ids, 120 of them NaN and 80 of them zero.
    const double values[] = {1.5, nan, -inf, 0.0, nan, -0.0, inf, -2.0, nan, 1.5};
    std::vector<oid_t> ids;
    for (int round = 0; round < 40; ++round) {
        for (double v : values)
            ids.push_back(insertValue(v));
    }
    expectTreeConsistent(ids);
    const std::vector<oid_t> forward = walk(true);
    ASSERT_EQ(forward.size(), ids.size());
    EXPECT_EQ(walk(false), reversed(forward));
    for (size_t i = 0; i < forward.size(); ++i) {
        const double k = keyOf<double>(forward[i]);
        // 400 - 120 = 280, so positions 280..399 of the walk must be NaN. Before them, keys must
        // not decrease, and -0.0 and 0.0 count as equal.
        if (i >= forward.size() - 120) {
            EXPECT_TRUE(std::isnan(k)) << i;
        } else if (i > 0) {
            EXPECT_LE(keyOf<double>(forward[i - 1]), k) << i;
        }
    }
    const double zero = 0.0, minusZero = -0.0, minusInf = -inf;
    EXPECT_EQ(search({&minusInf, true, nullptr, true}).size(), 280u); // everything but NaN
    EXPECT_EQ(search({nullptr, true, &inf, true}).size(), 280u);
    EXPECT_EQ(search({&inf, false, nullptr, true}).size(), 0u);
    EXPECT_EQ(search({&minusZero, true, &zero, true}).size(), 80u); // -0.0 = 0.0
    EXPECT_EQ(search({&zero, true, &minusZero, true}).size(), 80u);
    EXPECT_TRUE(search({&nan, true, nullptr, true}).empty());
    EXPECT_TRUE(search({nullptr, true, &nan, true}).empty());
    EXPECT_TRUE(search({&nan, true, &nan, true}).empty());
    std::mt19937 rng(3);
    std::shuffle(ids.begin(), ids.end(), rng);
    // Removes every id in shuffled order and checks the remaining ids every 50 removals. Each NaN
    // id has to be found again for its remove not to throw.
    for (size_t i = 0; i < ids.size(); ++i) {
        removeRecord(ids[i]);
        if (i % 50 == 0)
            expectTreeConsistent(std::vector<oid_t>(ids.begin() + long(i) + 1, ids.end()));
    }
    EXPECT_EQ(root(), 0u);
}

// Bounds wider than the field compare as the scan compares them: the field's value widened, never the bound cut.
TEST_F(TreeIndexTest, WideBoundsAreNeverCutToTheFieldsWidth)
{
    useType(dbInt2Type);
    std::vector<oid_t> ids;
    // 4464 is what 70000 becomes when cut to 16 bits. A cut high bound would therefore drop both
    // 4464 and 32767.
    for (int16_t v : {int16_t(-32768), int16_t(-1), int16_t(0), int16_t(4464), int16_t(32767)})
        ids.push_back(insertValue(v));
    const struct
    {
        std::optional<int64_t> low;
        bool lowInclusive;
        std::optional<int64_t> high;
        bool highInclusive;
        size_t count;
    } cases[] = {
        {{}, true, 70000, false, 5}, // 70000 cut to 16 bits would be 4464
        {70000, true, {}, true, 0},
        {70000, true, 70000, true, 0},
        {-70000, true, {}, true, 5},
        {{}, true, -32769, true, 0},
        {-32768, true, -32768, true, 1},
        {4464, true, 4464, true, 1},
        {INT64_MIN, true, INT64_MAX, true, 5},
    };
    // Every search passes wide as true with int64 bounds. -32769 tests the other side: cut to 16
    // bits it would wrap to 32767 and select all five keys, while widened keys give 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.low ? std::to_string(*c.low) : "-") << " .. "
                                        << (c.high ? std::to_string(*c.high) : "-"));
        EXPECT_EQ(
            search({c.low ? &*c.low : nullptr, c.lowInclusive, c.high ? &*c.high : nullptr, c.highInclusive, true})
                .size(),
            c.count);
    }

    // A new tree for float keys. The int16 ids are not in it, so the counts below cover only the
    // two floats.
    useType(dbReal4Type);
    const oid_t tenth = insertValue(0.1f);
    insertValue(1.0f);
    const double exact = double(0.1f), decimal = 0.1, huge = 1e300;
    EXPECT_TRUE(search({&decimal, true, &decimal, true, true}).empty()); // 0.1f widened is not 0.1
    EXPECT_EQ(search({&exact, true, &exact, true, true}), (std::vector<oid_t>{tenth}));
    // The test computes, rather than assumes, whether 0.1f widened lies above decimal 0.1. The
    // tenth is counted only if it does; 1.0f is counted either way.
    EXPECT_EQ(search({&decimal, true, nullptr, true, true}).size(), 1u + (double(0.1f) > 0.1));
    // 1e300 is beyond float range, yet as a widened bound it lies above both keys.
    EXPECT_EQ(search({nullptr, true, &huge, true, true}).size(), 2u);
    EXPECT_TRUE(search({&huge, false, nullptr, true, true}).empty());
}

} // namespace
