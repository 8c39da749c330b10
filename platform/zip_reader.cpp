/*
 * Reads a zip package's central directory from a file descriptor and hands its parts out by name.
 * open runs a chain: readEnd finds the end record (and the zip64 one when a locator names it),
 * readDirectory parses each entry into m_entries by folded name, and readLocalHeaders checks each
 * local header and sets the entry's dataOffset. A refusal anywhere leaves m_entries empty. read
 * relies on those checked offsets and streams stored or inflated bytes through a length and CRC
 * check into the consumer. zipOpenRefusal and zipPartText word a failed open.
 */
#include "platform/zip_reader.h"

#include "platform/system_error_text.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// A 32-bit field holding this value leaves the real value to the zip64 extra field or end record.
constexpr uint32_t kUnset32 = 0xFFFFFFFF;
// A package names a few dozen parts; a directory larger than this is damage, never held.
constexpr uint64_t kLargestDirectory = 16 << 20;

// Reads `bytes` bytes at p as a little-endian unsigned value, from the last byte down. For
// example, the bytes 0x34 0x12 give 0x1234. Callers pass at most 8 bytes.
uint64_t little(const unsigned char* p, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// error stays 0 because the refusal is about the file's content, not about a failed system call.
ZipOpenResult refused(ZipOpenStatus status, std::string part = {})
{
    return {status, std::move(part), 0};
}

// Takes errno as it stands, so it must be called right after the failed read or fstat. A file that
// came up short gives 0 here, because readAt sets errno to 0.
ZipOpenResult cannotRead()
{
    return {ZipOpenStatus::cannotRead, {}, errno};
}

} // namespace

// Only the ASCII letters A to Z change; bytes above 0x7F are left as they are. So the UTF-8 names
// of "Ä" and "ä" stay distinct.
std::string ZipReader::folded(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return name;
}

// The directory entry at p, with its name; its whole length, or 0 when its name or extra fields run past available.
// REQUIRES: available >= kDirectoryEntrySize.
std::size_t ZipReader::readEntry(const unsigned char* p, std::size_t available, Entry& entry, std::string& name)
{
    // The fixed fields sit at set offsets within the 46-byte directory entry; each 32-bit value is
    // widened to 64 bits so zip64 can replace it.
    entry.flags = uint16_t(little(p + 8, 2));
    entry.method = uint16_t(little(p + 10, 2));
    entry.crc = uint32_t(little(p + 16, 4));
    entry.packedSize = little(p + 20, 4);
    entry.size = little(p + 24, 4);
    const std::size_t nameLength = std::size_t(little(p + 28, 2));
    const std::size_t extraLength = std::size_t(little(p + 30, 2));
    const std::size_t commentLength = std::size_t(little(p + 32, 2));
    entry.localOffset = little(p + 42, 4);
    // whole includes the comment, so the next entry starts after it. For example, a 19-byte name
    // with no extra field and no comment gives 65.
    const std::size_t whole = kDirectoryEntrySize + nameLength + extraLength + commentLength;
    if (available < whole)
        return 0;
    name.assign(reinterpret_cast<const char*>(p + kDirectoryEntrySize), nameLength);
    // The zip64 field holds, in this order, only the values the fixed fields leave at 0xFFFFFFFF.
    const unsigned char* extra = p + kDirectoryEntrySize + nameLength;
    const unsigned char* const extraEnd = extra + extraLength;
    // Each extra field is an id u16, a length u16, then its data. Fewer than 4 bytes left over are
    // not a field and are ignored.
    while (extraEnd - extra >= 4) {
        const uint64_t id = little(extra, 2);
        const std::size_t length = std::size_t(little(extra + 2, 2));
        const unsigned char* field = extra + 4;
        if (std::size_t(extraEnd - field) < length)
            return 0;
        if (id == 0x0001) {
            const unsigned char* const fieldEnd = field + length;
            // The zip64 field holds its values in the order size, packed size, local offset. Only
            // values at kUnset32 take 8 bytes each. For example, with only localOffset unset, the
            // field's first 8 bytes become localOffset.
            for (uint64_t* value : {&entry.size, &entry.packedSize, &entry.localOffset}) {
                if (*value != kUnset32)
                    continue;
                if (fieldEnd - field < 8)
                    return 0;
                *value = little(field, 8);
                field += 8;
            }
        }
        extra += 4 + length;
    }
    return whole;
}

