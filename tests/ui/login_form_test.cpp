// The login window on a database: start-up, both ways of logging in and every refusal.
#include "platform/app_exit.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "shop/counter_devices.h"
#include "shop/password.h"
#include "shop/zorvo_cursor.h"
#include "shop_screen_fixture.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/about_form.h"
#include "ui/login_form.h"
#include "ui/main_form.h"
#include "ui/screen_openers.h"
#include "ui/transaction_free_wait.h"

#include <QAction>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Answers as ScriptedDialogs does, and notes at each question whether the thread held a transaction (a lock) while
// the question waited.
class LockNotingDialogs : public ScriptedDialogs
{
public:
    using ScriptedDialogs::ScriptedDialogs;
    // The note is taken before delegating, so heldAtQuestion has one entry per question, in the
    // order they were asked.
    DialogAnswer ask(const DialogQuestion& question, QWidget* owner) override
    {
        // A closed database counts as holding nothing.
        heldAtQuestion.push_back(database.isOpen() && database.inTransaction());
        return ScriptedDialogs::ask(question, owner);
    }
    std::vector<bool> heldAtQuestion;
};

class LoginTest : public ShopScreenTest
{
protected:
    // The employees of the tests, stored before the program starts.
    void seedEmployees()
    {
        openDatabase();
        // Employee 1 logs in by number with "pw" or by the barcode O'NEIL, whose quote the barcode
        // tests need; permission 0x0b is binary 1011.
        kate = addEmployee(
            {.id = 1, .password = hashPassword("pw"), .barcode = QStringLiteral("O'NEIL"), .permission = 0x0b});
        // Employee 2 is marked removed, so both ways of logging in must refuse it.
        addEmployee({.id = 2,
                     .password = hashPassword("pw", 1000),
                     .barcode = QStringLiteral("GONE"),
                     .permission = 1,
                     .removed = true});
        // Employee 3 has an empty password and permission 0x7ffe, with every bit set but the
        // lowest; the refusals below show that this is the bit that lets an employee log in.
        addEmployee({.id = 3, .password = "", .barcode = QStringLiteral("NORIGHT"), .permission = 0x7ffe});
        // Employee 4 keeps a plain-text password and has no barcode, so login must accept it and
        // then store it hashed.
        addEmployee({.id = 4,
                     .password = "plain",
                     .barcode = {},
                     .name = QStringLiteral("李"),
                     .permission = 1}); // stored before passwords were hashed
        database.commit();
        database.close();
    }

    std::unique_ptr<TLoginForm> startProgram()
    {
        // Constructing the login form runs the program's start-up, which can end the program, so
        // each test checks that it did not.
        auto login = std::make_unique<TLoginForm>(nullptr);
        EXPECT_FALSE(programExit.ended());
        return login;
    }

    std::string storedPassword(int4 id)
    {
        zorvoCursor<Employee> employees;
        dbQuery query;
        query = "id=", id;
        // Exactly one employee must have the id.
        EXPECT_EQ(employees.select(query), 1u);
        const std::string password = employees->password;
        // The commit ends the read, so no transaction is left open for the caller.
        database.commit();
        return password;
    }

    dbReference<Employee> kate;
    RecordingProgramExit programExit;
    // While exitScope lives, programExit records the program's end, so tests can read the exit
    // code.
    ProgramExitScope exitScope{programExit};
};

} // namespace

