// Records and row lists. The rows of each table form a doubly linked list through the records' next and prev
// links; its ends and count stand in the table's record in the Metatable. A new row is linked from the old
// last row in place, without copying that record: the link names an id the committed state does not know,
// and a rollback or the recovery after a crash clears it again (cutRowLists).
//
// Every change runs inside the calling thread's exclusive transaction. Pointers into the mapping are taken
// again after every call that may allocate: a copy on write moves the object.
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_hash_index.h"
#include "engine/db_table_descriptor.h"
#include "engine/db_table_record.h"
#include "engine/db_tree_index.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

dbTableRecord* asTable(dbRecord* rec)
{
    dbAssert(rec->size >= sizeof(dbTableRecord));
    return reinterpret_cast<dbTableRecord*>(rec);
}

} // namespace

oid_t dbDatabase::newRow(oid_t tableId, size_t size)
{
    dbAssert(size >= sizeof(dbRecord) && size <= kMaxFileSize);
    const oid_t id = allocateId();
    const offs_t pos = allocate(size);
    setObjectEntry(id, pos, dbRecordObject);
    auto* rec = reinterpret_cast<dbRecord*>(baseAddr + pos);
    *rec = dbRecord{uint32_t(size), 0, 0};
    dbTableRecord* table = asTable(getWritableRecord(tableId));
    rec = reinterpret_cast<dbRecord*>(baseAddr + pos);
    rec->prev = table->lastRow;
    if (table->lastRow != 0) {
        dbRecord* last = getRow(table->lastRow);
        last->next = id; // in place: see the file comment
        noteWritten(uint64_t(reinterpret_cast<char*>(last) - baseAddr), sizeof(dbRecord));
    } else
        table->firstRow = id;
    table->lastRow = id;
    table->nRows += 1;
    setRowTable(id, tableId);
    return id;
}

// A row is unlinked only from a list that names it back both ways: following a damaged link would rewrite
// another table's rows, or join its list to this one.
void dbDatabase::checkUnlinkable(oid_t tableId, oid_t id)
{
    const dbRecord links = *getRow(id);
    const dbTableRecord* table = asTable(getRow(tableId));
    dbAssert(links.prev != 0 ? getRow(links.prev)->next == id : table->firstRow == id);
    dbAssert(links.next != 0 ? getRow(links.next)->prev == id : table->lastRow == id);
}

void dbDatabase::freeRow(oid_t tableId, oid_t id)
{
    checkUnlinkable(tableId, id);
    const dbRecord links = *getRow(id);
    dbTableRecord* table = asTable(getWritableRecord(tableId));
    dbAssert(table->nRows > 0);
    table->nRows -= 1;
    if (links.prev == 0)
        table->firstRow = links.next;
    if (links.next == 0)
        table->lastRow = links.prev;
    if (links.prev != 0)
        getWritableRecord(links.prev)->next = links.next;
    if (links.next != 0)
        getWritableRecord(links.next)->prev = links.prev;
    freeObject(id);
    setRowTable(id, 0);
}

void dbDatabase::insertIntoIndexes(dbTableDescriptor* table, oid_t id, size_t nRows, bool changedOnly)
{
    for (dbFieldDescriptor* fd = table->hashedFields; fd != nullptr; fd = fd->nextHashed) {
        if (fd->hashIndex != 0 && (!changedOnly || (fd->layoutFlags & dbFieldDescriptor::changed)))
            dbHashIndex::insert(this, fd->hashIndex, id, fd->type, fd->storedSize, fd->storedOffset, nRows);
    }
    for (dbFieldDescriptor* fd = table->treeFields; fd != nullptr; fd = fd->nextTree) {
        if (fd->treeIndex != 0 && (!changedOnly || (fd->layoutFlags & dbFieldDescriptor::changed)))
            dbTreeIndex::insert(this, fd->treeIndex, id, fd->type, fd->storedSize, fd->byteCompare, fd->storedOffset);
    }
}

void dbDatabase::removeFromIndexes(dbTableDescriptor* table, oid_t id, bool changedOnly)
{
    for (dbFieldDescriptor* fd = table->hashedFields; fd != nullptr; fd = fd->nextHashed) {
        if (fd->hashIndex != 0 && (!changedOnly || (fd->layoutFlags & dbFieldDescriptor::changed)))
            dbHashIndex::remove(this, fd->hashIndex, id, fd->type, fd->storedSize, fd->storedOffset);
    }
    for (dbFieldDescriptor* fd = table->treeFields; fd != nullptr; fd = fd->nextTree) {
        if (fd->treeIndex != 0 && (!changedOnly || (fd->layoutFlags & dbFieldDescriptor::changed)))
            dbTreeIndex::remove(this, fd->treeIndex, id, fd->type, fd->storedSize, fd->byteCompare, fd->storedOffset);
    }
}

void dbDatabase::insertRecord(dbTableDescriptor* table, dbAnyReference* ref, const void* record)
{
    dbAssert(opened && table->database == this && table->tableId != 0);
    dbAssert(table->inverseFields == nullptr); // no record type keeps inverse references
    if (!beginTransaction(dbExclusiveLock))
        throw dbException(4, "Failed to begin transaction");
    setDirty();
    const size_t size = table->columns->measureRecord(record, size_t(table->fixedSize));
    const oid_t id = newRow(table->tableId, size);
    table->columns->storeFields(getRow(id), record, size_t(table->fixedSize));
    const size_t nRows = size_t(asTable(getRow(table->tableId))->nRows);
    insertIntoIndexes(table, id, nRows, false);
    *ref = dbAnyReference(id);
}

