/*
 * Tests the stored hash index through a fixture that makes text and value records, inserts them
 * with dbHashIndex and searches them through a collecting sink. The index is a header with a size
 * and a used count, pages of 1024 bucket heads, and per bucket a chain of hash items that each
 * hold a code, a record and a next link. The tests cover the hash function, sizing from a row
 * hint, how texts, reals and wide keys match, growth, purge, drop and a long random run against a
 * map model. Most tests end by running the index checker over the records that should be indexed.
 */
#include "engine/db_hash_index.h"
#include "engine/db_index_check.h"
#include "index_test_support.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace {

class HashIndexTest : public IndexTest
{
protected:
    // Returns a reference into the stored header object, not a copy.
    const dbHashIndex& header(oid_t hashId)
    {
        return *reinterpret_cast<const dbHashIndex*>(db.getObject(hashId, dbHashTableObject));
    }
    // Bucket b is slot b % 1024 of page h.page + b / 1024, since a 4096-byte page holds 1024
    // four-byte ids; bucket 2050 is slot 2 of the third page. A head of 0 means the bucket is
    // empty.
    oid_t bucketHead(oid_t hashId, uint32_t b)
    {
        const dbHashIndex& h = header(hashId);
        return reinterpret_cast<const oid_t*>(db.getObject(h.page + b / 1024, dbPageObject))[b % 1024];
    }

    // Text keys go in with a key size of 8 at kKeyOffset. nRows is the row count hint the insert
    // weighs for growth, and the tests pass 0 to act as an update.
    oid_t addText(oid_t hashId, const std::string& text, size_t nRows = 1)
    {
        const oid_t id = db.newTextRecord(text);
        dbHashIndex::insert(&db, hashId, id, dbStringType, 8, kKeyOffset, nRows);
        return id;
    }
    template <class T> oid_t addValue(oid_t hashId, int32_t type, T value, size_t nRows = 1)
    {
        const oid_t id = db.newValueRecord(type, value);
        dbHashIndex::insert(&db, hashId, id, type, storedSizeOf(type), kKeyOffset, nRows);
        return id;
    }

    // An exact search sets the low and high keys to the same pointer. wide says the key is held at
    // a wider type than the field, and probes, if given, receives how many chain items the search
    // visited.
    std::vector<oid_t> findKey(oid_t hashId, int32_t type, const void* key, bool wide = false, int* probes = nullptr)
    {
        CollectingSink sink;
        dbIndexSearch sc;
        sc.database = &db;
        sc.cursor = &sink;
        sc.lowKey = sc.highKey = key;
        sc.keyKind = type;
        sc.keySize = storedSizeOf(type);
        sc.fieldOffset = kKeyOffset;
        sc.wideKeys = wide;
        dbHashIndex::find(&db, hashId, sc);
        if (probes != nullptr)
            *probes = sc.probes;
        return sink.ids;
    }
    std::vector<oid_t> findText(oid_t hashId, const std::string& text, int* probes = nullptr)
    {
        return findKey(hashId, dbStringType, text.c_str(), false, probes);
    }

    // Any problem the checker reports with the index against the given records fails the test,
    // with all of them listed.
    void expectIndexConsistent(oid_t hashId, int32_t type, const std::vector<oid_t>& records)
    {
        const std::vector<std::string> problems =
            dbCheckHashIndex(db, hashId, type, storedSizeOf(type), kKeyOffset, records);
        EXPECT_TRUE(problems.empty()) << joinedProblems(problems);
    }
};

// The code is h * 31 + byte over unsigned bytes, wrapping at 32 bits. For "abc": 97, then 97 * 31
// + 98 = 3105, then 3105 * 31 + 99 = 96354. "Aa" and "BB" both give 65 * 31 + 97 = 66 * 31 + 66 =
// 2112.
TEST(HashCodeTest, MultipliesBy31OverUnsignedBytes)
{
    const int32_t one = 1;
    const struct
    {
        std::string bytes;
        uint32_t code;
    } cases[] = {
        {"abc", 96354u},
        {std::string(reinterpret_cast<const char*>(&one), 4), 29791u}, // low byte first: 1 * 31^3
        {"", 0u},
        {"\xff", 255u}, // unsigned
        {"Aa", 2112u},
        {"BB", 2112u},                       // a collision the model test relies on
        {std::string(20, 'z'), 1718487168u}, // wraps at 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        uint32_t expected = 0;
        for (unsigned char b : c.bytes)
            expected = expected * 31u + b;
        // The code is recomputed here, so a wrong table entry is reported as such and not blamed
        // on hashCode.
        ASSERT_EQ(expected, c.code) << "the table itself is wrong";
        EXPECT_EQ(dbHashIndex::hashCode(c.bytes.data(), c.bytes.size()), c.code);
    }
}

