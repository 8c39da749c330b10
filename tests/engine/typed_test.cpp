// The typed interface on a real data file: round trips of every field kind, bound parameters, date builders,
// cursor navigation and the code-0 failures.

#include "engine/db_cursor.h"
#include "engine/db_database.h"
#include "engine/db_datetime.h"
#include "engine/db_exception.h"
#include "engine/db_query.h"
#include "support/temp_dir.h"

#include <clocale>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Runs the typed record interface against a database file in a fresh temporary folder. TypedItem
// carries a field of each kind the tests store, ItemValues mirrors it in comparable standard
// types, and valuesOf and fillRecord convert between the two, so tests store values through
// addItem and read them back with readAll or codesOf. TypedTestDatabase keeps every error code
// passed to handleError and throws a dbException for all but four codes, which lets errorCodeOf
// turn a misuse into its code. CursorNavigationTest adds five records coded 10 to 50 before each
// of its tests and keeps their ids in insertion order.
struct TypedTag
{
    const char* label;

    static dbTableDescriptor descriptor;
    static dbFieldDescriptor* describeComponents() { return &(DB_FIELD(TypedTag, label)); }
};
DB_REGISTER(TypedTag);

// A field of every kind a record type can hold.
struct TypedItem
{
    int4 code;
    bool flag;
    int1 tiny;
    int2 small;
    int8 big;
    real4 weight;
    real8 price;
    const char* name;
    dbReference<TypedTag> tag;
    dbArray<dbReference<TypedTag>> tags;
    dbArray<int1> bytes;
    RecordDateTime when;

    static dbTableDescriptor descriptor;
    static dbFieldDescriptor* describeComponents()
    {
        using F = dbFieldDescriptor;
        // code has both a hash and a tree index, name and when have tree indexes, and the other
        // fields have none.
        return &(DB_KEY(TypedItem, code, F::hashIndexed | F::treeIndexed), DB_FIELD(TypedItem, flag),
                 DB_FIELD(TypedItem, tiny), DB_FIELD(TypedItem, small), DB_FIELD(TypedItem, big),
                 DB_FIELD(TypedItem, weight), DB_FIELD(TypedItem, price), DB_KEY(TypedItem, name, F::treeIndexed),
                 DB_FIELD(TypedItem, tag), DB_FIELD(TypedItem, tags), DB_FIELD(TypedItem, bytes),
                 DB_KEY(TypedItem, when, F::treeIndexed));
    }
};
DB_REGISTER(TypedItem);

namespace {

class TypedTestDatabase : public dbDatabase
{
public:
    // Every code is appended to errors before anything else, so a test can also see codes that did
    // not throw; codes 1, 4, 10 and 11 return to the caller, which is why a condition that fails
    // to compile (code 1) selects nothing instead of throwing.
    void handleError(int code, const char* msg, int arg) override
    {
        errors.push_back(code);
        if (code != 1 && code != 4 && code != 10 && code != 11)
            throw dbException(code, msg, arg);
    }

    std::vector<int> errors;
};

// What one TypedItem holds, in values that compare.
struct ItemValues
{
    int4 code = 0;
    bool flag = false;
    int1 tiny = 0;
    int2 small = 0;
    int8 big = 0;
    real4 weight = 0;
    real8 price = 0;
    std::string name;
    oid_t tag = 0;
    std::vector<oid_t> tags;
    std::vector<int1> bytes;
    // -1 stands for an unset date; 0 is an ordinary stamp, which the first stored item uses.
    int32_t when = -1;

