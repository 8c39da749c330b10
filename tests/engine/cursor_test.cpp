// Cursors: navigation both ways, positioning, write-back and removal, in both modes.

#include "cursor_test_support.h"
#include "engine/db_exception.h"

#include <gtest/gtest.h>

namespace {

// Runs f and gives the code of the dbException it throws, or -1 when it throws none, so a test
// expecting 0 tells a refusal with code 0 apart from a call that went through; any other exception
// type passes through.
int errorCodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const dbException& e) {
        return e.getErrCode();
    }
    return -1;
}

// Fixture helpers that build a table of numbered records and read a cursor's selection back as a
// list of codes.
class AnyCursorTest : public CursorTest
{
protected:
    // Records with codes 0 .. n - 1 in table order.
    std::vector<oid_t> fill(int n)
    {
        // Ids come back in insertion order, so ids[i] is the record with code i and name "n" + i.
        std::vector<oid_t> ids;
        for (int i = 0; i < n; ++i)
            ids.push_back(db.insert(item(i).withName("n" + std::to_string(i))));
        return ids;
    }
    // The one-argument form reads through the fixture's buffer, so it suits only cursors built on
    // that buffer; fetch fills the buffer given to the cursor's constructor.
    std::vector<int> walkBack(dbAnyCursor& cursor) { return walkBack(cursor, buffer); }
    std::vector<int> walkBack(dbAnyCursor& cursor, CItem& buffer)
    {
        std::vector<int> codes;
        // An empty selection returns at once, because a fetch with no current record throws.
        if (!cursor.moveLast())
            return codes;
        do {
            cursor.fetch();
            codes.push_back(buffer.code);
        } while (cursor.movePrev());
        return codes;
    }
    // Half-open: range(2, 5) is {2, 3, 4}.
    static std::vector<int> range(int from, int to)
    {
        std::vector<int> v;
        for (int i = from; i < to; ++i)
            v.push_back(i);
        return v;
    }

    CItem buffer{};
};

TEST_F(AnyCursorTest, ASelectThatFindsNothingLeavesNoCurrentRecord)
{
    fill(3);
    // A bound past every key, a key that is absent, and a pattern nobody matches each give an
    // empty selection.
    for (const char* condition : {"code > 100", "code = 7", "name like 'x%'"}) {
        SCOPED_TRACE(condition);
        dbAnyCursor cursor(CItem::descriptor, dbCursorViewOnly, &buffer);
        EXPECT_EQ(cursor.select(condition), 0u);
        EXPECT_EQ(cursor.getOid(), 0u);
        EXPECT_FALSE(cursor.moveFirst());
        EXPECT_FALSE(cursor.moveNext());
        EXPECT_FALSE(cursor.moveLast());
        // With no current record fetch throws code 0 instead of leaving the buffer as it was.
        EXPECT_EQ(errorCodeOf([&] { cursor.fetch(); }), 0);
    }
}

TEST_F(AnyCursorTest, WalksBothWaysInBothModes)
{
    // With 1024 ids per block, as the removal cases below assume, 2500 ids fill two blocks and
    // spill 452 into a third.
    fill(2500); // three blocks of a selection
    struct Case
    {
        const char* condition; // null: the whole table
        std::vector<int> forward;
    };
    const Case cases[] = {
        {nullptr, range(0, 2500)},
        {"code >= 0", range(0, 2500)},
        {"code >= 1000 and code < 2049", range(1000, 2049)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition ? c.condition : "select()");
        dbAnyCursor cursor(CItem::descriptor, dbCursorViewOnly, &buffer);
        // select() without a condition is the all-rows mode, which walks the table's row list
        // instead of a block list of ids.
        const uint32_t n = c.condition ? cursor.select(c.condition) : cursor.select();
        EXPECT_EQ(n, c.forward.size());
        EXPECT_EQ(buffer.code, c.forward.front()); // the first record is fetched
        EXPECT_EQ(walkCodes(cursor, buffer), c.forward);
        // Walking back from the last record must give the forward walk reversed, across every
        // block border.
        std::vector<int> backward(c.forward.rbegin(), c.forward.rend());
        EXPECT_EQ(walkBack(cursor), backward);
    }
}

