#include "engine/db_any_cursor.h"

#include "engine/db_cursor_services.h"
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_query.h"
#include "engine/db_table_descriptor.h"

#include <algorithm>
#include <cstring>

namespace {

dbDatabase* boundDatabase(const dbTableDescriptor& table)
{
    return table.database == dbTableDescriptor::cloneMarker() ? nullptr : table.database;
}

} // namespace

dbAnyCursor::dbAnyCursor(dbTableDescriptor& table, dbCursorType type, void* record)
    : db(boundDatabase(table)), table(&table), type(type), defaultType(type), record(record)
{}

dbAnyCursor::~dbAnyCursor()
{
    unlinkFromThread();
}

void dbAnyCursor::unlinkFromThread()
{
    if (!linked)
        return;
    dbDatabaseThreadContext* ctx = db != nullptr ? db->getThreadContext() : nullptr;
    if (ctx != nullptr) {
        ctx->unlinkCursor(this);
    } else { // the context is gone with its list
        nextCursor = prevCursor = nullptr;
        linked = false;
    }
}

void dbAnyCursor::reset()
{
    if (db == nullptr) {
        dbAssert(table->tableId != 0);
        db = boundDatabase(*table);
        dbAssert(db != nullptr);
    } else if (boundDatabase(*table) != nullptr && table->database != db) {
        // a descriptor bound to another database: this database's copy of the table
        dbTableDescriptor* mine = db->findTable(table);
        dbAssert(mine != nullptr);
        table = mine;
    }
    unlinkFromThread();
    selection.reset();
    eliminateDuplicates = false;
    allRecords = false;
    firstId = lastId = 0;
    allRows = 0;
    currId = 0;
    writingBack = false;
}

uint32_t dbAnyCursor::select()
{
    type = defaultType;
    reset();
    db->selectAll(this);
    return positionFirst();
}

uint32_t dbAnyCursor::select(dbQuery& query, const void* base)
{
    type = defaultType;
    reset();
    return selectWith(query, base);
}

uint32_t dbAnyCursor::select(const char* condition, const void* base)
{
    dbQuery query(condition);
    return select(query, base);
}

uint32_t dbAnyCursor::selectWith(dbQuery& query, const void* base)
{
    paramBase = base;
    try {
        db->select(this, query);
    } catch (...) {
        paramBase = nullptr;
        throw;
    }
    paramBase = nullptr;
    return positionFirst();
}

uint32_t dbAnyCursor::positionFirst()
{
    if (moveFirst() && prefetch)
        fetch();
    return recordCount();
}

void dbAnyCursor::linkAllRows(oid_t first, oid_t last, uint32_t count)
{
    // Both ends are checked before any row is given: an end that is no end of this table's list alone leads into
    // another list. The cursor keeps them its table's ends as rows go (recordRemoved, recordChanged).
    if (first != 0) {
        dbCheckListEnd(*db, *table, first, true);
        dbCheckListEnd(*db, *table, last, false);
    }
    firstId = first;
    lastId = last;
    allRows = count;
    linkedRows = count;
    walked = 0;
    rowsRemoved = false;
    allRecords = true;
    dbLinkCursor(*db, *this);
}

void dbAnyCursor::setCurrent(dbAnyReference const& ref)
{
    placeOn(ref, true);
}

void dbAnyCursor::placeOn(dbAnyReference const& ref, bool checkRow)
{
    dbAssert(ref.getOid() != 0);
    reset();
    dbBeginTransaction(*db, type == dbCursorForUpdate);
    // A row of another table is as dead as a removed one: its id was freed here and taken there.
    if (checkRow)
        dbAssert(dbIsRowOf(*db, *table, ref.getOid()));
    dbLinkCursor(*db, *this);
    currId = ref.getOid();
    add(currId);
    try {
        fetch();
    } catch (...) {
        reset(); // never left on an id that is no live record
        throw;
    }
}

bool dbAnyCursor::moveFirst()
{
    if (allRecords) {
        currId = firstId;
        walked = 0;
        fromFirst = true;
        return currId != 0;
    }
    selection.curr = selection.first;
    selection.pos = 0;
    if (selection.curr != nullptr) {
        currId = selection.curr->rows[0];
        return true;
    }
    return currId != 0;
}

bool dbAnyCursor::moveLast()
{
    if (allRecords) {
        currId = lastId;
        walked = 0;
        fromFirst = false;
        return currId != 0;
    }
    selection.curr = selection.last;
    if (selection.curr != nullptr) {
        selection.pos = selection.curr->nRows - 1;
        currId = selection.curr->rows[selection.pos];
        return true;
    }
    return currId != 0;
}

