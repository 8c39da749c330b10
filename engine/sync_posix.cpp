#include "engine/sync_posix.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <new>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

dbOpenCall g_openCall = nullptr;
thread_local std::string t_lastObjectFailure;

constexpr char kAclAttribute[] = "system.posix_acl_access";

// Records what failed for dbLastObjectFailure and returns false with errno as the failed call left it.
bool failedOn(const std::string& path)
{
    const int error = errno;
    t_lastObjectFailure = path;
    errno = error;
    return false;
}

// A lock of one byte, for fcntl.
struct flock byteLock(short type, off_t byte)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    return fl;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string aclNamingDataFilesOwner(int fd, const dbObjectAccess& asked, const dbObjectAccess& given);

// Gives an object this process made or owns the bits, group and ACL asked for, whatever the umask and the maker's
// own group would give. On another account's object it fails, which changes nothing: that account gave it its own.
void grantAccess(int fd, const dbObjectAccess& asked)
{
    dbObjectAccess access = asked.dataFile.empty() ? asked : dbWritersOnly(asked);
    (void)fchmod(fd, mode_t((access.mode & 0666) | 0600));
    if (access.group != gid_t(-1))
        (void)fchown(fd, uid_t(-1), access.group);
    if (!asked.dataFile.empty())
        access.acl = aclNamingDataFilesOwner(fd, asked, access);
    if (!access.acl.empty())
        (void)fsetxattr(fd, kAclAttribute, access.acl.data(), access.acl.size(), 0);
    else
        (void)fremovexattr(fd, kAclAttribute);
}

int openRetrying(const std::string& path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = dbOpenPath(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The object under path, opened for reading and writing as it is (never with O_CREAT). An object this account
// owns but left without its own read and write bits is given them back first: only another account's object is
// refused.
int openObject(const std::string& path)
{
    const int fd = openRetrying(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd >= 0 || errno != EACCES)
        return fd;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        chmod(path.c_str(), (st.st_mode & 0666) | 0600) != 0) {
        errno = EACCES;
        return -1;
    }
    return openRetrying(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
}

// The bytes of a new object of size at path that get their blocks when it is made: all of a side file; of an older
// builds' object under /dev/shm, a fence of which only the stamp is ever written, the first page (memory there is
// given as it is used).
size_t reservedBytes(const std::string& path, size_t size)
{
    return path.rfind("/dev/shm/", 0) == 0 ? std::min(size, size_t(sysconf(_SC_PAGESIZE))) : size;
}

// Gives the new file fd (named temporary, or unnamed where that is empty) the name path: in place of whatever is
// there when replace, else only where nothing is (EEXIST). 0, or -1 with errno and blameFolder set when the folder
// refused it.
int putInPlace(int fd, const std::string& temporary, const std::string& path, bool replace, bool& blameFolder)
{
    if (temporary.empty()) {
        if (replace && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
            blameFolder = errno == EACCES || errno == EPERM || errno == EROFS;
            return -1;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        blameFolder = linked != 0 && errno != EEXIST;
        return linked;
    }
    // A file system without unnamed files may have no hard links either (FAT, exFAT): a rename puts it in place,
    // one that never replaces where nothing may be replaced; a hard link only where that rename is unknown.
    int placed = replace ? ::rename(temporary.c_str(), path.c_str())
                         : renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (placed != 0 && !replace && errno == EINVAL) {
        placed = ::link(temporary.c_str(), path.c_str());
        if (placed == 0)
            ::unlink(temporary.c_str());
        else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)
            errno = ENOTSUP; // neither: the caller may make it under its own name
    }
    blameFolder = placed != 0 && errno != EEXIST && errno != EISDIR && errno != ENOTEMPTY && errno != ENOTSUP;
    return placed;
}

// A new empty object made under its own name where nothing is (EEXIST otherwise), for a file system whose driver
// has neither a rename that never replaces nor hard links (FAT or exFAT through FUSE). Another process may open it
// before it has its access: one that may not is refused as by any other object it may not open, and since it is
// empty, nothing in it can be read half-made.
int makeEmptyInPlace(const std::string& path, const dbObjectAccess& access)
{
    const int fd = openRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        failedOn(errno == EEXIST ? path : folderOf(path));
        return -1;
    }
    grantAccess(fd, access);
    return fd;
}

// A new object of size zero-filled bytes and the access asked for, linked in under path only once whole: where a
// name is already there, replace puts it in place of that one, else it fails with EEXIST. Returns the open file, or
// -1 with errno (that of the call that failed) and dbLastObjectFailure (the folder when nothing could be made or
// linked there, else the object).
int makeObject(const std::string& path, size_t size, const dbObjectAccess& access, bool replace)
{
    const std::string folder = folderOf(path);
    std::string temporary;
    int fd = openRetrying(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one of our own, renamed or linked into place.
        for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".new-%d-%u", int(getpid()), attempt);
            temporary = path + suffix;
            fd = openRetrying(temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
    }
    if (fd < 0) {
        failedOn(folder);
        return -1;
    }
    auto fail = [&](const std::string& named) {
        const int error = errno;
        ::close(fd);
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        errno = error;
        failedOn(named);
        return -1;
    };
    grantAccess(fd, access);
    if (size != 0 && ftruncate(fd, off_t(size)) != 0)
        return fail(path);
    // Its blocks before anyone maps it: on a full disk the open is refused here, where a store into a hole of the
    // mapping would end the program with a signal.
    if (size != 0) {
        if (const int rc = posix_fallocate(fd, 0, off_t(reservedBytes(path, size))); rc != 0) {
            errno = rc;
            return fail(path);
        }
    }
    bool blameFolder = false;
    if (putInPlace(fd, temporary, path, replace, blameFolder) != 0) {
        if (!replace && errno == ENOTSUP && size == 0) {
            (void)fail(path);
            return makeEmptyInPlace(path, access);
        }
        return fail(blameFolder ? folder : path);
    }
    temporary.clear();
    return fd;
}

// The object opened as fd, when it may serve the data file of access (dbObjectDistrust): one of this account's own
// is given the access first. Else closes fd and returns -1 with errno and dbLastObjectFailure.
int trustedObject(int fd, const std::string& path, const dbObjectAccess& access)
{
    int distrust = dbObjectDistrust(fd, access);
    struct stat st;
    if (distrust != 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid()) {
        grantAccess(fd, access);
        distrust = dbObjectDistrust(fd, access);
    }
    if (distrust == 0)
        return fd;
    ::close(fd);
    errno = distrust;
    failedOn(path);
    return -1;
}

// The object under path, opened as it is or made with access when there is none. One already there is used only
// when it may serve the data file of access.
int openOrMakeObject(const std::string& path, size_t size, const dbObjectAccess& access, bool& made)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        made = false;
        int fd = openObject(path);
        if (fd >= 0)
            return trustedObject(fd, path, access);
        if (errno != ENOENT) {
            failedOn(path);
            return -1;
        }
        fd = makeObject(path, size, access, false);
        if (fd >= 0) {
            made = true;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        // Made by another process meanwhile: open that one.
    }
    return -1;
}

