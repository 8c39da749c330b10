// Object access, object ids and copy on write. An object is shared with the committed state when its id is
// below committedIndexUsed and both index copies hold the same entry for it; such an object is never changed
// in place. It gets new space with a copy of its bytes, and its old space stays marked until commit frees it
// (holdOldSpace makes the bitmap pages that commit will change writable now, so commit never allocates).
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_monitor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

namespace {

// The dirty-page map: one bit per 1,024 ids over the whole 32-bit id range.
constexpr size_t kDirtyPageWords = (size_t(1) << 32) / kIndexEntriesPerPage / 32;

} // namespace

dbDatabase::dbDatabase(dbAccessType type, size_t dbInitSize, size_t dbExtensionQuantum, size_t dbInitIndexSize,
                       int threads)
    : accessType(type), initSize(dbInitSize), extensionQuantum(dbExtensionQuantum), initIndexSize(dbInitIndexSize),
      maxHole(new int32_t[kFirstUserId]), bitmapCopy(new uint8_t*[kFirstUserId]())
{
    if (threads == 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    nThreads = std::min(threads, 64);
    std::fill_n(maxHole.get(), kFirstUserId, INT32_MAX);
}

void dbDatabase::fatalError(int code, const char* msg, int arg)
{
    handleError(code, msg, arg);
    throw dbException(code, msg, arg);
}

uint32_t dbDatabase::indexEntry(oid_t id) const
{
    dbAssert(workingIndex != nullptr && id < workingIndexUsed);
    return workingIndex[id];
}

uint32_t& dbDatabase::workingEntry(oid_t id)
{
    dbAssert(workingIndex != nullptr && id < workingIndexUsed);
    return workingIndex[id];
}

uint32_t dbDatabase::committedEntry(oid_t id) const
{
    return index[header->currentRoot][id];
}

bool dbDatabase::isShared(oid_t id) const
{
    return id < committedIndexUsed && committedEntry(id) == workingIndex[id];
}

void dbDatabase::markIndexPage(oid_t id)
{
    dirtyPages[id / (kIndexEntriesPerPage * 32)] |= 1u << (id / kIndexEntriesPerPage % 32);
}

void dbDatabase::checkObjectBounds(offs_t pos, size_t size) const
{
    dbAssert(pos >= kPageSize && pos % kAllocationQuantum == 0 && uint64_t(pos) + size <= getMappedSize());
}

size_t dbDatabase::objectSize(uint32_t entry) const
{
    const uint32_t kind = entry & kObjectKindMask;
    const offs_t pos = entry - kind;
    if (kind != dbRecordObject)
        return kObjectKindSize[kind];
    checkObjectBounds(pos, sizeof(dbRecord));
    return reinterpret_cast<const dbRecord*>(baseAddr + pos)->size;
}

dbRecord* dbDatabase::getRow(oid_t id)
{
    const uint32_t entry = indexEntry(id);
    dbAssert((entry & kLiveRecordMask) == 0);
    checkObjectBounds(entry, sizeof(dbRecord));
    auto* rec = reinterpret_cast<dbRecord*>(baseAddr + entry);
    dbAssert(rec->size >= sizeof(dbRecord));
    checkObjectBounds(entry, rec->size);
    return rec;
}

char* dbDatabase::getObject(oid_t id, dbObjectKind kind)
{
    if (kind == dbRecordObject)
        return reinterpret_cast<char*>(getRow(id));
    const uint32_t entry = indexEntry(id);
    dbAssert((entry & kFreeEntryFlag) == 0 && (entry & kObjectKindMask) == kind && kObjectKindSize[kind] != 0);
    const offs_t pos = entry - kind;
    checkObjectBounds(pos, kObjectKindSize[kind]);
    return baseAddr + pos;
}

dbRecord* dbDatabase::getWritableRecord(oid_t id)
{
    dbRecord* rec = getRow(id);
    if (!isShared(id))
        return rec;
    const offs_t oldPos = workingEntry(id);
    const size_t size = rec->size;
    markIndexPage(id);
    // Held first: the copy then prefers the region whose bitmap page the hold copied.
    holdOldSpace(oldPos, size);
    allocate(size, id);
    return reinterpret_cast<dbRecord*>(baseAddr + workingEntry(id));
}

char* dbDatabase::getWritableObject(oid_t id)
{
    const uint32_t entry = indexEntry(id);
    const uint32_t kind = entry & kObjectKindMask;
    dbAssert((entry & kFreeEntryFlag) == 0 && kind != dbRecordObject && kObjectKindSize[kind] != 0);
    const offs_t oldPos = entry - kind;
    const size_t size = kObjectKindSize[kind];
    checkObjectBounds(oldPos, size);
    if (!isShared(id))
        return baseAddr + oldPos;
    // The copy comes before the old space is held: holding it may need this very page writable when the
    // object is a bitmap page that covers itself.
    markIndexPage(id);
    if (id >= kFirstBitmapId && id < kFirstUserId)
        copiedBitmapPages.push_back(id); // already: the copy itself may go into its own region
    allocate(size, id);
    holdOldSpace(oldPos, size);
    return baseAddr + (workingEntry(id) & ~kObjectKindMask);
}

dbRecord* dbDatabase::resizeRecord(oid_t id, size_t newSize)
{
    dbAssert(newSize >= sizeof(dbRecord) && newSize <= kMaxFileSize);
    dbRecord* rec = getRow(id);
    const offs_t oldPos = workingEntry(id);
    const dbRecord old = *rec;
    offs_t newPos;
    if (isShared(id)) {
        holdOldSpace(oldPos, old.size);
        newPos = allocate(newSize);
    } else if (newSize == old.size) {
        return rec;
    } else {
        newPos = allocate(newSize);
        holdOldSpace(oldPos, old.size);
        deallocate(oldPos, old.size);
    }
    workingEntry(id) = newPos;
    markIndexPage(id);
    rec = reinterpret_cast<dbRecord*>(baseAddr + newPos);
    rec->size = uint32_t(newSize);
    rec->next = old.next;
    rec->prev = old.prev;
    return rec;
}

oid_t dbDatabase::createObject(dbObjectKind kind)
{
    dbAssert(kind != dbRecordObject && uint32_t(kind) < 8 && kObjectKindSize[kind] != 0);
    const oid_t id = allocateId(1);
    const offs_t pos = allocate(kObjectKindSize[kind]);
    workingEntry(id) = pos | kind;
    markIndexPage(id);
    return id;
}

void dbDatabase::freeObject(oid_t id)
{
    dbAssert(id >= kFirstUserId);
    const uint32_t entry = indexEntry(id);
    dbAssert((entry & kFreeEntryFlag) == 0);
    const offs_t pos = entry & ~kObjectKindMask;
    const size_t size = objectSize(entry);
    checkObjectBounds(pos, size);
    if (isShared(id))
        holdOldSpace(pos, size);
    else
        deallocate(pos, size);
    freeId(id, 1);
}

oid_t dbDatabase::allocateId(int n)
{
    dbAssert(n >= 1 && workingIndex != nullptr);
    setDirty();
    dbRoot& root = header->roots[1 - header->currentRoot];
    if (n == 1 && root.freeListHead != 0) {
        // The free list comes from the file: every link is checked before it is followed.
        const oid_t id = root.freeListHead;
        dbAssert(id >= kFirstUserId && id < workingIndexUsed && (workingIndex[id] & kFreeEntryFlag) != 0);
        const oid_t next = workingIndex[id] - kFreeEntryFlag;
        dbAssert(next < workingIndexUsed);
        root.freeListHead = next;
        markIndexPage(id);
        return id;
    }
    dbAssert(uint64_t(workingIndexUsed) + n < kFreeEntryFlag);
    if (uint64_t(workingIndexUsed) + n > root.indexCapacity)
        growWorkingIndex(n);
    const oid_t id = workingIndexUsed;
    workingIndexUsed += n;
    root.indexUsed = workingIndexUsed;
    return id;
}

// A larger working copy of the index. The old copy's space is free at once: the committed state does not
// use it (its root only names it as the place for the next working copy, and its own bitmap still marks it).
void dbDatabase::growWorkingIndex(int n)
{
    const int w = 1 - int(header->currentRoot);
    dbRoot& root = header->roots[w];
    uint64_t newCapacity = root.indexCapacity;
    while (newCapacity < uint64_t(root.indexCapacity) + n)
        newCapacity *= 2;
    if (newCapacity * sizeof(uint32_t) > kMaxFileSize / 2)
        fatalError(6, nullptr, int(std::min<uint64_t>(newCapacity * sizeof(uint32_t), INT_MAX)));
    const offs_t newPos = allocate(newCapacity * sizeof(uint32_t));
    // Copied only now: the allocation itself may have changed entries (copies of bitmap pages).
    std::memcpy(baseAddr + newPos, workingIndex, size_t(workingIndexUsed) * sizeof(uint32_t));
    const offs_t oldPos = root.indexOffset;
    const size_t oldSize = size_t(root.indexCapacity) * sizeof(uint32_t);
    root.indexOffset = newPos;
    root.indexCapacity = uint32_t(newCapacity);
    index[w] = workingIndex = reinterpret_cast<uint32_t*>(baseAddr + newPos);
    deallocate(oldPos, oldSize);
}

void dbDatabase::setObjectEntry(oid_t id, offs_t pos, dbObjectKind kind)
{
    dbAssert(id >= kFirstUserId && uint32_t(kind) < 8 && (kind == dbRecordObject || kObjectKindSize[kind] != 0));
    checkObjectBounds(pos, kind == dbRecordObject ? sizeof(dbRecord) : kObjectKindSize[kind]);
    workingEntry(id) = pos | kind;
    markIndexPage(id);
}

void dbDatabase::freeId(oid_t id, int n)
{
    dbAssert(n >= 1 && id >= kFirstUserId && uint64_t(id) + n <= workingIndexUsed);
    setDirty();
    dbRoot& root = header->roots[1 - header->currentRoot];
    for (int i = 0; i < n; ++i, ++id) {
        markIndexPage(id);
        workingIndex[id] = root.freeListHead | kFreeEntryFlag;
        root.freeListHead = id;
    }
}

void dbDatabase::checkChangesAllowed()
{
    if (!changesRefused && monitor != nullptr && __atomic_load_n(&monitor->changesRefused, __ATOMIC_ACQUIRE) != 0)
        changesRefused = true;
    if (changesRefused)
        throw dbException::changesRefused();
}

void dbDatabase::beginChange()
{
    if (!beginTransaction(dbExclusiveLock))
        throw dbException(4, "Failed to begin transaction");
    checkChangesAllowed(); // before any check of what the change reads: the refusal says why
}

void dbDatabase::setDirty()
{
    dbAssert(header != nullptr);
    checkChangesAllowed();
    if (switchPending)
        finishSwitch();
    if (header->dirty == 0) {
        if (accessType == dbReadOnly || accessType == dbConcurrentRead)
            fatalError(12, "Attempt to modify readonly database");
        // The mark must be on disk before any change can reach it, or a crash would leave a "clean" file
        // that is half changed.
        header->dirty = 1;
        if (int rc = file->flush()) {
            header->dirty = 0;
            fatalError(5, "Failed to flush database file", rc);
        }
    }
    modified = true;
}

void dbDatabase::extend(size_t size)
{
    const uint64_t current = header->fileSize;
    if (size <= current && size <= getMappedSize())
        return;
    if (fileSizeLimit != 0 && size > fileSizeLimit) {
        handleError(10, nullptr, int(std::min<uint64_t>(size, INT_MAX)));
        throw dbException(10); // growing past the limit would leave the object outside the file
    }
    uint64_t newSize = std::max<uint64_t>(size, std::min<uint64_t>(current * 2, kMaxFileSize));
    if (fileSizeLimit != 0 && newSize > fileSizeLimit)
        newSize = fileSizeLimit;
    // The header names the new size only once the file has it: a failed extension leaves it true.
    if (int rc = file->setSize(size_t(newSize)))
        fatalError(5, "Failed to extend file", rc);
    header->fileSize = uint32_t(newSize);
    // Other processes map the growth when they next begin a transaction.
    if (monitor != nullptr)
        mappingGeneration = ++monitor->mappingGeneration;
    else
        mappingGeneration += 1;
}

void dbDatabase::recover()
{
    forgetRowTables();
    const int c = int(header->currentRoot);
    const dbRoot& committed = header->roots[c];
    dbRoot& working = header->roots[1 - c];
    header->fileSize = uint32_t(getMappedSize());
    working.indexUsed = committed.indexUsed;
    working.freeListHead = committed.freeListHead;
    working.indexOffset = committed.shadowIndexOffset;
    working.indexCapacity = committed.shadowIndexCapacity;
    working.shadowIndexOffset = committed.indexOffset;
    working.shadowIndexCapacity = committed.indexCapacity;
    setIndexPointers();
    const uint32_t* from = index[c];
    for (oid_t id = 0; id < committed.indexUsed; ++id) {
        if (workingIndex[id] != from[id]) {
            workingIndex[id] = from[id];
            markUnflushedPage(id / kIndexEntriesPerPage);
        }
    }
}

void dbDatabase::noteWritten(uint64_t pos, uint64_t size)
{
    const size_t start = size_t(pos / kPageSize * kPageSize);
    const size_t end = size_t((pos + size + kPageSize - 1) / kPageSize * kPageSize);
    if (!writtenRanges.empty()) {
        dbFlushRange& last = writtenRanges.back();
        if (start <= last.offset + last.length && last.offset <= end) {
            const size_t lastEnd = std::max(last.offset + last.length, end);
            last.offset = std::min(last.offset, start);
            last.length = lastEnd - last.offset;
            return;
        }
    }
    writtenRanges.push_back({start, end - start});
    if (writtenRanges.size() >= writtenRangesMergeAt) {
        mergeFlushRanges(writtenRanges);
        writtenRangesMergeAt = std::max<size_t>(64, writtenRanges.size() * 2);
    }
}
