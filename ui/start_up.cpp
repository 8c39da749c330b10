#include "ui/start_up.h"

#include "ui/about_form.h"
#include "ui/backup_service.h"
#include "shop/counter_devices.h"
#include "ui/dialogs.h"
#include "ui/login_form.h"
#include "ui/main_form.h"
#include "shop/records.h"
#include "ui/screen_openers.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "engine/db_cursor.h"
#include "engine/db_exception.h"
#include "platform/app_exit.h"
#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/system_error_text.h"
#include "platform/wait_cursor.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

bool openShopDatabase()
{
    try {
        return database.open("Tessivar", nullptr, kInfiniteWait, 0);
    } catch (const dbException&) {
        return false; // the engine has printed its message
    }
}

void endWithOpenError(TLoginForm& login, const QString& reason = {})
{
    showMessageBox(QStringLiteral("資料庫開啟錯誤.") + (reason.isEmpty() ? QString() : u'\n' + reason), &login);
    endProgram(1);
}

// Why the open failed, naming the data file or its folder; empty when the engine gave no reason a shop can act on.
QString openFailureReason()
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
    if (failure.systemError != 0)
        return systemErrorText(failure.systemError, dataFile, FileAccess::read);
    return {};
}

QString archiveTime(std::filesystem::file_time_type time)
{
    const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return dateTimeText(QDateTime::fromSecsSinceEpoch(seconds));
}

// The data file is there but damaged, and the program's folders hold archives: the newest sound one is offered,
// then any other the user picks. A restore ends the program; so does every other way out, with code 1 and
// nothing touched.
void offerArchive(TLoginForm& login, const std::vector<AutomaticArchive>& archives)
{
    std::optional<AutomaticArchive> newest;
    {
        WaitCursor wait;
        newest = newestSoundArchive(archives);
    }
    if (newest) {
        const QString question = QStringLiteral("資料庫檔案已損壞. 用備份 ") + QFile::decodeName(newest->path.c_str()) +
                                 QStringLiteral(" (") + archiveTime(newest->time) + QStringLiteral(") 修復嗎?");
        if (confirmBox(question, &login)) {
            if (!restoreFromFile(QFile::decodeName(newest->path.c_str()), &login))
                endProgram(1);
            return;
        }
    } else {
        showMessageBox(QStringLiteral("資料庫檔案已損壞."), &login);
    }
    QString chosen = QFile::decodeName(database.rootPath("\\daily\\").c_str());
    if (confirmBox(QStringLiteral("選擇其他備份?"), &login) &&
        askOpenFileName(chosen, {{}, chosen, QStringLiteral("Zorvo Backup File (*.zbf)"), QStringLiteral("zbf")},
                        &login)) {
        if (!restoreFromFile(chosen, &login))
            endProgram(1);
        return;
    }
    endWithOpenError(login);
}

// Opens the database. A data file that is there but damaged is offered a restore when the program's folders
// hold archives (and is never laid out anew then, nor any archive overwritten on its account); every other
// failure ends the program. False when the program was ended.
bool openOrRestore(TLoginForm& login)
{
    database.allowColumnRemoval(true);
    if (!database.checkDrive()) {
        endWithOpenError(login, openFailureReason());
        return false;
    }
    const std::vector<AutomaticArchive> archives = automaticArchives(database.applicationRoot);
    // Without archives an empty file may start a new shop: nothing can be lost.
    database.layOutMissingFileOnly(!archives.empty());
    const bool opened = openShopDatabase();
    database.layOutMissingFileOnly(false);
    if (opened)
        return true;
    if (!archives.empty() && database.openFailure().refusedContents)
        offerArchive(login, archives);
    else
        endWithOpenError(login, openFailureReason());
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

// A new Config starts each backup series after its newest archive, so archives left in the program's folders
// (the data file was moved aside) are not overwritten newest first.
void insertFirstRecords(TLoginForm& login)
{
    const std::vector<AutomaticArchive> archives = automaticArchives(database.applicationRoot);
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
    insert(config);

    Setting setting;
    setting.soID = dbDateTime(now).year() * 100000 + 30001;
    insert(setting);

    if (screenOpeners().insertReceiptSetups)
        screenOpeners().insertReceiptSetups(&login);

    const std::string cash = toBig5(QStringLiteral("現金")).bytes;
    SaleOrderCategory category;
    category.name = cash.c_str();
    category.payMethod = cash.c_str();
    category.cash = true;
    insert(category);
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
    if (!letFirstEmployeeBeEntered(login))
        return false;
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    if (setting.select() > 0)
        cashDrawerPrinter = setting->cashPrinter;
    database.commit();
    return true;
}