// Whether any process holds a lock of the file at path (by /proc/locks, which needs no right to the file). True
// when that cannot be read: the caller then assumes the worst.
bool someoneLocks(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr)
        return true;
    char id[64];
    std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    char line[512];
    bool held = false;
    while (!held && std::fgets(line, sizeof line, locks) != nullptr)
        held = std::strstr(line, id) != nullptr;
    std::fclose(locks);
    return held;
}

// The entries of a POSIX access ACL as the extended attribute holds them.
struct AclEntry
{
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
};
constexpr uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10,
                   kAclOther = 0x20;
constexpr uint16_t kAclWrite = 0x02;

std::vector<AclEntry> aclOf(const std::string& attribute)
{
    std::vector<AclEntry> entries;
    if (attribute.size() < 4 || (attribute.size() - 4) % 8 != 0)
        return entries;
    for (size_t at = 4; at < attribute.size(); at += 8) {
        AclEntry e;
        std::memcpy(&e.tag, attribute.data() + at, 2);
        std::memcpy(&e.perm, attribute.data() + at + 2, 2);
        std::memcpy(&e.id, attribute.data() + at + 4, 4);
        entries.push_back(e);
    }
    return entries;
}

std::string aclAttributeOf(const std::string& path)
{
    std::string acl(256, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t n = getxattr(path.c_str(), kAclAttribute, acl.data(), acl.size());
        if (n >= 0) {
            acl.resize(size_t(n));
            return acl;
        }
        if (errno != ERANGE)
            return {};
        acl.resize(acl.size() * 4);
    }
    return {};
}

// The groups of the account uid (its primary group first).
std::vector<gid_t> groupsOf(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd pw;
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0)
            return {pw.pw_gid};
    }
    groups.resize(size_t(count));
    return groups;
}

} // namespace

dbOpenCall dbSetOpenCall(dbOpenCall call)
{
    const dbOpenCall before = g_openCall;
    g_openCall = call;
    return before;
}

int dbOpenPath(const char* path, int flags, mode_t mode)
{
    return g_openCall != nullptr ? g_openCall(path, flags, mode) : ::open(path, flags, mode);
}

std::string& dbLastObjectFailure()
{
    return t_lastObjectFailure;
}

std::string dbObjectPath(const std::string& name)
{
    if (name.size() > 1 && name[0] == '/' && name.find('/', 1) == std::string::npos)
        return "/dev/shm" + name;
    return name;
}

std::string dbSideFileName(const std::string& fullPath, const char* suffix)
{
    return fullPath + "-" + suffix;
}

dbObjectAccess dbFileAccess(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return kOwnerOnlyAccess;
    return {unsigned(st.st_mode) & 0666, st.st_gid, aclAttributeOf(path), {}, st.st_uid};
}

bool dbAccountMayWrite(uid_t uid, const std::string& path)
{
    std::string target = path;
    struct stat st;
    if (stat(target.c_str(), &st) != 0) {
        target = folderOf(path);
        if (stat(target.c_str(), &st) != 0)
            return false;
    }
    if (uid == 0)
        return true;
    const std::vector<AclEntry> acl = aclOf(aclAttributeOf(target));
    const std::vector<gid_t> groups = groupsOf(uid);
    auto member = [&](gid_t g) { return std::find(groups.begin(), groups.end(), g) != groups.end(); };
    if (acl.empty()) {
        if (uid == st.st_uid)
            return (st.st_mode & S_IWUSR) != 0;
        if (member(st.st_gid))
            return (st.st_mode & S_IWGRP) != 0;
        return (st.st_mode & S_IWOTH) != 0;
    }
    // The POSIX ACL check: the owner's entry, a named user's, then every group entry that matches, then others.
    uint16_t mask = 0x07;
    for (const AclEntry& e : acl) {
        if (e.tag == kAclMask)
            mask = e.perm;
    }
    if (uid == st.st_uid) {
        for (const AclEntry& e : acl) {
            if (e.tag == kAclUserObj)
                return (e.perm & kAclWrite) != 0;
        }
        return false;
    }
    for (const AclEntry& e : acl) {
        if (e.tag == kAclUser && e.id == uid)
            return (e.perm & mask & kAclWrite) != 0;
    }
    bool groupMatched = false;
    for (const AclEntry& e : acl) {
        const bool matches = (e.tag == kAclGroupObj && member(st.st_gid)) || (e.tag == kAclGroup && member(e.id));
        if (!matches)
            continue;
        groupMatched = true;
        if (e.perm & mask & kAclWrite)
            return true;
    }
    if (groupMatched)
        return false;
    for (const AclEntry& e : acl) {
        if (e.tag == kAclOther)
            return (e.perm & kAclWrite) != 0;
    }
    return false;
}