TEST_F(LoginTest, EveryRefusalHasItsMessageAndOpensNoMenu)
{
    seedEmployees();
    auto login = startProgram();
    // A case with a barcode uses the barcode field; the others log in by number. "12a" and the
    // empty text are no numbers, "PW" shows the password is case-sensitive, "plai" that a
    // plain-text password must match whole, and "o'neil" that the barcode's case counts.
    const struct
    {
        const char* barcode; // when set, the login is by barcode
        const char* id;
        const char* password;
        const char16_t* message;
    } cases[] = {
        {nullptr, "12a", "pw", u"員工編號錯誤."},
        {nullptr, "", "pw", u"員工編號錯誤."},
        {nullptr, "99", "pw", u"找不到員工編號 '99."},
        {nullptr, "1", "PW", u"密碼錯誤."},
        {nullptr, "1", "", u"密碼錯誤."},
        {nullptr, "4", "plai", u"密碼錯誤."},
        {nullptr, "2", "pw", u"員工編號 '2' 己被刪除, 不能登入."},
        {nullptr, "3", "", u"員工編號 '3' 沒有登入權限."}, // an empty password matches an empty one
        {"GONE", "", "", u"員工編號 '2' 己被刪除, 不能登入."},
        {"NORIGHT", "", "", u"員工編號 '3' 沒有登入權限."},
        {"NOBODY", "", "", u"找不到員工登入條碼."},
        {"o'neil", "", "", u"找不到員工登入條碼."}, // exact bytes only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.barcode ? c.barcode : c.id) << " / " << c.password);
        // Fresh dialogs for each case answer OK to one message, so askedTexts holds only this
        // case's refusal.
        LockNotingDialogs dialogs{DialogAnswer::ok};
        login->id->setText(QString::fromUtf8(c.id));
        login->password->setText(QString::fromUtf8(c.password));
        if (c.barcode) {
            login->barcode->setText(QString::fromUtf8(c.barcode));
            login->barcodeKeyPress();
        } else {
            login->YesActionExecute();
        }
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QString::fromUtf16(c.message)});
        // Each refusal must show its message with no transaction open, so the message never waits
        // while holding a lock.
        EXPECT_EQ(dialogs.heldAtQuestion, std::vector<bool>{false}) << "the refusal waited with a lock held";
        // A refused login leaves no current employee.
        EXPECT_TRUE(currentEmployee.getOid() == 0);
    }
}

// The net under every wait: a read left open ends whenever the user-interface thread goes back to waiting, in a
// screen as at the menu; writes left open are heard of (tests fail on them), kept while a screen waits (its flow
// stores or drops them) and committed when the menu, which owns none, waits.
TEST_F(LoginTest, EveryWaitEndsAReadAndTheMenuStoresWritesLeftOpen)
{
    seedEmployees();
    auto login = startProgram();
    std::vector<std::string> reported;
    // Records the window named by each report of a transaction at a wait, merging repeats in a
    // row, so several waits in one window give one entry.
    const TransactionAtWaitReportScope noting([&reported](const QWidget* window) {
        const std::string name = window != nullptr ? window->objectName().toStdString() : "none";
        if (reported.empty() || reported.back() != name)
            reported.push_back(name);
    });
    login->id->setText(QStringLiteral("1"));
    login->password->setText(QStringLiteral("pw"));
    bool readInScreen = true;
    bool writesInScreen = false;
    bool heldAtMenu = true;
    // The script runs inside the menu's modal loop after a successful login by number.
    auto script = onNextModal<TMainForm>(login.get(), [&](TMainForm& menu) {
        {
            // The cursor goes out of scope without a commit, so the read stays open as the menu
            // goes on.
            zorvoCursor<Setting> setting(dbCursorViewOnly);
            setting.select(); // a read that nothing ends
        }
        QDialog screen(&menu);
        screen.setObjectName(QStringLiteral("screen"));
        // The screen's checks run from 50 ms timers, so they happen inside the screen's own wait.
        auto inScreen = onNextModal(&menu, [&](QDialog& dialog) {
            QTimer::singleShot(50, &dialog, [&] {
                // The screen has waited once by now, so the read the menu left must already be
                // ended.
                readInScreen = database.inTransaction();
                zorvoCursor<Setting> setting(dbCursorForUpdate);
                setting.select();
                setting->soID = 4321; // a write that nothing ends
                // The update is not committed, so the screen goes on waiting with a write open.
                setting.update();
                QTimer::singleShot(50, &dialog, [&] {
                    // After another wait in the screen the write must still be pending, since a
                    // screen's own flow stores or drops its writes.
                    writesInScreen = database.hasChanges();
                    dialog.reject();
                });
            });
        });
        screen.exec();
        // Once the screen closes, the menu's loop waits again; this timer checks that the wait
        // ended the transaction, then leaves the menu.
        QTimer::singleShot(50, &menu, [&heldAtMenu, &menu] {
            heldAtMenu = database.inTransaction();
            menu.exitActionExecute();
        });
    });
    login->YesActionExecute();
    EXPECT_FALSE(readInScreen) << "a screen waited over a read";
    EXPECT_TRUE(writesInScreen) << "a screen's open writes were ended under it";
    EXPECT_FALSE(heldAtMenu);
    // One report for the screen waiting over its write and one for the menu's wait; the read left
    // at the menu gives none.
    EXPECT_EQ(reported, (std::vector<std::string>{"screen", "MainForm"}));
    // The rollback takes nothing back if the menu's wait committed the write, which the read below
    // checks.
    database.rollback();
    {
        zorvoCursor<Setting> setting(dbCursorViewOnly);
        ASSERT_GT(setting.select(), 0u);
        EXPECT_EQ(setting->soID, 4321) << "the menu's wait did not store what was left open";
    }

    reported.clear();
    {
        // Another read is left open, this time at the login window.
        zorvoCursor<Setting> setting(dbCursorViewOnly);
        setting.select();
    }
    ASSERT_TRUE(login->isVisible());
    bool heldAtLogin = true;
    // The timer checks from inside this loop, then quits it so the test goes on.
    QEventLoop applicationLoop; // the loop the login window waits in
    QTimer::singleShot(50, &applicationLoop, [&] {
        heldAtLogin = database.inTransaction();
        applicationLoop.quit();
    });
    applicationLoop.exec();
    EXPECT_FALSE(heldAtLogin);
    // A wait that only ends a read reports nothing.
    EXPECT_TRUE(reported.empty()) << "a read was reported";
}

