#pragma once

// The parts of a zip package read straight from its central directory: stored or deflated entries, their sizes
// taken from the zip64 extra field where the directory gives 0xFFFFFFFF, each part checked against its stated
// length and CRC as it is read. Never more than the stated length is handed on. One thread at a time.

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

enum class ZipReadStatus {
    ok,
    missing,     // no entry of that name
    unsupported, // encrypted, or a compression other than stored and deflate
    damaged,     // the packed data is not a stream, or outgrows or falls short of its stated length
    badCheck,    // the CRC differs
    cannotRead,  // the file could not be read
    stopped,     // the consumer stopped the read
};

class ZipReader
{
public:
    // Reads the central directory of the file open on fd (not owned; it must stay open while this is used).
    // False when the file is no zip or its directory is damaged.
    bool open(int fd);

    bool contains(const std::string& name) const { return m_entries.count(name) != 0; }

    // Hands the entry's bytes to consume in order, in pieces of at most pieceBytes; consume returns false to stop.
    ZipReadStatus read(const std::string& name, std::size_t pieceBytes,
                       const std::function<bool(const char* data, std::size_t size)>& consume) const;

private:
    struct Entry
    {
        uint64_t localOffset = 0;
        uint64_t packedSize = 0;
        uint64_t size = 0;
        uint32_t crc = 0;
        uint16_t method = 0;
        uint16_t flags = 0;
    };
    bool readAt(uint64_t offset, void* data, std::size_t size) const;
    bool readDirectory(uint64_t offset, uint64_t size, uint64_t count);

    int m_fd = -1;
    uint64_t m_fileSize = 0;
    std::map<std::string, Entry> m_entries;
};
