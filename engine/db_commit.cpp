// Commit protocol. The file header holds two roots; currentRoot names the committed one. A transaction never
// changes an object the committed root can see: it copies on write and points the working root's index at the
// copy, and the committed root's bitmap pages are copied like any other object. commit() then
//   1. frees, in the working bitmap, the old versions the working state replaced, and writes the bitmap page
//      copies, kept in memory so far, to their space;
//   2. flushes what the working state wrote, with one wait for the disk: the header page, the space allocated
//      since the last commit (new objects, bitmap page copies) and links set in place (writtenRanges), and
//      the pages of the working index copy that the transaction changed (dirtyPages), that were written since
//      the copy was last flushed (unflushedPages), or that hold ids the committed root does not have;
//   3. sets currentRoot to the working root and flushes again, the header page alone.
// A crash before step 3 reaches the disk leaves the old root in force, whole, since nothing it names was
// written; the next open rebuilds the working root from it. currentRoot is one aligned 4-byte word in the
// first sector: the only write we rely on being atomic. After the switch the old root becomes the working one
// and its index copy is brought up to date from the pages the transaction changed; the pages that really
// change are unflushed until the next commit's step 2. The root word and that bringing up to date are written
// to the file rather than through the mapping (writeThroughFile).
#include "engine/db_database.h"
#include "engine/db_exception.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kDirtyBitsPerWord = 32;

void setIfChanged(uint32_t& field, uint32_t value)
{
    if (field != value)
        field = value;
}

// Index pages holding ids 0 .. used - 1.
uint32_t pagesOf(oid_t used)
{
    return uint32_t((uint64_t(used) + kIndexEntriesPerPage - 1) / kIndexEntriesPerPage);
}

} // namespace

bool dbDatabase::isIndexPageDirty(uint32_t page) const
{
    return (dirtyPages[page / kDirtyBitsPerWord] >> (page % kDirtyBitsPerWord)) & 1;
}

void dbDatabase::clearDirtyPages(oid_t used)
{
    const size_t words = (size_t(used) / kIndexEntriesPerPage + kDirtyBitsPerWord) / kDirtyBitsPerWord;
    std::fill_n(dirtyPages, words, 0u);
}

bool dbDatabase::isIndexPageUnflushed(uint32_t page) const
{
    return (unflushedPages[page / kDirtyBitsPerWord] >> (page % kDirtyBitsPerWord)) & 1;
}

void dbDatabase::markUnflushedPage(uint32_t page)
{
    unflushedPages[page / kDirtyBitsPerWord] |= 1u << (page % kDirtyBitsPerWord);
}

// Pages 0 .. endPage - 1 only: a bit beyond stands for a page not written back yet.
void dbDatabase::clearUnflushedPages(uint32_t endPage)
{
    std::fill_n(unflushedPages, endPage / kDirtyBitsPerWord, 0u);
    if (endPage % kDirtyBitsPerWord != 0)
        unflushedPages[endPage / kDirtyBitsPerWord] &= ~((1u << (endPage % kDirtyBitsPerWord)) - 1);
}

void dbDatabase::keepDirtyPagesUnflushed(oid_t used)
{
    const size_t words = (size_t(used) / kIndexEntriesPerPage + kDirtyBitsPerWord) / kDirtyBitsPerWord;
    for (size_t i = 0; i < words; ++i)
        unflushedPages[i] |= dirtyPages[i];
}

void dbDatabase::markUnflushedPages(uint32_t firstPage, uint32_t endPage)
{
    for (uint32_t page = firstPage; page < endPage; ++page)
        markUnflushedPage(page);
}