TEST_F(AnyCursorTest, AMoveBeyondEitherEndFailsAndStays)
{
    fill(3);
    for (bool allRows : {true, false}) {
        SCOPED_TRACE(allRows ? "all rows" : "selection");
        dbAnyCursor cursor(CItem::descriptor, dbCursorViewOnly, &buffer);
        // The same three records are checked in all-rows mode and as a selection of all of them.
        allRows ? cursor.select() : cursor.select("code < 3");
        ASSERT_TRUE(cursor.moveLast());
        const oid_t last = cursor.getOid();
        EXPECT_FALSE(cursor.moveNext());
        EXPECT_EQ(cursor.getOid(), last);
        ASSERT_TRUE(cursor.moveFirst());
        const oid_t first = cursor.getOid();
        EXPECT_FALSE(cursor.movePrev());
        EXPECT_EQ(cursor.getOid(), first);
        // A failed move leaves the cursor usable: from the first record it still steps forward and
        // back.
        EXPECT_TRUE(cursor.moveNext());
        EXPECT_TRUE(cursor.movePrev());
        EXPECT_EQ(cursor.getOid(), first);
    }
}

TEST_F(AnyCursorTest, AllRowsModeFollowsTheLiveRowList)
{
    fill(3);
    dbAnyCursor cursor(CItem::descriptor, dbCursorViewOnly, &buffer);
    EXPECT_EQ(cursor.select(), 3u);
    const oid_t added = db.insert(item(3));
    ASSERT_TRUE(cursor.moveLast());
    cursor.fetch();
    EXPECT_EQ(buffer.code, 2); // last at select time
    ASSERT_TRUE(cursor.moveNext());
    EXPECT_EQ(cursor.getOid(), added);
}

TEST_F(AnyCursorTest, SetCurrentPlacesOnExactlyThatRecord)
{
    const auto ids = fill(3);
    dbAnyCursor cursor(CItem::descriptor, dbCursorForUpdate, &buffer);
    cursor.select("code = 0");
    cursor.setCurrent(dbAnyReference(ids[2]));
    EXPECT_EQ(buffer.code, 2);
    EXPECT_EQ(cursor.recordCount(), 1u);
    // Both moves fail because the only record is the current one.
    EXPECT_FALSE(cursor.moveNext());
    EXPECT_FALSE(cursor.movePrev());
    EXPECT_TRUE(cursor.moveFirst()); // no block is current, but the record still is
    EXPECT_EQ(cursor.getOid(), ids[2]);

    // A null reference is refused and the cursor keeps its place.
    EXPECT_EQ(errorCodeOf([&] { cursor.setCurrent(dbAnyReference(0)); }), 0);
    EXPECT_EQ(cursor.getOid(), ids[2]);
    EXPECT_EQ(cursor.recordCount(), 1u);

    // A record placed by setCurrent and removed leaves no current record.
    cursor.remove();
    EXPECT_EQ(cursor.getOid(), 0u);
    EXPECT_EQ(cursor.recordCount(), 0u);

    // A freed id is refused on the fetch, and the cursor is not left on it.
    EXPECT_EQ(errorCodeOf([&] { cursor.setCurrent(dbAnyReference(ids[2])); }), 0);
    EXPECT_EQ(cursor.getOid(), 0u);
    EXPECT_EQ(cursor.recordCount(), 0u);
}