    // The defaulted comparison checks every member, the float ones exactly, so a round trip must
    // return each number unchanged.
    bool operator==(const ItemValues&) const = default;
};

// Google Test calls this when a comparison fails; it prints a summary only, so values that differ
// in flag or a number field print alike.
void PrintTo(const ItemValues& v, std::ostream* os)
{
    *os << "{code " << v.code << ", name '" << v.name << "', tags " << v.tags.size() << ", bytes " << v.bytes.size()
        << ", when " << v.when << "}";
}

ItemValues valuesOf(const TypedItem& r)
{
    // A null name reads as an empty string, and a null tag gives oid 0, the value fullItem uses
    // for a record without tags.
    ItemValues v{r.code,         r.flag, r.tiny, r.small,     r.big, r.weight, r.price, r.name ? r.name : "",
                 r.tag.getOid(), {},     {},     r.when.stamp};
    for (size_t i = 0; i < r.tags.length(); ++i)
        v.tags.push_back(r.tags[i].getOid());
    // The elements are copied into the vector, so the result stays usable after the cursor moves
    // on.
    v.bytes.assign(r.bytes.get(), r.bytes.get() + r.bytes.length());
    return v;
}

// Fills r from v; r's name points into v.
void fillRecord(TypedItem& r, const ItemValues& v)
{
    r.code = v.code;
    r.flag = v.flag;
    r.tiny = v.tiny;
    r.small = v.small;
    r.big = v.big;
    r.weight = v.weight;
    r.price = v.price;
    r.name = v.name.c_str();
    r.tag = v.tag;
    std::vector<dbReference<TypedTag>> refs(v.tags.begin(), v.tags.end());
    r.tags.assign(refs.data(), refs.size());
    r.bytes.assign(v.bytes.data(), v.bytes.size());
    r.when.stamp = v.when;
}

// Returns the code of the dbException that f throws, or -1 when f returns normally, so expecting 0
// separates a code-0 failure from no failure at all; other exception types pass straight through.
int errorCodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const dbException& e) {
        return e.getErrCode();
    }
    return -1;
}

class TypedTest : public testing::Test
{
protected:
    // Each test opens its own database file in a new temporary folder, and a failed open stops the
    // test.
    void SetUp() override { ASSERT_TRUE(db.open("typed", dir.file("typed.zor").c_str())); }
    void TearDown() override
    {
        // A test may close and reopen the database itself, so close only what is still open.
        if (db.isOpen())
            db.close();
    }

    // r lives only for this call, and its name points into v, which outlives the insert; the new
    // record's oid is returned.
    oid_t addItem(const ItemValues& v)
    {
        TypedItem r{};
        fillRecord(r, v);
        return insert(r).getOid();
    }
    // when defaults to -1, the unset date.
    oid_t addItem(int4 code, const char* name = "", int32_t when = -1)
    {
        ItemValues v;
        v.code = code;
        v.name = name;
        v.when = when;
        return addItem(v);
    }
    dbReference<TypedTag> addTag(const char* label) { return insert(TypedTag{label}); }

    // Every record, walking the whole table in table order.
    std::vector<ItemValues> readAll()
    {
        std::vector<ItemValues> all;
        dbCursor<TypedItem> c;
        // select returns the number of records found and makes the first one current, so the loop
        // reads before it moves; next returns null after the last record, which ends it.
        if (c.select() != 0) {
            do
                all.push_back(valuesOf(*c.get()));
            while (c.next() != nullptr);
        }
        return all;
    }
    // The codes the query selects, in its order.
    std::vector<int> codesOf(dbQuery& q)
    {
        std::vector<int> codes;
        dbCursor<TypedItem> c;
        // Same walk as readAll, but over the query's selection, keeping only each record's code.
        if (c.select(q) != 0) {
            do
                codes.push_back(c->code);
            while (c.next() != nullptr);
        }
        return codes;
    }

    TempDir dir;
    TypedTestDatabase db;
};

// Derives every field from code, e.g. code 3 gives flag true, tiny -3, small 30, big 3 shifted
// left by 40 bits, weight 0.75, price 4.5; tag is the first of tags, or 0 when tags is empty.
ItemValues fullItem(int4 code, std::string name, std::vector<oid_t> tags, std::vector<int1> bytes, int32_t when)
{
    ItemValues v;
    v.code = code;
    v.flag = code % 2 != 0;
    v.tiny = int1(-code);
    v.small = int2(code % 1000 * 10);
    v.big = int8(code) << 40;
    v.weight = real4(code) / 4;
    v.price = code * 1.5;
    v.name = std::move(name);
    v.tag = tags.empty() ? 0 : tags.front();
    v.tags = std::move(tags);
    v.bytes = std::move(bytes);
    v.when = when;
    return v;
}