namespace {

std::string aclBytes(const std::vector<AclEntry>& entries)
{
    std::string bytes(4 + 8 * entries.size(), '\0');
    const uint32_t version = 2;
    std::memcpy(bytes.data(), &version, 4);
    size_t at = 4;
    for (const AclEntry& e : entries) {
        std::memcpy(bytes.data() + at, &e.tag, 2);
        std::memcpy(bytes.data() + at + 2, &e.perm, 2);
        std::memcpy(bytes.data() + at + 4, &e.id, 4);
        at += 8;
    }
    return bytes;
}

// The ACL's mask (all bits when it has none).
uint16_t aclMask(const std::vector<AclEntry>& acl)
{
    for (const AclEntry& e : acl) {
        if (e.tag == kAclMask)
            return e.perm;
    }
    return 0x07;
}

// Whether every member of group gid may write a file of access, by its group bits or a group entry of its ACL.
bool groupMayWrite(gid_t gid, const dbObjectAccess& access)
{
    const std::vector<AclEntry> acl = aclOf(access.acl);
    if (acl.empty())
        return gid == access.group && (access.mode & S_IWGRP) != 0;
    const uint16_t mask = aclMask(acl);
    for (const AclEntry& e : acl) {
        const bool names = (e.tag == kAclGroupObj && gid == access.group) || (e.tag == kAclGroup && e.id == gid);
        if (names && (e.perm & mask & kAclWrite) != 0)
            return true;
    }
    return false;
}

// Whether every account may write a file of access.
bool othersMayWrite(const dbObjectAccess& access)
{
    const std::vector<AclEntry> acl = aclOf(access.acl);
    if (acl.empty())
        return (access.mode & S_IWOTH) != 0;
    for (const AclEntry& e : acl) {
        if (e.tag == kAclOther)
            return (e.perm & kAclWrite) != 0;
    }
    return false;
}

// The name of the account uid, or its number.
std::string accountName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd pw;
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

// Whether the account uid may write the data file of access: by its owner's or its own ACL entry where it has one,
// else as the name service's groups say.
bool accountMayWrite(uid_t uid, const dbObjectAccess& access)
{
    if (uid == 0)
        return true;
    if (uid == access.owner)
        return (access.mode & S_IWUSR) != 0;
    const std::vector<AclEntry> acl = aclOf(access.acl);
    for (const AclEntry& e : acl) {
        if (e.tag == kAclUser && e.id == uid)
            return (e.perm & aclMask(acl) & kAclWrite) != 0;
    }
    return dbAccountMayWrite(uid, access.dataFile);
}

// Whether the account that owns a side file (st) may write the data file of access. Its group vouches for it
// where that is the data file's group and may write it: only a member (or root) gives its file that group.
bool makerMayWrite(const struct stat& st, const dbObjectAccess& access)
{
    return st.st_uid == geteuid() || (st.st_gid == access.group && groupMayWrite(st.st_gid, access)) ||
           accountMayWrite(st.st_uid, access);
}

// Whether gid is the private group of the account owner: its primary group, with no other member listed.
bool isPrivateGroupOf(gid_t gid, uid_t owner)
{
    std::vector<char> buffer(16384);
    passwd pw;
    passwd* user = nullptr;
    group gr;
    group* found = nullptr;
    return owner != uid_t(-1) && getpwuid_r(owner, &pw, buffer.data(), buffer.size() / 2, &user) == 0 &&
           user != nullptr && user->pw_gid == gid &&
           getgrgid_r(gid, &gr, buffer.data() + buffer.size() / 2, buffer.size() / 2, &found) == 0 &&
           found != nullptr && (found->gr_mem == nullptr || found->gr_mem[0] == nullptr);
}

// Whom a file's bits and ACL (st, attribute) give any of bits (read 04, write 02) that the data file of access
// does not let write: empty for nobody.
std::string strangerLetIn(const struct stat& st, const std::string& attribute, const dbObjectAccess& access,
                          unsigned bits)
{
    const std::vector<AclEntry> acl = aclOf(attribute);
    if (acl.empty()) {
        if ((st.st_mode & (bits << 3)) != 0 && !groupMayWrite(st.st_gid, access))
            return "its group";
        if ((st.st_mode & bits) != 0 && !othersMayWrite(access))
            return "every account";
        return {};
    }
    const uint16_t mask = aclMask(acl);
    for (const AclEntry& e : acl) {
        const bool lets = (e.perm & (e.tag == kAclOther ? 0x07 : mask) & bits) != 0;
        if (!lets)
            continue;
        if (e.tag == kAclUser && !accountMayWrite(e.id, access))
            return "the account " + accountName(e.id);
        if ((e.tag == kAclGroupObj && !groupMayWrite(st.st_gid, access)) ||
            (e.tag == kAclGroup && !groupMayWrite(e.id, access)))
            return "a group";
        if (e.tag == kAclOther && !othersMayWrite(access))
            return "every account";
    }
    return {};
}

} // namespace

