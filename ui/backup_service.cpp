#include "ui/backup_service.h"

#include "platform/app_exit.h"
#include "platform/background_work.h"
#include "platform/backup.h"
#include "platform/backup_text.h"
#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/file_replace.h"
#include "platform/system_error_text.h"
#include "shop/data_file_check.h"
#include "shop/date_text.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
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

// "備份失敗." and, on a line of its own, why, naming the file; a run the user cancelled needs no reason.
QString backupFailureText(const BackupStatus& status)
{
    const QString failed = QStringLiteral("備份失敗.");
    const QString subject = QFile::decodeName(status.subject.c_str());
    switch (status.error) {
    case BackupError::cannotRead:
        return failed + u'\n' + systemErrorText(status.systemError, subject, FileAccess::read);
    case BackupError::cannotWrite:
        return failed + u'\n' + systemErrorText(status.systemError, subject, FileAccess::write);
    case BackupError::volumeTooSmall: // no room on the disk for even the archive's first bytes
        return failed + u'\n' + systemErrorText(ENOSPC, subject, FileAccess::write);
    default:
        return failed;
    }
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
    // The series folder is made where the archive goes: with a backup folder chosen, none is left empty beside
    // the data file (a restored file's first daily backup would leave one).
    if (plan->folder == plan->rootFolder && !makeFolder(plan->rootFolder)) {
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

// The slot of an automatic archive's file name "Tessivar<slot>.zbf", or -1 for any other name.
int slotOfArchiveName(const std::string& name)
{
    const std::string prefix = "Tessivar", suffix = ".zbf";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

// Unpacks the archive into unpacked and checks the file; unpacked is left only when it is sound.
bool unpackSoundDataFile(const std::string& archive, const std::string& unpacked, const BackupCallbacks& callbacks,
                         BackupStatus* status = nullptr)
{
    BackupStatus unpacking = restoreBackupArchive(archive, unpacked, callbacks);
    const bool sound = unpacking.ok() && isSoundDataFile(unpacked);
    if (status != nullptr)
        *status = std::move(unpacking);
    if (sound)
        return true;
    std::remove(unpacked.c_str());
    return false;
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

// Keeps the damaged data file under its "damaged" name, stamped with the local time; kept is that name.
FileStatus keepDamagedFile(const std::string& data, QString& kept)
{
    const QString file = QFile::decodeName(data.c_str());
    return linkUnderFreeName(
        file, file + QStringLiteral(".damaged-") + currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")), kept);
}

// The restore: with judged (a start-up's damaged file) the file must still be that one, and is kept first.
bool restoreDataFile(const QString& fileName, QWidget* owner, const BackupProgress& progress,
                     const DataFileIdentity* judged)
{
    if (database.isOpen())
        database.commit();
    if (!database.keepOthersFromOpening()) {
        showMessageBox(QStringLiteral("其他程式正在使用資料庫, 不能修復."), owner);
        return false;
    }
    const std::string archive = fileNameOf(fileName);
    const std::string data = dataFilePath();
    if (judged != nullptr && dataFileIdentity(data) != *judged) {
        // Another start restored it, or the shop has worked on it since: a restore now would lose that.
        database.letOthersOpen();
        showMessageBox(QStringLiteral("資料庫檔案已改變, 沒有修復."), owner);
        endProgram(1);
        return true;
    }
    const std::string unpacked = data + ".restore";
    const BackupCallbacks callbacks = callbacksOnUiThread(progress);
    bool restored = false;
    BackupStatus status;
    runOffUiThread([&] { restored = unpackSoundDataFile(archive, unpacked, callbacks, &status); });
    QString kept, keepFailure;
    if (restored && judged != nullptr) {
        const FileStatus keeping = keepDamagedFile(data, kept);
        keepFailure = keeping.reason;
        restored = keeping.ok();
    }
    // Renamed while no other process can open the file; an open one of ours still maps the old file, which its
    // close then leaves, letting the others in.
    if (restored && std::rename(unpacked.c_str(), data.c_str()) != 0) {
        status = {BackupError::cannotWrite, data, errno};
        restored = false;
        if (!kept.isEmpty())
            QFile::remove(kept); // the damaged file is still the data file
    }
    std::remove(unpacked.c_str());
    if (restored && database.isOpen()) {
        try {
            database.close();
        } catch (const dbException&) {
        } // what it failed to write went to the replaced file
    } else {
        database.letOthersOpen();
    }
    const QString damage = backupDamageText(status);
    const QString failed = damage.isEmpty() ? QStringLiteral("修復失敗. 請從新執行程式.")
                                            : QStringLiteral("修復失敗. %1 請從新執行程式.").arg(damage);
    if (restored)
        showMessageBox(QStringLiteral("修復完成. 請從新執行程式.") +
                           (kept.isEmpty() ? QString() : QStringLiteral("\n損壞的檔案保存為 ") + kept + u'.'),
                       owner);
    else
        showMessageBox(keepFailure.isEmpty() ? failureText(failed, status) : failed + u'\n' + keepFailure, owner);
    endProgram(restored ? 0 : 1);
    return true;
}

} // namespace

std::vector<AutomaticArchive> automaticArchives(const std::string& base)
{
    std::vector<AutomaticArchive> archives;
    for (const AutomaticBackupKind kind : {AutomaticBackupKind::daily, AutomaticBackupKind::perSale}) {
        const fs::path folder = fs::path(base) / (kind == AutomaticBackupKind::daily ? "daily" : "sale");
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const int slot = slotOfArchiveName(it->path().filename().string());
            std::error_code fileError;
            const fs::file_time_type time = it->last_write_time(fileError);
            if (slot >= 0 && it->is_regular_file(fileError) && !fileError)
                archives.push_back({it->path().string(), kind, slot, time});
        }
    }
    std::sort(archives.begin(), archives.end(), [](const AutomaticArchive& a, const AutomaticArchive& b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    return archives;
}

int firstSlotAfterArchives(AutomaticBackupKind kind, const std::vector<AutomaticArchive>& archives, int count)
{
    for (const AutomaticArchive& archive : archives) {
        if (archive.kind == kind)
            return count < 1 ? 0 : (archive.slot + 1) % count;
    }
    return 0;
}

std::string backupFolderFilePath(const std::string& root)
{
    return root + "/Tessivar.backup-folder";
}

std::string readBackupFolderFile(const std::string& root)
{
    std::ifstream in(backupFolderFilePath(root), std::ios::binary);
    std::string folder;
    std::getline(in, folder);
    return folder;
}

void keepBackupFolderFile()
{
    if (!database.isOpen())
        return;
    const std::string folder = backupFolderSetting();
    database.commit();
    const std::string root = database.applicationRoot;
    const QString file = QFile::decodeName(backupFolderFilePath(root).c_str());
    if (folder.empty()) {
        QFile::remove(file);
        return;
    }
    if (readBackupFolderFile(root) == folder)
        return;
    const QByteArray line = QByteArray::fromStdString(folder + '\n');
    // Not written, it says the folder of before or none: the start-up then offers fewer archives, nothing worse.
    (void)replaceFileFrom(file, [&line](QIODevice& out) { return out.write(line) == line.size(); });
}

ArchiveSearch findArchives(const std::string& root, const std::string& chosenFolder)
{
    ArchiveSearch search;
    std::vector<fs::path> folders{fs::path(root) / "daily", fs::path(root) / "sale"};
    if (!chosenFolder.empty()) {
        std::error_code error;
        fs::directory_iterator probe(chosenFolder, error);
        if (error)
            search.chosenFolderMissing = true;
        else
            folders.insert(folders.end(),
                           {fs::path(chosenFolder) / "daily", fs::path(chosenFolder) / "sale", fs::path(chosenFolder)});
    }
    std::set<fs::path> seen;
    for (const fs::path& folder : folders) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code fileError;
            if (it->path().extension() != ".zbf" || !it->is_regular_file(fileError))
                continue;
            const fs::file_time_type time = it->last_write_time(fileError);
            if (fileError)
                continue;
            const fs::path real = fs::weakly_canonical(it->path(), fileError);
            if (seen.insert(fileError ? it->path() : real).second)
                search.archives.push_back({it->path().string(), time});
        }
    }
    std::sort(search.archives.begin(), search.archives.end(), [](const ArchiveFile& a, const ArchiveFile& b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    return search;
}

std::optional<ArchiveFile> newestSoundArchive(const std::vector<ArchiveFile>& archives)
{
    const std::string scratch = dataFilePath() + ".restore";
    for (const ArchiveFile& archive : archives) {
        bool sound = false;
        runOffUiThread([&] { sound = unpackSoundDataFile(archive.path, scratch, {}); });
        std::remove(scratch.c_str());
        if (sound)
            return archive;
    }
    return std::nullopt;
}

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
    if (sameFile(archive, dataFilePath())) {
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
    return restoreDataFile(fileName, owner, progress, nullptr);
}

std::optional<DataFileIdentity> dataFileIdentity(const std::string& path)
{
    struct stat status
    {};
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return DataFileIdentity{uint64_t(status.st_dev), uint64_t(status.st_ino), int64_t(status.st_size),
                            int64_t(status.st_mtim.tv_sec), int64_t(status.st_mtim.tv_nsec)};
}

bool restoreDamagedDataFile(const QString& fileName, const DataFileIdentity& judged, QWidget* owner)
{
    return restoreDataFile(fileName, owner, {}, &judged);
}
