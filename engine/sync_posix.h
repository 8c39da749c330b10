#pragma once

// The engine's operating-system layer on POSIX: in-process mutexes, events and semaphores, threads and
// thread-local slots, and the cross-process objects that guard one data file between processes. Every object
// that several processes share is released by the kernel when a process dies, so a crashed till never wedges
// the database: locks are open-file-description fcntl locks and the shared mutex is a robust one.
//
// A cross-process object is a file. The database keeps its own beside the data file (dbSideFileName), so that who
// may make, replace, hold or write them is decided by the data file's folder and the data file itself, not by a
// folder every account on the machine shares. A name of one component ("/zorvo-...", dbKernelObjectName) is one
// of the older builds' shared-memory objects under /dev/shm, which this build keeps only as a fence against them.
// An object is made whole before it has a name (an unnamed file given its bits, group and ACL, then linked in; where
// the file system has no unnamed files, a named one renamed into place), and
// an existing one is opened without O_CREAT: a process killed at any point leaves no object narrower than asked
// for, and the kernel's rule against O_CREAT opens of another account's file in a sticky folder
// (fs.protected_regular) never applies.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <semaphore.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

// Waits without a time limit.
constexpr unsigned kInfiniteWait = ~0u;

// Who may open a cross-process object: read and write bits for owner, group and others (at most 0666; the owner
// always keeps its own), the group it belongs to and the access ACL (the extended attribute as the data file holds
// it; empty for none). An object this process makes is given them before it is linked in, and one it owns is given
// them again by grant, so neither the umask nor the maker's own group can narrow them.
//
// With dataFile set, the access is that data file's, and its side files get only what its writers have: a class or
// ACL entry that may not write the data file gets no bits at all (reading a side file is enough to take a lock of
// it). Such an object already there is used only when its owner may write the data file and its bits and ACL let in
// nobody else (dbObjectDistrust). One made by an account other than the data file's owner, or that could not be
// given the data file's group, carries named ACL entries for that owner and group, so that neither is locked out.
struct dbObjectAccess
{
    unsigned mode = 0600;
    gid_t group = gid_t(-1); // -1: the maker's own
    std::string acl;
    std::string dataFile;
    uid_t owner = uid_t(-1); // the data file's owner; -1: none
};
inline const dbObjectAccess kOwnerOnlyAccess{};

// The file a cross-process object lives in: name itself, or /dev/shm + name for a name of one component.
std::string dbObjectPath(const std::string& name);

// A side file of the data file at fullPath: in its folder, named after it ("Tessivar.zor-st").
std::string dbSideFileName(const std::string& fullPath, const char* suffix);

// A name for one of the older builds' shared-memory objects of the database whose data file is fullPath:
// "/zorvo-" + a hash of the path + "-" + the file's base name (letters and digits only) + "-" + suffix.
std::string dbKernelObjectName(const std::string& fullPath, const char* suffix);

// The read and write bits, group and access ACL of the file at path (kOwnerOnlyAccess when it cannot be read).
dbObjectAccess dbFileAccess(const std::string& path);

// The access the side files of a data file with access get: see dbObjectAccess (dataFile empty in the result).
dbObjectAccess dbWritersOnly(const dbObjectAccess& access);

// Why the open object fd may not serve the data file of access (access.dataFile set): EPERM when its owner may not
// write the data file, EACCES when its bits or ACL let in an account that may not, errno when it cannot be looked
// at; 0 when it may (and always when access.dataFile is empty). reason, when given, gets the cause in words.
int dbObjectDistrust(int fd, const dbObjectAccess& access, std::string* reason = nullptr);

// Who, besides the accounts that may write the data file of access, may remove or rename the entries of folder
// (and so put another file under a side file's name): empty for nobody, as where its sticky bit is set.
std::string dbFolderStrangers(const std::string& folder, const dbObjectAccess& access);

// Whether the account uid may write the file at path by its owner, group, bits and access ACL (root may); for a
// missing file, whether it may write the folder it would be made in.
bool dbAccountMayWrite(uid_t uid, const std::string& path);

