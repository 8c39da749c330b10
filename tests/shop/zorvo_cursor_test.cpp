/*
 * Checks zorvoCursor, the typed cursor over one table, against units inserted into a fresh
 * database. A select returns the record count and leaves position 0. seek, seekReference, first,
 * last, next and prev move the cursor and keep position() in step, whether the selection is the
 * whole table or a condition. at jumps to a referenced record without touching the position, and
 * refuses references whose record is gone or whose id now belongs to another table's record. Each
 * test ends with a commit after its reads.
 */
#include "engine/db_check.h"
#include "engine/db_cursor.h"
#include "engine/db_exception.h"
#include "engine/db_query.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop_database_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class ZorvoCursorTest : public ShopDatabaseTest
{
protected:
    // Units named "u0", "u1", ... in insertion order, committed.
    void addUnits(int count)
    {
        // Both lists are cleared first because one test calls this once per loop turn. refs[i] is
        // then the reference of the unit named names[i].
        names.clear();
        refs.clear();
        for (int i = 0; i < count; ++i)
            names.push_back("u" + std::to_string(i));
        for (const std::string& name : names)
            refs.push_back(insert(Unit{name.c_str()}));
        db.commit();
    }

    std::vector<std::string> names;
    std::vector<dbReference<Unit>> refs;
};

TEST_F(ZorvoCursorTest, SeekSelectsTheRecordAtEachPositionInEitherDirection)
{
    addUnits(3);
    zorvoCursor<Unit> cursor;
    ASSERT_EQ(cursor.select(), 3u);
    EXPECT_EQ(cursor.position(), 0);
    // Jumps forward, back and onto the same place, so a seek cannot depend on where the cursor
    // stood.
    for (int i : {2, 0, 1, 2, 2, 0}) {
        SCOPED_TRACE(i);
        Unit* u = cursor.seek(i);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->name, names[size_t(i)]);
        EXPECT_EQ(cursor.currentId(), refs[size_t(i)]);
        EXPECT_EQ(cursor.position(), i);
    }
    // Outside the selection: nothing, and the cursor stays on its record.
    for (int i : {3, 4, -1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cursor.seek(i), nullptr);
        EXPECT_EQ(cursor.position(), 0);
        EXPECT_EQ(cursor->name, names[0]);
    }
    db.commit();
}

TEST_F(ZorvoCursorTest, SeekOnAConditionWalksBlocks)
{
    addUnits(2500); // three blocks of ids
    zorvoCursor<Unit> cursor;
    ASSERT_EQ(cursor.select("name like 'u%'"), 2500u);
    // A condition takes the cursor out of all-rows mode, so these seeks go through the conditional
    // path over blocks of ids.
    EXPECT_FALSE(cursor.isInAllRowsMode());
    // The order jumps back and forth, across the middle and to both ends, so seeks must cross
    // blocks backwards as well as forwards.
    for (int i : {2100, 5, 1023, 1024, 2499, 0}) {
        SCOPED_TRACE(i);
        Unit* u = cursor.seek(i);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->name, names[size_t(i)]);
        EXPECT_EQ(cursor.position(), i);
    }
    EXPECT_EQ(cursor.seek(2500), nullptr);
    // Moving on from a seek keeps the count.
    ASSERT_NE(cursor.seek(1023), nullptr);
    // next and prev after a seek carry on from the sought position, here from 1023 to 1024 and
    // back.
    ASSERT_NE(cursor.next(), nullptr);
    EXPECT_EQ(cursor->name, names[1024]);
    EXPECT_EQ(cursor.position(), 1024);
    ASSERT_NE(cursor.prev(), nullptr);
    EXPECT_EQ(cursor.position(), 1023);
    EXPECT_EQ(cursor->name, names[1023]);
    db.commit();
}

// The last record of a selection, in either mode, with its position; then the walk back from it.
TEST_F(ZorvoCursorTest, LastGivesTheLastRecordAndItsPosition)
{
    addUnits(2500);
    for (const char* condition : {"", "name like 'u%'"}) {
        SCOPED_TRACE(condition);
        zorvoCursor<Unit> cursor;
        // An empty condition selects the whole table, while the other goes the conditional way;
        // both must give the same last record and positions.
        ASSERT_EQ(*condition ? cursor.select(condition) : cursor.select(), 2500u);
        ASSERT_NE(cursor.get(), nullptr);
        Unit* u = cursor.last();
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->name, names.back());
        EXPECT_EQ(cursor.get(), u);
        EXPECT_EQ(cursor.position(), 2499);
        // A next past the end gives null but keeps the last record current, so the following prev
        // reaches 2498.
        EXPECT_EQ(cursor.next(), nullptr);
        ASSERT_NE(cursor.prev(), nullptr);
        EXPECT_EQ(cursor->name, names[2498]);
        EXPECT_EQ(cursor.position(), 2498);
        ASSERT_NE(cursor.first(), nullptr);
        EXPECT_EQ(cursor.position(), 0);
    }
    // On a table with no record, both last and get give null.
    zorvoCursor<Setting> empty;
    EXPECT_EQ(empty.select(), 0u);
    EXPECT_EQ(empty.last(), nullptr);
    EXPECT_EQ(empty.get(), nullptr);
    db.commit();
}

