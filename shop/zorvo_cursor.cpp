#include "shop/zorvo_cursor.h"

#include "engine/db_cursor_services.h"
#include "engine/db_database.h"
#include "engine/db_query.h"
#include "engine/db_table_descriptor.h"

zorvoAnyCursor::zorvoAnyCursor(dbTableDescriptor& table, dbCursorType type, void* record)
    : dbAnyCursor(table, type, record)
{}

uint32_t zorvoAnyCursor::select()
{
    currentPosition = 0;
    return dbAnyCursor::select();
}

uint32_t zorvoAnyCursor::select(const char* condition)
{
    currentPosition = 0;
    return dbAnyCursor::select(condition);
}

uint32_t zorvoAnyCursor::select(dbQuery& query)
{
    currentPosition = 0;
    return dbAnyCursor::select(query);
}

bool zorvoAnyCursor::seek(int32_t index)
{
    if (index < 0 || uint32_t(index) >= recordCount())
        return false;
    return allRecords ? seekInTableOrder(index) : seekInSelection(index);
}

// Steps from the current record; a cursor whose place is unknown (no current record, or a seek by reference that
// failed) starts again from the first. A step that fails leaves the cursor where it was.
bool zorvoAnyCursor::seekInTableOrder(int32_t index)
{
    const oid_t startId = currId;
    const int32_t startPosition = currentPosition;
    if (currId == 0 || currentPosition < 0) {
        if (!moveFirst())
            return false;
        currentPosition = 0;
    }
    while (currentPosition != index) {
        const bool moved = currentPosition < index ? moveNext() : movePrev();
        if (!moved) {
            currId = startId;
            currentPosition = startPosition;
            return false;
        }
        currentPosition += currentPosition < index ? 1 : -1;
    }
    return true;
}

// Block by block: every block but the last is not necessarily full, since removals take ids out of them.
bool zorvoAnyCursor::seekInSelection(int32_t index)
{
    uint32_t rest = uint32_t(index);
    dbSelection::segment* seg = selection.first;
    while (seg != nullptr && seg->nRows <= rest) {
        rest -= seg->nRows;
        seg = seg->next;
    }
    if (seg == nullptr)
        return false;
    selection.curr = seg;
    selection.pos = rest;
    currId = seg->rows[rest];
    currentPosition = index;
    return true;
}

bool zorvoAnyCursor::next()
{
    if (!moveNext())
        return false;
    if (currentPosition >= 0)
        currentPosition += 1;
    return true;
}

bool zorvoAnyCursor::prev()
{
    if (!movePrev())
        return false;
    if (currentPosition > 0)
        currentPosition -= 1;
    return true;
}

bool zorvoAnyCursor::first()
{
    currentPosition = 0;
    return moveFirst();
}

bool zorvoAnyCursor::last()
{
    if (!moveLast())
        return false;
    currentPosition = int32_t(recordCount()) - 1;
    return true;
}

void zorvoAnyCursor::remove()
{
    dbAnyCursor::remove();
    const int32_t count = int32_t(recordCount());
    if (currentPosition >= count)
        currentPosition = count > 0 ? count - 1 : 0;
}

dbDatabase* zorvoAnyCursor::workingDatabase() const
{
    if (db != nullptr)
        return db;
    return table->database == dbTableDescriptor::cloneMarker() ? nullptr : table->database;
}

bool zorvoAnyCursor::isLiveId(oid_t id) const
{
    dbDatabase* d = workingDatabase();
    dbBeginTransaction(*d, isForUpdate());
    // The table as this database binds it: a descriptor bound to another database names its copy here.
    const dbTableDescriptor* t = table->database == d ? table : d->findTable(table);
    return t != nullptr && dbIsRowOf(*d, *t, id);
}
