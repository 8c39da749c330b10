// Opening the data file: laying out a new one, or checking an existing one before anything trusts it. Every
// offset, size and id the header and the index hold is checked against the mapped size here, so a damaged or
// truncated file is refused with the open error instead of being read outside the mapping later.
//
// A new file is written in an order that a crash cannot confuse with a damaged one: the version words are
// flushed first (a file with them and `initialised` 0 is ours and is laid out again), then the roots, index
// copies, bitmap pages and the Metatable; `initialised` is set and flushed last.
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_monitor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

const char* const kCreateFailed = "Failed to create database file";
const char* const kUnknownFormat = "Database file has unknown format";
const char* const kBadRoot = "Database file was corrupted: invalid root index";
const char* const kBadSize = "Database file was corrupted: file size in header differs from actual file size";
const char* const kBadIndex = "Database file was corrupted: invalid object index";
const char* const kBadBitmap = "Database file was corrupted: invalid space bitmap";

uint64_t roundUp(uint64_t n, uint64_t to)
{
    return (n + to - 1) / to * to;
}

bool regionInside(uint64_t pos, uint64_t size, uint64_t fileSize)
{
    return pos >= kPageSize && pos % kAllocationQuantum == 0 && pos + size <= fileSize;
}

bool regionsOverlap(uint64_t a, uint64_t aSize, uint64_t b, uint64_t bSize)
{
    return a < b + bSize && b < a + aSize;
}

} // namespace

void dbDatabase::computeNewFileSizes()
{
    const uint64_t capacity = roundUp(std::max<uint64_t>(initIndexSize, kFirstUserId), kIndexEntriesPerPage);
    uint64_t size = initSize == 0 ? dbDefaultInitDatabaseSize : initSize;
    size = roundUp(std::max<uint64_t>(size, capacity * 16), kBitmapPageCoverage);
    dbAssert(size <= kMaxFileSize);
    newIndexCapacity = uint32_t(capacity);
    newFileSize = size_t(size);
}

void dbDatabase::resetAllocator()
{
    std::fill_n(maxHole.get(), kFirstUserId, INT32_MAX);
    smallScanPage = pageScanPage = kFirstBitmapId;
    smallScanByte = pageScanByte = 0;
    lastSmallEnd = 0;
    pendingAllocations.clear();
    copiedBitmapPages.clear();
    releaseBitmapCopies();
    allocatedBytes = 0;
    modified = false;
    switchPending = false;
    recordUnderUpdate = 0;
    forgetTableRecords(); // the table records are checked again in the next working state
}

void dbDatabase::setIndexPointers()
{
    const int c = int(header->currentRoot);
    for (int r = 0; r < 2; ++r)
        index[r] = reinterpret_cast<uint32_t*>(baseAddr + header->roots[r].indexOffset);
    workingIndex = index[1 - c];
    workingIndexUsed = header->roots[1 - c].indexUsed;
    committedIndexUsed = header->roots[c].indexUsed;
}

void dbDatabase::releaseFile()
{
    if (file)
        file->close();
    file.reset();
    forgetRowTables();
    releaseBitmapCopies();
    baseAddr = nullptr;
    header = nullptr;
    index[0] = index[1] = workingIndex = nullptr;
    workingIndexUsed = committedIndexUsed = 0;
    changesRefused = false; // the next open judges the file anew
}

bool dbDatabase::failOpen(const char* msg)
{
    releaseFile();
    handleError(4, msg);
    return false;
}

bool dbDatabase::refuseContents(const char* msg)
{
    lastOpenFailure.refusedContents = true;
    return failOpen(msg);
}

bool dbDatabase::failOpenWithError(const char* msg, int systemError)
{
    lastOpenFailure.systemError = systemError;
    return failOpen(msg);
}

// Whether fileName exists; empty tells a file of no bytes, which the mapping would grow. Read-only: the file is
// not touched.
bool dbDatabase::fileExists(const char* fileName, dbFileOps* ops, bool& empty)
{
    dbFileOps& fs = ops != nullptr ? *ops : dbSystemFileOps();
    int handle = -1;
    empty = false;
    if (fs.open(fileName, true, false, handle) != 0)
        return false; // missing, or the open below says why
    uint64_t size = 0;
    empty = fs.size(handle, size) == 0 && size == 0;
    fs.close(handle);
    return true;
}

