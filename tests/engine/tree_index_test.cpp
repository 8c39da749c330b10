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
    for (size_t i = size; i-- > 0;) {
        if (x[i] != y[i])
            return int(x[i]) - int(y[i]);
    }
    return 0;
}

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
        treeId = dbTreeIndex::allocate(&db);
    }

    oid_t insertRecord(oid_t id)
    {
        dbTreeIndex::insert(&db, treeId, id, type, storedSizeOf(type), compareFunction(), kKeyOffset);
        return id;
    }
    template <class T> oid_t insertValue(T value) { return insertRecord(db.newValueRecord(type, value)); }
    oid_t insertText(const std::string& text) { return insertRecord(db.newTextRecord(text)); }
    void removeRecord(oid_t id)
    {
        dbTreeIndex::remove(&db, treeId, id, type, storedSizeOf(type), compareFunction(), kKeyOffset);
    }

    dbByteCompareFunction compareFunction() const
    {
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
        const bool result = dbTreeIndex::find(&db, treeId, sc);
        if (ranToEnd != nullptr)
            *ranToEnd = result;
        if (probes != nullptr)
            *probes = sc.probes;
        return sink.ids;
    }

    oid_t root() { return reinterpret_cast<const dbTreeIndex*>(db.getObject(treeId, dbTtreeObject))->root; }
    const dbTreeNode& node(oid_t id)
    {
        return *reinterpret_cast<const dbTreeNode*>(db.getObject(id, dbTtreeNodeObject));
    }
    std::vector<oid_t> itemsOf(oid_t id)
    {
        const dbTreeNode& n = node(id);
        return std::vector<oid_t>(n.item, n.item + n.nItems);
    }

    // A node written by hand, for shapes that inserts reach only by long detours.
    oid_t makeNode(const std::vector<oid_t>& ids, oid_t left, oid_t right, int balance)
    {
        const oid_t id = db.createObject(dbTtreeNodeObject);
        auto* n = reinterpret_cast<dbTreeNode*>(db.getWritableObject(id));
        std::memset(static_cast<void*>(n), 0, sizeof *n);
        n->left = left;
        n->right = right;
        n->balance = int8_t(balance);
        n->nItems = uint16_t(ids.size());
        std::copy(ids.begin(), ids.end(), n->item);
        return id;
    }
    void setRoot(oid_t id) { reinterpret_cast<dbTreeIndex*>(db.getWritableObject(treeId))->root = id; }

    void expectTreeConsistent(const std::vector<oid_t>& records)
    {
        const std::vector<std::string> problems =
            dbCheckTreeIndex(db, treeId, type, storedSizeOf(type), compareFunction(), kKeyOffset, records);
        EXPECT_TRUE(problems.empty()) << joinedProblems(problems);
    }

    template <class T> T keyOf(oid_t id)
    {
        T value;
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
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST_F(TreeIndexTest, AFullNodeSendsTheNextAscendingKeyToANewRightChild)
{
    useType(dbInt4Type);
    std::vector<oid_t> ids;
    for (int32_t k = 0; k < 125; ++k)
        ids.push_back(insertValue(k));
    const oid_t r = root();
    EXPECT_EQ(itemsOf(r), ids);
    EXPECT_EQ(node(r).right, 0u);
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
    for (int32_t k = 0; k < 250; k += 2)
        ids.push_back(insertValue(k));
    const oid_t first = ids.front(), last = ids.back();
    const oid_t r = root();
    ASSERT_EQ(node(r).balance, 0);
    ids.push_back(insertValue(int32_t(3))); // balance 0: the first id goes down to the left
    ASSERT_NE(node(r).left, 0u);
    EXPECT_EQ(itemsOf(node(r).left), (std::vector<oid_t>{first}));
    EXPECT_EQ(keyOf<int32_t>(node(r).item[0]), 2);
    EXPECT_EQ(node(r).balance, -1);
    ids.push_back(insertValue(int32_t(5))); // balance -1: the last id goes down to the right
    ASSERT_NE(node(r).right, 0u);
    EXPECT_EQ(itemsOf(node(r).right), (std::vector<oid_t>{last}));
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
    const int nodes = db.objectCounts()[dbTtreeNodeObject];
    ASSERT_EQ(nodes, 2);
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
    const oid_t left = makeNode(low, 0, 0, 0);
    const oid_t right = makeNode(high, 0, 0, 0);
    const oid_t r = makeNode(mid, left, right, 0);
    setRoot(r);
    std::vector<oid_t> all = low;
    all.insert(all.end(), mid.begin(), mid.end());
    all.insert(all.end(), high.begin(), high.end());
    expectTreeConsistent(all);

    const oid_t gone = mid[50];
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
    for (int32_t k = 0; k < 400; ++k)
        ids.push_back(insertValue(k % 20));
    const oid_t below = db.newValueRecord(type, int32_t(-5));
    const oid_t above = db.newValueRecord(type, int32_t(99));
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
    for (int i = 0; i < 3; ++i)
        sixties.push_back(insertValue(int32_t(60)));
    ASSERT_NE(node(root()).left, 0u);
    ASSERT_NE(node(root()).right, 0u);
    const int32_t fifty = 50, sixty = 60;
    EXPECT_EQ(sorted(search({&fifty, true, &fifty, true})), sorted(fifties));
    EXPECT_EQ(sorted(search({&fifty, false, nullptr, true})), sorted(sixties));
    EXPECT_EQ(sorted(search({&fifty, false, &sixty, false})), std::vector<oid_t>{});
    EXPECT_EQ(search({nullptr, true, &fifty, false}), std::vector<oid_t>{});
    std::vector<oid_t> all = fifties;
    all.insert(all.end(), sixties.begin(), sixties.end());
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
    for (oid_t n = root(); n != 0; n = node(n).left)
        spine += 1;
    ASSERT_GT(spine, 2);
    const int32_t high = -1;
    bool ranToEnd = true;
    int probes = 0;
    EXPECT_TRUE(search({nullptr, true, &high, true}, &ranToEnd, &probes).empty());
    EXPECT_FALSE(ranToEnd);
    EXPECT_EQ(probes, spine);
    const int32_t top = 1999;
    EXPECT_EQ(search({nullptr, true, &top, true}, &ranToEnd), ids);
    EXPECT_TRUE(ranToEnd);
}

// Ranges on a tree of the keys 0, 2, ..., 598, each twice: every bound form against the scan's answer.
TEST_F(TreeIndexTest, RangesSelectWhatAScanSelects)
{
    useType(dbInt4Type);
    std::vector<oid_t> ids;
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
        EXPECT_EQ(sink.conditions.size(), 300u);

        CollectingSink limited;
        limited.limit = 10;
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
    EXPECT_FALSE(dbTreeIndex::find(&db, treeId, sc));
    EXPECT_EQ(sink.ids, (std::vector<oid_t>{ids[12], ids[14], ids[16], ids[18], ids[20]}));
}

TEST_F(TreeIndexTest, PurgeAndDropFreeEveryNode)
{
    const std::vector<int> empty = db.objectCounts();
    useType(dbStringType);
    std::vector<oid_t> ids;
    for (int i = 0; i < 3000; ++i)
        ids.push_back(insertText("key " + std::to_string(i * 7919 % 1000)));
    EXPECT_GT(db.objectCounts()[dbTtreeNodeObject], 24);
    expectTreeConsistent(ids);
    dbTreeIndex::purge(&db, treeId);
    EXPECT_EQ(root(), 0u);
    EXPECT_EQ(db.objectCounts()[dbTtreeNodeObject], 0);
    EXPECT_TRUE(walk(true).empty());
    EXPECT_TRUE(search({}).empty());
    expectStorageConsistent();
    insertRecord(ids[0]);
    EXPECT_EQ(walk(false), (std::vector<oid_t>{ids[0]}));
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
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.low ? std::to_string(*c.low) : "-") << " .. "
                                        << (c.high ? std::to_string(*c.high) : "-"));
        EXPECT_EQ(
            search({c.low ? &*c.low : nullptr, c.lowInclusive, c.high ? &*c.high : nullptr, c.highInclusive, true})
                .size(),
            c.count);
    }

    useType(dbReal4Type);
    const oid_t tenth = insertValue(0.1f);
    insertValue(1.0f);
    const double exact = double(0.1f), decimal = 0.1, huge = 1e300;
    EXPECT_TRUE(search({&decimal, true, &decimal, true, true}).empty()); // 0.1f widened is not 0.1
    EXPECT_EQ(search({&exact, true, &exact, true, true}), (std::vector<oid_t>{tenth}));
    EXPECT_EQ(search({&decimal, true, nullptr, true, true}).size(), 1u + (double(0.1f) > 0.1));
    EXPECT_EQ(search({nullptr, true, &huge, true, true}).size(), 2u);
    EXPECT_TRUE(search({&huge, false, nullptr, true, true}).empty());
}

