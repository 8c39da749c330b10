#pragma once

#include <cstddef>
#include <cstdint>

// The data file's header, its two roots and the constants of the object index and the space bitmap.
// Stored in the data file (little-endian, as the machine stores it); never change the layouts or the values.

// A file offset. Files stay below 4 GB.
using offs_t = uint32_t;

// One copy of the object index and where the other copy lies. A root is committed when the header's
// currentRoot names it; the other one is the working root of the open transaction.
struct dbRoot
{
    offs_t indexOffset;       // this root's copy of the object index
    offs_t shadowIndexOffset; // the other copy
    uint32_t indexCapacity;   // entries of this copy
    uint32_t shadowIndexCapacity;
    uint32_t indexUsed;    // entries in use: the next new id
    uint32_t freeListHead; // first free id, 0 for none
};
static_assert(sizeof(dbRoot) == 24 && offsetof(dbRoot, indexUsed) == 16 && offsetof(dbRoot, freeListHead) == 20);

struct dbHeader
{
    uint32_t fileSize;    // equals the file's length after a clean close
    uint32_t currentRoot; // 0 or 1: the committed root. The one word whose write commits.
    uint32_t dirty;       // 1 from the first change after an open until a clean close
    uint32_t initialised; // 1 once the file has been laid out
    dbRoot roots[2];
    uint32_t versionMajor;
    uint32_t versionMinor;
};
static_assert(sizeof(dbHeader) == 72);
static_assert(offsetof(dbHeader, currentRoot) == 4 && offsetof(dbHeader, dirty) == 8 &&
              offsetof(dbHeader, initialised) == 12 && offsetof(dbHeader, roots) == 16 &&
              offsetof(dbHeader, roots) + sizeof(dbRoot) == 40 && offsetof(dbHeader, versionMajor) == 64 &&
              offsetof(dbHeader, versionMinor) == 68);

constexpr uint32_t kVersionMajor = 2;
constexpr uint32_t kVersionMinor = 86;

// Kinds of objects: the low three bits of a live index entry. Stored in the data file; never renumber.
enum dbObjectKind : uint32_t {
    dbRecordObject = 0, // sized by its own dbRecord::size
    dbPageObject = 1,   // a space bitmap page or a page of hash buckets
    dbTtreeObject = 2,
    dbTtreeNodeObject = 3,
    dbHashTableObject = 4,
    dbHashItemObject = 5,
    dbUnusedPageObject = 6, // nothing creates this kind
};

// Bytes of an object of each kind; 0 for a record, whose size is its own.
constexpr uint32_t kObjectKindSize[8] = {0, 4096, 4, 512, 12, 12, 4096, 0};

// An index entry with bit 31 set is a free id; the other bits name the next free id (0 ends the list).
constexpr uint32_t kFreeEntryFlag = 0x80000000;
constexpr uint32_t kObjectKindMask = 7;
// An entry with none of these bits names a live record.
constexpr uint32_t kLiveRecordMask = kFreeEntryFlag | kObjectKindMask;

constexpr uint32_t kPageSize = 4096;
// Files stay below 4 GB: sizes and offsets are 32-bit.
constexpr uint64_t kMaxFileSize = (uint64_t(1) << 32) - kPageSize;
constexpr uint32_t kAllocationQuantum = 16;     // objects start on multiples of 16; one bitmap bit each
constexpr uint32_t kIndexEntriesPerPage = 1024; // one bit of the dirty-page map stands for this many ids

// Reserved ids: 0 is never used, 1 is the Metatable, 2 to 8193 are the bitmap page slots.
constexpr uint32_t kMetatableId = 1;
constexpr uint32_t kFirstBitmapId = 2;
constexpr uint32_t kBitmapPageSlots = 8192;
constexpr uint32_t kFirstUserId = kFirstBitmapId + kBitmapPageSlots; // 8194

// A bitmap page has 32,768 bits, one per 16-byte quantum, and so covers 512 KB of the file.
constexpr uint32_t kBitsPerBitmapPage = kPageSize * 8;
constexpr uint32_t kBitmapPageCoverage = kBitsPerBitmapPage * kAllocationQuantum; // 524,288

// Whether a header is that of a file no database was ever laid out in, though a first layout began: not yet
// initialised, the version words written, and each root either still zero or exactly what a first layout writes
// (the two index copies side by side from the second page, nothing allocated past the reserved ids). A database
// that ever held a record has allocated past them, so a header of one whose first words were lost is not this.
bool dbIsFirstLayoutCutShort(const dbHeader& header);
