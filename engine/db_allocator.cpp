// Space allocation. One bit per 16-byte quantum of the file, in bitmap pages that are objects of their own
// (ids 2 to 8193, page k covering the file from k * 512 KB). A scan runs a byte at a time from where the last
// allocation of its class ended (whole pages and everything else keep separate positions), keeping the run of
// free bits that ends at the current byte, so a hole may span bytes and pages. The bits are set only after
// the object has been placed, and setting them may itself allocate (a bitmap page copied on write), so
// allocations in progress sit on pendingAllocations and scans step over them. A transaction's copy of a bitmap
// page gets its space like any copy, but its bytes stay in memory until commit writes them there.
#include "engine/db_database.h"
#include "engine/db_exception.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr uint32_t kBytesPerBitmapPage = kPageSize;
constexpr uint32_t kPageBitmapBytes = kPageSize / kAllocationQuantum / 8; // 32 bitmap bytes per page
constexpr uint64_t kNewPageCoverage = kBitmapPageCoverage - kPageSize;    // 520,192
constexpr size_t kPreferredPages = 4; // of a transaction's copied bitmap pages, tried before the scan

// The four per-byte tables of the scan: free bits counted up from bit 0, free bits counted down from bit 7,
// the longest run of free bits and where the lowest such run starts.
struct dbBitTables
{
    uint8_t firstHole[256];
    uint8_t lastHole[256];
    uint8_t maxHoleSize[256];
    uint8_t maxHoleOffset[256];
};

constexpr dbBitTables makeBitTables()
{
    dbBitTables t{};
    for (int b = 0; b < 256; ++b) {
        int first = 0;
        while (first < 8 && !(b & (1 << first)))
            ++first;
        int last = 0;
        while (last < 8 && !(b & (0x80 >> last)))
            ++last;
        int best = 0, bestAt = 0, run = 0;
        for (int j = 0; j < 8; ++j) {
            run = (b & (1 << j)) ? 0 : run + 1;
            if (run > best) {
                best = run;
                bestAt = j - run + 1;
            }
        }
        t.firstHole[b] = uint8_t(first);
        t.lastHole[b] = uint8_t(last);
        t.maxHoleSize[b] = uint8_t(best);
        t.maxHoleOffset[b] = uint8_t(bestAt);
    }
    return t;
}

constexpr dbBitTables kBits = makeBitTables();
static_assert(kBits.firstHole[0] == 8 && kBits.lastHole[0x01] == 7 && kBits.maxHoleSize[0x81] == 6 &&
              kBits.maxHoleOffset[0x81] == 1 && kBits.maxHoleOffset[0xE1] == 1 && kBits.maxHoleSize[0xFF] == 0);

uint64_t roundUp(uint64_t n, uint64_t to)
{
    return (n + to - 1) / to * to;
}

void setBitRange(uint8_t* bytes, uint32_t from, uint32_t count, bool used)
{
    while (count > 0) {
        const uint32_t bit = from % 8;
        const uint32_t n = std::min(count, 8 - bit);
        const uint8_t mask = uint8_t(((1u << n) - 1) << bit);
        if (used)
            bytes[from / 8] |= mask;
        else
            bytes[from / 8] &= uint8_t(~mask);
        from += n;
        count -= n;
    }
}

} // namespace

// Keeps an allocation on pendingAllocations while it is being placed, also when placing it throws.
class dbDatabase::dbPendingGuard
{
public:
    dbPendingGuard(dbDatabase& db, uint64_t pos, uint64_t size) : m_db(db)
    {
        m_db.pendingAllocations.push_back({offs_t(pos), offs_t(size)});
    }
    ~dbPendingGuard() { m_db.pendingAllocations.pop_back(); }
    dbPendingGuard(const dbPendingGuard&) = delete;
    dbPendingGuard& operator=(const dbPendingGuard&) = delete;

private:
    dbDatabase& m_db;
};

const uint8_t* dbDatabase::getBitmapPage(uint32_t pageId)
{
    if (const uint8_t* copy = bitmapCopy[pageId])
        return copy;
    return reinterpret_cast<const uint8_t*>(getObject(pageId, dbPageObject));
}

