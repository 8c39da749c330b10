#include "ui/start_up.h"

#include "platform/app_exit.h"
#include "platform/background_work.h"
#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/system_error_text.h"
#include "platform/wait_cursor.h"
#include "shop/counter_devices.h"
#include "shop/data_file_check.h"
#include "shop/data_file_recovery.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"
#include "shop/zorvo_query.h"
#include "ui/about_form.h"
#include "ui/backup_service.h"
#include "ui/dialogs.h"
#include "ui/lock_wait_form.h"
#include "ui/login_form.h"
#include "ui/main_form.h"
#include "ui/screen_openers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

QString fileText(const std::string& path)
{
    return QFile::decodeName(path.c_str());
}

void endWithOpenError(TLoginForm& login, const QString& reason = {})
{
    showMessageBox(QStringLiteral("資料庫開啟錯誤.") + (reason.isEmpty() ? QString() : u'\n' + reason), &login);
    endProgram(1);
}

// Room in KB as the shop reads it: KB below a megabyte, else megabytes with one decimal, rounded up.
QString roomText(size_t kilobytes)
{
    if (kilobytes < 1024)
        return QStringLiteral("%1 KB").arg(kilobytes);
    return QString::number(std::ceil(double(kilobytes) * 10.0 / 1024.0) / 10.0, 'f', 1) + QStringLiteral(" MB");
}

// A refusal around the data file's rights, its folder or its side files: the file or folder, the cause and the fix.
QString refusalReason(const zorvoDatabase::OpenFailure& failure, const QString& dataFile)
{
    using Kind = zorvoDatabase::OpenFailure::Kind;
    const QString subject = fileText(failure.subject);
    switch (failure.kind) {
    case Kind::mayNotWrite: // a missing file: the folder it would be made in
        if (!QFileInfo::exists(dataFile))
            return QStringLiteral(
                       "這個帳號沒有權限在資料夾 %1 建立資料庫檔案, 請用可以寫入這個資料夾的帳號執行一次程式.")
                .arg(QFileInfo(dataFile).absolutePath());
        return QStringLiteral("這個帳號沒有權限寫入資料庫檔案 %1, 請用可以寫入它的帳號執行程式, "
                              "或把這個帳號加入可以寫入它的群組.")
            .arg(dataFile);
    case Kind::openFolder:
        return QStringLiteral("資料夾 %1 沒有黏著位元, 不能寫入資料庫檔案的帳號也可以搬移或刪除其中的檔案, "
                              "請設定黏著位元 (chmod +t %1), 或只讓可以寫入資料庫檔案的帳號寫入這個資料夾.")
            .arg(subject);
    case Kind::strangerSideFile:
        return QStringLiteral("%1 是不能寫入資料庫檔案的帳號 %2 建立的, 請關閉所有使用資料庫的程式, "
                              "再用可以寫入資料庫檔案和資料夾的帳號刪除它, 然後重新執行程式.")
            .arg(subject, accountNameText(failure.ownerName, failure.owner));
    case Kind::openSideFile:
        return QStringLiteral("%1 讓不能寫入資料庫檔案的帳號也可以開啟, 請關閉所有使用資料庫的程式, "
                              "再用可以寫入資料庫檔案和資料夾的帳號刪除它, 然後重新執行程式.")
            .arg(subject);
    case Kind::narrowedSideFile:
        return QStringLiteral("這個帳號不能開啟 %1, 它是在這個帳號可以寫入資料庫檔案之前建立的, "
                              "請用它的擁有者 %2 執行一次程式, 或關閉所有使用資料庫的程式後刪除它.")
            .arg(subject, accountNameText(failure.ownerName, failure.owner));
    case Kind::replacedSideFile:
        return QStringLiteral("%1 在程式執行中被換成另一個檔案, 請關閉所有使用資料庫的程式後重新執行程式.")
            .arg(subject);
    case Kind::detachedStartup:
        return QStringLiteral("另一個程式正透過已被刪除或取代的共用檔案使用資料庫 %1, "
                              "請關閉所有使用它的程式後重新執行程式.")
            .arg(dataFile);
    case Kind::otherName:
        return QStringLiteral("另一個程式以另一個名稱%2開啟了資料庫檔案 %1, 請關閉它, 並只用一個名稱開啟資料庫.")
            .arg(dataFile, failure.subject.empty() ? QStringLiteral(" (硬連結) ") : u' ' + subject + u' ');
    case Kind::noRoom:
        return QStringLiteral("磁碟已滿, 無法建立 %1. 需要 %2 的空間, 請在 %3 所在的磁碟清出空間後重新執行程式.")
            .arg(subject, roomText(failure.roomNeededKB), QFileInfo(dataFile).absolutePath());
    default:
        return {};
    }
}

