#pragma once

#include "engine/db_field_descriptor.h"
#include "engine/db_record.h"

#include <cstddef>
#include <cstdint>

class dbDatabase;
class dbIndexSink;
struct dbExprNode;
struct dbIndexSearch;

// A T-tree of one field: a height-balanced (AVL) tree whose nodes each hold up to 125 record ids in key order.
// Serves ranges (each bound inclusive or exclusive), equality as a range of one key, text prefixes as ranges,
// and ordered walks both ways. Keys are never stored: every comparison reads the field from the record.
// Duplicates are allowed; equal keys may lie in a node and in either neighbouring subtree. Reals order with
// NaN after every number (a search never selects a NaN key, as a scan never does).
//
// Everything lives in the data file and changes only through the database's copy-on-write access, inside the
// calling thread's write transaction; no lock of its own. Every operation takes the database and the object
// id of the header. Failures (a key type without an order, removing a record that is not in the tree) throw
// dbException code 0 and leave the transaction for the caller to roll back.
//
// Stored in the data file (kind 2): never change the layout.
struct dbTreeIndex
{
    oid_t root; // 0 for an empty tree

    // A new empty tree; returns the header's id.
    static oid_t allocate(dbDatabase* db);
    // Adds record id under its key (the field of that type code, stored size, compare function for raw
    // binary, stored offset).
    static void insert(dbDatabase* db, oid_t treeId, oid_t id, int32_t type, int32_t size,
                       dbByteCompareFunction compare, int32_t offset);
    // Takes record id out. REQUIRES: the record still holds the key it was inserted with. Throws code 0 when
    // the record is not in the tree.
    static void remove(dbDatabase* db, oid_t treeId, oid_t id, int32_t type, int32_t size,
                       dbByteCompareFunction compare, int32_t offset);
    // Hands the records between sc's bounds (and satisfying sc.filter) to sc.cursor in ascending key order.
    // Returns false when the search stopped before the end of the tree (the high bound reached, the cursor
    // full, nothing to find), true when it ran off the tree's end.
    static bool find(dbDatabase* db, oid_t treeId, dbIndexSearch& sc);
    // Hands every record to cursor in ascending (forward) or descending (backward) key order, until it is full.
    static void traverseForward(dbDatabase* db, oid_t treeId, dbIndexSink* cursor);
    static void traverseBackward(dbDatabase* db, oid_t treeId, dbIndexSink* cursor);
    // The same for the records that satisfy condition; false when the cursor filled up.
    static bool traverseForward(dbDatabase* db, oid_t treeId, dbIndexSink* cursor, const dbExprNode* condition);
    static bool traverseBackward(dbDatabase* db, oid_t treeId, dbIndexSink* cursor, const dbExprNode* condition);
    // Frees every node; the tree becomes empty.
    static void purge(dbDatabase* db, oid_t treeId);
    // Frees every node and the header.
    static void drop(dbDatabase* db, oid_t treeId);
};
static_assert(sizeof(dbTreeIndex) == 4);

// One node of a T-tree (kind 3): 512 bytes. Stored in the data file: never change the layout.
struct dbTreeNode
{
    static constexpr int kPageSize = 125; // ids a node holds
    // A node losing an id borrows one from a subtree only while it holds at most this many.
    static constexpr int kMinItems = kPageSize - 2;

    oid_t left;     // root of the left subtree: keys at most this node's first key; 0 for none
    oid_t right;    // root of the right subtree: keys at least this node's last key; 0 for none
    int8_t balance; // height of the right subtree minus that of the left: -1, 0 or 1
    uint8_t reserved;
    uint16_t nItems;       // ids held, 1 to 125
    oid_t item[kPageSize]; // the first nItems, in ascending key order

    // A new node holding just record id; returns its object id.
    static oid_t allocate(dbDatabase* db, oid_t id);
};
static_assert(sizeof(dbTreeNode) == 512 && offsetof(dbTreeNode, right) == 4 && offsetof(dbTreeNode, balance) == 8 &&
              offsetof(dbTreeNode, nItems) == 10 && offsetof(dbTreeNode, item) == 12);