// Random inserts and removals of many equal keys against a std::multimap; the tree's structure, its walks
// both ways and its ranges must agree with the model throughout.
TEST_F(TreeIndexTest, RandomInsertsAndRemovesMatchTheModel)
{
    const uint32_t seed = testSeed(20261212u);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    useType(dbInt4Type);
    std::multimap<int32_t, oid_t> model;
    std::vector<oid_t> live;
    std::map<oid_t, int32_t> keys;
    auto verify = [&] {
        ASSERT_NO_FATAL_FAILURE(expectTreeConsistent(live));
        const std::vector<oid_t> forward = walk(true);
        std::vector<int32_t> walked, expected;
        for (oid_t id : forward)
            walked.push_back(keys.at(id));
        for (const auto& [k, id] : model)
            expected.push_back(k);
        ASSERT_EQ(walked, expected);
        ASSERT_EQ(sorted(forward), sorted(live));
        ASSERT_EQ(walk(false), reversed(forward));
        for (int i = 0; i < 6; ++i) {
            const std::optional<int32_t> low = pick(0, 4) ? std::optional<int32_t>(pick(-5, 4005)) : std::nullopt;
            const std::optional<int32_t> high = pick(0, 4) ? std::optional<int32_t>(pick(-5, 4005)) : std::nullopt;
            const bool lowInclusive = pick(0, 1), highInclusive = pick(0, 1);
            std::vector<oid_t> inRange;
            for (oid_t id : forward) {
                const int32_t k = keys.at(id);
                if ((!low || (lowInclusive ? k >= *low : k > *low)) &&
                    (!high || (highInclusive ? k <= *high : k < *high)))
                    inRange.push_back(id);
            }
            ASSERT_EQ(search({low ? &*low : nullptr, lowInclusive, high ? &*high : nullptr, highInclusive}), inRange)
                << (low ? *low : -999) << " " << lowInclusive << " " << (high ? *high : -999) << " " << highInclusive;
        }
    };
    auto insertKey = [&](int32_t k) {
        const oid_t id = insertValue(k);
        model.emplace(k, id);
        live.push_back(id);
        keys[id] = k;
    };
    auto removeAt = [&](size_t at) {
        const oid_t id = live[at];
        removeRecord(id);
        auto range = model.equal_range(keys[id]);
        model.erase(std::find_if(range.first, range.second, [&](const auto& e) { return e.second == id; }));
        live[at] = live.back();
        live.pop_back();
        keys.erase(id);
        db.freeObject(id); // its id comes back for a later record
    };
    // Single changes rarely reshape a tree of 125-id nodes; runs of ascending or descending keys and removals
    // of whole key ranges make and free nodes, and so rotate, on every side.
    for (int step = 1; step <= 6000; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const bool growing = (step / 500) % 2 == 0;
        const int op = pick(0, 99);
        if (live.empty() || op < (growing ? 50 : 25)) {
            insertKey(pick(0, 1) ? pick(0, 40) : pick(0, 4000)); // many equal keys
        } else if (op < (growing ? 60 : 30)) {
            const int32_t from = pick(0, 4000), n = pick(20, 300), dir = pick(0, 1) ? 1 : -1;
            for (int32_t i = 0; i < n; ++i)
                insertKey(from + dir * i);
        } else if (op < (growing ? 95 : 90)) {
            removeAt(size_t(pick(0, int(live.size()) - 1)));
        } else {
            const int32_t from = pick(0, 4000), to = from + pick(0, 400);
            for (size_t at = live.size(); at-- > 0;) {
                if (keys[live[at]] >= from && keys[live[at]] <= to)
                    removeAt(at);
            }
        }
        if (step % 100 == 0) {
            ASSERT_NO_FATAL_FAILURE(verify());
        }
    }
    ASSERT_NO_FATAL_FAILURE(verify());
    while (!live.empty()) {
        removeRecord(live.back());
        db.freeObject(live.back());
        live.pop_back();
    }
    EXPECT_EQ(root(), 0u);
    EXPECT_EQ(db.objectCounts()[dbTtreeNodeObject], 0);
    expectStorageConsistent();
}