// Why the open failed, naming the data file or its folder; empty when the engine gave no reason a shop can act on.
QString openFailureReason()
{
    using Kind = zorvoDatabase::OpenFailure::Kind;
    const zorvoDatabase::OpenFailure failure = database.openFailure();
    const std::string root = database.applicationRoot[0] != '\0' ? std::string(database.applicationRoot)
                                                                 : QFile::encodeName(QDir::currentPath()).toStdString();
    const QString folder = fileText(root);
    const QString dataFile = fileText(dataFileUnder(root));
    switch (failure.kind) {
    case Kind::drive:
        if (failure.drive == DriveKind::network)
            return QStringLiteral("%1 在網路磁碟上, 資料庫只能在本機磁碟上開啟").arg(folder);
        if (failure.drive == DriveKind::cdrom)
            return QStringLiteral("%1 在光碟上, 資料庫不能在光碟上開啟").arg(folder);
        return systemErrorText(ENOTDIR, dataFile, FileAccess::read);
    case Kind::systemError: // a file beside the data file, or the folder it could not be made in, is named itself
        return systemErrorText(failure.systemError, failure.subject.empty() ? dataFile : fileText(failure.subject),
                               failure.writing ? FileAccess::write : FileAccess::read);
    case Kind::outOfMemory:
        return QStringLiteral("記憶體不足, 無法開啟 %1").arg(dataFile);
    case Kind::unconvertibleTable:
        return QStringLiteral("資料庫檔案的格式與這個程式不符");
    case Kind::otherProcess:
        return QStringLiteral("其他程式正在使用資料庫");
    case Kind::otherAccount: // its objects vanish when its last program closes, or at the latest at a restart
        return QStringLiteral("另一個帳號的程式正在使用資料庫 %1, 請先關閉它, 或重新開機.")
            .arg(QFileInfo(fileText(dataFilePath(database))).fileName());
    case Kind::mayNotWrite:
    case Kind::openFolder:
    case Kind::strangerSideFile:
    case Kind::openSideFile:
    case Kind::narrowedSideFile:
    case Kind::replacedSideFile:
    case Kind::detachedStartup:
    case Kind::otherName:
    case Kind::noRoom:
        return refusalReason(failure, dataFile);
    case Kind::otherVersion:
    case Kind::none:
    case Kind::damaged:
    case Kind::other:
        break;
    }
    return {};
}

// Why the open failed, said, and the program ended (code 1). Another version of the program that has the data file
// open is said on its own: the file is sound, and closing that program is all it takes.
void endWithOpenFailure(TLoginForm& login)
{
    if (database.openFailure().kind == zorvoDatabase::OpenFailure::Kind::otherVersion) {
        const QString name = QFileInfo(fileText(dataFilePath(database))).fileName();
        showMessageBox(QStringLiteral("另一個版本的程式正在使用資料庫 %1, 請先關閉它.").arg(name), &login);
        endProgram(1);
        return;
    }
    endWithOpenError(login, openFailureReason());
}

QString archiveTime(std::filesystem::file_time_type time)
{
    const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return dateTimeText(QDateTime::fromSecsSinceEpoch(seconds));
}