std::string dbAccountName(uid_t uid)
{
    return accountName(uid);
}

namespace {

// The ACL a side file (fd) of the data file of asked takes, given already the bits and group of given: given's own,
// with named entries for the data file's owner and group where the file's owner or group is another.
std::string aclNamingDataFilesOwner(int fd, const dbObjectAccess& asked, const dbObjectAccess& given)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return given.acl;
    const bool otherOwner = asked.owner != uid_t(-1) && st.st_uid != asked.owner;
    const bool otherGroup = given.group != gid_t(-1) && st.st_gid != given.group;
    if (!otherOwner && !otherGroup)
        return given.acl;
    std::vector<AclEntry> acl = aclOf(given.acl);
    if (acl.empty()) {
        const uint32_t none = ~0u;
        acl = {{kAclUserObj, uint16_t((given.mode >> 6) & 6), none},
               {kAclGroupObj, uint16_t((given.mode >> 3) & 6), none},
               {kAclOther, uint16_t(given.mode & 6), none}};
    }
    auto set = [&acl](uint16_t tag, uint32_t id, uint16_t perm) {
        for (AclEntry& e : acl) {
            if (e.tag == tag && (e.id == id || (tag != kAclUser && tag != kAclGroup))) {
                e.perm = perm;
                return;
            }
        }
        acl.push_back({tag, perm, id});
    };
    if (aclMask(acl) == 0) {
        // A mask that lets no entry write: none of them may write the data file either.
        for (AclEntry& e : acl) {
            if (e.tag == kAclUser || e.tag == kAclGroup || e.tag == kAclGroupObj)
                e.perm = 0;
        }
    }
    if (otherOwner)
        set(kAclUser, asked.owner, 6);
    if (otherGroup) {
        // The group entry speaks for the maker's group now; the data file's group gets a named one.
        set(kAclGroup, given.group, groupMayWrite(given.group, asked) ? 6 : 0);
        set(kAclGroupObj, 0, groupMayWrite(st.st_gid, asked) ? 6 : 0);
    }
    set(kAclMask, 0, 6);
    std::sort(acl.begin(), acl.end(),
              [](const AclEntry& a, const AclEntry& b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
    return aclBytes(acl);
}

} // namespace

std::string dbFolderStrangers(const std::string& folder, const dbObjectAccess& access)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || (st.st_mode & S_ISVTX) != 0)
        return {};
    if (isPrivateGroupOf(st.st_gid, access.owner))
        st.st_mode &= ~mode_t(S_IWGRP); // its one member is the data file's owner
    return strangerLetIn(st, aclAttributeOf(folder), access, 02);
}

dbObjectAccess dbWritersOnly(const dbObjectAccess& access)
{
    dbObjectAccess only{0600, access.group, {}, {}, uid_t(-1)};
    if (access.mode & S_IWGRP)
        only.mode |= 060;
    if (access.mode & S_IWOTH)
        only.mode |= 006;
    std::vector<AclEntry> acl = aclOf(access.acl);
    for (AclEntry& e : acl)
        e.perm = e.tag == kAclUserObj || (e.perm & kAclWrite) != 0 ? 0x06 : 0;
    if (!acl.empty())
        only.acl = aclBytes(acl);
    return only;
}

int dbObjectDistrust(int fd, const dbObjectAccess& access, std::string* reason)
{
    if (access.dataFile.empty())
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode)) {
        if (reason != nullptr)
            *reason = "it is not a file";
        return EPERM;
    }
    // FAT and exFAT keep no owner or bits of a file's own: every file has the mount's, the data file's too.
    constexpr long kFatMagic = 0x4d44, kExfatMagic = 0x2011BAB0;
    struct statfs fs;
    if (fstatfs(fd, &fs) == 0 && (long(fs.f_type) == kFatMagic || long(fs.f_type) == kExfatMagic))
        return 0;
    if (!makerMayWrite(st, access)) {
        if (reason != nullptr)
            *reason = "it belongs to the account " + accountName(st.st_uid) + ", which may not write the data file";
        return EPERM;
    }
    const std::string stranger = strangerLetIn(st, aclAttributeOf("/proc/self/fd/" + std::to_string(fd)), access, 06);
    if (stranger.empty())
        return 0;
    if (reason != nullptr)
        *reason = "it lets in " + stranger + ", which may not write the data file";
    return EACCES;
}

bool dbSharedBlock::map(int fd, size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int error = errno;
    if (p == MAP_FAILED) {
        ::close(fd);
        errno = error;
        return false;
    }
    struct stat st;
    m_fileId = fstat(fd, &st) == 0 ? std::make_pair(st.st_dev, st.st_ino) : std::make_pair(dev_t(0), ino_t(0));
    ::close(fd);
    // Pages are used sparsely (the dirty-page maps): no read-ahead gives the file's holes memory before they are used.
    (void)madvise(p, size, MADV_RANDOM);
    m_address = p;
    m_size = size;
    return true;
}