// A key as a test holds it: the stored bytes, or a text.
using TestKey = std::string;

template <class T> T loadAs(const TestKey& k)
{
    T v;
    std::memcpy(&v, k.data(), sizeof v);
    return v;
}

// The order a scan applies (the language's comparisons), or nothing when a NaN makes every comparison false.
std::optional<int> scanOrder(int32_t type, const TestKey& a, const TestKey& b)
{
    auto three = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
    switch (type) {
    case dbBoolType:
        return three(uint8_t(a[0]), uint8_t(b[0]));
    case dbInt1Type:
        return three(loadAs<int8_t>(a), loadAs<int8_t>(b));
    case dbInt2Type:
        return three(loadAs<int16_t>(a), loadAs<int16_t>(b));
    case dbInt4Type:
        return three(loadAs<int32_t>(a), loadAs<int32_t>(b));
    case dbInt8Type:
        return three(loadAs<int64_t>(a), loadAs<int64_t>(b));
    case dbReal4Type:
    case dbReal8Type: {
        const double x = type == dbReal4Type ? loadAs<float>(a) : loadAs<double>(a);
        const double y = type == dbReal4Type ? loadAs<float>(b) : loadAs<double>(b);
        if (std::isnan(x) || std::isnan(y))
            return std::nullopt;
        return three(x, y);
    }
    case dbStringType:
        return three(a, b); // std::string orders bytes as unsigned
    case dbReferenceType:
        return three(loadAs<uint32_t>(a), loadAs<uint32_t>(b));
    default: {
        const int c = compareBackwards(a.data(), b.data(), 6);
        return three(c, 0);
    }
    }
}

