// Transactions and locking between threads and processes. Each thread that uses the database has two locks of
// its own on one lock file named after the data file (dbProcessLock: open-file-description locks, dropped by
// the kernel when a process dies), so threads compete like processes:
//   - the read/write lock: readers hold it shared, the writer exclusive;
//   - the writer gate: a writer holds it exclusive while it waits for the read/write lock, and readers pass
//     through it shared before they take theirs, so a waiting writer is served before new readers.
// A reader that wants to write upgrades in place. Two upgrades at once would wait for each other for ever,
// so the second is refused with code 7; the monitor names the one that waits.
//
// No lock is ever taken by force: a process that dies releases its locks. A writer that dies mid-transaction
// leaves the monitor's writerActive set, and the next thread to take the exclusive lock (or a reader that
// finds it set) rebuilds the working state from the committed one before it works.
//
// A commit holds the exclusive lock until the root switch is on disk.
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_monitor.h"
#include "engine/db_table_descriptor.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace {

// Enters the monitor section for one scope. A previous owner that died left at most one field half changed;
// every field is one word, so the state stays usable.
class dbMonitorScope
{
public:
    explicit dbMonitorScope(dbSharedSection& section) : m_section(section) { m_section.enter(); }
    ~dbMonitorScope() { m_section.leave(); }
    dbMonitorScope(const dbMonitorScope&) = delete;
    dbMonitorScope& operator=(const dbMonitorScope&) = delete;

private:
    dbSharedSection& m_section;
};

// getpid() is a system call each time; the insert path asks on every record. A child made by fork learns its own.
pid_t s_processId = getpid();
[[maybe_unused]] const int kForkHook = pthread_atfork(nullptr, nullptr, [] { s_processId = getpid(); });

pid_t processId()
{
    return s_processId;
}

