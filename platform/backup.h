#pragma once

// The backup archive (".zbf"): one file compressed with zlib's fastest level and split over volumes of a chosen
// size. Volume 1 is the archive's own name; volume n (2, 3, ...) is its volume base (the name up to and including
// the "." before its extension) followed by n in three digits. Every volume carries its number, a last-volume mark,
// its length and a CRC-32 of all of it, so a restore finds a damaged, missing or truncated volume before it trusts a
// byte. Callbacks run on the calling thread. No exception leaves these functions.

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

struct SharedAccess;

// The largest volume the archive writes; also the limit of one-volume archives.
constexpr uint64_t kLargestBackupVolume = 2147483647;

enum class BackupError {
    none,
    cannotRead,     // the file to pack, or a volume, could not be read
    cannotWrite,    // a volume or the restored file could not be written (a missing folder, a full disk)
    volumeTooSmall, // the size allowed for a volume cannot hold even its own header
    cancelled,      // the next volume was refused
    damaged,        // a volume's checksum, number, mark or length, or the packed stream, is wrong
    missingVolume,  // the archive ends before its last volume
};

// What a damaged archive was found to be, by the volume it was met in.
enum class BackupDamage {
    none,
    notAnArchive,  // a volume's or the stream's header is not the archive's
    wrongVolume,   // a volume carries another number, or marks that are not the archive's
    cutVolume,     // a volume is shorter than its header states
    longVolume,    // a volume is longer than its header states
    volumeCheck,   // a volume's CRC differs
    statedTooLong, // the stated file length is past any data file
    packedData,    // the packed stream is not a zlib stream
    streamLonger,  // the stream unpacks to more than the stated length
    streamShorter, // the archive ends before the stated length is unpacked
    fileCheck,     // the unpacked file's CRC differs
    trailingBytes, // bytes follow the end of the stream
};

// The outcome of one run and the file it concerns.
struct [[nodiscard]] BackupStatus
{
    BackupError error = BackupError::none;
    std::string subject; // a volume by its own name, never by the temporary one it is written under
    int systemError = 0; // the errno of the call that failed, when the system refused one (a full disk)
    BackupDamage damage = BackupDamage::none; // with damaged: what the volume subject was found to be

    bool ok() const { return error == BackupError::none; }
};

struct BackupCallbacks
{
    // The share done, 0 to 100; called when it changes.
    std::function<void(int percent)> progress;
    // Volume n (2, 3, ...) is needed: returns the byte limit of that volume, or 0 to stop the run. Without this
    // callback an archive that outgrows its first volume fails as cancelled.
    std::function<uint64_t(int volume)> needVolume;
};

// "a/b.zbf" gives "a/b."; a name with no extension gets "." added.
std::string backupVolumeBase(const std::string& archive);
// The file name of volume n: the archive itself for 1, else volumeBase followed by n as "%03d".
std::string backupVolumeName(const std::string& archive, int volume);

// Packs the file `source` into the archive, the first volume at most maxVolumeSize bytes. Every volume is written
// under a temporary name of this run's own and all are renamed to their names only when the whole archive is
// complete, so an existing archive of the same name stays whole until then; a failed or cancelled run removes what
// it wrote. Each volume gets access (shared_access.h; not kept) or, without one, a new file's mode.
BackupStatus writeBackupArchive(const std::string& source, const std::string& archive, uint64_t maxVolumeSize,
                                const BackupCallbacks& callbacks = {}, const SharedAccess* access = nullptr);

// Unpacks the archive's one file into `target` (created or replaced), whatever name the archive stored for it,
// checking every volume and the unpacked file's length and checksum on the way. On any failure target is removed;
// a damaged archive is told by the volume the damage was met in and what it was.
// Never more than the length the archive states is written: a stream that outgrows it is damaged, and a length of
// 4 GiB or more (no data file is that large) is damaged and one beyond the free space of target's disk is a full
// disk (ENOSPC) before anything is written. A volume that is not a regular file (a named pipe) fails at once as
// unreadable with EISDIR. Progress runs with the stated length.
BackupStatus restoreBackupArchive(const std::string& archive, const std::string& target,
                                  const BackupCallbacks& callbacks = {});

// The length of the file the archive holds, as its first volume states it; false when that cannot be read.
bool backupArchiveLength(const std::string& archive, uint64_t& length);

// Bytes free to an ordinary user on the file system holding path (a file that may not exist yet, or a folder);
// 0 when it cannot be learned. Asks the installed probe when a FreeSpaceProbeScope is active.
uint64_t freeSpaceOf(const std::string& path);

// Replaces freeSpaceOf's answer for the scope of this object (tests force small volumes); scopes nest.
class FreeSpaceProbeScope
{
public:
    explicit FreeSpaceProbeScope(std::function<uint64_t(const std::string&)> probe);
    ~FreeSpaceProbeScope();
    FreeSpaceProbeScope(const FreeSpaceProbeScope&) = delete;
    FreeSpaceProbeScope& operator=(const FreeSpaceProbeScope&) = delete;

private:
    friend uint64_t freeSpaceOf(const std::string& path);
    std::function<uint64_t(const std::string&)> m_probe;
    FreeSpaceProbeScope* m_previous;
};

// Fails the nth file operation of the archive writer (each volume's creation, each write of a volume, each
// volume's sync and each rename) for the scope of this object with the system error `error`: a full disk, by
// default (tests). Scopes do not nest.
class BackupWriteFaultScope
{
public:
    explicit BackupWriteFaultScope(int n, int error = ENOSPC);
    ~BackupWriteFaultScope();
    BackupWriteFaultScope(const BackupWriteFaultScope&) = delete;
    BackupWriteFaultScope& operator=(const BackupWriteFaultScope&) = delete;

    bool fired() const; // whether the nth operation was reached
};