// pread may return fewer bytes than asked, so this loops until size bytes are read. An interrupted
// call is retried. A return of 0 means the file ended first, which is reported with errno 0.
bool ZipReader::readAt(uint64_t offset, void* data, std::size_t size) const
{
    auto* out = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(m_fd, out, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0; // the file is shorter than it was
            return false;
        }
        out += n;
        offset += uint64_t(n);
        size -= std::size_t(n);
    }
    return true;
}

// Entries are cleared before and after a failed read, so no earlier open's entries mix in and a
// refused file leaves none held.
ZipOpenResult ZipReader::open(int fd)
{
    m_fd = fd;
    m_entries.clear();
    ZipOpenResult opened = readEnd();
    if (!opened)
        m_entries.clear();
    return opened;
}

// Finds the end record and, where it leaves a value at its largest, the zip64 end record; then the directory.
ZipOpenResult ZipReader::readEnd()
{
    struct stat info
    {};
    if (fstat(m_fd, &info) != 0)
        return cannotRead();
    m_fileSize = uint64_t(info.st_size);
    if (m_fileSize < kEndSize)
        return noEndRecord();
    // The end record is last but for a comment of at most 64 KB.
    const uint64_t tail = std::min<uint64_t>(m_fileSize, kEndSize + 0xFFFF);
    std::vector<unsigned char> bytes(tail);
    if (!readAt(m_fileSize - tail, bytes.data(), bytes.size()))
        return cannotRead();
    // Scans backward from the last place a 22-byte record fits. A signature counts only when its
    // comment length makes the record end exactly at the file's end, so a signature inside a
    // comment is passed over.
    for (std::size_t at = bytes.size() - kEndSize + 1; at-- > 0;) {
        const unsigned char* end = bytes.data() + at;
        if (little(end, 4) != kEndSignature || at + kEndSize + little(end + 20, 2) != bytes.size())
            continue;
        // The record's total entry count is at offset 10, the directory size at 12 and the
        // directory offset at 16.
        uint64_t count = little(end + 10, 2);
        uint64_t size = little(end + 12, 4);
        uint64_t offset = little(end + 16, 4);
        const uint64_t endOffset = m_fileSize - tail + at;
        // A value at its largest may be the value itself: a writer puts the zip64 records only where a value does
        // not fit, so 65,535 entries come with none. Without the locator the plain values stand.
        if ((count == 0xFFFF || size == kUnset32 || offset == kUnset32) && endOffset >= kEnd64LocatorSize) {
            unsigned char locator[kEnd64LocatorSize];
            if (!readAt(endOffset - kEnd64LocatorSize, locator, sizeof locator))
                return cannotRead();
            if (little(locator, 4) == kEnd64LocatorSignature) {
                unsigned char end64[kEnd64Size];
                const uint64_t at64 = little(locator + 8, 8);
                // Checking at64 against fileSize minus 56 keeps the 56-byte read inside the file
                // before it is tried.
                if (at64 > m_fileSize - kEnd64Size || !readAt(at64, end64, sizeof end64) ||
                    little(end64, 4) != kEnd64Signature)
                    return refused(ZipOpenStatus::endRecordDamaged);
                // The zip64 record replaces all three values, including those the end record did
                // not leave at their largest.
                count = little(end64 + 32, 8);
                size = little(end64 + 40, 8);
                offset = little(end64 + 48, 8);
            }
        }
        // The match nearest the file's end is the one used; no earlier match is looked at.
        return readDirectory(offset, size, count);
    }
    return noEndRecord();
}

