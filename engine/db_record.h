#pragma once

#include <cstddef>
#include <cstdint>

// The header every stored record begins with. The rows of a table form a doubly linked list through next and
// prev (object ids, 0 at either end). Stored in the data file; never change its layout.
struct dbRecord
{
    uint32_t size; // bytes of the whole record: header, fixed part and varying part
    uint32_t next;
    uint32_t prev;
};
static_assert(sizeof(dbRecord) == 12 && offsetof(dbRecord, next) == 4 && offsetof(dbRecord, prev) == 8);

// An object id: 0 is the null reference.
using oid_t = uint32_t;