// Bytes as the shop reads them: megabytes with one decimal.
QString sizeText(uint64_t bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// What the data file was judged to be, for the questions that name it.
QString judgedHeadline(DataFileState state)
{
    switch (state) {
    case DataFileState::empty:
        return QStringLiteral("資料庫檔案是空的.");
    case DataFileState::missing:
        return QStringLiteral("找不到資料庫檔案.");
    default:
        return QStringLiteral("資料庫檔案已損壞.");
    }
}

// Restores the data file from archive; every way out ends the program.
void restoreAtStartUp(TLoginForm& login, const QString& archive, const std::optional<DataFileIdentity>& judged)
{
    if (!restoreDamagedDataFile(archive, judged, &login))
        endProgram(1);
}

// "選擇其他備份?" after an offer, "選擇備份檔案?" when none was made: any archive the user picks, the dialog
// opening in the chosen backup folder when it is there. No, or a cancelled dialog, ends the program with code 1
// and nothing touched.
void pickArchive(TLoginForm& login, const std::string& chosenFolder, const std::optional<DataFileIdentity>& judged,
                 bool offered)
{
    QString chosen = !chosenFolder.empty() && folderIsReachable(chosenFolder)
                         ? fileText(chosenFolder)
                         : fileText(database.rootPath("\\daily\\"));
    const QString question = offered ? QStringLiteral("選擇其他備份?") : QStringLiteral("選擇備份檔案?");
    if (confirmBox(question, &login) &&
        askOpenFileName(chosen, {{}, chosen, QStringLiteral("Zorvo Backup File (*.zbf)"), QStringLiteral("zbf")},
                        &login)) {
        restoreAtStartUp(login, chosen, judged);
        return;
    }
    endWithOpenError(login, QStringLiteral("沒有修復資料庫."));
}

// Yes to a new shop on an emptied or missing data file, under the start-up lock: laid out only while the file is
// still the one judged, and a file that is not all zeros is kept first as a restore keeps a damaged one. False
// when the program was ended.
bool startNewShop(TLoginForm& login, const std::optional<DataFileIdentity>& judged)
{
    const std::string data = dataFilePath(database);
    if (dataFileIdentity(data) != judged) {
        showMessageBox(QStringLiteral("資料庫檔案已改變, 沒有修復."), &login);
        endProgram(1);
        return false;
    }
    if (judged && !holdsOnlyZeros(data)) {
        const Placing kept = keepAndEmptyDataFile(data);
        if (kept.result != Placing::Result::placed) {
            endWithOpenError(login, kept.keepError == ENOSPC
                                        ? QStringLiteral("磁碟已滿, 無法保存損壞的檔案 ") + kept.keptName
                                    : kept.result == Placing::Result::keepFailed
                                        ? systemErrorText(kept.keepError, kept.keptName, FileAccess::write)
                                        : systemErrorText(kept.status.systemError, fileText(data), FileAccess::write));
            return false;
        }
    }
    // Opened under the lock still held: no other start lays out or restores meanwhile.
    bool opened = false;
    try {
        opened = database.open("Tessivar", nullptr, kInfiniteWait, 0);
    } catch (const std::exception& error) {
        if (!isEngineError(error))
            throw;
    }
    if (!opened)
        endWithOpenFailure(login);
    return opened;
}

// The chosen backup folder is named but cannot be reached (its drive unplugged): asked first, 否 focused, since
// the archives there are likely the newest. False when the owner said no: the program has ended, nothing touched.
bool goOnWithoutTheChosenFolder(TLoginForm& login, const std::string& chosenFolder)
{
    if (confirmBox(QStringLiteral("找不到備份位置 ") + fileText(chosenFolder) +
                       QStringLiteral(". 請接上後重新執行程式. 不接上而繼續嗎?"),
                   &login, ConfirmDefault::no))
        return true;
    endProgram(1);
    return false;
}

// The data file holds no sound database, or is missing beside a shop's traces; the start-up lock is held. The
// newest sound archive of the program's folders and the chosen backup folder is offered; with none, an emptied or
// missing file may start a new shop on the owner's word (否 the default), and a damaged one gets "資料庫檔案已損壞.";
// then any archive may be picked. An archive that cannot be checked for lack of room is said, and ends the start.
// True when the database is open (a new shop); false when the program was ended.
bool mendDataFile(TLoginForm& login, DataFileState state, const std::optional<DataFileIdentity>& judged)
{
    const std::string chosenFolder = readBackupFolderFile(database.applicationRoot);
    const bool folderMissing = !chosenFolder.empty() && !folderIsReachable(chosenFolder);
    if (folderMissing && !goOnWithoutTheChosenFolder(login, chosenFolder))
        return false;
    const ArchiveSearch search = findArchives(database.applicationRoot, chosenFolder);
    SoundArchiveSearch found;
    {
        WaitCursor wait;
        runOffUiThread([&] { found = searchSoundArchive(search.archives, dataFilePath(database)); });
    }
    if (found.noRoom) {
        // Out of inodes, a disk with room to spare takes no new file: the figures would contradict the headline.
        const QString why = found.noNewFile
                                ? QStringLiteral("無法在 ") +
                                      fileText(std::filesystem::path(dataFilePath(database)).parent_path().string()) +
                                      QStringLiteral(" 建立新的檔案")
                                : QStringLiteral("需要 ") + sizeText(found.needed) + QStringLiteral(", 可用 ") +
                                      sizeText(found.available);
        showMessageBox(QStringLiteral("磁碟已滿, 無法檢查備份 ") + fileText(found.noRoom->path) +
                           QStringLiteral(".\n") + why + QStringLiteral(".\n請清出空間後重新執行程式."),
                       &login);
        endProgram(1);
        return false;
    }
    const QString missingFolder =
        folderMissing ? QStringLiteral("\n找不到備份位置 ") + fileText(chosenFolder) + u'.' : QString();
    const QString headline = judgedHeadline(state);
    if (found.sound) {
        const QString archive = fileText(found.sound->path);
        if (confirmBox(headline + QStringLiteral(" 用備份 ") + archive + QStringLiteral(" (") +
                           archiveTime(found.sound->time) + QStringLiteral(") 修復嗎?") + missingFolder,
                       &login)) {
            restoreAtStartUp(login, archive, judged);
            return false;
        }
    } else if (state != DataFileState::damaged) {
        if (confirmBox(headline + QStringLiteral(" 建立新的資料庫嗎?") + missingFolder, &login, ConfirmDefault::no))
            return startNewShop(login, judged);
    } else {
        showMessageBox(headline + missingFolder, &login);
    }
    pickArchive(login, chosenFolder, judged, found.sound.has_value());
    return false;
}

// Lets go of the start-up lock when the start leaves its open, however it leaves (an open database holds none).
struct StartUpLockRelease
{
    ~StartUpLockRelease() { database.letOthersOpen(); }
};

// Opens the database. A data file that is there but holds no sound database, or is missing beside a shop's
// traces, while this process is the first to open it, is judged and mended under the start-up lock: it is never
// laid out anew without the owner's word, nor any archive overwritten on its account. Every other failure (the
// system's errors, another process holding the file, a stored table the program cannot convert) ends the program
// with why. Leaving a wait for another process's lock (the start's watch) ends the program (code 1) with nothing
// touched. False when the program was ended.
bool openOrRestore(TLoginForm& login, const LockWaitShown& start)
{
    database.allowColumnRemoval(true);
    if (!database.checkDrive()) {
        endWithOpenFailure(login);
        return false;
    }
    const StartUpLockRelease release;
    const StartUpOpen opening = openAtStartUp(database);
    if (start.left()) {
        endProgram(1);
        return false;
    }
    switch (opening.state) {
    case DataFileState::opened:
        return true;
    case DataFileState::damaged:
    case DataFileState::empty:
    case DataFileState::missing:
        return mendDataFile(login, opening.state, opening.judged);
    case DataFileState::failed:
        break;
    }
    endWithOpenFailure(login);
    return false;
}

// Customers blocked before version 2 may have been blocked by mistake; the question comes once in a database's
// life, since the version is raised whatever the answer. It waits without a lock (config is emptied); the answer
// is then written with the version, read afresh.
void migrateData(zorvoCursor<Config>& config, TLoginForm& login)
{
    if (config->version >= kConfigVersionMigrated)
        return;
    bool unblock = false;
    {
        zorvoCursor<Customer> blocked;
        if (blocked.select("removed=true") > 0) {
            database.commit();
            unblock = confirmBox(QStringLiteral("有客戶被刪除了, 要改為不刪除?"), &login);
        }
    }
    zorvoCursor<Config> stored(dbCursorForUpdate);
    if (stored.select() == 0 || stored->version >= kConfigVersionMigrated)
        return; // another copy's start migrated it meanwhile
    stored->version = kConfigVersionMigrated;
    stored.update();
    zorvoCursor<Customer> customers(dbCursorForUpdate);
    if (!unblock || customers.select("removed=true") == 0)
        return;
    do {
        customers->removed = false;
        customers.update();
    } while (customers.next() != nullptr);
}

// A new Setting takes the backup folder the file beside the data file names, when it is there, so backups go on
// where the owner put them; a new Config starts each backup series after its newest archive there, so archives
// left behind (the data file was moved aside or emptied) are not overwritten newest first.
void insertFirstRecords(TLoginForm& login)
{
    // A folder that cannot be reached may hold another shop's archives: this one's series go beside the program.
    std::string chosenFolder = readBackupFolderFile(database.applicationRoot);
    if (!chosenFolder.empty() && !folderIsReachable(chosenFolder))
        chosenFolder.clear();
    const std::vector<ArchiveFile> archives =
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
        const LockWaitShown screens(LockWaitWatch::Leaving::refusesTheAction); // the menu's screens, not the start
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

// The start's steps; false when the program was ended.
bool startUp(TLoginForm& login, const LockWaitShown& start)
{
    if (!openOrRestore(login, start))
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
    keepBackupFolderFile(false);
    if (!letFirstEmployeeBeEntered(login))
        return false;
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    if (setting.select() > 0)
        cashDrawerPrinter = setting->cashPrinter;
    database.commit();
    return true;
}

} // namespace

bool runStartUp(TLoginForm& login)
{
    bool started = false;
    bool left = false;
    {
        // Every step until the login window shows: a wait left there ends the start, whatever step it stopped.
        const LockWaitShown start(LockWaitWatch::Leaving::endsTheStart);
        try {
            started = startUp(login, start);
        } catch (const std::exception& error) {
            if (!start.left() || !isEngineError(error))
                throw;
        }
        left = start.left();
    }
    if (left) {
        endProgram(1); // closes the database, out of the watch: what the start had not committed is rolled back
        return false;
    }
    return started;
}

int runProgram()
{
    // A database still open when static destruction begins would be closed among objects already gone.
    const ProgramEndScope closeFirst([] { database.closeAtProgramEnd(); });
    try {
        // One watch for the run: every wait of a screen for another program's lock is shown, whatever screen.
        const LockWaitShown waits(LockWaitWatch::Leaving::refusesTheAction);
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