// A zip's first bytes are its first entry's local header: a file that has them and no end record was cut short.
ZipOpenResult ZipReader::noEndRecord() const
{
    unsigned char start[4];
    if (m_fileSize < sizeof start)
        return refused(ZipOpenStatus::notZip);
    // Only the first four bytes are read, to tell a truncated zip from a file that is not one.
    if (!readAt(0, start, sizeof start))
        return cannotRead();
    return refused(little(start, 4) == kLocalSignature ? ZipOpenStatus::cutShort : ZipOpenStatus::notZip);
}

ZipOpenResult ZipReader::readDirectory(uint64_t offset, uint64_t size, uint64_t count)
{
    // The directory's end is checked by subtraction, so offset plus size cannot overflow.
    if (offset > m_fileSize || size > m_fileSize - offset)
        return refused(ZipOpenStatus::directoryOutside);
    // The cap is checked before the buffer is allocated, so a stated size never decides how much
    // memory is taken.
    if (size > kLargestDirectory)
        return refused(ZipOpenStatus::directoryTooLarge);
    std::vector<unsigned char> directory(size);
    if (!readAt(offset, directory.data(), directory.size()))
        return cannotRead();
    const unsigned char* p = directory.data();
    const unsigned char* const end = p + directory.size();
    // count may be a zip64 value up to 2^64, but the loop stops once the bytes run out, since each
    // entry takes at least 46 bytes.
    for (uint64_t n = 0; n < count; ++n) {
        if (p == end)
            return refused(ZipOpenStatus::countMismatch); // fewer entries than said
        if (std::size_t(end - p) < kDirectoryEntrySize || little(p, 4) != kDirectorySignature)
            return refused(ZipOpenStatus::entryDamaged);
        Entry entry;
        // name refers to entry.name, so readEntry fills the name in place and it goes into the map
        // with the entry.
        std::string& name = entry.name;
        const std::size_t whole = readEntry(p, std::size_t(end - p), entry, name);
        if (whole == 0)
            return refused(ZipOpenStatus::entryDamaged);
        // Other tools end a name at a NUL: theirs would be the name of another part.
        if (name.find('\0') != std::string::npos)
            return refused(ZipOpenStatus::nameWithNul, name);
        // Readers differ on which of two entries of one name is the part: neither is taken.
        if (!m_entries.emplace(folded(name), entry).second)
            return refused(ZipOpenStatus::duplicateName, name);
        p += whole;
    }
    if (p != end)
        return refused(ZipOpenStatus::countMismatch); // more entries than said: a part would go unseen
    return readLocalHeaders(offset);
}

// Each entry's local header must stand where the directory says and name the same part, and its data must end
// before the next entry or the directory begins: a packed stream that several entries share would be inflated once
// for each.
ZipOpenResult ZipReader::readLocalHeaders(uint64_t directoryOffset)
{
    // Pointers to map keys stay valid, because std::map nodes never move while entries are only
    // changed in place.
    std::vector<std::pair<uint64_t, const std::string*>> starts; // each entry's local offset and folded name
    for (auto& [key, entry] : m_entries) {
        unsigned char local[kLocalHeaderSize];
        // The file size is compared first, so the subtraction cannot underflow for a file shorter
        // than a local header.
        if (m_fileSize < kLocalHeaderSize || entry.localOffset > m_fileSize - kLocalHeaderSize ||
            !readAt(entry.localOffset, local, sizeof local) || little(local, 4) != kLocalSignature)
            return refused(ZipOpenStatus::localHeaderDamaged, entry.name);
        const std::size_t nameLength = std::size_t(little(local + 26, 2));
        std::string name(nameLength, '\0');
        // The local name must equal the directory's name byte for byte, without folding.
        if (nameLength != entry.name.size() || !readAt(entry.localOffset + kLocalHeaderSize, name.data(), nameLength) ||
            name != entry.name)
            return refused(ZipOpenStatus::localNameDiffers, entry.name);
        // The data follows the local header's own name and extra field; the local extra length at
        // offset 28 may differ from the directory's.
        entry.dataOffset = entry.localOffset + kLocalHeaderSize + nameLength + little(local + 28, 2);
        // Requires dataOffset plus packedSize to be at most directoryOffset, written by
        // subtraction to avoid overflow.
        if (entry.dataOffset > directoryOffset || entry.packedSize > directoryOffset - entry.dataOffset)
            return refused(ZipOpenStatus::dataOverlaps, entry.name);
        starts.emplace_back(entry.localOffset, &key);
    }
    // In order of local offset, each entry's data must end before the next header begins. For
    // example, an entry at 0 with dataOffset 40 and 100 packed bytes ends at 140, so a next header
    // at 120 is refused. Two entries at the same offset are refused too.
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const Entry& before = m_entries.at(*starts[i - 1].second);
        if (starts[i].first < before.dataOffset + before.packedSize)
            return refused(ZipOpenStatus::dataOverlaps, before.name);
    }
    return {};
}

