// The execution of selects: which way a condition runs, and that index and scan select the same records.

#include "cursor_test_support.h"
#include "engine/db_query.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace {

// Turns the indexes of CItem off for one scope: the fields forget their index ids, so every select scans.
class IndexesOff
{
public:
    // Saves each field's hash and tree index ids in chain order before zeroing them, so the
    // destructor can put back exactly what was there.
    IndexesOff()
    {
        for (dbFieldDescriptor* fd = CItem::descriptor.firstField; fd != nullptr; fd = fd->nextInTable) {
            m_saved.push_back({fd, fd->hashIndex, fd->treeIndex});
            fd->hashIndex = fd->treeIndex = 0;
        }
    }
    // Restores the saved ids when the scope ends, so the next select in the test runs with the
    // indexes again.
    ~IndexesOff()
    {
        for (const auto& [fd, hash, tree] : m_saved)
            fd->hashIndex = hash, fd->treeIndex = tree;
    }

private:
    // One entry per field of CItem: the descriptor and its hash and tree index ids as they were
    // before the constructor cleared them.
    std::vector<std::tuple<dbFieldDescriptor*, oid_t, oid_t>> m_saved;
};

class SelectExecutionTest : public CursorTest
{
protected:
    // Runs the query on a view-only cursor over a local buffer and returns the codes walkCodes
    // reads through it; the count select reports must match the records walked, or the test fails.
    std::vector<int> codesOf(dbQuery& q)
    {
        CItem buffer{};
        dbAnyCursor cursor(CItem::descriptor, dbCursorViewOnly, &buffer);
        const uint32_t n = cursor.select(q);
        std::vector<int> codes = walkCodes(cursor, buffer);
        EXPECT_EQ(n, codes.size());
        return codes;
    }
};

// Each condition runs with the indexes and without them. A record stored without index entries (code 50, name
// "n1x", tag "t3", price 3.5, small 1) is found only by a scan, which shows which way the select went.
TEST_F(SelectExecutionTest, EachConditionRunsTheWayItShould)
{
    // Record i gets name "n<i>", tag "t<i%4>", price i*1.5 and small i%3; for example, record 7
    // has tag t3, price 10.5 and small 1.
    for (int i = 0; i < 12; ++i)
        db.insert(item(i)
                      .withName("n" + std::to_string(i))
                      .withTag("t" + std::to_string(i % 4))
                      .withPrice(i * 1.5)
                      .withSmall(int2(i % 3)));
    // Its price 3.5 lies between record 2 (3.0) and record 3 (4.5), so "price > 3 and price < 4"
    // matches only this record.
    db.insertUnindexed(item(50).withName("n1x").withTag("t3").withPrice(3.5).withSmall(1));
    // withIndex holds the codes expected with the indexes on and scanned those expected under
    // IndexesOff; a case whose withIndex lacks 50 while scanned has it was answered by an index.
    struct Case
    {
        const char* condition;
        std::vector<int> withIndex; // in the select's order
        std::vector<int> scanned;
        bool ordered; // the order counts (else compared as sets)
    };
    const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const Case cases[] = {
        {"code = 50", {}, {50}, false},              // hash
        {"code = 4294967301", {}, {}, false},        // 5 + 2^32: never truncated to the field
        {"code between 50 and 50", {}, {50}, false}, // equal bounds: hash
        {"code between 4 and 6", {4, 5, 6}, {4, 5, 6}, true},
        {"code >= 10", {10, 11}, {10, 11, 50}, true}, // T-tree ranges
        {"code < 4294967296 and code > 9", {10, 11}, {10, 11, 50}, true},
        {"code > 5 order by code desc", {11, 10, 9, 8, 7, 6}, {50, 11, 10, 9, 8, 7, 6}, true}, // reversed
        {"code <> 5 and code = 50", {50}, {50}, false},                                        // <> never uses an index
        {"tag = 't3'", {3, 7, 11}, {3, 7, 11, 50}, false},
        {"tag > 't2'", {3, 7, 11, 50}, {3, 7, 11, 50}, false},   // no T-tree on tag
        {"name like 'n1%'", {1, 10, 11}, {1, 10, 11, 50}, true}, // a prefix range
        {"name like 'n1_'", {10, 11}, {10, 11, 50}, true},       // the range and the pattern
        {"name like 'n%x'", {}, {50}, false},
        {"name like '%1x'", {50}, {50}, false}, // a leading wildcard scans
        {"name = 'n1x'", {}, {50}, false},      // T-tree equality
        {"price > 3 and price < 4", {}, {50}, false},
        {"small = 1", {1, 4, 7, 10, 50}, {1, 4, 7, 10, 50}, false},
        {"code = 50 and small = 1", {}, {50}, false},
        {"small = 1 and code = 50", {50}, {50}, false}, // only the leftmost condition is offered to an index
        {"code = 1 or code = 50", {1}, {1, 50}, false},
        {"code = 1 or small = 1", {1, 4, 7, 10, 50}, {1, 4, 7, 10, 50}, false},
        {"code = 1 or tag = 't1'", {1, 5, 9}, {1, 5, 9}, false},                   // two hash searches, record 1 once
        {"code = 9 or tag = 't1' order by code desc", {9, 5, 1}, {9, 5, 1}, true}, // sorted: two searches
        {"name like 'n1!%' escape '!'", {}, {}, false},
        {"name like 'n!1%' escape '!'", {1, 10, 11}, {1, 10, 11, 50}, true}, // the range of "n", and the pattern
        {"order by price desc",
         {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
         {11, 10, 9, 8, 7, 6, 5, 4, 3, 50, 2, 1, 0},
         true}, // a backward walk of the T-tree
    };
    // Each case is parsed into a fresh query for each run, first with the indexes and then without
    // them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        dbQuery q(c.condition);
        std::vector<int> withIndex = codesOf(q);
        std::vector<int> scanned;
        {
            // Kept in an inner block, so the indexes are restored before the next case's indexed
            // run.
            IndexesOff off;
            dbQuery s(c.condition);
            scanned = codesOf(s);
        }
        // Copies of the expected lists, so that sorting them leaves the const cases unchanged.
        std::vector<int> expectIndex = c.withIndex, expectScan = c.scanned;
        // Unordered cases sort all four lists, so only the set of codes is compared; "code = 1 or
        // tag = 't1'" may yield 1, 5 and 9 in any order.
        if (!c.ordered) {
            for (auto* v : {&withIndex, &scanned, &expectIndex, &expectScan})
                std::sort(v->begin(), v->end());
        }
        EXPECT_EQ(withIndex, expectIndex);
        EXPECT_EQ(scanned, expectScan);
    }
}