uint8_t* dbDatabase::getWritableBitmapPage(uint32_t pageId)
{
    dbAssert(pageId >= kFirstBitmapId && pageId < kFirstUserId);
    dbAssert((indexEntry(pageId) & kObjectKindMask) == dbPageObject);
    if (uint8_t* copy = bitmapCopy[pageId])
        return copy;
    // A shared page gets its copy in memory (copyObjectTo); a page new in this transaction is in the mapping.
    uint8_t* page = reinterpret_cast<uint8_t*>(getWritableObject(pageId));
    return bitmapCopy[pageId] != nullptr ? bitmapCopy[pageId] : page;
}

// Memory for the copy of bitmap page pageId, which has none yet.
uint8_t* dbDatabase::newBitmapCopy(uint32_t pageId)
{
    dbAssert(pageId >= kFirstBitmapId && pageId < kFirstUserId && bitmapCopy[pageId] == nullptr);
    if (bitmapCopyIds.size() == bitmapCopyBuffers.size())
        bitmapCopyBuffers.push_back(std::make_unique<uint8_t[]>(kPageSize));
    uint8_t* copy = bitmapCopyBuffers[bitmapCopyIds.size()].get();
    bitmapCopyIds.push_back(pageId);
    bitmapCopy[pageId] = copy;
    return copy;
}

void dbDatabase::writeBitmapCopies() const
{
    for (uint32_t pageId : bitmapCopyIds) {
        // To the file, as the commit's other writes of its own.
        writeThroughFile(workingIndex[pageId] & ~kObjectKindMask, bitmapCopy[pageId], kPageSize);
    }
}

// The copies are gone with the transaction (rollback) or are in the file (commit): pages are read from the
// mapping again. A few buffers are kept for the next transaction.
void dbDatabase::releaseBitmapCopies()
{
    for (uint32_t pageId : bitmapCopyIds)
        bitmapCopy[pageId] = nullptr;
    bitmapCopyIds.clear();
    constexpr size_t kKeptBuffers = 64;
    if (bitmapCopyBuffers.size() > kKeptBuffers)
        bitmapCopyBuffers.resize(kKeptBuffers);
}

bool dbDatabase::overlapsPending(uint64_t pos, uint64_t size) const
{
    for (const dbPendingAllocation& p : pendingAllocations) {
        if (pos < uint64_t(p.pos) + p.size && p.pos < pos + size)
            return true;
    }
    return false;
}

// Sets or clears the bits of [pos, pos + size) in working copies of the bitmap pages.
void dbDatabase::setBits(uint64_t pos, uint64_t size, bool used)
{
    uint64_t q = pos / kAllocationQuantum;
    uint64_t n = roundUp(size, kAllocationQuantum) / kAllocationQuantum;
    while (n > 0) {
        const uint64_t pageId = kFirstBitmapId + q / kBitsPerBitmapPage;
        dbAssert(pageId < kFirstUserId);
        const uint32_t bit = uint32_t(q % kBitsPerBitmapPage);
        const uint32_t count = uint32_t(std::min<uint64_t>(n, kBitsPerBitmapPage - bit));
        uint8_t* page = getWritableBitmapPage(uint32_t(pageId));
        setBitRange(page, bit, count, used);
        if (!used)
            maxHole[pageId] = INT32_MAX;
        else if (count == kBitsPerBitmapPage)
            maxHole[pageId] = 0;
        q += count;
        n -= count;
    }
}

// Scans pages firstPage..lastPage (stopping at the first empty slot) for `needed` free quanta, from byte
// firstByte of the first page. Fills `found` with the page and byte where the object ends and its start.
bool dbDatabase::scanPages(dbScanPosition& found, uint32_t firstPage, uint32_t lastPage, uint32_t firstByte,
                           uint32_t needed, bool wholePages, bool withinPage)
{
    uint64_t hole = 0; // free quanta that end where the scan stands
    for (uint32_t pageId = firstPage; pageId <= lastPage && pageId < kFirstUserId; ++pageId) {
        if (workingIndex[pageId] == kFreeEntryFlag)
            break;
        if (withinPage)
            hole = 0;
        uint32_t i = pageId == firstPage ? firstByte : 0;
        if (wholePages)
            i = uint32_t(roundUp(i, kPageBitmapBytes));
        // A page where a full scan found no hole this large cannot end one either.
        if (uint64_t(maxHole[pageId]) <= std::min<uint64_t>(needed - hole, kBitsPerBitmapPage)) {
            hole = 0;
            continue;
        }
        const bool fullScan = i == 0 && hole == 0;
        bool steppedOverPending = false;
        if (scanPage(found, pageId, i, hole, needed, wholePages, steppedOverPending))
            return true;
        const int32_t failed = int32_t(std::min<uint32_t>(needed, kBitsPerBitmapPage));
        if (fullScan && !steppedOverPending && failed < maxHole[pageId])
            maxHole[pageId] = failed;
    }
    return false;
}