TEST_F(TypedTest, RecordsOfEveryFieldKindSurviveInsertUpdateRemoveAndReopen)
{
    const oid_t t1 = addTag("one").getOid();
    const oid_t t2 = addTag("two").getOid();
    // The last item reaches the int limits: code INT32_MAX gives small 647 * 10 = 6470, a
    // 300-character name, 1000 bytes and the largest stamp.
    const std::vector<ItemValues> stored = {
        fullItem(1, "plain", {t1}, {1, 2, 3}, 0),
        fullItem(-7, "", {}, {}, -1),                                       // empty text, no arrays, no date
        fullItem(3, "\xa4\xa4\xa4\xe5", {t2, t1, t2}, {-1}, 2'000'000'000), // Big5 bytes, repeated references
        fullItem(INT32_MAX, std::string(300, 'x'), {}, std::vector<int1>(1000, 5), INT32_MAX),
    };
    for (const ItemValues& v : stored)
        addItem(v);
    db.commit();
    // The comparison also demands that table order equals insertion order.
    EXPECT_EQ(readAll(), stored);
    db.commit();

    std::vector<ItemValues> expected = stored;
    {
        dbCursor<TypedItem> c(dbCursorForUpdate);
        // The records come back in the order of expected, so expected[i] always matches the
        // current record.
        ASSERT_EQ(c.select(), stored.size());
        size_t i = 0;
        do {
            ItemValues& e = expected[i++];
            e.price += 1;
            e.name += "!";
            e.tags.push_back(t2);
            e.bytes = {9, 8};
            // The stamp equals the time_t of 86400 seconds given to the date at the update below.
            e.when = 86400;
            const std::string name = e.name; // the update copies the text: this buffer dies first
            c->price = e.price;
            c->name = name.c_str();
            c->tags.append(t2); // the fetched array borrows the stored one: this copies it
            const int1 bytes[] = {9, 8};
            c->bytes.assign(bytes, 2);
            c->when = RecordDateTime(dbDateTime(time_t(86400)));
            c.update();
        } while (c.next() != nullptr);
    }
    db.commit();
    EXPECT_EQ(readAll(), expected);
    db.commit();

    {
        dbCursor<TypedItem> c(dbCursorForUpdate);
        // Only the item coded -7 matches; it sits at index 1 of expected, which is erased after
        // the commit.
        ASSERT_EQ(c.select("code < 0"), 1u);
        c.remove();
    }
    db.commit();
    expected.erase(expected.begin() + 1);
    // Closing and reopening shows that the committed changes reached the file, not just memory.
    db.close();
    ASSERT_TRUE(db.open("typed", dir.file("typed.zor").c_str()));
    EXPECT_EQ(readAll(), expected);
}

TEST_F(TypedTest, AFetchedArrayChangesTheStoredRecordOnlyWhenWrittenBack)
{
    const oid_t t1 = addTag("one").getOid();
    addItem(fullItem(1, "a", {t1, t1, t1}, {1, 2, 3}, 0));
    db.commit();
    {
        dbCursor<TypedItem> c(dbCursorForUpdate);
        ASSERT_EQ(c.select(), 1u);
        // After these edits tags hold three elements again (one added, the first removed) and
        // bytes hold 1 and 3.
        c->tags.append(t1);
        c->tags.remove(0);
        c->bytes.remove(1);
        EXPECT_EQ(c->tags.length(), 3u);
        EXPECT_EQ(c->bytes.length(), 2u);
        EXPECT_EQ(c->bytes[1], 3);
        // first fetches the record again, discarding the unsaved edits to both arrays.
        EXPECT_EQ(c.first()->tags.length(), 3u); // fetched again: nothing was written
        EXPECT_EQ(c->bytes.length(), 3u);
    }
    db.rollback();
    // The stored bytes are still 1, 2, 3: editing the fetched copy never reached the file.
    EXPECT_EQ(readAll()[0].bytes, (std::vector<int1>{1, 2, 3}));
}

// Capacity shows as the moments the elements move: a buffer is replaced exactly when it is full.
std::vector<size_t> movesWhileAppending(dbArray<int1>& a, size_t appends)
{
    std::vector<size_t> moves; // the lengths after which an append moved the elements
    for (size_t i = 0; i < appends; ++i) {
        // A changed buffer address after an append means the elements moved to a new buffer.
        const int1* before = a.get();
        const size_t length = a.length();
        a.append(int1(i));
        if (a.get() != before)
            moves.push_back(length);
    }
    return moves;
}

TEST_F(TypedTest, ArraysGrowFromEightOrTwiceTheirLengthAndNeverWriteIntoTheRecord)
{
    dbArray<int1> empty;
    // From empty: the first append takes a buffer of 8, appends at length 8 and 16 double it to 16
    // and 32, so moves come at 0, 8 and 16.
    EXPECT_EQ(movesWhileAppending(empty, 17), (std::vector<size_t>{0, 8, 16}));

    addItem(fullItem(1, "a", {}, {1, 2, 3}, 0));
    db.commit();
    dbCursor<TypedItem> c;
    ASSERT_EQ(c.select(), 1u);
    const int1* stored = c->bytes.get();
    EXPECT_FALSE(c->bytes.ownsData());
    dbArray<int1> copy = c->bytes; // a copy owns its elements
    EXPECT_TRUE(copy.ownsData());
    EXPECT_NE(copy.get(), stored);
    // Four appends run at lengths 3, 4, 5 and 6, so moves come at 3 (to 6) and at 6 (to 12).
    EXPECT_EQ(movesWhileAppending(c->bytes, 4), (std::vector<size_t>{3, 6})); // borrowed 3: a buffer of 6

    // Fetching again makes the array borrow the stored elements once more after the appends.
    c.first();
    c->bytes.remove(2); // the last element of a borrowed array: only shorter
    EXPECT_EQ(c->bytes.get(), stored);
    EXPECT_FALSE(c->bytes.ownsData());
    c.first();
    c->bytes.remove(1); // a middle one: a private buffer of the new length
    EXPECT_TRUE(c->bytes.ownsData());
    EXPECT_EQ(std::vector<int1>(c->bytes.get(), c->bytes.get() + c->bytes.length()), (std::vector<int1>{1, 3}));
    // The stored elements and the earlier copy are unchanged, so neither removal wrote into the
    // record.
    EXPECT_EQ(std::vector<int1>(stored, stored + 3), (std::vector<int1>{1, 2, 3}));
    EXPECT_EQ(std::vector<int1>(copy.get(), copy.get() + copy.length()), (std::vector<int1>{1, 2, 3}));
}

TEST_F(TypedTest, BoundParametersAreReadWhenTheSelectRuns)
{
    const dbReference<TypedTag> red = addTag("red");
    const dbReference<TypedTag> blue = addTag("blue");
    for (int code = 1; code <= 4; ++code) {
        ItemValues v;
        v.code = code;
        v.tag = (code % 2 != 0 ? red : blue).getOid();
        addItem(v);
    }
    db.commit();

    int4 code = 0;
    dbQuery byCode;
    // The comma operator binds code by address, so every select reads its value at that moment.
    byCode = "code=", code;
    dbReference<TypedTag> tag;
    dbQuery byTag;
    byTag = "tag=";
    // tag is bound by address the same way, and the results come sorted by code, highest first.
    byTag.add(tag).append(" order by code desc");
    dbQuery both;
    both.append("tag=").add(tag).append("and code>").add(code);

    struct Case
    {
        int4 code;
        dbReference<TypedTag> tag;
        std::vector<int> byCode, byTag, both;
    };
    // Worked case: with code 1 and red, the red items are 1 and 3, so byTag gives 3, 1 and both
    // gives only 3; with code 0 and blue, no item has code 0 while both gives the blue items 2 and
    // 4.
    const Case cases[] = {
        {1, red, {1}, {3, 1}, {3}},
        {4, blue, {4}, {4, 2}, {}},
        {2, dbReference<TypedTag>(), {2}, {}, {}}, // the null reference
        {0, blue, {}, {4, 2}, {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", tag " << c.tag.getOid());
        // Assigning the bound variables changes all three queries without building them again.
        code = c.code;
        tag = c.tag;
        EXPECT_EQ(codesOf(byCode), c.byCode);
        EXPECT_EQ(codesOf(byTag), c.byTag);
        EXPECT_EQ(codesOf(both), c.both);
        db.commit();
    }
}

TEST_F(TypedTest, TextParametersAndTemporariesOutliveTheirSources)
{
    addItem(1, "apple");
    addItem(2, "pear");
    db.commit();

    dbQuery byName;
    {
        auto text = std::make_unique<char[]>(16);
        std::strcpy(text.get(), "pear");
        byName = "name=", text.get();
        std::strcpy(text.get(), "apple"); // rewritten, then freed: the query holds its own copy
    }
    EXPECT_EQ(codesOf(byName), std::vector<int>{2});

    dbQuery byCode;
    byCode = "code=", int4{1}; // a temporary is kept by value
    EXPECT_EQ(codesOf(byCode), std::vector<int>{1});

    dbQuery expr;
    {
        std::string field = "code";
        expr = dbQueryExpression(dbComponent(field.c_str())), ">=", int4{2};
        // The query still filters on code after the name's buffer is overwritten, so it took what
        // it needed before this line.
        field = "xxxx";
    }
    EXPECT_EQ(codesOf(expr), std::vector<int>{2});
}

TEST_F(TypedTest, DateBuildersSelectByStamp)
{
    const dbDateTime d1(2016, 1, 1, 0, 0, 0);
    const dbDateTime d2(2016, 1, 1, 23, 59, 59);
    const dbDateTime d3(2016, 1, 2, 0, 0, 0);
    // Worked stamps: code 2 at midnight of Jan 1, code 1 at its last second, code 3 at midnight of
    // Jan 2 and code 4 unset.
    addItem(1, "", d2.stamp);
    addItem(2, "", d1.stamp);
    addItem(3, "", d3.stamp);
    addItem(4, "", -1); // unset sorts first, lies before every date
    db.commit();

    dbDateTime from = d1;
    dbDateTime till = d2;
    dbQuery between;
    // from and till are bound by address; d1 to d2 covers codes 2 and 1, listed by ascending date.
    between = dbDateTime::between("when", from, till), "and code>", int4{0}, "order by", dbDateTime::ascending("when");
    dbQuery after;
    after = d1.fieldAfter("when"), "order by", dbDateTime::descending("when");
    dbQuery temporaries;
    temporaries = dbDateTime::between("when", dbDateTime(2016, 1, 2, 0, 0, 0), dbDateTime(2017, 1, 1, 0, 0, 0));
    dbQuery afterTemporary;
    // Noon of Jan 1 lies before d2 and d3, so codes 1 and 3 match.
    afterTemporary = dbDateTime(2016, 1, 1, 12, 0, 0).fieldAfter("when");
    dbQuery ordered;
    ordered = "order by", dbDateTime::descending("when");

    EXPECT_EQ(codesOf(between), (std::vector<int>{2, 1})); // both ends included
    EXPECT_EQ(codesOf(after), (std::vector<int>{3, 1}));   // strictly later
    EXPECT_EQ(codesOf(temporaries), std::vector<int>{3});
    EXPECT_EQ(codesOf(afterTemporary), (std::vector<int>{1, 3}));
    // Descending by date: d3, d2, d1 and last the unset stamp, giving 3, 1, 2, 4.
    EXPECT_EQ(codesOf(ordered), (std::vector<int>{3, 1, 2, 4}));
    till = d3; // bound by address: the next select sees it
    EXPECT_EQ(codesOf(between), (std::vector<int>{2, 1, 3}));
    // from is now one second after d3 and so later than till, which leaves an empty range.
    from = dbDateTime(2016, 1, 2, 0, 0, 1);
    EXPECT_EQ(codesOf(between), std::vector<int>{});
}

TEST(DateTimeTest, CalendarValuesAndTexts)
{
    // TZ is Asia/Taipei in the tests: UTC+8, no daylight saving since 1980.
    const dbDateTime newYear(2016, 1, 1, 0, 0, 0);
    // 1451577600 is 16:00 UTC on Dec 31, 2015, which is local midnight at UTC+8.
    EXPECT_EQ(newYear.stamp, 1451577600);
    // Feb 29 does not exist in 2015, so the date builder carries the extra day into March.
    EXPECT_EQ(dbDateTime(2015, 2, 29, 0, 0, 0).stamp, dbDateTime(2015, 3, 1, 0, 0, 0).stamp); // rolls over
    EXPECT_TRUE(dbDateTime(2016, 1, 1, 0, 0, 1) > newYear);
    EXPECT_FALSE(newYear > newYear);
    EXPECT_TRUE(dbDateTime() < newYear);
    EXPECT_DOUBLE_EQ(dbDateTime(1970, 1, 1, 0, 0, 0).toTDateTime(), 25569.0);
    // 18:00 is three quarters of a day, hence the fraction .75 after the day count.
    EXPECT_DOUBLE_EQ(dbDateTime(2016, 1, 1, 18, 0, 0).toTDateTime(), 42370.75);
    const dbDateTime today = dbDateTime::today();
    const dbDateTime now = dbDateTime::now(); // later: a midnight between them shows as a day's distance
    // today is local midnight of the current day, so rebuilding it from its own date gives the
    // same stamp.
    EXPECT_EQ(today.stamp, dbDateTime(today.year(), today.month(), today.day(), 0, 0, 0).stamp);
    EXPECT_GE(now.stamp - today.stamp, 0);
    EXPECT_LE(now.stamp - today.stamp, 86400);

    // The locale is saved and set to C so that dateText has a fixed format, then restored so later
    // tests see the old setting; a failed EXPECT does not return, so the restore still runs.
    const std::string saved = setlocale(LC_TIME, nullptr);
    setlocale(LC_TIME, "C");
    EXPECT_STREQ(newYear.dateText(), "01/01/16");
    setlocale(LC_TIME, saved.c_str());
}

class CursorNavigationTest : public TypedTest
{
protected:
    void SetUp() override
    {
        TypedTest::SetUp();
        // Codes 10 to 50, where ids[i] is the oid of the record coded (i + 1) * 10.
        for (int code = 1; code <= 5; ++code)
            ids.push_back(addItem(code * 10));
        db.commit();
    }
    std::vector<oid_t> ids;
};

TEST_F(CursorNavigationTest, MovesAndPositionsOverTheSelection)
{
    struct Case
    {
        const char* condition; // null: the whole table
        std::vector<int> forward;
    };
    const Case cases[] = {
        {nullptr, {10, 20, 30, 40, 50}},
        {"code >= 20 and code <= 40", {20, 30, 40}},
        {"code >= 0 order by code desc", {50, 40, 30, 20, 10}},
        {"code = 30", {30}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.condition ? k.condition : "(all)");
        dbCursor<TypedItem> c;
        // A null condition selects the whole table; either way the count must equal the expected
        // walk's length.
        ASSERT_EQ(k.condition ? c.select(k.condition) : c.select(), k.forward.size());
        EXPECT_EQ(c.recordCount(), k.forward.size());
        EXPECT_EQ(c->code, k.forward.front());
        // prev on the first record returns null and leaves that record current.
        EXPECT_EQ(c.prev(), nullptr); // at the start: stays
        EXPECT_EQ(c->code, k.forward.front());
        std::vector<int> walked{c->code};
        while (TypedItem* r = c.next())
            walked.push_back(r->code);
        EXPECT_EQ(walked, k.forward);
        EXPECT_EQ(c->code, k.forward.back()); // next at the end leaves the last record current
        ASSERT_NE(c.get(), nullptr);
        std::vector<int> back{c->code};
        while (TypedItem* r = c.prev())
            back.push_back(r->code);
        // Walking back from the last record gives the forward order reversed.
        EXPECT_EQ(std::vector<int>(back.rbegin(), back.rend()), k.forward);
        EXPECT_EQ(c.last()->code, k.forward.back());
        EXPECT_EQ(c.first()->code, k.forward.front());
        // The code maps to its id, e.g. the descending case starts at 50, which is ids[4].
        EXPECT_EQ(c.currentId(), dbReference<TypedItem>(ids[size_t(k.forward.front() / 10 - 1)]));
    }
}

TEST_F(CursorNavigationTest, RemovalsThroughTheCursorKeepTheRestAndTheCount)
{
    struct Case
    {
        const char* what;
        std::function<void(dbCursor<TypedItem>&)> act;
        std::vector<int> left;
    };
    const Case cases[] = {
        {"remove the first: the next becomes current",
         [](dbCursor<TypedItem>& c) {
             // After a whole-table select, the first record is current and is the one removed.
             c.select();
             c.remove();
             EXPECT_EQ(c->code, 20);
             EXPECT_EQ(c.recordCount(), 4u);
         },
         {20, 30, 40, 50}},
        {"remove the last: the one before becomes current",
         [](dbCursor<TypedItem>& c) {
             c.select("code >= 30");
             c.last();
             c.remove();
             EXPECT_EQ(c->code, 40);
             EXPECT_EQ(c.next(), nullptr);
         },
         {10, 20, 30, 40}},
        {"remove every selected record",
         [](dbCursor<TypedItem>& c) {
             c.select("code > 10 and code < 50");
             // Removes 20, 30 and 40, leaving 10 and 50 and no current record.
             c.removeAllSelected();
             EXPECT_EQ(c.get(), nullptr);
         },
         {10, 50}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        {
            // The cursor is destroyed before the commit, and the remaining records are then read
            // through readAll.
            dbCursor<TypedItem> c(dbCursorForUpdate);
            k.act(c);
        }
        db.commit();
        std::vector<int> left;
        for (const ItemValues& v : readAll())
            left.push_back(v.code);
        EXPECT_EQ(left, k.left);
        { // the five records again for the next case
            // ids is not refreshed here; the rest of this test does not use it.
            dbCursor<TypedItem> all(dbCursorForUpdate);
            all.select();
            all.removeAllSelected();
        }
        for (int code = 1; code <= 5; ++code)
            addItem(code * 10);
        db.commit();
    }
}

// A removal or a cleared table reaches every cursor of the thread; only those of that table may change.
TEST_F(CursorNavigationTest, RemovalsInOneTableLeaveAnotherTablesCursorsAlone)
{
    addTag("a");
    addTag("b");
    addTag("c");
    dbCursor<TypedTag> tags;
    ASSERT_EQ(tags.select(), 3u);
    ASSERT_NE(tags.last(), nullptr);
    // The tags cursor sits on the last tag, the one whose id must survive the removals in the
    // items table.
    const oid_t onTag = tags.currentId().getOid();
    {
        dbCursor<TypedItem> items(dbCursorForUpdate);
        items.select();
        items.last();
        items.remove();
        items.select();
        // After one removal the cursor selects again and clears the whole table, yet the tags
        // cursor keeps its record and count.
        items.removeAllSelected(); // the whole table
    }
    EXPECT_EQ(tags.currentId().getOid(), onTag);
    EXPECT_EQ(tags.recordCount(), 3u);
    std::vector<std::string> labels;
    for (auto* tag = tags.first(); tag != nullptr; tag = tags.next())
        labels.push_back(tag->label);
    EXPECT_EQ(labels, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(readAll().empty());
}

TEST_F(CursorNavigationTest, AtSelectsJustTheReferencedRecord)
{
    dbCursor<TypedItem> c;
    ASSERT_EQ(c.select(), 5u);
    // at narrows the selection to that single record, so next finds nothing more.
    EXPECT_EQ(c.at(ids[3])->code, 40);
    EXPECT_EQ(c.recordCount(), 1u);
    EXPECT_EQ(c.currentId().getOid(), ids[3]);
    EXPECT_EQ(c.next(), nullptr);

    // A null reference fails with code 0 and does not touch the cursor's current record.
    EXPECT_EQ(errorCodeOf([&] { c.at(dbReference<TypedItem>()); }), 0);
    EXPECT_EQ(c->code, 40); // a null reference leaves the cursor as it was
    EXPECT_EQ(c.currentId().getOid(), ids[3]);

    {
        dbCursor<TypedItem> w(dbCursorForUpdate);
        w.at(ids[0]);
        w.remove();
    }
    // The record removed through w is gone, so at fails with code 0 and leaves the cursor empty.
    EXPECT_EQ(errorCodeOf([&] { c.at(ids[0]); }), 0); // removed: no live record
    EXPECT_EQ(c.get(), nullptr);
    EXPECT_EQ(errorCodeOf([&] { c.at(dbReference<TypedItem>(ids[0] + 100000)); }), 0); // never a record
}

TEST_F(CursorNavigationTest, EveryMisuseThrowsCodeZero)
{
    // All cases share this three-element array; every misuse must leave it unchanged.
    dbArray<int1> bytes;
    const int1 three[] = {1, 2, 3};
    bytes.assign(three, 3);

    struct Case
    {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"operator-> after a select that found nothing",
         [] {
             dbCursor<TypedItem> c;
             EXPECT_EQ(c.select("code = 1"), 0u);
             EXPECT_EQ(c.get(), nullptr);
             (void)c->code;
         }},
        {"operator-> before any select", [] { (void)dbCursor<TypedItem>()->code; }},
        {"operator-> after the commit that emptied the cursor",
         [this] {
             dbCursor<TypedItem> c;
             c.select();
             // The commit empties the cursor, so the -> below has no record to reach.
             db.commit();
             EXPECT_EQ(c.get(), nullptr);
             (void)c->code;
         }},
        {"update on a view-only cursor",
         [] {
             dbCursor<TypedItem> c;
             c.select();
             c.update();
         }},
        {"remove on a view-only cursor",
         [] {
             dbCursor<TypedItem> c;
             c.select();
             c.remove();
         }},
        {"update without a current record",
         [] {
             dbCursor<TypedItem> c(dbCursorForUpdate);
             c.select("code = 1");
             c.update();
         }},
        {"array index at the length", [&] { (void)bytes[3]; }},
        {"array index far beyond", [&] { (void)bytes[size_t(1) << 33]; }},
        {"array insertion beyond the length", [&] { bytes.insert(1, 4); }},
        {"array removal at the length", [&] { bytes.remove(3); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(errorCodeOf(k.act), 0);
        // Rolling back after each case keeps whatever a case began from reaching the next one.
        db.rollback();
    }
    // The failed array operations changed nothing, and no record was lost.
    EXPECT_EQ(bytes.length(), 3u);
    EXPECT_EQ(readAll().size(), 5u);
}

TEST_F(CursorNavigationTest, AConditionThatDoesNotCompileSelectsNothingWithoutThrowing)
{
    dbCursor<TypedItem> c;
    db.errors.clear();
    // Code 1 is recorded but not thrown, because handleError returns for it.
    EXPECT_EQ(c.select("code = = 1"), 0u);
    EXPECT_EQ(c.get(), nullptr);
    EXPECT_EQ(db.errors, std::vector<int>{1});
    dbQuery q;
    // An unknown field also selects nothing without throwing.
    q = "nosuchfield=", int4{1};
    EXPECT_EQ(c.select(q), 0u);
}

TEST(TypedInsertTest, InsertingIntoATableOfNoOpenDatabaseThrowsCodeZero)
{
    // No fixture runs here, so no database is open and the insert fails with code 0.
    TypedItem r{};
    r.name = "x";
    EXPECT_EQ(errorCodeOf([&] { insert(r); }), 0);
}

} // namespace
