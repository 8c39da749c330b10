#pragma once

#include "engine/db_record.h"

#include <cstddef>
#include <cstdint>

class dbDatabase;
struct dbIndexSearch;

// A hash index of one field: an array of buckets in whole 4,096-byte pages, each bucket the head of a chain
// of items that name the records holding keys with that bucket. Serves equality only; equal keys each have
// an item, and nothing enforces uniqueness.
//
// Everything lives in the data file and changes only through the database's copy-on-write access, inside the
// calling thread's write transaction, so that commit and rollback cover the index like records. The index
// has no lock of its own. Every operation takes the database and the object id of the header. A failure
// (an index that does not match its table, a bucket array off a page boundary) throws dbException code 0 and
// leaves the transaction for the caller to roll back.
//
// Stored in the data file (kind 4): never change the layout.
struct dbHashIndex
{
    uint32_t size; // buckets that codes are reduced to: 2^k - 1, at least 16383
    uint32_t used; // buckets whose chain is not empty
    oid_t page;    // first of the (size + 1) / 1024 bucket pages, consecutive ids

    static constexpr uint32_t kInitialSize = 16383;
    static constexpr uint32_t kBucketsPerPage = 1024;

    // A new empty index, sized for `hint` rows: the first 2^k - 1 above hint, at least 16383 buckets.
    // Returns the header's id. May throw code 6 or 5 when the file cannot hold the buckets.
    static oid_t allocate(dbDatabase* db, size_t hint);
    // Adds record `id`'s key (the field of that type code, stored size and offset). nRows is the table's row
    // count (including a new row; 0 on an update, which never grows the table): the table grows before the
    // insert once it is smaller than that and more than two thirds of its buckets are in use.
    static void insert(dbDatabase* db, oid_t hashId, oid_t id, int32_t type, int32_t size, int32_t offset,
                       size_t nRows);
    // Takes record id's item out of its chain. REQUIRES: the record still holds the key it was inserted with.
    // Throws code 0 when the chain has no item for it.
    static void remove(dbDatabase* db, oid_t hashId, oid_t id, int32_t type, int32_t size, int32_t offset);
    // Hands every record whose key equals sc.lowKey (and satisfies sc.filter) to sc.cursor, in chain order,
    // until the cursor is full. A key the field cannot hold (a wide key out of range, a NaN) finds nothing.
    static void find(dbDatabase* db, oid_t hashId, dbIndexSearch& sc);
    // Frees every item; the header and the bucket pages stay, empty.
    static void purge(dbDatabase* db, oid_t hashId);
    // Frees every item, every bucket page and the header.
    static void drop(dbDatabase* db, oid_t hashId);
    // h = h * 31 + byte, over unsigned bytes, wrapping at 32 bits.
    static uint32_t hashCode(const void* key, size_t length);
};
static_assert(sizeof(dbHashIndex) == 12 && offsetof(dbHashIndex, used) == 4 && offsetof(dbHashIndex, page) == 8);

// One entry of a chain (kind 5). Stored in the data file: never change the layout.
struct dbHashItem
{
    oid_t next;    // next item of the chain, 0 at its end
    oid_t record;  // the record that holds the key
    uint32_t hash; // the key's full code: a chain holds several codes, and growing rehashes without the records
};
static_assert(sizeof(dbHashItem) == 12 && offsetof(dbHashItem, record) == 4 && offsetof(dbHashItem, hash) == 8);

// The code a record's field hashes to. Texts hash without their zero; reals hash their value with -0.0 taken
// as 0.0, so that keys a comparison finds equal share a code.
uint32_t dbHashFieldKey(dbDatabase* db, oid_t id, int32_t type, int32_t size, int32_t offset);