// Scans page pageId from byte i on, carrying `hole` in and out. A candidate that overlaps an allocation in
// progress is stepped over (steppedOverPending is then set).
bool dbDatabase::scanPage(dbScanPosition& found, uint32_t pageId, uint32_t i, uint64_t& hole, uint32_t needed,
                          bool wholePages, bool& steppedOverPending)
{
    const uint8_t* page = getBitmapPage(pageId);
    const uint64_t pageQuantum = uint64_t(pageId - kFirstBitmapId) * kBitsPerBitmapPage;
    while (i < kBytesPerBitmapPage) {
        const uint8_t b = page[i];
        uint64_t start;
        if (wholePages) {
            // Only zero bytes from a 32-byte boundary on: the space starts on a 4,096-byte boundary.
            if (b != 0) {
                hole = 0;
                i = uint32_t(roundUp(i + 1, kPageBitmapBytes));
                continue;
            }
            hole += 8;
            if (hole < needed) {
                ++i;
                continue;
            }
            start = pageQuantum + (i + 1) * 8 - needed;
        } else if (hole + kBits.firstHole[b] >= needed) {
            start = pageQuantum + i * 8 - hole;
        } else if (kBits.maxHoleSize[b] >= needed) {
            start = pageQuantum + i * 8 + kBits.maxHoleOffset[b];
        } else {
            hole = b == 0 ? hole + 8 : kBits.lastHole[b];
            ++i;
            continue;
        }
        if (overlapsPending(start * kAllocationQuantum, uint64_t(needed) * kAllocationQuantum)) {
            steppedOverPending = true;
            hole = 0;
            i = wholePages ? uint32_t(roundUp(i + 1, kPageBitmapBytes)) : i + 1;
            continue;
        }
        found = {pageId, i, start};
        return true;
    }
    return false;
}

void dbDatabase::copyObjectTo(oid_t id, offs_t pos, size_t size)
{
    const uint32_t entry = workingEntry(id);
    const offs_t oldPos = entry & ~kObjectKindMask;
    checkObjectBounds(oldPos, size);
    if (id >= kFirstBitmapId && id < kFirstUserId)
        std::memcpy(newBitmapCopy(id), baseAddr + oldPos, kPageSize); // written to pos at commit
    else
        std::memcpy(baseAddr + pos, baseAddr + oldPos, size);
    workingEntry(id) = pos | (entry & kObjectKindMask);
    markIndexPage(id);
}