// The account's name as the name service gives it (raw bytes), or "uid N" where it has none.
std::string dbAccountName(uid_t uid);

// The open(2) through which every cross-process object and the data file are opened. A test may put another in
// (the rules of another machine's kernel); nullptr puts back the system's. Returns the one it replaces.
using dbOpenCall = int (*)(const char* path, int flags, mode_t mode);
dbOpenCall dbSetOpenCall(dbOpenCall call);
int dbOpenPath(const char* path, int flags, mode_t mode = 0);

// The path of the last cross-process object of the calling thread whose call failed: the object, or the folder
// when it could not be made there. For the message that names what the user must mend.
std::string& dbLastObjectFailure();

// Reports a failed wait or slot allocation, naming the condition, and ends the program.
[[noreturn]] void dbFatal(const char* condition, const char* unit = "sync_posix");

class dbMutex
{
public:
    dbMutex();
    ~dbMutex();
    dbMutex(const dbMutex&) = delete;
    dbMutex& operator=(const dbMutex&) = delete;

    // Do nothing while the mutex is not initialised (before construction ends or after destruction).
    void lock();
    void unlock();
    pthread_mutex_t* native() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex;
    bool m_initialised;
};

class dbCriticalSection
{
public:
    explicit dbCriticalSection(dbMutex& m) : m_mutex(m) { m_mutex.lock(); }
    ~dbCriticalSection() { m_mutex.unlock(); }
    dbCriticalSection(const dbCriticalSection&) = delete;
    dbCriticalSection& operator=(const dbCriticalSection&) = delete;

private:
    dbMutex& m_mutex;
};

// An unnamed event with manual reset. Its state is guarded by the mutex its users pass to wait:
// REQUIRES: the caller holds that mutex for wait, signal and reset.
class dbPrivateEvent
{
public:
    dbPrivateEvent() = default;
    ~dbPrivateEvent() { close(); }
    dbPrivateEvent(const dbPrivateEvent&) = delete;
    dbPrivateEvent& operator=(const dbPrivateEvent&) = delete;

    bool open(bool initiallySignalled = false);
    // Releases the mutex while it waits, without a time limit, and holds it again on return.
    void wait(dbMutex& mutex);
    void signal();
    void reset();
    void close();

private:
    pthread_cond_t m_cond;
    bool m_open = false;
    bool m_signalled = false;
};

// An unnamed counting semaphore (at most 1,000,000 units) guarded like dbPrivateEvent.
class dbPrivateSemaphore
{
public:
    static constexpr unsigned kMaxCount = 1000000;

    dbPrivateSemaphore() = default;
    ~dbPrivateSemaphore() { close(); }
    dbPrivateSemaphore(const dbPrivateSemaphore&) = delete;
    dbPrivateSemaphore& operator=(const dbPrivateSemaphore&) = delete;

    bool open(unsigned initialCount = 0);
    void wait(dbMutex& mutex);
    // Adds count units (count 0 wakes nobody).
    void signal(unsigned count = 1);
    void close();
    unsigned count() const { return m_count; }

private:
    pthread_cond_t m_cond;
    bool m_open = false;
    unsigned m_count = 0;
};

class dbThread
{
public:
    using Routine = void (*)(void*);

    dbThread() = default;
    ~dbThread();
    dbThread(const dbThread&) = delete;
    dbThread& operator=(const dbThread&) = delete;

    // Starts routine(argument) at once on a new thread. Returns false when the system has no thread to give.
    bool create(Routine routine, void* argument);
    // Waits for the thread's end without a time limit.
    void join();

    static uint64_t currentThreadId();

private:
    pthread_t m_thread{};
    bool m_started = false;
};

// One thread-local slot holding a T* per thread; T is not owned.
template <class T> class dbThreadContext
{
public:
    dbThreadContext()
    {
        if (pthread_key_create(&m_key, nullptr) != 0)
            dbFatal("index != TLS_OUT_OF_INDEXES");
    }
    ~dbThreadContext() { pthread_key_delete(m_key); }
    dbThreadContext(const dbThreadContext&) = delete;
    dbThreadContext& operator=(const dbThreadContext&) = delete;

    T* get() const { return static_cast<T*>(pthread_getspecific(m_key)); }
    void set(T* value) { pthread_setspecific(m_key, value); }

private:
    pthread_key_t m_key;
};

