// The sort of selections, by itself on plain numbers and on records through ORDER BY lists.

#include "cursor_test_support.h"
#include "engine/db_selection.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

// Sorts values with the selection's sort, counting the comparisons that answered "greater".
struct CountingGreater
{
    bool operator()(int a, int b)
    {
        tests += 1;
        return a > b;
    }
    int tests = 0;
};

// Sorts and reports how many elements changed place.
int movedBySort(std::vector<int>& v)
{
    const std::vector<int> before = v;
    dbIntroSort(v.data(), v.size(), CountingGreater{});
    int moved = 0;
    for (size_t i = 0; i < v.size(); ++i)
        moved += v[i] != before[i];
    return moved;
}

TEST(IntroSortTest, SortsEveryShapeOfInput)
{
    std::mt19937 random(cursorTestSeed(20261212));
    struct Shape
    {
        const char* name;
        std::function<int(int, int)> value; // (index, n)
    };
    const Shape shapes[] = {
        {"random", [&](int, int) { return int(random() % 1000); }},
        {"few distinct", [&](int, int) { return int(random() % 3); }},
        {"ascending", [](int i, int) { return i; }},
        {"descending", [](int i, int n) { return n - i; }},
        {"organ pipe", [](int i, int n) { return i < n / 2 ? i : n - i; }},
        {"saw", [](int i, int) { return i % 37; }},
        {"all equal", [](int, int) { return 7; }},
    };
    for (const Shape& shape : shapes) {
        for (int n : {0, 1, 2, 3, 49, 50, 51, 52, 100, 1000, 5000}) {
            SCOPED_TRACE(testing::Message() << shape.name << " n=" << n);
            std::vector<int> v;
            for (int i = 0; i < n; ++i)
                v.push_back(shape.value(i, n));
            std::vector<int> expected = v;
            std::sort(expected.begin(), expected.end());
            dbIntroSort(v.data(), v.size(), CountingGreater{});
            EXPECT_EQ(v, expected);
        }
    }
}

TEST(IntroSortTest, InputInOrderIsLeftAloneAndNeverRisingIsReversed)
{
    std::vector<int> ascending{1, 2, 2, 3, 9};
    EXPECT_EQ(movedBySort(ascending), 0);
    std::vector<int> one{5};
    EXPECT_EQ(movedBySort(one), 0);

    // Never rising is reversed as it stands: equal elements change their order too.
    std::vector<std::pair<int, char>> falling{{3, 'a'}, {2, 'b'}, {2, 'c'}, {1, 'd'}};
    dbIntroSort(falling.data(), falling.size(), [](auto& a, auto& b) { return a.first > b.first; });
    const std::vector<std::pair<int, char>> reversed{{1, 'd'}, {2, 'c'}, {2, 'b'}, {3, 'a'}};
    EXPECT_EQ(falling, reversed);
}

TEST(IntroSortTest, AdversarialInputFallsBackToHeapSortAndStaysInside)
{
    // A comparator that is not a strict weak order must not take the scans outside the array.
    std::mt19937 random(cursorTestSeed(7));
    std::vector<int> v(2000);
    for (int& x : v)
        x = int(random() % 100);
    dbIntroSort(v.data(), v.size(), [&](int, int) { return random() % 2 == 0; });
    std::vector<int> heap(3000);
    for (size_t i = 0; i < heap.size(); ++i)
        heap[i] = int(i % 2 == 0 ? i : heap.size() - i); // deep partitions
    std::vector<int> expected = heap;
    std::sort(expected.begin(), expected.end());
    dbIntroSort(heap.data(), heap.size(), [](int a, int b) { return a > b; });
    EXPECT_EQ(heap, expected);
}

TEST(SelectionTest, BlocksOf1024ReverseAndRemove)
{
    dbSelection s;
    for (oid_t id = 1; id <= 2500; ++id)
        s.add(id);
    EXPECT_EQ(s.nRows, 2500u);
    EXPECT_EQ(s.first->nRows, 1024u);
    EXPECT_EQ(s.last->nRows, 2500u - 2048u);
    s.reverse();
    EXPECT_EQ(s.first->rows[0], 2500u);
    EXPECT_EQ(s.last->rows[s.last->nRows - 1], 1u);
    EXPECT_EQ(s.first->next->prev, s.first);

    // Removing an id everywhere keeps the place on the one before the removed current id.
    s.curr = s.first;
    s.pos = 10; // id 2490
    EXPECT_TRUE(s.removeId(2490));
    EXPECT_EQ(s.curr->rows[s.pos], 2491u);
    EXPECT_EQ(s.nRows, 2499u);
    EXPECT_FALSE(s.removeId(2490));
    s.reset();
    EXPECT_EQ(s.first, nullptr);
    EXPECT_EQ(s.nRows, 0u);

    // A selection filled again after a reset (a block may be reused) holds only the new ids, linked afresh.
    for (oid_t id = 7001; id <= 7003; ++id)
        s.add(id);
    ASSERT_NE(s.first, nullptr);
    EXPECT_EQ(s.first, s.last);
    EXPECT_EQ(s.first->prev, nullptr);
    EXPECT_EQ(s.first->next, nullptr);
    EXPECT_EQ(s.first->nRows, 3u);
    EXPECT_EQ(s.nRows, 3u);
    EXPECT_EQ(s.first->rows[0], 7001u);
    EXPECT_EQ(s.first->rows[2], 7003u);
    for (oid_t id = 1; id <= 1500; ++id)
        s.add(id);
    EXPECT_EQ(s.nRows, 1503u);
    EXPECT_EQ(s.first->next, s.last);
    EXPECT_EQ(s.last->prev, s.first);
    EXPECT_EQ(s.last->rows[s.last->nRows - 1], 1500u);
}