TestKey randomKey(int32_t type, std::mt19937& rng)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto bytesOf = [](auto v) { return TestKey(reinterpret_cast<const char*>(&v), sizeof v); };
    const double specials[] = {NAN, INFINITY, -INFINITY, -0.0, 0.0, 1e30, -1e30, 0.1};
    switch (type) {
    case dbBoolType:
        return TestKey(1, char(pick(0, 1)));
    case dbInt1Type:
        return bytesOf(int8_t(pick(-128, 127)));
    case dbInt2Type:
        return bytesOf(int16_t(pick(0, 9) == 0 ? (pick(0, 1) ? INT16_MIN : INT16_MAX) : pick(-300, 300)));
    case dbInt4Type:
        return bytesOf(int32_t(pick(0, 9) == 0 ? (pick(0, 1) ? INT32_MIN : INT32_MAX) : pick(-300, 300)));
    case dbInt8Type:
        return bytesOf(pick(0, 9) == 0 ? (pick(0, 1) ? INT64_MIN : INT64_MAX) : int64_t(pick(-300, 300)) << 33);
    case dbReal4Type:
        return bytesOf(float(pick(0, 4) == 0 ? specials[pick(0, 7)] : pick(-300, 300) / 8.0));
    case dbReal8Type:
        return bytesOf(pick(0, 4) == 0 ? specials[pick(0, 7)] : pick(-300, 300) / 8.0);
    case dbStringType: {
        static const char alphabet[] = {'a', 'b', char(0x80), char(0xa4), char(0xff)};
        TestKey text;
        for (int n = pick(0, 4); n > 0; --n)
            text += alphabet[pick(0, 4)];
        return text;
    }
    case dbReferenceType: {
        static const uint32_t edges[] = {0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu};
        return bytesOf(uint32_t(pick(0, 4) == 0 ? edges[pick(0, 4)] : uint32_t(pick(0, 300))));
    }
    default: {
        static const char raw[] = {0, 1, char(0x80), char(0xff)};
        TestKey bytes;
        for (int i = 0; i < 6; ++i)
            bytes += raw[pick(0, 3)];
        return bytes;
    }
    }
}

class TreeKeyTypeTest : public TreeIndexTest, public testing::WithParamInterface<int32_t>
{
protected:
    oid_t insertKey(const TestKey& k)
    {
        const oid_t id = type == dbStringType ? db.newTextRecord(k) : db.newKeyRecord(type, k.data());
        m_keys[id] = k;
        return insertRecord(id);
    }
    const void* boundOf(const TestKey& k) const { return type == dbStringType ? k.c_str() : k.data(); }

    // Ascending by the scan's order, NaN keys last.
    void expectOrdered(const std::vector<oid_t>& forward)
    {
        bool nanSeen = false;
        for (size_t i = 0; i < forward.size(); ++i) {
            const TestKey& k = m_keys.at(forward[i]);
            const bool nan = !scanOrder(type, k, k).has_value();
            EXPECT_TRUE(nan || !nanSeen) << "a number after a NaN at " << i;
            nanSeen = nanSeen || nan;
            if (i > 0 && !nan) {
                const std::optional<int> c = scanOrder(type, m_keys.at(forward[i - 1]), k);
                EXPECT_TRUE(c && *c <= 0) << "out of order at " << i;
            }
        }
    }