class dbThreadPool;

// One reusable worker of a dbThreadPool.
class dbPooledThread
{
public:
    dbThreadPool* pool() const { return m_pool; }

private:
    friend class dbThreadPool;
    explicit dbPooledThread(dbThreadPool* pool);
    static void body(void* self);

    dbThread m_thread;
    dbThreadPool* m_pool;
    dbPooledThread* m_nextFree = nullptr;
    dbThread::Routine m_routine = nullptr;
    void* m_argument = nullptr;
    bool m_running = true;
    dbPrivateSemaphore m_startSem;
    dbPrivateSemaphore m_readySem;
};

// Reusable worker threads: create hands a routine to a free worker (or a new one), join waits for it.
class dbThreadPool
{
public:
    dbThreadPool() = default;
    ~dbThreadPool();
    dbThreadPool(const dbThreadPool&) = delete;
    dbThreadPool& operator=(const dbThreadPool&) = delete;

    // The returned worker is owned by the pool; hand it back with join.
    dbPooledThread* create(dbThread::Routine routine, void* argument);
    void join(dbPooledThread* thread);
    void destroy();

private:
    friend class dbPooledThread;
    dbPooledThread* m_freeThreads = nullptr;
    dbMutex m_mutex;
};

// Up to `capacity` 16-bit entries that read 0 until written, in anonymous memory reserved at the first grow but
// not committed: only the pages touched are ever given, so a table over every object id costs what its used
// part costs, and making it writes nothing. The entries never move, so a thread may read them while another
// grows the table. Not copyable; one thread at a time grows or clears it.
class dbLazyTable
{
public:
    explicit dbLazyTable(size_t capacity) : m_capacity(capacity) {}
    ~dbLazyTable();
    dbLazyTable(const dbLazyTable&) = delete;
    dbLazyTable& operator=(const dbLazyTable&) = delete;

    // At least n entries; the new ones read 0. Throws std::bad_alloc beyond the capacity or when the system
    // refuses the reservation.
    void grow(size_t n);
    // No entries; the pages go back to the system, the reservation stays.
    void clear();
    // Asks the system for the pages of entries [begin, end) in one call, before they are written: a page first
    // touched alone costs a fault of its own. Only a hint; end is at most the capacity.
    void populate(size_t begin, size_t end);
    size_t size() const { return __atomic_load_n(&m_size, __ATOMIC_ACQUIRE); }
    uint16_t& operator[](size_t i) { return m_entries[i]; }
    const uint16_t& operator[](size_t i) const { return m_entries[i]; }

private:
    uint16_t* m_entries = nullptr;
    size_t m_size = 0; // entries asked for
    size_t m_capacity;
};

// A block of memory shared by every process that maps the same object (dbObjectPath): a file mapped shared.
class dbSharedBlock
{
public:
    dbSharedBlock() = default;
    ~dbSharedBlock() { close(); }
    dbSharedBlock(const dbSharedBlock&) = delete;
    dbSharedBlock& operator=(const dbSharedBlock&) = delete;