uint64_t ZipReader::packedSize(const std::string& name) const
{
    // The lookup uses the folded name, so the case of ASCII letters does not matter.
    const auto found = m_entries.find(folded(name));
    return found == m_entries.end() ? 0 : found->second.packedSize;
}

ZipReadStatus ZipReader::read(const std::string& name, std::size_t pieceBytes,
                              const std::function<bool(const char*, std::size_t)>& consume) const
{
    const auto found = m_entries.find(folded(name));
    if (found == m_entries.end())
        return ZipReadStatus::missing;
    const Entry& entry = found->second;
    // Flag bit 0 marks an encrypted entry; only method 0 (stored) and deflate are read.
    if ((entry.flags & 1) != 0 || (entry.method != 0 && entry.method != Z_DEFLATED))
        return ZipReadStatus::unsupported;
    uint64_t at = entry.dataOffset; // open checked that the data lies before the directory
    uint64_t packedLeft = entry.packedSize;
    uint64_t sizeLeft = entry.size;
    uLong crc = crc32(0, nullptr, 0);
    // The input buffer is pieceBytes long, but no larger than the packed data and at least one
    // byte, so an empty entry still has a buffer.
    std::vector<unsigned char> in(std::min<uint64_t>(pieceBytes, std::max<uint64_t>(packedLeft, 1)));
    std::vector<unsigned char> out(pieceBytes);
    // Hands on what was made, never past the stated length.
    const auto handOn = [&](const unsigned char* data, std::size_t size) {
        if (size > sizeLeft)
            return ZipReadStatus::damaged;
        sizeLeft -= size;
        crc = crc32_z(crc, data, size);
        return size == 0 || consume(reinterpret_cast<const char*>(data), size) ? ZipReadStatus::ok
                                                                               : ZipReadStatus::stopped;
    };
    // Reads the next piece of packed data, at most a buffer's length and never past the entry's
    // packed size.
    const auto fill = [&](std::size_t& got) {
        got = std::size_t(std::min<uint64_t>(in.size(), packedLeft));
        if (!readAt(at, in.data(), got))
            return false;
        at += got;
        packedLeft -= got;
        return true;
    };
    if (entry.method == 0) {
        // Stored data must be as long packed as unpacked; anything else is damage.
        if (entry.packedSize != entry.size)
            return ZipReadStatus::damaged;
        while (packedLeft > 0) {
            std::size_t got = 0;
            if (!fill(got))
                return ZipReadStatus::cannotRead;
            if (const ZipReadStatus status = handOn(in.data(), got); status != ZipReadStatus::ok)
                return status;
        }
    } else {
        z_stream stream{};
        // A negative window size selects raw deflate with no zlib header, as zip stores it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return ZipReadStatus::damaged;
        // The guard frees the inflate state on every return from this branch.
        struct End
        {
            z_stream& stream;
            ~End() { inflateEnd(&stream); }
        } ending{stream};
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            // New input is read only once inflate has used all of the last piece. No packed bytes
            // left while the stream is unfinished means it was cut short.
            if (stream.avail_in == 0) {
                if (packedLeft == 0)
                    return ZipReadStatus::damaged; // the stream is cut short
                std::size_t got = 0;
                if (!fill(got))
                    return ZipReadStatus::cannotRead;
                stream.next_in = in.data();
                stream.avail_in = uInt(got);
            }
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            result = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress this round; the loop refills the input or reports
            // the cut.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return ZipReadStatus::damaged;
            if (const ZipReadStatus status = handOn(out.data(), out.size() - stream.avail_out);
                status != ZipReadStatus::ok)
                return status;
        }
    }
    // Output shorter than the stated size is damage. The CRC over everything handed on is compared
    // last.
    if (sizeLeft != 0)
        return ZipReadStatus::damaged;
    return crc == entry.crc ? ZipReadStatus::ok : ZipReadStatus::badCheck;
}

