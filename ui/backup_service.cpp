#include "ui/backup_service.h"

#include "shop/date_text.h"
#include "ui/dialogs.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "engine/db_check.h"
#include "engine/db_exception.h"
#include "engine/db_header.h"
#include "platform/app_exit.h"
#include "platform/background_work.h"
#include "platform/backup.h"
#include "platform/big5.h"
#include "platform/clock.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string dataFilePath()
{
    return std::string(database.applicationRoot) + "/Tessivar.zor";
}

std::string fileNameOf(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

// Setting's backup folder as a file name; empty for the folders under the root directory.
std::string backupFolderSetting()
{
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    return setting.select() > 0 ? fileNameOf(fromBig5(setting->path)) : std::string();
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
        } catch (const dbException&) {
        }
    }
    SharedLockHold(const SharedLockHold&) = delete;
    SharedLockHold& operator=(const SharedLockHold&) = delete;
    bool held() const { return m_held; }

private:
    bool m_held = false;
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
        return {BackupError::cannotRead, dataFilePath()};
    BackupStatus status;
    const std::string source = dataFilePath();
    runOffUiThread([&] { status = writeBackupArchive(source, target, volumeSize, callbacks); });
    return status;
}

// Makes folder unless it is there; false when it is not a folder afterwards.
bool makeFolder(const std::string& folder)
{
    std::error_code error;
    fs::create_directory(folder, error);
    return fs::is_directory(folder, error);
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
    if (!makeFolder(plan->rootFolder)) {
        showMessageBox(QStringLiteral("不能建立") + QFile::decodeName(plan->rootFolder.c_str()) +
                           QStringLiteral("資料夾."),
                       owner);
        return;
    }
    if (plan->folder != plan->rootFolder)
        makeFolder(plan->folder); // under the chosen folder only: a missing chosen folder fails the archive
    if (writeAutomaticBackup(plan->target, owner))
        storeNextSlot(kind, *plan, today);
}

// Whether the unpacked file is a laid-out data file that opens and passes the consistency checker.
bool isSoundDataFile(const std::string& path)
{
    dbHeader header{};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header) || header.initialised != 1)
        return false; // an empty file would be laid out as a new database by the open
    in.close();
    try {
        dbDatabase check;
        if (!check.openFile(path.c_str()))
            return false;
        const bool sound = dbCheckDatabase(check).empty();
        check.closeFile();
        return sound;
    } catch (const dbException&) {
        return false;
    }
}

} // namespace

std::optional<AutomaticBackupPlan> planAutomaticBackup(AutomaticBackupKind kind, const Config& config,
                                                       const std::string& root, const std::string& path,
                                                       dbDateTime today)
{
    const bool daily = kind == AutomaticBackupKind::daily;
    if (!(daily ? config.everyday : config.everytime))
        return std::nullopt;
    if (daily && config.lastBackupDate == today)
        return std::nullopt;
    const int count = daily ? config.totalBackup : config.totalSaleBackup;
    AutomaticBackupPlan plan;
    plan.slot = daily ? config.lastBackup : config.lastSaleBackup;
    plan.nextSlot = count < 1 ? 0 : (plan.slot + 1) % count;
    const std::string series = daily ? "daily" : "sale";
    plan.rootFolder = root + "/" + series;
    plan.folder = path.empty() ? plan.rootFolder : path + "/" + series;
    plan.target = plan.folder + "/Tessivar" + std::to_string(plan.slot) + ".zbf";
    return plan;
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
    const bool written = packDataFile(target, kLargestBackupVolume, {}).ok();
    if (!written)
        showMessageBox(QStringLiteral("備份失敗."), owner);
    return written;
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
    if (sameFile(archive, dataFilePath())) {
        showMessageBox(QStringLiteral("備份檔案不能是資料庫檔案."), owner);
        return false;
    }
    const auto askForVolume = [&archive, owner](int volume) -> uint64_t {
        if (!confirmBox(QStringLiteral("請輸入磁碟片#") + QString::number(volume), owner, QStringLiteral("確定"),
                        QStringLiteral("取消")))
            return 0;
        return manualVolumeSize(freeSpaceOf(backupVolumeName(archive, volume)));
    };
    const uint64_t firstVolume = manualVolumeSize(freeSpaceOf(archive));
    const bool written = packDataFile(archive, firstVolume, callbacksOnUiThread(progress, askForVolume)).ok();
    showMessageBox(written ? QStringLiteral("備份完成.") : QStringLiteral("備份失敗."), owner);
    return written;
}

void restoreFromFile(const QString& fileName, QWidget* owner, const BackupProgress& progress)
{
    if (!database.isOnlyProcess()) {
        showMessageBox(QStringLiteral("其他程式正在使用資料庫, 不能修復."), owner);
        return;
    }
    database.commit();
    const std::string archive = fileNameOf(fileName);
    const std::string data = dataFilePath();
    const std::string unpacked = data + ".restore";
    const BackupCallbacks callbacks = callbacksOnUiThread(progress);
    bool sound = false;
    runOffUiThread(
        [&] { sound = restoreBackupArchive(archive, unpacked, callbacks).ok() && isSoundDataFile(unpacked); });
    if (sound) {
        database.close();
        sound = std::rename(unpacked.c_str(), data.c_str()) == 0;
    }
    std::remove(unpacked.c_str());
    showMessageBox(sound ? QStringLiteral("修復完成. 請從新執行程式.") : QStringLiteral("修復失敗. 請從新執行程式."),
                   owner);
    endProgram(sound ? 0 : 1);
}