    // Opens the block another process made, growing it to size when shorter, or makes it zero-filled. access: see
    // kOwnerOnlyAccess. False with errno (and dbLastObjectFailure) when it can be neither opened nor made.
    bool create(const std::string& name, size_t size, dbObjectAccess access = kOwnerOnlyAccess);
    // Puts a new zero-filled block of size in place of whatever the name held, so that nothing another process
    // left is adopted; where the name cannot be replaced (the folder is not this account's to write) the block
    // under it is opened as create does and the caller clears it (created() false).
    bool layOutAnew(const std::string& name, size_t size, dbObjectAccess access);
    // Opens the block under name as it is, for a first process to clear and use again: only when it is the file
    // fileId, size bytes long, and may serve the data file of access as it stands (dbObjectDistrust), never when an
    // account was let in that may not write the data file now. It is given access where this account may, and its
    // blocks again (a hole made since would end a store with a signal on a full disk). False, with nothing kept,
    // otherwise: the caller lays it out anew.
    bool keep(const std::string& name, size_t size, const dbObjectAccess& access, std::pair<dev_t, ino_t> fileId);
    // Opens the block another process made, as it is: never makes, grows or changes it. False with errno when
    // there is none or it cannot be opened.
    bool attach(const std::string& name);
    void* get() const { return m_address; }
    // The bytes mapped: those asked for by create, the block's own size after attach.
    size_t size() const { return m_size; }
    // True when this create or layOutAnew made the block (no process had it).
    bool created() const { return m_created; }
    // The mapped file's device and inode, 0 and 0 when closed.
    std::pair<dev_t, ino_t> fileId() const { return m_fileId; }
    void close();
    // Removes the name; processes that have the block keep it.
    static void unlink(const std::string& name);
    // Gives the object under name the access asked for, when this process owns it or is root (see dbObjectAccess).
    static void grant(const std::string& name, dbObjectAccess access);

private:
    bool map(int fd, size_t size);
    void* m_address = nullptr;
    size_t m_size = 0;
    std::pair<dev_t, ino_t> m_fileId{0, 0};
    bool m_created = false;
};

// A mutex that lives in shared memory and serialises processes. When its owner dies, the next enter takes it
// and reports so, since the state it guards may be half changed.
class dbSharedSection
{
public:
    struct Shared
    {
        pthread_mutex_t mutex;
    };

    // Sets up the mutex in `shared` (which must lie in shared memory); one process does it, before the others open.
    bool create(Shared* shared);
    bool open(Shared* shared);
    // Returns true when the previous owner died holding the section.
    bool enter();
    void leave();
    void close() { m_shared = nullptr; }

private:
    Shared* m_shared = nullptr;
};

// A named counting semaphore shared between processes (at most 1,000,000 units).
class dbNamedSemaphore
{
public:
    dbNamedSemaphore() = default;
    ~dbNamedSemaphore() { close(); }
    dbNamedSemaphore(const dbNamedSemaphore&) = delete;
    dbNamedSemaphore& operator=(const dbNamedSemaphore&) = delete;

    // Opens the semaphore another process made, or makes it with the initial count.
    bool create(const std::string& name, unsigned initialCount);
    // True when a unit was taken, false on time-out.
    bool wait(unsigned milliseconds = kInfiniteWait);
    void signal(unsigned count = 1);
    // Takes units until none is left.
    void drain();
    void close();
    static void unlink(const std::string& name);

private:
    sem_t* m_sem = nullptr;
};

// A named event with manual reset shared between processes. It lives in shared memory under its name and is
// guarded by a robust mutex, so a process that dies while signalling leaves it usable.
class dbNamedEvent
{
public:
    dbNamedEvent() = default;
    ~dbNamedEvent() { close(); }
    dbNamedEvent(const dbNamedEvent&) = delete;
    dbNamedEvent& operator=(const dbNamedEvent&) = delete;

    bool create(const std::string& name, bool initiallySignalled);
    // True when signalled, false on time-out.
    bool wait(unsigned milliseconds = kInfiniteWait);
    void signal();
    void reset();
    void close();

private:
    struct State;
    void lock();
    dbSharedBlock m_block;
    State* m_state = nullptr;
};

// What a thread does while another holds a lock it waits for without a time limit. While a dbLockWaitScope lives
// on the thread, such a wait (dbProcessLock's) tries the lock again after pauses of up to 20 ms and asks the observer
// between tries instead of sleeping in the kernel; once the observer says no, the wait gives up and its lock call
// returns false. The waits of other threads, and waits with a time limit, are not affected.
class dbLockWaitObserver
{
public:
    virtual ~dbLockWaitObserver() = default;
    // The lock has been held by another for `waited` so far; false gives the wait up.
    virtual bool keepWaiting(std::chrono::milliseconds waited) = 0;
    // The wait keepWaiting was asked about has ended: the lock was taken, or the wait given up.
    virtual void waitEnded() = 0;
};

