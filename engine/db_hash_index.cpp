// Hash index. Buckets live in whole pages so that a change copies one page of the array, never all of it; an
// item keeps its key's full code, so a lookup reads only the records whose code matches, and growing the table
// moves items without reading a single key again.
#include "engine/db_hash_index.h"

#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_index_key.h"
#include "engine/db_index_search.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// A field key in the form the hash function reads: reals as their value, -0.0 as 0.0.
struct HashKey
{
    // Points at the key's bytes: the record's field, the search key, or, once normaliseReal has
    // run, the real member of this same HashKey.
    const void* bytes;
    // Bytes to hash: a text's length without its zero, or the field's size.
    size_t length;
    // Holds a real's copy so that -0.0 can be rewritten as 0.0 without touching the record or the
    // search key.
    union {
        float r4;
        double r8;
    } real;
};

// Makes -0.0 and 0.0 hash alike: they compare equal but differ in their sign byte. Any other kind
// keeps its bytes as they are.
void normaliseReal(HashKey& k, int32_t type)
{
    if (type == dbReal4Type) {
        std::memcpy(&k.real.r4, k.bytes, sizeof(float));
        // True for -0.0 as well; assigning the literal 0 clears the sign bit.
        if (k.real.r4 == 0)
            k.real.r4 = 0;
        // length is unchanged here, so a real key's length must already equal the size of float or
        // double.
        k.bytes = &k.real.r4;
    } else if (type == dbReal8Type) {
        std::memcpy(&k.real.r8, k.bytes, sizeof(double));
        if (k.real.r8 == 0)
            k.real.r8 = 0;
        k.bytes = &k.real.r8;
    }
}

// k is taken by value, so the redirected bytes point into this call's own copy and stay valid
// until hashCode returns.
uint32_t keyCode(HashKey k, int32_t type)
{
    normaliseReal(k, type);
    return dbHashIndex::hashCode(k.bytes, k.length);
}

const dbHashIndex* header(dbDatabase* db, oid_t hashId)
{
    return reinterpret_cast<const dbHashIndex*>(db->getObject(hashId, dbHashTableObject));
}

const dbHashItem* item(dbDatabase* db, oid_t id)
{
    return reinterpret_cast<const dbHashItem*>(db->getObject(id, dbHashItemObject));
}

const oid_t* bucketPage(dbDatabase* db, oid_t pageId)
{
    return reinterpret_cast<const oid_t*>(db->getObject(pageId, dbPageObject));
}

// The first id of n consecutive new page ids and zeroed page-aligned space for them.
offs_t allocateBuckets(dbDatabase* db, uint32_t nPages, oid_t& firstPage)
{
    // The n page ids are consecutive, which is what lets a bucket's page be found as page + b /
    // kBucketsPerPage.
    firstPage = db->allocateId(int(nPages));
    const offs_t pos = db->allocate(size_t(nPages) * kPageSize);
    dbAssert(pos % kPageSize == 0);
    // A zero id marks an empty chain, so new buckets start empty.
    std::memset(db->getBase() + pos, 0, size_t(nPages) * kPageSize);
    return pos;
}

void mapBuckets(dbDatabase* db, oid_t firstPage, offs_t pos, uint32_t nPages)
{
    for (uint32_t j = 0; j < nPages; ++j)
        db->setObjectEntry(firstPage + j, pos + j * kPageSize, dbPageObject);
}

// Chains come from the file: a walk longer than the index has ids is a cycle.
void checkSteps(dbDatabase* db, uint64_t& steps)
{
    // Every walk keeps its own count; steps past the number of ids in use means the chain revisits
    // an item, which throws instead of looping forever.
    dbAssert(++steps <= db->getWorkingIndexUsed());
}

void freeChains(dbDatabase* db, oid_t pageId)
{
    const oid_t* page = bucketPage(db, pageId);
    uint64_t steps = 0;
    for (uint32_t b = 0; b < dbHashIndex::kBucketsPerPage; ++b) {
        // Reads next before freeing the item, since the freed object can no longer be read.
        for (oid_t id = page[b]; id != 0;) {
            checkSteps(db, steps);
            const oid_t next = item(db, id)->next;
            db->freeObject(id);
            id = next;
        }
    }
}

