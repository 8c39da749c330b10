#include "engine/file_ops.h"

#include "engine/sync_posix.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class dbPosixFileOps : public dbFileOps
{
public:
    int open(const char* path, bool readOnly, bool create, int& handle) override
    {
        // An existing file is opened without O_CREAT: in a sticky folder the kernel may refuse an O_CREAT open of
        // another account's file (fs.protected_regular), however the file's bits let this one write it.
        const int flags = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
        int fd = -1;
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            fd = dbOpenPath(path, flags, 0);
            if (fd < 0 && errno == ENOENT && create && !readOnly)
                fd = dbOpenPath(path, flags | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno != EINTR && errno != EEXIST)
                break; // EEXIST: made meanwhile, opened as it is on the next turn
        }
        if (fd < 0)
            return errno;
        if (!readOnly)
            futimens(fd, nullptr); // a last-write time other tools can trust
        handle = fd;
        markGrown(fd, true);
        return 0;
    }

    int size(int handle, uint64_t& bytes) override
    {
        struct stat st;
        if (fstat(handle, &st) != 0)
            return errno;
        bytes = uint64_t(st.st_size);
        return 0;
    }

    int reserve(int handle, uint64_t bytes) override
    {
        uint64_t current = 0;
        if (int rc = size(handle, current))
            return rc;
        if (current >= bytes)
            return 0;
        // posix_fallocate returns the error instead of setting errno. Some file systems cannot
        // reserve (EOPNOTSUPP); there the size still grows and a full disk surfaces at flush.
        markGrown(handle, true);
        int rc = posix_fallocate(handle, off_t(current), off_t(bytes - current));
        if (rc == EOPNOTSUPP || rc == EINVAL) {
            if (ftruncate(handle, off_t(bytes)) != 0)
                return errno;
            return 0;
        }
        return rc;
    }

    int map(int handle, void* address, size_t length, uint64_t offset, bool readOnly) override
    {
        int prot = readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
        // Random access: the kernel otherwise reads the file into large page-cache blocks and writes a whole
        // block back for one changed byte of a small commit. Pages come in as they are used, so a large file
        // costs memory only for what the work touches.
        void* p = mmap(address, length, prot, MAP_SHARED | MAP_FIXED, handle, off_t(offset));
        if (p == MAP_FAILED)
            return errno;
        madvise(p, length, MADV_RANDOM);
        return 0;
    }

    int flush(int handle, void* address, size_t length) override
    {
        const dbFlushRange whole{0, length};
        return flushRanges(handle, static_cast<char*>(address), &whole, length != 0 ? 1 : 0);
    }

    int flushRanges(int handle, char* base, const dbFlushRange* ranges, size_t count) override
    {
        // Pages written through the mapping are dirty in the page cache already. One MS_ASYNC over the span of
        // the ranges hands them over (pages between them that nobody wrote have nothing to hand); the one sync
        // below writes what is dirty and flushes the disk's cache once. MS_SYNC would be a sync of each range,
        // with a cache flush each.
        if (count != 0) {
            const size_t end = ranges[count - 1].offset + ranges[count - 1].length;
            if (msync(base + ranges[0].offset, end - ranges[0].offset, MS_ASYNC) != 0)
                return errno;
        }
        // The file's length must be on disk with the data that lies in it: fsync once it has changed. Otherwise
        // fdatasync, which skips the modification time that every write through the mapping touches.
        const bool grown = markGrown(handle, false);
        if ((grown ? fsync(handle) : fdatasync(handle)) != 0) {
            const int rc = errno;
            markGrown(handle, grown);
            return rc;
        }
        return 0;
    }

    int write(int handle, char* base, size_t offset, const void* data, size_t length) override
    {
        (void)base; // the mapping shares the page cache that pwrite writes
        const char* from = static_cast<const char*>(data);
        while (length > 0) {
            const ssize_t n = pwrite(handle, from, length, off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errno : EIO;
            from += n;
            offset += size_t(n);
            length -= size_t(n);
        }
        return 0;
    }

    int unmap(void* address, size_t length) override
    {
        // Put the reservation back rather than leaving a hole another mapping could take.
        void* p = mmap(address, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
        return p == MAP_FAILED ? errno : 0;
    }

    int close(int handle) override
    {
        markGrown(handle, false);
        return ::close(handle) == 0 ? 0 : errno;
    }

private:
    // Records whether the handle's file has changed length (or is new to us) since its last sync; returns what
    // was recorded before.
    bool markGrown(int handle, bool grown)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool was = m_grown.count(handle) != 0;
        if (grown)
            m_grown.insert(handle);
        else
            m_grown.erase(handle);
        return was;
    }

    std::mutex m_mutex;
    std::set<int> m_grown;
};

} // namespace

void mergeFlushRanges(std::vector<dbFlushRange>& ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const dbFlushRange& a, const dbFlushRange& b) { return a.offset < b.offset; });
    size_t kept = 0;
    for (const dbFlushRange& r : ranges) {
        if (kept != 0 && r.offset <= ranges[kept - 1].offset + ranges[kept - 1].length) {
            dbFlushRange& last = ranges[kept - 1];
            last.length = std::max(last.offset + last.length, r.offset + r.length) - last.offset;
        } else {
            ranges[kept++] = r;
        }
    }
    ranges.resize(kept);
}

dbFileOps& dbSystemFileOps()
{
    // Never destroyed: a database that a static destructor closes still reaches the file through it, and
    // statics die in the reverse order of their making.
    static dbPosixFileOps* const ops = new dbPosixFileOps;
    return *ops;
}
