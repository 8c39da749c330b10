#include "engine/sync_posix.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

timespec deadlineAfter(unsigned milliseconds)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += milliseconds / 1000;
    ts.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

void initSharedCond(pthread_cond_t* cond)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

void initRobustMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

// Locks a robust mutex; returns true when the previous owner died holding it (the mutex is made usable again).
bool lockRobust(pthread_mutex_t* mutex)
{
    int rc = pthread_mutex_lock(mutex);
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(mutex);
        return true;
    }
    if (rc != 0)
        dbFatal("rc == WAIT_OBJECT_0");
    return false;
}

} // namespace

std::string dbKernelObjectName(const std::string& fullPath, const char* suffix)
{
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : fullPath) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    std::string base = fullPath.substr(fullPath.find_last_of('/') + 1);
    std::string clean;
    for (char c : base) {
        if (clean.size() < 40 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            clean += c;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("/zorvo-") + hex + "-" + clean + "-" + suffix;
}

void dbFatal(const char* condition, const char* unit)
{
    std::fprintf(stderr, "Assertion failed: %s, unit %s\n", condition, unit);
    std::abort();
}

// --- in-process objects ---

dbMutex::dbMutex() : m_initialised(true)
{
    pthread_mutex_init(&m_mutex, nullptr);
}

dbMutex::~dbMutex()
{
    m_initialised = false;
    pthread_mutex_destroy(&m_mutex);
}

void dbMutex::lock()
{
    if (m_initialised)
        pthread_mutex_lock(&m_mutex);
}

void dbMutex::unlock()
{
    if (m_initialised)
        pthread_mutex_unlock(&m_mutex);
}

bool dbPrivateEvent::open(bool initiallySignalled)
{
    if (!m_open)
        m_open = pthread_cond_init(&m_cond, nullptr) == 0;
    m_signalled = initiallySignalled;
    return m_open;
}

void dbPrivateEvent::wait(dbMutex& mutex)
{
    while (!m_signalled) {
        if (pthread_cond_wait(&m_cond, mutex.native()) != 0)
            dbFatal("rc == WAIT_OBJECT_0");
    }
}

void dbPrivateEvent::signal()
{
    m_signalled = true;
    pthread_cond_broadcast(&m_cond);
}

void dbPrivateEvent::reset()
{
    m_signalled = false;
}

void dbPrivateEvent::close()
{
    if (m_open) {
        pthread_cond_destroy(&m_cond);
        m_open = false;
    }
}

bool dbPrivateSemaphore::open(unsigned initialCount)
{
    if (!m_open)
        m_open = pthread_cond_init(&m_cond, nullptr) == 0;
    m_count = initialCount;
    return m_open;
}

void dbPrivateSemaphore::wait(dbMutex& mutex)
{
    while (m_count == 0) {
        if (pthread_cond_wait(&m_cond, mutex.native()) != 0)
            dbFatal("rc == WAIT_OBJECT_0 || rc == WAIT_TIMEOUT");
    }
    m_count -= 1;
}

void dbPrivateSemaphore::signal(unsigned count)
{
    if (count == 0)
        return;
    m_count = m_count + count > kMaxCount ? kMaxCount : m_count + count;
    pthread_cond_broadcast(&m_cond);
}

void dbPrivateSemaphore::close()
{
    if (m_open) {
        pthread_cond_destroy(&m_cond);
        m_open = false;
    }
}

namespace {
struct dbThreadStart
{
    dbThread::Routine routine;
    void* argument;
};

void* runThread(void* p)
{
    dbThreadStart start = *static_cast<dbThreadStart*>(p);
    delete static_cast<dbThreadStart*>(p);
    start.routine(start.argument);
    return nullptr;
}
} // namespace

dbThread::~dbThread()
{
    if (m_started)
        pthread_detach(m_thread);
}

bool dbThread::create(Routine routine, void* argument)
{
    auto* start = new dbThreadStart{routine, argument};
    if (pthread_create(&m_thread, nullptr, runThread, start) != 0) {
        delete start;
        return false;
    }
    m_started = true;
    return true;
}

void dbThread::join()
{
    if (m_started) {
        pthread_join(m_thread, nullptr);
        m_started = false;
    }
}

uint64_t dbThread::currentThreadId()
{
    return uint64_t(syscall(SYS_gettid));
}

// --- lazily given memory ---

dbLazyTable::~dbLazyTable()
{
    if (m_entries != nullptr)
        munmap(m_entries, m_capacity * sizeof(uint16_t));
}

void dbLazyTable::grow(size_t n)
{
    if (n <= m_size)
        return;
    if (n > m_capacity)
        throw std::bad_alloc();
    if (m_entries == nullptr) {
        void* p = mmap(nullptr, m_capacity * sizeof(uint16_t), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        m_entries = static_cast<uint16_t*>(p);
    }
    __atomic_store_n(&m_size, n, __ATOMIC_RELEASE);
}

void dbLazyTable::clear()
{
    if (m_entries != nullptr && m_size != 0) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // Private anonymous pages dropped read as zeros again.
        madvise(m_entries, (m_size * sizeof(uint16_t) + page - 1) / page * page, MADV_DONTNEED);
    }
    __atomic_store_n(&m_size, size_t(0), __ATOMIC_RELEASE);
}

void dbLazyTable::populate(size_t begin, size_t end)
{
    if (m_entries == nullptr || begin >= end)
        return;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(m_entries + begin) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(m_entries + end) + page - 1) / page * page;
    // Where the system cannot, each page is given at its first touch instead.
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// --- thread pool ---

dbPooledThread::dbPooledThread(dbThreadPool* pool) : m_pool(pool)
{
    m_startSem.open(0);
    m_readySem.open(0);
}

void dbPooledThread::body(void* self)
{
    auto* t = static_cast<dbPooledThread*>(self);
    dbCriticalSection cs(t->m_pool->m_mutex);
    for (;;) {
        t->m_startSem.wait(t->m_pool->m_mutex);
        if (!t->m_running) {
            t->m_readySem.signal();
            return;
        }
        t->m_pool->m_mutex.unlock();
        t->m_routine(t->m_argument);
        t->m_pool->m_mutex.lock();
        t->m_readySem.signal();
    }
}

dbPooledThread* dbThreadPool::create(dbThread::Routine routine, void* argument)
{
    dbCriticalSection cs(m_mutex);
    dbPooledThread* t = m_freeThreads;
    if (t == nullptr) {
        t = new dbPooledThread(this);
        if (!t->m_thread.create(&dbPooledThread::body, t))
            dbFatal("thread created");
    } else {
        m_freeThreads = t->m_nextFree;
    }
    t->m_nextFree = nullptr;
    t->m_routine = routine;
    t->m_argument = argument;
    t->m_startSem.signal();
    return t;
}

void dbThreadPool::join(dbPooledThread* thread)
{
    dbCriticalSection cs(m_mutex);
    thread->m_readySem.wait(m_mutex);
    thread->m_nextFree = m_freeThreads;
    m_freeThreads = thread;
}

void dbThreadPool::destroy()
{
    dbCriticalSection cs(m_mutex);
    while (dbPooledThread* t = m_freeThreads) {
        m_freeThreads = t->m_nextFree;
        t->m_running = false;
        t->m_startSem.signal();
        t->m_readySem.wait(m_mutex);
        m_mutex.unlock();
        t->m_thread.join();
        m_mutex.lock();
        delete t;
    }
}

dbThreadPool::~dbThreadPool()
{
    destroy();
}

// --- cross-process objects ---

namespace {

// Gives an object this process made or owns the bits and group asked for, whatever the umask and the maker's own
// group would give. On another account's object it fails, which changes nothing: that account gave it its own.
void grantAccess(int fd, dbObjectAccess access)
{
    (void)fchmod(fd, mode_t((access.mode & 0666) | 0600));
    if (access.group != gid_t(-1))
        (void)fchown(fd, uid_t(-1), access.group);
}

// shm_open for reading and writing (flags: O_CREAT and O_EXCL as asked). An object this account owns but left
// without its own read and write bits (an earlier build gave it those of a read-only data file) is given them back
// first: only another account's object is refused.
int openShared(const std::string& name, int flags, mode_t mode)
{
    const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC | flags, mode);
    if (fd >= 0 || errno != EACCES)
        return fd;
    const int readOnly = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    struct stat st;
    const bool mended = readOnly >= 0 && fstat(readOnly, &st) == 0 && st.st_uid == geteuid() &&
                        fchmod(readOnly, (st.st_mode & 0666) | 0600) == 0;
    if (readOnly >= 0)
        ::close(readOnly);
    if (!mended) {
        errno = EACCES;
        return -1;
    }
    return shm_open(name.c_str(), O_RDWR | O_CLOEXEC | flags, mode);
}

} // namespace

