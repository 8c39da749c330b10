#include "ui/backup_service.h"

#include "platform/app_exit.h"
#include "platform/background_work.h"
#include "platform/backup.h"
#include "platform/backup_text.h"
#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/file_replace.h"
#include "platform/shared_access.h"
#include "platform/system_error_text.h"
#include "shop/date_text.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"
#include "ui/transaction_free_wait.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string fileNameOf(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first
    {
    }, second{};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Holds the database's shared lock for its life: no process commits while the data file is read. The thread's
// own changes must have been committed before.
class SharedLockHold
{
public:
    SharedLockHold() { m_held = database.beginReading(); }
    ~SharedLockHold()
    {
        try {
            database.rollback(); // only reads happened: ends the transaction and drops the lock
        } catch (...) {          // an engine error is on standard error already; a destructor throws nothing
        }
    }
    SharedLockHold(const SharedLockHold&) = delete;
    SharedLockHold& operator=(const SharedLockHold&) = delete;
    bool held() const { return m_held; }

private:
    bool m_held = false;
    KeptTransaction m_kept; // the archive is written while the window waits for its worker, and asks for volumes
};

// The callbacks of a run off the user-interface thread: progress and questions go back to that thread.
BackupCallbacks callbacksOnUiThread(const BackupProgress& progress,
                                    const std::function<uint64_t(int volume)>& needVolume = {})
{
    BackupCallbacks callbacks;
    if (progress)
        callbacks.progress = [progress](int percent) { runOnUiThread([&] { progress(percent); }); };
    if (needVolume) {
        callbacks.needVolume = [needVolume](int volume) {
            uint64_t limit = 0;
            runOnUiThread([&] { limit = needVolume(volume); });
            return limit;
        };
    }
    return callbacks;
}

BackupStatus packDataFile(const std::string& target, uint64_t volumeSize, const BackupCallbacks& callbacks)
{
    database.commit();
    SharedLockHold lock;
    if (!lock.held())
        return {BackupError::cannotRead, dataFilePath(database)};
    BackupStatus status;
    const std::string source = dataFilePath(database);
    // Any login that may write the data file replaces the next archive of a series; none other reads one.
    const std::optional<SharedAccess> access = sharedAccessOf(source);
    runOffUiThread(
        [&] { status = writeBackupArchive(source, target, volumeSize, callbacks, access ? &*access : nullptr); });
    return status;
}

// What to do, on a line of its own, when this login was refused a folder that every login that may write the data
// file must write; empty for any other cause.
QString sharedFolderRemedy(int error, const std::string& folder)
{
    if (error != EACCES && error != EPERM)
        return QString();
    const std::optional<SharedAccess> access = sharedAccessOf(dataFilePath(database));
    return access ? u'\n' + sharedAccessRemedyText(folder, *access) : QString();
}

// "備份失敗." and, on a line of its own, why, naming the file; a run the user cancelled needs no reason.
QString backupFailureText(const BackupStatus& status)
{
    const QString failed = QStringLiteral("備份失敗.");
    const QString subject = QFile::decodeName(status.subject.c_str());
    switch (status.error) {
    case BackupError::cannotRead:
        return failed + u'\n' + systemErrorText(status.systemError, subject, FileAccess::read);
    case BackupError::cannotWrite:
        return failed + u'\n' + systemErrorText(status.systemError, subject, FileAccess::write) +
               sharedFolderRemedy(status.systemError, fs::path(status.subject).parent_path().string());
    case BackupError::volumeTooSmall: // no room on the disk for even the archive's first bytes
        return failed + u'\n' + systemErrorText(ENOSPC, subject, FileAccess::write);
    default:
        return failed;
    }
}

// Makes an archive folder with the data file's group and bits unless it is there: 0, or the errno why not.
int makeArchiveFolder(const std::string& folder)
{
    const std::optional<SharedAccess> access = sharedAccessOf(dataFilePath(database));
    return makeSharedFolder(folder, access.value_or(SharedAccess{newFileMode(), gid_t(-1), {}}));
}

void storeNextSlot(AutomaticBackupKind kind, const AutomaticBackupPlan& plan, dbDateTime today)
{
    zorvoCursor<Config> config(dbCursorForUpdate);
    if (config.select() == 0)
        return;
    if (kind == AutomaticBackupKind::daily) {
        config->lastBackupDate = today;
        config->lastBackup = int2(plan.nextSlot);
    } else {
        config->lastSaleBackup = int2(plan.nextSlot);
    }
    config.update();
    database.commit();
}

