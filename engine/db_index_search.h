#pragma once

#include "engine/db_field_descriptor.h"
#include "engine/db_record.h"

#include <cstddef>
#include <cstdint>

class dbDatabase;
struct dbExprNode;

// Where an index search or an ordered walk delivers its records: the select's cursor, and the evaluation of the
// select's extra condition on a record with that cursor's parameters. The query execution implements it over
// its cursor; the index never owns it.
class dbIndexSink
{
public:
    // Adds record id to the selection. Returns false when the selection is full: the search stops.
    virtual bool add(oid_t id) = 0;
    // Whether condition holds for record id. May throw dbException (the condition's run-time errors).
    virtual bool holds(const dbExprNode* condition, oid_t id) = 0;

protected:
    ~dbIndexSink() = default;
};

// One search of a hash index (equality: lowKey is the key) or of a T-tree (a range). Built by the query
// execution for one call and read by the index; it owns nothing.
//
// A key is a value in the field's stored form (bool one byte, int1 .. int8, real4, real8, a reference as its
// record id, raw binary as keySize bytes), or for a text field a zero-terminated text. With wideKeys set, the
// keys of an integer field are int8 and those of a real field real8, and they are compared with the field's
// values as a sequential scan compares them (the field widened), so that a key outside the field's range is
// never truncated to the field's width.
struct dbIndexSearch
{
    dbDatabase* database = nullptr;
    const dbExprNode* filter = nullptr; // condition every found record must also satisfy; null for none
    dbIndexSink* cursor = nullptr;
    const void* lowKey = nullptr; // null: no lower bound
    bool lowInclusive = true;
    const void* highKey = nullptr; // null: no upper bound
    bool highInclusive = true;
    int32_t keyKind = dbInt4Type;                      // the indexed field's type code
    int32_t keySize = 4;                               // the field's stored size
    dbByteCompareFunction comparator = &dbByteCompare; // the field's byteCompare, for raw binary keys
    int32_t fieldOffset = 0;                           // the field's stored offset in the record
    int32_t probes = 0;                                // raised once per hash item or tree node visited
    bool wideKeys = false;
};
