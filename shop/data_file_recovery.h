#pragma once

// The file side of mending the data file, with no window: where the archives of a shop are found (the program's
// folders and the chosen backup folder that the side file "Tessivar.backup-folder" names beside the data file)
// and where the automatic series put theirs,
// which of them is sound, the data file's identity, and the restore's steps: every archive is unpacked into a
// scratch file of its own beside the data file ("Tessivar.zor.check-XXXXXX"), and only the checked scratch goes
// in, after the damaged file is kept. The callers hold the start-up lock (zorvoDatabase::keepOthersFromOpening)
// around all of it, so no other process opens, searches or restores meanwhile. Any thread; nothing here reads
// the database.

#include "platform/backup.h"
#include "shop/records.h"

#include <QString>

class QDateTime;
class zorvoDatabase;

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The data file under root: root + "/Tessivar.zor".
std::string dataFileUnder(const std::string& root);
// The data file of db: the one under its root directory (REQUIRES: the drive checked, so the root is set).
std::string dataFilePath(const zorvoDatabase& db);

// Which file the data file is: device, inode, size and last write to the nanosecond. Two equal identities are the
// same file, unchanged as far as the system can tell.
struct DataFileIdentity
{
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;

    bool operator==(const DataFileIdentity&) const = default;
};
// The identity of the file at path; nullopt when it is missing or cannot be looked at.
std::optional<DataFileIdentity> dataFileIdentity(const std::string& path);

// The file beside the data file that also names the chosen backup folder, so that a start whose data file
// cannot be read still finds the archives: root + "/Tessivar.backup-folder", one line, the folder's file name.
std::string backupFolderFilePath(const std::string& root);
// The folder that file names. Empty when it is missing or is no side file: not a regular file (a pipe is never
// waited on), more than 4,096 bytes, more than one line, or a zero byte in it. A trailing "\r" is dropped.
std::string readBackupFolderFile(const std::string& root);
// Writes that file to name folder (through a temporary file). Empty text for success, else why.
QString writeBackupFolderFile(const std::string& root, const std::string& folder);
// Whether folder is there and can be read (a drive that is unplugged is neither).
bool folderIsReachable(const std::string& folder);

// The two series of automatic backups, each in a folder of its own ("daily", "sale") under the root directory or
// under the chosen backup folder.
enum class AutomaticBackupKind {
    daily,   // once a day at start-up: Config's everyday, lastBackupDate, lastBackup, totalBackup
    perSale, // after every saved sale: everytime, lastSaleBackup, totalSaleBackup
};

// The slot of an automatic archive's file name "Tessivar<slot>.zbf", or -1 for any other name.
int automaticArchiveSlot(const std::string& fileName);

// An archive file: one a start-up may restore from, or one of an automatic series.
struct ArchiveFile
{
    std::string path;
    std::filesystem::file_time_type time; // its last write
    int slot = -1; // "Tessivar<slot>.zbf" in a series' folder: its slot (automaticArchiveSlot); -1 otherwise
    AutomaticBackupKind kind = AutomaticBackupKind::daily; // the series of the folder it lies in, when in one
};

// The archives "Tessivar<slot>.zbf" in the folders daily/ and sale/ under base (the root directory, or the chosen
// backup folder, where the series go when one is chosen), newest first by file time.
std::vector<ArchiveFile> automaticArchives(const std::string& base);

// The slot a series starts at when its Config is new: the one after the slot of its newest archive among
// archives (newest first), modulo count (a count below 1 counts as 1); 0 when the series has none. So a new start
// never overwrites the newest archive of a series first.
int firstSlotAfterArchives(AutomaticBackupKind kind, const std::vector<ArchiveFile>& archives, int count);

// Where one automatic backup goes and what Config holds after it.
struct AutomaticBackupPlan
{
    int slot = 0;
    int nextSlot = 0;       // (slot + 1) modulo the kept count; a count below 1 counts as 1
    std::string rootFolder; // "daily" or "sale" under the root directory: made when the archive goes there
    std::string folder;     // where the archive goes: rootFolder, or that name under Setting's path
    std::string target;     // folder + "/Tessivar<slot>.zbf"
};

// The plan for kind, or nullopt when none is due (switched off; the daily one already taken on `today`).
// root: the root directory; path: Setting's path as a file name, empty for the folders under root; today: 00:00
// local time of the current day.
std::optional<AutomaticBackupPlan> planAutomaticBackup(AutomaticBackupKind kind, const Config& config,
                                                       const std::string& root, const std::string& path,
                                                       dbDateTime today);

// Whether a shop has lived in root: the side file, or an automatic archive "Tessivar<n>.zbf" in its daily/ or
// sale/ folder. A missing data file beside such traces was moved aside or lost, not never made.
bool hasShopTraces(const std::string& root);

// Where a start-up whose data file is damaged looks for archives.
struct ArchiveSearch
{
    std::vector<ArchiveFile> archives; // newest first by file time, each file once however it was reached
    bool chosenFolderMissing = false;  // the chosen folder is not there or cannot be read (a drive unplugged)
};

// Every "*.zbf" in daily/ and sale/ under root and, when a folder was chosen (chosenFolder not empty), under it
// and directly in it (a manual backup's name is the user's).
ArchiveSearch findArchives(const std::string& root, const std::string& chosenFolder);