// Doubles the buckets: every item goes to the front of its new chain, so chains come out reversed.
void grow(dbDatabase* db, oid_t hashId)
{
    // Copied because the header is rewritten below while the old size and page are still needed.
    const dbHashIndex old = *header(db, hashId);
    const uint32_t oldPages = (old.size + 1) / dbHashIndex::kBucketsPerPage;
    dbAssert(old.size < 0x7fffffffu);
    // From 16383 buckets: 16384 * 2 - 1 = 32767, so oldPages is 16 and nPages is 32.
    const uint32_t size = (old.size + 1) * 2 - 1;
    const uint32_t nPages = (size + 1) / dbHashIndex::kBucketsPerPage;
    oid_t firstPage;
    const offs_t pos = allocateBuckets(db, nPages, firstPage);
    // The new pages are mapped only at the end: until then the array is written at its space directly.
    auto* buckets = reinterpret_cast<oid_t*>(db->getBase() + pos);
    // The header is switched to the new pages before they are mapped; mapBuckets at the end makes
    // the ids valid.
    auto* h = reinterpret_cast<dbHashIndex*>(db->getWritableObject(hashId));
    h->size = size;
    h->page = firstPage;
    uint32_t used = 0;
    uint64_t steps = 0;
    for (uint32_t p = 0; p < oldPages; ++p) {
        const oid_t* page = bucketPage(db, old.page + p);
        for (uint32_t b = 0; b < dbHashIndex::kBucketsPerPage; ++b) {
            for (oid_t id = page[b]; id != 0;) {
                checkSteps(db, steps);
                // Copied so that it.next survives the rewrite of next just below.
                const dbHashItem it = *item(db, id);
                // Reuses the stored full code; no record is read while growing.
                const uint32_t nb = it.hash % size;
                // Skips the write when next already matches, so an unchanged item is not copied
                // for writing.
                if (it.next != buckets[nb])
                    reinterpret_cast<dbHashItem*>(db->getWritableObject(id))->next = buckets[nb];
                // Counts a bucket the first time an item lands in it.
                used += buckets[nb] == 0;
                buckets[nb] = id;
                id = it.next;
            }
        }
        // Each old page is freed only after all of its chains have moved.
        db->freeObject(old.page + p);
    }
    h->used = used;
    mapBuckets(db, firstPage, pos, nPages);
}

// The wide search key of an integer or real field in the field's own form; false when the field cannot hold
// that value, so that no stored key can equal it.
bool narrowKey(const void* key, int32_t type, int32_t size, unsigned char* out)
{
    // The wide key is an int64; an int2 field (16 bits) holds only -32768..32767, so 40000 returns
    // false.
    if (type == dbInt1Type || type == dbInt2Type || type == dbInt4Type || type == dbInt8Type) {
        int64_t v;
        std::memcpy(&v, key, sizeof v);
        const int bits = size * 8;
        if (bits < 64 && (v < -(int64_t(1) << (bits - 1)) || v >= (int64_t(1) << (bits - 1))))
            return false;
        // Keeping the low bytes gives the field's own value only because the range test above
        // passed.
        std::memcpy(out, &v, size_t(size)); // little-endian: the low bytes
        return true;
    }
    if (type == dbReal4Type) {
        double v;
        std::memcpy(&v, key, sizeof v);
        // Finite values beyond float's range cannot be stored; infinities pass and convert
        // exactly.
        if (std::isnan(v) || (std::isfinite(v) && std::fabs(v) > FLT_MAX))
            return false;
        const float f = float(v);
        // Rejects a double with no exact float, such as 0.1, since no stored float4 can equal it.
        if (double(f) != v)
            return false;
        std::memcpy(out, &f, sizeof f);
        return true;
    }
    // Any other kind is copied as it is, size bytes.
    std::memcpy(out, key, size_t(size));
    return true;
}

