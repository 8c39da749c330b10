#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// A stretch of a mapping to write back: [offset, offset + length) from the mapping's start, page-aligned.
struct dbFlushRange
{
    size_t offset;
    size_t length;
};

// Sorts the ranges and merges those that overlap or touch.
void mergeFlushRanges(std::vector<dbFlushRange>& ranges);

// The one seam through which the engine reaches the file system. dbMappedFile makes every call that touches
// the data file through a dbFileOps, so that tests can put a faulty or in-memory disk under the engine.
// Every operation returns 0 or an errno value; none throws. A handle is whatever the implementation gives out.
class dbFileOps
{
public:
    virtual ~dbFileOps() = default;

    // Opens the file; with create, makes it (empty) when it is missing. Sets the last-write time to now.
    virtual int open(const char* path, bool readOnly, bool create, int& handle) = 0;
    virtual int size(int handle, uint64_t& bytes) = 0;
    // Makes the file at least `bytes` long with the space really reserved, so that a full disk is reported
    // here and never as a fault when a mapped page is first written. Never shrinks the file.
    virtual int reserve(int handle, uint64_t bytes) = 0;
    // Maps [offset, offset + length) of the file at exactly `address`, which lies inside a window the caller
    // has reserved; replaces whatever was mapped there. REQUIRES: address, offset and length page-aligned.
    virtual int map(int handle, void* address, size_t length, uint64_t offset, bool readOnly) = 0;
    // Writes the mapped bytes of [address, address + length) to the file and waits until they are on disk.
    virtual int flush(int handle, void* address, size_t length) = 0;
    // One ordered step of a commit: writes the mapped bytes of each range (from base, where the file is
    // mapped from offset 0) to the file and waits until they are on disk. Only these ranges are sure to be
    // there when it returns. REQUIRES: ranges sorted and apart.
    virtual int flushRanges(int handle, char* base, const dbFlushRange* ranges, size_t count) = 0;
    // Writes `length` bytes at `offset` of the file, mapped from base, as a write through the mapping would, but
    // leaves the mapped pages as they are: a page the mapping has not made writable costs no fault now and no
    // write-protection when it is next written back. An error leaves the bytes unwritten (the caller may write
    // them through the mapping instead). This one writes through the mapping.
    virtual int write(int handle, char* base, size_t offset, const void* data, size_t length)
    {
        (void)handle;
        std::memcpy(base + offset, data, length);
        return 0;
    }
    // Drops the mapping of [address, address + length); the window stays reserved by the caller.
    virtual int unmap(void* address, size_t length) = 0;
    virtual int close(int handle) = 0;
};

// The real file system: open(2), posix_fallocate(3), mmap(2) with MAP_SHARED, msync(2), fdatasync(2), fsync(2)
// and pwrite(2). Lives until the process ends, past every static object.
dbFileOps& dbSystemFileOps();