TEST_F(LoginTest, NumberAndPasswordOpenTheMenuWithTheEmployeesRights)
{
    seedEmployees();
    auto login = startProgram();
    // The register name on the login window is expected on the menu.
    login->regName->setText(QStringLiteral("示範有限公司"));
    login->id->setText(QStringLiteral("1"));
    login->password->setText(QStringLiteral("pw"));
    bool shown = false;
    auto script = onNextModal<TMainForm>(login.get(), [&](TMainForm& menu) {
        shown = true;
        EXPECT_FALSE(login->isVisible());
        EXPECT_EQ(menu.statusPanel->text(), QStringLiteral("登入編號: 1 名稱: 陳大文"));
        EXPECT_EQ(menu.regName->text(), QStringLiteral("示範有限公司"));
        // The menu's rights are the employee's stored permission, 0x0b.
        EXPECT_EQ(menu.permission, 0x0b);
        EXPECT_EQ(currentEmployee, kate);
        EXPECT_TRUE(menu.helpAction->isEnabled());
        EXPECT_TRUE(menu.exitAction->isEnabled());
        // 0x0b is binary 1011, so bit 2 (value 4) is clear and selling is off, while help and exit
        // stay on.
        EXPECT_FALSE(menu.saleAction->isEnabled()); // bit 2 clear
        menu.exitActionExecute();
    });
    // Return in the password field logs in as the login button does, and returns only after the
    // menu closes.
    login->passwordKeyPress();
    EXPECT_TRUE(shown);
    // All three fields are emptied for the next login.
    EXPECT_TRUE(login->id->text().isEmpty());
    EXPECT_TRUE(login->password->text().isEmpty());
    EXPECT_TRUE(login->barcode->text().isEmpty());
    EXPECT_EQ(currentEmployee, kate); // kept after the menu closes
}