bool processIsAlive(pid_t pid)
{
    return pid == processId() || kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace

void dbDatabaseThreadContext::linkCursor(dbCursorLink* cursor)
{
    if (cursor->linked)
        return;
    cursor->prevCursor = nullptr;
    cursor->nextCursor = cursors;
    if (cursors != nullptr)
        cursors->prevCursor = cursor;
    cursors = cursor;
    cursor->linked = true;
}

void dbDatabaseThreadContext::unlinkCursor(dbCursorLink* cursor)
{
    if (!cursor->linked)
        return;
    if (cursor->prevCursor != nullptr)
        cursor->prevCursor->nextCursor = cursor->nextCursor;
    else
        cursors = cursor->nextCursor;
    if (cursor->nextCursor != nullptr)
        cursor->nextCursor->prevCursor = cursor->prevCursor;
    cursor->nextCursor = cursor->prevCursor = nullptr;
    cursor->linked = false;
}

bool dbDatabase::beginTransaction(dbLockType type)
{
    if (monitor == nullptr)
        return true; // opened by openFile alone: one thread, no locks
    dbDatabaseThreadContext* ctx = threadContext.get();
    dbAssert(ctx != nullptr);
    if (!ctx->readWriteLock.isOpen()) // a context that outlived a close
        openTransactionLocks(ctx);
    if (type == dbSharedLock) {
        if (ctx->holdsShared || ctx->holdsExclusive)
            return true;
        if (!takeShared(ctx))
            return lockRefused(ctx);
        if (!remap())
            return false;
        followOtherProcesses();
        if (writerDiedBeforeReader())
            return repairForReader(ctx);
        dbCriticalSection mapping(mappingMutex);
        setIndexPointers();
        return true;
    }
    if (ctx->holdsExclusive) {
        // Each insert and update asks again: no section for a look at two words that only a takeover by force
        // would change, and then for good.
        if (__atomic_load_n(&monitor->ownerProcess, __ATOMIC_ACQUIRE) != processId() ||
            __atomic_load_n(&monitor->ownerThread, __ATOMIC_ACQUIRE) != ctx->threadId)
            fatalError(9, "Lock is revoked by some other client");
        return true;
    }
    dbAssert(accessType == dbAllAccess || accessType == dbConcurrentUpdate);
    if (!takeExclusive(ctx))
        return lockRefused(ctx);
    if (type != dbExclusiveLockNoRemap && !remap())
        return false;
    followOtherProcesses();
    startWriting(ctx);
    return true;
}

// A lock of the transaction could not be had. A wait the user gave up refuses the action as a deadlock does. Nothing
// was written under the locks the transaction holds (a wait comes before its first write), so it ends here, and a
// give-up made for the transaction ends with it. Otherwise false, and so during an open.
bool dbDatabase::lockRefused(dbDatabaseThreadContext* ctx)
{
    if (!opened || !dbLockWaitScope::gaveUp())
        return false;
    endTransaction(ctx);
    throw dbException::waitGivenUp();
}

bool dbDatabase::takeShared(dbDatabaseThreadContext* ctx)
{
    if (!ctx->writerGate.lockShared())
        return false;
    const bool taken = ctx->readWriteLock.lockShared();
    ctx->writerGate.unlock();
    ctx->holdsShared = taken;
    return taken;
}

bool dbDatabase::writerDiedBeforeReader()
{
    if (!(accessType == dbAllAccess || accessType == dbConcurrentUpdate))
        return false; // a read-only process cannot repair; it reads the working state as it is
    dbMonitorScope scope(monitorSection);
    return monitor->writerActive != 0;
}

// The working state a dead writer left must not be read: it is rebuilt under the exclusive lock, which then
// turns into a shared one (the kernel lets no one in between).
bool dbDatabase::repairForReader(dbDatabaseThreadContext* ctx)
{
    ctx->readWriteLock.unlock();
    ctx->holdsShared = false;
    if (!takeExclusive(ctx))
        return lockRefused(ctx);
    if (!remap())
        return false;
    startWriting(ctx);
    {
        dbMonitorScope scope(monitorSection);
        monitor->writerActive = 0;
        monitor->ownerProcess = 0;
        monitor->ownerThread = 0;
    }
    ctx->readWriteLock.lockShared();
    ctx->holdsExclusive = false;
    ctx->holdsShared = true;
    return true;
}

bool dbDatabase::takeExclusive(dbDatabaseThreadContext* ctx)
{
    if (ctx->holdsShared && !ctx->readWriteLock.tryExclusive()) {
        {
            dbMonitorScope scope(monitorSection);
            if (monitor->upgradingProcess != 0 && processIsAlive(monitor->upgradingProcess))
                fatalError(7, "Deadlock is caused by upgrading shared locks to exclusive"); // the other upgrade waits
                                                                                            // for this thread's shared
                                                                                            // lock: the thread keeps it
            monitor->upgradingProcess = processId();
            monitor->upgradingThread = ctx->threadId;
        }
        // Not through the gate: a fresh writer may hold it while it waits for this thread's shared lock.
        const bool taken = ctx->readWriteLock.lockExclusive();
        dbMonitorScope scope(monitorSection);
        monitor->upgradingProcess = 0;
        monitor->upgradingThread = 0;
        if (!taken)
            return false; // the shared lock is kept
    } else if (!ctx->holdsShared) {
        if (!ctx->writerGate.lockExclusive())
            return false;
        const bool taken = ctx->readWriteLock.lockExclusive();
        ctx->writerGate.unlock();
        if (!taken)
            return false;
    }
    ctx->holdsShared = false;
    ctx->holdsExclusive = true;
    dbMonitorScope scope(monitorSection);
    monitor->ownerProcess = processId();
    monitor->ownerThread = ctx->threadId;
    return true;
}

// With the exclusive lock and the file mapped as it is now: a working state left by a dead writer is rebuilt,
// and this process's allocator forgets what it knew of a bitmap another process may have changed.
void dbDatabase::startWriting(dbDatabaseThreadContext*)
{
    bool writerDied;
    {
        dbMonitorScope scope(monitorSection);
        writerDied = monitor->writerActive != 0;
        monitor->writerActive = 1;
    }
    if (writerDied)
        recoverFromDeadWriter();
    setIndexPointers();
    resetAllocator();
}

void dbDatabase::recoverFromDeadWriter()
{
    recover();
    clearAllDirtyPages();
    resetAllocator();
    if (!cutRowLists())
        stopChanges(); // a damaged list end: nothing cut, and no change may follow it
}

void dbDatabase::stopChanges()
{
    markChangesRefused();
    throw dbException::changesRefused();
}

void dbDatabase::markChangesRefused()
{
    changesRefused = true;
    if (monitor != nullptr)
        __atomic_store_n(&monitor->changesRefused, 1u, __ATOMIC_RELEASE);
}

// The dead writer's pages of the working copy may be on disk in part: the next commit writes them back.
void dbDatabase::clearAllDirtyPages()
{
    for (size_t i = 0; i < dbMonitor::kDirtyPageWords; ++i)
        unflushedPages[i] |= dirtyPages[i];
    std::memset(dirtyPages, 0, dbMonitor::kDirtyPageWords * sizeof(uint32_t));
}

void dbDatabase::endTransaction(dbDatabaseThreadContext* ctx)
{
    dbLockWaitScope::transactionEnded();
    while (dbCursorLink* cursor = ctx->firstCursor()) {
        ctx->unlinkCursor(cursor);
        cursor->reset();
    }
    ctx->damagedLists.clear();
    if (monitor == nullptr || !(ctx->holdsShared || ctx->holdsExclusive))
        return;
    if (ctx->holdsExclusive) {
        dbMonitorScope scope(monitorSection);
        // Changes that were neither committed nor rolled back leave the mark: whoever writes next rebuilds.
        if (!modified && !switchPending)
            monitor->writerActive = 0;
        monitor->ownerProcess = 0;
        monitor->ownerThread = 0;
    }
    ctx->readWriteLock.unlock();
    ctx->holdsShared = false;
    ctx->holdsExclusive = false;
}

bool dbDatabase::remap()
{
    dbCriticalSection mapping(mappingMutex); // readers of several threads of this process may get here at once
    uint32_t generation;
    {
        dbMonitorScope scope(monitorSection);
        generation = monitor->mappingGeneration;
    }
    if (generation == mappingGeneration)
        return true;
    if (header->fileSize > getMappedSize()) {
        if (int rc = file->setSize(header->fileSize)) {
            endTransaction(threadContext.get());
            handleError(5, "Failed to reopen database file", rc);
            return false;
        }
    }
    mappingGeneration = generation;
    dbAssert(getMappedSize() >= header->fileSize);
    return true;
}

void dbDatabase::commit()
{
    if (monitor == nullptr) {
        commitFile();
        return;
    }
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx == nullptr)
        return;
    if (ctx->holdsExclusive) {
        {
            dbMonitorScope scope(monitorSection);
            if (monitor->ownerProcess != processId() || monitor->ownerThread != ctx->threadId)
                fatalError(9, "Lock is revoked by some other client");
        }
        if (modified || switchPending) {
            try {
                commitFile(); // counts the transaction (countCommit)
            } catch (...) {
                endTransaction(ctx);
                throw;
            }
        }
    }
    endTransaction(ctx);
}