// The cases fit a size of the form 2^k - 1 above the hint, never under 16383. A hint of 16382
// still fits in 16383, but 16383 itself needs 32767. The pages number (size + 1) / 1024, which is
// 16 for 16383.
TEST_F(HashIndexTest, SizeFollowsTheRowHint)
{
    const struct
    {
        size_t hint;
        uint32_t size;
    } cases[] = {{0, 16383}, {16382, 16383}, {16383, 32767}, {40000, 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        const oid_t hashId = dbHashIndex::allocate(&db, c.hint);
        // Copied by value, since the loop below makes further getObject calls.
        const dbHashIndex h = header(hashId);
        EXPECT_EQ(h.size, c.size);
        EXPECT_EQ(h.used, 0u);
        const uint32_t pages = (c.size + 1) / 1024;
        for (uint32_t p = 0; p < pages; ++p) {
            ASSERT_EQ(db.indexEntry(h.page + p) & 7u, uint32_t(dbPageObject)) << "page " << p;
            const auto* bytes = reinterpret_cast<const uint8_t*>(db.getObject(h.page + p, dbPageObject));
            EXPECT_TRUE(std::all_of(bytes, bytes + 4096, [](uint8_t b) { return b == 0; })) << "page " << p;
        }
        // The id after the last page must lie past the used index or not be a page, so allocate
        // made no extra page.
        const oid_t after = h.page + pages; // exactly that many pages
        EXPECT_TRUE(after >= db.getWorkingIndexUsed() || (db.indexEntry(after) & 7u) != dbPageObject);
        expectIndexConsistent(hashId, dbInt4Type, {});
    }
    expectStorageConsistent();
}

// New items go in at the head of the chain, so the second "4711" record is met before the first.
TEST_F(HashIndexTest, EqualKeysAreAllFoundTheLatestFirst)
{
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    const oid_t a = addText(hashId, "4711");
    const oid_t other = addText(hashId, "4712");
    const oid_t b = addText(hashId, "4711");
    EXPECT_EQ(findText(hashId, "4711"), (std::vector<oid_t>{b, a}));
    EXPECT_EQ(findText(hashId, "4712"), (std::vector<oid_t>{other}));
    EXPECT_TRUE(findText(hashId, "4713").empty());
    expectIndexConsistent(hashId, dbStringType, {a, b, other});
}

// The empty text hashes to 0, and 0 modulo any size is bucket 0.
TEST_F(HashIndexTest, EmptyTextLandsInBucketZero)
{
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    const oid_t id = addText(hashId, "");
    const oid_t item = bucketHead(hashId, 0);
    ASSERT_NE(item, 0u);
    EXPECT_EQ(reinterpret_cast<const dbHashItem*>(db.getObject(item, dbHashItemObject))->record, id);
    EXPECT_EQ(findText(hashId, ""), (std::vector<oid_t>{id}));
}

// "Aa" and "BB" share the code 2112 and so one bucket, and "x" takes another, so used is 2.
// Removing a still leaves b in its bucket. Removing c empties the bucket of "x", and used drops to
// 1.
TEST_F(HashIndexTest, UsedCountsNonEmptyBuckets)
{
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    const oid_t a = addText(hashId, "Aa");
    const oid_t b = addText(hashId, "BB"); // same code, same bucket
    const oid_t c = addText(hashId, "x");
    EXPECT_EQ(header(hashId).used, 2u);
    dbHashIndex::remove(&db, hashId, a, dbStringType, 8, kKeyOffset); // one of two: the bucket stays in use
    EXPECT_EQ(header(hashId).used, 2u);
    dbHashIndex::remove(&db, hashId, c, dbStringType, 8, kKeyOffset); // the only one
    EXPECT_EQ(header(hashId).used, 1u);
    EXPECT_EQ(findText(hashId, "BB"), (std::vector<oid_t>{b}));
    EXPECT_TRUE(findText(hashId, "Aa").empty());
    expectIndexConsistent(hashId, dbStringType, {b});
}

// "AaAa", "BBBB" and "AaBB" are built from halves with the same code, so all three codes are
// equal. The search must compare whole texts and not stop at a prefix or the code. Bytes above
// 0x7f check that the comparison reads them as the hash does.
TEST_F(HashIndexTest, TextsMatchWholeNeverByPrefixOrCode)
{
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    const oid_t full = addText(hashId, "abcdef");
    const oid_t aa = addText(hashId, "AaAa");
    const oid_t bb = addText(hashId, "BBBB"); // same code as AaAa
    const oid_t big5 = addText(hashId, "\xa4\xa4\xa4\xe5");
    EXPECT_TRUE(findText(hashId, "abc").empty());
    EXPECT_TRUE(findText(hashId, "abcdefg").empty());
    EXPECT_EQ(findText(hashId, "abcdef"), (std::vector<oid_t>{full}));
    int probes = 0;
    // Two items sit in that bucket and both are visited, but only the one whose text matches is
    // reported.
    EXPECT_EQ(findText(hashId, "AaAa", &probes), (std::vector<oid_t>{aa}));
    EXPECT_EQ(probes, 2); // both items of the bucket visited
    EXPECT_EQ(findText(hashId, "BBBB"), (std::vector<oid_t>{bb}));
    EXPECT_TRUE(findText(hashId, "AaBB").empty()); // shares the code, but no record holds it
    EXPECT_EQ(findText(hashId, "\xa4\xa4\xa4\xe5"), (std::vector<oid_t>{big5}));
    expectIndexConsistent(hashId, dbStringType, {full, aa, bb, big5});
}

// Removal looks for an item naming the record's id. sameCode lies on the same chain as "in" but no
// item names it, so like out it fails an internal check, error code 0.
TEST_F(HashIndexTest, RemovingARecordThatIsNotIndexedFails)
{
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    const oid_t in = addText(hashId, "in");
    const oid_t out = db.newTextRecord("out");
    const oid_t sameCode = db.newTextRecord("in"); // same chain, but no item names it
    for (oid_t id : {out, sameCode}) {
        try {
            dbHashIndex::remove(&db, hashId, id, dbStringType, 8, kKeyOffset);
            ADD_FAILURE() << "removed " << id;
        } catch (const dbException& e) {
            EXPECT_EQ(e.getErrCode(), 0);
        }
    }
    expectIndexConsistent(hashId, dbStringType, {in});
}

// Five records share the key 42. The search meets them latest first: ids[4] is taken, ids[3] is
// refused by the sink, and ids[2] and ids[1] are taken. That makes three, which stops the search
// before ids[0]. Each of the four records offered got the search's filter.
TEST_F(HashIndexTest, FilterAndAFullSelectionStopTheSearch)
{
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    std::vector<oid_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(addValue(hashId, dbInt4Type, int32_t(42)));
    const int32_t key = 42;
    CollectingSink sink;
    sink.accepts = [&](oid_t id) { return id != ids[3]; };
    sink.limit = 3;
    dbIndexSearch sc;
    sc.database = &db;
    sc.cursor = &sink;
    sc.filter = someCondition();
    sc.lowKey = sc.highKey = &key;
    sc.fieldOffset = kKeyOffset;
    dbHashIndex::find(&db, hashId, sc);
    EXPECT_EQ(sink.ids, (std::vector<oid_t>{ids[4], ids[2], ids[1]})); // latest first, ids[3] filtered out
    EXPECT_EQ(sink.conditions.size(), 4u);
    EXPECT_EQ(sink.conditions.front(), someCondition());
}

// Two thirds of 16383 is 10922, so 10923 used buckets is past it. Growth also needs a row hint
// above the size: a hint of 16383 leaves the size alone, 16384 doubles it to 32767. The page count
// rises by 16, as 16 pages are freed and 32 made.
TEST_F(HashIndexTest, GrowsOnlyPastTwoThirdsUsedAndTheRowCount)
{
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    std::vector<oid_t> ids;
    int32_t v = 0;
    // An update passes no row count and never grows the table, however full.
    while (header(hashId).used < 10923)
        ids.push_back(addValue(hashId, dbInt4Type, v++, 0));
    EXPECT_EQ(header(hashId).size, 16383u);
    // A row count within the size does not grow it either.
    ids.push_back(addValue(hashId, dbInt4Type, v++, 16383));
    EXPECT_EQ(header(hashId).size, 16383u);
    const std::vector<int> before = db.objectCounts();
    ids.push_back(addValue(hashId, dbInt4Type, v++, 16384));
    EXPECT_EQ(header(hashId).size, 32767u);
    EXPECT_EQ(db.objectCounts()[dbPageObject], before[dbPageObject] + 16); // 16 pages freed, 32 made
    expectIndexConsistent(hashId, dbInt4Type, ids);
    // Keys were taken in the order v counted up, so key k belongs to ids[k].
    for (int32_t k : {0, 1, 5000, v - 1}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(findKey(hashId, dbInt4Type, &k), (std::vector<oid_t>{ids[size_t(k)]}));
    }
    expectStorageConsistent();
}

// Filler with a hint of 0 fills the table to just past two thirds, then "grow" triggers the
// growth. A hint of 100000 still only takes the size to 32767. The three texts share one code, so
// they stay in one bucket, and other codes may share it after the modulo, hence the code check.
TEST_F(HashIndexTest, GrowingReversesEachChain)
{
    // Three records with one code: after growing they still share a bucket, met in the reverse order.
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    const oid_t a = addText(hashId, "AaAa");
    const oid_t b = addText(hashId, "AaBB");
    const oid_t c = addText(hashId, "BBAa");
    std::vector<oid_t> filler;
    int i = 0;
    while (header(hashId).used <= 10922)
        filler.push_back(addValue(hashId, dbInt4Type, i++, 0));
    ASSERT_EQ(header(hashId).size, 16383u);
    filler.push_back(addText(hashId, "grow", 100000));
    ASSERT_EQ(header(hashId).size, 32767u);
    const uint32_t code = dbHashIndex::hashCode("AaAa", 4);
    std::vector<oid_t> chain;
    for (oid_t it = bucketHead(hashId, code % 32767); it != 0;) {
        const auto* item = reinterpret_cast<const dbHashItem*>(db.getObject(it, dbHashItemObject));
        if (item->hash == code)
            chain.push_back(item->record);
        it = item->next;
    }
    EXPECT_EQ(chain, (std::vector<oid_t>{a, b, c})); // before growing: c, b, a
}

// Purge frees the 3000 items but keeps the header and every bucket page, and resets used to 0 at
// the same size, so the index takes new keys at once. Drop then returns every object count to what
// it was before allocate.
TEST_F(HashIndexTest, PurgeKeepsTheBucketsAndDropFreesEverything)
{
    const std::vector<int> empty = db.objectCounts();
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    std::vector<oid_t> ids;
    for (int i = 0; i < 3000; ++i)
        ids.push_back(addText(hashId, "k" + std::to_string(i % 1000)));
    const std::vector<int> full = db.objectCounts();
    EXPECT_EQ(full[dbHashItemObject], 3000);
    dbHashIndex::purge(&db, hashId);
    std::vector<int> purged = db.objectCounts();
    EXPECT_EQ(purged[dbHashItemObject], 0);
    EXPECT_EQ(purged[dbPageObject], full[dbPageObject]);
    EXPECT_EQ(purged[dbHashTableObject], 1);
    EXPECT_EQ(header(hashId).used, 0u);
    EXPECT_EQ(header(hashId).size, 16383u);
    EXPECT_TRUE(findText(hashId, "k1").empty());
    expectIndexConsistent(hashId, dbStringType, {});
    expectStorageConsistent();
    const oid_t again = addText(hashId, "k1");
    EXPECT_EQ(findText(hashId, "k1"), (std::vector<oid_t>{again}));
    dbHashIndex::drop(&db, hashId);
    EXPECT_EQ(db.objectCounts(), empty);
    expectStorageConsistent();
}

// 0.0 and -0.0 differ in their bits but compare equal, so each key finds both. A NaN key finds
// nothing, not even the stored NaN, yet that NaN stays indexed and can be removed.
TEST_F(HashIndexTest, RealKeysMatchAsAComparisonDoes)
{
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    const oid_t zero = addValue(hashId, dbReal8Type, 0.0);
    const oid_t minusZero = addValue(hashId, dbReal8Type, -0.0);
    const oid_t nan = addValue(hashId, dbReal8Type, std::nan(""));
    const oid_t one = addValue(hashId, dbReal8Type, 1.5);
    for (double key : {0.0, -0.0}) {
        SCOPED_TRACE(key);
        std::vector<oid_t> found = findKey(hashId, dbReal8Type, &key);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, (std::vector<oid_t>{zero, minusZero})); // -0.0 = 0.0 holds
    }
    const double nanKey = std::nan("");
    EXPECT_TRUE(findKey(hashId, dbReal8Type, &nanKey).empty()); // NaN = NaN never holds
    const double oneKey = 1.5;
    EXPECT_EQ(findKey(hashId, dbReal8Type, &oneKey), (std::vector<oid_t>{one}));
    expectIndexConsistent(hashId, dbReal8Type, {zero, minusZero, nan, one});
    dbHashIndex::remove(&db, hashId, nan, dbReal8Type, 8, kKeyOffset);
    dbHashIndex::remove(&db, hashId, minusZero, dbReal8Type, 8, kKeyOffset);
    expectIndexConsistent(hashId, dbReal8Type, {zero, one});
}