TEST_F(LoginTest, BarcodeIsMatchedAsAWholeTextQuotesIncluded)
{
    seedEmployees();
    auto login = startProgram();
    // Texts that would change a condition they were pasted into find nobody.
    for (const char* attack : {"x' or barcode<>'", "'", "O'NEIL' or id=1 or barcode='", "O''NEIL"}) {
        SCOPED_TRACE(attack);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        login->barcode->setText(QString::fromUtf8(attack));
        login->barcodeKeyPress();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("找不到員工登入條碼.")});
        EXPECT_TRUE(currentEmployee.getOid() == 0);
    }
    // Typed exactly, the barcode with its quote logs in on the same path.
    auto script = onNextModal<TMainForm>(login.get(), [](TMainForm& menu) { menu.exitActionExecute(); });
    login->barcode->setText(QStringLiteral("O'NEIL"));
    login->barcodeKeyPress(); // no password on this path
    EXPECT_EQ(currentEmployee, kate);
}

TEST_F(LoginTest, EmptyBarcodeMovesOnToTheNumber)
{
    seedEmployees();
    auto login = startProgram();
    // No answers are scripted, and no message is expected.
    ScriptedDialogs dialogs; // no message
    login->barcodeKeyPress();
    EXPECT_TRUE(dialogs.asked().empty());
}

TEST_F(LoginTest, PasswordFromBeforeHashingLogsInAndIsHashed)
{
    seedEmployees();
    auto login = startProgram();
    auto script = onNextModal<TMainForm>(login.get(), [](TMainForm& menu) { menu.exitActionExecute(); });
    login->id->setText(QStringLiteral("4"));
    login->password->setText(QStringLiteral("plain"));
    login->YesActionExecute();
    const std::string stored = storedPassword(4);
    // The plain password is replaced by a hash that needs no further rehash and still checks
    // against the plain text.
    EXPECT_FALSE(needsRehash(stored));
    EXPECT_TRUE(checkPassword("plain", stored));
}

TEST_F(LoginTest, ClosingAsksAndAnsweringNoKeepsTheProgram)
{
    seedEmployees();
    auto login = startProgram();
    login->show();
    {
        ScriptedDialogs dialogs{DialogAnswer::no};
        // Answering no keeps the window open, and close returns false.
        EXPECT_FALSE(login->close());
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("關閉系統?")});
        EXPECT_TRUE(login->isVisible());
    }
    ScriptedDialogs dialogs{DialogAnswer::yes};
    // After a yes the about box is shown before the window closes; the script closes it so close
    // can return.
    auto about = onNextModal<TAboutForm>(login.get(), [](TAboutForm& box) { box.closeActionExecute(); });
    EXPECT_TRUE(login->close());
    EXPECT_FALSE(login->isVisible());
}

TEST_F(LoginTest, DatabaseThatCannotOpenEndsTheProgramWithCode1)
{
    // Every path is reported as being on a network drive, so the open is refused.
    database.setDriveProbe([](const std::string&) { return DriveKind::network; });
    ScriptedDialogs dialogs{DialogAnswer::ok};
    TLoginForm login(nullptr);
    // The message names the data folder and says the database opens only on a local drive.
    EXPECT_EQ(dialogs.askedTexts(),
              QStringList{QStringLiteral("資料庫開啟錯誤.\n") + QString::fromStdString(dir.path()) +
                          QStringLiteral(" 在網路磁碟上, 資料庫只能在本機磁碟上開啟")});
    EXPECT_TRUE(programExit.ended());
    EXPECT_EQ(programExit.exitCode(), 1);
    EXPECT_FALSE(database.isOpen());
    // The refused open creates no data file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Tessivar.zor")));
}

