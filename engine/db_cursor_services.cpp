#include "engine/db_cursor_services.h"

#include "engine/db_database.h"
#include "engine/db_database_thread_context.h"
#include "engine/db_exception.h"
#include "engine/db_table_descriptor.h"
#include "engine/db_table_record.h"

namespace {

// Calls f on every open cursor of the calling thread. f may not unlink cursors.
template <class F> void forEachCursor(dbDatabase& db, F f)
{
    const dbDatabaseThreadContext* ctx = db.getThreadContext();
    if (ctx == nullptr)
        return;
    for (dbCursorLink* link = ctx->firstCursor(); link != nullptr; link = link->nextCursor)
        f(*link);
}

} // namespace

bool dbIsDatabaseOpen(dbDatabase& db)
{
    return db.isOpen();
}

int32_t dbGetSchemaVersion(dbDatabase&)
{
    return 0; // tables are bound once per open and their layout never changes while it lasts
}

void dbBeginTransaction(dbDatabase& db, bool exclusive)
{
    if (!db.beginTransaction(exclusive ? dbDatabase::dbExclusiveLock : dbDatabase::dbSharedLock))
        throw dbException(4, "Failed to begin transaction");
}

void dbLinkCursor(dbDatabase& db, dbCursorLink& cursor)
{
    dbDatabaseThreadContext* ctx = db.getThreadContext();
    dbAssert(ctx != nullptr);
    ctx->linkCursor(&cursor);
}

bool dbIsRowOf(dbDatabase& db, const dbTableDescriptor& table, oid_t id)
{
    return db.isRowOf(id, table.tableId);
}

dbTableRows dbGetTableRows(dbDatabase& db, const dbTableDescriptor& table)
{
    dbAssert(table.tableId != 0);
    const auto* tr = reinterpret_cast<const dbTableRecord*>(db.getRow(table.tableId));
    dbAssert(tr->size >= sizeof(dbTableRecord));
    if (!dbListWordsAgree(tr))
        db.rowListWrong(table.tableId);
    return {tr->firstRow, tr->lastRow, uint32_t(tr->nRows)};
}

void dbCheckListEnd(dbDatabase& db, const dbTableDescriptor& table, oid_t row, bool first)
{
    db.checkListEnd(table.tableId, row, first);
}

void dbRowListWrong(dbDatabase& db, const dbTableDescriptor& table)
{
    db.rowListWrong(table.tableId);
}

void dbUpdateRecord(dbDatabase& db, dbTableDescriptor& table, oid_t id, const void* record)
{
    db.updateRecord(id, &table, record);
}

void dbRemoveRecord(dbDatabase& db, dbTableDescriptor& table, oid_t id)
{
    // The cursors learn the row's neighbours before it is freed: the ends of an all-rows walk move past it. A row
    // that may not go is refused before any cursor hears of it.
    dbBeginTransaction(db, true);
    db.checkRemovable(&table, id);
    const dbRecord row = *db.getRow(id);
    forEachCursor(db, [&](dbCursorLink& c) { c.recordRemoved(table, id, row.next, row.prev); });
    db.removeRecord(&table, id);
}

void dbDeleteAllRows(dbDatabase& db, dbTableDescriptor& table)
{
    db.deleteAllRows(&table);
    forEachCursor(db, [&](dbCursorLink& c) { c.tableCleared(table); });
}
