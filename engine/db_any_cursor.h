#pragma once

#include "engine/db_database_thread_context.h"
#include "engine/db_record.h"
#include "engine/db_reference.h"
#include "engine/db_selection.h"

#include <cstdint>
#include <memory>

class dbDatabase;
class dbQuery;
class dbTableDescriptor;

// Access types of a cursor: view only, or for update (the select takes the exclusive lock).
enum dbCursorType : uint8_t {
    dbCursorViewOnly = 0,
    dbCursorForUpdate = 1,
};

// A cursor over one table: the result of its last select, a current record, and the record buffer that fetch
// fills. A select of the whole table walks the table's own row list (all-rows mode); any other select holds the
// ids it found (selection mode). It belongs to the thread that selected it: the select links it into that
// thread's list of open cursors, and the end of that thread's transaction (commit or rollback) resets it, so
// select again afterwards. Owns its selection and duplicate bitmap, never the record buffer.
//
// Failed preconditions throw dbException (code 0) and leave the cursor as it was.
class dbAnyCursor : public dbCursorLink
{
public:
    static constexpr uint32_t kDefaultSelectionLimit = 2000000000;

    // record: the buffer fetch copies the current record into (the application structure of table); not owned.
    dbAnyCursor(dbTableDescriptor& table, dbCursorType type, void* record);
    virtual ~dbAnyCursor();
    dbAnyCursor(const dbAnyCursor&) = delete;
    dbAnyCursor& operator=(const dbAnyCursor&) = delete;

    // Every record of the table, in table order; the first is current and fetched. Returns their number.
    // Throws code 0 when the database is not open.
    uint32_t select();
    // The records the query selects, in its order; the first is current and fetched. Returns their number: 0
    // also when the query does not compile (the error is reported, nothing thrown). paramBase is added to
    // parameter addresses (null: they are where they are). Run-time errors of the condition throw.
    uint32_t select(dbQuery& query, const void* paramBase = nullptr);
    // The same with a condition text, compiled for this select only.
    uint32_t select(const char* condition, const void* paramBase = nullptr);

    // The number the last select found, less the records removed through this or another cursor since.
    uint32_t recordCount() const { return allRecords ? allRows : selection.nRows; }

    // Makes ref's record the only selected and the current one, and fetches it. Throws code 0 for a null
    // reference (cursor untouched), and for an id that is no live row of this cursor's table (cursor emptied).
    void setCurrent(dbAnyReference const& ref);

    // Moves without fetching; false when there is no such record (the cursor then stays where it was).
    bool moveFirst();
    bool moveLast();
    bool moveNext();
    bool movePrev();

    // Copies the current record into the buffer. Throws code 0 when there is none or it is not live.
    void fetch();
    // Writes the buffer back to the current record. REQUIRES: for update, a current record (else code 0).
    void update();
    // Removes the current record and moves to the one that followed it, or, at the end, the one before;
    // fetches it. REQUIRES: for update, a current record (else code 0).
    void remove();
    // Removes every selected record (all-rows mode: the whole table), then empties the cursor.
    // REQUIRES: for update (else code 0).
    void removeAllSelected();
    // Removes every row of the table and empties the cursor.
    void removeAll();
    // Empties the cursor: unlinked, no selection, no current record. The buffer keeps what it holds. The end of
    // the thread's transaction calls it for every open cursor.
    void reset() override;

    // Adds id to the selection; false when the selection is full (nothing added). With duplicate checking on, an
    // id already added is skipped (true).
    bool add(oid_t id);
    void startDuplicateCheck();
    // Whether id is marked in the duplicate bitmap (checking on).
    bool isMarked(oid_t id) const;
    // Marks id as seen without adding it. REQUIRES: duplicate checking on.
    void mark(oid_t id);

    // The database has removed (or is about to remove) record id of t: a cursor of t forgets it, so that it never
    // stands on a freed id and never moves to one. next and prev are the row's links, for the all-rows ends.
    void recordRemoved(const dbTableDescriptor& t, oid_t id, oid_t next, oid_t prev) override;
    // The database has changed record id: a cursor standing on it fetches it again, unless it is writing it.
    void recordUpdated(oid_t id);
    // From the database after a change or a removal of record id by any cursor or caller of the thread. After a
    // removal the cursor forgets the id as recordRemoved does, taking the ends of the row list as they are now.
    void recordChanged(oid_t id, bool removed) override;
    // Every row of t was removed: a cursor of t keeps no id and no current record.
    void tableCleared(const dbTableDescriptor& t) override;

    oid_t getOid() const { return currId; }
    dbTableDescriptor* getTable() const { return table; }
    dbDatabase* getDatabase() const { return db; }
    bool isForUpdate() const { return type == dbCursorForUpdate; }
    bool isInAllRowsMode() const { return allRecords; }
    const void* getParamBase() const { return paramBase; }
    uint32_t getSelectionLimit() const { return limit; }

protected:
    friend class dbDatabase;
    friend class dbQueryExecution;

    // setCurrent for a caller that has just found ref to be a live row of this cursor's table, in this
    // transaction: the table is not looked up a second time.
    void setCurrentOfRow(dbAnyReference const& ref) { placeOn(ref, false); }

    // select(dbQuery&) and select(const char*) share everything after the query is built.
    uint32_t selectWith(dbQuery& query, const void* base);
    // Positions on the first record and fetches it; returns the count.
    uint32_t positionFirst();
    void removeFromSelection();
    void linkAllRows(oid_t first, oid_t last, uint32_t count);
    void unlinkFromThread();
    // Counts one step of an all-rows walk; throws dbException (code 0) once it must be going round a loop.
    void checkWalk(int step);
    // At an end of the list in all-rows mode: code 0 unless the walk ends where the table's list does.
    void checkWalkEnd(bool forward);
    void placeOn(dbAnyReference const& ref, bool checkRow);

    dbDatabase* db;
    dbTableDescriptor* table;
    dbCursorType type;
    dbCursorType defaultType;
    dbSelection selection;
    bool allRecords = false;
    oid_t firstId = 0;        // all-rows mode: the first row at select time (moves on when it is removed)
    oid_t lastId = 0;         // all-rows mode: the last row at select time (moves back when it is removed)
    uint32_t allRows = 0;     // all-rows mode: the rows at select time, less removals
    uint32_t linkedRows = 0;  // all-rows mode: the rows at select time
    int64_t walked = 0;       // all-rows mode: steps from the first (or last) row, forward positive
    bool fromFirst = true;    // all-rows mode: the walk began at the first row (moveFirst), else at the last
    bool rowsRemoved = false; // all-rows mode: a row was removed since the select
    oid_t currId = 0;
    void* record;
    uint32_t limit = kDefaultSelectionLimit;
    std::unique_ptr<uint32_t[]> bitmap;
    uint32_t bitmapSize = 0; // words
    bool eliminateDuplicates = false;
    bool prefetch = true;
    bool writingBack = false;
    const void* paramBase = nullptr;
};