bool dbDatabase::openFile(const char* fileName, dbFileOps* ops)
{
    dbAssert(!isFileOpen());
    forgetRowTables();
    lastOpenFailure = {};
    computeNewFileSizes();
    resetAllocator();
    clearDirtyPagesForOpen(0);
    mappingGeneration = 1;
    const bool readOnly = accessType == dbReadOnly || accessType == dbConcurrentRead;
    bool empty = false;
    const bool existed = missingFileOnly && fileExists(fileName, ops, empty);
    if (existed && empty)
        return refuseContents(kUnknownFormat);
    file = std::make_unique<dbMappedFile>(ops);
    if (const int rc = file->open(fileName, readOnly, newFileSize)) {
        if (rc == EFBIG || (rc == EINVAL && readOnly)) // too large for the format, or empty with nothing to map
            return refuseContents(kUnknownFormat);
        if (rc == EACCES || rc == EPERM) // say so: the shopkeeper can fix the rights, not a "failed to create"
            return failOpenWithError((std::string(fileName) + ": permission denied").c_str(), rc);
        return failOpenWithError(kCreateFailed, rc);
    }
    baseAddr = file->getBase();
    header = reinterpret_cast<dbHeader*>(baseAddr);
    try {
        if (getMappedSize() < sizeof(dbHeader) || header->initialised != 1) {
            if (!isNewFile() || existed)
                return refuseContents(kUnknownFormat);
            if (readOnly)
                return refuseContents("Can not open uninitialized file in read only mode");
            return layOutNewFile();
        }
        if (const char* problem = validateFile())
            return refuseContents(problem);
        if (header->dirty != 0 && readOnly)
            return failOpen("Can not open dirty file in read only moode");
        // Cleared first: recovery marks the pages of the working copy it rebuilds.
        clearDirtyPagesForOpen(std::max(header->roots[0].indexCapacity, header->roots[1].indexCapacity));
        if (header->dirty != 0)
            recover();
        setIndexPointers();
        resetAllocator();
        return true;
    } catch (...) {
        releaseFile();
        throw;
    }
}

// Without a monitor the maps are our own and cleared whole. The monitor's maps are shared: only the bits of
// pages below the largest index capacity in the file can have been set by a writer, dead or alive (a stale bit
// beyond would only make a commit copy or write back an unchanged page). A clean file's two index copies are
// equal and on disk, so no page is unflushed.
void dbDatabase::clearDirtyPagesForOpen(uint32_t capacity)
{
    constexpr size_t kWords = (size_t(1) << 32) / kIndexEntriesPerPage / 32;
    if (monitor == nullptr) {
        if (!dirtyPageMap)
            dirtyPageMap.reset(new uint32_t[kWords]);
        if (!unflushedPageMap)
            unflushedPageMap.reset(new uint32_t[kWords]);
        dirtyPages = dirtyPageMap.get();
        unflushedPages = unflushedPageMap.get();
        std::fill_n(dirtyPages, kWords, 0u);
        std::fill_n(unflushedPages, kWords, 0u);
        return;
    }
    const size_t used = std::min(kWords, size_t(capacity) / kIndexEntriesPerPage / 32 + 1);
    std::fill_n(dirtyPages, used, 0u);
    std::fill_n(unflushedPages, used, 0u);
}

bool dbIsFirstLayoutCutShort(const dbHeader& header)
{
    if (header.initialised != 0 || header.versionMajor != kVersionMajor || header.versionMinor != kVersionMinor ||
        header.currentRoot != 0)
        return false;
    const dbRoot zero{};
    const uint32_t n =
        header.roots[0].indexCapacity != 0 ? header.roots[0].indexCapacity : header.roots[1].indexCapacity;
    const offs_t copy0 = kPageSize;
    const uint64_t copy1 = kPageSize + uint64_t(4) * n;
    if (copy1 > UINT32_MAX)
        return false;
    const dbRoot laidOut[2] = {{copy0, offs_t(copy1), n, n, kFirstUserId, 0},
                               {offs_t(copy1), copy0, n, n, kFirstUserId, 0}};
    for (int k = 0; k < 2; ++k) {
        if (std::memcmp(&header.roots[k], &zero, sizeof zero) != 0 &&
            std::memcmp(&header.roots[k], &laidOut[k], sizeof zero) != 0)
            return false;
    }
    return true;
}

// Ours to lay out: empty (all zeros), or a first layout a crash interrupted.
bool dbDatabase::isNewFile() const
{
    const size_t size = getMappedSize();
    if (size >= sizeof(dbHeader) && dbIsFirstLayoutCutShort(*header))
        return true;
    return std::all_of(baseAddr, baseAddr + size, [](char c) { return c == 0; });
}