// A scratch file of its own beside the data file, "<data file>.check-XXXXXX" (makeUniqueFile: its owner's alone
// until it is put in place, when it takes the mode the data file has or would have), removed by its own name when
// the object dies unless it was put in place.
class CheckScratch
{
public:
    explicit CheckScratch(const std::string& dataFile);
    ~CheckScratch();
    CheckScratch(const CheckScratch&) = delete;
    CheckScratch& operator=(const CheckScratch&) = delete;

    // Its path; empty when it could not be made, and then error() says why (an errno).
    const std::string& path() const { return m_path; }
    const std::string& dataFile() const { return m_dataFile; }
    int error() const { return m_error; }
    // It now stands under another name: nothing to remove.
    void placed() { m_path.clear(); }

private:
    std::string m_dataFile;
    std::string m_path;
    int m_error = 0;
};

// Removes the scratch files that a start killed half way left beside the data file. REQUIRES: the start-up lock.
void removeLeftScratches(const std::string& dataFile);

// What checking an archive found.
struct ArchiveCheck
{
    enum class Result {
        sound,   // it unpacks whole, and the file opens and passes the consistency checker
        unsound, // damaged, unreadable, or holding no sound data file
        noRoom,  // the disk beside the data file has no room to unpack it: nothing is known of it
    };
    Result result = Result::unsound;
    BackupStatus status; // the unpack's outcome
    uint64_t needed = 0; // noRoom: the bytes it unpacks to (0 when the archive cannot tell), and those free
    uint64_t available = 0;
    bool noNewFile = false; // noRoom: the scratch itself could not be made (no free inode), whatever the bytes free
};

// Unpacks archive into scratch (made beside the data file) and checks the file. Scratch holds the sound file only
// when the result is sound; otherwise it is gone (a failed unpack removes it) or cut to 0 bytes (an unsound
// file), so its room counts as free. A scratch that could not be made for lack of room (no free inode) is noRoom
// too. A failure to write the scratch names the data file.
ArchiveCheck checkArchive(const std::string& archive, const CheckScratch& scratch,
                          const BackupCallbacks& callbacks = {});

// What the search of the archives found: the newest sound one, or the newest that could not be checked for lack
// of room, whichever comes first, newest first (an older sound archive is never offered over a newer one that
// nothing is known of).
struct SoundArchiveSearch
{
    std::optional<ArchiveFile> sound;
    std::optional<ArchiveFile> noRoom; // then needed, available and noNewFile, as ArchiveCheck has them
    uint64_t needed = 0;
    uint64_t available = 0;
    bool noNewFile = false;
};
// Checks archives (newest first) in turn, each in a scratch of its own beside dataFile, removed again.
SoundArchiveSearch searchSoundArchive(const std::vector<ArchiveFile>& archives, const std::string& dataFile);

// How the checked file went in.
struct Placing
{
    enum class Result {
        placed,
        changed,      // a missing data file is there now: nothing replaced
        keepFailed,   // the damaged file could not be kept (keptName, keepError): nothing replaced
        renameFailed, // the system refused the rename, or a missing data file's name could not be claimed (status)
    };
    Result result = Result::placed;
    QString keptName; // where the damaged file was kept, or the name that failed
    int keepError = 0;
    BackupStatus status;
};

// The name a damaged data file is kept under at `when` (local time): "<data file>.damaged-yyyyMMdd-HHmmss".
std::string damagedFileName(const std::string& dataFile, const QDateTime& when);

// Puts the checked scratch in place of the data file, the caller holding the start-up lock. The scratch takes the
// data file's mode, or a new file's when it is missing (giveModeOfTarget).
// - keep: the data file (judged damaged) is first kept under damagedFileName at the clock's now ("-2", "-3" ...
//   when taken) by a hard link, or by a copy where the file system has none; then the scratch is renamed over it,
//   so there is never a moment without a data file. A file that holds nothing (no bytes, or only zeros) is not
//   kept: it is replaced as it is;
// - missing: the data file was missing and the scratch goes in only while the name is still free (renameIfFree,
//   so also where the file system has neither no-replace renames nor hard links);
// - otherwise the scratch is renamed over the data file.
enum class PlaceMode { replace, keep, missing };
Placing putCheckedFileInPlace(CheckScratch& scratch, const std::string& dataFile, PlaceMode mode);

// Keeps the data file under its "damaged" name as putCheckedFileInPlace does, and then replaces it by an empty
// file (the kept one keeps the bytes), so that a new database is laid out in a file of its own. For a file that
// holds no database but is not all zeros. The Placing of the keeping.
Placing keepAndEmptyDataFile(const std::string& dataFile);

// How the start-up's open of the data file ended.
enum class DataFileState {
    opened,  // the database is open
    damaged, // the file is there but holds no sound database
    empty,   // the file holds no database at all (holdsNoDatabase)
    missing, // there is no data file, beside traces of a shop (hasShopTraces): it was lost, not never made
    failed,  // any other failure: db.openFailure() says which
};
struct StartUpOpen
{
    DataFileState state = DataFileState::failed;
    std::optional<DataFileIdentity> judged; // damaged, empty: the file as judged
};
// Opens the database "Tessivar" in db's root directory (REQUIRES: the drive checked, db not open). A data file
// that holds no sound database, or is missing beside a shop's traces, while no other process has the database
// open, is judged under the start-up lock, which db then holds (holdsStartupLock) until the caller lets it go or
// opens again: every other start's open waits, then judges the file anew. Scratch files a killed start left are
// removed under that lock. A missing file with no traces is a first run: created and laid out.
StartUpOpen openAtStartUp(zorvoDatabase& db);
