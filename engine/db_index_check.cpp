/*
 * Walks a hash index or a T-tree without changing it and collects one text per inconsistency in a
 * dbProblemList; every loop stops once the list is full. Objects are fetched through kindOf, which
 * turns a bad id or a wrong kind into a reported problem rather than an exception. Visited items
 * or nodes are marked in a MetIds, so a loop or a shared part ends that walk. Each record met is
 * counted in a RecordTally built from the table's ids, and its report at the end adds every
 * expected record met zero times or more than once. With withKeys false no key is read: only
 * structure and membership are checked.
 */
#include "engine/db_index_check.h"

#include "engine/db_check.h"
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_hash_index.h"
#include "engine/db_index_key.h"
#include "engine/db_tree_index.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

using Problems = dbProblemList;

// How often each expected record was met, by id: an index of a million rows is checked in one pass over a
// plain array. Reports the ones met other than once, in id order.
class RecordTally
{
public:
    // The array spans ids 0 up to the largest expected one; only expected ids start at 0 and all
    // others hold kNotExpected. For records {8194, 8200} it has 8201 entries, two of them 0; an id
    // listed twice is still expected once.
    explicit RecordTally(const std::vector<oid_t>& records)
    {
        const oid_t top = records.empty() ? 0 : *std::max_element(records.begin(), records.end());
        m_seen.assign(size_t(top) + 1, kNotExpected);
        for (oid_t id : records)
            m_seen[id] = 0;
    }
    // An id past the array's end is answered as not expected without being indexed, so a stray
    // large id from an item or a node is handled here.
    bool expected(oid_t id) const { return id < m_seen.size() && m_seen[id] != kNotExpected; }
    // Only called for expected ids. The count stops at kMany, so 254 or more meetings all report
    // as 254 and never turn into kNotExpected.
    void meet(oid_t id)
    {
        if (m_seen[id] < kMany)
            m_seen[id] += 1;
    }
    void report(Problems& problems) const
    {
        // A count of 0 (missing from the index) is reported as well as counts of 2 or more.
        for (oid_t id = 0; id < m_seen.size() && !problems.full(); ++id) {
            if (m_seen[id] != kNotExpected && m_seen[id] != 1)
                problems.add("record %u is in the index %d times", id, int(m_seen[id]));
        }
    }

private:
    static constexpr uint8_t kNotExpected = 0xFF;
    static constexpr uint8_t kMany = 0xFE; // counted no further
    std::vector<uint8_t> m_seen;
};

// Which objects a walk has met, by id.
class MetIds
{
public:
    // One flag per id below the working index's used count; meet is only given ids that kindOf has
    // already fetched.
    explicit MetIds(const dbDatabase& db) : m_met(db.getWorkingIndexUsed(), false) {}
    // False when id was met before.
    bool meet(oid_t id)
    {
        if (m_met[id])
            return false;
        m_met[id] = true;
        return true;
    }

private:
    std::vector<bool> m_met;
};

// The object of id if getObject accepts it as that kind; nullptr when getObject throws
// dbException, so the caller reports the id and goes on.
const char* kindOf(dbDatabase& db, oid_t id, dbObjectKind kind)
{
    try {
        return db.getObject(id, kind);
    } catch (const dbException&) {
        return nullptr;
    }
}

// withKeys: each item's code is compared with its record's key.
void checkHashChain(dbDatabase& db, const dbHashIndex& h, uint32_t b, oid_t head, MetIds& items, RecordTally& tally,
                    int32_t type, int32_t size, int32_t offset, bool withKeys, Problems& problems)
{
    // Follows next links from head; a non-item or an item met before ends only this chain, since a
    // looped chain would otherwise never end.
    for (oid_t id = head; id != 0 && !problems.full();) {
        const auto* it = reinterpret_cast<const dbHashItem*>(kindOf(db, id, dbHashItemObject));
        if (it == nullptr) {
            problems.add("bucket %u: %u is not a hash item", b, id);
            return;
        }
        if (!items.meet(id)) {
            problems.add("bucket %u: item %u met twice (a loop or shared chains)", b, id);
            return;
        }
        // An item naming a record outside the table is reported but not tallied, and its code is
        // not compared.
        if (!tally.expected(it->record)) {
            problems.add("item %u names %u, which is not a row of the table", id, it->record);
        } else {
            tally.meet(it->record);
            // Without withKeys, code stays the stored hash and no mismatch is reported; a key that
            // cannot be read also leaves it equal, so only the read failure is reported.
            uint32_t code = it->hash;
            try {
                if (withKeys)
                    code = dbHashFieldKey(&db, it->record, type, size, offset);
            } catch (const dbException&) {
                problems.add("item %u: the key of record %u cannot be read", id, it->record);
            }
            if (code != it->hash)
                problems.add("item %u holds code %u, its record's key has %u", id, it->hash, code);
        }
        // Buckets run from 0 to size, but codes are reduced modulo size: with size 16383, code
        // 16384 belongs in bucket 1. This holds even for items naming a foreign record.
        if (it->hash % h.size != b)
            problems.add("item %u with code %u sits in bucket %u", id, it->hash, b);
        id = it->next;
    }
}

