#pragma once

#include "engine/db_field_descriptor.h"
#include "engine/db_reference.h"

class dbTableDescriptor;

// Stores record as a new row of table inside the calling thread's transaction (begun for update when it has none)
// and returns its id. The record's texts and arrays are copied into the database. Throws dbException (code 0)
// when the table belongs to no open database.
oid_t zorvoInsertRecord(dbTableDescriptor& table, const void* record);

// The same for a record of T, typed: the windows' way to add a record, so that they need not reach the engine's
// cursor header (and the whole database with it) for it.
template <class T> dbReference<T> insertRecord(T const& record)
{
    return dbReference<T>(zorvoInsertRecord(*dbTableOf<T>(), &record));
}
