#pragma once

#include "engine/db_header.h"
#include "engine/sync_posix.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <sys/types.h>

// The first words of the monitor block: whose layout the block is in. The first process to attach writes them
// under the start-up lock; every process that joins checks them before it reads anything else, and refuses the
// open when they are not its own (another build shares the file).
//
// A build from before the stamp kept its section's mutex here. `magic` is never the lock word of such a mutex
// (a thread id, below 2^22, with the two top flags), so this build refuses that block. And `foreignGuard` lies
// where such a build reads its mutex's kind: as a kind it is invalid, so that build's first entry of the section
// fails, and ends it, before it changes anything in the block or the file.
struct dbMonitorStamp
{
    static constexpr uint32_t kMagic = 0x5A4D4F4E;
    static constexpr uint32_t kForeignGuard = 0x7F;

    uint32_t magic;
    uint32_t layoutVersion; // kMonitorLayoutVersion of the build that wrote it
    uint32_t blockSize;     // sizeof(dbMonitor) of that build
    uint32_t unused;
    uint32_t foreignGuard;
    uint32_t unused2;
};

// The state that every process which has one database open shares, in the side file "-dm" beside the data file,
// mapped shared. The first process to attach sets it up anew (dbStartupMutex); every change of a field below happens
// inside `section`, except the dirty-page and unflushed-page bits, which only the writer sets. Not stored in the data
// file: a block left by processes that all died is set up again by the next first process.
struct dbMonitor
{
    static constexpr size_t kDirtyPageWords = (size_t(1) << 32) / kIndexEntriesPerPage / 32;

    dbMonitorStamp stamp;
    dbSharedSection::Shared section;
    uint32_t users;             // opens of the database by all processes
    uint32_t transactionCount;  // commits and rollbacks; starts at 1
    uint32_t mappingGeneration; // grows with every extension of the file; starts at 1
    // Set while a writer holds the exclusive lock with a working state that is not whole (from its first
    // change until its commit or rollback). Found set by whoever takes the exclusive lock next, the writer has
    // died: the working state is rebuilt from the committed one.
    uint32_t writerActive;
    pid_t ownerProcess; // the exclusive holder, 0 when none
    uint64_t ownerThread;
    pid_t upgradingProcess; // a holder of the shared lock waiting to upgrade it, 0 when none
    uint64_t upgradingThread;
    // Set by a process whose recovery, rollback or failed commit met damage it could not cut, before it lets go
    // of the write lock: no process makes a change after it (dbDatabase::stopChanges). It lasts as long as the
    // block: until the last process that has the database open closes it, or dies.
    uint32_t changesRefused;
    // One bit per page of 1,024 object-index entries changed in the working index.
    uint32_t dirtyPages[kDirtyPageWords];
    // One bit per page of the working index copy written since it was last flushed (see dbDatabase).
    uint32_t unflushedPages[kDirtyPageWords];
};

// The bytes of the lock file "tl" (dbProcessLock) that each thread's transaction locks take.
constexpr int kReadWriteLockByte = 0; // shared for readers, exclusive for the writer
constexpr int kWriterGateByte = 1;    // a waiting writer holds it, so new readers queue behind it

// The suffixes of the shared objects' names (dbSideFileName): the start-up file, the older builds' name for it
// (dbStartupMutex), the monitor block above and the lock file.
constexpr const char kStartupObjectName[] = "st";
constexpr const char kOlderStartupObjectName[] = "in";
constexpr const char kMonitorObjectName[] = "dm";
constexpr const char kLockFileObjectName[] = "tl";
// Where this build keeps them: side files beside the data file ("Tessivar.zor-st"); the older builds kept them under
// /dev/shm, where this build keeps only its fence against them (the older start-up object and a stamped monitor).
constexpr const char kSideFilePlace[] = "-side";
// The start-up file holds the device and inode of the monitor and the lock file the first process laid out
// (dbStartupMutex::recordSharedFiles), and each attached process holds a guard byte of its own exclusively.
constexpr const char kSharedFilesRecord[] = "st-ids";

// The version of the layout above: of dbMonitorStamp, dbMonitor (the section's mutex included), the lock bytes and
// the objects' names. The stamp protects only processes that meet under the same start-up object, so its name and
// its bytes (the older builds' name included) are part of the layout too. Processes share the database only with
// their own version.
constexpr uint32_t kMonitorLayoutVersion = 4;

// A name's letters as one number (names are short).
constexpr uint64_t dbObjectNameCode(const char* name)
{
    uint64_t code = 0;
    for (; *name != '\0'; ++name)
        code = code << 8 | uint8_t(*name);
    return code;
}