// Keys bound as parameters run the same way as constants, read when the select runs.
TEST_F(SelectExecutionTest, BoundKeysAgreeWithTheScan)
{
    // Record i gets code i%13, name "p<i%7>", price i/4.0 and tag "t<i%5>", so codes repeat; code
    // 3, for example, comes from i = 3, 16 and 29.
    for (int i = 0; i < 40; ++i)
        db.insert(
            item(i % 13).withName("p" + std::to_string(i % 7)).withPrice(i / 4.0).withTag("t" + std::to_string(i % 5)));
    // The built queries hold these variables, not their values, so each round sets them before the
    // select reads them.
    int4 code = 0;
    real8 price = 0;
    const char* text = nullptr;
    struct Case
    {
        const char* name;
        std::function<void(dbQuery&)> build;
    };
    const Case cases[] = {
        {"code > %int4", [&](dbQuery& q) { q = "code >", code, "order by code"; }},
        {"code = %int4", [&](dbQuery& q) { q = "code =", code; }},
        {"price <= %real8", [&](dbQuery& q) { q.append("price <=").append(dbQueryElement::qVarReal8, &price); }},
        {"tag = %text", [&](dbQuery& q) { q.append("tag =").append(dbQueryElement::qVarStringPtr, &text); }},
        {"name like %text", [&](dbQuery& q) { q.append("name like").append(dbQueryElement::qVarStringPtr, &text); }},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(testing::Message() << c.name << " round " << round);
            // code runs -1, 2, 5, 8, 11, 14: the first is below every stored code (0..12) and the
            // last above every one.
            code = round * 3 - 1;
            price = round * 1.7;
            // Odd rounds give "t1", "t3" and "t5", and "t5" matches no tag (t0..t4); even rounds
            // give like patterns "p0%", "p2%" and "p4%".
            const std::string word = round % 2 ? "t" + std::to_string(round) : "p" + std::to_string(round) + "%";
            text = word.c_str();
            // One query object serves both runs in this round, unlike the first test, which parses
            // a new query for the scan.
            dbQuery q;
            c.build(q);
            std::vector<int> withIndex = codesOf(q);
            // Lives until the end of the round's body, so the next round's first select has the
            // indexes back.
            IndexesOff off;
            std::vector<int> scanned = codesOf(q);
            // Compared as sets: with repeated codes, equal keys under "order by code" may stand in
            // either order.
            std::sort(withIndex.begin(), withIndex.end());
            std::sort(scanned.begin(), scanned.end());
            EXPECT_EQ(withIndex, scanned);
        }
    }
}