TEST_F(ZorvoCursorTest, SeekOnAnEmptySelectionFindsNothing)
{
    addUnits(2);
    zorvoCursor<Unit> cursor;
    EXPECT_EQ(cursor.select("name = 'none'"), 0u);
    EXPECT_EQ(cursor.seek(0), nullptr);
    zorvoCursor<Setting> empty; // a table with no record
    EXPECT_EQ(empty.select(), 0u);
    EXPECT_EQ(empty.seek(0), nullptr);
    // Dereferencing with no current record throws dbException rather than giving null.
    EXPECT_THROW(empty.operator->(), dbException);
    db.commit();
}

// A combo box filled in select order: the item index and the record's position name the same record.
TEST_F(ZorvoCursorTest, SeekReferenceGivesTheComboBoxIndex)
{
    addUnits(5);
    // Removing the second unit leaves four, so from u2 on, the combo index is one less than the
    // insertion index.
    engine().removeRecord(&Unit::descriptor, refs[1].getOid());
    db.commit();
    zorvoCursor<Unit> cursor;
    cursor.select();
    std::vector<std::string> items;
    for (Unit* u = cursor.first(); u != nullptr; u = cursor.next())
        items.push_back(u->name);
    ASSERT_EQ(items.size(), 4u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Unit* u = cursor.seekReference(refs[size_t(i)]);
        if (i == 1) { // removed: not in the list
            EXPECT_EQ(u, nullptr);
            EXPECT_EQ(cursor.position(), -1);
            continue;
        }
        ASSERT_NE(u, nullptr);
        // The position after seekReference is the combo index: for refs[2] it is 1, since u1 is
        // gone.
        const int item = cursor.position();
        EXPECT_EQ(items[size_t(item)], names[size_t(i)]);
        ASSERT_NE(cursor.seek(item), nullptr);
        EXPECT_EQ(cursor.currentId(), refs[size_t(i)]);
    }
    // After a failed search the place is unknown; a seek starts again from the first record.
    EXPECT_EQ(cursor.seekReference(dbReference<Unit>()), nullptr);
    EXPECT_EQ(cursor.position(), -1);
    ASSERT_NE(cursor.seek(1), nullptr);
    EXPECT_EQ(cursor->name, items[1]);
    EXPECT_EQ(cursor.position(), 1);

    cursor.select("name = 'none'");
    // On an empty selection the failed search leaves position 0, unlike the -1 after a failed
    // search over records.
    EXPECT_EQ(cursor.seekReference(refs[0]), nullptr);
    EXPECT_EQ(cursor.position(), 0);
    db.commit();
}

TEST_F(ZorvoCursorTest, AtRefusesReferencesToRecordsThatAreGone)
{
    addUnits(3);
    engine().removeRecord(&Unit::descriptor, refs[2].getOid());
    db.commit();
    zorvoCursor<Unit> cursor;
    cursor.select();
    ASSERT_NE(cursor.seek(1), nullptr);

    // A shared-lock transaction lets the engine's used index be read; 100 past it is an id no
    // record has.
    ASSERT_TRUE(engine().beginTransaction(dbDatabase::dbSharedLock));
    const dbReference<Unit> beyond(engine().getWorkingIndexUsed() + 100);
    for (const dbReference<Unit>& gone : {refs[2], beyond}) {
        SCOPED_TRACE(gone.getOid());
        EXPECT_EQ(cursor.at(gone), nullptr);
        EXPECT_EQ(cursor.currentId(), refs[1]); // left as it was
        EXPECT_EQ(cursor.position(), 1);
    }
    Unit* u = cursor.at(refs[0]);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->name, names[0]);
    EXPECT_EQ(cursor.position(), 1); // at() leaves the count alone
    // A null reference is not just refused: at throws.
    EXPECT_THROW(cursor.at(dbReference<Unit>()), dbException);
    db.commit();
}