void dbDatabase::updateRecord(oid_t id, dbTableDescriptor* table, const void* record)
{
    dbAssert(opened && table->database == this && table->tableId != 0);
    dbAssert(table->inverseFields == nullptr);
    if (!beginTransaction(dbExclusiveLock))
        throw dbException(4, "Failed to begin transaction");
    // A cursor stands only on rows of its table; a caller's id of another table must not rewrite that row.
    dbAssert(isRowOf(id, table->tableId));
    setDirty();
    const size_t newSize = table->columns->measureRecord(record, size_t(table->fixedSize));
    table->columns->markChangedFields(getRow(id), record);
    removeFromIndexes(table, id, true);
    const dbRecord* before = getRow(id);
    dbRecord* rec = resizeRecord(id, newSize);
    if (rec == before) {
        // In place: the application's texts may borrow the very bytes being replaced.
        dbSmallBuffer buffer(newSize);
        table->columns->storeFields(buffer.base(), record, size_t(table->fixedSize));
        std::memcpy(reinterpret_cast<char*>(rec) + sizeof(dbRecord), buffer.base() + sizeof(dbRecord),
                    newSize - sizeof(dbRecord));
    } else {
        // The old bytes stay readable until the next allocation, and storing allocates nothing.
        table->columns->storeFields(rec, record, size_t(table->fixedSize));
    }
    insertIntoIndexes(table, id, 0, true);
    for (dbFieldDescriptor* fd = table->hashedFields; fd != nullptr; fd = fd->nextHashed)
        fd->layoutFlags &= ~dbFieldDescriptor::changed;
    for (dbFieldDescriptor* fd = table->treeFields; fd != nullptr; fd = fd->nextTree)
        fd->layoutFlags &= ~dbFieldDescriptor::changed;
    refreshCursors(id, false);
}

void dbDatabase::checkRemovable(dbTableDescriptor* table, oid_t id)
{
    dbAssert(isRowOf(id, table->tableId));
    checkUnlinkable(table->tableId, id);
}

void dbDatabase::removeRecord(dbTableDescriptor* table, oid_t id)
{
    dbAssert(opened && table->database == this && table->tableId != 0);
    if (!beginTransaction(dbExclusiveLock))
        throw dbException(4, "Failed to begin transaction");
    checkRemovable(table, id);
    setDirty();
    removeFromIndexes(table, id, false);
    freeRow(table->tableId, id);
    refreshCursors(id, true);
}

void dbDatabase::deleteAllRows(dbTableDescriptor* table)
{
    dbAssert(opened && table->database == this && table->tableId != 0);
    if (!beginTransaction(dbExclusiveLock))
        throw dbException(4, "Failed to begin transaction");
    // The list is walked and checked whole before anything is freed: a link that is not named back leads into
    // another table's list, whose rows must not go with this table's.
    const dbTableRecord* stored = asTable(getRow(table->tableId));
    std::vector<oid_t> ids;
    ids.reserve(size_t(std::max(stored->nRows, 0)));
    for (oid_t id = stored->firstRow, before = 0; id != 0; before = id, id = getRow(id)->next) {
        dbAssert(ids.size() < size_t(std::max(stored->nRows, 0)) && getRow(id)->prev == before);
        ids.push_back(id);
    }
    dbAssert(ids.size() == size_t(std::max(stored->nRows, 0)) && (ids.empty() ? 0 : ids.back()) == stored->lastRow);
    setDirty();
    dbTableRecord* tr = asTable(getWritableRecord(table->tableId));
    tr->firstRow = tr->lastRow = 0;
    tr->nRows = 0;
    for (const oid_t id : ids) {
        freeObject(id);
        setRowTable(id, 0);
    }
    for (dbFieldDescriptor* fd = table->hashedFields; fd != nullptr; fd = fd->nextHashed) {
        if (fd->hashIndex != 0)
            dbHashIndex::purge(this, fd->hashIndex);
    }
    for (dbFieldDescriptor* fd = table->treeFields; fd != nullptr; fd = fd->nextTree) {
        if (fd->treeIndex != 0)
            dbTreeIndex::purge(this, fd->treeIndex);
    }
}

void dbDatabase::cutRowLists()
{
    const dbRecord* meta = getRow(kMetatableId);
    if (meta->size < sizeof(dbTableRecord))
        return; // a file laid out by the storage alone has no tables
    auto cut = [this](oid_t tableId) {
        const auto* table = reinterpret_cast<const dbTableRecord*>(getRow(tableId));
        if (table->size >= sizeof(dbTableRecord) && table->lastRow != 0) {
            dbRecord* last = getRow(table->lastRow);
            if (last->next != 0) {
                last->next = 0;
                noteWritten(uint64_t(reinterpret_cast<char*>(last) - baseAddr), sizeof(dbRecord));
            }
        }
    };
    cut(kMetatableId);
    const auto* metatable = reinterpret_cast<const dbTableRecord*>(meta);
    int32_t left = metatable->nRows;
    for (oid_t t = metatable->firstRow; t != 0 && left-- > 0; t = getRow(t)->next)
        cut(t);
}
