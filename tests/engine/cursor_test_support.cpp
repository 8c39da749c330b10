#include "cursor_test_support.h"

#include "engine/db_exception.h"
#include "engine/db_hash_index.h"
#include "engine/db_tree_index.h"

#include <cstdio>
#include <cstring>

dbFieldDescriptor* CItem::describeComponents()
{
    using F = dbFieldDescriptor;
    return &(DB_KEY(CItem, code, F::hashIndexed | F::treeIndexed), DB_FIELD(CItem, small), DB_FIELD(CItem, big),
             DB_KEY(CItem, price, F::treeIndexed), DB_FIELD(CItem, weight), DB_KEY(CItem, name, F::treeIndexed),
             DB_KEY(CItem, tag, F::hashIndexed), DB_FIELD(CItem, flag), DB_FIELD(CItem, parent),
             DB_FIELD(CItem, children));
}
DB_REGISTER(CItem);

namespace {

CursorTestDatabase& standIn(dbDatabase& db)
{
    auto* d = dynamic_cast<CursorTestDatabase*>(&db);
    dbAssert(d != nullptr);
    return *d;
}

template <class F> void forEachCursor(CursorTestDatabase& db, F f)
{
    for (dbL2List* node = db.cursors.next; node != &db.cursors;) {
        dbL2List* const next = node->next; // f may reset (unlink) the cursor
        f(*static_cast<dbAnyCursor*>(node));
        node = next;
    }
}

} // namespace

// The stand-in services.

bool dbIsDatabaseOpen(dbDatabase& db)
{
    return standIn(db).opened;
}

int32_t dbGetSchemaVersion(dbDatabase&)
{
    return 1;
}

void dbBeginTransaction(dbDatabase&, bool) {}

void dbLinkCursor(dbDatabase& db, dbAnyCursor& cursor)
{
    standIn(db).cursors.link(&cursor);
}

dbTableRows dbGetTableRows(dbDatabase& db, const dbTableDescriptor& table)
{
    dbAssert(&table == &CItem::descriptor);
    return standIn(db).rows;
}

void dbUpdateRecord(dbDatabase& db, dbTableDescriptor&, oid_t id, const void* record)
{
    standIn(db).updateRow(id, record);
}

void dbRemoveRecord(dbDatabase& db, dbTableDescriptor&, oid_t id)
{
    standIn(db).removeRow(id);
}

void dbDeleteAllRows(dbDatabase& db, dbTableDescriptor&)
{
    standIn(db).deleteRows();
}

// CursorTestDatabase

CursorTestDatabase::CursorTestDatabase() = default;

CursorTestDatabase::~CursorTestDatabase()
{
    while (!cursors.isEmpty())
        cursors.next->unlink();
    dbTableDescriptor& t = CItem::descriptor;
    t.tableId = 0;
    t.database = nullptr;
    for (dbFieldDescriptor* fd = t.firstField; fd != nullptr; fd = fd->nextInTable)
        fd->hashIndex = fd->treeIndex = 0;
}

void CursorTestDatabase::open(const std::string& path, bool withIndexes)
{
    ASSERT_TRUE(openFile(path.c_str()));
    opened = true;
    dbTableDescriptor& t = CItem::descriptor;
    t.tableId = 100; // any bound id: the stand-in keeps the row list itself
    t.database = this;
    if (!withIndexes)
        return;
    for (dbFieldDescriptor* fd = t.hashedFields; fd != nullptr; fd = fd->nextHashed)
        fd->hashIndex = dbHashIndex::allocate(this, 0);
    for (dbFieldDescriptor* fd = t.treeFields; fd != nullptr; fd = fd->nextTree)
        fd->treeIndex = dbTreeIndex::allocate(this);
}

