#pragma once

#include "engine/db_record.h"
#include "engine/sync_posix.h"

#include <cstdint>
#include <vector>

class dbTableDescriptor;

// What an open cursor hears from its thread's transaction: its end (every cursor is emptied) and a change of
// a record it may stand on. dbAnyCursor implements it and links itself into its thread's context; the
// transaction and row-list layers call it through this class alone.
class dbCursorLink
{
public:
    // The transaction ended: forget the selection. Called after the cursor was unlinked.
    virtual void reset() = 0;
    // Record id was removed (it is no current record any more) or changed (fetch it again).
    virtual void recordChanged(oid_t id, bool removed) = 0;
    // Record id of table is about to be removed; next and prev are its row links. Cursors of other tables
    // ignore it.
    virtual void recordRemoved(const dbTableDescriptor& table, oid_t id, oid_t next, oid_t prev) = 0;
    // Every row of table was removed. Cursors of other tables ignore it.
    virtual void tableCleared(const dbTableDescriptor& table) = 0;

    dbCursorLink* nextCursor = nullptr; // the context's list; managed by dbDatabaseThreadContext
    dbCursorLink* prevCursor = nullptr;
    bool linked = false;

protected:
    dbCursorLink() = default;
    ~dbCursorLink() = default;
};

// The state of one thread that uses a database: its locks, its open cursors and its link in the database's
// list. Created by dbDatabase::attachThread and freed by detachThread or close; used by its own thread only.
class dbDatabaseThreadContext
{
public:
    dbDatabaseThreadContext() = default;
    dbDatabaseThreadContext(const dbDatabaseThreadContext&) = delete;
    dbDatabaseThreadContext& operator=(const dbDatabaseThreadContext&) = delete;

    // Cursor list: linking a linked cursor or unlinking an unlinked one does nothing.
    void linkCursor(dbCursorLink* cursor);
    void unlinkCursor(dbCursorLink* cursor);
    dbCursorLink* firstCursor() const { return cursors; }

    dbDatabaseThreadContext* nextContext = nullptr; // the database's list
    bool holdsShared = false;
    bool holdsExclusive = false;
    int32_t releasedAtVersion = 0;
    bool holdsUpdateSection = false;
    uint64_t threadId = 0;
    bool commitDelayed = false;
    bool freeAfterCommit = false;
    // Table records whose row list a walk of this transaction found wrong (its count, a link, its end): no row is
    // linked into or out of them until the transaction ends.
    std::vector<oid_t> damagedLists;
    // The thread's own open file descriptions of the database's lock: threads compete like processes.
    dbProcessLock readWriteLock; // byte 0: shared for readers, exclusive for the writer
    dbProcessLock writerGate;    // byte 1: a waiting writer holds it, so new readers queue behind it

private:
    dbCursorLink* cursors = nullptr;
};