// Called by the commit just before it writes the root switch: from then on the file may hold the new state,
// whatever becomes of this process or its flush, so the count moves now and every other process forgets what
// it knew of the rows' tables at its next transaction. A commit that then fails costs them only a relearning.
void dbDatabase::countCommit()
{
    if (monitor == nullptr)
        return;
    dbMonitorScope scope(monitorSection);
    monitor->transactionCount += 1;
    countOwnTransactionEnd(monitor->transactionCount - 1, monitor->transactionCount);
}

void dbDatabase::rollback()
{
    if (monitor == nullptr) {
        rollbackFile();
        if (!cutRowLists())
            stopChanges(); // a damaged list end: nothing cut
        return;
    }
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx == nullptr)
        return;
    bool cut = true;
    if (ctx->holdsExclusive && (modified || switchPending)) {
        try {
            rollbackFile();
            cut = cutRowLists();
        } catch (...) {
            endTransaction(ctx);
            throw;
        }
        // A damaged list end: the transaction is rolled back, nothing cut. Marked while the write lock is held,
        // so that no writer waiting for it, in any process, begins a change after the damage was met.
        if (!cut)
            markChangesRefused();
        dbMonitorScope scope(monitorSection);
        monitor->transactionCount += 1;
        countOwnTransactionEnd(monitor->transactionCount - 1, monitor->transactionCount);
    }
    endTransaction(ctx);
    if (!cut)
        throw dbException::changesRefused();
}

void dbDatabase::refreshCursors(oid_t id, bool removed)
{
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx == nullptr)
        return;
    for (dbCursorLink* cursor = ctx->firstCursor(); cursor != nullptr; cursor = cursor->nextCursor)
        cursor->recordChanged(id, removed);
}
