/*
 * Tests the settings screen and the history clearing it offers, against a fixture database seeded
 * with one Config and one Setting and with the clock fixed, so the dates shown are known. Most
 * tests build a TSettingForm directly, drive its click handlers with ScriptedDialogs answering
 * every question, then read back what was stored through storedSetting and storedConfig. The menu
 * tests instead go through TMainForm, with ScreenOpeners routing the settings action to
 * runSettingsExchange and an onNextModal script acting on the modal screen. ClearingTest places
 * records on both sides of a chosen day, and ClearingFaultTest fails each file operation of a
 * clearing's commit in turn and reopens the file to check that all or none of the clearing was
 * kept.
 */
#include "engine/db_cursor.h"
#include "engine/db_exception.h"
#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/file_replace.h"
#include "platform/grid.h"
#include "platform/radio_group.h"
#include "shop/counter_devices.h"
#include "shop/date_text.h"
#include "shop/engine_error_text.h"
#include "shop/history_clearing.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/stored_records.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop_screen_fixture.h"
#include "support/device_fakes.h"
#include "support/faulty_file_ops.h"
#include "support/file_contents.h"
#include "support/file_mode.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/lock_wait_driver.h"
#include "ui/lock_wait_form.h"
#include "ui/main_form.h"
#include "ui/screen_openers.h"
#include "ui/setting_form.h"
#include "ui/settings_exchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <fstream>
#include <memory>

namespace {

// The fixed "now" for every SettingFormTest; a year before it is 2025-12-12, which
// PagesAndFixedTexts expects as the history date.
const QDateTime kNow(QDate(2026, 12, 12), QTime(10, 0));

// The main menu with every right, whose "系統設定 F9" runs the settings exchange.
struct MenuWithSettings
{
    // Members are built in declaration order, so openers exists before the scope takes it and the
    // menu is built last; they are destroyed in reverse, the menu first.
    MenuWithSettings()
    {
        openers.settings = runSettingsExchange;
        menu.permission = kEveryPermission;
        menu.enableActionsByPermission();
    }
    ScreenOpeners openers;
    ScreenOpenersScope scope{openers};
    TMainForm menu{nullptr};
};

class SettingFormTest : public ShopScreenTest
{
protected:
    // Config and Setting are seeded with values the tests later find on the screen (totalBackup 7,
    // totalSaleBackup 1000, soID 202630001) and committed before any form reads them.
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        openDatabase();
        Config config;
        config.everyday = true;
        config.totalBackup = 7;
        config.totalSaleBackup = 1000;
        insert(config);
        Setting setting;
        setting.soID = 202630001;
        insert(setting);
        database.commit();
    }

    FixedClock clock{kNow};
    ClockScope clockScope{clock};
};

// The stamp is the local date and time in whole seconds since the epoch, cast to 32 bits; the 2026
// dates used here fit.
RecordDateTime stampOf(QDate day, QTime time)
{
    RecordDateTime date;
    date.stamp = int32_t(QDateTime(day, time).toSecsSinceEpoch());
    return date;
}

} // namespace

TEST_F(SettingFormTest, PagesAndFixedTexts)
{
    // The window as built: the first page is current, the progress bar is hidden, and historyDate
    // starts a year before the clock's day.
    TSettingForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("系統設定"));
    QStringList pages;
    for (int i = 0; i < form.PageControl1->count(); ++i)
        pages << form.PageControl1->tabText(i);
    EXPECT_EQ(pages, (QStringList{"備份", "銷售", "清除", "收據", "收銀機", "顯示器", "銷售顯示"}));
    EXPECT_EQ(form.PageControl1->currentIndex(), 0);
    EXPECT_EQ(form.pathButton->toolTip(), QStringLiteral("設定Excel檔"));
    EXPECT_EQ(form.restore->text(), QStringLiteral("執行修復 "));
    EXPECT_EQ(form.totalSaleBackup->text(), QStringLiteral("1000"));
    EXPECT_EQ(form.cashier_port->count(), 16);
    EXPECT_EQ(form.cashier_port->button(15)->text(), QStringLiteral("USB Default"));
    EXPECT_EQ(form.display_port->count(), 9);
    EXPECT_EQ(form.grid->cell(0, 0), QStringLiteral("資料"));
    EXPECT_EQ(form.grid->colWidth(0), 200);
    EXPECT_FALSE(form.ProgressBar1->isVisibleTo(&form));
    EXPECT_EQ(form.historyDate->date(), QDate(2025, 12, 12));
}