// The layout's shape, as one number: every size, offset, lock byte and name the processes rely on.
constexpr uint64_t dbMonitorLayoutShape()
{
    const uint64_t parts[] = {
        sizeof(dbMonitorStamp),
        offsetof(dbMonitorStamp, magic),
        offsetof(dbMonitorStamp, layoutVersion),
        offsetof(dbMonitorStamp, blockSize),
        offsetof(dbMonitorStamp, foreignGuard),
        dbMonitorStamp::kMagic,
        dbMonitorStamp::kForeignGuard,
        sizeof(dbMonitor),
        alignof(dbMonitor),
        offsetof(dbMonitor, stamp),
        offsetof(dbMonitor, section),
        sizeof(dbSharedSection::Shared),
        offsetof(dbMonitor, users),
        offsetof(dbMonitor, transactionCount),
        offsetof(dbMonitor, mappingGeneration),
        offsetof(dbMonitor, writerActive),
        offsetof(dbMonitor, ownerProcess),
        sizeof(pid_t),
        offsetof(dbMonitor, ownerThread),
        offsetof(dbMonitor, upgradingProcess),
        offsetof(dbMonitor, upgradingThread),
        offsetof(dbMonitor, changesRefused),
        offsetof(dbMonitor, dirtyPages),
        offsetof(dbMonitor, unflushedPages),
        dbMonitor::kDirtyPageWords,
        kReadWriteLockByte,
        kWriterGateByte,
        dbStartupMutex::kStartupByte,
        dbStartupMutex::kPresenceByte,
        dbObjectNameCode(kStartupObjectName),
        dbObjectNameCode(kOlderStartupObjectName),
        dbObjectNameCode(kMonitorObjectName),
        dbObjectNameCode(kLockFileObjectName),
        uint64_t(dbStartupMutex::kFileGuardByte),
        dbObjectNameCode(kSideFilePlace),
        uint64_t(dbStartupMutex::kGuardBytes),
        dbObjectNameCode(kSharedFilesRecord),
    };
    uint64_t hash = 14695981039346656037ull; // FNV-1a over the parts
    for (const uint64_t part : parts) {
        hash ^= part;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Every layout there has been, by version, with its shape on this platform (version 1, before the stamp, had
// none). A change of the layout fails the check below until it gets a new version, added here as the last row.
struct dbMonitorLayoutRow
{
    uint32_t version;
    uint64_t shape;
};
constexpr dbMonitorLayoutRow kMonitorLayouts[] = {
    {2, 0x5111d789dec4bdc3ull}, // the names and start-up bytes counted since this row was first written
    {3, 0x62975462c36ac7f4ull}, // side files beside the data file, and the data file's guard byte
    {4, 0x2cebbcf922e55b1dull}, // the start-up file's record of the files laid out, a guard byte per process
};
static_assert(kMonitorLayouts[std::size(kMonitorLayouts) - 1].version == kMonitorLayoutVersion &&
                  kMonitorLayouts[std::size(kMonitorLayouts) - 1].shape == dbMonitorLayoutShape(),
              "the monitor's layout changed: give it a new kMonitorLayoutVersion and add a row for it");

constexpr bool dbMonitorVersionsRise()
{
    for (size_t i = 1; i < std::size(kMonitorLayouts); ++i) {
        if (kMonitorLayouts[i].version <= kMonitorLayouts[i - 1].version ||
            kMonitorLayouts[i].shape == kMonitorLayouts[i - 1].shape)
            return false;
    }
    return true;
}
static_assert(dbMonitorVersionsRise(), "each layout has a version of its own, later ones higher");

// The stamp this build writes.
inline dbMonitorStamp dbOwnMonitorStamp()
{
    return {dbMonitorStamp::kMagic,        kMonitorLayoutVersion,
            uint32_t(sizeof(dbMonitor)),   0,
            dbMonitorStamp::kForeignGuard, 0};
}

// Whether a block of `size` bytes at `block` is a monitor in this build's layout.
inline bool dbIsOwnMonitorLayout(const void* block, size_t size)
{
    if (size < sizeof(dbMonitor))
        return false;
    const auto& stamp = *static_cast<const dbMonitorStamp*>(block);
    const dbMonitorStamp own = dbOwnMonitorStamp();
    return stamp.magic == own.magic && stamp.layoutVersion == own.layoutVersion && stamp.blockSize == own.blockSize &&
           stamp.foreignGuard == own.foreignGuard;
}