offs_t dbDatabase::allocate(size_t size, oid_t id)
{
    dbAssert(size > 0 && size < kMaxFileSize && !freeingReplacedVersions);
    setDirty();
    const uint64_t rounded = roundUp(size, kAllocationQuantum);
    const uint32_t needed = uint32_t(rounded / kAllocationQuantum);
    const bool wholePages = rounded % kPageSize == 0;
    uint32_t& scanPage = wholePages ? pageScanPage : smallScanPage;
    uint32_t& scanByte = wholePages ? pageScanByte : smallScanByte;
    const uint32_t startPage = scanPage;
    dbScanPosition found{};
    // The second pass also runs when the first began inside page 2: space freed there before the position,
    // while the position stood on another page, would otherwise be found only after the file had grown.
    const bool wrapped = startPage > kFirstBitmapId || scanByte > 0;
    // First the regions whose bitmap page this transaction copied already: space there costs no further
    // copy, where a page found elsewhere costs a copy of that region's page, which needs space of its own.
    // Before them, small space right after the transaction's last small object: its objects then share pages,
    // and each page a transaction writes after a commit costs a fault and a write-back of its own.
    bool preferred = !wholePages && freeAfterLastSmall(found, needed);
    for (size_t i = 0; i < std::min<size_t>(copiedBitmapPages.size(), kPreferredPages) && !preferred; ++i)
        preferred = scanPages(found, copiedBitmapPages[i], copiedBitmapPages[i], 0, needed, wholePages);
    // A bitmap page's copy next tries the region it lies in now: its old space is held there right after, so
    // that region's bitmap page is copied anyway, and the page keeps coming back to it commit after commit
    // instead of sending each commit's copies on to regions of their own.
    if (!preferred && id >= kFirstBitmapId && id < kFirstUserId) {
        const uint32_t home = uint32_t(kFirstBitmapId + (workingEntry(id) & ~kObjectKindMask) / kBitmapPageCoverage);
        preferred = scanPages(found, home, home, 0, needed, wholePages);
    }
    auto scan = [&](uint32_t quanta, bool withinPage) {
        return scanPages(found, startPage, kFirstUserId - 1, scanByte, quanta, wholePages, withinPage) ||
               (wrapped && scanPages(found, kFirstBitmapId, startPage, 0, quanta, wholePages, withinPage));
    };
    // A page found in a region whose bitmap page is still shared makes that bitmap page copied too: a run of
    // two pages leaves the copy room beside it, where a lone free page sends it on to another region, whose
    // bitmap page is then copied in turn.
    const bool ok = preferred || (rounded == kPageSize && scan(needed * 2, true)) || scan(needed, false);
    if (!ok) {
        const offs_t pos = allocateAtEnd(size, id);
        allocatedBytes += int64_t(rounded);
        noteWritten(pos, rounded);
        if (!wholePages)
            lastSmallEnd = pos + rounded;
        return pos;
    }
    const uint64_t pos = found.quantum * kAllocationQuantum;
    {
        dbPendingGuard pending(*this, pos, rounded);
        if (!preferred) {
            scanPage = found.page;
            scanByte = found.byte;
        }
        extend(size_t(pos + rounded));
        if (id != 0)
            copyObjectTo(id, offs_t(pos), size);
        setBits(pos, rounded, true);
    }
    allocatedBytes += int64_t(rounded);
    noteWritten(pos, rounded);
    if (!wholePages)
        lastSmallEnd = pos + rounded;
    return offs_t(pos);
}

// Whether `needed` quanta right after the transaction's last small object are free, in a region whose bitmap
// page is the transaction's own already (so marking them copies nothing) and without crossing into the next.
bool dbDatabase::freeAfterLastSmall(dbScanPosition& found, uint32_t needed)
{
    constexpr uint32_t kMostQuanta = kPageSize / kAllocationQuantum; // larger objects take the usual way
    if (lastSmallEnd == 0 || needed > kMostQuanta)
        return false;
    const uint64_t q = lastSmallEnd / kAllocationQuantum;
    const uint64_t pageId = kFirstBitmapId + q / kBitsPerBitmapPage;
    const uint32_t bit = uint32_t(q % kBitsPerBitmapPage);
    if (pageId >= kFirstUserId || bit + needed > kBitsPerBitmapPage || workingIndex[pageId] == kFreeEntryFlag ||
        isShared(uint32_t(pageId)))
        return false;
    const uint8_t* page = getBitmapPage(uint32_t(pageId));
    for (uint32_t b = bit; b < bit + needed; ++b) {
        if ((page[b / 8] >> (b % 8)) & 1)
            return false;
    }
    if (overlapsPending(lastSmallEnd, uint64_t(needed) * kAllocationQuantum))
        return false;
    found = {uint32_t(pageId), bit / 8, q};
    return true;
}

// The free quanta at the end of bitmap page pageId (for whole pages, from a 4,096-byte boundary).
uint64_t dbDatabase::trailingHole(uint32_t pageId, bool wholePages)
{
    const uint8_t* page = getBitmapPage(pageId);
    uint64_t hole = 0;
    for (int i = int(kBytesPerBitmapPage) - 1; i >= 0; --i) {
        hole += page[i] == 0 ? 8 : kBits.lastHole[page[i]];
        if (page[i] != 0)
            break;
    }
    const uint64_t quantaPerPage = kPageSize / kAllocationQuantum;
    return wholePages ? hole / quantaPerPage * quantaPerPage : hole;
}