bool dbSharedBlock::create(const std::string& name, size_t size, dbObjectAccess access)
{
    close();
    const std::string path = dbObjectPath(name);
    const int fd = openOrMakeObject(path, size, access, m_created);
    if (fd < 0)
        return false;
    struct stat st;
    // A block left shorter by a process that died between open and truncate is grown; never shrunk. And it gets
    // its blocks before it is mapped (see makeObject).
    int rc = fstat(fd, &st) != 0 || (size_t(st.st_size) < size && ftruncate(fd, off_t(size)) != 0) ? errno : 0;
    if (rc == 0)
        rc = posix_fallocate(fd, 0, off_t(reservedBytes(path, size)));
    if (rc != 0) {
        ::close(fd);
        errno = rc;
        return failedOn(path);
    }
    return map(fd, size) || failedOn(path);
}

bool dbSharedBlock::layOutAnew(const std::string& name, size_t size, dbObjectAccess access)
{
    close();
    const std::string path = dbObjectPath(name);
    const int fd = makeObject(path, size, access, true);
    if (fd < 0) {
        // Not this account's to replace (a folder it may not write, a sticky folder): the block in place, if any.
        if (errno != EACCES && errno != EPERM && errno != EROFS)
            return false;
        if (!create(name, size, access))
            return false;
        grant(name, access); // the one in place, whose bits may be the data file's of an earlier day
        return true;
    }
    m_created = true;
    return map(fd, size) || failedOn(path);
}

bool dbSharedBlock::keep(const std::string& name, size_t size, const dbObjectAccess& access,
                         std::pair<dev_t, ino_t> fileId)
{
    close();
    m_created = false;
    const std::string path = dbObjectPath(name);
    const int fd = openRetrying(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0)
        return false;
    struct stat st;
    // Judged as it stands, before any grant: bits narrowed now would not shut out a descriptor opened before.
    const bool fits = fstat(fd, &st) == 0 && std::make_pair(st.st_dev, st.st_ino) == fileId &&
                      size_t(st.st_size) == size && dbObjectDistrust(fd, access) == 0 &&
                      posix_fallocate(fd, 0, off_t(reservedBytes(path, size))) == 0;
    if (!fits) {
        ::close(fd);
        return false;
    }
    if (st.st_uid == geteuid() || geteuid() == 0)
        grantAccess(fd, access); // the data file's bits may have widened since
    return map(fd, size);
}

bool dbSharedBlock::attach(const std::string& name)
{
    close();
    m_created = false;
    const std::string path = dbObjectPath(name);
    const int fd = openObject(path);
    if (fd < 0)
        return failedOn(path);
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size == 0) {
        const int error = st.st_size == 0 ? EINVAL : errno; // its maker died before it gave it a size
        ::close(fd);
        errno = error;
        return failedOn(path);
    }
    return map(fd, size_t(st.st_size)) || failedOn(path);
}

void dbSharedBlock::close()
{
    if (m_address != nullptr) {
        munmap(m_address, m_size);
        m_address = nullptr;
    }
    m_fileId = {0, 0};
}

void dbSharedBlock::unlink(const std::string& name)
{
    ::unlink(dbObjectPath(name).c_str());
}