void automaticBackup(AutomaticBackupKind kind, QWidget* owner)
{
    const dbDateTime today = toDbDateTime(currentDateTime().date());
    std::optional<AutomaticBackupPlan> plan;
    {
        zorvoCursor<Config> config(dbCursorViewOnly);
        if (config.select() > 0)
            plan = planAutomaticBackup(kind, *config.first(), database.applicationRoot, backupFolderSetting(), today);
    }
    database.commit();
    if (!plan)
        return;
    // The series folder is made where the archive goes: with a backup folder chosen, none is left empty beside
    // the data file (a restored file's first daily backup would leave one).
    if (plan->folder == plan->rootFolder) {
        if (const int error = makeArchiveFolder(plan->rootFolder); error != 0) {
            showMessageBox(QStringLiteral("不能建立") + QFile::decodeName(plan->rootFolder.c_str()) +
                               QStringLiteral("資料夾.") +
                               sharedFolderRemedy(error, fs::path(plan->rootFolder).parent_path().string()),
                           owner);
            return;
        }
    } else {
        (void)makeArchiveFolder(plan->folder); // under the chosen folder only: a missing one fails the archive
    }
    if (writeAutomaticBackup(plan->target, owner))
        storeNextSlot(kind, *plan, today);
}

// The headline and, when the system refused a file, why, in the screens' words and naming the file.
QString failureText(const QString& headline, const BackupStatus& status)
{
    if (status.systemError == 0 || status.subject.empty())
        return headline;
    const FileAccess access = status.error == BackupError::cannotWrite ? FileAccess::write : FileAccess::read;
    return headline + QLatin1Char('\n') +
           systemErrorText(status.systemError, QFile::decodeName(status.subject.c_str()), access);
}

// What the shop can do when the checked file could not be put in the data file's place: make room, or let the
// program write in the data file's folder.
QString placingRemedyText(const BackupStatus& status)
{
    if (status.systemError == ENOSPC || status.systemError == EDQUOT)
        return QStringLiteral("請清出空間後重新執行程式.");
    const QString folder = QFile::decodeName(fs::path(status.subject).parent_path().c_str());
    return QStringLiteral("請確認 %1 可以寫入後重新執行程式.").arg(folder);
}

// What the restore says once its file steps are done, restored or not.
QString restoreOutcomeText(bool restored, const BackupStatus& unpacking, const Placing& placing)
{
    const QString failed = QStringLiteral("修復失敗. 請從新執行程式.");
    if (restored)
        return QStringLiteral("修復完成. 請從新執行程式.") +
               (placing.keptName.isEmpty() ? QString()
                                           : QStringLiteral("\n損壞的檔案保存為 ") + placing.keptName + u'.');
    switch (placing.result) {
    case Placing::Result::changed:
        return QStringLiteral("資料庫檔案已改變, 沒有修復.");
    case Placing::Result::keepFailed:
        if (placing.keepError == ENOSPC)
            return QStringLiteral("修復失敗. 磁碟已滿, 無法保存損壞的檔案 ") + placing.keptName + u'.';
        return failed + u'\n' + systemErrorText(placing.keepError, placing.keptName, FileAccess::write);
    case Placing::Result::renameFailed:
        return QStringLiteral("修復失敗.\n") +
               systemErrorText(placing.status.systemError, QFile::decodeName(placing.status.subject.c_str()),
                               FileAccess::write) +
               u'\n' + placingRemedyText(placing.status);
    case Placing::Result::placed:
        break;
    }
    const QString damage = backupDamageText(unpacking);
    return failureText(damage.isEmpty() ? failed : QStringLiteral("修復失敗. %1 請從新執行程式.").arg(damage),
                       unpacking);
}