// On a 1024 by 768 screen the frame must fit, and each tab's rectangle must lie inside the tab
// bar, so that no scroll arrow is needed.
TEST_F(SettingFormTest, AllSevenTabsShowAtOnceOnA1024By768Screen)
{
    TSettingForm form(nullptr);
    form.show();
    QTabBar* tabs = form.PageControl1->tabBar();
    EXPECT_LE(form.frameGeometry().width(), 1024);
    EXPECT_LE(form.frameGeometry().height(), 768);
    ASSERT_EQ(tabs->count(), 7);
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << tabs->tabText(i).toStdString();
    for (const QToolButton* arrow : tabs->findChildren<QToolButton*>())
        EXPECT_FALSE(arrow->isVisible());                   // no scroll arrows
    EXPECT_EQ(form.fr->text(), QStringLiteral("發票範本")); // what we built, not a report pack's name
    EXPECT_EQ(form.frButton->text(), QStringLiteral("發票範本設定"));
    form.hide();
}

// The backup's and restore's file dialogs and the folder chooser open at the backup folder in the box when it
// exists; otherwise at the working directory.
TEST_F(SettingFormTest, BackupDialogsStartAtTheBackupFolder)
{
    const QString folder = QString::fromStdString(dir.file("backups"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString here = QDir::currentPath();
    // Each case holds the typed path, the file name the backup and restore dialogs offer, and the
    // folder the chooser offers. An existing folder is put before "Tessivar", while a missing
    // folder or an empty box gives the bare name and the working directory. Cancelling all three
    // dialogs leaves the path box as typed.
    struct Case
    {
        QString typed;
        QString file;
        QString folder;
    };
    const Case cases[] = {
        {folder, folder + QStringLiteral("/Tessivar"), folder},
        {folder + QStringLiteral("/missing"), QStringLiteral("Tessivar"), here},
        {QString(), QStringLiteral("Tessivar"), here},
    };
    TSettingForm form(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        form.path->setText(c.typed);
        ScriptedDialogs dialogs{DialogAnswer::cancel, DialogAnswer::cancel, DialogAnswer::cancel};
        form.backupClick();
        form.restoreClick();
        form.pathButtonClick();
        ASSERT_EQ(dialogs.asked().size(), 3u);
        EXPECT_EQ(dialogs.asked()[0].value, c.file);
        EXPECT_EQ(dialogs.asked()[1].value, c.file);
        EXPECT_EQ(dialogs.asked()[2].kind, DialogKind::folder);
        EXPECT_EQ(dialogs.asked()[2].value, c.folder);
        EXPECT_EQ(form.path->text(), c.typed);
    }
}

TEST_F(SettingFormTest, HistoryDateOfALeapDayIsTheLastDayOfFebruaryAYearBack)
{
    // 2027 has no February 29, so the date a year back from 2028-02-29 falls on 2027-02-28.
    clock.set(QDateTime(QDate(2028, 2, 29), QTime(12, 0)));
    TSettingForm form(nullptr);
    EXPECT_EQ(form.historyDate->date(), QDate(2027, 2, 28));
}

// printReceipt toggles printPanel, and on cashier_port button 15 shows cashPanel while another
// port hides it.
TEST_F(SettingFormTest, PanelsFollowTheirControls)
{
    TSettingForm form(nullptr);
    form.printReceipt->click();
    EXPECT_FALSE(form.printPanel->isHidden());
    form.printReceipt->click();
    EXPECT_TRUE(form.printPanel->isHidden());
    form.cashier_port->button(15)->click();
    EXPECT_FALSE(form.cashPanel->isHidden());
    form.cashier_port->button(3)->click();
    EXPECT_TRUE(form.cashPanel->isHidden());
}

TEST_F(SettingFormTest, DrawerAndDisplayTests)
{
    // The fakes record each print job and serial call. With port 15 and printer index 1, opening
    // the drawer sets cashDrawerPrinter to 1 and sends one job to that printer. With port 2 the
    // drawer is opened through serial port 2, and cashDrawerPrinter keeps its value. The display
    // test writes to the chosen display port.
    FakeCounterDevices devices;
    TSettingForm form(nullptr);
    EXPECT_EQ(form.printer->count(), 3);
    EXPECT_EQ(form.printer->currentText(), QStringLiteral("Zebra")); // the current printer
    cashDrawerPrinter = 2;
    form.cashier_port->setItemIndex(15);
    form.printer->setCurrentIndex(1);
    form.openButtonClick();
    EXPECT_EQ(cashDrawerPrinter, 1);
    ASSERT_EQ(devices.spooler.jobs.size(), 1u);
    EXPECT_EQ(devices.spooler.jobs[0].printer, QStringLiteral("Kitchen"));

    form.cashier_port->setItemIndex(2);
    form.printer->setCurrentIndex(0);
    form.openButtonClick();
    EXPECT_EQ(cashDrawerPrinter, 1); // only the printer choice sets it
    ASSERT_EQ(devices.serial.calls.size(), 1u);
    EXPECT_EQ(devices.serial.calls[0].port, 2);

    form.display_port->setItemIndex(4);
    form.displayButtonClick();
    ASSERT_EQ(devices.serial.calls.size(), 2u);
    EXPECT_EQ(devices.serial.calls[1].port, 4);
    EXPECT_EQ(devices.serial.calls[1].bytes, QByteArray("\x1bs1\x1bQA 12345.78\r"));
}

TEST_F(SettingFormTest, TheExchangeFillsAndStoresEveryControl)
{
    {
        // A receiptType of 5 is none of the three fixed kinds, so fillSettingForm must check the
        // template choice fr and leave pos unchecked.
        zorvoCursor<Setting> setting(dbCursorForUpdate);
        setting.select();
        setting->receiptType = 5; // not one of the three: the template choice
        setting->cashier_port = 13;
        setting->printReceipt = true;
        setting->path = "/backups";
        setting.update();
        database.commit();
    }
    TSettingForm form(nullptr);
    fillSettingForm(form);
    EXPECT_TRUE(form.fr->isChecked());
    EXPECT_FALSE(form.pos->isChecked());
    EXPECT_EQ(form.cashier_port->itemIndex(), 13);
    EXPECT_FALSE(form.printPanel->isHidden());
    EXPECT_EQ(form.path->text(), QStringLiteral("/backups"));
    EXPECT_EQ(form.totalBackup->text(), QStringLiteral("7"));
    EXPECT_EQ(form.soID->text(), QStringLiteral("202630001"));

    form.printCount->setText(QStringLiteral("3"));
    form.totalSaleBackup->setText(QStringLiteral("32767"));
    form.dec_len->setCurrentIndex(1);
    form.a4->setChecked(true);
    form.everytime->setChecked(true);
    form.path->setText(QString());
    SettingsNumbers numbers;
    // readSettingsTexts returns a fault only when a text is refused; here none is, so numbers is
    // filled for storeSettingForm. Storing also sets the global decimalLength and the Config
    // fields, and the emptied path stores an empty backup folder.
    ASSERT_FALSE(readSettingsTexts(form, numbers).has_value());
    storeSettingForm(form, numbers);
    database.commit();
    const Setting setting = storedSetting();
    EXPECT_EQ(setting.printCount, 3);
    EXPECT_EQ(setting.receiptType, kReceiptA4);
    EXPECT_EQ(setting.dec_len, 1);
    EXPECT_EQ(setting.cashier_port, 13);
    EXPECT_EQ(storedBackupFolder(), "");
    EXPECT_EQ(decimalLength, 1);
    const Config config = storedConfig();
    EXPECT_TRUE(config.everytime);
    EXPECT_EQ(config.totalSaleBackup, 32767);
}

TEST_F(SettingFormTest, EveryBadTextIsNamed)
{
    // Each case puts one text into one box of a form filled from the stored settings, so only that
    // box can be wrong. totalBackup refuses 0 and 32768 but takes 1, printCount refuses 0 and 128
    // but takes 127, and soID refuses 2147483648, one past the signed 32-bit maximum, but takes "
    // 42 " with its spaces. The path must be absolute and must convert to Big5.
    struct Case
    {
        QLineEdit* TSettingForm::*control;
        QString text;
        QString message; // empty: accepted
    };
    const Case cases[] = {
        {&TSettingForm::totalBackup, "0", "每日保留數目錯誤."},
        {&TSettingForm::totalBackup, "32768", "每日保留數目錯誤."},
        {&TSettingForm::totalBackup, "1", ""},
        {&TSettingForm::totalSaleBackup, "-1", "每次銷售保留數目錯誤."},
        {&TSettingForm::printCount, "128", "列印張數錯誤."},
        {&TSettingForm::printCount, "0", "列印張數錯誤."},
        {&TSettingForm::printCount, "127", ""},
        {&TSettingForm::soID, "12a", "銷售編號錯誤."},
        {&TSettingForm::soID, "2147483648", "銷售編號錯誤."},
        {&TSettingForm::soID, " 42 ", ""},
        {&TSettingForm::soWidth, "1.5", "闊度錯誤."},
        {&TSettingForm::soHeight, "", "高度錯誤."},
        {&TSettingForm::soTop, "-20", ""},
        {&TSettingForm::soLeft, "x", "Left錯誤."},
        {&TSettingForm::path, "relative/folder", "備份位置錯誤."},
        {&TSettingForm::path, "/好/folder", ""},
        {&TSettingForm::path, "/\U0001F600", "備份位置錯誤."}, // no Big5 for it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TSettingForm form(nullptr);
        fillSettingForm(form);
        (form.*c.control)->setText(c.text);
        SettingsNumbers numbers;
        const std::optional<SettingsFault> fault = readSettingsTexts(form, numbers);
        EXPECT_EQ(fault ? fault->message : QString(), c.message);
    }
}

// A bad text keeps the screen open on its field with nothing written; once corrected, the exchange stores it.
TEST_F(SettingFormTest, MenuToSettingsStoresANewPrintCountAndRefusesABadCount)
{
    MenuWithSettings withSettings;
    TMainForm& menu = withSettings.menu;

    // One OK answers the refusal. After the first click the screen is still shown, on page 0 with
    // the bad text selected and nothing stored; the second click, with a valid count, stores both
    // the print count and the corrected totalBackup.
    ScriptedDialogs dialogs{DialogAnswer::ok};
    bool stayedOpen = false;
    ModalScript script = onNextModal<TSettingForm>(&menu, [&](TSettingForm& form) {
        form.printCount->setText(QStringLiteral("4"));
        form.totalBackup->setText(QStringLiteral("0"));
        form.NoButton->click();
        stayedOpen = form.isVisible();
        EXPECT_EQ(form.PageControl1->currentIndex(), 0);
        EXPECT_TRUE(form.totalBackup->hasSelectedText());
        EXPECT_EQ(storedSetting().printCount, 1); // nothing written yet
        form.totalBackup->setText(QStringLiteral("5"));
        form.NoButton->click();
    });
    menu.systemActionExecute();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("每日保留數目錯誤.")});
    EXPECT_EQ(storedSetting().printCount, 4);
    EXPECT_EQ(storedConfig().totalBackup, 5);
}

