#pragma once

#include "engine/db_any_cursor.h"
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_field_descriptor.h"
#include "engine/db_reference.h"
#include "engine/db_table_descriptor.h"

// A typed selection of table T and a position in it, with a record of T as the buffer that every fetch fills.
// The buffer's texts and arrays borrow the mapped record until it is fetched again or changed (an array copies
// itself at its first change). It belongs to the thread that made it; that thread's commit or rollback empties
// it, so select again afterwards: the buffer keeps the last values but operator-> refuses them. Not copyable.
//
// T is a record type with `static dbTableDescriptor descriptor;` (DB_REGISTER) and a default constructor; the
// buffer is value-initialised, so references start null, dates unset and arrays empty.
template <class T> class dbCursor : public dbAnyCursor
{
public:
    explicit dbCursor(dbCursorType type = dbCursorViewOnly) : dbAnyCursor(*dbTableOf<T>(), type, &record) {}

    // select(), select(condition) and select(query) are dbAnyCursor's: the first record selected is fetched.

    // The current record. Throws dbException (code 0) when there is none.
    T* operator->()
    {
        dbAssert(currId != 0);
        return &record;
    }
    // The current record, or nullptr when there is none; never throws.
    T* get() { return currId != 0 ? &record : nullptr; }

    // Move and fetch. nullptr when there is no such record: the cursor then stays where it was.
    T* next() { return moveNext() ? fetched() : nullptr; }
    T* prev() { return movePrev() ? fetched() : nullptr; }
    T* first() { return moveFirst() ? fetched() : nullptr; }
    T* last() { return moveLast() ? fetched() : nullptr; }

    // Makes ref's record the only selected and the current one, and returns it fetched. Throws dbException (code
    // 0) for a null reference (the cursor untouched) and for an id that is no live record of T's table: removed,
    // or taken by a record of another table since (the cursor emptied).
    T* at(dbReference<T> const& ref)
    {
        setCurrent(ref);
        return &record;
    }

    // The current record's reference; null when there is none.
    dbReference<T> currentId() const { return dbReference<T>(currId); }

private:
    T* fetched()
    {
        fetch();
        return &record;
    }

    T record{};
};

// Stores record as a new row of T's table inside the calling thread's transaction (begun for update when it has
// none) and returns its reference. The record's texts and arrays are copied into the database. Throws
// dbException (code 0) when T's table belongs to no open database.
template <class T> dbReference<T> insert(T const& record)
{
    dbTableDescriptor* table = dbTableOf<T>();
    dbDatabase* db = table->getDatabase();
    dbAssert(db != nullptr);
    dbReference<T> ref;
    db->insertRecord(table, &ref, &record);
    return ref;
}
