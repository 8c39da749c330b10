// Records and row lists. The rows of each table form a doubly linked list through the records' next and prev
// links; its ends and count stand in the table's record in the Metatable. A new row is linked from the old
// last row in place, without copying that record: the link names an id the committed state does not know,
// and a rollback or the recovery after a crash clears it again (cutRowLists). That is the only damage a crash
// leaves in a list; any other end that is not sound (a last row with a successor that names it back, record 1,
// a table record on a user table's list, a row another table names as an end) is damage of the file, which
// nothing here follows, writes through or repairs.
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

// The Metatable's list, checked once while the working state stays as it is.
const std::vector<oid_t>& dbDatabase::tableRecords()
{
    if (!tableRecordsKnown)
        dbAssert(readTableRecords());
    return tableRecordIds;
}

bool dbDatabase::readTableRecords()
{
    forgetTableRecords();
    // A live record whose `size` bytes lie inside the file, or nullptr.
    auto whole = [this](oid_t id) -> const dbRecord* {
        const dbRecord* rec = liveRowAt(id);
        return rec != nullptr && uint64_t(workingIndex[id]) + rec->size <= getMappedSize() ? rec : nullptr;
    };
    const dbRecord* meta = whole(kMetatableId);
    if (meta == nullptr)
        return false;
    if (dbIsMetatableRecord(meta)) {
        const auto* metatable = reinterpret_cast<const dbTableRecord*>(meta);
        if (!dbListWordsAgree(metatable))
            return false;
        oid_t before = 0;
        oid_t id = metatable->firstRow;
        for (int32_t k = 0; k < metatable->nRows; ++k) {
            const dbRecord* rec = whole(id);
            if (id == kMetatableId || rec == nullptr || rec->size < sizeof(dbTableRecord) || rec->prev != before)
                return false;
            tableRecordIds.push_back(id);
            before = id;
            id = rec->next; // after the last, a link an uncommitted insert may have left: not followed
        }
        if (before != metatable->lastRow)
            return false;
        sortedTableRecords = tableRecordIds;
        std::sort(sortedTableRecords.begin(), sortedTableRecords.end());
        if (std::adjacent_find(sortedTableRecords.begin(), sortedTableRecords.end()) != sortedTableRecords.end())
            return false;
    }
    tableRecordsKnown = true;
    return true;
}

bool dbDatabase::isTableRecord(oid_t id) const
{
    return std::binary_search(sortedTableRecords.begin(), sortedTableRecords.end(), id);
}

void dbDatabase::forgetTableRecords()
{
    tableRecordsKnown = false;
    tableRecordIds.clear();
    sortedTableRecords.clear();
    appendableTables.clear();
    lastAppendable = 0;
}

bool dbDatabase::hasLiveUserIds() const
{
    for (oid_t id = kFirstUserId; id < workingIndexUsed; ++id) {
        if ((workingIndex[id] & kFreeEntryFlag) == 0)
            return true;
    }
    return false;
}

void dbDatabase::checkListEnd(oid_t tableId, oid_t row, bool first)
{
    dbAssert(row != kMetatableId);
    const dbRecord* rec = getRow(row);
    dbAssert((first ? rec->prev : rec->next) == 0);
    if (tableId != kMetatableId) {
        // A table record with no row before (after) it is the first (last) of the Metatable's list.
        const auto* meta = asTable(getRow(kMetatableId));
        dbAssert(row != (first ? meta->firstRow : meta->lastRow));
    }
    // Nor an end that another table names too (the map learns an end from the table records that name it).
    dbAssert(isRowOf(row, tableId));
}

// Before a row is linked after the table's last row, that row must be the end of this table's list alone: the
// link is written in place, and through a damaged lastRow it would join another table's list to this one. The
// other tables' ends are compared once a transaction for each table: a row appended since is the table's own, and
// a removal that gives the table a new last row has it checked again.
void dbDatabase::checkAppendableTable(oid_t tableId)
{
    if (std::find(appendableTables.begin(), appendableTables.end(), tableId) != appendableTables.end()) {
        lastAppendable = tableId;
        return;
    }
    checkListNotFoundWrong(tableId);
    const dbTableRecord* table = asTable(getRow(tableId));
    const oid_t last = table->lastRow;
    // A count that disagrees with the ends would drift further with every row linked.
    if (last == 0) {
        dbAssert(table->firstRow == 0 && table->nRows == 0);
        appendableTables.push_back(tableId);
        lastAppendable = tableId;
        return;
    }
    dbAssert(last != kMetatableId && getRow(last)->next == 0 && table->firstRow != 0 && table->nRows > 0);
    const std::vector<oid_t>& tables = tableRecords();
    dbAssert(isTableRecord(last) == (tableId == kMetatableId));
    for (const oid_t other : tables) {
        if (other == tableId)
            continue;
        const dbTableRecord* t = asTable(getRow(other));
        dbAssert(t->firstRow != last && t->lastRow != last);
    }
    appendableTables.push_back(tableId);
    lastAppendable = tableId;
}

// The calling thread's transaction remembers the table until it ends (dbDatabaseThreadContext::damagedLists).
void dbDatabase::rowListWrong(oid_t tableId)
{
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx != nullptr) {
        if (std::find(ctx->damagedLists.begin(), ctx->damagedLists.end(), tableId) == ctx->damagedLists.end())
            ctx->damagedLists.push_back(tableId);
        // An insert asks checkAppendableTable again. Under the shared lock no writer runs; the exclusive lock,
        // once taken, forgets the tables checked before.
        if (ctx->holdsExclusive) {
            appendableTables.clear();
            lastAppendable = 0;
        }
    }
    dbAssertFailed();
}

