/*
 * Packs one file into a zlib stream cut across numbered volume files, and unpacks it with checks
 * at every layer. writeBackupArchive opens the source and drives packFile, which writes the stream
 * header, deflates the file in 1 MiB chunks through Deflater into VolumeWriter, then adds the
 * file's CRC-32 and calls finish. VolumeWriter asks the callbacks for each further volume's size
 * limit and gives the volumes their final names only once all are closed and synced.
 * restoreBackupArchive reads through VolumeReader, which checks each header against the file size
 * and each volume's CRC at its end, and unpackFile, which bounds the output by the stated length.
 * The first failure found is kept as the BackupStatus; two file-scope hooks, set by scope objects,
 * replace the free-space measure and make a chosen writer operation fail.
 */
#include "platform/backup.h"

#include "platform/file_replace.h"
#include "platform/regular_file.h"
#include "platform/shared_access.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

// A volume, little-endian:
//   0   "ZBFV"
//   4   u32 volume number, from 1
//   8   u32 flags: bit 0 marks the last volume
//   12  u64 payload length
//   20  the payload
//   20 + length  u32 CRC-32 of every byte before it
// The payloads joined in volume order form one stream:
//   "ZBF1", u16 name length, the name, u64 file length, a zlib stream of the file, u32 CRC-32 of the file.
// The header is written last (the length is known only when the volume is full), so a volume cut short by a crash
// never passes its check.