TEST_F(AnyCursorTest, RemovingMovesToTheFollowingRecordOrAtTheEndThePrecedingOne)
{
    struct Case
    {
        const char* name;
        bool allRows;
        int records;
        std::vector<int> removeAt; // positions (in the remaining selection) of the records removed, in turn
        std::vector<int> current;  // the current code after each removal; -1 none
        std::vector<int> counts;
    };
    const Case cases[] = {
        {"selection of 3: middle, then last, then first", false, 3, {1, 1, 0}, {2, 0, -1}, {2, 1, 0}},
        {"all rows: the last of several", true, 3, {2}, {1}, {2}},
        {"all rows: the first", true, 3, {0, 0}, {1, 2}, {2, 1}},
        {"all rows: the only row", true, 1, {0}, {-1}, {0}},
        {"selection: position 1023 of the first block", false, 2000, {1023}, {1024}, {1999}},
        {"selection: the last of the first block when it is the only one", false, 1024, {1023}, {1022}, {1023}},
        {"selection: a block of one id, with a block after it", false, 1025, {1024, 0}, {1023, 1}, {1024, 1023}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's database is shared by every case, so the previous case's rows are cleared
        // first.
        db.deleteRows();
        fill(c.records);
        dbAnyCursor cursor(CItem::descriptor, dbCursorForUpdate, &buffer);
        c.allRows ? cursor.select() : cursor.select("code >= 0");
        for (size_t step = 0; step < c.removeAt.size(); ++step) {
            SCOPED_TRACE(step);
            // Positions count within what is left after earlier removals, so each step walks again
            // from the first record.
            ASSERT_TRUE(cursor.moveFirst());
            for (int i = 0; i < c.removeAt[step]; ++i)
                ASSERT_TRUE(cursor.moveNext());
            cursor.remove();
            if (c.current[step] < 0) {
                EXPECT_EQ(cursor.getOid(), 0u);
            } else {
                ASSERT_NE(cursor.getOid(), 0u);
                EXPECT_EQ(buffer.code, c.current[step]); // fetched
            }
            EXPECT_EQ(cursor.recordCount(), uint32_t(c.counts[step]));
            // The cursor's count and the table's row count have to drop together.
            EXPECT_EQ(db.rows().nRows, uint32_t(c.counts[step]));
        }
        // What is left walks whole, both ways, and never reaches a freed id.
        std::vector<int> left = walkCodes(cursor, buffer);
        EXPECT_EQ(left.size(), size_t(c.counts.back()));
        std::vector<int> back = walkBack(cursor);
        EXPECT_EQ(std::vector<int>(back.rbegin(), back.rend()), left);
    }
}

TEST_F(AnyCursorTest, RemovingWhileWalkingEmptiesTheTable)
{
    fill(1500);
    for (bool allRows : {true, false}) {
        SCOPED_TRACE(allRows ? "all rows" : "selection");
        // The first pass empties the table, so the second pass fills it again.
        if (db.rows().nRows == 0)
            fill(1500);
        dbAnyCursor cursor(CItem::descriptor, dbCursorForUpdate, &buffer);
        allRows ? cursor.select() : cursor.select("code >= 0");
        int removed = 0;
        // Each remove leaves the cursor on a remaining record while any is left, so the loop ends
        // only when the table is empty; 1500 removals mean none was skipped or removed twice.
        while (cursor.getOid() != 0) {
            cursor.remove();
            removed += 1;
        }
        EXPECT_EQ(removed, 1500);
        EXPECT_EQ(cursor.recordCount(), 0u);
        EXPECT_EQ(db.rows().nRows, 0u);
        EXPECT_FALSE(cursor.moveFirst());
    }
}

TEST_F(AnyCursorTest, OtherCursorsForgetARemovedRecord)
{
    const auto ids = fill(5);
    dbAnyCursor remover(CItem::descriptor, dbCursorForUpdate, &buffer);
    CItem otherBuffer{};
    dbAnyCursor selection(CItem::descriptor, dbCursorViewOnly, &otherBuffer);
    // Both reading cursors fetch into otherBuffer, so each fetch below overwrites what the other
    // read.
    dbAnyCursor allRows(CItem::descriptor, dbCursorViewOnly, &otherBuffer);
    selection.select("code >= 0");
    allRows.select();
    // select already sits on code 0, so two steps reach code 2.
    ASSERT_TRUE(selection.moveNext() && selection.moveNext()); // on code 2
    ASSERT_TRUE(allRows.moveLast());                           // on code 4

    remover.setCurrent(dbAnyReference(ids[2]));
    remover.remove();
    // A removal through another cursor clears this cursor's current record but keeps its other
    // ids, 4 of 5.
    EXPECT_EQ(selection.getOid(), 0u);
    EXPECT_EQ(selection.recordCount(), 4u);
    // moveNext from the lost place continues after the removed record instead of starting over.
    ASSERT_TRUE(selection.moveNext()); // the record that followed the removed one
    selection.fetch();
    EXPECT_EQ(otherBuffer.code, 3);

    remover.setCurrent(dbAnyReference(ids[4]));
    remover.remove();
    EXPECT_EQ(allRows.getOid(), 0u);
    ASSERT_TRUE(allRows.moveLast()); // the last row moved back
    allRows.fetch();
    EXPECT_EQ(otherBuffer.code, 3);
    EXPECT_EQ(walkCodes(selection, otherBuffer), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(walkCodes(allRows, otherBuffer), (std::vector<int>{0, 1, 3}));
}

TEST_F(AnyCursorTest, CursorsForgetARecordTheDatabaseRemovesDirectly)
{
    const auto ids = fill(4);
    dbAnyCursor selection(CItem::descriptor, dbCursorViewOnly, &buffer);
    CItem otherBuffer{};
    dbAnyCursor allRows(CItem::descriptor, dbCursorViewOnly, &otherBuffer);
    selection.select("code >= 0");
    allRows.select();
    ASSERT_TRUE(allRows.moveLast());
    // removeRecord is called directly on the database, so an exclusive transaction is begun first.
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    db.removeRecord(&CItem::descriptor, ids[0]);
    db.removeRecord(&CItem::descriptor, ids[3]);
    EXPECT_EQ(selection.getOid(), 0u);
    EXPECT_EQ(allRows.getOid(), 0u);
    EXPECT_EQ(selection.recordCount(), 2u);
    EXPECT_EQ(walkCodes(selection, buffer), (std::vector<int>{1, 2}));
    EXPECT_EQ(walkCodes(allRows, otherBuffer), (std::vector<int>{1, 2}));
    EXPECT_EQ(walkBack(allRows, otherBuffer), (std::vector<int>{2, 1}));
}

TEST_F(AnyCursorTest, ARollbackEmptiesEveryCursorAndTheirRecordsReturn)
{
    fill(3);
    // The three records are committed so that the rollback brings them back rather than discarding
    // them.
    db.commit();
    dbAnyCursor cursor(CItem::descriptor, dbCursorForUpdate, &buffer);
    cursor.select("code = 1");
    cursor.remove();
    EXPECT_EQ(db.rows().nRows, 2u);
    // A rollback empties every open cursor and restores both the removed row and its index
    // entries.
    db.rollback();
    EXPECT_EQ(cursor.getOid(), 0u);
    EXPECT_EQ(cursor.recordCount(), 0u);
    EXPECT_EQ(selectCodes("order by code"), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(selectCodes("code = 1"), std::vector<int>{1}); // the index entry is back too
}

TEST_F(AnyCursorTest, RemoveAllSelectedRemovesExactlyTheSelection)
{
    fill(10);
    dbAnyCursor cursor(CItem::descriptor, dbCursorForUpdate, &buffer);
    EXPECT_EQ(cursor.select("code >= 3 and code < 7"), 4u);
    // Only the four selected records go; the six others and their index entries stay.
    cursor.removeAllSelected();
    EXPECT_EQ(cursor.recordCount(), 0u);
    EXPECT_EQ(cursor.getOid(), 0u);
    EXPECT_EQ(selectCodes(""), (std::vector<int>{0, 1, 2, 7, 8, 9}));
    EXPECT_TRUE(selectCodes("code = 4").empty()); // gone from the indexes too

    cursor.select();
    // In all-rows mode removeAllSelected takes the whole table.
    cursor.removeAllSelected(); // all rows: the whole table
    EXPECT_EQ(db.rows().nRows, 0u);
    EXPECT_EQ(cursor.recordCount(), 0u);
    EXPECT_TRUE(selectCodes("code = 8").empty());
}

TEST_F(AnyCursorTest, UpdateWritesBackAndRefreshesOtherCursors)
{
    fill(3);
    dbAnyCursor writer(CItem::descriptor, dbCursorForUpdate, &buffer);
    CItem otherBuffer{};
    dbAnyCursor reader(CItem::descriptor, dbCursorViewOnly, &otherBuffer);
    writer.select("code = 1");
    // Both cursors sit on the same record through different buffers.
    reader.select("code = 1");
    buffer.code = 42;
    // The new name is longer than the stored one.
    buffer.name = "a much longer name than before";
    // update writes the buffer back, fetches the record again into other cursors placed on it, and
    // moves the record's hash and tree index entries from code 1 to 42 and to the new name.
    writer.update();
    EXPECT_EQ(otherBuffer.code, 42); // fetched again
    EXPECT_STREQ(otherBuffer.name, "a much longer name than before");
    EXPECT_EQ(selectCodes("code = 1"), std::vector<int>{});
    EXPECT_EQ(selectCodes("code = 42"), std::vector<int>{42}); // the indexes follow
    EXPECT_EQ(selectCodes("name like 'a much%'"), std::vector<int>{42});
}

TEST_F(AnyCursorTest, PreconditionsThrowCodeZero)
{
    fill(2);
    dbAnyCursor view(CItem::descriptor, dbCursorViewOnly, &buffer);
    view.select();
    dbAnyCursor update(CItem::descriptor, dbCursorForUpdate, &buffer);
    // No record has a code above 5, so this cursor has no current record.
    update.select("code > 5");
    struct Case
    {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"update on a view-only cursor", [&] { view.update(); }},
        {"remove on a view-only cursor", [&] { view.remove(); }},
        {"removeAllSelected on a view-only cursor", [&] { view.removeAllSelected(); }},
        {"update without a current record", [&] { update.update(); }},
        {"remove without a current record", [&] { update.remove(); }},
        {"fetch without a current record", [&] { update.fetch(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorCodeOf(c.call), 0);
    }
    // The refused calls changed nothing: the view still holds both records and the table both
    // rows.
    EXPECT_EQ(view.recordCount(), 2u);
    EXPECT_EQ(db.rows().nRows, 2u);
}

TEST_F(AnyCursorTest, SelectingOnAClosedDatabaseThrowsCodeZero)
{
    fill(2);
    dbAnyCursor cursor(CItem::descriptor, dbCursorViewOnly, &buffer);
    EXPECT_EQ(cursor.select(), 2u);
    // Closing commits, and the end of the transaction empties the cursor, so the later selects
    // fail only because the database is closed.
    db.close(); // commits, which empties the cursor
    EXPECT_EQ(cursor.getOid(), 0u);
    EXPECT_EQ(errorCodeOf([&] { cursor.select(); }), 0);
    EXPECT_EQ(errorCodeOf([&] { cursor.select("code = 1"); }), 0);
    EXPECT_EQ(cursor.recordCount(), 0u);
}

TEST_F(AnyCursorTest, TheEndOfTheTransactionEmptiesEveryCursor)
{
    fill(3);
    dbAnyCursor a(CItem::descriptor, dbCursorViewOnly, &buffer);
    dbAnyCursor b(CItem::descriptor, dbCursorForUpdate, &buffer);
    a.select();
    b.select("code = 2");
    db.commit();
    for (dbAnyCursor* c : {&a, &b}) {
        EXPECT_EQ(c->getOid(), 0u);
        EXPECT_EQ(c->recordCount(), 0u);
        EXPECT_FALSE(c->moveFirst());
    }
    // A new select opens a new transaction and finds all three records again.
    EXPECT_EQ(a.select(), 3u); // selecting again works
}

} // namespace
