// Commit protocol. The file header holds two roots; currentRoot names the committed one. A transaction never
// changes an object the committed root can see: it copies on write and points the working root's index at the
// copy, and the committed root's bitmap pages are copied like any other object. commit() then
//   1. frees, in the working bitmap, the old versions the working state replaced;
//   2. flushes the mapping, so new objects, the working index and its bitmap are on disk;
//   3. sets currentRoot to the working root and flushes again, the header page alone.
// A crash before step 3 reaches the disk leaves the old root in force, whole, since nothing it names was
// written; the next open rebuilds the working root from it. currentRoot is one aligned 4-byte word in the
// first sector: the only write we rely on being atomic. After the switch the old root becomes the working one
// and its index copy is brought up to date from the pages the transaction changed (dirtyPages).
#include "engine/db_database.h"
#include "engine/db_exception.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kDirtyBitsPerWord = 32;

} // namespace

bool dbDatabase::isIndexPageDirty(uint32_t page) const
{
    return (dirtyPages[page / kDirtyBitsPerWord] >> (page % kDirtyBitsPerWord)) & 1;
}

void dbDatabase::clearIndexPage(uint32_t page)
{
    dirtyPages[page / kDirtyBitsPerWord] &= ~(1u << (page % kDirtyBitsPerWord));
}

void dbDatabase::clearDirtyPages(oid_t used)
{
    const size_t words = (size_t(used) / kIndexEntriesPerPage + kDirtyBitsPerWord) / kDirtyBitsPerWord;
    std::fill_n(dirtyPages, words, 0u);
}

// Frees, in the working bitmap, the space of every committed object whose working entry differs. Only pages
// of ids marked changed are compared, and the ids of the last partial page.
void dbDatabase::freeReplacedVersions()
{
    // Every old version was held when it was replaced, so its bitmap pages are working copies already and
    // freeing allocates nothing: an allocation here would change entries this loop may have passed.
    struct Freeing
    {
        bool& flag;
        explicit Freeing(bool& f) : flag(f) { flag = true; }
        ~Freeing() { flag = false; }
    } freeing(freeingReplacedVersions);
    const uint32_t* committed = index[header->currentRoot];
    const oid_t wholePages = committedIndexUsed / kIndexEntriesPerPage;
    auto freeIfReplaced = [&](oid_t id) {
        const uint32_t old = committed[id];
        if (old != workingIndex[id] && (old & kFreeEntryFlag) == 0)
            deallocate(old & ~kObjectKindMask, objectSize(old));
    };
    for (oid_t page = 0; page < wholePages; ++page) {
        if (!isIndexPageDirty(page))
            continue;
        for (oid_t id = page * kIndexEntriesPerPage; id < (page + 1) * kIndexEntriesPerPage; ++id)
            freeIfReplaced(id);
    }
    for (oid_t id = wholePages * kIndexEntriesPerPage; id < committedIndexUsed; ++id)
        freeIfReplaced(id);
}

void dbDatabase::commitFile()
{
    if (switchPending)
        finishSwitch();
    if (!modified)
        return;
    const int c = int(header->currentRoot);
    const int w = 1 - c;
    dbRoot& working = header->roots[w];
    // A grown working index needs room for the next working copy of the same size; the committed copy's
    // space is not used by the new committed state.
    const bool grown = working.indexCapacity > header->roots[c].indexCapacity;
    if (grown) {
        const offs_t room = allocate(size_t(working.indexCapacity) * sizeof(uint32_t));
        working.shadowIndexOffset = room;
        working.shadowIndexCapacity = working.indexCapacity;
        const offs_t oldPos = header->roots[c].indexOffset;
        const size_t oldSize = size_t(header->roots[c].indexCapacity) * sizeof(uint32_t);
        holdOldSpace(oldPos, oldSize);
        deallocate(oldPos, oldSize);
    }
    freeReplacedVersions();
    if (int rc = file->flush()) {
        // Nothing the committed root names was written: dropping the transaction leaves the file as it was.
        rollbackFile();
        cutRowLists();
        fatalError(5, "Failed to commit database file", rc);
    }
    header->currentRoot = uint32_t(w);
    // Nothing but the root word changed since the flush above: the header page alone makes the switch durable.
    if (int rc = file->flush(0, sizeof(dbHeader))) {
        // The switch may or may not be on disk, and either root is a whole state. But the old root's copy
        // becomes the working one, and it must not change while the disk may still name it: the switch is
        // finished by the next flush that succeeds, before any other change.
        switchPending = true;
        switchGrown = grown;
        modified = false;
        fatalError(5, "Failed to commit database file", rc);
    }
    prepareWorkingRoot(c, grown);
}