// A reference of table Old whose record was removed, and whose id a record of table New took since: the
// wrapper finds nothing of Old there, the id-only check still sees a live record, and New's record is intact.
template <class Old, class New>
void expectGoneAfterReuse(zorvoDatabase& db, dbDatabase& engine, const Old& old, const std::function<New(int)>& make)
{
    const dbReference<Old> ref = insert(old);
    db.commit();
    {
        zorvoCursor<Old> cursor(dbCursorForUpdate);
        ASSERT_NE(cursor.at(ref), nullptr);
        cursor.remove();
        db.commit();
    }
    dbReference<New> taker;
    // Inserts New records until one takes the freed id, up to 40 tries; the assert fails if none
    // did.
    for (int i = 0; i < 40 && taker.getOid() != ref.getOid(); ++i)
        taker = insert(make(i));
    ASSERT_EQ(taker.getOid(), ref.getOid());
    db.commit();

    zorvoCursor<Old> cursor(dbCursorForUpdate);
    EXPECT_EQ(cursor.at(ref), nullptr);
    EXPECT_EQ(cursor.currentId(), dbReference<Old>());
    // With a typed reference the check also looks at the table, while the raw id only asks whether
    // some record lives there.
    EXPECT_FALSE(db.isValidRecordId(ref));
    EXPECT_TRUE(db.isValidRecordId(ref.getOid())); // the id alone names a live record
    zorvoCursor<New> other;
    EXPECT_NE(other.at(taker), nullptr);
    EXPECT_TRUE(db.isValidRecordId(taker));
    db.commit();
    // After the removal and the reuse, the engine's check must report nothing.
    EXPECT_TRUE(dbCheckDatabase(engine).empty());
}

TEST_F(ZorvoCursorTest, AtFindsNothingWhereAnotherTablesRecordTookTheId)
{
    {
        SCOPED_TRACE("Unit, its id taken by a ProductCategory");
        // The counter is ignored: any new record of the other table may take the id.
        expectGoneAfterReuse<Unit, ProductCategory>(db, engine(), Unit{"box"}, [](int) {
            return ProductCategory{"Drinks", "D", 1};
        });
    }
    {
        SCOPED_TRACE("ProductCategory, its id taken by a CustomerCategory");
        expectGoneAfterReuse<ProductCategory, CustomerCategory>(db, engine(), ProductCategory{"Drinks", "D", 1},
                                                                [](int) {
                                                                    return CustomerCategory{"VIP", "V", 1, 5, 30};
                                                                });
    }
    {
        SCOPED_TRACE("Product, its id taken by a SaleItem");
        Product product;
        product.id = "P1";
        product.name = "tea";
        expectGoneAfterReuse<Product, SaleItem>(db, engine(), product, [](int) { return SaleItem{1, 2, 3, {}}; });
    }
}

TEST_F(ZorvoCursorTest, RemovingKeepsThePositionOnTheCurrentRecord)
{
    // Runs once over the whole table and once by condition. The second turn starts from an empty
    // table, because the first turn removes everything.
    for (bool byCondition : {false, true}) {
        SCOPED_TRACE(byCondition);
        addUnits(4);
        zorvoCursor<Unit> cursor(dbCursorForUpdate);
        if (byCondition)
            cursor.select("name like 'u%'");
        else
            cursor.select();
        ASSERT_NE(cursor.seek(3), nullptr);
        cursor.remove(); // the last: the one before becomes current
        EXPECT_EQ(cursor.position(), 2);
        EXPECT_EQ(cursor->name, names[2]);
        ASSERT_NE(cursor.seek(1), nullptr);
        cursor.remove(); // the next one moves up into its place
        EXPECT_EQ(cursor.position(), 1);
        EXPECT_EQ(cursor->name, names[2]);
        ASSERT_NE(cursor.seek(0), nullptr);
        EXPECT_EQ(cursor->name, names[0]);
        // After two of the four are removed only positions 0 and 1 are left, so seek(2) finds
        // nothing.
        EXPECT_EQ(cursor.seek(2), nullptr);
        // Emptying the table lets the next turn's addUnits start again from u0.
        cursor.removeAllSelected();
        db.commit();
    }
}

TEST_F(ZorvoCursorTest, BoundParametersSelectWithPositions)
{
    addUnits(3);
    zorvoCursor<Unit> cursor;
    dbQuery query;
    // The name is bound to the query as a parameter, so the selection is the one unit named u2.
    query = "name =", names[2].c_str();
    ASSERT_EQ(cursor.select(query), 1u);
    EXPECT_EQ(cursor.position(), 0);
    EXPECT_EQ(cursor->name, names[2]);
    // With a single match there is nothing at position 1.
    EXPECT_EQ(cursor.seek(1), nullptr);
    db.commit();
}

} // namespace
