#pragma once

#include "engine/db_field_descriptor.h"
#include "engine/db_record.h"

#include <string>
#include <vector>

class dbDatabase;

// Structural checks of the indexes, for tests and diagnosis. Each returns one text per problem found (at most
// a few dozen, the last saying that more were left out); empty means consistent. They only read. `records`
// are the ids of the table's rows: each must be in the index exactly once, and nothing else may be.

// A hash index: the header's size (2^k - 1, at least 16383) and its consecutive bucket pages; every item an
// item object whose record is one of `records`, whose code is its record's key's code and which sits in the
// bucket of that code; no chain that loops; the header's used count equal to the non-empty buckets.
std::vector<std::string> dbCheckHashIndex(dbDatabase& db, oid_t hashId, int32_t type, int32_t size, int32_t offset,
                                          const std::vector<oid_t>& records);

// A T-tree: every node a node object reached once, holding 1 to 125 ids in ascending key order, its balance
// the height of its right subtree minus that of its left and between -1 and 1, every key of its left subtree
// at most its first key and every key of its right subtree at least its last key.
std::vector<std::string> dbCheckTreeIndex(dbDatabase& db, oid_t treeId, int32_t type, int32_t size,
                                          dbByteCompareFunction compare, int32_t offset,
                                          const std::vector<oid_t>& records);

// Whether the hash index (the T-tree) holds exactly `records`, each once, and its structure is sound as above,
// reading no key: so neither a stored field's type nor its place plays a part. What an open requires of an index
// before it builds from or converts its table's rows.
bool dbHashIndexHoldsExactly(dbDatabase& db, oid_t hashId, const std::vector<oid_t>& records);
bool dbTreeIndexHoldsExactly(dbDatabase& db, oid_t treeId, const std::vector<oid_t>& records);
