#pragma once

#include "engine/db_field_descriptor.h"
#include "engine/db_record.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// A table's stored definition: one row of the Metatable (id 1), which is itself such a record. The field
// entries follow at offset 48, then the names. Stored in the data file; never change the layout.
struct dbTableRecord
{
    uint32_t size; // the record header (dbRecord)
    uint32_t next;
    uint32_t prev;
    dbStoredVarying name;   // offset from the record's start
    dbStoredVarying fields; // nFields entries at offset 48
    int32_t fixedSize;
    int32_t nRows;
    int32_t nColumns;
    oid_t firstRow; // 0 when the table is empty
    oid_t lastRow;
};
static_assert(sizeof(dbTableRecord) == 48 && offsetof(dbTableRecord, name) == 12 &&
              offsetof(dbTableRecord, fields) == 20 && offsetof(dbTableRecord, fixedSize) == 28 &&
              offsetof(dbTableRecord, nRows) == 32 && offsetof(dbTableRecord, nColumns) == 36 &&
              offsetof(dbTableRecord, firstRow) == 40 && offsetof(dbTableRecord, lastRow) == 44);

// Whether a table record's list words agree with each other: a count that is not negative, both ends or none,
// and ends exactly when there are rows.
inline bool dbListWordsAgree(const dbTableRecord* table)
{
    return table->nRows >= 0 && (table->firstRow == 0) == (table->lastRow == 0) &&
           (table->firstRow == 0) == (table->nRows == 0);
}

// Whether record 1, whose `size` bytes are readable, is the Metatable's own definition: a table record named
// "Metatable". A file laid out by the storage alone holds a bare record header there instead.
inline bool dbIsMetatableRecord(const dbRecord* rec)
{
    static constexpr char kName[] = "Metatable";
    if (rec->size < sizeof(dbTableRecord))
        return false;
    const auto* table = reinterpret_cast<const dbTableRecord*>(rec);
    return table->name.size == sizeof kName && uint64_t(table->name.offset) + sizeof kName <= rec->size &&
           std::memcmp(reinterpret_cast<const char*>(rec) + table->name.offset, kName, sizeof kName) == 0;
}

// One field of the flattened list. Its names' offsets count from the entry's own start. Stored in the data
// file; never change the layout.
struct dbFieldRecord
{
    dbStoredVarying name; // the field's path name
    dbStoredVarying tableName;
    dbStoredVarying inverse;
    int32_t type; // dbTypeCode
    int32_t offset;
    int32_t size;
    oid_t hashTable; // 0 when none
    oid_t tTree;
};
static_assert(sizeof(dbFieldRecord) == 44 && offsetof(dbFieldRecord, type) == 24 &&
              offsetof(dbFieldRecord, hashTable) == 36 && offsetof(dbFieldRecord, tTree) == 40);

// Calls visit(entry number, index id, whether it is a T-tree) for every index id that n field entries name, in
// entry order, a field's hash index before its T-tree, until a visit returns false. False when one did.
template <class Visit> bool dbForEachStoredIndex(const dbFieldRecord* entries, size_t n, Visit&& visit)
{
    for (size_t i = 0; i < n; ++i) {
        const dbFieldRecord& e = entries[i];
        if (e.hashTable != 0 && !visit(i, e.hashTable, false))
            return false;
        if (e.tTree != 0 && !visit(i, e.tTree, true))
            return false;
    }
    return true;
}

// A record's bytes while it is rebuilt: 512 bytes inline, larger sizes on the heap. Not copyable.
class dbSmallBuffer
{
public:
    explicit dbSmallBuffer(size_t size) : m_data(size <= sizeof m_inline ? m_inline : new char[size]) {}
    ~dbSmallBuffer()
    {
        if (m_data != m_inline)
            delete[] m_data;
    }
    dbSmallBuffer(const dbSmallBuffer&) = delete;
    dbSmallBuffer& operator=(const dbSmallBuffer&) = delete;

    char* base() { return m_data; }

private:
    alignas(8) char m_inline[512];
    char* m_data;
};