// What a subtree hands its parent: its height, and the first id of its leftmost node and the last
// id of its rightmost node.
struct Subtree
{
    int height = 0;
    oid_t lowest = 0; // record with the smallest key, 0 for an empty subtree
    oid_t highest = 0;
};

class TreeChecker
{
public:
    // withKeys: the keys are read and their order checked.
    TreeChecker(dbDatabase& db, int32_t type, int32_t size, dbByteCompareFunction compare, int32_t offset,
                bool withKeys, RecordTally& tally, Problems& problems)
        : m_db(db), m_type(type), m_size(size), m_compare(compare), m_offset(offset), m_withKeys(withKeys),
          m_tally(tally), m_problems(problems), m_nodes(db)
    {}

    Subtree check(oid_t pos, int depth);

private:
    // Orders the keys of two records; a record whose key cannot be read has been reported and orders equal.
    int compare(oid_t a, oid_t b)
    {
        // Without keys every pair orders equal, so no order problem is ever reported.
        if (!m_withKeys)
            return 0;
        try {
            const dbIndexKey ka = dbRecordKey(&m_db, a, m_type, m_size, m_offset);
            const dbIndexKey kb = dbRecordKey(&m_db, b, m_type, m_size, m_offset);
            return dbCompareIndexKeys(ka.bytes, kb.bytes, m_type, m_size, m_compare);
        } catch (const dbException&) {
            return 0;
        }
    }
    void checkItems(oid_t pos, const dbTreeNode* node);

    dbDatabase& m_db;
    int32_t m_type;
    int32_t m_size;
    dbByteCompareFunction m_compare;
    int32_t m_offset;
    bool m_withKeys;
    RecordTally& m_tally;
    Problems& m_problems;
    MetIds m_nodes;
};

void TreeChecker::checkItems(oid_t pos, const dbTreeNode* node)
{
    // Each expected id is tallied. With keys, its key is read once to report an unreadable one,
    // then it is compared with the previous id, equal keys allowed; the message names the two
    // positions.
    for (int i = 0; i < node->nItems; ++i) {
        const oid_t id = node->item[i];
        if (!m_tally.expected(id)) {
            m_problems.add("node %u holds %u, which is not a row of the table", pos, id);
            continue;
        }
        m_tally.meet(id);
        if (!m_withKeys)
            continue;
        try {
            dbRecordKey(&m_db, id, m_type, m_size, m_offset);
        } catch (const dbException&) {
            m_problems.add("node %u: the key of record %u cannot be read", pos, id);
        }
        if (i > 0 && compare(node->item[i - 1], id) > 0)
            m_problems.add("node %u: ids %d and %d out of key order", pos, i - 1, i);
    }
}

// Checks the node's ids, then its left and right subtrees, then the keys at the borders and the
// balance. A null id, a bad node or a full list yields an empty subtree of height 0, so the
// parent's checks go on as if that side were empty.
Subtree TreeChecker::check(oid_t pos, int depth)
{
    if (pos == 0 || m_problems.full())
        return {};
    const auto* node = reinterpret_cast<const dbTreeNode*>(kindOf(m_db, pos, dbTtreeNodeObject));
    if (node == nullptr) {
        m_problems.add("%u is not a tree node", pos);
        return {};
    }
    // A depth past 64 is reported with the same message as a node met twice and ends the descent,
    // which bounds the recursion.
    if (!m_nodes.meet(pos) || depth > 64) {
        m_problems.add("node %u met twice (a loop or shared subtrees)", pos);
        return {};
    }
    // With a count outside 1 to kPageSize the ids are not read at all.
    if (node->nItems < 1 || node->nItems > dbTreeNode::kPageSize) {
        m_problems.add("node %u holds %u ids", pos, unsigned(node->nItems));
        return {};
    }
    checkItems(pos, node);
    const Subtree left = check(node->left, depth + 1);
    const Subtree right = check(node->right, depth + 1);
    const int n = node->nItems;
    // Equal keys across a border pass: the left subtree's largest may equal the first key, and the
    // right's smallest may equal the last.
    if (left.highest != 0 && compare(left.highest, node->item[0]) > 0)
        m_problems.add("node %u: its left subtree holds a key above its first key", pos);
    if (right.lowest != 0 && compare(right.lowest, node->item[n - 1]) < 0)
        m_problems.add("node %u: its right subtree holds a key below its last key", pos);
    // Example: a left height of 2 and a right height of 0 give -2; this is reported as out of
    // balance and, if the node stores -1, as a wrong balance too.
    const int balance = right.height - left.height;
    if (balance < -1 || balance > 1)
        m_problems.add("node %u: subtree heights %d and %d are out of balance", pos, left.height, right.height);
    if (node->balance != balance)
        m_problems.add("node %u: balance %d, heights give %d", pos, int(node->balance), balance);
    Subtree s;
    s.height = 1 + std::max(left.height, right.height);
    // An empty side has no extremes, so the node's own first or last id becomes the subtree's.
    s.lowest = left.lowest != 0 ? left.lowest : node->item[0];
    s.highest = right.highest != 0 ? right.highest : node->item[n - 1];
    return s;
}