bool dbDatabase::layOutNewFile()
{
    if (getMappedSize() < newFileSize) {
        if (const int rc = file->setSize(newFileSize))
            return failOpenWithError(kCreateFailed, rc);
    }
    const uint32_t n = newIndexCapacity;
    std::memset(header, 0, sizeof(dbHeader));
    header->versionMajor = kVersionMajor;
    header->versionMinor = kVersionMinor;
    if (const int rc = file->flush(0, kPageSize))
        return failOpenWithError(kCreateFailed, rc);

    const offs_t copy0 = kPageSize;
    const offs_t copy1 = kPageSize + 4 * n;
    const uint64_t bitmapPos = kPageSize + uint64_t(8) * n;
    const uint32_t pages =
        uint32_t((bitmapPos + kBitmapPageCoverage - kPageSize - 1) / (kBitmapPageCoverage - kPageSize));
    header->fileSize = uint32_t(getMappedSize());
    header->currentRoot = 0;
    header->roots[0] = {copy0, copy1, n, n, kFirstUserId, 0};
    header->roots[1] = {copy1, copy0, n, n, kFirstUserId, 0};
    index[0] = reinterpret_cast<uint32_t*>(baseAddr + copy0);
    index[1] = reinterpret_cast<uint32_t*>(baseAddr + copy1);
    std::fill_n(index[0], kFirstUserId, kFreeEntryFlag);
    for (uint32_t k = 0; k < pages; ++k) {
        index[0][kFirstBitmapId + k] = offs_t(bitmapPos + uint64_t(k) * kPageSize) | dbPageObject;
        std::memset(baseAddr + bitmapPos + uint64_t(k) * kPageSize, 0, kPageSize);
    }
    // While laying out, copy 0 is changed in place: nothing is committed yet.
    workingIndex = index[0];
    workingIndexUsed = kFirstUserId;
    committedIndexUsed = 0;
    setBits(0, bitmapPos + uint64_t(pages) * kPageSize, true);

    const offs_t metatable = allocate(sizeof(dbRecord));
    index[0][kMetatableId] = metatable;
    *reinterpret_cast<dbRecord*>(baseAddr + metatable) = dbRecord{sizeof(dbRecord), 0, 0};
    header->dirty = 1;
    std::memcpy(index[1], index[0], kFirstUserId * sizeof(uint32_t));
    if (const int rc = file->flush())
        return failOpenWithError(kCreateFailed, rc);
    header->initialised = 1;
    if (const int rc = file->flush())
        return failOpenWithError(kCreateFailed, rc);
    clearDirtyPagesForOpen(n);
    setIndexPointers();
    resetAllocator();
    return true;
}

void dbDatabase::closeFile()
{
    if (!isFileOpen())
        return;
    const bool writable = accessType == dbAllAccess || accessType == dbConcurrentUpdate;
    int rc = 0;
    // After a commit whose switch may not be on disk the file stays dirty: the next open recovers. After damage
    // refused changes, the file stays byte for byte as it was met.
    const bool refused =
        changesRefused || (monitor != nullptr && __atomic_load_n(&monitor->changesRefused, __ATOMIC_ACQUIRE) != 0);
    if (writable && !refused && header->dirty != 0 && !modified && !switchPending) {
        rc = file->flush();
        if (rc == 0) {
            header->dirty = 0;
            rc = file->flush();
        }
    }
    releaseFile();
    if (rc != 0)
        fatalError(5, "Failed to flush database file", rc);
}

// The first problem that makes the file unsafe to use, or nullptr.
const char* dbDatabase::validateFile() const
{
    const uint64_t size = getMappedSize();
    if (header->versionMajor != kVersionMajor || header->versionMinor != kVersionMinor)
        return kUnknownFormat;
    if (header->currentRoot > 1)
        return kBadRoot;
    // A file longer than its header says is sound: a crash after the file grew, or a growth whose mapping
    // failed, leaves bytes at the end that nothing refers to. Shorter is a truncated file.
    if (header->dirty == 0 && header->fileSize > size)
        return kBadSize;
    const dbRoot& committed = header->roots[header->currentRoot];
    const dbRoot& working = header->roots[1 - header->currentRoot];
    if (const char* problem = validateRoot(committed))
        return problem;
    if (const char* problem = validateIndex(committed))
        return problem;
    if (header->dirty != 0)
        return nullptr; // recovery rebuilds the working root from the committed one
    // A clean file's roots agree: the working copy lies where the committed root says and holds the same.
    if (const char* problem = validateRoot(working))
        return problem;
    if (working.indexOffset != committed.shadowIndexOffset || working.indexCapacity != committed.shadowIndexCapacity ||
        working.shadowIndexOffset != committed.indexOffset || working.shadowIndexCapacity != committed.indexCapacity ||
        working.indexUsed != committed.indexUsed || working.freeListHead != committed.freeListHead)
        return kBadIndex;
    const uint32_t* a = reinterpret_cast<const uint32_t*>(baseAddr + committed.indexOffset);
    const uint32_t* b = reinterpret_cast<const uint32_t*>(baseAddr + working.indexOffset);
    if (std::memcmp(a, b, size_t(committed.indexUsed) * sizeof(uint32_t)) != 0)
        return kBadIndex;
    return nullptr;
}