bool dbAnyCursor::moveNext()
{
    if (allRecords) {
        if (currId == 0)
            return false;
        const oid_t next = db->getRow(currId)->next;
        if (next == 0) {
            checkWalkEnd(true);
            return false;
        }
        if (db->getRow(next)->prev != currId) // the link leads into another list
            dbRowListWrong(*db, *table);
        currId = next;
        checkWalk(+1);
        return true;
    }
    dbSelection::segment* seg = selection.curr;
    if (seg == nullptr)
        return false;
    if (selection.pos + 1 == seg->nRows) {
        if (seg->next == nullptr)
            return false;
        selection.curr = seg = seg->next;
        selection.pos = 0;
    } else {
        selection.pos += 1;
    }
    currId = seg->rows[selection.pos];
    return true;
}

bool dbAnyCursor::movePrev()
{
    if (allRecords) {
        if (currId == 0)
            return false;
        const oid_t prev = db->getRow(currId)->prev;
        if (prev == 0) {
            checkWalkEnd(false);
            return false;
        }
        if (db->getRow(prev)->next != currId)
            dbRowListWrong(*db, *table);
        currId = prev;
        checkWalk(-1);
        return true;
    }
    dbSelection::segment* seg = selection.curr;
    if (seg == nullptr)
        return false;
    if (selection.pos == 0) {
        if (seg->prev == nullptr)
            return false;
        selection.curr = seg = seg->prev;
        selection.pos = seg->nRows;
    }
    selection.pos -= 1;
    currId = seg->rows[selection.pos];
    return true;
}

// A row list that links back into itself (a damaged file) would keep a walk going for ever. No walk from the
// first or last row can go further than the rows there were at select time plus those there are now.
void dbAnyCursor::checkWalk(int step)
{
    walked += step;
    const uint64_t distance = walked < 0 ? uint64_t(-walked) : uint64_t(walked);
    // No more rows than ids either, whatever a damaged row count says.
    if (distance > linkedRows && distance > std::min<uint64_t>(uint64_t(linkedRows) + dbGetTableRows(*db, *table).nRows,
                                                               db->getWorkingIndexUsed()))
        dbRowListWrong(*db, *table);
}

// The walk has come to an end of its list (the last row when forward): it must be the table's own end, and a walk
// from the other end over a table that has not changed since the select has passed all its rows.
void dbAnyCursor::checkWalkEnd(bool forward)
{
    const dbTableRows rows = dbGetTableRows(*db, *table);
    if (currId != (forward ? rows.lastRow : rows.firstRow) ||
        (fromFirst == forward && !rowsRemoved && rows.nRows == linkedRows &&
         uint64_t(walked < 0 ? -walked : walked) + 1 != linkedRows))
        dbRowListWrong(*db, *table);
}

void dbAnyCursor::fetch()
{
    dbAssert(currId != 0);
    const dbRecord* row = db->getRow(currId);
    if (record != nullptr && table->columns != nullptr)
        table->columns->fetchFields(record, row, row->size);
}

void dbAnyCursor::update()
{
    dbAssert(type == dbCursorForUpdate && currId != 0);
    writingBack = true;
    try {
        dbUpdateRecord(*db, *table, currId, record);
    } catch (...) {
        writingBack = false;
        throw;
    }
    writingBack = false;
}

// The selection-mode part of remove: the id leaves its block and the place moves to the id that followed it, or
// at the end of the selection to the one before.
void dbAnyCursor::removeFromSelection()
{
    dbSelection::segment* seg = selection.curr;
    if (seg == nullptr) { // placed by setCurrent, or nothing selected
        selection.removeId(currId);
        currId = 0;
        return;
    }
    const uint32_t at = selection.pos;
    dbSelection::segment* const next = seg->next;
    dbSelection::segment* const prev = seg->prev;
    const bool emptied = seg->nRows == 1;
    selection.removeAt(seg, at);
    if (!emptied && at < seg->nRows) {
        currId = seg->rows[at];
    } else if (next != nullptr) {
        selection.curr = next;
        selection.pos = 0;
        currId = next->rows[0];
    } else if (!emptied) {
        selection.pos = at - 1;
        currId = seg->rows[at - 1];
    } else if (prev != nullptr) {
        selection.curr = prev;
        selection.pos = prev->nRows - 1;
        currId = prev->rows[selection.pos];
    } else {
        selection.curr = nullptr;
        selection.pos = 0;
        currId = 0;
    }
}