TEST_F(SelectExecutionTest, CurrentEqualsAReferencePositionsOnThatRecord)
{
    // a is inserted first so that b is not the table's first record; a itself is never read.
    const oid_t a = db.insert(item(1));
    const oid_t b = db.insert(item(2));
    (void)a;
    // The query holds ref itself, so assigning a null reference to it further down changes what
    // the same query selects.
    dbReference<CItem> ref(b);
    dbQuery q;
    q = "current =";
    q.add(ref);
    CItem buffer{};
    dbAnyCursor cursor(CItem::descriptor, dbCursorViewOnly, &buffer);
    EXPECT_EQ(cursor.select(q), 1u);
    EXPECT_EQ(buffer.code, 2);
    EXPECT_EQ(cursor.getOid(), b);
    // With a null reference the select must throw; if it returns, ADD_FAILURE records the fault.
    ref = dbReference<CItem>(0);
    try {
        cursor.select(q);
        ADD_FAILURE() << "a null reference selected";
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 0); // as setCurrent with a null reference
    }
    // After the failed select the cursor stands on no record.
    EXPECT_EQ(cursor.getOid(), 0u);
}

TEST_F(SelectExecutionTest, StartFromFollowsReferencesOnceEach)
{
    // A tree: 0 has children 1 and 2; 1 has child 3 whose parent is 0 again (a cycle through parent).
    const oid_t r3 = db.insert(item(3));
    // r3 is listed twice and a null reference once, so the follow must skip the null and yield
    // record 3 only once.
    const oid_t r1 = db.insert(item(1).withChildren({r3, 0, r3}));
    const oid_t r2 = db.insert(item(2));
    const oid_t r0 = db.insert(item(0).withChildren({r1, r2}));
    {
        CItem buffer{};
        dbAnyCursor c(CItem::descriptor, dbCursorForUpdate, &buffer);
        // r3 is given its parent r0 after the insert, because r0's oid does not exist when r3 is
        // inserted; this closes the cycle.
        c.setCurrent(dbAnyReference(r3));
        buffer.parent = dbReference<CItem>(r0);
        c.update();
    }
    dbReference<CItem> root(r0);
    struct Case
    {
        const char* tail;
        std::vector<int> codes;
    };
    // A depth-first walk from 0 gives 0, 1, 3, 2; adding parent reaches 0 again from 3 and must
    // not repeat it; order by sorts the visited set.
    const Case cases[] = {
        {"follow by children", {0, 1, 3, 2}},
        {"follow by children, parent", {0, 1, 3, 2}},
        {"follow by children order by code desc", {3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        dbQuery q;
        q = "start from";
        q.add(root).append(c.tail);
        EXPECT_EQ(codesOf(q), c.codes);
    }
    // "first" is r3, inserted first, so the walk has only record 3, and it passes code >= 2.
    dbQuery whole("code >= 2 start from first follow by children");
    EXPECT_EQ(codesOf(whole), (std::vector<int>{3}));   // the first row is 3, a leaf
    // "last" is r0, inserted last, so the walk covers the whole tree.
    dbQuery last("start from last follow by children"); // 0, then its subtree
    EXPECT_EQ(codesOf(last), (std::vector<int>{0, 1, 3, 2}));
}

TEST_F(SelectExecutionTest, AnEmptyTableSelectsNothingEveryWay)
{
    // Every kind of select is tried on the empty table: a plain scan (empty condition), hash,
    // range, prefix, sorted, follow and or.
    for (const char* condition : {"", "code = 1", "code > 1", "name like 'a%'", "order by price desc", "order by name",
                                  "start from first follow by children", "code = 1 or tag = 'x'"}) {
        SCOPED_TRACE(condition);
        EXPECT_TRUE(selectCodes(condition).empty());
    }
}

TEST_F(SelectExecutionTest, LikePrefixesEndingInByte255FindEveryMatch)
{
    // A record's code is the length of its name, so codes repeat ("a\xff" and "\xff\xff" are both
    // 2); "order by name" makes the order of the codes fixed anyway.
    for (const char* name : {"a\xff", "a\xff\xff\xff\xff\xff", "a\xff\x01", "b", "a\xfe\xff", "\xff\xff"})
        db.insert(item(int(std::strlen(name))).withName(name));
    // Each pattern's indexed result, in name order, must equal the scan's, including prefixes
    // whose last byte is 0xff.
    for (const char* pattern : {"a\xff%", "\xff%", "a%", "a\xff\xff%", "a\xfe%"}) {
        SCOPED_TRACE(pattern);
        dbQuery q;
        q = "name like", pattern, "order by name";
        std::vector<int> withIndex = codesOf(q);
        IndexesOff off;
        dbQuery s;
        s = "name like", pattern, "order by name";
        EXPECT_EQ(withIndex, codesOf(s));
    }
}

// Random tables and random conditions from the grammar: the same records, in the same order of their keys,
// with the indexes and without them.
class IndexScanAgreementTest : public SelectExecutionTest
{
protected:
    // The seed comes from cursorTestSeed, so the generated tables and conditions repeat for the
    // same seed.
    std::mt19937 random{cursorTestSeed(4242)};

    // Returns 0..n-1 by taking a modulo; n must be positive.
    int pick(int n) { return int(random() % uint32_t(n)); }

    // pick(4) gives 0..3 and the loop runs n+1 times, so a name has 1 to 4 pieces and is never
    // empty; the pieces include bytes above 0x7f and a literal '%'.
    std::string nameText()
    {
        static const char* const kPieces[] = {"a", "ab", "b", "\xa4\xa4", "\xa4\xe5", "\xff", "z", "A", "0", "%"};
        std::string s;
        for (int n = pick(4); n >= 0; --n)
            s += kPieces[pick(10)];
        return s;
    }
    int codeValue() { return pick(40) - 20; }
    // One draw in eight gives NaN and one gives -0.0; the rest are quarter steps from 0 to 7.25.
    double priceValue()
    {
        switch (pick(8)) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return -0.0;
        default:
            return double(pick(30)) / 4;
        }
    }
    // Some constants fall outside 32 bits; for example, codeValue 5 gives "4294967301", which must
    // not match code 5.
    std::string codeConstant()
    {
        switch (pick(10)) {
        case 0:
            return "4294967296";
        case 1:
            return "-4294967297";
        case 2:
            return std::to_string(codeValue() + 4294967296LL);
        default:
            return std::to_string(codeValue());
        }
    }
    // Quotes a string as a literal, doubling each single quote inside it.
    std::string text(const std::string& s)
    {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("''") : std::string(1, c);
        return q + "'";
    }
    // Quarter steps from -0.5 to 7.25, which "%.2f" prints exactly; pick 3 gives "0.25".
    std::string priceConstant()
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", double(pick(32)) / 4 - 0.5);
        return buf;
    }

    // Thirteen branches, two of them for "code <op>", so code comparisons come up about twice as
    // often as any other atom.
    std::string atom()
    {
        static const char* const kOps[] = {"=", "<", "<=", ">", ">=", "<>"};
        switch (pick(13)) {
        case 0:
        case 1:
            return "code " + std::string(kOps[pick(6)]) + " " + codeConstant();
        case 2:
            return "code between " + codeConstant() + " and " + codeConstant();
        case 3:
            return "price " + std::string(kOps[pick(6)]) + " " + priceConstant();
        case 4:
            return "price between " + priceConstant() + " and " + priceConstant();
        case 5:
            return "name like " + text(nameText().substr(0, 2) + "%");
        case 6:
            return "name like " + text(nameText().substr(0, 1) + (pick(2) ? "%a" : "_%"));
        case 7:
            return "name " + std::string(kOps[pick(6)]) + " " + text(nameText());
        case 8:
            return "name between " + text(nameText()) + " and " + text(nameText());
        case 9:
            return "tag = " + text(pick(2) ? "t1" : "t" + std::to_string(pick(5)));
        case 10:
            return "small = " + std::to_string(pick(4));
        case 11:
            return "name like " + text(nameText().substr(0, 2) + "!%" + (pick(2) ? "%" : "")) + " escape '!'";
        default:
            return "name like " + text(nameText());
        }
    }
    // At depth 2 a condition has at most four atoms; each level stops early one time in three and
    // adds parentheses one time in three, and without them the grammar's own precedence groups
    // "and" and "or".
    std::string condition(int depth)
    {
        if (depth == 0 || pick(3) == 0)
            return atom();
        const char* op = pick(2) ? " and " : " or ";
        const std::string left = condition(depth - 1);
        const std::string right = condition(depth - 1);
        return pick(3) == 0 ? "(" + left + ")" + op + "(" + right + ")" : left + op + right;
    }
    // One time in four there is no order; one in four gives one of six keys; two in four give a
    // first key among code, price and name, then a second of the six.
    std::string orderBy()
    {
        static const char* const kKeys[] = {"code", "price", "name", "small", "tag", "weight"};
        switch (pick(4)) {
        case 0:
            return "";
        case 1:
            return std::string(" order by ") + kKeys[pick(6)] + (pick(2) ? " desc" : "");
        default:
            return std::string(" order by ") + kKeys[pick(3)] + (pick(2) ? " desc" : "") + ", " + kKeys[pick(6)];
        }
    }

    // A record's identity and its order-key values, as the comparison needs them.
    struct Seen
    {
        std::vector<int64_t> serials; // in select order
    };
    // Records are identified by big, which fillTable sets to a unique serial; each record is
    // fetched so the buffer holds its values.
    std::vector<int64_t> serialsOf(const std::string& condition)
    {
        CItem buffer{};
        dbAnyCursor cursor(CItem::descriptor, dbCursorViewOnly, &buffer);
        dbQuery q(condition.c_str());
        const uint32_t n = cursor.select(q);
        std::vector<int64_t> serials;
        if (cursor.moveFirst()) {
            do {
                cursor.fetch();
                serials.push_back(buffer.big);
            } while (cursor.moveNext());
        }
        EXPECT_EQ(n, serials.size());
        return serials;
    }

    // The key tuple of a serial under the order keys named in the condition.
    std::vector<std::string> keysOf(const CItemValues& v, const std::string& order)
    {
        std::vector<std::string> keys;
        size_t at = order.find("order by ");
        if (at == std::string::npos)
            return keys;
        std::string rest = order.substr(at + 9);
        for (const char* k : {"code", "price", "name", "small", "tag", "weight"}) {
            (void)k;
        }
        // the keys in written order
        size_t start = 0;
        while (start < rest.size()) {
            size_t end = rest.find(", ", start);
            std::string key = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
            key = key.substr(0, key.find(' '));
            char buf[64];
            if (key == "code")
                keys.push_back(std::to_string(v.code));
            else if (key == "price")
                std::snprintf(buf, sizeof buf, "%a", v.price == 0 ? 0.0 : v.price), keys.push_back(buf);
            else if (key == "weight")
                std::snprintf(buf, sizeof buf, "%a", double(v.weight == 0 ? 0.0f : v.weight)), keys.push_back(buf);
            else if (key == "name")
                keys.push_back(v.name);
            else if (key == "small")
                keys.push_back(std::to_string(v.small));
            else
                keys.push_back(v.tag);
            if (end == std::string::npos)
                break;
            start = end + 2;
        }
        return keys;
    }

    // The values stored under each serial, from which keysOf computes the expected order keys.
    std::map<int64_t, CItemValues> model;

    // weight also comes from priceValue, so NaN and -0.0 appear as float keys too.
    void fillTable(int n)
    {
        for (int64_t serial = 1; serial <= n; ++serial) {
            CItemValues v = item(codeValue());
            v.big = serial;
            v.price = priceValue();
            v.weight = float(priceValue());
            v.name = nameText();
            v.tag = "t" + std::to_string(pick(5));
            v.small = int2(pick(4));
            db.insert(v);
            model[serial] = v;
        }
    }
};

