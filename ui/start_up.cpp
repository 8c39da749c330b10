#include "ui/start_up.h"

#include "platform/app_exit.h"
#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/system_error_text.h"
#include "platform/wait_cursor.h"
#include "shop/counter_devices.h"
#include "shop/data_file_check.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"
#include "shop/zorvo_query.h"
#include "ui/about_form.h"
#include "ui/backup_service.h"
#include "ui/dialogs.h"
#include "ui/login_form.h"
#include "ui/main_form.h"
#include "ui/screen_openers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// The engine's error codes that tell how an open failed (dbDatabase::handleError).
constexpr int kInternalCheckCode = 0; // a check of what was read from the file
constexpr int kFileErrorCode = 5;     // the system refused a call; the argument is its errno
constexpr int kMemoryErrorCode = 6;

// How the open of the data file ended.
struct OpenOutcome
{
    bool opened = false;
    std::optional<dbException> thrown; // the engine's error that ended it, when one was thrown
};

OpenOutcome openShopDatabase()
{
    try {
        return {database.open("Tessivar", nullptr, kInfiniteWait, 0), std::nullopt};
    } catch (const dbException& error) {
        return {false, error}; // the engine has printed its message
    }
}

std::string dataFilePath()
{
    return database.rootPath("\\Tessivar.zor");
}

void endWithOpenError(TLoginForm& login, const QString& reason = {})
{
    showMessageBox(QStringLiteral("資料庫開啟錯誤.") + (reason.isEmpty() ? QString() : u'\n' + reason), &login);
    endProgram(1);
}

// Why the open failed, naming the data file or its folder; empty when the engine gave no reason a shop can act on.
QString openFailureReason(const OpenOutcome& outcome = {})
{
    const zorvoDatabase::OpenFailure failure = database.openFailure();
    const QString folder =
        database.applicationRoot[0] != '\0' ? QFile::decodeName(database.applicationRoot) : QDir::currentPath();
    const QString dataFile = folder + QStringLiteral("/Tessivar.zor");
    if (failure.driveRefused) {
        switch (failure.drive) {
        case DriveKind::network:
            return QStringLiteral("%1 在網路磁碟上, 資料庫只能在本機磁碟上開啟").arg(folder);
        case DriveKind::cdrom:
            return QStringLiteral("%1 在光碟上, 資料庫不能在光碟上開啟").arg(folder);
        default:
            return systemErrorText(ENOTDIR, dataFile, FileAccess::read);
        }
    }
    if (outcome.thrown && outcome.thrown->getErrCode() == kFileErrorCode)
        return systemErrorText(outcome.thrown->getArg(), dataFile, FileAccess::write);
    if (outcome.thrown && outcome.thrown->getErrCode() == kMemoryErrorCode)
        return QStringLiteral("記憶體不足, 無法開啟 %1").arg(dataFile);
    if (failure.unconvertibleTable)
        return QStringLiteral("資料庫檔案的格式與這個程式不符");
    if (failure.systemError != 0)
        return systemErrorText(failure.systemError, dataFile, FileAccess::read);
    return {};
}

// Whether no other process has the database open now (the start-up lock is let go again at once).
bool othersAreOut()
{
    if (!database.keepOthersFromOpening())
        return false;
    database.letOthersOpen();
    return true;
}

QString archiveTime(std::filesystem::file_time_type time)
{
    const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return dateTimeText(QDateTime::fromSecsSinceEpoch(seconds));
}

// Restores the damaged data file from archive; every way out ends the program.
void restoreAtStartUp(TLoginForm& login, const QString& archive, const DataFileIdentity& judged)
{
    if (!restoreDamagedDataFile(archive, judged, &login))
        endProgram(1);
}

// "選擇其他備份?": any archive the user picks, the dialog opening in the chosen backup folder when it is there.
// No, or a cancelled dialog, ends the program with code 1 and nothing touched.
void pickAnotherArchive(TLoginForm& login, const std::string& chosenFolder, const DataFileIdentity& judged)
{
    std::error_code error;
    QString chosen = !chosenFolder.empty() && std::filesystem::is_directory(chosenFolder, error)
                         ? QFile::decodeName(chosenFolder.c_str())
                         : QFile::decodeName(database.rootPath("\\daily\\").c_str());
    if (confirmBox(QStringLiteral("選擇其他備份?"), &login) &&
        askOpenFileName(chosen, {{}, chosen, QStringLiteral("Zorvo Backup File (*.zbf)"), QStringLiteral("zbf")},
                        &login)) {
        restoreAtStartUp(login, chosen, judged);
        return;
    }
    endWithOpenError(login);
}

