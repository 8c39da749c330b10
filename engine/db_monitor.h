#pragma once

#include "engine/db_header.h"
#include "engine/sync_posix.h"

#include <cstdint>
#include <sys/types.h>

// The state that every process which has one database open shares, in a shared block named after the data
// file. The first process to attach sets it up (dbStartupMutex); every change of a field below happens inside
// `section`, except the dirty-page and unflushed-page bits, which only the writer sets. Not stored in the data file: a
// block left by processes that all died is set up again by the next first process.
struct dbMonitor
{
    static constexpr size_t kDirtyPageWords = (size_t(1) << 32) / kIndexEntriesPerPage / 32;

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
    // Set for good by a process whose recovery, rollback or failed commit met damage it could not cut: no
    // process makes a change after it (dbDatabase::stopChanges).
    uint32_t changesRefused;
    // One bit per page of 1,024 object-index entries changed in the working index.
    uint32_t dirtyPages[kDirtyPageWords];
    // One bit per page of the working index copy written since it was last flushed (see dbDatabase).
    uint32_t unflushedPages[kDirtyPageWords];
};