// Installs observer for the calling thread's waits for the scope of this object; scopes nest. Not owned.
// Once a wait under the scope is given up, every later lock call of the thread under it fails at once, timed or
// not (unlocking still works): for the rest of the scope, or, for a scope made for transactions, until the
// thread's transaction ends (transactionEnded), or the call that waited outside one (the start-up lock) returns.
class dbLockWaitScope
{
public:
    enum class GiveUp {
        forTheScope,
        forTheTransaction,
    };

    explicit dbLockWaitScope(dbLockWaitObserver& observer, GiveUp giveUp = GiveUp::forTheScope);
    ~dbLockWaitScope();
    dbLockWaitScope(const dbLockWaitScope&) = delete;
    dbLockWaitScope& operator=(const dbLockWaitScope&) = delete;

    // True when a wait of the calling thread under its innermost scope was given up.
    static bool gaveUp();
    // The calling thread's transaction has ended (committed, rolled back, or never begun): under a scope made
    // for transactions, the next lock call may wait again.
    static void transactionEnded();

private:
    friend class dbProcessLock;
    dbLockWaitObserver& m_observer;
    dbLockWaitScope* m_previous;
    GiveUp m_giveUp;
    bool m_gaveUp = false;
};

// A shared or exclusive lock between processes (and between objects inside one process: each object has its
// own open file description). The kernel drops it when its process dies. A lock object belongs to the process
// that opened it: a child made by fork must open its own.
class dbProcessLock
{
public:
    dbProcessLock() = default;
    ~dbProcessLock() { close(); }
    dbProcessLock(const dbProcessLock&) = delete;
    dbProcessLock& operator=(const dbProcessLock&) = delete;

    // name: see dbObjectPath; byte: which lock of that name (one name can carry several locks); access: see
    // kOwnerOnlyAccess. Opens the object, or makes it when there is none. False with errno (and
    // dbLastObjectFailure) when it can be neither opened nor made.
    bool open(const std::string& name, off_t byte = 0, dbObjectAccess access = kOwnerOnlyAccess);
    // Opens the object only when it is there, never makes it.
    bool openExisting(const std::string& name, off_t byte = 0);
    // Opens the object only when it is there, for reading alone where this account may not write it (only shared
    // locks can be taken then).
    bool openReadable(const std::string& name, off_t byte = 0);
    // Whether another open file description holds any lock of this byte (this one's own aside); never waits.
    bool othersHold() const;
    // Takes the exclusive lock of the first free byte of count bytes from first, without waiting, and keeps it as
    // this lock's byte. False when none is free.
    bool lockFreeByte(off_t first, unsigned count);
    // Whether another open file description holds a lock of any byte of length bytes from first; with exclusiveOnly,
    // shared locks (which an account that may only read can take) do not count. Never waits.
    bool othersHoldIn(off_t first, off_t length, bool exclusiveOnly) const;
    // Puts a new empty object with access in place of whatever the name held, so that no lock another program
    // holds on the old one counts; where the name cannot be replaced (the folder is not this account's to
    // write) the one in place is used, or made. The lock stays open on it, unlocked. False with errno and
    // dbLastObjectFailure. made, when given: whether a new one was made.
    bool layOutAnew(const std::string& name, dbObjectAccess access, bool* made = nullptr);
    // Opens the object under name for a first process to use again, as dbSharedBlock::keep does, and only when no
    // open file description holds a lock of it: nobody is attached, so a lock is a stranger's. False, with nothing
    // kept, otherwise.
    bool keep(const std::string& name, const dbObjectAccess& access, std::pair<dev_t, ino_t> fileId);
    // Gives the open object access (see dbObjectAccess) when this account owns it, or is root: the data file's
    // bits may have changed since it was made.
    void grantIfOwned(const dbObjectAccess& access);
    // True while the name still names the file this lock was opened on (it was neither removed nor replaced).
    bool stillNamed(const std::string& name) const;
    // Removes the name when it still names this lock's file, this account owns it, and no other open of it is left
    // in any process (see the .cpp for an open that races the removal). False, the name as it was, otherwise.
    bool removeIfOnlyOpener(const std::string& name);
    // The open file's device and inode, 0 and 0 when closed.
    std::pair<dev_t, ino_t> fileId() const;
    // Writes size bytes at the file's start, or reads them. False with errno (a short read: ENODATA).
    bool store(const void* bytes, size_t size);
    bool load(void* bytes, size_t size) const;
    // True when held, false on time-out (or a wait given up, see dbLockWaitScope). Asking for the exclusive lock
    // while holding the shared one upgrades it; the shared lock is kept while the upgrade waits and after it
    // times out.
    bool lockShared(unsigned milliseconds = kInfiniteWait);
    bool lockExclusive(unsigned milliseconds = kInfiniteWait);
    // Without waiting: true when no other holder has any lock of this name and byte.
    bool tryExclusive() { return lockExclusive(0); }
    void unlock();
    void close();
    bool isOpen() const { return m_fd >= 0; }

private:
    bool setLock(short type, unsigned milliseconds);
    bool openAs(const std::string& name, off_t byte, int access);
    int m_fd = -1;
    off_t m_byte = 0;
};