void dbDatabase::finishSwitch()
{
    if (int rc = file->flush())
        fatalError(5, "Failed to flush database file", rc);
    switchPending = false;
    prepareWorkingRoot(1 - int(header->currentRoot), switchGrown);
}

// After the switch: root c, the old committed one, becomes the working root, a copy of the new committed one.
void dbDatabase::prepareWorkingRoot(int c, bool grown)
{
    const int w = 1 - c;
    dbRoot& next = header->roots[c];
    dbRoot& committed = header->roots[w];
    next.indexUsed = workingIndexUsed;
    next.freeListHead = committed.freeListHead;
    const uint32_t* from = index[w];
    if (grown) {
        next.indexOffset = committed.shadowIndexOffset;
        next.indexCapacity = committed.shadowIndexCapacity;
        next.shadowIndexOffset = committed.indexOffset;
        next.shadowIndexCapacity = committed.indexCapacity;
        std::memcpy(baseAddr + next.indexOffset, from, size_t(workingIndexUsed) * sizeof(uint32_t));
        clearDirtyPages(workingIndexUsed);
    } else {
        uint32_t* to = index[c];
        const oid_t wholePages = committedIndexUsed / kIndexEntriesPerPage;
        for (oid_t page = 0; page < wholePages; ++page) {
            if (!isIndexPageDirty(page))
                continue;
            std::memcpy(to + page * kIndexEntriesPerPage, from + page * kIndexEntriesPerPage,
                        kIndexEntriesPerPage * sizeof(uint32_t));
            clearIndexPage(page);
        }
        const oid_t tail = wholePages * kIndexEntriesPerPage;
        std::memcpy(to + tail, from + tail, size_t(workingIndexUsed - tail) * sizeof(uint32_t));
        clearDirtyPages(workingIndexUsed);
    }
    modified = false;
    allocatedBytes = 0;
    setIndexPointers();
}

void dbDatabase::rollbackFile()
{
    if (switchPending)
        finishSwitch(); // the failed commit may have reached the disk: it cannot be undone now
    if (!modified)
        return;
    const int c = int(header->currentRoot);
    const int w = 1 - c;
    const dbRoot& committed = header->roots[c];
    dbRoot& working = header->roots[w];
    const uint32_t* from = index[c];
    uint32_t* to = reinterpret_cast<uint32_t*>(baseAddr + committed.shadowIndexOffset);
    const oid_t pages = (committed.indexUsed + kIndexEntriesPerPage - 1) / kIndexEntriesPerPage;
    if (working.indexOffset == committed.shadowIndexOffset) {
        for (oid_t page = 0; page < pages; ++page) {
            if (isIndexPageDirty(page))
                std::memcpy(to + page * kIndexEntriesPerPage, from + page * kIndexEntriesPerPage,
                            kIndexEntriesPerPage * sizeof(uint32_t));
        }
    } else {
        std::memcpy(to, from, size_t(pages) * kIndexEntriesPerPage * sizeof(uint32_t));
    }
    // Pages past the committed ids hold only ids of this transaction; they are unused again.
    working.indexOffset = committed.shadowIndexOffset;
    working.indexCapacity = committed.shadowIndexCapacity;
    working.shadowIndexOffset = committed.indexOffset;
    working.shadowIndexCapacity = committed.indexCapacity;
    working.indexUsed = committed.indexUsed;
    working.freeListHead = committed.freeListHead;
    clearDirtyPages(std::max(workingIndexUsed, committed.indexUsed));
    // The working bitmap is gone with the index: what the scans learnt of it no longer holds.
    resetAllocator();
    setIndexPointers();
}