bool keysEqual(const void* key, size_t keyLength, const dbIndexKey& stored, const dbIndexSearch& sc)
{
    switch (sc.keyKind) {
    case dbStringType:
        // Length first, then bytes: a shorter stored text that is a prefix of the key does not
        // match.
        return stored.length == keyLength && std::memcmp(stored.bytes, key, keyLength) == 0;
    case dbReal4Type: {
        float a, b;
        std::memcpy(&a, key, sizeof a);
        std::memcpy(&b, stored.bytes, sizeof b);
        // Compares by value, so -0.0 finds 0.0, matching the hash normalisation.
        return a == b;
    }
    case dbReal8Type: {
        double a, b;
        std::memcpy(&a, key, sizeof a);
        std::memcpy(&b, stored.bytes, sizeof b);
        return a == b;
    }
    default:
        // Every other kind compares keySize bytes with the search's comparator.
        return sc.comparator(key, stored.bytes, size_t(sc.keySize)) == 0;
    }
}

} // namespace

uint32_t dbHashIndex::hashCode(const void* key, size_t length)
{
    const auto* p = static_cast<const unsigned char*>(key);
    uint32_t h = 0;
    // For "ab": 97 * 31 + 98 = 3105.
    for (size_t i = 0; i < length; ++i)
        h = h * 31 + p[i];
    return h;
}

uint32_t dbHashFieldKey(dbDatabase* db, oid_t id, int32_t type, int32_t size, int32_t offset)
{
    const dbIndexKey k = dbRecordKey(db, id, type, size, offset);
    // The real member is left empty; normaliseReal fills it only for real kinds.
    return keyCode({k.bytes, k.length, {}}, type);
}

oid_t dbHashIndex::allocate(dbDatabase* db, size_t hint)
{
    uint64_t size = kInitialSize;
    // Keeps the 2^k - 1 form: a hint of 20000 gives 16383, then 32767.
    while (size <= hint)
        size = (size + 1) * 2 - 1;
    // Past that limit the bucket count would no longer fit the 32-bit size.
    dbAssert(size < 0x80000000u);
    const oid_t hashId = db->createObject(dbHashTableObject);
    const uint32_t nPages = uint32_t((size + 1) / kBucketsPerPage);
    oid_t firstPage;
    const offs_t pos = allocateBuckets(db, nPages, firstPage);
    auto* h = reinterpret_cast<dbHashIndex*>(db->getWritableObject(hashId));
    *h = dbHashIndex{uint32_t(size), 0, firstPage};
    mapBuckets(db, firstPage, pos, nPages);
    return hashId;
}

void dbHashIndex::insert(dbDatabase* db, oid_t hashId, oid_t id, int32_t type, int32_t size, int32_t offset,
                         size_t nRows)
{
    // The code is taken before any growth; growing reuses codes, so it stays valid.
    const uint32_t code = dbHashFieldKey(db, id, type, size, offset);
    const dbHashIndex* h = header(db, hashId);
    // With 16383 buckets this needs more than 16383 rows and at least 10923 buckets in use, since
    // 10923 * 3 / 2 = 16384.
    if (h->size < nRows && h->used * 3 / 2 > h->size)
        grow(db, hashId);
    // Read again because grow may have changed size and page.
    const dbHashIndex cur = *header(db, hashId);
    const oid_t itemId = db->createObject(dbHashItemObject);
    const uint32_t b = code % cur.size;
    auto* page = reinterpret_cast<oid_t*>(db->getWritableObject(cur.page + b / kBucketsPerPage));
    auto* it = reinterpret_cast<dbHashItem*>(db->getWritableObject(itemId));
    *it = dbHashItem{page[b % kBucketsPerPage], id, code};
    page[b % kBucketsPerPage] = itemId;
    // A null next means the bucket was empty before this item.
    if (it->next == 0)
        reinterpret_cast<dbHashIndex*>(db->getWritableObject(hashId))->used += 1;
}