namespace {

constexpr unsigned char kVolumeMagic[4] = {'Z', 'B', 'F', 'V'};
constexpr unsigned char kStreamMagic[4] = {'Z', 'B', 'F', '1'};
constexpr size_t kVolumeHeaderSize = 20;
// Header plus the 4-byte trailer CRC: a volume with limit 1024 carries at most 1000 payload bytes.
constexpr uint64_t kVolumeOverhead = kVolumeHeaderSize + 4;
constexpr uint32_t kLastVolume = 1;
// 1 MiB, the size of both the read buffer and the compressed output buffer in packing and
// unpacking.
constexpr size_t kChunk = size_t(1) << 20;
// No data file reaches 4 GiB: a packed file stated that long is damage.
constexpr uint64_t kLargestPackedFile = (uint64_t(1) << 32) - 1;

// The innermost FreeSpaceProbeScope; nullptr means freeSpaceOf asks statvfs.
FreeSpaceProbeScope* installedProbe = nullptr;

// BackupWriteFaultScope's count: the operation that fails, how many have run, and the error it fails with.
int failingWrite = 0;
int writesSoFar = 0;
int failingError = 0;

// False, with errno set, when this writer operation is the one a test makes fail.
bool writerMayGoOn()
{
    // Counts only while a fault is armed. With failingWrite 3, calls 1 and 2 pass, call 3 fails
    // with failingError, and calls from 4 on pass again because the count has moved past 3.
    if (failingWrite == 0 || ++writesSoFar != failingWrite)
        return true;
    errno = failingError;
    return false;
}

// A failure that the system reported through errno.
BackupStatus systemFailure(BackupError error, const std::string& subject)
{
    // Reads errno as it stands, so it is built straight after the failing call, before anything
    // else can change errno.
    return {error, subject, errno};
}

void putLittle(unsigned char* p, uint64_t value, int bytes)
{
    // Least significant byte first: 0x0102 in 2 bytes becomes 02 01.
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t getLittle(const unsigned char* p, int bytes)
{
    uint64_t value = 0;
    // Builds from the highest byte down, so getLittle gives back what putLittle stored for any
    // value that fits in the bytes.
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

uLong crcOf(uLong crc, const unsigned char* data, size_t size)
{
    while (size > 0) { // zlib takes a 32-bit length
        // Pieces of at most 1 GiB fit in uInt; chaining crc32 over them gives the same value as
        // one pass over the whole buffer.
        const uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = crc32(crc, data, n);
        data += n;
        size -= n;
    }
    return crc;
}

class FileHandle
{
public:
    explicit FileHandle(int fd = -1) : m_fd(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return m_fd; }
    // Forgets the descriptor before closing it, so the destructor never closes it a second time;
    // true when none was open. Unlike reset, it reports what close returns.
    bool closeChecked()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // An interrupted write is retried; a partial write advances the pointer and loops for the
        // rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads up to size bytes; fewer only at the end of the file. -1 on error.
ssize_t readFull(int fd, unsigned char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // End of file stops early; callers compare the count with what they asked for.
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

class ProgressReport
{
public:
    explicit ProgressReport(const BackupCallbacks& callbacks) : m_callbacks(callbacks) {}
    void report(uint64_t done, uint64_t total)
    {
        // An empty total counts as 100; 3 of 8 gives 37; min caps at 100 when more was read than
        // the total. The callback fires only when the percentage changes, so at most 101 times.
        const int percent = total == 0 ? 100 : int(std::min<uint64_t>(100, done * 100 / total));
        if (percent != m_last && m_callbacks.progress)
            m_callbacks.progress(percent);
        m_last = percent;
    }

private:
    // Held by reference: the callbacks must outlive the report.
    const BackupCallbacks& m_callbacks;
    int m_last = -1;
};

// Cuts the stream into volumes, each under a temporary name until the archive is complete.
class VolumeWriter
{
public:
    VolumeWriter(const std::string& archive, const BackupCallbacks& callbacks, const SharedAccess* access)
        : m_archive(archive), m_callbacks(callbacks), m_access(access)
    {}
    // Removes every temporary unless finish succeeded, so a failed or cancelled run leaves none
    // behind.
    ~VolumeWriter()
    {
        if (!m_finished)
            discard();
    }

    bool start(uint64_t limit) { return openVolume(1, limit); }

    bool write(const unsigned char* data, size_t size)
    {
        while (size > 0) {
            // A volume counts as full when its payload reaches limit minus overhead, and the next
            // one opens only when more bytes arrive, so a stream that ends exactly at the limit
            // ends in that volume and finish marks it last.
            if (m_length == m_limit - kVolumeOverhead && !nextVolume())
                return false;
            // Limit 1024 with 990 bytes written leaves room for 10: a 50-byte write puts 10 here,
            // then opens volume 2 for the other 40.
            const size_t n = size_t(std::min<uint64_t>(size, m_limit - kVolumeOverhead - m_length));
            if (!writerMayGoOn() || !writeAll(m_fd.get(), data, n))
                return failWithErrno(BackupError::cannotWrite, backupVolumeName(m_archive, m_volume));
            m_crc = crcOf(m_crc, data, n);
            m_length += n;
            data += n;
            size -= n;
        }
        return true;
    }

    // Closes the last volume and gives every volume its name.
    bool finish()
    {
        if (!closeVolume(true))
            return false;
        // Renamed only after every volume is closed and synced; volume 1's final name is the
        // archive itself. If a rename fails, the names already given are removed, and the
        // destructor removes the temporaries still in place.
        for (int v = 1; v <= m_volume; ++v) {
            if (!writerMayGoOn() ||
                std::rename(m_temporary[size_t(v - 1)].c_str(), backupVolumeName(m_archive, v).c_str()) != 0) {
                failWithErrno(BackupError::cannotWrite, backupVolumeName(m_archive, v));
                for (int done = 1; done < v; ++done)
                    std::remove(backupVolumeName(m_archive, done).c_str());
                return false;
            }
        }
        m_finished = true;
        return true;
    }

    // Stays ok until the first failure, which later failures never overwrite.
    BackupStatus status;

private:
    // A name of its own for each run, so two programs backing up to one slot at once, or a file another login
    // left behind, never mix their bytes; made its maker's alone, then given the access asked for.
    int makeTemporary(int volume)
    {
        // mkostemp replaces the XXXXXX in place, which is why the name is taken as mutable data.
        std::string name = backupVolumeName(m_archive, volume) + ".tmp-XXXXXX";
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        m_temporary.push_back(name);
        if (m_access != nullptr)
            giveSharedAccess(fd, *m_access);
        else
            (void)::fchmod(fd, newFileMode());
        return fd;
    }

    bool fail(BackupError error, const std::string& subject)
    {
        if (status.ok())
            status = {error, subject};
        return false;
    }
    bool failWithErrno(BackupError error, const std::string& subject)
    {
        if (status.ok())
            status = systemFailure(error, subject);
        return false;
    }

    bool openVolume(int volume, uint64_t limit)
    {
        m_volume = volume;
        // The limit must leave room for the header, the trailer and at least one payload byte;
        // above that it is capped at kLargestBackupVolume.
        if (limit <= kVolumeOverhead)
            return fail(BackupError::volumeTooSmall, backupVolumeName(m_archive, volume));
        m_limit = std::min(limit, kLargestBackupVolume);
        m_length = 0;
        m_crc = crc32(0, nullptr, 0);
        // Creating the temporary counts as one writer operation; when the fault fires, -1 is
        // stored and reported below with the fault's errno.
        m_fd.reset(writerMayGoOn() ? makeTemporary(volume) : -1);
        // Zero bytes hold the header's place until closeVolume writes the real header at offset 0,
        // so until then the magic is missing and a reader reports notAnArchive.
        unsigned char blank[kVolumeHeaderSize] = {};
        if (m_fd.get() < 0 || !writeAll(m_fd.get(), blank, sizeof blank))
            return failWithErrno(BackupError::cannotWrite, backupVolumeName(m_archive, volume));
        return true;
    }

    bool nextVolume()
    {
        if (!closeVolume(false))
            return false;
        // needVolume gives the next volume's size limit, from 2 on; a return of 0, or no callback
        // at all, cancels the run.
        const uint64_t limit = m_callbacks.needVolume ? m_callbacks.needVolume(m_volume + 1) : 0;
        if (limit == 0)
            return fail(BackupError::cancelled, backupVolumeName(m_archive, m_volume + 1));
        return openVolume(m_volume + 1, limit);
    }

    bool closeVolume(bool last)
    {
        unsigned char header[kVolumeHeaderSize];
        std::memcpy(header, kVolumeMagic, 4);
        putLittle(header + 4, uint64_t(m_volume), 4);
        putLittle(header + 8, last ? kLastVolume : 0, 4);
        putLittle(header + 12, m_length, 8);
        // The header's CRC is combined with the payload CRC gathered during writes, which gives
        // the CRC of header then payload without reading the file back: the same order in which
        // VolumeReader computes it.
        const uLong crc = crc32_combine(crcOf(crc32(0, nullptr, 0), header, sizeof header), m_crc, z_off_t(m_length));
        unsigned char trailer[4];
        putLittle(trailer, crc, 4);
        const int fd = m_fd.get();
        // The trailer goes at the current offset, after the payload, before pwrite puts the header
        // at offset 0; fsync runs last. The fault counter sits between pwrite and fsync, so a test
        // fault shows as a failed sync.
        const bool written = writeAll(fd, trailer, sizeof trailer) &&
                             ::pwrite(fd, header, sizeof header, 0) == ssize_t(sizeof header) && writerMayGoOn() &&
                             ::fsync(fd) == 0;
        if (!written) {
            failWithErrno(BackupError::cannotWrite, backupVolumeName(m_archive, m_volume));
            // Closed without a check: the failure is already recorded.
            m_fd.reset();
            return false;
        }
        if (!m_fd.closeChecked())
            return failWithErrno(BackupError::cannotWrite, backupVolumeName(m_archive, m_volume));
        return true;
    }

    void discard()
    {
        m_fd.reset();
        for (const std::string& name : m_temporary)
            std::remove(name.c_str());
    }

    std::string m_archive;
    const BackupCallbacks& m_callbacks;
    const SharedAccess* m_access;         // not owned; nullptr: a new file's mode
    std::vector<std::string> m_temporary; // by volume, from 1
    FileHandle m_fd;
    int m_volume = 0;
    uint64_t m_limit = 0;
    uint64_t m_length = 0;
    // CRC of the current volume's payload only; its header is folded in at close.
    uLong m_crc = 0;
    bool m_finished = false;
};

// Gives the stream back from the volumes, checking each one as its end is reached.
class VolumeReader
{
public:
    explicit VolumeReader(const std::string& archive) : m_archive(archive) {}

    bool start() { return openVolume(1); }

    // Fills data with up to size bytes; got is 0 only at the end of the last volume, after its check.
    bool read(unsigned char* data, size_t size, size_t& got)
    {
        got = 0;
        // An exhausted volume has its trailer checked before the next opens; a volume with no
        // payload is passed over in the same loop.
        while (m_remaining == 0) {
            // After the end, later calls keep returning true with got 0.
            if (m_ended)
                return true;
            if (!closeVolume())
                return false;
            if (m_last) {
                m_ended = true;
                return true;
            }
            if (!openVolume(m_volume + 1))
                return false;
        }
        // Bounded by the bytes left in the volume, so a read never reaches into the trailer.
        const size_t want = size_t(std::min<uint64_t>(size, m_remaining));
        const ssize_t n = readFull(m_fd.get(), data, want);
        if (n < 0) {
            if (status.ok())
                status = systemFailure(BackupError::cannotRead, currentName());
            return false;
        }
        // The header's length already matched the file size at open, so fewer bytes here means the
        // volume holds less than it states.
        if (n != ssize_t(want))
            return damaged(BackupDamage::cutVolume);
        m_crc = crcOf(m_crc, data, want);
        m_remaining -= want;
        got = want;
        return true;
    }

    // Exactly size bytes, or a failure: the stream may not end inside a field.
    bool readExact(unsigned char* data, size_t size)
    {
        while (size > 0) {
            size_t got = 0;
            if (!read(data, size, got))
                return false;
            if (got == 0)
                return damaged(BackupDamage::streamShorter);
            data += got;
            size -= got;
        }
        return true;
    }

    BackupStatus status;

    // The volume being read, or the last one read.
    std::string currentName() const { return backupVolumeName(m_archive, m_volume); }

    // Fails as damaged by what was found in the current volume.
    bool damaged(BackupDamage damage)
    {
        if (status.ok())
            status = {BackupError::damaged, currentName(), 0, damage};
        return false;
    }

private:
    bool openVolume(int volume)
    {
        m_volume = volume;
        m_fd.reset(openRegularFile(currentName().c_str()));
        if (m_fd.get() < 0) {
            if (status.ok())
                status =
                    systemFailure(volume == 1 || errno != ENOENT ? BackupError::cannotRead : BackupError::missingVolume,
                                  currentName());
            return false;
        }
        unsigned char header[kVolumeHeaderSize];
        struct stat info
        {};
        const ssize_t headerRead = readFull(m_fd.get(), header, sizeof header);
        if (headerRead < 0 || fstat(m_fd.get(), &info) != 0) {
            if (status.ok())
                status = systemFailure(BackupError::cannotRead, currentName());
            return false;
        }
        // Fewer than 20 bytes or a wrong magic is notAnArchive, which covers a volume whose header
        // was never written.
        if (headerRead != ssize_t(sizeof header) || std::memcmp(header, kVolumeMagic, 4) != 0)
            return damaged(BackupDamage::notAnArchive);
        const uint64_t flags = getLittle(header + 8, 4);
        m_remaining = getLittle(header + 12, 8);
        // The stored number must match the volume's place, and no flag but bit 0 may be set.
        if (getLittle(header + 4, 4) != uint64_t(volume) || (flags & ~uint64_t(kLastVolume)) != 0)
            return damaged(BackupDamage::wrongVolume);
        const uint64_t size = uint64_t(info.st_size);
        // The file must be exactly 24 bytes plus the payload: payload 1000 needs 1024 bytes, 1020
        // gives cutVolume and 1030 gives longVolume. The size is checked to be at least 24 before
        // subtracting, so the subtraction cannot wrap.
        if (size < kVolumeOverhead || size - kVolumeOverhead < m_remaining)
            return damaged(BackupDamage::cutVolume);
        if (size - kVolumeOverhead != m_remaining)
            return damaged(BackupDamage::longVolume);
        m_last = (flags & kLastVolume) != 0;
        // Starts over the header and then runs over the payload, the same order as the writer's
        // combined CRC.
        m_crc = crcOf(crc32(0, nullptr, 0), header, sizeof header);
        return true;
    }

    bool closeVolume()
    {
        unsigned char trailer[4];
        // Read right after the payload, since reads never go past the stated length.
        if (readFull(m_fd.get(), trailer, sizeof trailer) != ssize_t(sizeof trailer))
            return damaged(BackupDamage::cutVolume);
        if (getLittle(trailer, 4) != m_crc)
            return damaged(BackupDamage::volumeCheck);
        m_fd.reset();
        return true;
    }

    std::string m_archive;
    FileHandle m_fd;
    int m_volume = 0;
    uint64_t m_remaining = 0;
    uLong m_crc = 0;
    bool m_last = false;
    bool m_ended = false;
};

class Deflater
{
public:
    // Level 1, the fastest zlib compression.
    Deflater() { m_ok = deflateInit(&m_stream, Z_BEST_SPEED) == Z_OK; }
    ~Deflater() { deflateEnd(&m_stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ok() const { return m_ok; }

    // Compresses input into the writer; with finish, ends the zlib stream.
    bool pack(const unsigned char* input, size_t size, bool finish, VolumeWriter& writer,
              std::vector<unsigned char>& out)
    {
        m_stream.next_in = const_cast<unsigned char*>(input);
        m_stream.avail_in = static_cast<uInt>(size);
        int result = Z_OK;
        // Repeats while deflate fills the whole output buffer, since more may be pending, and when
        // finishing until Z_STREAM_END; each round writes whatever it produced, possibly nothing.
        do {
            m_stream.next_out = out.data();
            m_stream.avail_out = static_cast<uInt>(out.size());
            result = deflate(&m_stream, finish ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR)
                return false;
            if (!writer.write(out.data(), out.size() - m_stream.avail_out))
                return false;
        } while (m_stream.avail_out == 0 || (finish && result != Z_STREAM_END));
        return true;
    }

private:
    z_stream m_stream{};
    bool m_ok = false;
};

class Inflater
{
public:
    Inflater() { m_ok = inflateInit(&m_stream) == Z_OK; }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ok() const { return m_ok; }
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_ok = false;
};

bool writeStreamHeader(VolumeWriter& writer, const std::string& source, uint64_t length)
{
    const size_t slash = source.rfind('/');
    // Only the last path part is stored, cut to 65535 bytes to fit its 2-byte length.
    const std::string name = source.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 0xffff);
    std::vector<unsigned char> header(4 + 2 + name.size() + 8);
    std::memcpy(header.data(), kStreamMagic, 4);
    putLittle(header.data() + 4, name.size(), 2);
    std::memcpy(header.data() + 6, name.data(), name.size());
    putLittle(header.data() + 6 + name.size(), length, 8);
    return writer.write(header.data(), header.size());
}

BackupStatus packFile(int input, uint64_t length, const std::string& source, VolumeWriter& writer,
                      const BackupCallbacks& callbacks)
{
    Deflater deflater;
    if (!deflater.ok())
        return {BackupError::cannotWrite, source};
    if (!writeStreamHeader(writer, source, length))
        return writer.status;
    std::vector<unsigned char> in(kChunk), out(kChunk);
    ProgressReport progress(callbacks);
    uLong crc = crc32(0, nullptr, 0);
    uint64_t done = 0;
    for (;;) {
        const ssize_t n = readFull(input, in.data(), in.size());
        if (n < 0)
            return systemFailure(BackupError::cannotRead, source);
        crc = crcOf(crc, in.data(), size_t(n));
        done += uint64_t(n);
        // readFull returns fewer bytes only at the end of the file: a 2 MiB file reads 1 MiB, 1
        // MiB, then 0, and the empty last read finishes the zlib stream.
        const bool end = size_t(n) < in.size();
        if (!deflater.pack(in.data(), size_t(n), end, writer, out))
            return writer.status.ok() ? BackupStatus{BackupError::cannotWrite, source} : writer.status;
        progress.report(done, length);
        if (end)
            break;
    }
    if (done != length) // the file changed under us: the stored length would be wrong
        return {BackupError::cannotRead, source};
    unsigned char trailer[4];
    putLittle(trailer, crc, 4);
    // The file's CRC follows the zlib stream; finish then closes the last volume and gives all
    // volumes their names.
    if (!writer.write(trailer, sizeof trailer) || !writer.finish())
        return writer.status;
    return {};
}

// Reads the stream's header; the stored name is skipped, never used as a path.
bool readStreamHeader(VolumeReader& reader, uint64_t& length)
{
    unsigned char fixed[6];
    if (!reader.readExact(fixed, sizeof fixed))
        return false;
    if (std::memcmp(fixed, kStreamMagic, 4) != 0)
        return reader.damaged(BackupDamage::notAnArchive);
    // The length comes from 2 bytes, so at most 65535 bytes are read and dropped.
    std::vector<unsigned char> name(getLittle(fixed + 4, 2));
    unsigned char size[8];
    if (!reader.readExact(name.data(), name.size()) || !reader.readExact(size, sizeof size))
        return false;
    length = getLittle(size, 8);
    return true;
}

// Unpacks the file of the stated length, which the stream may not outgrow: no more than that is ever written.
BackupStatus unpackFile(VolumeReader& reader, uint64_t length, int output, const std::string& target,
                        const BackupCallbacks& callbacks)
{
    const auto damaged = [&](BackupDamage damage) {
        reader.damaged(damage);
        return reader.status;
    };
    Inflater inflater;
    if (!inflater.ok())
        return {BackupError::cannotWrite, target};
    z_stream& zs = inflater.stream();
    std::vector<unsigned char> in(kChunk), out(kChunk);
    ProgressReport progress(callbacks);
    uLong crc = crc32(0, nullptr, 0);
    uint64_t done = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        // Refilled only once inflate has consumed every byte it was given.
        if (zs.avail_in == 0) {
            size_t got = 0;
            if (!reader.read(in.data(), in.size(), got))
                return reader.status;
            if (got == 0)
                return damaged(BackupDamage::streamShorter); // the archive ends inside the packed file
            zs.next_in = in.data();
            zs.avail_in = static_cast<uInt>(got);
        }
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        result = inflate(&zs, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            return damaged(BackupDamage::packedData);
        const size_t produced = out.size() - zs.avail_out;
        // done never exceeds length, so the subtraction cannot wrap: with 100 stated and 120
        // produced, the round that would pass 100 fails before writing anything.
        if (produced > length - done)
            return damaged(BackupDamage::streamLonger);
        if (!writeAll(output, out.data(), produced))
            return systemFailure(BackupError::cannotWrite, target);
        crc = crcOf(crc, out.data(), produced);
        done += produced;
        progress.report(done, length);
    }
    // The file's checksum follows the zlib stream; part of it may already be in the input buffer.
    unsigned char trailer[4];
    // After Z_STREAM_END, next_in points just past the zlib stream: with 2 bytes left, 2 come from
    // the buffer and 2 from the reader; more than 4 left means bytes follow the trailer.
    const size_t buffered = std::min<size_t>(zs.avail_in, sizeof trailer);
    std::memcpy(trailer, zs.next_in, buffered);
    if (zs.avail_in > sizeof trailer)
        return damaged(BackupDamage::trailingBytes);
    if (!reader.readExact(trailer + buffered, sizeof trailer - buffered))
        return reader.status.ok() ? damaged(BackupDamage::streamShorter) : reader.status;
    size_t extra = 0;
    unsigned char probe[1];
    // Must return got 0; reaching the end this way also checks the last volume's CRC.
    if (!reader.read(probe, sizeof probe, extra)) // also checks the last volume
        return reader.status;
    if (extra != 0)
        return damaged(BackupDamage::trailingBytes);
    if (done != length)
        return damaged(BackupDamage::streamShorter);
    if (getLittle(trailer, 4) != crc)
        return damaged(BackupDamage::fileCheck);
    return {};
}

} // namespace

// "/a/b.zbf" gives "/a/b."; "/a.d/b", whose only dot comes before the last slash, gives "/a.d/b.".
std::string backupVolumeBase(const std::string& archive)
{
    const size_t slash = archive.rfind('/');
    const size_t dot = archive.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return archive + ".";
    return archive.substr(0, dot + 1);
}

// Volume 1 is the archive itself; volume 2 of "/a/b.zbf" is "/a/b.002", and volume 1000 is
// "/a/b.1000".
std::string backupVolumeName(const std::string& archive, int volume)
{
    if (volume <= 1)
        return archive;
    char number[16];
    std::snprintf(number, sizeof number, "%03d", volume);
    return backupVolumeBase(archive) + number;
}

BackupStatus writeBackupArchive(const std::string& source, const std::string& archive, uint64_t maxVolumeSize,
                                const BackupCallbacks& callbacks, const SharedAccess* access)
{
    FileHandle input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info
    {};
    if (input.get() < 0 || fstat(input.get(), &info) != 0)
        return systemFailure(BackupError::cannotRead, source);
    VolumeWriter writer(archive, callbacks, access);
    if (!writer.start(maxVolumeSize))
        return writer.status;
    // The length is the size at the start; packFile fails if a different number of bytes is read.
    return packFile(input.get(), uint64_t(info.st_size), source, writer, callbacks);
}

BackupStatus restoreBackupArchive(const std::string& archive, const std::string& target,
                                  const BackupCallbacks& callbacks)
{
    VolumeReader reader(archive);
    uint64_t length = 0;
    if (!reader.start() || !readStreamHeader(reader, length))
        return reader.status.ok() ? BackupStatus{BackupError::damaged, archive, 0, BackupDamage::notAnArchive}
                                  : reader.status;
    // Checked before the target is opened, so a damaged header never truncates the target.
    if (length > kLargestPackedFile) {
        reader.damaged(BackupDamage::statedTooLong);
        return reader.status;
    }
    // O_TRUNC empties a file already at the target.
    FileHandle output(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (output.get() < 0)
        return systemFailure(BackupError::cannotWrite, target);
    // Measured once the target is emptied, so that the space of a file it replaces counts.
    BackupStatus status = length > freeSpaceOf(target) ? BackupStatus{BackupError::cannotWrite, target, ENOSPC}
                                                       : unpackFile(reader, length, output.get(), target, callbacks);
    if (status.ok() && ::fsync(output.get()) != 0)
        status = systemFailure(BackupError::cannotWrite, target);
    if (!output.closeChecked() && status.ok())
        status = systemFailure(BackupError::cannotWrite, target);
    // The target was truncated at open, so after a failed restore no file is left there.
    if (!status.ok())
        std::remove(target.c_str());
    return status;
}

// Reads only volume 1's header and the stream header; no volume's CRC is checked.
bool backupArchiveLength(const std::string& archive, uint64_t& length)
{
    VolumeReader reader(archive);
    return reader.start() && readStreamHeader(reader, length);
}

// The free space is f_bavail times f_frsize, e.g. 1000 blocks of 4096 bytes give 4096000. A path
// that does not exist falls back to its folder: "/x" to "/", "x" to ".". Returns 0 when both fail,
// so the restore reports no space.
uint64_t freeSpaceOf(const std::string& path)
{
    if (installedProbe != nullptr)
        return installedProbe->m_probe(path);
    struct statvfs info
    {};
    if (statvfs(path.c_str(), &info) != 0) {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (statvfs(folder.c_str(), &info) != 0)
            return 0;
    }
    return uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
}

// Scopes nest: each restores the probe it replaced when it ends.
FreeSpaceProbeScope::FreeSpaceProbeScope(std::function<uint64_t(const std::string&)> probe)
    : m_probe(std::move(probe)), m_previous(installedProbe)
{
    installedProbe = this;
}

FreeSpaceProbeScope::~FreeSpaceProbeScope()
{
    installedProbe = m_previous;
}

// Arms a fault for the n-th writer operation and restarts the count.
BackupWriteFaultScope::BackupWriteFaultScope(int n, int error)
{
    failingWrite = n;
    writesSoFar = 0;
    failingError = error;
}

// Disarms the fault, so writerMayGoOn passes every call again.
BackupWriteFaultScope::~BackupWriteFaultScope()
{
    failingWrite = 0;
    writesSoFar = 0;
}

bool BackupWriteFaultScope::fired() const
{
    return writesSoFar >= failingWrite;
}