    void expectRangesAsScanned(std::mt19937& rng)
    {
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const std::vector<oid_t> forward = walk(true);
        for (int i = 0; i < 40; ++i) {
            const TestKey low = randomKey(type, rng), high = randomKey(type, rng);
            const bool hasLow = pick(0, 3) > 0, hasHigh = pick(0, 3) > 0;
            const bool lowInclusive = pick(0, 1), highInclusive = pick(0, 1);
            std::vector<oid_t> expected;
            for (oid_t id : forward) {
                const TestKey& k = m_keys.at(id);
                const std::optional<int> lo = scanOrder(type, k, low), hi = scanOrder(type, k, high);
                if (hasLow && !(lo && (*lo > 0 || (lowInclusive && *lo == 0))))
                    continue;
                if (hasHigh && !(hi && (*hi < 0 || (highInclusive && *hi == 0))))
                    continue;
                if (!hasLow && !hasHigh && !scanOrder(type, k, k))
                    continue; // a NaN key: a search never selects it
                expected.push_back(id);
            }
            SCOPED_TRACE(testing::Message() << "range " << i);
            EXPECT_EQ(search({hasLow ? boundOf(low) : nullptr, lowInclusive, hasHigh ? boundOf(high) : nullptr,
                              highInclusive}),
                      expected);
        }
    }

    std::map<oid_t, TestKey> m_keys;
};

TEST_P(TreeKeyTypeTest, OrdersSearchesAndRemovesEveryKeyType)
{
    useType(GetParam());
    std::mt19937 rng(uint32_t(100 + GetParam()));
    std::vector<oid_t> ids;
    for (int i = 0; i < 700; ++i)
        ids.push_back(insertKey(randomKey(type, rng)));
    expectTreeConsistent(ids);
    std::vector<oid_t> forward = walk(true);
    EXPECT_EQ(sorted(forward), sorted(ids));
    EXPECT_EQ(walk(false), reversed(forward));
    expectOrdered(forward);
    expectRangesAsScanned(rng);

    std::shuffle(ids.begin(), ids.end(), rng);
    for (size_t i = 0; i < 400; ++i)
        removeRecord(ids[i]);
    ids.erase(ids.begin(), ids.begin() + 400);
    expectTreeConsistent(ids);
    forward = walk(true);
    EXPECT_EQ(sorted(forward), sorted(ids));
    expectOrdered(forward);
    expectRangesAsScanned(rng);
}

std::string typeName(const testing::TestParamInfo<int32_t>& info)
{
    static const char* const names[] = {"bool",  "int1",  "int2",   "int4",     "int8",
                                        "real4", "real8", "string", "reference"};
    return info.param < 9 ? names[info.param] : "raw";
}

INSTANTIATE_TEST_SUITE_P(AllKeyTypes, TreeKeyTypeTest,
                         testing::Values(dbBoolType, dbInt1Type, dbInt2Type, dbInt4Type, dbInt8Type, dbReal4Type,
                                         dbReal8Type, dbStringType, dbReferenceType, dbRawBinaryType),
                         typeName);

// A prefix runs as the range from the prefix up to the prefix with its last byte raised; a last byte of 255
// ends the range at the prefix and three bytes 255 instead.
TEST_F(TreeIndexTest, PrefixRangesFindTheTextsThatStartWithThePrefix)
{
    useType(dbStringType);
    const std::vector<std::string> texts = {"",
                                            "a",
                                            "ab",
                                            "abc",
                                            "abd",
                                            "ac",
                                            "b",
                                            "\x80",
                                            "\xa4\xa4",
                                            "\xa4\xa4"
                                            "a",
                                            "\xa4\xa5",
                                            "\xff",
                                            "\xff\xff",
                                            "\xff\xff"
                                            "z",
                                            "a\xff",
                                            "a\xff\x01"};
    std::map<oid_t, std::string> textOf;
    for (int round = 0; round < 20; ++round) {
        for (const std::string& t : texts)
            textOf[insertText(t)] = t;
    }
    const std::vector<oid_t> forward = walk(true);
    for (const std::string prefix : {"a", "ab", "\xa4", "\xa4\xa4", "b", "\xff", "a\xff", "z"}) {
        SCOPED_TRACE(prefix);
        std::string high = prefix;
        bool highInclusive = false;
        if (uint8_t(high.back()) == 0xff) {
            high += "\xff\xff\xff";
            highInclusive = true;
        } else {
            high.back() = char(uint8_t(high.back()) + 1);
        }
        std::vector<oid_t> expected;
        for (oid_t id : forward) {
            if (textOf[id].compare(0, prefix.size(), prefix) == 0)
                expected.push_back(id);
        }
        EXPECT_EQ(search({prefix.c_str(), true, high.c_str(), highInclusive}), expected);
    }
}

} // namespace