// Yes to a new database on an empty data file: laid out only while it is still the file that was judged. False
// when the program was ended.
bool layOutEmptyFile(TLoginForm& login, const DataFileIdentity& judged)
{
    if (!database.keepOthersFromOpening()) {
        endWithOpenError(login, QStringLiteral("其他程式正在使用資料庫"));
        return false;
    }
    const bool unchanged = dataFileIdentity(dataFilePath()) == judged;
    database.letOthersOpen();
    if (!unchanged) {
        showMessageBox(QStringLiteral("資料庫檔案已改變, 沒有修復."), &login);
        endProgram(1);
        return false;
    }
    // The open lays out only a file that still holds no database: one another start has filled meanwhile opens.
    const OpenOutcome outcome = openShopDatabase();
    if (!outcome.opened)
        endWithOpenError(login, openFailureReason(outcome));
    return outcome.opened;
}

// The data file holds no sound database (judged: the file as found). The newest sound archive of the program's
// folders and the chosen backup folder is offered; with none, an empty file may start a new shop on the owner's
// word, and any other gets "資料庫檔案已損壞."; then any other archive may be picked. True when the database is
// open (a new shop); false when the program was ended, having restored or touched nothing.
bool mendDataFile(TLoginForm& login, const DataFileIdentity& judged)
{
    const std::string chosenFolder = readBackupFolderFile(database.applicationRoot);
    const ArchiveSearch search = findArchives(database.applicationRoot, chosenFolder);
    std::optional<ArchiveFile> newest;
    {
        WaitCursor wait;
        newest = newestSoundArchive(search.archives);
    }
    const QString missingFolder = search.chosenFolderMissing ? QStringLiteral("\n找不到備份位置 ") +
                                                                   QFile::decodeName(chosenFolder.c_str()) + u'.'
                                                             : QString();
    if (newest) {
        const QString archive = QFile::decodeName(newest->path.c_str());
        if (confirmBox(QStringLiteral("資料庫檔案已損壞. 用備份 ") + archive + QStringLiteral(" (") +
                           archiveTime(newest->time) + QStringLiteral(") 修復嗎?"),
                       &login)) {
            restoreAtStartUp(login, archive, judged);
            return false;
        }
    } else if (holdsNoDatabase(dataFilePath())) {
        if (confirmBox(QStringLiteral("資料庫檔案是空的. 建立新的資料庫嗎?") + missingFolder, &login))
            return layOutEmptyFile(login, judged);
    } else {
        showMessageBox(QStringLiteral("資料庫檔案已損壞.") + missingFolder, &login);
    }
    pickAnotherArchive(login, chosenFolder, judged);
    return false;
}

// Opens the database. A data file that is there but holds no sound database, while this process is the first to
// open it, is damaged: it is never laid out anew without the owner's word, nor any archive overwritten on its
// account, and is offered a restore. Every other failure (the system's errors, another process holding the file,
// a stored table the program cannot convert) ends the program with why. False when the program was ended.
bool openOrRestore(TLoginForm& login)
{
    database.allowColumnRemoval(true);
    if (!database.checkDrive()) {
        endWithOpenError(login, openFailureReason());
        return false;
    }
    database.layOutMissingFileOnly(true);
    const OpenOutcome outcome = openShopDatabase();
    database.layOutMissingFileOnly(false);
    if (outcome.opened)
        return true;
    const std::optional<DataFileIdentity> judged = dataFileIdentity(dataFilePath());
    if (!othersAreOut()) {
        endWithOpenError(login, QStringLiteral("其他程式正在使用資料庫"));
        return false;
    }
    const zorvoDatabase::OpenFailure failure = database.openFailure();
    const bool checkFailed = outcome.thrown && outcome.thrown->getErrCode() == kInternalCheckCode;
    if (judged && !failure.unconvertibleTable && (failure.refusedContents || checkFailed))
        return mendDataFile(login, *judged);
    endWithOpenError(login, openFailureReason(outcome));
    return false;
}