// A key the field cannot hold finds nothing; it is never cut to the field's width.
TEST_F(HashIndexTest, WideKeysOutsideTheFieldFindNothing)
{
    const oid_t ints = dbHashIndex::allocate(&db, 0);
    // 70000 - 65536 = 4464, so this record holds what 70000 cut to 16 bits would be, and a wide
    // search for 70000 must not reach it.
    const oid_t cut = addValue(ints, dbInt2Type, int16_t(4464)); // 70000 cut to 16 bits
    const oid_t low = addValue(ints, dbInt2Type, int16_t(-32768));
    const oid_t reals = dbHashIndex::allocate(&db, 0);
    const oid_t tenth = addValue(reals, dbReal4Type, 0.1f);
    const struct
    {
        oid_t hashId;
        int32_t type;
        int64_t intKey;
        double realKey;
        std::vector<oid_t> found;
    } cases[] = {
        {ints, dbInt2Type, 70000, 0, {}},
        {ints, dbInt2Type, 4464, 0, {cut}},
        {ints, dbInt2Type, -32768, 0, {low}},
        {ints, dbInt2Type, -32769, 0, {}},
        {ints, dbInt2Type, 4464 + 65536, 0, {}},
        {reals, dbReal4Type, 0, 0.1, {}},               // 0.1f widened is not 0.1
        {reals, dbReal4Type, 0, double(0.1f), {tenth}}, // but is itself
        {reals, dbReal4Type, 0, 1e300, {}},             // beyond float
        {reals, dbReal4Type, 0, std::nan(""), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.intKey << " " << c.realKey);
        // Each key is an int64 or a double rather than the field's own type, which is why every
        // search here sets wide.
        const void* key = c.type == dbInt2Type ? static_cast<const void*>(&c.intKey) : &c.realKey;
        EXPECT_EQ(findKey(c.hashId, c.type, key, true), c.found);
    }
}

