#pragma once

#include "engine/file_ops.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// An in-memory disk under the engine. Each file has the bytes a reader would see now (its page cache) and the
// bytes that are on disk; flush moves the first to the second, crash() throws away what never reached the disk.
// It can fail the Nth operation and refuse to reserve space (a full disk). One mapping per file at a time, as
// the engine maps its file once per process. Not thread-safe.
class FaultyFileOps : public dbFileOps
{
public:
    FaultyFileOps() = default;
    ~FaultyFileOps() override;

    // The n-th operation from now (1 = the next one) fails: EIO, or ENOSPC for reserve.
    void failOperation(int n);
    bool faultFired() const { return m_faultFired; }
    // Every reserve that grows a file fails with ENOSPC while set.
    void setDiskFull(bool full) { m_diskFull = full; }
    // Every write fails with EIO while set. Writes are not counted as operations: a caller may write what a
    // failed write left through its mapping instead, so a failed write need not fail anything.
    void setWritesFail(bool fail) { m_writesFail = fail; }
    int operationCount() const { return m_operations; }

    // A power cut: files keep what was flushed, plus each unflushed page with probability keepFraction (the
    // kernel may write a mapped page back at any time). Handles opened before it go dead: their operations do
    // nothing and succeed, so the engine that held them can be destroyed.
    void crash(double keepFraction = 0.0, unsigned seed = 1);

    bool exists(const std::string& path) const { return m_files.count(path) != 0; }
    // The bytes on disk of a file (what a reopen after a crash would see). REQUIRES: exists(path).
    std::vector<char>& diskBytes(const std::string& path);
    void setDiskBytes(const std::string& path, std::vector<char> bytes);

    int open(const char* path, bool readOnly, bool create, int& handle) override;
    int size(int handle, uint64_t& bytes) override;
    int reserve(int handle, uint64_t bytes) override;
    int map(int handle, void* address, size_t length, uint64_t offset, bool readOnly) override;
    int flush(int handle, void* address, size_t length) override;
    int flushRanges(int handle, char* base, const dbFlushRange* ranges, size_t count) override;
    // Into the page cache, which the mapping shows: on disk only once flushed, as a write through the mapping.
    int write(int handle, char* base, size_t offset, const void* data, size_t length) override;
    int unmap(void* address, size_t length) override;
    int close(int handle) override;

private:
    struct File
    {
        std::vector<char> cache; // what a reader sees now, mapped pages aside
        std::vector<char> disk;  // what survives a crash
    };
    struct Mapping
    {
        char* address;
        size_t length;
        uint64_t offset;
        std::shared_ptr<File> file;
    };
    struct Handle
    {
        std::shared_ptr<File> file;
        bool dead;
    };

    bool fault(int& rc, int code);
    void syncMapping(const Mapping& m);                    // mapped memory -> cache
    void writeBack(File& file, char* from, size_t length); // cache -> disk, for what is mapped there
    Handle* handle(int h);

    std::map<std::string, std::shared_ptr<File>> m_files;
    std::map<int, Handle> m_handles;
    std::vector<Mapping> m_mappings;
    int m_nextHandle = 1;
    int m_operations = 0;
    int m_failAt = 0;
    bool m_faultFired = false;
    bool m_diskFull = false;
    bool m_writesFail = false;
};