// Tells the first process to open a database that it must set up the shared state; every other process waits
// until that is done. "First" means: no other process has the database open now, so shared state left behind
// by processes that died is laid out anew. The object is a side file of the data file with two bytes: starts take
// the first exclusively, attached processes hold the second. A start that has taken the start-up byte checks
// that the name still names the file it locked (another start may have put a new one in place of one it could not
// open, or someone removed it) and starts again on the new one when not. And since a program attached through a
// file that is no longer named holds presence on nothing a new start can see, every attached process also holds
// an exclusive lock of a byte of its own of the data file (from kFileGuardByte), which only an account that may
// write the data file can take; a first process takes its own, then looks for any other's: a start that would be
// first beside a live program is refused (inUse) instead. Shared locks there, which an account that may only read
// the data file can take, count for nothing.
//
// Builds from before the layout stamp (db_monitor.h) knew only an older shared-memory object under /dev/shm for
// this, with the same two bytes: a start takes the start-up byte, then sets up when the presence byte is free and
// joins otherwise; the last build before the side files held that object's bytes beside its own. This build holds
// them too, as a fence: the older start-up byte whenever it holds its own, and the older presence byte while
// attached; the last user is the last of both kinds. So an older start waits at its start-up byte while nobody has
// set the state up, and then finds presence free (it sets up alone) or meets a block stamped by this build (and
// stops); and a start of this build that finds an older process attached is refused as another version. Only an
// older object that an account which may write the data file made is trusted so: one made by any other account is
// held only where it is free at once, never waited for, and never makes a start "another version". The last user
// removes the older objects it made where no other process has them open (removeOlderObjects), and a start checks
// under the start-up lock that the older name still names what it holds.
class dbStartupMutex
{
public:
    enum Result { failed = 0, ready = 1, mustInitialize = 2, otherVersion = 3, otherAccount = 4, inUse = 5 };
    // The bytes of both objects: start-ups take the first exclusively, attached processes hold the second.
    static constexpr int kStartupByte = 0;
    static constexpr int kPresenceByte = 1;
    // The data file's bytes of which each attached process holds one exclusively (far beyond any data: they lock
    // nothing written): kGuardBytes from kFileGuardByte.
    static constexpr off_t kFileGuardByte = off_t(1) << 60;
    static constexpr off_t kGuardBytes = off_t(1) << 31;
    // The bits the older object is made with when no access is given: it holds no data.
    static constexpr unsigned kAccessMode = 0666;

    dbStartupMutex() = default;
    ~dbStartupMutex() { close(); }
    dbStartupMutex(const dbStartupMutex&) = delete;
    dbStartupMutex& operator=(const dbStartupMutex&) = delete;