TEST_F(LoginTest, FirstStartFillsTheDatabaseAndWithNoEmployeeEndsWithCode0)
{
    FixedClock clock(QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
    ClockScope clockScope(clock);
    bool menuShown = false;
    // With no data file, start-up creates one; having no employee, it opens the menu with every
    // right and nobody logged in.
    auto menuScript = onNextModal<TMainForm>(nullptr, [&](TMainForm& menu) {
        menuShown = true;
        EXPECT_EQ(menu.permission, kEveryPermission);
        EXPECT_EQ(menu.deletePermission, kEveryPermission);
        EXPECT_EQ(menu.statusPanel->text(), QStringLiteral("可按 [F1] 鍵查看說明"));
        EXPECT_TRUE(currentEmployee.getOid() == 0);
        menu.exitActionExecute();
    });
    auto aboutScript = onNextModal<TAboutForm>(nullptr, [](TAboutForm& box) { box.closeActionExecute(); });
    {
        TLoginForm login(nullptr);
        EXPECT_TRUE(menuShown);
        // Closing that menu ends the program with code 0 and closes the database.
        EXPECT_TRUE(programExit.ended());
        EXPECT_EQ(programExit.exitCode(), 0);
        EXPECT_FALSE(database.isOpen());
    }

    // Reopened, the file holds the defaults start-up stored: one Config, one Setting and one cash
    // category.
    openDatabase();
    zorvoCursor<Config> config;
    ASSERT_EQ(config.select(), 1u);
    EXPECT_EQ(config->version, 1);
    // Texts are stored as Big5 bytes and read back with fromBig5.
    EXPECT_EQ(fromBig5(config->regName), QStringLiteral("示範有限公司"));
    EXPECT_TRUE(config->everyday);
    EXPECT_EQ(config->totalBackup, 7);
    EXPECT_EQ(config->totalSaleBackup, 1000);
    zorvoCursor<Setting> setting;
    ASSERT_EQ(setting.select(), 1u);
    EXPECT_EQ(setting->soID, 202630001);
    zorvoCursor<SaleOrderCategory> categories;
    ASSERT_EQ(categories.select(), 1u);
    EXPECT_EQ(fromBig5(categories->name), QStringLiteral("現金"));
    EXPECT_EQ(fromBig5(categories->payMethod), QStringLiteral("現金"));
    EXPECT_TRUE(categories->cash);
}

TEST_F(LoginTest, BlockedCustomersOfAnOldDatabaseAreAskedAboutOnce)
{
    seedEmployees();
    openDatabase();
    const std::string name = toBig5(QStringLiteral("舊")).bytes;
    Config config;
    // A version 1 file with one removed customer.
    config.version = 1;
    config.regName = name.c_str();
    insert(config);
    insert(Setting{});
    Customer customer;
    customer.removed = true;
    insert(customer);
    database.commit();
    database.close();

    // The first start asks about the removed customer and gets no; the version is raised to 2
    // anyway, so the second start asks nothing.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ScriptedDialogs dialogs{start == 0 ? std::initializer_list<DialogAnswer>{DialogAnswer::no}
                                           : std::initializer_list<DialogAnswer>{}};
        {
            TLoginForm login(nullptr);
            EXPECT_EQ(login.regName->text(), QStringLiteral("舊"));
        }
        EXPECT_EQ(dialogs.askedTexts().size(), start == 0 ? 1 : 0);
        zorvoCursor<Customer> customers;
        // After the no, the customer stays removed.
        EXPECT_EQ(customers.select("removed=true"), 1u);
        zorvoCursor<Config> stored;
        stored.select();
        EXPECT_EQ(stored->version, 2);
        database.commit();
        database.close();
    }
}

// Without the folder help/ every 說明 names where the pages are looked for; a folder without the page opens nothing.
TEST_F(LoginTest, HelpPagesOpenOnlyWhenTheyExist)
{
    seedEmployees();
    RecordingDesktop desktop;
    DesktopScope desktopScope(desktop);
    auto login = startProgram();
    TMainForm menu(login.get());
    {
        // Two OK answers: one for the login window's help, one for the menu's.
        ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
        login->helpActionExecute();
        menu.helpActionExecute();
        const QString noFolder = QStringLiteral("找不到說明資料夾 %1. 把說明頁放進這個資料夾後即可查看.")
                                     .arg(QString::fromStdString(dir.file("help")));
        EXPECT_EQ(dialogs.askedTexts(), (QStringList{noFolder, noFolder}));
    }
    EXPECT_TRUE(desktop.opened().empty());

    std::filesystem::create_directory(dir.file("help"));
    // With the folder but no page, nothing opens and no message is shown.
    login->helpActionExecute(); // no page yet: nothing opens, nothing is asked
    menu.helpActionExecute();
    EXPECT_TRUE(desktop.opened().empty());
    // The login window's help opens login.htm, and the menu's help opens index.htm.
    for (const char* page : {"help/login.htm", "help/index.htm"})
        std::ofstream(dir.file(page)) << "<html></html>";
    login->helpActionExecute();
    menu.helpActionExecute();
    ASSERT_EQ(desktop.opened().size(), 2u);
    EXPECT_EQ(desktop.opened()[0], QUrl::fromLocalFile(QString::fromStdString(dir.file("help/login.htm"))));
    EXPECT_EQ(desktop.opened()[1], QUrl::fromLocalFile(QString::fromStdString(dir.file("help/index.htm"))));
}