// A store that another program's lock holds up, the wait left with "離開", keeps the screen open with what was
// typed and nothing stored; closing it again once the lock is gone stores it.
TEST_F(SettingFormTest, AStoreRefusedByAnotherProgramsLockKeepsTheScreenOpen)
{
    MenuWithSettings withSettings;
    TMainForm& menu = withSettings.menu;
    const ExceptionTextScope words{engineExceptionText};
    // A held lock shows the waiting window, where leaving refuses the store;
    // holdWriteLockElsewhere holds the write lock elsewhere while the store runs. release()
    // returning 0 shows that the other holder kept its lock through the wait.
    const LockWaitShown waits(LockWaitWatch::Leaving::refusesTheAction); // as the program's run has it
    ScriptedDialogs dialogs{DialogAnswer::ok};
    bool stayedOpen = false;
    ModalScript script = onNextModal<TSettingForm>(&menu, [&](TSettingForm& form) {
        form.printCount->setText(QStringLiteral("4"));
        const std::unique_ptr<DatabaseHeldElsewhere> other = holdWriteLockElsewhere();
        WhenLockWaitShows leave([](QWidget& window) { leaveTheWait(window); });
        form.NoButton->click();
        stayedOpen = form.isVisible();
        EXPECT_TRUE(leave.ran()) << "no waiting window";
        EXPECT_EQ(form.printCount->text(), QStringLiteral("4"));
        EXPECT_EQ(other->release(), 0) << "the other program lost its lock";
        EXPECT_EQ(storedSetting().printCount, 1) << "the refused store wrote something";
        database.commit();
        form.NoButton->click();
    });
    menu.systemActionExecute();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("其他程式正在寫入資料庫, 請再試一次.")});
    EXPECT_EQ(storedSetting().printCount, 4);
}