// What step 2 writes back: see the top of this file. When the transaction added ids, index pages from the tail
// of the committed ids on are always in: new ids need not have marked their page.
void dbDatabase::collectCommitRanges(std::vector<dbFlushRange>& ranges)
{
    ranges.assign(writtenRanges.begin(), writtenRanges.end());
    ranges.push_back({0, kPageSize});
    const size_t indexStart = header->roots[1 - header->currentRoot].indexOffset;
    const uint32_t pages = pagesOf(workingIndexUsed);
    const uint32_t wholeCommitted =
        workingIndexUsed > committedIndexUsed ? committedIndexUsed / kIndexEntriesPerPage : pages;
    for (uint32_t page = 0; page < pages; ++page) {
        if (page < wholeCommitted) {
            const uint32_t word = page / kDirtyBitsPerWord;
            if ((dirtyPages[word] | unflushedPages[word]) == 0) {
                page = std::min((word + 1) * kDirtyBitsPerWord, wholeCommitted) - 1;
                continue;
            }
            if (!isIndexPageDirty(page) && !isIndexPageUnflushed(page))
                continue;
        }
        const size_t at = indexStart + size_t(page) * kPageSize;
        dbFlushRange& last = ranges.back();
        if (last.offset + last.length == at)
            last.length += kPageSize;
        else
            ranges.push_back({at, kPageSize});
    }
    mergeFlushRanges(ranges);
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
    writeBitmapCopies();
    releaseBitmapCopies();
    collectCommitRanges(commitRanges);
    if (int rc = file->flushRanges(commitRanges.data(), commitRanges.size())) {
        // Nothing the committed root names was written: dropping the transaction leaves the file as it was.
        rollbackFile();
        if (!cutRowLists())
            stopChanges(); // a damaged list end: nothing cut
        fatalError(5, "Failed to commit database file", rc);
    }
    // The working copy is on disk whole: nothing written so far is needed again.
    writtenRanges.clear();
    writtenRangesMergeAt = 64;
    clearUnflushedPages(pagesOf(workingIndexUsed));
    const uint32_t root = uint32_t(w);
    countCommit();
    writeThroughFile(offsetof(dbHeader, currentRoot), &root, sizeof root);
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
    // The header page was flushed with the switch: fields that keep their value are not written again, so a
    // commit that allocates no id leaves the page clean for the next one.
    setIfChanged(next.indexUsed, workingIndexUsed);
    setIfChanged(next.freeListHead, committed.freeListHead);
    const uint32_t* from = index[w];
    if (grown) {
        next.indexOffset = committed.shadowIndexOffset;
        next.indexCapacity = committed.shadowIndexCapacity;
        next.shadowIndexOffset = committed.indexOffset;
        next.shadowIndexCapacity = committed.indexCapacity;
        // Through the mapping: one large write to the file would put these pages in the page cache in large
        // blocks, and a later change of one entry would then write back a whole block.
        std::memcpy(baseAddr + next.indexOffset, from, size_t(workingIndexUsed) * sizeof(uint32_t));
        markUnflushedPages(0, pagesOf(workingIndexUsed));
    } else {
        // Only pages whose entries differ are written: an equal page is on disk as it is (this copy was
        // flushed whole when it was committed), and rewriting it would only make it dirty.
        uint32_t* to = index[c];
        const uint32_t wholePages = committedIndexUsed / kIndexEntriesPerPage;
        const uint32_t pages = pagesOf(workingIndexUsed);
        for (uint32_t page = 0; page < pages; ++page) {
            if (page < wholePages && !isIndexPageDirty(page))
                continue;
            const oid_t first = page * kIndexEntriesPerPage;
            const size_t bytes = size_t(std::min(workingIndexUsed - first, kIndexEntriesPerPage)) * sizeof(uint32_t);
            if (std::memcmp(to + first, from + first, bytes) != 0) {
                writeThroughFile(size_t(reinterpret_cast<char*>(to + first) - baseAddr), from + first, bytes);
                markUnflushedPage(page);
            }
        }
    }
    clearDirtyPages(workingIndexUsed);
    copiedBitmapPages.clear();
    lastSmallEnd = 0;
    keepRowTableChanges();
    modified = false;
    allocatedBytes = 0;
    setIndexPointers();
}

// Writes made at commit, outside any transaction's work: written to the file rather than through the mapping, a
// page costs neither a write fault now nor a write-protection of the mapping when it is written back (where
// both are slow, a commit's writes mostly went on them). At most a page at a time: a larger write may bring
// its pages into the page cache as one large block, written back whole for any later change inside it.
// Should the write fail, the mapping takes the bytes.
void dbDatabase::writeThroughFile(size_t offset, const void* data, size_t length) const
{
    if (file->write(offset, data, length) != 0)
        std::memcpy(baseAddr + offset, data, length);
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
        markUnflushedPages(0, pages);
    }
    // What the transaction wrote in the copy, and what was restored, may be on disk only in part.
    keepDirtyPagesUnflushed(std::max(workingIndexUsed, committed.indexUsed));
    // Pages past the committed ids hold only ids of this transaction; they are unused again.
    working.indexOffset = committed.shadowIndexOffset;
    working.indexCapacity = committed.shadowIndexCapacity;
    working.shadowIndexOffset = committed.indexOffset;
    working.shadowIndexCapacity = committed.indexCapacity;
    working.indexUsed = committed.indexUsed;
    working.freeListHead = committed.freeListHead;
    clearDirtyPages(std::max(workingIndexUsed, committed.indexUsed));
    undoRowTableChanges();
    // The working bitmap is gone with the index: what the scans learnt of it no longer holds.
    resetAllocator();
    setIndexPointers();
}