    // After mustInitialize the caller holds the start-up lock until done(). Failed (errno and dbLastObjectFailure
    // set) when an object cannot be opened or made, or a wait was given up (dbLockWaitScope); otherVersion when a
    // process of an older build has the database open (olderName: that build's name for this object; empty for
    // none); otherAccount when the older object is one that an account which may write the data file made and this
    // one may not open; inUse when a program is attached to the data file through a start-up file that is no
    // longer in place. access: what the objects are made with (see dbObjectAccess). dataFile: the data file's
    // path, for its guard byte and for judging who made the older object (empty: neither).
    Result initialize(const std::string& name, const std::string& olderName = {},
                      const dbObjectAccess& access = {kAccessMode, gid_t(-1), {}, {}, uid_t(-1)},
                      const std::string& dataFile = {});
    void done();
    // The first process keeps the device and inode of the monitor and the lock file it laid out in the start-up
    // file, and a joiner checks its own against them: another file put under either name is never joined. REQUIRES
    // the start-up lock. recordSharedFiles: false with errno when they cannot be written.
    using FileId = std::pair<dev_t, ino_t>;
    enum class Shared { asLaidOut, monitorReplaced, lockFileReplaced };
    // whole: both were made new or kept (not used as they were found), for the data file dataFile (0 and 0: none yet).
    bool recordSharedFiles(const FileId& monitor, const FileId& lockFile, bool whole = false,
                           const FileId& dataFile = {0, 0});
    Shared sharedFilesAre(const FileId& monitor, const FileId& lockFile) const;
    // The data file this first process made after it laid the files out whole, named in the record once the files
    // are known to let in only its writers. False with errno when it cannot be written. REQUIRES the start-up lock.
    bool recordMadeDataFile(const FileId& dataFile);
    // The monitor and the lock file a first process recorded as made or kept whole for the data file dataFile (its
    // device and inode), for the next first process to keep. False when none was: a data file restored or replaced
    // since, or files used as they were found. REQUIRES the start-up lock.
    bool laidOutFor(const FileId& dataFile, FileId& monitor, FileId& lockFile) const;
    // Takes the start-up lock (its own byte, then the older name's) again once attached, so that every other
    // process's start waits, and lets it go. False when the wait was given up (dbLockWaitScope).
    bool hold();
    void release();
    // Takes a guard byte of the data file again: for a data file that the open has just made, or put in place
    // under the start-up lock. False when another program holds one. True when there is no such file.
    bool guardDataFile(const std::string& dataFile);
    // Ends this process's attachment; the next process to start after the last one has closed must initialise.
    void close();
    // True when no other process holds the database open (the caller's own attachment aside), of this build or,
    // by the trusted older object, of an older one.
    bool isLastUser();
    // At the last close (REQUIRES the start-up lock and isLastUser()): removes the older builds' objects that this
    // account made, where no process of an older build is attached: first the fence (the older monitor's name),
    // then the older start-up object, unless another process has it open (an older start on its way in). Another
    // account's are left. Ends this process's hold of the older presence; close() ends the rest.
    void removeOlderObjects(const std::string& fence);
    // True between a successful initialize and close.
    bool isAttached() const { return m_presence.isOpen(); }

private:
    Result start(const std::string& name, const std::string& olderName, const dbObjectAccess& access,
                 const std::string& dataFile);
    Result openOlder(const std::string& olderName, const dbObjectAccess& access, const std::string& dataFile);
    // Holds a guard byte of this process's own; for a first start, false when another program holds one.
    bool takeGuard(const std::string& dataFile, bool first);
    // Whether the data file is there and nobody holds its guard byte: presence held now is no program's.
    static bool presenceOfNoProgram(const std::string& dataFile);
    dbProcessLock m_startup;
    dbProcessLock m_presence;
    dbProcessLock m_olderStartup; // open only when an older name was given and its object could be opened
    dbProcessLock m_olderPresence;
    dbProcessLock m_fileGuard; // open only when a data file was given and is there
    std::string m_olderName;
    bool m_olderTrusted = false;
};