void dbAnyCursor::remove()
{
    dbAssert(type == dbCursorForUpdate && currId != 0);
    const oid_t removed = currId;
    if (allRecords) {
        const dbRecord* row = db->getRow(removed);
        const oid_t next = row->next, prev = row->prev;
        if (removed == lastId)
            lastId = prev != 0 ? prev : next;
        if (next != 0) {
            currId = next;
            if (removed == firstId)
                firstId = next;
        } else if (removed == firstId) {
            firstId = lastId = currId = 0;
        } else {
            currId = lastId = prev;
        }
        if (allRows != 0)
            allRows -= 1;
        rowsRemoved = true;
    } else {
        removeFromSelection();
    }
    writingBack = true;
    try {
        dbRemoveRecord(*db, *table, removed);
    } catch (...) {
        writingBack = false;
        throw;
    }
    writingBack = false;
    if (currId != 0)
        fetch();
}

void dbAnyCursor::removeAllSelected()
{
    dbAssert(type == dbCursorForUpdate);
    if (allRecords) {
        removeAll();
        return;
    }
    if (selection.first != nullptr) {
        writingBack = true;
        try {
            for (dbSelection::segment* seg = selection.first; seg != nullptr; seg = seg->next)
                for (uint32_t i = 0; i < seg->nRows; ++i)
                    dbRemoveRecord(*db, *table, seg->rows[i]);
        } catch (...) {
            reset(); // some ids are freed: keep none of them
            throw;
        }
        reset();
    } else if (currId != 0) {
        const oid_t removed = currId;
        currId = 0;
        dbRemoveRecord(*db, *table, removed);
    }
}

void dbAnyCursor::removeAll()
{
    dbAssert(db != nullptr);
    dbDeleteAllRows(*db, *table);
    reset();
}

bool dbAnyCursor::add(oid_t id)
{
    if (selection.nRows >= limit)
        return false;
    if (eliminateDuplicates) {
        if (isMarked(id))
            return true;
        mark(id);
    }
    selection.add(id);
    return selection.nRows < limit;
}

void dbAnyCursor::startDuplicateCheck()
{
    if (eliminateDuplicates || limit <= 1)
        return;
    eliminateDuplicates = true;
    const uint32_t words = (db->getWorkingIndexUsed() + 31) / 32;
    if (words > bitmapSize) {
        bitmap.reset(new uint32_t[words]);
        bitmapSize = words;
    }
    std::memset(bitmap.get(), 0, size_t(words) * sizeof(uint32_t));
    std::memset(bitmap.get() + words, 0, size_t(bitmapSize - words) * sizeof(uint32_t));
}

bool dbAnyCursor::isMarked(oid_t id) const
{
    return bitmap != nullptr && id / 32 < bitmapSize && (bitmap[id / 32] & (1u << (id % 32))) != 0;
}

void dbAnyCursor::mark(oid_t id)
{
    dbAssert(eliminateDuplicates);
    if (id / 32 >= bitmapSize) { // the index grew since the check started
        const uint32_t words = id / 32 + 1;
        std::unique_ptr<uint32_t[]> grown(new uint32_t[words]());
        if (bitmapSize != 0)
            std::memcpy(grown.get(), bitmap.get(), size_t(bitmapSize) * sizeof(uint32_t));
        bitmap = std::move(grown);
        bitmapSize = words;
    }
    bitmap[id / 32] |= 1u << (id % 32);
}

void dbAnyCursor::recordRemoved(const dbTableDescriptor& t, oid_t id, oid_t next, oid_t prev)
{
    if (&t != table || writingBack)
        return; // another table's, or the removing cursor, which has placed itself
    if (allRecords) {
        if (id == firstId)
            firstId = next;
        if (id == lastId)
            lastId = prev != 0 ? prev : next;
        if (allRows != 0)
            allRows -= 1;
        rowsRemoved = true;
    } else {
        selection.removeId(id);
    }
    if (id == currId)
        currId = 0;
}

void dbAnyCursor::recordChanged(oid_t id, bool removed)
{
    if (!removed) {
        recordUpdated(id);
        return;
    }
    if (writingBack)
        return;
    rowsRemoved = true; // of this table or another: the walk's count is not checked
    if (allRecords && (id == firstId || id == lastId)) {
        const dbTableRows rows = dbGetTableRows(*db, *table);
        if (id == firstId)
            firstId = rows.firstRow;
        if (id == lastId)
            lastId = rows.lastRow;
    } else if (!allRecords) {
        selection.removeId(id);
    }
    if (id == currId)
        currId = 0;
}

void dbAnyCursor::tableCleared(const dbTableDescriptor& t)
{
    if (&t != table)
        return;
    selection.reset();
    firstId = lastId = 0;
    allRows = 0;
    currId = 0;
    rowsRemoved = true;
}

void dbAnyCursor::recordUpdated(oid_t id)
{
    if (id == currId && !writingBack && record != nullptr)
        fetch();
}