std::vector<std::string> hashProblems(dbDatabase& db, oid_t hashId, int32_t type, int32_t size, int32_t offset,
                                      bool withKeys, const std::vector<oid_t>& records)
{
    Problems problems;
    const auto* hp = reinterpret_cast<const dbHashIndex*>(kindOf(db, hashId, dbHashTableObject));
    if (hp == nullptr) {
        problems.add("%u is not a hash index header", hashId);
        return problems.take();
    }
    const dbHashIndex h = *hp;
    // (size & (size + 1)) is 0 only for 2^k - 1: 16383 & 16384 is 0, while 16384 & 16385 is 16384.
    if (h.size < dbHashIndex::kInitialSize || (h.size & (h.size + 1)) != 0) {
        problems.add("size %u is not 2^k - 1 of at least %u", h.size, dbHashIndex::kInitialSize);
        return problems.take();
    }
    RecordTally tally(records);
    MetIds items(db);
    uint32_t used = 0;
    // The size + 1 buckets fill consecutive page ids from h.page; a page that is not a page object
    // is reported and its buckets are skipped.
    const uint32_t nPages = (h.size + 1) / dbHashIndex::kBucketsPerPage;
    for (uint32_t p = 0; p < nPages && !problems.full(); ++p) {
        const auto* page = reinterpret_cast<const oid_t*>(kindOf(db, h.page + p, dbPageObject));
        if (page == nullptr) {
            problems.add("bucket page %u (id %u) is not a page", p, h.page + p);
            continue;
        }
        for (uint32_t k = 0; k < dbHashIndex::kBucketsPerPage; ++k) {
            const uint32_t b = p * dbHashIndex::kBucketsPerPage + k;
            if (page[k] == 0)
                continue;
            // Bucket size is the last of the size + 1 entries and no hash % size reaches it; its
            // chain is still counted and walked.
            if (b == h.size)
                problems.add("the last bucket entry, which no code reaches, holds %u", page[k]);
            used += 1;
            checkHashChain(db, h, b, page[k], items, tally, type, size, offset, withKeys, problems);
        }
    }
    // h.used counts non-empty buckets, not items.
    if (used != h.used)
        problems.add("used count %u, but %u buckets hold chains", h.used, used);
    tally.report(problems);
    return problems.take();
}

std::vector<std::string> treeProblems(dbDatabase& db, oid_t treeId, int32_t type, int32_t size,
                                      dbByteCompareFunction compare, int32_t offset, bool withKeys,
                                      const std::vector<oid_t>& records)
{
    Problems problems;
    const auto* tree = reinterpret_cast<const dbTreeIndex*>(kindOf(db, treeId, dbTtreeObject));
    if (tree == nullptr) {
        problems.add("%u is not a tree header", treeId);
        return problems.take();
    }
    RecordTally tally(records);
    // The walk starts at depth 0 from the header's root; a root of 0 is an empty tree, which
    // leaves every expected record reported as met 0 times.
    TreeChecker(db, type, size, compare, offset, withKeys, tally, problems).check(tree->root, 0);
    tally.report(problems);
    return problems.take();
}

} // namespace

std::vector<std::string> dbCheckHashIndex(dbDatabase& db, oid_t hashId, int32_t type, int32_t size, int32_t offset,
                                          const std::vector<oid_t>& records)
{
    return hashProblems(db, hashId, type, size, offset, true, records);
}

std::vector<std::string> dbCheckTreeIndex(dbDatabase& db, oid_t treeId, int32_t type, int32_t size,
                                          dbByteCompareFunction compare, int32_t offset,
                                          const std::vector<oid_t>& records)
{
    return treeProblems(db, treeId, type, size, compare, offset, true, records);
}

// Type, size and offset are passed as 0 and are never used, because withKeys is false.
bool dbHashIndexHoldsExactly(dbDatabase& db, oid_t hashId, const std::vector<oid_t>& records)
{
    return hashProblems(db, hashId, 0, 0, 0, false, records).empty();
}

bool dbTreeIndexHoldsExactly(dbDatabase& db, oid_t treeId, const std::vector<oid_t>& records)
{
    return treeProblems(db, treeId, 0, 0, nullptr, 0, false, records).empty();
}
