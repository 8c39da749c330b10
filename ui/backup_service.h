#pragma once

// Backups of the data file, without a window of their own: the manual backup and restore of the settings
// screen, the daily backup taken at start-up and the backup after every saved sale, both in rotating slots.
// The data file is packed under the database's shared lock (no process commits meanwhile, and the database stays
// open); the archive work runs off the user-interface thread while that thread takes no input. Messages go
// through the shared message box. User-interface thread only; the database must be open.

#include "shop/records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QString;
class QWidget;
struct Config;

enum class AutomaticBackupKind {
    daily,   // once a day at start-up: Config's everyday, lastBackupDate, lastBackup, totalBackup
    perSale, // after every saved sale: everytime, lastSaleBackup, totalSaleBackup
};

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

// An archive of an automatic series: "Tessivar<slot>.zbf" in a daily/ or sale/ folder.
struct AutomaticArchive
{
    std::string path;
    AutomaticBackupKind kind = AutomaticBackupKind::daily;
    int slot = 0;
    std::filesystem::file_time_type time; // its last write
};

// The archives "Tessivar<slot>.zbf" in the folders daily/ and sale/ under base (the root directory, or the chosen
// backup folder, where the series go when one is chosen), newest first by file time. Works with the database
// closed.
std::vector<AutomaticArchive> automaticArchives(const std::string& base);

// The slot a series starts at when its Config is new: the one after the slot of its newest archive among
// archives, modulo count (a count below 1 counts as 1); 0 when the series has none. So a new start never
// overwrites the newest archive of a series first.
int firstSlotAfterArchives(AutomaticBackupKind kind, const std::vector<AutomaticArchive>& archives, int count);

// The file beside the data file that also names the chosen backup folder, so that a start whose data file
// cannot be read still finds the archives: root + "/Tessivar.backup-folder", one line, the folder's file name.
std::string backupFolderFilePath(const std::string& root);
// The folder that file names; empty when it is missing, empty or unreadable (no folder was chosen).
std::string readBackupFolderFile(const std::string& root);
// Makes that file match Setting's backup folder: written (through a temporary file) when Setting names one,
// removed when it names none. A failure changes nothing else and shows nothing. Commits what it read; does
// nothing while the database is closed.
void keepBackupFolderFile();

// An archive file a start-up may restore from.
struct ArchiveFile
{
    std::string path;
    std::filesystem::file_time_type time; // its last write
};

// Where a start-up whose data file is damaged looks for archives.
struct ArchiveSearch
{
    std::vector<ArchiveFile> archives; // newest first by file time, each file once however it was reached
    bool chosenFolderMissing = false;  // the chosen folder is not there or cannot be read (a drive unplugged)
};

// Every "*.zbf" in daily/ and sale/ under root and, when a folder was chosen (chosenFolder not empty), under it
// and directly in it (a manual backup's name is the user's). Works with the database closed.
ArchiveSearch findArchives(const std::string& root, const std::string& chosenFolder);

// The newest of archives (newest first) that passes the restore's checks: it unpacks whole, and the file opens
// and passes the consistency checker. Each is unpacked beside the data file and removed again. Works with the
// database closed; nullopt when none passes.
std::optional<ArchiveFile> newestSoundArchive(const std::vector<ArchiveFile>& archives);

// The automatic backups. Each commits what the thread has open, writes its archive under a temporary name and
// renames it over its slot; only then are the next slot (and the daily date) stored and committed, so a failed
// daily backup is tried again at the next start and a failed per-sale one keeps its slot. A folder that cannot
// be made shows "不能建立<folder>資料夾.", a failed archive "備份失敗." and why, naming the file; either way the
// caller goes on.
void dailyBackup(QWidget* owner);
// Called by the sale screen after the sale's commit.
void backupAfterSale(QWidget* owner);
// Packs the data file into target as one volume. False, with "備份失敗." and why shown, when it failed.
bool writeAutomaticBackup(const std::string& target, QWidget* owner);

// Called with the share done, 0 to 100, on the user-interface thread.
using BackupProgress = std::function<void(int percent)>;

// The volume limit of a manual backup from the free space of its drive: that space less 1,024 bytes, at most
// 2,147,483,647; 0 when there is no room.
uint64_t manualVolumeSize(uint64_t freeSpace);

// The manual backup into fileName (the caller has asked before replacing it): on a removable drive each further
// volume is asked for with "請輸入磁碟片#n" ("確定"/"取消"); on any other an archive that outgrows the free space
// fails as a full disk. Shows "備份完成." or "備份失敗." and why; a refused volume or a failure leaves no volume
// of this run behind. The data file itself is refused as a target. True on success.
bool backupToFile(const QString& fileName, QWidget* owner, const BackupProgress& progress = {});

// Restores the data file from the archive fileName (the caller has asked first), the database open or not (then
// after an open of the data file has failed). Refused with a message, nothing else done, while another process
// has the database open; returns false then. Otherwise no other process can open the database until the end:
// the archive is checked whole and unpacked to a temporary file, which must open and pass the consistency
// checker; then the file is renamed over the data file, the database closed, "修復完成. 請從新執行程式." shown and
// the program ended with code 0. Any failure shows "修復失敗. 請從新執行程式." and ends the program with code 1,
// the data file untouched. Returns true when it ended the program.
bool restoreFromFile(const QString& fileName, QWidget* owner, const BackupProgress& progress = {});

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

// The restore at start-up of a data file whose open failed on its contents, the database closed: as
// restoreFromFile, but with the start-up lock held the data file must still be `judged` (else "資料庫檔案已改變,
// 沒有修復.", code 1, nothing touched), and before the checked file is renamed over it the damaged file is kept
// under a hard link "Tessivar.zor.damaged-yyyyMMdd-HHmmss" (local time; "-2", "-3" ... when taken), which the
// success message names on a second line. When the link cannot be made nothing is replaced: "修復失敗. 請從新執行
// 程式." and why, code 1. Returns false, having shown why and done nothing else, while another process has the
// database open; true when it ended the program.
bool restoreDamagedDataFile(const QString& fileName, const DataFileIdentity& judged, QWidget* owner);
