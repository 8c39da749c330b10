/*
 * Describes CItem's fields and indexes to the engine, stores CItemValues as records, and sets up
 * the fixture's database. insert turns the values into a CItemRecord and calls insertRecord;
 * insertUnindexed then takes the new id out of every hash and T-tree index, so the record is still
 * in the table's row list but no index search can find it. SetUp opens a database file in the
 * temporary directory and, when withIndexes() is false, clears the index handles in CItem's shared
 * descriptor so that every select scans.
 */
#include "cursor_test_support.h"

#include "engine/db_exception.h"
#include "engine/db_hash_index.h"
#include "engine/db_tree_index.h"

#include <cstdio>
#include <cstring>

dbFieldDescriptor* CItem::describeComponents()
{
    using F = dbFieldDescriptor;
    // code has a hash index and a T-tree; price and name a T-tree; tag a hash; the other fields
    // have none.
    return &(DB_KEY(CItem, code, F::hashIndexed | F::treeIndexed), DB_FIELD(CItem, small), DB_FIELD(CItem, big),
             DB_KEY(CItem, price, F::treeIndexed), DB_FIELD(CItem, weight), DB_KEY(CItem, name, F::treeIndexed),
             DB_KEY(CItem, tag, F::hashIndexed), DB_FIELD(CItem, flag), DB_FIELD(CItem, parent),
             DB_FIELD(CItem, children));
}
DB_REGISTER(CItem);

namespace {

struct CItemRecord : CItem
{
    explicit CItemRecord(const CItemValues& v)
    {
        code = v.code;
        small = v.small;
        big = v.big;
        price = v.price;
        weight = v.weight;
        // name and tag point into v's strings, so the record is valid only while v lives; insert
        // uses it only for the insertRecord call.
        name = v.name.c_str();
        tag = v.tag.c_str();
        flag = v.flag;
        parent = dbReference<CItem>(v.parent);
        for (oid_t c : v.children)
            children.append(dbReference<CItem>(c));
    }
};

} // namespace

oid_t CursorTestDatabase::insert(const CItemValues& values)
{
    const CItemRecord app(values);
    dbAnyReference ref;
    insertRecord(&CItem::descriptor, &ref, &app);
    return ref.getOid();
}

oid_t CursorTestDatabase::insertUnindexed(const CItemValues& values)
{
    const oid_t id = insert(values);
    const dbTableDescriptor& t = CItem::descriptor;
    // Each hashed field with an index has the id taken out of its index; a handle of 0 means the
    // field has none.
    for (dbFieldDescriptor* fd = t.hashedFields; fd != nullptr; fd = fd->nextHashed)
        if (fd->hashIndex != 0)
            dbHashIndex::remove(this, fd->hashIndex, id, fd->type, fd->storedSize, fd->storedOffset);
    // The same for the T-tree fields, whose removal also needs the field's byte-compare setting.
    for (dbFieldDescriptor* fd = t.treeFields; fd != nullptr; fd = fd->nextTree)
        if (fd->treeIndex != 0)
            dbTreeIndex::remove(this, fd->treeIndex, id, fd->type, fd->storedSize, fd->byteCompare, fd->storedOffset);
    return id;
}

dbTableRows CursorTestDatabase::rows()
{
    // A transaction is begun before the table record is read.
    dbBeginTransaction(*this, false);
    return dbGetTableRows(*this, CItem::descriptor);
}

// CursorTest

void CursorTest::SetUp()
{
    ASSERT_TRUE(db.open("cursors", dir.file("c.zor").c_str()));
    if (!withIndexes()) {
        // The handles are cleared under an exclusive lock, and they live in the static descriptor
        // shared by every test.
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        for (dbFieldDescriptor* fd = CItem::descriptor.firstField; fd != nullptr; fd = fd->nextInTable)
            fd->hashIndex = fd->treeIndex = 0;
    }
}

void CursorTest::TearDown()
{
    db.close();
}

std::vector<int> CursorTest::walkCodes(dbAnyCursor& cursor, CItem& buffer)
{
    std::vector<int> codes;
    if (!cursor.moveFirst())
        return codes;
    do {
        cursor.fetch();
        codes.push_back(buffer.code);
    } while (cursor.moveNext());
    return codes;
}

std::vector<int> CursorTest::selectCodes(const char* condition)
{
    CItem buffer{};
    dbAnyCursor cursor(CItem::descriptor, dbCursorViewOnly, &buffer);
    cursor.select(condition);
    return walkCodes(cursor, buffer);
}

uint32_t cursorTestSeed(uint32_t fixed)
{
    // A random_seed flag of 0 means none was given, so the fixed seed is used instead.
    const int32_t flagSeed = GTEST_FLAG_GET(random_seed);
    const uint32_t seed = flagSeed != 0 ? uint32_t(flagSeed) : fixed;
    std::printf("cursor test seed: %u\n", seed);
    return seed;
}