// The root's two index copies lie inside the file, apart from the header and each other, and can hold the
// entries in use (the shadow copy becomes the working copy on recovery).
const char* dbDatabase::validateRoot(const dbRoot& root) const
{
    const uint64_t size = getMappedSize();
    const uint64_t bytes = uint64_t(root.indexCapacity) * sizeof(uint32_t);
    const uint64_t shadowBytes = uint64_t(root.shadowIndexCapacity) * sizeof(uint32_t);
    if (root.indexCapacity % kIndexEntriesPerPage != 0 || root.shadowIndexCapacity % kIndexEntriesPerPage != 0)
        return kBadIndex; // index pages are copied whole
    if (root.indexUsed < kFirstUserId || root.indexUsed > root.indexCapacity ||
        root.indexUsed > root.shadowIndexCapacity || root.indexUsed >= kFreeEntryFlag ||
        root.freeListHead >= root.indexUsed)
        return kBadIndex;
    if (!regionInside(root.indexOffset, bytes, size) || !regionInside(root.shadowIndexOffset, shadowBytes, size) ||
        regionsOverlap(root.indexOffset, bytes, root.shadowIndexOffset, shadowBytes))
        return kBadIndex;
    return nullptr;
}

bool dbDatabase::recordInside(offs_t pos) const
{
    const uint64_t size = getMappedSize();
    return regionInside(pos, sizeof(dbRecord), size) &&
           reinterpret_cast<const dbRecord*>(baseAddr + pos)->size >= sizeof(dbRecord) &&
           regionInside(pos, reinterpret_cast<const dbRecord*>(baseAddr + pos)->size, size);
}

// Every entry of the root's index names a free id or an object inside the file; the bitmap page slots hold
// pages, one after another from id 2; the free list is a chain of free ids without a cycle.
const char* dbDatabase::validateIndex(const dbRoot& root) const
{
    const uint64_t size = getMappedSize();
    const uint32_t* idx = reinterpret_cast<const uint32_t*>(baseAddr + root.indexOffset);
    const uint32_t used = root.indexUsed;
    if (idx[0] != kFreeEntryFlag)
        return kBadIndex;
    bool pagesEnded = false;
    for (oid_t id = kFirstBitmapId; id < kFirstUserId; ++id) {
        const uint32_t entry = idx[id];
        if (entry == kFreeEntryFlag) {
            pagesEnded = true;
            continue;
        }
        const offs_t pos = entry - dbPageObject;
        if (pagesEnded || (entry & kObjectKindMask) != dbPageObject || pos % kPageSize != 0 ||
            !regionInside(pos, kPageSize, size))
            return kBadBitmap;
    }
    if (idx[kFirstBitmapId] == kFreeEntryFlag)
        return kBadBitmap;
    if ((idx[kMetatableId] & kLiveRecordMask) != 0 || !recordInside(idx[kMetatableId]))
        return kBadIndex;
    uint32_t freeEntries = 0;
    for (oid_t id = kFirstUserId; id < used; ++id) {
        const uint32_t entry = idx[id];
        if (entry & kFreeEntryFlag) {
            const uint32_t next = entry - kFreeEntryFlag;
            if (next >= used || (next != 0 && next < kFirstUserId))
                return kBadIndex;
            ++freeEntries;
            continue;
        }
        // A record's header must lie inside; its size is checked where the record is read (getRow), so that
        // opening a large file reads the index without bringing in a page of every record.
        const uint32_t kind = entry & kObjectKindMask;
        const bool inside = kind == dbRecordObject
                                ? regionInside(entry, sizeof(dbRecord), size)
                                : kObjectKindSize[kind] != 0 && regionInside(entry - kind, kObjectKindSize[kind], size);
        if (!inside)
            return kBadIndex;
    }
    uint32_t chain = 0;
    for (oid_t id = root.freeListHead; id != 0; id = idx[id] - kFreeEntryFlag) {
        if (id < kFirstUserId || id >= used || (idx[id] & kFreeEntryFlag) == 0 || ++chain > freeEntries)
            return kBadIndex;
    }
    return nullptr;
}