// The folder chosen on the screen is also kept beside the data file, where a start whose data file cannot be read
// finds it, whoever is logged in to the computer; cleared, the file goes. A file that cannot be written changes
// nothing else.
TEST_F(SettingFormTest, MenuToSettingsKeepsTheBackupFolderBesideTheDataFile)
{
    // The umask is fixed at 022 so that the file mode checked below does not depend on the
    // environment the test runs in.
    const UmaskScope mask(022);
    MenuWithSettings withSettings;
    TMainForm& menu = withSettings.menu;
    ScriptedDialogs dialogs; // nothing is said, even when the file cannot be written
    const std::string sideFile = dir.file("Tessivar.backup-folder");
    const auto setFolder = [&menu](const QString& folder, int printCount) {
        ModalScript script = onNextModal<TSettingForm>(&menu, [=](TSettingForm& form) {
            form.path->setText(folder);
            form.printCount->setText(QString::number(printCount));
            form.NoButton->click();
        });
        menu.systemActionExecute();
    };

    setFolder(QStringLiteral("/media/備份"), 2);
    EXPECT_EQ(readWholeFile(sideFile), "/media/備份\n"); // the file system's name, UTF-8
    EXPECT_EQ(fileMode(sideFile), 0644);                 // another account's start reads it too
    EXPECT_EQ(fromBig5(storedBackupFolder()), QStringLiteral("/media/備份"));
    {
        // While the side file's replacement fails, the old side file stays, the setting is still
        // stored, and the listing below shows no other file left in the folder.
        const FileReplaceFailureScope failing;
        setFolder(QStringLiteral("/media/usb"), 3);
    }
    EXPECT_EQ(readWholeFile(sideFile), "/media/備份\n");
    EXPECT_EQ(storedBackupFolder(), "/media/usb"); // stored all the same, and nothing said
    EXPECT_EQ(storedSetting().printCount, 3);
    EXPECT_EQ(fileNamesIn(dir.path()),
              (std::vector<std::string>{"Tessivar.backup-folder", "Tessivar.zor", "Tessivar.zor-dm", "Tessivar.zor-st",
                                        "Tessivar.zor-tl"}));
    setFolder(QStringLiteral("/media/usb"), 3);
    EXPECT_EQ(readWholeFile(sideFile), "/media/usb\n");
    EXPECT_EQ(fileMode(sideFile), 0644);
    // Emptying the path removes the side file. The next visit starts with an empty path and leaves
    // it empty, so it does not touch a side file written in the meantime.
    setFolder(QString(), 3);
    EXPECT_FALSE(std::filesystem::exists(sideFile));
    // A visit that leaves no folder as it was does not remove a side file it finds (one a restore left).
    std::ofstream(sideFile) << "/media/usb\n";
    setFolder(QString(), 4);
    EXPECT_EQ(readWholeFile(sideFile), "/media/usb\n");
}