bool dbKernelObjectRefused(const std::string& name)
{
    const int fd = openShared(name, 0, 0);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EACCES || errno == EPERM;
}

bool dbSharedBlock::create(const std::string& name, size_t size, dbObjectAccess access)
{
    close();
    m_created = true;
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(access.mode & 0666));
    if (fd < 0 && errno == EEXIST) {
        m_created = false;
        fd = openShared(name, 0, 0);
    }
    if (fd < 0)
        return false;
    grantAccess(fd, access);
    struct stat st;
    // A block left shorter by a process that died between open and truncate is grown; never shrunk.
    if (fstat(fd, &st) != 0 || (size_t(st.st_size) < size && ftruncate(fd, off_t(size)) != 0)) {
        ::close(fd);
        return false;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return false;
    m_address = p;
    m_size = size;
    return true;
}

bool dbSharedBlock::attach(const std::string& name)
{
    close();
    m_created = false;
    const int fd = openShared(name, 0, 0);
    if (fd < 0)
        return false;
    struct stat st;
    void* p = MAP_FAILED;
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (st.st_size == 0)
        error = EINVAL; // its maker died before it gave it a size
    else if ((p = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED)
        error = errno;
    ::close(fd);
    if (p == MAP_FAILED) {
        errno = error;
        return false;
    }
    m_address = p;
    m_size = size_t(st.st_size);
    return true;
}

void dbSharedBlock::close()
{
    if (m_address != nullptr) {
        munmap(m_address, m_size);
        m_address = nullptr;
    }
}

void dbSharedBlock::unlink(const std::string& name)
{
    shm_unlink(name.c_str());
}

void dbSharedBlock::grant(const std::string& name, dbObjectAccess access)
{
    const int fd = openShared(name, 0, 0);
    if (fd >= 0) {
        grantAccess(fd, access);
        ::close(fd);
    }
}

bool dbSharedSection::create(Shared* shared)
{
    initRobustMutex(&shared->mutex);
    m_shared = shared;
    return true;
}

bool dbSharedSection::open(Shared* shared)
{
    m_shared = shared;
    return shared != nullptr;
}

bool dbSharedSection::enter()
{
    return lockRobust(&m_shared->mutex);
}

void dbSharedSection::leave()
{
    pthread_mutex_unlock(&m_shared->mutex);
}

bool dbNamedSemaphore::create(const std::string& name, unsigned initialCount)
{
    close();
    sem_t* s = sem_open(name.c_str(), O_CREAT, 0600, initialCount);
    if (s == SEM_FAILED)
        return false;
    m_sem = s;
    return true;
}

bool dbNamedSemaphore::wait(unsigned milliseconds)
{
    int rc;
    if (milliseconds == kInfiniteWait) {
        do {
            rc = sem_wait(m_sem);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
            dbFatal("rc == WAIT_OBJECT_0");
        return true;
    }
    const timespec deadline = deadlineAfter(milliseconds);
    do {
        rc = sem_timedwait(m_sem, &deadline);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return true;
    if (errno != ETIMEDOUT)
        dbFatal("rc == WAIT_OBJECT_0 || rc == WAIT_TIMEOUT");
    return false;
}

void dbNamedSemaphore::signal(unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        sem_post(m_sem);
}

void dbNamedSemaphore::drain()
{
    while (sem_trywait(m_sem) == 0) {
    }
}

void dbNamedSemaphore::close()
{
    if (m_sem != nullptr) {
        sem_close(m_sem);
        m_sem = nullptr;
    }
}

void dbNamedSemaphore::unlink(const std::string& name)
{
    sem_unlink(name.c_str());
}

struct dbNamedEvent::State
{
    uint32_t ready; // set once the mutex and condition are set up
    uint32_t signalled;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

bool dbNamedEvent::create(const std::string& name, bool initiallySignalled)
{
    close();
    if (!m_block.create(name, sizeof(State)))
        return false;
    m_state = static_cast<State*>(m_block.get());
    if (m_block.created()) {
        initRobustMutex(&m_state->mutex);
        initSharedCond(&m_state->cond);
        m_state->signalled = initiallySignalled;
        __atomic_store_n(&m_state->ready, 1, __ATOMIC_RELEASE);
    } else {
        // The maker may still be setting it up.
        while (__atomic_load_n(&m_state->ready, __ATOMIC_ACQUIRE) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void dbNamedEvent::lock()
{
    lockRobust(&m_state->mutex);
}

bool dbNamedEvent::wait(unsigned milliseconds)
{
    lock();
    const timespec deadline = deadlineAfter(milliseconds == kInfiniteWait ? 0 : milliseconds);
    bool signalled = true;
    while (m_state->signalled == 0) {
        int rc = milliseconds == kInfiniteWait ? pthread_cond_wait(&m_state->cond, &m_state->mutex)
                                               : pthread_cond_timedwait(&m_state->cond, &m_state->mutex, &deadline);
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&m_state->mutex);
        } else if (rc == ETIMEDOUT) {
            signalled = m_state->signalled != 0;
            break;
        } else if (rc != 0) {
            dbFatal("rc == WAIT_OBJECT_0 || rc == WAIT_TIMEOUT");
        }
    }
    pthread_mutex_unlock(&m_state->mutex);
    return signalled;
}

void dbNamedEvent::signal()
{
    lock();
    m_state->signalled = 1;
    pthread_cond_broadcast(&m_state->cond);
    pthread_mutex_unlock(&m_state->mutex);
}

void dbNamedEvent::reset()
{
    lock();
    m_state->signalled = 0;
    pthread_mutex_unlock(&m_state->mutex);
}

void dbNamedEvent::close()
{
    m_state = nullptr;
    m_block.close();
}

bool dbProcessLock::open(const std::string& name, int byte, dbObjectAccess access)
{
    close();
    // The lock file is a shared-memory object: it needs no directory of ours and vanishes at reboot.
    int fd = openShared(name, O_CREAT, mode_t(access.mode & 0666));
    if (fd < 0)
        return false;
    grantAccess(fd, access);
    m_fd = fd;
    m_byte = byte;
    return true;
}

namespace {

thread_local dbLockWaitScope* t_lockWait = nullptr; // the calling thread's innermost scope

} // namespace

dbLockWaitScope::dbLockWaitScope(dbLockWaitObserver& observer, GiveUp giveUp)
    : m_observer(observer), m_previous(t_lockWait), m_giveUp(giveUp)
{
    t_lockWait = this;
}

dbLockWaitScope::~dbLockWaitScope()
{
    t_lockWait = m_previous;
}

bool dbLockWaitScope::gaveUp()
{
    return t_lockWait != nullptr && t_lockWait->m_gaveUp;
}

void dbLockWaitScope::transactionEnded()
{
    if (t_lockWait != nullptr && t_lockWait->m_giveUp == GiveUp::forTheTransaction)
        t_lockWait->m_gaveUp = false;
}

bool dbProcessLock::setLock(short type, unsigned milliseconds)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = m_byte;
    fl.l_len = 1;
    // A wait given up is never taken up again: not even a lock that has just come free is taken.
    if (type != F_UNLCK && t_lockWait != nullptr && t_lockWait->m_gaveUp)
        return false;
    dbLockWaitScope* const watch = milliseconds == kInfiniteWait ? t_lockWait : nullptr;
    if (milliseconds == kInfiniteWait && watch == nullptr) {
        while (fcntl(m_fd, F_OFD_SETLKW, &fl) != 0) {
            if (errno != EINTR)
                dbFatal("rc == WAIT_OBJECT_0");
        }
        return true;
    }
    // fcntl has no timed wait, and a watched wait must be asked about between tries: poll with a growing pause,
    // bounded by the deadline.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(milliseconds);
    auto pause = std::chrono::microseconds(200);
    bool waited = false;
    for (;;) {
        if (fcntl(m_fd, F_OFD_SETLK, &fl) == 0)
            break;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            dbFatal("rc == WAIT_OBJECT_0 || rc == WAIT_TIMEOUT");
        const auto sofar = std::chrono::steady_clock::now() - start;
        std::chrono::steady_clock::duration sleep = pause;
        if (watch != nullptr) {
            waited = true;
            if (!watch->m_observer.keepWaiting(std::chrono::duration_cast<std::chrono::milliseconds>(sofar))) {
                watch->m_gaveUp = true;
                watch->m_observer.waitEnded();
                return false;
            }
        } else if (sofar >= limit) {
            return false;
        } else {
            sleep = std::min<std::chrono::steady_clock::duration>(pause, limit - sofar);
        }
        std::this_thread::sleep_for(sleep);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    if (waited)
        watch->m_observer.waitEnded();
    return true;
}

bool dbProcessLock::lockShared(unsigned milliseconds)
{
    return setLock(F_RDLCK, milliseconds);
}

bool dbProcessLock::lockExclusive(unsigned milliseconds)
{
    return setLock(F_WRLCK, milliseconds);
}

void dbProcessLock::unlock()
{
    if (m_fd >= 0)
        setLock(F_UNLCK, 0);
}

void dbProcessLock::close()
{
    if (m_fd >= 0) {
        ::close(m_fd); // drops every lock of this open file description
        m_fd = -1;
    }
}

dbStartupMutex::Result dbStartupMutex::initialize(const std::string& name, const std::string& olderName, gid_t group)
{
    close();
    auto fail = [this](Result result) {
        const int error = errno;
        close();
        errno = error;
        return result;
    };
    const dbObjectAccess access{kAccessMode, group};
    if (!m_startup.open(name, kStartupByte, access) || !m_presence.open(name, kPresenceByte, access))
        return fail(failed);
    if (!olderName.empty() && (!m_olderStartup.open(olderName, kStartupByte, access) ||
                               !m_olderPresence.open(olderName, kPresenceByte, access)))
        return fail(failed);
    if (!hold())
        return fail(failed);
    if (m_presence.tryExclusive()) {
        // Nobody of this kind is attached: shared state may be stale, set it up anew; unless an older build is.
        if (!m_olderPresence.isOpen() || m_olderPresence.tryExclusive())
            return mustInitialize;
        return fail(otherVersion);
    }
    if (!m_presence.lockShared() || (m_olderPresence.isOpen() && !m_olderPresence.lockShared()))
        return fail(failed);
    release();
    return ready;
}

bool dbStartupMutex::hold()
{
    // Ours first, then the older one: an older start holds its byte only until it has attached or set up.
    if (!m_startup.lockExclusive())
        return false;
    if (m_olderStartup.isOpen() && !m_olderStartup.lockExclusive()) {
        m_startup.unlock();
        return false;
    }
    return true;
}

void dbStartupMutex::release()
{
    m_olderStartup.unlock();
    m_startup.unlock();
}

void dbStartupMutex::done()
{
    m_presence.lockShared(); // downgrade: others may attach now
    if (m_olderPresence.isOpen())
        m_olderPresence.lockShared();
    release();
}

bool dbStartupMutex::isLastUser()
{
    if (!m_presence.isOpen())
        return false;
    if (m_presence.tryExclusive()) {
        m_presence.lockShared();
        return true;
    }
    return false;
}

void dbStartupMutex::close()
{
    // Unlocked before closing: a child made by fork may share the open file descriptions, and with them the locks.
    // Presence first: a process let in by a start-up lock must not still see this one attached.
    m_olderPresence.unlock();
    m_presence.unlock();
    release();
    m_olderPresence.close();
    m_presence.close();
    m_olderStartup.close();
    m_startup.close();
}