// Random inserts, removals and finds against a model, with many keys that share codes.
TEST_F(HashIndexTest, RandomChangesMatchTheModel)
{
    const uint32_t seed = testSeed(1212u);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // About two thirds of the keys come from "Aa"/"BB" blocks, so chains with many equal codes are
    // common. The rest are numbers from 0 to 200.
    auto randomKey = [&] {
        std::string key;
        if (pick(0, 2) > 0) { // blocks of "Aa" and "BB": 30 texts, all of one length sharing a code
            for (int n = pick(1, 4); n > 0; --n)
                key += pick(0, 1) ? "Aa" : "BB";
        } else {
            key = std::to_string(pick(0, 200));
        }
        return key;
    };
    const oid_t hashId = dbHashIndex::allocate(&db, 0);
    std::map<std::string, std::vector<oid_t>> model; // per key, the records in insertion order
    std::map<oid_t, std::string> keyOf;
    // About 55 percent of steps insert, and a step always inserts when nothing is indexed. The
    // hint keyOf.size() + 1 is at most 6000, below 16383, so this run never grows the table.
    for (int step = 1; step <= 6000; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        if (keyOf.empty() || pick(0, 99) < 55) {
            const std::string key = randomKey();
            const oid_t id = addText(hashId, key, keyOf.size() + 1);
            model[key].push_back(id);
            keyOf[id] = key;
        } else {
            auto it = keyOf.begin();
            std::advance(it, pick(0, int(keyOf.size()) - 1));
            const oid_t id = it->first;
            dbHashIndex::remove(&db, hashId, id, dbStringType, 8, kKeyOffset);
            std::vector<oid_t>& ids = model[it->second];
            ids.erase(std::find(ids.begin(), ids.end(), id));
            keyOf.erase(it);
            db.freeObject(id); // its id comes back for a later record
        }
        const std::string probe = randomKey();
        // A probe never inserted reads as an empty list. The model keeps insertion order, so it is
        // reversed to match the latest-first order of find.
        std::vector<oid_t> expected = model[probe];
        std::reverse(expected.begin(), expected.end());
        ASSERT_EQ(findText(hashId, probe), expected) << probe;
        // The full checker runs every 1000 steps, because running it after every step would cost
        // far more.
        if (step % 1000 == 0) {
            std::vector<oid_t> records;
            for (const auto& [id, key] : keyOf)
                records.push_back(id);
            ASSERT_NO_FATAL_FAILURE(expectIndexConsistent(hashId, dbStringType, records));
        }
    }
    // After drop, the records still held are freed, and all eight object counts must be back at
    // zero, so no item, page or header is left over.
    dbHashIndex::drop(&db, hashId);
    for (const auto& [id, key] : keyOf)
        db.freeObject(id);
    EXPECT_EQ(db.objectCounts(), std::vector<int>(8, 0));
    expectStorageConsistent();
}

} // namespace
