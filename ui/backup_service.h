#pragma once

// Backups of the data file, without a window of their own: the manual backup and restore of the settings
// screen, the daily backup taken at start-up and the backup after every saved sale, both in rotating slots.
// The data file is packed under the database's shared lock (no process commits meanwhile, and the database stays
// open); the archive work runs off the user-interface thread while that thread takes no input. Messages go
// through the shared message box. User-interface thread only; the database must be open.

#include "shop/data_file_recovery.h"
#include "shop/records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QString;
class QWidget;

// Setting's backup folder as a file name; empty for the folders under the root directory. Commits what it read.
std::string backupFolderSetting();
// Makes the side file beside the data file (backupFolderFilePath) name Setting's backup folder: written (through
// a temporary file) when Setting names one and the file differs. When Setting names none the file stays, unless
// removeWhenNone (the settings screen has just changed the folder from a name to none): then it is removed. A
// failure changes nothing else and shows nothing. Does nothing while the database is closed.
void keepBackupFolderFile(bool removeWhenNone);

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

// The restore at start-up of a data file whose open failed on its contents, the database closed and the start-up
// lock held: as restoreFromFile, but the data file must still be `judged` (nullopt: still missing), else
// "資料庫檔案已改變, 沒有修復.", code 1, nothing touched. Before the checked file is renamed over a damaged one,
// that is kept under damagedFileName ("Tessivar.zor.damaged-yyyyMMdd-HHmmss", local time; "-2", "-3" ... when
// taken), by a hard link or, without one, a copy, and the success message names it on a second line; a file that
// holds nothing (no bytes, or only zeros) is not kept. When it cannot be kept nothing is replaced, code 1: no room
// for the copy gives "修復失敗. 磁碟已滿, 無法保存損壞的檔案 <name>.", any other cause "修復失敗. 請從新執行程式."
// and why. A missing data file gets the checked file only while its name is still free, on any file system. When
// the system refuses to put the checked file in: "修復失敗.", why, and what to do. Returns false, having shown why
// and done nothing else, while another process has the database open; true when it ended the program.
bool restoreDamagedDataFile(const QString& fileName, const std::optional<DataFileIdentity>& judged, QWidget* owner);
