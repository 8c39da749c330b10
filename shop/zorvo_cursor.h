#pragma once

#include "engine/db_any_cursor.h"
#include "engine/db_exception.h"
#include "engine/db_field_descriptor.h"
#include "engine/db_reference.h"

#include <cstdint>

class dbQuery;

// An engine cursor that also knows the 0-based position of its current record in its selection (in table order
// after a select of the whole table), so that a combo box's item index names the record at that place: a combo
// box filled in the order of a select, and seek(i) with its item index i, name the same record.
//
// The position is set by the selects here and kept by seek, next, prev, first and remove; the engine cursor's own
// moves (moveNext and the like, setCurrent) leave it alone, so it is meaningful only after one of these selects.
// Same thread and lifetime rules as the engine cursor: the end of the thread's transaction empties it.
class zorvoAnyCursor : public dbAnyCursor
{
public:
    // record: the buffer fetch fills; not owned.
    zorvoAnyCursor(dbTableDescriptor& table, dbCursorType type, void* record);

    // Position 0, then the engine's select (the first record is fetched). Returns the number selected.
    uint32_t select();
    uint32_t select(const char* condition);
    // A compiled condition with bound parameters (texts from people are bound or quoted, never pasted).
    uint32_t select(dbQuery& query);

    // Makes the record at 0-based index current, without fetching it. False, the cursor unmoved, when the
    // selection has no such record (a negative index included). In table order it steps from the current record,
    // so consecutive seeks cost the distance between them; a selection is walked block by block.
    bool seek(int32_t index);
    // Move without fetching, keeping the position; false (nothing changed) when there is no such record.
    bool next();
    bool prev();
    bool first();
    bool last();
    // The engine's remove (the next record, or at the end the one before, becomes current), position kept true.
    void remove();

    // The current record's index; -1 after a seek by reference that did not find it.
    int32_t position() const { return currentPosition; }

protected:
    // The database the cursor works in: its own, or its table's before its first select; nullptr when none.
    dbDatabase* workingDatabase() const;
    // Whether id names a live record of this cursor's table as the calling thread's transaction sees it: a
    // record of another table that took a removed record's id is no record of this one.
    bool isLiveId(oid_t id) const;

    int32_t currentPosition = 0;

private:
    bool seekInTableOrder(int32_t index);
    bool seekInSelection(int32_t index);
};

// A typed wrapper cursor over the records of T, with a record of T as its buffer (value-initialised: Setting
// with its defaults, dates unset, references null, arrays empty). The buffer's texts and arrays borrow the
// mapped record until the next fetch or change. Not copyable.
template <class T> class zorvoCursor : public zorvoAnyCursor
{
public:
    // type: dbCursorViewOnly or dbCursorForUpdate.
    explicit zorvoCursor(dbCursorType type = dbCursorViewOnly) : zorvoAnyCursor(*dbTableOf<T>(), type, &record) {}

    // The current record. Throws dbException (code 0) when there is none.
    T* operator->()
    {
        dbAssert(currId != 0);
        return &record;
    }
    // The current record, nullptr when there is none.
    T* get() { return currId != 0 ? &record : nullptr; }

    // Move, then fetch. nullptr when there is no such record (the cursor then stays where it was).
    T* next() { return zorvoAnyCursor::next() ? fetched() : nullptr; }
    T* prev() { return zorvoAnyCursor::prev() ? fetched() : nullptr; }
    T* first() { return zorvoAnyCursor::first() ? fetched() : nullptr; }
    T* last() { return zorvoAnyCursor::last() ? fetched() : nullptr; }
    // The record at 0-based index, fetched; nullptr when the index lies outside the selection.
    T* seek(int32_t index) { return zorvoAnyCursor::seek(index) ? fetched() : nullptr; }

    // Makes ref's record the only selected and the current one, fetched; position unchanged. nullptr, the cursor
    // left as it was, when ref names no live record of T's table (removed since it was stored, its id taken by
    // a record of another table since, or outside the index).
    // Throws dbException (code 0) for a null reference.
    T* at(dbReference<T> const& ref)
    {
        if (ref.getOid() == 0 || workingDatabase() == nullptr) {
            setCurrent(ref); // throws for a null reference; checks the row itself
            return &record;
        }
        if (!isLiveId(ref.getOid()))
            return nullptr;
        setCurrentOfRow(ref);
        return &record;
    }

    // The current record's reference; null when there is none.
    dbReference<T> currentId() const { return dbReference<T>(currId); }

    // Walks from the first record to ref's and returns it fetched, position at its index. When the selection
    // does not hold it: nullptr with position -1 (position 0 when the selection is empty).
    T* seekReference(dbReference<T> const& ref)
    {
        if (!zorvoAnyCursor::first())
            return nullptr;
        while (currId != ref.getOid()) {
            if (!zorvoAnyCursor::next()) {
                currentPosition = -1;
                return nullptr;
            }
        }
        return fetched();
    }

private:
    T* fetched()
    {
        fetch();
        return &record;
    }

    T record{};
};