TEST_F(SettingFormTest, SetupButtonsFollowTheirOpenersAndCommitAfterwards)
{
    // Each opener inserts a Cash record, so the commits can be counted, and priceList records the
    // permission word it was given.
    std::vector<int4> priceListWords;
    bool priceListAccepts = true;
    ScreenOpeners openers;
    openers.posReceiptSetup = [](QWidget*) {
        Cash cash;
        cash.remark = "from the receipt setup";
        insert(cash);
    };
    openers.priceList = [&](QWidget*, int4 updatePermission) {
        priceListWords.push_back(updatePermission);
        Cash cash;
        cash.remark = "left open by the price list";
        insert(cash);
        return priceListAccepts;
    };
    ScreenOpenersScope scope(openers);
    TSettingForm form(nullptr);
    EXPECT_TRUE(form.posButton->isEnabled());
    EXPECT_FALSE(form.a4Button->isEnabled());
    EXPECT_FALSE(form.frButton->isEnabled());
    EXPECT_TRUE(form.priceButton->isEnabled());
    form.updatePermission = 0x24;

    // The receipt setup's insert is kept. A price list that returns false rolls back only its own
    // insert, which leaves 1 record; once it accepts, the count becomes 2, and both calls received
    // the form's updatePermission.
    form.posButtonClick();
    priceListAccepts = false;
    form.priceButtonClick(); // rolled back: the setup screen's change stays
    zorvoCursor<Cash> cash;
    EXPECT_EQ(cash.select(), 1u);
    database.commit();
    priceListAccepts = true;
    form.priceButtonClick();
    EXPECT_EQ(cash.select(), 2u);
    EXPECT_EQ(priceListWords, (std::vector<int4>{0x24, 0x24}));
}

