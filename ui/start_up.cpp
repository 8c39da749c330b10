#include "ui/start_up.h"

#include "ui/about_form.h"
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
#include "platform/desktop.h"

#include <QFile>
#include <QLabel>

#include <string>

namespace {

bool openShopDatabase()
{
    database.allowColumnRemoval(true);
    try {
        return database.open("Tessivar", nullptr, kInfiniteWait, 0);
    } catch (const dbException&) {
        return false; // the engine has printed its message
    }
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

void insertFirstRecords(TLoginForm& login)
{
    const std::time_t now = currentTime();
    const std::string shopName = toBig5(QStringLiteral("示範有限公司")).bytes;
    Config config;
    config.version = kConfigVersionNew;
    config.regName = shopName.c_str();
    config.lastBackupDate = dbDateTime(now);
    config.everytime = false;
    config.everyday = true;
    config.lastBackup = 0;
    config.totalBackup = 7;
    config.lastSaleBackup = 0;
    config.totalSaleBackup = 1000;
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
    if (!openShopDatabase()) {
        showMessageBox(QStringLiteral("資料庫開啟錯誤."), &login);
        endProgram(1);
        return false;
    }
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