// Records through ORDER BY: the stored records of the fixture database.
class RecordSortTest : public CursorTest
{
protected:
    bool withIndexes() const override { return false; }

    std::vector<int> orderedCodes(const char* condition) { return selectCodes(condition); }
};

TEST_F(RecordSortTest, RealKeysPutNanAfterEveryNumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double prices[] = {2.5, nan, -inf, 0.0, nan, inf, -1.0, -0.0};
    for (int i = 0; i < 8; ++i)
        db.insert(item(i).withPrice(prices[i]).withWeight(float(prices[i])));
    // 0.0 and -0.0 are equal keys; their order is the sort's.
    const auto asc = orderedCodes("order by price");
    ASSERT_EQ(asc.size(), 8u);
    EXPECT_EQ(asc[0], 2);
    EXPECT_EQ(asc[1], 6);
    EXPECT_TRUE((asc[2] == 3 && asc[3] == 7) || (asc[2] == 7 && asc[3] == 3));
    EXPECT_EQ(asc[4], 0);
    EXPECT_EQ(asc[5], 5);
    EXPECT_TRUE((asc[6] == 1 && asc[7] == 4) || (asc[6] == 4 && asc[7] == 1));

    const auto desc = orderedCodes("order by weight desc"); // a descending key puts NaN first
    ASSERT_EQ(desc.size(), 8u);
    EXPECT_TRUE((desc[0] == 1 && desc[1] == 4) || (desc[0] == 4 && desc[1] == 1));
    EXPECT_EQ(desc[2], 5);
    EXPECT_EQ(desc[7], 2);
}

TEST_F(RecordSortTest, ManyNanKeysSortWithoutLeavingTheArray)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < 600; ++i)
        db.insert(item(i).withPrice(i % 3 == 0 ? nan : double(600 - i)));
    const auto codes = orderedCodes("order by price, code");
    ASSERT_EQ(codes.size(), 600u);
    // numbers rising (codes falling), then the NaN keys in code order
    EXPECT_EQ(codes[0], 599);
    EXPECT_EQ(codes[399], 1);
    EXPECT_EQ(codes[400], 0);
    EXPECT_EQ(codes[599], 597);
}

TEST_F(RecordSortTest, OrderKeysOfEachKind)
{
    struct Row
    {
        int code;
        int2 small;
        int8 big;
        const char* name;
        bool flag;
        size_t nChildren;
    };
    const Row rows[] = {
        {0, -3, int8(1) << 40, "b", true, 2},
        {1, 7, -5, "\xA4\xA4\xA4\xE5", false, 0}, // Big5: after every ASCII text
        {2, 7, 0, "B", true, 1},
        {3, -40, int8(1) << 40, "ab", false, 3},
    };
    for (const Row& r : rows)
        db.insert(item(r.code).withSmall(r.small).withBig(r.big).withName(r.name).withFlag(r.flag).withChildren(
            std::vector<oid_t>(r.nChildren, 0)));
    struct Case
    {
        const char* condition;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"order by small, code desc", {3, 0, 2, 1}},
        {"order by big desc, code", {0, 3, 2, 1}},
        {"order by name", {2, 3, 0, 1}}, // "B" < "ab" < "b" < Big5
        {"order by name desc", {1, 0, 3, 2}},
        {"order by flag, code", {1, 3, 0, 2}}, // false first
        {"order by length(children)", {1, 2, 0, 3}},
        {"order by -small, code", {1, 2, 0, 3}}, // an expression key
        {"order by name || 'x' desc", {1, 0, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(orderedCodes(c.condition), c.codes);
    }
}

TEST_F(RecordSortTest, DuplicateKeysKeepEveryRecord)
{
    for (int i = 0; i < 300; ++i)
        db.insert(item(i).withSmall(int2(i % 4)));
    const auto codes = orderedCodes("order by small");
    ASSERT_EQ(codes.size(), 300u);
    std::vector<int> sorted = codes;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(sorted[size_t(i)], i);
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(codes[i] % 4, int(i / 75)) << i;
}

} // namespace
