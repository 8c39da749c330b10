#pragma once

// What cursors and selects ask of the database's transactions and row lists (db_cursor_services.cpp, over the
// transaction layer). Cursors and the query execution call nothing else of it.

#include "engine/db_record.h"

#include <cstdint>

class dbCursorLink;
class dbDatabase;
class dbTableDescriptor;

// A table's row list as its table record holds it.
struct dbTableRows
{
    oid_t firstRow;
    oid_t lastRow;
    uint32_t nRows;
};

// Whether the database is open.
bool dbIsDatabaseOpen(dbDatabase& db);
// The database's schema version: a query compiled under another one is compiled again.
int32_t dbGetSchemaVersion(dbDatabase& db);
// Begins the calling thread's transaction, exclusive or shared, unless it holds that lock already.
void dbBeginTransaction(dbDatabase& db, bool exclusive);
// Links cursor into the calling thread's list of open cursors, which the end of its transaction resets.
// REQUIRES: the cursor is not linked.
void dbLinkCursor(dbDatabase& db, dbCursorLink& cursor);
// Whether id names a live row of table (a row of another table is no row of this one), as the calling thread's
// transaction sees it. REQUIRES: a transaction is open; the table is bound to db.
bool dbIsRowOf(dbDatabase& db, const dbTableDescriptor& table, oid_t id);
// The row list of table. REQUIRES: the table is bound to db.
dbTableRows dbGetTableRows(dbDatabase& db, const dbTableDescriptor& table);
// Code 0 unless row may stand at the first end (first) or the last end of table's row list: a live row with no
// row before (after) it, neither record 1 nor a table record (dbDatabase::checkListEnd).
void dbCheckListEnd(dbDatabase& db, const dbTableDescriptor& table, oid_t row, bool first);
// Code 0: a walk found table's row list wrong (its count, a link or its end). No row is linked into or out of it for
// the rest of the calling thread's transaction.
[[noreturn]] void dbRowListWrong(dbDatabase& db, const dbTableDescriptor& table);
// Writes record (the application structure) over the stored record id of table, keeping its indexes in step.
// Every other cursor of the thread standing on id fetches it again; the writing cursor is left alone (it is
// marked as writing back).
void dbUpdateRecord(dbDatabase& db, dbTableDescriptor& table, oid_t id, const void* record);
// Removes record id of table with its index entries and frees the id. Every cursor of the thread first forgets
// the id (dbCursorLink::recordRemoved), so that none stands on or later moves to a freed id.
void dbRemoveRecord(dbDatabase& db, dbTableDescriptor& table, oid_t id);
// Removes every row of table with their index entries; every cursor of the thread on the table forgets them.
void dbDeleteAllRows(dbDatabase& db, dbTableDescriptor& table);