// Customers blocked before version 2 may have been blocked by mistake; the question comes once in a database's
// life, since the version is raised whatever the answer.
void migrateData(zorvoCursor<Config>& config, TLoginForm& login)
{
    if (config->version >= kConfigVersionMigrated)
        return;
    config->version = kConfigVersionMigrated;
    config.update();
    zorvoCursor<Customer> customers(dbCursorForUpdate);
    if (customers.select("removed=true") == 0)
        return;
    if (!confirmBox(QStringLiteral("有客戶被刪除了, 要改為不刪除?"), &login))
        return;
    do {
        customers->removed = false;
        customers.update();
    } while (customers.next() != nullptr);
}

// A new Setting takes the backup folder the file beside the data file names, so backups go on where the owner
// put them; a new Config starts each backup series after its newest archive there, so archives left behind (the
// data file was moved aside or emptied) are not overwritten newest first.
void insertFirstRecords(TLoginForm& login)
{
    const std::string chosenFolder = readBackupFolderFile(database.applicationRoot);
    const std::vector<AutomaticArchive> archives =
        automaticArchives(chosenFolder.empty() ? std::string(database.applicationRoot) : chosenFolder);
    const std::time_t now = currentTime();
    const std::string shopName = toBig5(QStringLiteral("示範有限公司")).bytes;
    Config config;
    config.version = kConfigVersionNew;
    config.regName = shopName.c_str();
    config.lastBackupDate = dbDateTime(now);
    config.everytime = false;
    config.everyday = true;
    config.totalBackup = 7;
    config.lastBackup = int2(firstSlotAfterArchives(AutomaticBackupKind::daily, archives, config.totalBackup));
    config.totalSaleBackup = 1000;
    config.lastSaleBackup =
        int2(firstSlotAfterArchives(AutomaticBackupKind::perSale, archives, config.totalSaleBackup));
    config.cash = 0;
    insertRecord(config);

    Setting setting;
    setting.soID = dbDateTime(now).year() * 100000 + 30001;
    const Big5Result folder = toBig5(QFile::decodeName(chosenFolder.c_str()));
    if (folder.ok)
        setting.path = folder.bytes.c_str();
    insertRecord(setting);

    if (screenOpeners().insertReceiptSetups)
        screenOpeners().insertReceiptSetups(&login);

    const std::string cash = toBig5(QStringLiteral("現金")).bytes;
    SaleOrderCategory category;
    category.name = cash.c_str();
    category.payMethod = cash.c_str();
    category.cash = true;
    insertRecord(category);
    database.commit();
    openHelpPage(QFile::decodeName(database.applicationRoot), QStringLiteral("index"));
}

// With no employee on file the menu opens with every right, so that the first one can be entered. Returns false
// when there is still none afterwards: the program then ends.
bool letFirstEmployeeBeEntered(TLoginForm& login)
{
    zorvoCursor<Employee> employees(dbCursorViewOnly);
    if (employees.select() > 0)
        return true;
    {
        TMainForm menu(&login);
        menu.permission = kEveryPermission;
        menu.addPermission = kEveryPermission;
        menu.updatePermission = kEveryPermission;
        menu.deletePermission = kEveryPermission;
        menu.regName->setText(login.regName->text());
        menu.exec();
    }
    if (employees.select() > 0)
        return true;
    TAboutForm about(&login);
    database.close();
    about.exec();
    endProgram(0);
    return false;
}

} // namespace

bool runStartUp(TLoginForm& login)
{
    if (!openOrRestore(login))
        return false;
    zorvoCursor<Config> config(dbCursorForUpdate);
    if (config.select() > 0) {
        login.regName->setText(fromBig5(config->regName));
        migrateData(config, login);
        database.commit(); // an editor's rollback in the menu must not undo the migration
        if (screenOpeners().dailyBackup)
            screenOpeners().dailyBackup(&login);
    } else {
        insertFirstRecords(login);
    }
    keepBackupFolderFile();
    if (!letFirstEmployeeBeEntered(login))
        return false;
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    if (setting.select() > 0)
        cashDrawerPrinter = setting->cashPrinter;
    database.commit();
    return true;
}

int runProgram()
{
    try {
        TLoginForm login(nullptr); // may end the program itself (no database, or still no employee)
        login.show();
        QApplication::exec();
        return 0;
    } catch (const std::exception& error) {
        showException(error);
    } catch (...) {
        showUnknownException();
    }
    return 1;
}