oid_t CursorTestDatabase::store(const void* app, bool indexed)
{
    const dbTableDescriptor& t = CItem::descriptor;
    const size_t size = t.columns->measureRecord(app, size_t(t.fixedSize));
    const oid_t id = allocateId();
    const offs_t pos = allocate(size);
    setObjectEntry(id, pos, dbRecordObject);
    auto* rec = reinterpret_cast<dbRecord*>(getBase() + pos);
    std::memset(rec, 0, size);
    t.columns->storeFields(rec, app, size_t(t.fixedSize));
    *rec = dbRecord{uint32_t(size), 0, rows.lastRow};
    if (rows.lastRow != 0)
        getWritableRecord(rows.lastRow)->next = id;
    else
        rows.firstRow = id;
    rows.lastRow = id;
    rows.nRows += 1;
    if (indexed)
        indexRow(id, true);
    return id;
}

void CursorTestDatabase::indexRow(oid_t id, bool insert)
{
    const dbTableDescriptor& t = CItem::descriptor;
    for (dbFieldDescriptor* fd = t.hashedFields; fd != nullptr; fd = fd->nextHashed) {
        if (fd->hashIndex == 0)
            continue;
        if (insert)
            dbHashIndex::insert(this, fd->hashIndex, id, fd->type, fd->storedSize, fd->storedOffset, rows.nRows);
        else
            dbHashIndex::remove(this, fd->hashIndex, id, fd->type, fd->storedSize, fd->storedOffset);
    }
    for (dbFieldDescriptor* fd = t.treeFields; fd != nullptr; fd = fd->nextTree) {
        if (fd->treeIndex == 0)
            continue;
        if (insert)
            dbTreeIndex::insert(this, fd->treeIndex, id, fd->type, fd->storedSize, fd->byteCompare, fd->storedOffset);
        else
            dbTreeIndex::remove(this, fd->treeIndex, id, fd->type, fd->storedSize, fd->byteCompare, fd->storedOffset);
    }
}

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
    return store(&app, true);
}

oid_t CursorTestDatabase::insertUnindexed(const CItemValues& values)
{
    const CItemRecord app(values);
    return store(&app, false);
}

void CursorTestDatabase::updateRow(oid_t id, const void* record)
{
    const dbTableDescriptor& t = CItem::descriptor;
    const size_t size = t.columns->measureRecord(record, size_t(t.fixedSize));
    std::vector<uint64_t> buffer((size + 7) / 8, 0);
    t.columns->storeFields(buffer.data(), record, size_t(t.fixedSize)); // the buffer may borrow stored texts
    indexRow(id, false);
    dbRecord* rec = resizeRecord(id, size);
    std::memcpy(reinterpret_cast<char*>(rec) + sizeof(dbRecord),
                reinterpret_cast<const char*>(buffer.data()) + sizeof(dbRecord), size - sizeof(dbRecord));
    indexRow(id, true);
    forEachCursor(*this, [id](dbAnyCursor& c) { c.recordUpdated(id); });
}

void CursorTestDatabase::removeRow(oid_t id)
{
    const dbRecord rec = *getRow(id);
    forEachCursor(*this, [&](dbAnyCursor& c) { c.recordRemoved(id, rec.next, rec.prev); });
    indexRow(id, false);
    if (rec.prev != 0)
        getWritableRecord(rec.prev)->next = rec.next;
    else
        rows.firstRow = rec.next;
    if (rec.next != 0)
        getWritableRecord(rec.next)->prev = rec.prev;
    else
        rows.lastRow = rec.prev;
    rows.nRows -= 1;
    freeId(id);
    removals += 1;
}

void CursorTestDatabase::deleteRows()
{
    while (rows.firstRow != 0)
        removeRow(rows.firstRow);
}

void CursorTestDatabase::commitTransaction()
{
    while (!cursors.isEmpty())
        static_cast<dbAnyCursor*>(cursors.next)->reset();
    commit();
}

// CursorTest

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
    const int32_t flagSeed = GTEST_FLAG_GET(random_seed);
    const uint32_t seed = flagSeed != 0 ? uint32_t(flagSeed) : fixed;
    std::printf("cursor test seed: %u\n", seed);
    return seed;
}
