/*
 * Implements dbMappedFile on top of a dbFileOps object, which does every file operation and places
 * each file mapping. open reserves an inaccessible anonymous window of kWindowSize bytes and asks
 * the ops to map the file at its start. setSize maps each later tail at the matching offset in
 * that window. m_size holds the exact file length, while mappings and flushes are rounded out to
 * whole pages. close removes the file mapping through the ops, and release then frees the window
 * itself.
 */
#include "engine/mapped_file.h"

#include "engine/file_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Asks the system once, on first call, and reuses the value.
size_t pageSize()
{
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// Rounds n up to a multiple of to: with to = 4096, 5000 gives 8192, 8192 stays 8192 and 0 gives 0.
size_t roundUp(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

} // namespace

// A null ops pointer selects the shared system implementation, so m_ops is never null.
dbMappedFile::dbMappedFile(dbFileOps* ops) : m_ops(ops ? ops : &dbSystemFileOps()) {}

dbMappedFile::~dbMappedFile()
{
    if (isOpen())
        close();
    // Runs even when the file is not open, so a window left over from a failed open is still
    // freed.
    release();
}

int dbMappedFile::open(const char* fileName, bool readOnly, size_t initialSize)
{
    if (isOpen())
        return EBUSY;
    int handle = -1;
    if (int rc = m_ops->open(fileName, readOnly, !readOnly, handle))
        return rc;
    uint64_t fileSize = 0;
    int rc = m_ops->size(handle, fileSize);
    // The file must fit in the window, so exactly 4 GB is refused as well.
    if (rc == 0 && fileSize >= kWindowSize)
        rc = EFBIG;
    size_t mapSize = size_t(fileSize);
    if (rc == 0 && mapSize == 0 && !readOnly) {
        // An empty writable file gets a page-multiple size: initialSize 0 gives one page, and 5000
        // with 4096-byte pages gives 8192.
        mapSize = roundUp(initialSize == 0 ? pageSize() : initialSize, pageSize());
        rc = m_ops->reserve(handle, mapSize);
    }
    if (rc == 0 && mapSize == 0)
        rc = EINVAL; // an empty file opened read-only has nothing to map
    if (rc == 0) {
        // Reserves address space only: no access, no backing, and no commitment of swap. mapRange
        // later places the file over its start.
        void* window = mmap(nullptr, kWindowSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (window == MAP_FAILED)
            rc = errno;
        else
            m_base = static_cast<char*>(window);
    }
    // Set before mapRange, which reads both fields; the failure path below undoes m_handle.
    m_handle = handle;
    m_readOnly = readOnly;
    if (rc == 0)
        rc = mapRange(0, mapSize);
    // Every failure closes the handle, clears m_handle so isOpen is false, and frees any reserved
    // window.
    if (rc != 0) {
        m_ops->close(handle);
        m_handle = -1;
        release();
        return rc;
    }
    // Records the file length, not the page-rounded mapped length.
    m_size = mapSize;
    return 0;
}

int dbMappedFile::mapRange(size_t from, size_t to)
{
    // The tail of a file whose length is not a page multiple maps as its last partial page.
    const size_t start = from / pageSize() * pageSize();
    const size_t end = roundUp(to, pageSize());
    if (end <= start)
        return 0;
    // With 4096-byte pages, from 5000 and to 9000 maps 8192 bytes at file offset 4096. The
    // partially mapped last page is mapped again and now covers the new bytes. If from and to
    // round to the same page boundary, nothing is mapped.
    return m_ops->map(m_handle, m_base + start, end - start, start, m_readOnly);
}

int dbMappedFile::flush()
{
    return flush(0, m_size);
}

int dbMappedFile::flush(size_t offset, size_t length)
{
    if (!isOpen())
        return EBADF;
    // An offset past the data still goes through the ops, with zero bytes.
    if (offset >= m_size)
        return m_ops->flush(m_handle, m_base, 0);
    // Clipped to the data: with m_size 10000, offset 9000 and length 5000 keeps 1000 bytes. Pages
    // 8192 to 12288 are then flushed.
    if (length > m_size - offset)
        length = m_size - offset;
    const size_t start = offset / pageSize() * pageSize();
    const size_t end = roundUp(offset + length, pageSize());
    return m_ops->flush(m_handle, m_base + start, end - start);
}

int dbMappedFile::flushRanges(const dbFlushRange* ranges, size_t count)
{
    if (!isOpen())
        return EBADF;
    size_t inside = 0;
    // Relies on the ranges being sorted, so only a prefix can start inside the data.
    while (inside < count && ranges[inside].offset < m_size)
        ++inside;
    if (inside == 0)
        return m_ops->flushRanges(m_handle, m_base, ranges, 0);
    const size_t mapped = roundUp(m_size, pageSize());
    const dbFlushRange& last = ranges[inside - 1];
    // Clips against the page-rounded end, because pages are flushed whole.
    if (last.offset + last.length <= mapped)
        return m_ops->flushRanges(m_handle, m_base, ranges, inside);
    // Copies before changing the last length, so the caller's array is left as it was.
    std::vector<dbFlushRange> clipped(ranges, ranges + inside);
    // With m_size 10000 the mapped end is 12288. A last range at 8192 of length 8192 becomes 4096
    // long.
    clipped.back().length = mapped - last.offset;
    return m_ops->flushRanges(m_handle, m_base, clipped.data(), inside);
}

int dbMappedFile::write(size_t offset, const void* data, size_t length)
{
    if (!isOpen() || m_readOnly)
        return EBADF;
    // Written as a subtraction so that offset + length cannot overflow.
    if (offset > m_size || length > m_size - offset)
        return EINVAL;
    return m_ops->write(m_handle, m_base, offset, data, length);
}

int dbMappedFile::setSize(size_t newSize)
{
    if (!isOpen())
        return EBADF;
    if (newSize >= kWindowSize)
        return EFBIG;
    // Asking for the current size or less succeeds and changes nothing.
    if (newSize <= m_size)
        return 0;
    if (!m_readOnly) {
        // Only a writable file is extended. A read-only open maps bytes that another process has
        // already added.
        if (int rc = m_ops->reserve(m_handle, newSize))
            return rc;
    }
    // Starts at the page that holds the old end, so a partly mapped last page is remapped to cover
    // the new bytes.
    if (int rc = mapRange(m_size, newSize))
        return rc;
    m_size = newSize;
    return 0;
}

int dbMappedFile::close()
{
    if (!isOpen())
        return 0;
    // Unmaps the page-rounded file mapping, then closes the handle even if unmapping failed. The
    // unmap error is reported first.
    int rc = m_ops->unmap(m_base, roundUp(m_size, pageSize()));
    int closeRc = m_ops->close(m_handle);
    m_handle = -1;
    m_size = 0;
    release();
    return rc != 0 ? rc : closeRc;
}

void dbMappedFile::release()
{
    // The null check makes repeated calls harmless, since close and the destructor both call this.
    if (m_base != nullptr) {
        munmap(m_base, kWindowSize);
        m_base = nullptr;
    }
}

char* dbMappedFile::errorText(int code, char* buffer, size_t bufferSize)
{
    // With no room even for the terminator, the buffer is returned untouched.
    if (bufferSize == 0)
        return buffer;
    char text[256];
    // The GNU strerror_r returns its text, which may or may not be in our buffer.
    const char* msg = strerror_r(code, text, sizeof text);
    // glibc describes codes it does not know with text starting "Unknown error"; both that and a
    // null result get the numeric form.
    if (msg == nullptr || std::strncmp(msg, "Unknown error", 13) == 0)
        std::snprintf(buffer, bufferSize, "unknown error code %u", unsigned(code));
    else
        std::snprintf(buffer, bufferSize, "%s", msg);
    return buffer;
}
