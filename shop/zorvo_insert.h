#pragma once

#include "engine/db_cursor.h"
#include "engine/db_reference.h"

// Stores record as a new row of T's table inside the calling thread's transaction (begun for update when it has
// none) and returns its reference; its texts and arrays are copied into the database. The windows' way to add a
// record, so that they need not reach the engine's cursor header for it.
template <class T> dbReference<T> insertRecord(T const& record)
{
    return insert(record);
}