TEST_F(LoginTest, SalesBriefOnlyWhenItIsInTheBuild)
{
    seedEmployees();
    {
        auto login = startProgram();
        // With no sales brief opener installed, the action is disabled and running it does
        // nothing.
        EXPECT_FALSE(login->reportAction->isEnabled());
        login->reportActionExecute(); // nothing to open
    }
    // Closed so that the second start opens the database as at program start.
    database.close();
    int opened = 0;
    ScreenOpeners openers;
    // The opener counts its calls and leaves an uncommitted insert behind.
    openers.salesBrief = [&opened](QWidget*) {
        ++opened;
        Cash left; // stands for whatever the brief's transaction holds when it closes
        left.amount = 1;
        insert(left);
    };
    ScreenOpenersScope scope(openers);
    auto login = startProgram();
    EXPECT_TRUE(login->reportAction->isEnabled());
    login->reportActionExecute();
    EXPECT_EQ(opened, 1);
    // Its transaction ended when it closed: a rollback now takes nothing back.
    database.rollback();
    dbCursor<Cash> cash;
    // The insert survived the rollback, so closing the brief committed it.
    EXPECT_EQ(cash.select(), 1u);
}

TEST_F(LoginTest, FirstStartShowsTheMainHelpPage)
{
    std::filesystem::create_directory(dir.file("help"));
    std::ofstream(dir.file("help/index.htm")) << "<html></html>";
    RecordingDesktop desktop;
    DesktopScope desktopScope(desktop);
    auto menuScript = onNextModal<TMainForm>(nullptr, [](TMainForm& menu) { menu.exitActionExecute(); });
    auto aboutScript = onNextModal<TAboutForm>(nullptr, [](TAboutForm& box) { box.closeActionExecute(); });
    TLoginForm login(nullptr);
    // A first start with index.htm present opens it exactly once.
    ASSERT_EQ(desktop.opened().size(), 1u);
    EXPECT_EQ(desktop.opened()[0], QUrl::fromLocalFile(QString::fromStdString(dir.file("help/index.htm"))));
}

TEST_F(LoginTest, AnsweringYesUnblocksTheCustomersAndAnExistingDatabaseTakesItsDailyBackup)
{
    seedEmployees();
    openDatabase();
    Config config;
    config.version = 1;
    insert(config);
    Setting setting;
    setting.cashPrinter = 3;
    insert(setting);
    for (int i = 0; i < 3; ++i) {
        Customer customer;
        // Customers 0 and 2 are removed, customer 1 is not.
        customer.removed = i != 1;
        insert(customer);
    }
    database.commit();
    database.close();

    int backups = 0;
    ScreenOpeners openers;
    openers.dailyBackup = [&backups](QWidget*) { ++backups; };
    ScreenOpenersScope scope(openers);
    ScriptedDialogs dialogs{DialogAnswer::yes};
    // Reset, so the 3 expected below can only come from the stored Setting's cashPrinter.
    cashDrawerPrinter = 0;
    auto login = startProgram();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("有客戶被刪除了, 要改為不刪除?")});
    // The file existed before this start, so the daily backup runs once.
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(cashDrawerPrinter, 3);
    zorvoCursor<Customer> customers;
    // The yes clears removed on every customer and keeps all three.
    EXPECT_EQ(customers.select("removed=true"), 0u);
    EXPECT_EQ(customers.select(), 3u);
    zorvoCursor<Config> stored;
    stored.select();
    EXPECT_EQ(stored->version, 2);
}