void dbSharedBlock::grant(const std::string& name, dbObjectAccess access)
{
    const int fd = openObject(dbObjectPath(name));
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

bool dbProcessLock::open(const std::string& name, off_t byte, dbObjectAccess access)
{
    close();
    const std::string path = dbObjectPath(name);
    bool made = false;
    const int fd = openOrMakeObject(path, 0, access, made);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_byte = byte;
    return true;
}

bool dbProcessLock::openReadable(const std::string& name, off_t byte)
{
    return openExisting(name, byte) || ((errno == EACCES || errno == EPERM) && openAs(name, byte, O_RDONLY));
}

bool dbProcessLock::othersHold() const
{
    struct flock fl = byteLock(F_WRLCK, m_byte);
    return m_fd >= 0 && fcntl(m_fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool dbProcessLock::lockFreeByte(off_t first, unsigned count)
{
    for (unsigned k = 0; k < count; ++k) {
        struct flock fl = byteLock(F_WRLCK, first + off_t(k));
        if (m_fd >= 0 && fcntl(m_fd, F_OFD_SETLK, &fl) == 0) {
            m_byte = first + off_t(k);
            return true;
        }
    }
    return false;
}

bool dbProcessLock::othersHoldIn(off_t first, off_t length, bool exclusiveOnly) const
{
    // A shared lock asked for conflicts only with exclusive ones; this description's own never conflict.
    struct flock fl = byteLock(exclusiveOnly ? F_RDLCK : F_WRLCK, first);
    fl.l_len = length;
    return m_fd >= 0 && fcntl(m_fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool dbProcessLock::openExisting(const std::string& name, off_t byte)
{
    return openAs(name, byte, O_RDWR);
}

bool dbProcessLock::openAs(const std::string& name, off_t byte, int access)
{
    close();
    const std::string path = dbObjectPath(name);
    const int fd = openRetrying(path, access | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0)
        return failedOn(path);
    m_fd = fd;
    m_byte = byte;
    return true;
}

bool dbProcessLock::layOutAnew(const std::string& name, dbObjectAccess access, bool* made)
{
    close();
    const std::string path = dbObjectPath(name);
    const int fd = makeObject(path, 0, access, true);
    if (made != nullptr)
        *made = fd >= 0;
    if (fd >= 0) {
        m_fd = fd;
        return true;
    }
    if (errno != EACCES && errno != EPERM && errno != EROFS)
        return false;
    if (!open(name, 0, access))
        return false;
    grantIfOwned(access); // the one in place, whose bits may be the data file's of an earlier day
    return true;
}

bool dbProcessLock::keep(const std::string& name, const dbObjectAccess& access, std::pair<dev_t, ino_t> fileId)
{
    close();
    const int fd = openRetrying(dbObjectPath(name), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_byte = 0;
    // Judged as it stands, before any grant (see dbSharedBlock::keep); a lock of any byte, shared or not, is a
    // stranger's.
    if (fileId != this->fileId() || dbObjectDistrust(m_fd, access) != 0 || othersHoldIn(0, 0, false)) {
        close();
        return false;
    }
    grantIfOwned(access);
    return true;
}

void dbProcessLock::grantIfOwned(const dbObjectAccess& access)
{
    struct stat st;
    if (m_fd >= 0 && fstat(m_fd, &st) == 0 && (st.st_uid == geteuid() || geteuid() == 0))
        grantAccess(m_fd, access);
}

std::pair<dev_t, ino_t> dbProcessLock::fileId() const
{
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0)
        return {0, 0};
    return {st.st_dev, st.st_ino};
}

bool dbProcessLock::store(const void* bytes, size_t size)
{
    const ssize_t n = pwrite(m_fd, bytes, size, 0);
    if (n >= 0 && size_t(n) != size)
        errno = ENOSPC;
    // Not synced: the record counts only while some process has the file open, and no machine crash leaves one.
    return n >= 0 && size_t(n) == size;
}

bool dbProcessLock::load(void* bytes, size_t size) const
{
    const ssize_t n = pread(m_fd, bytes, size, 0);
    if (n >= 0 && size_t(n) != size)
        errno = ENODATA;
    return n >= 0 && size_t(n) == size;
}

bool dbProcessLock::stillNamed(const std::string& name) const
{
    struct stat st;
    if (m_fd < 0 || lstat(dbObjectPath(name).c_str(), &st) != 0)
        return false;
    return fileId() == std::make_pair(st.st_dev, st.st_ino);
}

// The kernel grants a write lease only while no other open of the file exists, in any process, and while the lease
// lasts each new open waits and marks it broken; a request for it again is refused once another open has begun. So
// the name is moved aside under the lease and removed only when, a pause later, the lease is still whole; else it is
// put back, and the opener finds the file under its name. What remains: an open that looked the name up before the
// move and reaches the file only after the pause (the kernel stopped it that long in between) gets the removed file.
bool dbProcessLock::removeIfOnlyOpener(const std::string& name)
{
    constexpr auto kOpenerPause = std::chrono::milliseconds(1);
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0 || st.st_uid != geteuid() || !stillNamed(name))
        return false;
    // A broken lease signals its holder: SIGURG, which nobody here asks for and is ignored, instead of SIGIO, which
    // would end the process.
    if (fcntl(m_fd, F_SETSIG, SIGURG) != 0 || fcntl(m_fd, F_SETLEASE, F_WRLCK) != 0)
        return false;
    const std::string path = dbObjectPath(name);
    const std::string aside = path + ".gone-" + std::to_string(getpid());
    bool removed = false;
    if (stillNamed(name) && renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
        std::this_thread::sleep_for(kOpenerPause);
        if (fcntl(m_fd, F_SETLEASE, F_WRLCK) == 0 && fcntl(m_fd, F_GETLEASE) == F_WRLCK)
            removed = ::unlink(aside.c_str()) == 0;
        else if (renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
            ::unlink(aside.c_str()); // a start made a new one meanwhile: the opener is on its own either way
    }
    (void)fcntl(m_fd, F_SETLEASE, F_UNLCK);
    return removed;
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
    struct flock fl = byteLock(type, m_byte);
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

dbStartupMutex::Result dbStartupMutex::initialize(const std::string& name, const std::string& olderName,
                                                  const dbObjectAccess& access, const std::string& dataFile)
{
    close();
    // A start that locked a file no longer under the name (replaced by a start that could not open it, or removed)
    // starts again on the one that is; each turn means another process changed the name meanwhile.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const Result result = start(name, olderName, access, dataFile);
        if (result != failed || errno != ESTALE)
            return result;
    }
    return failed;
}

dbStartupMutex::Result dbStartupMutex::start(const std::string& name, const std::string& olderName,
                                             const dbObjectAccess& access, const std::string& dataFile)
{
    auto fail = [this](Result result) {
        const int error = errno;
        close();
        errno = error;
        return result;
    };
    // The older object first: a start refused by it makes nothing.
    if (const Result older = openOlder(olderName, access, dataFile); older != ready)
        return fail(older);
    if (!m_startup.open(name, kStartupByte, access)) {
        // One this account may not open (made while the data file's bits were narrower, by an account that may
        // write it): where the folder allows, a new one takes its place and the start begins again on it. A program
        // still attached through the old one holds the data file's guard byte, so this never makes a second first.
        const int error = errno;
        const std::string failedPath = dbLastObjectFailure();
        if ((error == EACCES || error == EPERM) && !dataFile.empty() && failedPath == dbObjectPath(name)) {
            const int fd = makeObject(dbObjectPath(name), 0, access, true);
            if (fd >= 0) {
                ::close(fd);
                errno = ESTALE;
                return fail(failed);
            }
        }
        dbLastObjectFailure() = failedPath;
        errno = error;
        return fail(failed);
    }
    m_startup.grantIfOwned(access);
    if (!m_presence.openExisting(name, kPresenceByte))
        return fail(failed);
    if (m_startup.fileId() != m_presence.fileId()) {
        errno = ESTALE;
        return fail(failed);
    }
    if (!hold())
        return fail(failed);
    // The older object too: the last close of another program may have removed it (removeOlderObjects) while this
    // start was on its way in, and a fence on a file with no name keeps no older start out.
    if (!m_startup.stillNamed(name) || (m_olderStartup.isOpen() && !m_olderStartup.stillNamed(olderName))) {
        errno = ESTALE;
        return fail(failed);
    }
    // Every program of this build attached holds the data file's guard byte as well as presence: presence held
    // where nobody holds that byte is no program's (an account that may read the start-up file holds it), and
    // joining would run on state nobody set up.
    const bool presenceFree = m_presence.tryExclusive();
    if (presenceFree || (!dataFile.empty() && presenceOfNoProgram(dataFile))) {
        // Nobody of this kind is attached: shared state may be stale, set it up anew; unless a program is attached
        // through a start-up file no longer in place (it holds the older presence too), or an older build is.
        if (!dataFile.empty() && !takeGuard(dataFile, true))
            return fail(inUse);
        if (m_olderTrusted && m_olderPresence.othersHold())
            return fail(otherVersion);
        if (m_olderPresence.isOpen())
            (void)m_olderPresence.lockShared(0);
        if (!presenceFree)
            (void)m_presence.lockShared(0); // beside the stray holder
        return mustInitialize;
    }
    if (!m_presence.lockShared())
        return fail(failed);
    if (m_olderPresence.isOpen())
        (void)m_olderPresence.lockShared(0);
    if (!dataFile.empty() && !takeGuard(dataFile, false))
        return fail(inUse);
    release();
    return ready;
}

bool dbStartupMutex::presenceOfNoProgram(const std::string& dataFile)
{
    dbProcessLock guard;
    // Any lock there counts: an account that may only read can keep every program from a guard byte of its own by
    // shared locks, and then presence cannot be told to be no program's.
    return guard.openExisting(dataFile, kFileGuardByte) && !guard.othersHoldIn(kFileGuardByte, kGuardBytes, false);
}

// Opens the older builds' object (made with access when there is none; for reading alone where this account may
// not write it: this build takes only shared locks on it), and judges whether it may be trusted. ready when it was
// opened or may be done without.
dbStartupMutex::Result dbStartupMutex::openOlder(const std::string& olderName, const dbObjectAccess& access,
                                                 const std::string& dataFile)
{
    m_olderTrusted = false;
    m_olderName = olderName;
    if (olderName.empty())
        return ready;
    const std::string path = dbObjectPath(olderName);
    const bool opened = m_olderStartup.open(olderName, kStartupByte, access) ||
                        ((errno == EACCES || errno == EPERM) && m_olderStartup.openReadable(olderName, kStartupByte));
    const int error = errno; // the failed open's own, before the look at who made the object
    struct stat st;
    const bool madeByWriter = lstat(path.c_str(), &st) == 0 &&
                              (st.st_uid == geteuid() || dataFile.empty() || dbAccountMayWrite(st.st_uid, dataFile));
    if (!opened) {
        m_olderStartup.close();
        // Where no such object can be opened or made, no older build can run either; one that an account which
        // may write the data file made, and this one may not even read, is an older program's own while some
        // process holds a lock of it.
        if ((error == EACCES || error == EPERM) && madeByWriter && someoneLocks(path)) {
            errno = error;
            return otherAccount;
        }
        return ready;
    }
    if (!m_olderPresence.openReadable(olderName, kPresenceByte) ||
        m_olderPresence.fileId() != m_olderStartup.fileId()) {
        // Removed or replaced between the two opens: the start begins again on the one under the name now.
        const bool renamed = errno == ENOENT || m_olderPresence.isOpen();
        m_olderStartup.close();
        m_olderPresence.close();
        if (renamed)
            errno = ESTALE;
        return renamed ? failed : ready;
    }
    m_olderTrusted = madeByWriter;
    m_olderStartup.grantIfOwned(access);
    return ready;
}

bool dbStartupMutex::guardDataFile(const std::string& dataFile)
{
    return takeGuard(dataFile, true);
}

bool dbStartupMutex::takeGuard(const std::string& dataFile, bool first)
{
    // A file that is not there, or that this account may not open for writing, has no program of ours attached
    // through it that this one could meet: the open itself says what is wrong with it.
    if (!m_fileGuard.openExisting(dataFile, kFileGuardByte))
        return true;
    // A byte of this process's own, so that two processes never ask for the same one; another open of this
    // process holds the next. Where shared locks of an account that may only read cover every one, this process
    // goes without: such an account may hinder the guard, never a start.
    const off_t own = kFileGuardByte + 1 + (off_t(getpid() & 0x3FFFFF) << 8);
    (void)m_fileGuard.lockFreeByte(own, 256);
    // Taken before looking: of two first starts through two start-up files, at least one sees the other.
    return !first || !m_fileGuard.othersHoldIn(kFileGuardByte, kGuardBytes, true);
}

bool dbStartupMutex::hold()
{
    // Ours first, then the older one: an older start holds its byte only until it has attached or set up. An
    // older object not to be trusted is taken only when it is free at once.
    if (!m_startup.lockExclusive())
        return false;
    // Shared is enough: older starts take it exclusively, and this build's starts exclude each other by their own.
    if (m_olderStartup.isOpen() && !m_olderStartup.lockShared(m_olderTrusted ? kInfiniteWait : 0) && m_olderTrusted) {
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
        m_olderPresence.lockShared(0);
    release();
}

namespace {

// What the start-up file holds: the files the first process laid out.
struct SharedFilesRecord
{
    static constexpr uint64_t kMagic = 0x5A53544631ull;
    uint64_t magic;
    uint64_t monitorDevice, monitorInode, lockDevice, lockInode;
};

// After it, for first processes alone (joiners read only the record above): the files as laid out whole, and the data
// file there then (0 and 0: none yet). Its own copy of their ids: a record above rewritten without it names other
// files.
struct LaidOutRecord
{
    static constexpr uint64_t kMagic = 0x5A53544B31ull;
    uint64_t magic; // 0: nothing to keep
    uint64_t monitorDevice, monitorInode, lockDevice, lockInode, dataDevice, dataInode;
};

struct StartupFileRecords
{
    SharedFilesRecord shared;
    LaidOutRecord laidOut;
};

} // namespace

bool dbStartupMutex::recordSharedFiles(const FileId& monitor, const FileId& lockFile, bool whole,
                                       const FileId& dataFile)
{
    const uint64_t ids[] = {uint64_t(monitor.first), uint64_t(monitor.second), uint64_t(lockFile.first),
                            uint64_t(lockFile.second)};
    const StartupFileRecords records{
        {SharedFilesRecord::kMagic, ids[0], ids[1], ids[2], ids[3]},
        {whole ? LaidOutRecord::kMagic : 0, ids[0], ids[1], ids[2], ids[3], uint64_t(dataFile.first),
         uint64_t(dataFile.second)},
    };
    return m_startup.store(&records, sizeof records);
}

bool dbStartupMutex::recordMadeDataFile(const FileId& dataFile)
{
    StartupFileRecords records{};
    LaidOutRecord& r = records.laidOut;
    if (!m_startup.load(&records, sizeof records))
        return false;
    if (r.magic != LaidOutRecord::kMagic || r.dataInode != 0)
        return true; // nothing laid out whole before the data file
    r.dataDevice = uint64_t(dataFile.first);
    r.dataInode = uint64_t(dataFile.second);
    return m_startup.store(&records, sizeof records);
}

bool dbStartupMutex::laidOutFor(const FileId& dataFile, FileId& monitor, FileId& lockFile) const
{
    StartupFileRecords records{};
    const LaidOutRecord& r = records.laidOut;
    if (dataFile.second == 0 || !m_startup.load(&records, sizeof records) || r.magic != LaidOutRecord::kMagic ||
        r.dataDevice != uint64_t(dataFile.first) || r.dataInode != uint64_t(dataFile.second))
        return false;
    monitor = {dev_t(r.monitorDevice), ino_t(r.monitorInode)};
    lockFile = {dev_t(r.lockDevice), ino_t(r.lockInode)};
    return true;
}

dbStartupMutex::Shared dbStartupMutex::sharedFilesAre(const FileId& monitor, const FileId& lockFile) const
{
    SharedFilesRecord record{};
    const bool read = m_startup.load(&record, sizeof record) && record.magic == SharedFilesRecord::kMagic;
    if (!read || record.monitorDevice != uint64_t(monitor.first) || record.monitorInode != uint64_t(monitor.second))
        return Shared::monitorReplaced;
    if (record.lockDevice != uint64_t(lockFile.first) || record.lockInode != uint64_t(lockFile.second))
        return Shared::lockFileReplaced;
    return Shared::asLaidOut;
}

bool dbStartupMutex::isLastUser()
{
    if (!m_presence.isOpen())
        return false;
    if (!m_presence.tryExclusive())
        return false;
    m_presence.lockShared();
    return !(m_olderTrusted && m_olderPresence.othersHold());
}

// Under the start-up lock no older start gets past its start-up byte, so no older program attaches meanwhile; one
// that holds the older presence byte, trusted or not (or any lock of an older object this account could not open),
// keeps both objects. The fence is made anew by the next first process. The start-up object goes only where no other
// process has it open, an older start waiting at its byte or a start of this build on its way in (it finds the name
// gone at its stillNamed check and starts again). An older start caught in the window removeIfOnlyOpener leaves would
// take its start-up byte on a file nobody else finds and set up alone, and so would a later start beside it: that
// takes an older build started in the very millisecond of the last close, where an older build beside this one is
// unsafe anyway (README) and stops at the fence at any other time.
void dbStartupMutex::removeOlderObjects(const std::string& fence)
{
    if (m_olderName.empty())
        return;
    const bool olderAttached =
        m_olderPresence.isOpen() ? m_olderPresence.othersHold() : someoneLocks(dbObjectPath(m_olderName));
    if (olderAttached)
        return;
    struct stat st;
    const std::string fencePath = dbObjectPath(fence);
    if (lstat(fencePath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
        ::unlink(fencePath.c_str());
    if (!m_olderTrusted || !m_olderStartup.isOpen())
        return;
    // This process's own other open of it would keep the lease from being granted.
    m_olderPresence.unlock();
    m_olderPresence.close();
    (void)m_olderStartup.removeIfOnlyOpener(m_olderName);
}

void dbStartupMutex::close()
{
    // Unlocked before closing: a child made by fork may share the open file descriptions, and with them the locks.
    // Presence first: a process let in by a start-up lock must not still see this one attached; the guard after
    // it, so that presence is never seen held by a program without its guard.
    m_olderPresence.unlock();
    m_presence.unlock();
    m_fileGuard.unlock();
    release();
    m_fileGuard.close();
    m_olderPresence.close();
    m_presence.close();
    m_olderStartup.close();
    m_startup.close();
    m_olderName.clear();
    m_olderTrusted = false;
}
