#pragma once

#include <cstddef>
#include <cstdint>

class dbFileOps;
struct dbFlushRange;

// The data file, mapped whole for reading and writing. One address window large enough for the largest file
// is reserved at open; the file is mapped at the window's start and grows inside it, so the base address never
// changes and pointers into the mapping stay valid across growth. Several processes may map the same file;
// each has its own window. Operations return 0 or an errno value and never throw.
// Not thread-safe: the database serialises its use.
class dbMappedFile
{
public:
    // Files must stay below 4 GB (sizes are 32-bit in the file format); the window covers that much.
    static constexpr uint64_t kWindowSize = uint64_t(1) << 32;

    // ops: the file system to use; not owned, must outlive this object. nullptr means the real one.
    explicit dbMappedFile(dbFileOps* ops = nullptr);
    ~dbMappedFile();
    dbMappedFile(const dbMappedFile&) = delete;
    dbMappedFile& operator=(const dbMappedFile&) = delete;

    // Opens (read-only: only an existing file) and maps the whole file. An empty file opened for writing is
    // grown to initialSize, zero-filled; a file of 4 GB or more is refused with EFBIG. Touches every page so
    // that the first transactions do not stall on page faults.
    int open(const char* fileName, bool readOnly, size_t initialSize);
    // Writes the whole mapping back and waits until it is on disk.
    int flush();
    // Writes back [offset, offset + length) only (rounded out to pages).
    int flush(size_t offset, size_t length);
    // Writes back the ranges (file offsets, page-aligned, sorted and apart) with one wait for the disk; what
    // lies past the mapped size is left out.
    int flushRanges(const dbFlushRange* ranges, size_t count);
    // Writes [offset, offset + length), which lies inside the mapping, as a write through the mapping would but
    // without making its pages writable in this process (see dbFileOps::write).
    int write(size_t offset, const void* data, size_t length);
    // Grows the file to newSize (reserving the space first) and maps the new tail; the base stays where it is.
    // Also maps a tail that another process added (the file already that long). Never shrinks.
    int setSize(size_t newSize);
    int close();

    char* getBase() const { return m_base; }
    size_t getSize() const { return m_size; }
    bool isOpen() const { return m_handle >= 0; }

    // The system's text for an errno value, or "unknown error code %u"; cut to bufferSize. Returns buffer.
    static char* errorText(int code, char* buffer, size_t bufferSize);

private:
    int mapRange(size_t from, size_t to);
    void release();

    dbFileOps* m_ops;
    int m_handle = -1;
    char* m_base = nullptr; // start of the reserved window; the file is mapped from here
    size_t m_size = 0;      // bytes of the file mapped
    bool m_readOnly = false;
};