// With no openers installed, each of the four setup buttons is disabled.
TEST_F(SettingFormTest, WithoutOpenersTheSetupButtonsAreOff)
{
    TSettingForm form(nullptr);
    for (QPushButton* button : {form.posButton, form.a4Button, form.frButton, form.priceButton})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
}

class ClearingTest : public SettingFormTest
{
protected:
    // Sales around 2026-06-01: the last second before it with 2 lines, its first second with 1,
    // and thirty days earlier with 3, making 6 lines in all. One expense and one cash record are
    // placed on the day before and one of each on the day itself.
    void SetUp() override
    {
        SettingFormTest::SetUp();
        const QDate day(2026, 6, 1);
        addSale(stampOf(day.addDays(-1), QTime(23, 59, 59)), 2); // the last second before the day
        addSale(stampOf(day, QTime(0, 0)), 1);                   // the day's first second: kept
        addSale(stampOf(day.addDays(-30), QTime(12, 0)), 3);
        for (const QDate& d : {day.addDays(-1), day}) {
            Expense expense;
            expense.transDate = stampOf(d, QTime(8, 0));
            insert(expense);
            Cash cash;
            cash.transDate = stampOf(d, QTime(8, 0));
            insert(cash);
        }
        database.commit();
    }
    void addSale(RecordDateTime date, int lines)
    {
        SaleOrder order;
        order.transDate = date;
        std::vector<dbReference<SaleItem>> items;
        for (int i = 0; i < lines; ++i)
            items.push_back(insert(SaleItem{}));
        order.saleItems.assign(items.data(), items.size());
        insert(order);
    }
    static QStringList gridRow(const TSettingForm& form, int row)
    {
        return {form.grid->cell(0, row), form.grid->cell(1, row), form.grid->cell(2, row)};
    }
    // Committing after the count keeps its read from staying open into the next step.
    template <class T> uint32_t count()
    {
        zorvoCursor<T> cursor;
        const uint32_t n = cursor.select();
        database.commit();
        return n;
    }
};

// The third column counts records strictly before the chosen day: two sales (the day before's last
// second is included, the day's first second is not), one expense and one cash record. Clearing
// the sales row leaves one sale with its one line and leaves the other tables as they were.
TEST_F(ClearingTest, CountsAndRemovesStrictlyBeforeTheDay)
{
    TSettingForm form(nullptr);
    form.historyDate->setDate(QDate(2026, 6, 1));
    EXPECT_EQ(gridRow(form, 1), (QStringList{"銷售記錄", "1", "2"}));
    EXPECT_EQ(gridRow(form, 2), (QStringList{"雜項支出記錄", "1", "1"}));
    EXPECT_EQ(gridRow(form, 3), (QStringList{"現金管理記錄", "1", "1"}));

    ScriptedDialogs dialogs{DialogAnswer::yes};
    form.grid->setSelectedRow(1);
    form.removeHistoryButtonClick();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("清除2個銷售記錄嗎?")});
    EXPECT_EQ(count<SaleOrder>(), 1u);
    EXPECT_EQ(count<SaleItem>(), 1u); // the kept sale's one line
    EXPECT_EQ(gridRow(form, 1), (QStringList{"銷售記錄", "1", "0"}));
    EXPECT_EQ(count<Expense>(), 2u); // other tables untouched
}

