#pragma once

#include "engine/db_field_descriptor.h"
#include "engine/db_record.h"

#include <cstddef>
#include <cstdint>

class dbDatabase;

// How the hash index and the T-tree read and compare the keys of indexed fields. Keys are never stored in an
// index: each use reads the field from the record.

// A key as the indexes see it: for a text field the zero-terminated text and its length without the zero; for
// any other field its stored bytes and stored size.
struct dbIndexKey
{
    const char* bytes;
    size_t length;
};

// The key of record id for a field of that type code, stored size and stored offset. Throws dbException (code 0)
// when id is no live record, or the field or its text lies outside the record, or a text lacks its zero.
dbIndexKey dbRecordKey(dbDatabase* db, oid_t id, int32_t type, int32_t size, int32_t offset);

// Orders two keys of one field, both in the field's stored form (texts zero-terminated): negative, 0 or
// positive. Integers and references compare as numbers, texts byte by byte as unsigned bytes, raw binary with
// the field's compare function. Reals compare as numbers, and a NaN sorts after every number and equal to
// another NaN, so that a tree holding NaN keys stays ordered. Throws dbException (code 0) for a type code
// that has no order (arrays, structures, methods).
int dbCompareIndexKeys(const void* a, const void* b, int32_t type, size_t size, dbByteCompareFunction compare);

// Orders a search key against a stored key of the field. With wide set the search key of an integer field is
// an int8 and that of a real field a real8, and the stored value is widened to it; otherwise as
// dbCompareIndexKeys.
int dbCompareSearchKey(const void* key, bool wide, const void* stored, int32_t type, size_t size,
                       dbByteCompareFunction compare);

// Whether the stored key of a real field is a NaN (false for every other type).
bool dbIsNanKey(const void* stored, int32_t type);
// Whether the search key is a NaN (wide: a real8 for any real field).
bool dbIsNanSearchKey(const void* key, bool wide, int32_t type);