void dbDatabase::checkListNotFoundWrong(oid_t tableId) const
{
    const dbDatabaseThreadContext* ctx = threadContext.get();
    dbAssert(ctx == nullptr ||
             std::find(ctx->damagedLists.begin(), ctx->damagedLists.end(), tableId) == ctx->damagedLists.end());
}

std::vector<oid_t> dbDatabase::checkedRows(oid_t tableId)
{
    const dbTableRecord* table = asTable(getRow(tableId));
    if (!dbListWordsAgree(table))
        rowListWrong(tableId);
    std::vector<oid_t> ids;
    if (table->firstRow == 0)
        return ids;
    const size_t n = size_t(table->nRows);
    const oid_t last = table->lastRow;
    dbAssert(n < workingIndexUsed); // a count no list of this file can hold is never reserved for
    checkListEnd(tableId, table->firstRow, true);
    checkListEnd(tableId, last, false);
    // A damaged count reserves no more than the ids there are.
    ids.reserve(std::min<size_t>(n, workingIndexUsed));
    for (oid_t id = table->firstRow, before = 0; id != 0; before = id, id = getRow(id)->next) {
        if (ids.size() >= n || getRow(id)->prev != before)
            rowListWrong(tableId);
        ids.push_back(id);
    }
    if (ids.size() != n || ids.back() != last)
        rowListWrong(tableId);
    return ids;
}

oid_t dbDatabase::newRow(oid_t tableId, size_t size)
{
    checkAppendable(tableId);
    return appendRow(tableId, size);
}

oid_t dbDatabase::appendRow(oid_t tableId, size_t size)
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
    if (tableId == kMetatableId && tableRecordsKnown) {
        tableRecordIds.push_back(id);
        sortedTableRecords.insert(std::upper_bound(sortedTableRecords.begin(), sortedTableRecords.end(), id), id);
    }
    return id;
}

// A row is unlinked only from a list that names it back both ways: following a damaged link would rewrite
// another table's rows, or join its list to this one.
void dbDatabase::checkUnlinkable(oid_t tableId, oid_t id)
{
    const dbRecord links = *getRow(id);
    const dbTableRecord* table = asTable(getRow(tableId));
    // A count of 0 with rows: the removal would stop half way, its index entries gone.
    dbAssert(table->nRows > 0);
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
    if (links.next == 0) {
        table->lastRow = links.prev;
        // A new last row, to be checked before anything is linked after it.
        appendableTables.clear();
        lastAppendable = 0;
    }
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
    beginChange();
    checkAppendable(table->tableId); // before the file is marked dirty
    setDirty();
    const size_t size = table->columns->measureRecord(record, size_t(table->fixedSize));
    const oid_t id = appendRow(table->tableId, size);
    table->columns->storeFields(getRow(id), record, size_t(table->fixedSize));
    const size_t nRows = size_t(asTable(getRow(table->tableId))->nRows);
    insertIntoIndexes(table, id, nRows, false);
    *ref = dbAnyReference(id);
}

void dbDatabase::updateRecord(oid_t id, dbTableDescriptor* table, const void* record)
{
    dbAssert(opened && table->database == this && table->tableId != 0);
    dbAssert(table->inverseFields == nullptr);
    beginChange();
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
    checkListNotFoundWrong(table->tableId);
    dbAssert(isRowOf(id, table->tableId));
    checkUnlinkable(table->tableId, id);
}

void dbDatabase::removeRecord(dbTableDescriptor* table, oid_t id)
{
    dbAssert(opened && table->database == this && table->tableId != 0);
    beginChange();
    checkRemovable(table, id);
    setDirty();
    removeFromIndexes(table, id, false);
    freeRow(table->tableId, id);
    refreshCursors(id, true);
}

void dbDatabase::deleteAllRows(dbTableDescriptor* table)
{
    dbAssert(opened && table->database == this && table->tableId != 0);
    beginChange();
    // The list is walked and checked whole before anything is freed: a link that is not named back leads into
    // another table's list, whose rows must not go with this table's.
    checkListNotFoundWrong(table->tableId);
    const std::vector<oid_t> ids = checkedRows(table->tableId);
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

bool dbDatabase::cutRowLists()
{
    if (!readTableRecords())
        return false;
    std::vector<oid_t> cuts;
    auto judge = [&](oid_t tableId) {
        const oid_t last = reinterpret_cast<const dbTableRecord*>(getRow(tableId))->lastRow;
        if (last == 0)
            return true;
        if (tableId != kMetatableId && (last == kMetatableId || isTableRecord(last)))
            return false;
        const dbRecord* rec = liveRowAt(last);
        if (rec == nullptr)
            return false;
        if (rec->next == 0)
            return true;
        const dbRecord* successor = liveRowAt(rec->next);
        if (successor != nullptr && successor->prev == last)
            return false; // a list that goes on: no crash leaves one
        cuts.push_back(last);
        return true;
    };
    if (!dbIsMetatableRecord(getRow(kMetatableId)))
        return true; // no tables: the schema's load judges such a file
    if (!judge(kMetatableId))
        return false;
    for (const oid_t t : tableRecordIds) {
        if (!judge(t))
            return false;
    }
    for (const oid_t last : cuts) {
        dbRecord* rec = getRow(last);
        rec->next = 0;
        noteWritten(uint64_t(reinterpret_cast<char*>(rec) - baseAddr), sizeof(dbRecord));
    }
    appendableTables.clear();
    lastAppendable = 0;
    return true;
}