// The restore. mode keep: a start-up's damaged file, which must still be judged, is kept first; missing: the
// data file must still be missing.
bool restoreDataFile(const QString& fileName, QWidget* owner, const BackupProgress& progress, PlaceMode mode,
                     const std::optional<DataFileIdentity>& judged)
{
    if (database.isOpen())
        database.commit();
    const std::string data = dataFilePath(database);
    if (!database.keepOthersFromOpening(data)) {
        showMessageBox(QStringLiteral("其他程式正在使用資料庫, 不能修復."), owner);
        return false;
    }
    const std::string archive = fileNameOf(fileName);
    if (mode != PlaceMode::replace && dataFileIdentity(data) != judged) {
        // Another start restored it, or the shop has worked on it since: a restore now would lose that.
        database.letOthersOpen();
        showMessageBox(QStringLiteral("資料庫檔案已改變, 沒有修復."), owner);
        endProgram(1);
        return true;
    }
    CheckScratch scratch(data);
    const BackupCallbacks callbacks = callbacksOnUiThread(progress);
    ArchiveCheck check;
    runOffUiThread([&] { check = checkArchive(archive, scratch, callbacks); });
    bool restored = check.result == ArchiveCheck::Result::sound;
    Placing placing;
    if (restored) {
        placing = putCheckedFileInPlace(scratch, data, mode);
        restored = placing.result == Placing::Result::placed;
    }
    if (restored && database.isOpen()) {
        try {
            database.close(); // its close then leaves the old file, letting the others in
        } catch (const std::exception& error) {
            if (!isEngineError(error))
                throw;
        } // what it failed to write went to the replaced file
    } else {
        database.letOthersOpen();
    }
    showMessageBox(restoreOutcomeText(restored, check.status, placing), owner);
    endProgram(restored ? 0 : 1);
    return true;
}

} // namespace

std::string backupFolderSetting()
{
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    return setting.select() > 0 ? fileNameOf(fromBig5(setting->path)) : std::string();
}

void keepBackupFolderFile(bool removeWhenNone)
{
    if (!database.isOpen())
        return;
    const std::string folder = backupFolderSetting();
    database.commit();
    const std::string root = database.applicationRoot;
    if (folder.empty()) {
        // It outlives a restore of an archive that names no folder, and a new shop while the drive is away.
        if (removeWhenNone)
            QFile::remove(QFile::decodeName(backupFolderFilePath(root).c_str()));
        return;
    }
    // Not written, it says the folder of before or none: the start-up then offers fewer archives, nothing worse.
    if (readBackupFolderFile(root) != folder)
        (void)writeBackupFolderFile(root, folder);
}

void dailyBackup(QWidget* owner)
{
    automaticBackup(AutomaticBackupKind::daily, owner);
}

void backupAfterSale(QWidget* owner)
{
    automaticBackup(AutomaticBackupKind::perSale, owner);
}

bool writeAutomaticBackup(const std::string& target, QWidget* owner)
{
    const BackupStatus status = packDataFile(target, kLargestBackupVolume, {});
    if (!status.ok())
        showMessageBox(backupFailureText(status), owner);
    return status.ok();
}

uint64_t manualVolumeSize(uint64_t freeSpace)
{
    if (freeSpace > kLargestBackupVolume)
        return kLargestBackupVolume;
    return freeSpace > 1024 ? freeSpace - 1024 : 0;
}

bool backupToFile(const QString& fileName, QWidget* owner, const BackupProgress& progress)
{
    const std::string archive = fileNameOf(fileName);
    if (sameFile(archive, dataFilePath(database))) {
        showMessageBox(QStringLiteral("備份檔案不能是資料庫檔案."), owner);
        return false;
    }
    // Another disk can be put in only in a removable drive: on any other the archive has filled its disk.
    bool diskFull = false;
    const auto askForVolume = [&archive, &diskFull, owner](int volume) -> uint64_t {
        if (database.driveKind(fs::absolute(archive).parent_path().string()) != DriveKind::removable) {
            diskFull = true;
            return 0;
        }
        if (!confirmBox(QStringLiteral("請輸入磁碟片#") + QString::number(volume), owner, QStringLiteral("確定"),
                        QStringLiteral("取消")))
            return 0;
        return manualVolumeSize(freeSpaceOf(backupVolumeName(archive, volume)));
    };
    const uint64_t firstVolume = manualVolumeSize(freeSpaceOf(archive));
    BackupStatus status = packDataFile(archive, firstVolume, callbacksOnUiThread(progress, askForVolume));
    if (diskFull)
        status = {BackupError::cannotWrite, archive, ENOSPC};
    showMessageBox(status.ok() ? QStringLiteral("備份完成.") : backupFailureText(status), owner);
    return status.ok();
}

bool restoreFromFile(const QString& fileName, QWidget* owner, const BackupProgress& progress)
{
    return restoreDataFile(fileName, owner, progress, PlaceMode::replace, std::nullopt);
}

bool restoreDamagedDataFile(const QString& fileName, const std::optional<DataFileIdentity>& judged, QWidget* owner)
{
    return restoreDataFile(fileName, owner, {}, judged ? PlaceMode::keep : PlaceMode::missing, judged);
}