QString zipOpenRefusal(const ZipOpenResult& opened, const QString& fileName, const QString& notZipText)
{
    QString damage;
    switch (opened.status) {
    // ok shares the not-zip words, since the function requires a failed open.
    case ZipOpenStatus::ok:
    case ZipOpenStatus::notZip:
        return notZipText;
    case ZipOpenStatus::cannotRead:
        return systemErrorText(opened.error, fileName, FileAccess::read);
    case ZipOpenStatus::endRecordDamaged:
        damage = QStringLiteral("壓縮檔目錄的結尾記錄已損壞");
        break;
    case ZipOpenStatus::directoryTooLarge:
        // The limit is shown in MB: 16 << 20 shifted down by 20 gives 16.
        damage = QStringLiteral("壓縮檔目錄超過 %1 MB").arg(kLargestDirectory >> 20);
        break;
    case ZipOpenStatus::directoryOutside:
        damage = QStringLiteral("壓縮檔目錄超出檔案");
        break;
    case ZipOpenStatus::countMismatch:
        damage = QStringLiteral("壓縮檔目錄的項目數不符");
        break;
    case ZipOpenStatus::entryDamaged:
        damage = QStringLiteral("壓縮檔目錄的項目已損壞");
        break;
    case ZipOpenStatus::cutShort:
        damage = QStringLiteral("壓縮檔不完整, 沒有目錄的結尾記錄");
        break;
    case ZipOpenStatus::duplicateName:
        damage = QStringLiteral("有兩個 %1").arg(zipPartText(opened.part));
        break;
    case ZipOpenStatus::nameWithNul:
        damage = QStringLiteral("壓縮檔目錄的名稱 %1 含有空字元").arg(zipPartText(opened.part));
        break;
    case ZipOpenStatus::localHeaderDamaged:
        damage = QStringLiteral("%1 的本地標頭已損壞").arg(zipPartText(opened.part));
        break;
    case ZipOpenStatus::localNameDiffers:
        damage = QStringLiteral("%1 的本地標頭名稱不符").arg(zipPartText(opened.part));
        break;
    case ZipOpenStatus::dataOverlaps:
        damage = QStringLiteral("%1 的資料與其他項目重疊").arg(zipPartText(opened.part));
        break;
    }
    return QStringLiteral("%1 已損壞: %2").arg(fileName, damage);
}

QString zipPartText(std::string_view name)
{
    // Bytes that are not UTF-8 decode to the replacement character, which is then shown as "?"
    // like a control.
    const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    QString shown;
    for (const QChar c : text) {
        // Cuts after 64 UTF-16 units, but still takes a low surrogate that follows, so the text
        // can reach 65 units. For example, a pair starting at unit 64 stays whole.
        if (shown.size() >= kZipShownPart && !c.isLowSurrogate()) // a pair is never cut
            return shown + QStringLiteral("…");
        shown += c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter ? QChar(u'?') : c;
    }
    return shown;
}