TEST_F(IndexScanAgreementTest, RandomConditionsSelectTheSameRecordsInTheSameOrder)
{
    fillTable(400);
    int indexedRuns = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string order = orderBy();
        const std::string cond = condition(2) + order;
        SCOPED_TRACE(cond);
        const std::vector<int64_t> withIndex = serialsOf(cond);
        std::vector<int64_t> scanned;
        {
            IndexesOff off;
            scanned = serialsOf(cond);
        }
        // Stops the test on the first error the database reports, printing its message.
        ASSERT_TRUE(db.errors.empty()) << db.errors.back().message;
        // Sorted copies compare the two runs as sets; the original sequences are kept for the
        // order check.
        std::vector<int64_t> a = withIndex, b = scanned;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b) << "different records";
        ASSERT_EQ(std::adjacent_find(a.begin(), a.end()), a.end()) << "a record twice";
        // Records with equal keys may differ in order, so the two runs are compared by the
        // sequence of their key tuples rather than by serials.
        if (!order.empty()) {
            // The same sequence of keys: records with equal keys may stand in either order.
            std::vector<std::vector<std::string>> ka, kb;
            for (int64_t s : withIndex)
                ka.push_back(keysOf(model[s], order));
            for (int64_t s : scanned)
                kb.push_back(keysOf(model[s], order));
            ASSERT_EQ(ka, kb) << "different order";
        }
        // Counts the rounds that selected at least one record, so a generator whose conditions
        // match nothing fails the final check.
        indexedRuns += withIndex.empty() ? 0 : 1;
    }
    EXPECT_GT(indexedRuns, 100); // the conditions are not all empty
}

} // namespace