TEST_F(ClearingTest, QuestionsAndRefusals)
{
    TSettingForm form(nullptr);
    // From 2026-05-31 the expense row finds nothing, so only the OK message is shown. The sales
    // row asks about its one sale, and the "no" answer removes nothing, so 3 orders and 6 lines
    // remain.
    form.historyDate->setDate(QDate(2026, 5, 31)); // only the oldest sale lies before it
    {
        ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::no};
        form.grid->setSelectedRow(2);
        form.removeHistoryButtonClick();
        form.grid->setSelectedRow(1);
        form.removeHistoryButtonClick();
        EXPECT_EQ(dialogs.askedTexts(), (QStringList{QStringLiteral("沒有任何清除記錄, 請更改日期再試."),
                                                     QStringLiteral("清除1個銷售記錄嗎?")}));
    }
    EXPECT_EQ(count<SaleOrder>(), 3u);
    EXPECT_EQ(count<SaleItem>(), 6u);
}

TEST_F(ClearingTest, ALineThatNoLongerExistsIsSkipped)
{
    {
        // One line of the day-before sale is removed first. clearHistory still reports 2 sales
        // cleared, and only the kept sale's line remains, so a line reference that no longer
        // resolves is skipped.
        zorvoCursor<SaleOrder> orders;
        ASSERT_GT(orders.select(), 0u); // the sale of two lines, dated the day before
        zorvoCursor<SaleItem> items(dbCursorForUpdate);
        ASSERT_NE(items.at(orders->saleItems[0]), nullptr);
        items.remove();
        database.commit();
    }
    EXPECT_EQ(clearHistory(HistoryTable::sales, toDbDateTime(QDate(2026, 6, 1))), 2u);
    database.commit();
    EXPECT_EQ(count<SaleItem>(), 1u);
}

// Every file operation of a clearing's commit fails in turn; after a crash the file holds every sale or none of
// the cleared ones, lines included.
class ClearingFaultTest : public ShopScreenTest
{
protected:
    // The faulty file operations are attached before opening, so every file operation of the
    // database goes through them; TearDown detaches them only after the fixture's own teardown.
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        database.setFileOps(&disk);
        openDatabase();
    }
    void TearDown() override
    {
        ShopScreenTest::TearDown();
        database.setFileOps(nullptr);
    }
    // Both tables are emptied, then four two-line sales are added on June 1, 2, 3 and 20. Clearing
    // before June 10 leaves 1 sale and 2 lines, the "cleared" pair.
    void seedSales()
    {
        dbCursor<SaleOrder> orders(dbCursorForUpdate);
        if (orders.select() > 0)
            orders.removeAllSelected();
        dbCursor<SaleItem> items(dbCursorForUpdate);
        if (items.select() > 0)
            items.removeAllSelected();
        for (int day : {1, 2, 3, 20}) {
            SaleOrder order;
            order.transDate = stampOf(QDate(2026, 6, day), QTime(12, 0));
            const dbReference<SaleItem> lines[] = {insert(SaleItem{}), insert(SaleItem{})};
            order.saleItems.assign(lines, 2);
            insert(order);
        }
        database.commit();
    }
    std::pair<uint32_t, uint32_t> counts()
    {
        dbCursor<SaleOrder> orders;
        dbCursor<SaleItem> items;
        const std::pair<uint32_t, uint32_t> seen{orders.select(), items.select()};
        database.commit();
        return seen;
    }

    FaultyFileOps disk;
};

TEST_F(ClearingFaultTest, EveryFailurePointOfTheCommitClearsAllOrNone)
{
    const std::pair<uint32_t, uint32_t> before{4, 8}, cleared{1, 2};
    // n is the file operation made to fail: each pass reseeds, fails the n-th operation, simulates
    // a crash and reopens. A failed commit may leave either state, while a commit that succeeded
    // must leave the cleared one. The loop stops at the first n whose fault never fired, when the
    // commit needed fewer than n operations.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "failing file operation #" << n);
        seedSales();
        disk.failOperation(n);
        bool failed = false;
        try {
            zorvoCommitAction(database, [] { clearHistory(HistoryTable::sales, toDbDateTime(QDate(2026, 6, 10))); });
        } catch (const dbException&) {
            failed = true;
        }
        const bool fired = disk.faultFired();
        disk.crash();
        database.close();
        openDatabase();
        const std::pair<uint32_t, uint32_t> after = counts();
        if (failed)
            EXPECT_TRUE(after == before || after == cleared) << after.first << " " << after.second;
        else
            EXPECT_EQ(after, cleared);
        if (!fired)
            break;
    }
}
