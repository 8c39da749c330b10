#pragma once

// The parts of a zip package read straight from its central directory: stored or deflated entries, their sizes
// taken from the zip64 extra field where the directory gives 0xFFFFFFFF, each part checked against its stated
// length and CRC as it is read. Never more than the stated length is handed on. Part names are compared as the
// package rules say, ASCII letters without their case. A directory that is damaged, that names one part twice
// (names differing only in case included), that holds a name with a NUL, which other zip tools cut there, whose
// entries' local headers give another name or whose entries' data overlap (so that no packed byte is read for two
// parts) is refused whole, saying how. One thread at a time.

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

enum class ZipReadStatus {
    ok,
    missing,     // no entry of that name
    unsupported, // encrypted, or a compression other than stored and deflate
    damaged,     // the packed data is not a stream, or outgrows or falls short of its stated length
    badCheck,    // the CRC differs
    cannotRead,  // the file could not be read
    stopped,     // the consumer stopped the read
};

// Why an open failed: no zip at all, a read that failed, or the way its directory is damaged.
enum class ZipOpenStatus {
    ok,
    notZip,             // no end record, and no local header at the start
    cutShort,           // it starts as a zip does, but its end record is not there
    cannotRead,         // the file could not be read
    endRecordDamaged,   // the zip64 end record that the end record's locator names is not there
    directoryTooLarge,  // larger than any package's directory
    directoryOutside,   // the directory reaches past the end of the file
    countMismatch,      // the directory holds more or fewer entries than the end record says
    entryDamaged,       // an entry's signature is wrong, or its header, name or extra fields run past the directory
    duplicateName,      // two entries of one name: which one is the part cannot be told
    nameWithNul,        // an entry's name holds a NUL
    localHeaderDamaged, // an entry's local header is not where the directory says
    localNameDiffers,   // an entry's local header names another part: which name holds cannot be told
    dataOverlaps,       // an entry's data overlaps another's or the directory: one packed stream read as two parts
};

struct ZipOpenResult
{
    ZipOpenStatus status = ZipOpenStatus::ok;
    std::string part; // duplicateName, nameWithNul and the entry refusals: that name, as written
    int error = 0;    // cannotRead: the errno, 0 when the file was shorter than it said

    explicit operator bool() const { return status == ZipOpenStatus::ok; }
};

// The words for an open that failed on fileName: notZipText for a file that is no zip at all, the system's words
// for a read that failed, else "<fileName> 已損壞: " and the damage. REQUIRES: !opened.
QString zipOpenRefusal(const ZipOpenResult& opened, const QString& fileName, const QString& notZipText);

// A part's name as a message shows it, whatever a damaged file holds: controls and bytes that are no UTF-8 as "?",
// and a name longer than kZipShownPart characters cut there with "…".
inline constexpr int kZipShownPart = 64;
QString zipPartText(std::string_view name);

class ZipReader
{
public:
    // Reads the central directory of the file open on fd (not owned; it must stay open while this is used).
    // Fails when the file is no zip or its directory is damaged, and says which; then no entry is held.
    [[nodiscard]] ZipOpenResult open(int fd);

    bool contains(const std::string& name) const { return m_entries.count(folded(name)) != 0; }
    // The entry's packed size, 0 when there is none of that name.
    uint64_t packedSize(const std::string& name) const;

    // Hands the entry's bytes to consume in order, in pieces of at most pieceBytes; consume returns false to stop.
    ZipReadStatus read(const std::string& name, std::size_t pieceBytes,
                       const std::function<bool(const char* data, std::size_t size)>& consume) const;

private:
    struct Entry
    {
        uint64_t localOffset = 0;
        uint64_t dataOffset = 0; // past the local header
        uint64_t packedSize = 0;
        uint64_t size = 0;
        uint32_t crc = 0;
        uint16_t method = 0;
        uint16_t flags = 0;
        std::string name; // as written
    };
    static std::string folded(std::string name); // ASCII letters in lower case
    static std::size_t readEntry(const unsigned char* p, std::size_t available, Entry& entry, std::string& name);
    bool readAt(uint64_t offset, void* data, std::size_t size) const; // false with errno set, 0 when cut short
    ZipOpenResult readEnd();
    ZipOpenResult noEndRecord() const;
    ZipOpenResult readDirectory(uint64_t offset, uint64_t size, uint64_t count);
    ZipOpenResult readLocalHeaders(uint64_t directoryOffset);

    int m_fd = -1;
    uint64_t m_fileSize = 0;
    std::map<std::string, Entry> m_entries; // by folded name
};
