/*
 * Simulates the database engine's file layer with two byte copies per file: cache, as the page
 * cache sees it, and disk, what survives a crash. A mapping is anonymous memory at the engine's
 * address, filled from cache; syncMapping copies changed pages back to cache at flush, unmap and
 * crash. flushRanges copies only the asked ranges from cache to disk. crash keeps a random share
 * of the unflushed pages, then resets cache to disk and marks every handle dead. Faults come from
 * failOperation, which fails one counted call; from a full disk, which refuses growth; and from
 * failing writes.
 */
#include "support/faulty_file_ops.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <sys/mman.h>

namespace {
constexpr size_t kPage = 4096;

// The range stays reserved but inaccessible rather than being released, so nothing else lands at
// the engine's addresses.
void reserveAgain(void* address, size_t length)
{
    mmap(address, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}
} // namespace

FaultyFileOps::~FaultyFileOps()
{
    for (const Mapping& m : m_mappings)
        reserveAgain(m.address, m.length);
}

void FaultyFileOps::failOperation(int n)
{
    // n counts from the next operation: with 10 done and n = 3, the operation that brings the
    // count to 13 fails.
    m_failAt = m_operations + n;
    m_faultFired = false;
}

bool FaultyFileOps::fault(int& rc, int code)
{
    ++m_operations;
    // One-shot: the trigger clears itself, while m_faultFired stays set for the test to check.
    if (m_failAt != 0 && m_operations == m_failAt) {
        m_faultFired = true;
        m_failAt = 0;
        rc = code;
        return true;
    }
    return false;
}

FaultyFileOps::Handle* FaultyFileOps::handle(int h)
{
    auto it = m_handles.find(h);
    return it == m_handles.end() ? nullptr : &it->second;
}

std::vector<char>& FaultyFileOps::diskBytes(const std::string& path)
{
    return m_files.at(path)->disk;
}

void FaultyFileOps::setDiskBytes(const std::string& path, std::vector<char> bytes)
{
    // Cache and disk start equal, as for a file that is fully flushed.
    auto file = std::make_shared<File>();
    file->cache = bytes;
    file->disk = std::move(bytes);
    m_files[path] = file;
}

int FaultyFileOps::open(const char* path, bool readOnly, bool create, int& h)
{
    int rc = 0;
    if (fault(rc, EIO))
        return rc;
    auto it = m_files.find(path);
    if (it == m_files.end()) {
        // Files are made only on a writable create, and are never removed.
        if (!create || readOnly)
            return ENOENT;
        it = m_files.emplace(path, std::make_shared<File>()).first;
    }
    h = m_nextHandle++;
    // Handles share the File through shared_ptr, so two opens of one path see the same bytes.
    m_handles[h] = Handle{it->second, false};
    return 0;
}

int FaultyFileOps::size(int h, uint64_t& bytes)
{
    int rc = 0;
    if (fault(rc, EIO))
        return rc;
    Handle* hd = handle(h);
    if (hd == nullptr)
        return EBADF;
    // This reports the cache length, which includes growth that is not yet durable.
    bytes = hd->file->cache.size();
    return 0;
}

int FaultyFileOps::reserve(int h, uint64_t bytes)
{
    int rc = 0;
    if (fault(rc, ENOSPC))
        return rc;
    Handle* hd = handle(h);
    if (hd == nullptr)
        return EBADF;
    // reserve never shrinks the file, and a dead handle succeeds without doing anything; a full
    // disk refuses only growth, which reaches disk's length at the next flush.
    if (hd->dead || hd->file->cache.size() >= bytes)
        return 0;
    if (m_diskFull)
        return ENOSPC;
    hd->file->cache.resize(bytes, 0);
    return 0;
}

int FaultyFileOps::map(int h, void* address, size_t length, uint64_t offset, bool readOnly)
{
    int rc = 0;
    if (fault(rc, EIO))
        return rc;
    Handle* hd = handle(h);
    if (hd == nullptr)
        return EBADF;
    // Nothing ties this memory to the file: engine writes reach cache only through syncMapping,
    // and bytes past the cache's end read as zero.
    void* p = mmap(address, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED)
        return errno;
    const std::vector<char>& cache = hd->file->cache;
    if (offset < cache.size())
        std::memcpy(address, cache.data() + offset, std::min<size_t>(length, cache.size() - offset));
    if (readOnly)
        mprotect(address, length, PROT_READ);
    // A new mapping over an old one replaces it, as MAP_FIXED does.
    char* a = static_cast<char*>(address);
    // Records of older mappings that start inside the new range are dropped, so they are not
    // synced again.
    m_mappings.erase(std::remove_if(m_mappings.begin(), m_mappings.end(),
                                    [&](const Mapping& m) { return m.address >= a && m.address < a + length; }),
                     m_mappings.end());
    m_mappings.push_back(Mapping{a, length, offset, hd->file});
    return 0;
}

void FaultyFileOps::syncMapping(const Mapping& m)
{
    std::vector<char>& cache = m.file->cache;
    if (m.offset >= cache.size())
        return;
    const size_t n = std::min<size_t>(m.length, cache.size() - m.offset);
    // Page by page, and only what changed: a test that forks keeps its pages shared with the child.
    for (size_t at = 0; at < n; at += kPage) {
        const size_t part = std::min(kPage, n - at);
        char* to = cache.data() + m.offset + at;
        if (std::memcmp(to, m.address + at, part) != 0)
            std::memcpy(to, m.address + at, part);
    }
}

int FaultyFileOps::flush(int h, void* address, size_t length)
{
    // A whole flush is one range from the mapping's start.
    const dbFlushRange whole{0, length};
    return flushRanges(h, static_cast<char*>(address), &whole, 1);
}

int FaultyFileOps::flushRanges(int h, char* base, const dbFlushRange* ranges, size_t count)
{
    int rc = 0;
    if (fault(rc, EIO))
        return rc;
    Handle* hd = handle(h);
    if (hd == nullptr)
        return EBADF;
    // Flushes through a handle killed by crash succeed without touching disk, so a late destructor
    // cannot restore lost data.
    if (hd->dead)
        return 0;
    File& file = *hd->file;
    // Every mapping of the file is synced into cache, but only the asked ranges go on to disk.
    for (const Mapping& m : m_mappings) {
        if (m.file.get() == &file)
            syncMapping(m);
    }
    // Disk is grown first so that writeBack's copies have room.
    if (file.disk.size() < file.cache.size())
        file.disk.resize(file.cache.size(), 0);
    for (size_t i = 0; i < count; ++i)
        writeBack(file, base + ranges[i].offset, ranges[i].length);
    // fsync also makes the length durable.
    file.disk.resize(file.cache.size(), 0);
    return 0;
}

int FaultyFileOps::write(int h, char* base, size_t offset, const void* data, size_t length)
{
    // write is not counted by fault; it only copies into the caller's mapped memory, which reaches
    // disk with a later flush of that range.
    if (m_writesFail)
        return EIO;
    Handle* hd = handle(h);
    if (hd == nullptr)
        return EBADF;
    if (hd->dead)
        return 0;
    std::memcpy(base + offset, data, length);
    return 0;
}

// Only the asked range of each mapping of the file reaches the disk.
void FaultyFileOps::writeBack(File& file, char* from, size_t length)
{
    for (const Mapping& m : m_mappings) {
        if (m.file.get() != &file)
            continue;
        // The flushed range is clipped to each mapping. For example, a mapping at address A with
        // offset 8192, flushed from A+100 for 50 bytes, copies file bytes 8292 to 8341 from cache.
        char* lo = std::max(from, m.address);
        char* hi = std::min(from + length, m.address + m.length);
        if (lo >= hi)
            continue;
        const uint64_t start = m.offset + uint64_t(lo - m.address);
        if (start >= file.cache.size())
            continue;
        const size_t n = std::min<size_t>(size_t(hi - lo), file.cache.size() - start);
        std::memcpy(file.disk.data() + start, file.cache.data() + start, n);
    }
}

int FaultyFileOps::unmap(void* address, size_t length)
{
    int rc = 0;
    if (fault(rc, EIO))
        return rc;
    char* a = static_cast<char*>(address);
    for (auto it = m_mappings.begin(); it != m_mappings.end();) {
        // Only mappings that start inside the range are removed.
        if (it->address >= a && it->address < a + length) {
            syncMapping(*it); // unmapped dirty pages stay in the page cache
            reserveAgain(it->address, it->length);
            it = m_mappings.erase(it);
        } else {
            ++it;
        }
    }
    return 0;
}

int FaultyFileOps::close(int h)
{
    int rc = 0;
    if (fault(rc, EIO))
        return rc;
    // The File stays in m_files, so a reopen finds its bytes.
    m_handles.erase(h);
    return 0;
}

void FaultyFileOps::crash(double keepFraction, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    for (const Mapping& m : m_mappings)
        syncMapping(m);
    for (auto& [path, file] : m_files) {
        std::vector<char>& disk = file->disk;
        const std::vector<char>& cache = file->cache;
        if (keepFraction > 0) {
            // A single coin toss decides whether the file's growth survives; after that, each
            // differing page survives on its own toss, and the seed makes the outcome repeatable.
            if (disk.size() < cache.size() && coin(random) < keepFraction)
                disk.resize(cache.size(), 0);
            for (size_t off = 0; off < std::min(disk.size(), cache.size()); off += kPage) {
                const size_t n = std::min(kPage, cache.size() - off);
                if (std::memcmp(disk.data() + off, cache.data() + off, n) != 0 && coin(random) < keepFraction)
                    std::memcpy(disk.data() + off, cache.data() + off, n);
            }
        }
        // Whatever was not kept is lost: the next open sees only disk.
        file->cache = disk;
    }
    // The engine that held the files may still run its destructor: leave its memory readable, kill its handles.
    m_mappings.clear();
    for (auto& [h, hd] : m_handles)
        hd.dead = true;
    // A pending failOperation is dropped, so it cannot fire after a reopen.
    m_failAt = 0;
}
