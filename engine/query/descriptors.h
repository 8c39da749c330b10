#pragma once

// The parts of the record descriptors that the query compiler and interpreter use: field kinds, stored offsets and
// sizes, components, referenced tables and method trampolines. A stand-in until the record descriptors land; only
// this file changes when they do.

#include "engine/db_record.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class dbTableDescriptor;
struct dbFieldDescriptor;

// Stored type codes of a field. Stored in the data file; never renumber.
struct dbField
{
    enum Type : int32_t {
        tpBool = 0,
        tpInt1 = 1,
        tpInt2 = 2,
        tpInt4 = 3,
        tpInt8 = 4,
        tpReal4 = 5,
        tpReal8 = 6,
        tpString = 7,
        tpReference = 8,
        tpArray = 9,
        tpMethodBool = 10, // 10 to 18: a method returning the kind of code minus 10
        tpMethodReference = 18,
        tpStructure = 19,
        tpRawBinary = 20,
    };
};

// A method component of a structure: calls a member function on the stored bytes of the structure.
class dbAnyMethodTrampoline
{
public:
    virtual ~dbAnyMethodTrampoline() = default;
    // Stores the method's result (of the method's kind) at result; data is the stored record, or the element or
    // structure base that the field's stored offset counts from.
    virtual void invoke(const uint8_t* data, void* result) const = 0;
};

struct dbFieldDescriptor
{
    dbFieldDescriptor* next = nullptr; // siblings of one component list, circular
    const char* name = nullptr;        // interned
    dbTableDescriptor* referencedTable = nullptr;
    int32_t type = dbField::tpStructure;
    int32_t storedOffset = 0;
    dbFieldDescriptor* components = nullptr;
    int32_t storedSize = 0;
    int (*byteCompare)(const void*, const void*, size_t) = std::memcmp;
    dbAnyMethodTrampoline* trampoline = nullptr;

    // The component of this structure with that interned name, or null.
    dbFieldDescriptor* findComponent(const char* internedName) const
    {
        dbFieldDescriptor* first = components;
        if (first == nullptr)
            return nullptr;
        dbFieldDescriptor* fd = first;
        do {
            if (fd->name == internedName)
                return fd;
            fd = fd->next;
        } while (fd != first);
        return nullptr;
    }
};

class dbTableDescriptor
{
public:
    const char* name = nullptr;
    dbFieldDescriptor* columns = nullptr;

    // The top-level field with that interned name, or null.
    dbFieldDescriptor* findColumn(const char* internedName) const
    {
        dbFieldDescriptor* first = columns;
        if (first == nullptr)
            return nullptr;
        dbFieldDescriptor* fd = first;
        do {
            if (fd->name == internedName)
                return fd;
            fd = fd->next;
        } while (fd != first);
        return nullptr;
    }
};

// The array object a bound array-of-references parameter points at.
struct dbAnyArrayView
{
    uint32_t length;
    const oid_t* data;
    uint32_t allocated;
};