void dbHashIndex::remove(dbDatabase* db, oid_t hashId, oid_t id, int32_t type, int32_t size, int32_t offset)
{
    // Must hash the same bytes as at insert, hence the requirement that the record still hold its
    // old key.
    const uint32_t code = dbHashFieldKey(db, id, type, size, offset);
    const dbHashIndex h = *header(db, hashId);
    dbAssert(h.size != 0);
    const uint32_t b = code % h.size;
    const oid_t pageId = h.page + b / kBucketsPerPage;
    oid_t prev = 0;
    oid_t cur = bucketPage(db, pageId)[b % kBucketsPerPage];
    uint64_t steps = 0;
    // Items are matched by record id, not by key, so equal keys of other records are passed over.
    while (cur != 0 && item(db, cur)->record != id) {
        checkSteps(db, steps);
        prev = cur;
        cur = item(db, cur)->next;
    }
    dbAssert(cur != 0); // the index does not match its table
    const oid_t next = item(db, cur)->next;
    if (prev == 0) {
        // The bucket empties only when the removed item was its head and its last item.
        if (next == 0)
            reinterpret_cast<dbHashIndex*>(db->getWritableObject(hashId))->used -= 1;
        reinterpret_cast<oid_t*>(db->getWritableObject(pageId))[b % kBucketsPerPage] = next;
    } else {
        // A removed item inside the chain leaves the bucket non-empty, so used is unchanged.
        reinterpret_cast<dbHashItem*>(db->getWritableObject(prev))->next = next;
    }
    db->freeObject(cur);
}

void dbHashIndex::find(dbDatabase* db, oid_t hashId, dbIndexSearch& sc)
{
    const dbHashIndex h = *header(db, hashId);
    // A null low key means no equality value to look up.
    if (h.size == 0 || sc.lowKey == nullptr)
        return;
    unsigned char narrow[8];
    const void* key = sc.lowKey;
    size_t keyLength = size_t(sc.keySize);
    if (sc.keyKind == dbStringType) {
        // Texts are hashed and compared without their zero, as stored texts are.
        keyLength = std::strlen(static_cast<const char*>(key));
    } else {
        dbAssert(sc.keySize > 0 && (sc.keySize <= 8 || !sc.wideKeys));
        if (sc.wideKeys) {
            // A key out of the field's range can equal no stored key, so nothing is searched.
            if (!narrowKey(key, sc.keyKind, sc.keySize, narrow))
                return;
            key = narrow;
        }
        if (dbIsNanKey(key, sc.keyKind)) // equal to nothing, as in a scan
            return;
    }
    const uint32_t code = keyCode({key, keyLength, {}}, sc.keyKind);
    const uint32_t b = code % h.size;
    uint64_t steps = 0;
    for (oid_t id = bucketPage(db, h.page + b / kBucketsPerPage)[b % kBucketsPerPage]; id != 0;) {
        checkSteps(db, steps);
        const dbHashItem it = *item(db, id);
        id = it.next;
        // Counts every item visited, whether or not its code matches.
        sc.probes += 1;
        // Items of other codes that share the bucket are skipped without reading their records.
        if (it.hash != code)
            continue;
        const dbIndexKey stored = dbRecordKey(db, it.record, sc.keyKind, sc.keySize, sc.fieldOffset);
        if (!keysEqual(key, keyLength, stored, sc))
            continue;
        if (sc.filter != nullptr && !sc.cursor->holds(sc.filter, it.record))
            continue;
        // A full cursor ends the search.
        if (!sc.cursor->add(it.record))
            return;
    }
}

void dbHashIndex::purge(dbDatabase* db, oid_t hashId)
{
    auto* h = reinterpret_cast<dbHashIndex*>(db->getWritableObject(hashId));
    // Every bucket is emptied below, so no bucket stays in use.
    h->used = 0;
    const dbHashIndex cur = *h;
    const uint32_t nPages = (cur.size + 1) / kBucketsPerPage;
    for (uint32_t p = 0; p < nPages; ++p) {
        freeChains(db, cur.page + p);
        // The page was read through bucketPage in freeChains and is only zeroed after its chains
        // are freed.
        std::memset(db->getWritableObject(cur.page + p), 0, kPageSize);
    }
}

void dbHashIndex::drop(dbDatabase* db, oid_t hashId)
{
    const dbHashIndex h = *header(db, hashId);
    const uint32_t nPages = (h.size + 1) / kBucketsPerPage;
    for (uint32_t p = 0; p < nPages; ++p) {
        freeChains(db, h.page + p);
        // Each page's chains are freed before the page itself, and the header last.
        db->freeObject(h.page + p);
    }
    db->freeObject(hashId);
}