TEST_F(LoginTest, FirstRunTakesNoDailyBackup)
{
    seedEmployees();
    int backups = 0;
    ScreenOpeners openers;
    openers.dailyBackup = [&backups](QWidget*) { ++backups; };
    ScreenOpenersScope scope(openers);
    auto login = startProgram();
    // The first start of the seeded file takes no daily backup, and the second start of the same
    // file takes one.
    EXPECT_EQ(backups, 0);
    database.close();
    auto again = startProgram();
    EXPECT_EQ(backups, 1);
}

TEST_F(LoginTest, TheFirstEmployeeEnteredInTheOpenMenuLetsTheProgramGoOn)
{
    ScreenOpeners openers;
    // With no employee the menu's employee list gets full rights; the opener adds the first
    // employee and commits it.
    openers.employeeList = [](QWidget*, const RecordRights& rights) {
        EXPECT_EQ(rights, (RecordRights{true, true, true}));
        addEmployee({.id = 7, .password = "", .barcode = {}, .name = QStringLiteral("老闆"), .permission = 1});
        database.commit();
    };
    ScreenOpenersScope scope(openers);
    auto menuScript = onNextModal<TMainForm>(nullptr, [](TMainForm& menu) {
        EXPECT_TRUE(menu.employeeAction->isEnabled());
        menu.employeeAction->trigger();
        menu.exitActionExecute();
    });
    auto login = startProgram();
    // After the menu closes, the program goes on with the database open rather than ending.
    EXPECT_TRUE(database.isOpen());
    EXPECT_EQ(currentEmployee.getOid(), 0u); // nobody has logged in yet
}

TEST_F(LoginTest, TwoEmployeesWithOneBarcodeLogInAsTheFirst)
{
    openDatabase();
    const dbReference<Employee> first =
        addEmployee({.id = 5, .password = "", .barcode = QStringLiteral("TWIN"), .permission = 1});
    addEmployee({.id = 6, .password = "", .barcode = QStringLiteral("TWIN"), .permission = 1});
    database.commit();
    database.close();
    auto login = startProgram();
    auto script = onNextModal<TMainForm>(login.get(), [](TMainForm& menu) {
        EXPECT_EQ(menu.statusPanel->text(), QStringLiteral("登入編號: 5 名稱: 陳大文"));
        menu.exitActionExecute();
    });
    login->barcode->setText(QStringLiteral("TWIN"));
    login->barcodeKeyPress();
    // Both share the barcode, and the login takes the one stored first.
    EXPECT_EQ(currentEmployee, first);
}

TEST_F(LoginTest, WindowAsDesigned)
{
    seedEmployees();
    auto login = startProgram();
    EXPECT_EQ(login->windowTitle(), QStringLiteral("登入"));
    EXPECT_EQ(login->english->text(), QStringLiteral("Zorvo零售管理系統  (銷售版)"));
    EXPECT_EQ(login->YesButton->text(), QStringLiteral("登入"));
    EXPECT_EQ(login->NoButton->text(), QStringLiteral("離開"));
    EXPECT_EQ(login->queryButton->text(), QStringLiteral("銷售簡報"));
    EXPECT_EQ(login->helpButton->text(), QStringLiteral("說明"));
    // The barcode and password fields hide what is typed.
    EXPECT_EQ(login->barcode->echoMode(), QLineEdit::Password);
    EXPECT_EQ(login->password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(login->id->echoMode(), QLineEdit::Normal);
    // Focus moves from the barcode field to the number.
    EXPECT_EQ(login->barcode->nextInFocusChain(), login->id);
    for (const char* name :
         {"barcode", "id", "password", "YesButton", "NoButton", "queryButton", "helpButton", "regName", "english"})
        EXPECT_NE(login->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    // Return in the number field moves focus to the password.
    login->idKeyPress();
    EXPECT_EQ(login->focusWidget(), login->password);
}