// No hole was found: the object goes at the end of the space the bitmap covers, taking the free run at the end
// of the last page, and new bitmap pages follow it, covering the new space and themselves.
offs_t dbDatabase::allocateAtEnd(size_t size, oid_t id)
{
    const uint64_t rounded = roundUp(size, kAllocationQuantum);
    const bool wholePages = rounded % kPageSize == 0;
    uint32_t p = kFirstBitmapId;
    while (p < kFirstUserId && workingIndex[p] != kFreeEntryFlag)
        ++p;
    if (p == kFirstUserId)
        fatalError(6, nullptr, int(std::min<uint64_t>(size, INT_MAX)));
    const uint64_t coverageEnd = uint64_t(p - kFirstBitmapId) * kBitmapPageCoverage;
    uint64_t hole = trailingHole(p - 1, wholePages);
    if (hole * kAllocationQuantum >= rounded ||
        overlapsPending(coverageEnd - hole * kAllocationQuantum, hole * kAllocationQuantum))
        hole = 0;
    const uint64_t pos = coverageEnd - hole * kAllocationQuantum;
    const uint64_t rest = rounded - hole * kAllocationQuantum;

    const uint32_t slotsLeft = kFirstUserId - p;
    uint64_t pages = (std::max<uint64_t>(extensionQuantum, rounded) + kNewPageCoverage - 1) / kNewPageCoverage;
    if (pages > slotsLeft)
        pages = (rounded + kNewPageCoverage - 1) / kNewPageCoverage;
    const uint64_t pagesPos = coverageEnd + roundUp(rest, kPageSize);
    if (pages > slotsLeft || pagesPos + pages * kPageSize > kMaxFileSize)
        fatalError(6, nullptr, int(std::min<uint64_t>(size, INT_MAX)));

    dbPendingGuard pending(*this, pos, rounded);
    addBitmapPages(p, uint32_t(pages), pagesPos);
    // New pages are not shared, so marking inside them allocates nothing; only the kept hole's bits in the
    // old last page may need a copy of that page, and by then the new space is marked or pending.
    setBits(coverageEnd, rest, true);
    if (id != 0)
        copyObjectTo(id, offs_t(pos), size);
    if (hole != 0)
        setBits(pos, hole * kAllocationQuantum, true);
    uint32_t& scanPage = wholePages ? pageScanPage : smallScanPage;
    uint32_t& scanByte = wholePages ? pageScanByte : smallScanByte;
    scanPage = uint32_t(kFirstBitmapId + (pos + rounded - 1) / kBitmapPageCoverage);
    scanByte = 0;
    return offs_t(pos);
}

// Grows the file to hold `pages` new bitmap pages at pagesPos, in slots first.., marked used in themselves.
void dbDatabase::addBitmapPages(uint32_t first, uint32_t pages, uint64_t pagesPos)
{
    extend(size_t(pagesPos + uint64_t(pages) * kPageSize));
    noteWritten(pagesPos, uint64_t(pages) * kPageSize);
    for (uint32_t k = 0; k < pages; ++k) {
        const uint64_t pagePos = pagesPos + uint64_t(k) * kPageSize;
        std::memset(baseAddr + pagePos, 0, kPageSize);
        workingEntry(first + k) = offs_t(pagePos) | dbPageObject;
        markIndexPage(first + k);
        maxHole[first + k] = INT32_MAX;
    }
    setBits(pagesPos, uint64_t(pages) * kPageSize, true);
}

void dbDatabase::deallocate(offs_t pos, size_t size)
{
    dbAssert(pos != 0 && pos % kAllocationQuantum == 0 && size > 0 && uint64_t(pos) + size <= getMappedSize());
    const uint64_t rounded = roundUp(size, kAllocationQuantum);
    allocatedBytes -= int64_t(rounded);
    const uint64_t q = pos / kAllocationQuantum;
    const uint32_t pageId = uint32_t(kFirstBitmapId + q / kBitsPerBitmapPage);
    const uint32_t byte = uint32_t(q % kBitsPerBitmapPage / 8);
    const bool pageAligned = pos % kPageSize == 0 && rounded >= kPageSize;
    uint32_t& scanPage = pageAligned ? pageScanPage : smallScanPage;
    uint32_t& scanByte = pageAligned ? pageScanByte : smallScanByte;
    if (pageId == scanPage && byte < scanByte)
        scanByte = byte;
    lastSmallEnd = 0; // the next small object fills freed space first
    setBits(pos, rounded, false);
}

void dbDatabase::holdOldSpace(offs_t pos, size_t size)
{
    dbAssert(size > 0 && uint64_t(pos) + size <= getMappedSize());
    const uint64_t first = pos / kBitmapPageCoverage;
    const uint64_t last = (uint64_t(pos) + size - 1) / kBitmapPageCoverage;
    for (uint64_t k = first; k <= last; ++k)
        getWritableBitmapPage(uint32_t(kFirstBitmapId + k));
}
