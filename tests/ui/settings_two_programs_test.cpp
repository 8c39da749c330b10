// The settings screen while another program writes Config and Setting: closing it writes only the controls its
// user changed, so a sale number another till moved meanwhile stays; a control both changed is refused, naming it
// and its stored value, and the screen stays open with what was chosen.
#include "engine/db_cursor.h"
#include "shop/records.h"
#include "shop/stored_records.h"
#include "shop/zorvo_cursor.h"
#include "shop_screen_fixture.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/child_database.h"
#include "ui/main_form.h"
#include "ui/screen_openers.h"
#include "ui/setting_form.h"
#include "ui/settings_exchange.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

class SettingsTwoProgramsTest : public ShopScreenTest
{
protected:
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        openDatabase();
        Config config;
        config.totalBackup = 7;
        config.totalSaleBackup = 1000;
        insert(config);
        Setting setting;
        setting.soID = 202630001;
        insert(setting);
        database.commit();
        openers.settings = runSettingsExchange;
        menu.permission = kEveryPermission;
        menu.enableActionsByPermission();
    }

    // Another program sells: the next sale number moves to soID.
    static void anotherTillSells(int4 soID)
    {
        const pid_t pid = spawnOnDatabase([soID](zorvoDatabase& other) {
            dbCursor<Setting> setting(dbCursorForUpdate);
            setting.select();
            setting->soID = soID;
            setting.update();
            other.commit();
        });
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program failed";
    }

    ScreenOpeners openers;
    ScreenOpenersScope scope{openers};
    TMainForm menu{nullptr};
};

TEST_F(SettingsTwoProgramsTest, ASaleNumberAnotherTillMovedStays)
{
    ScriptedDialogs none;
    ModalScript script = onNextModal<TSettingForm>(&menu, [&](TSettingForm& form) {
        form.printCount->setText(QStringLiteral("4"));
        anotherTillSells(202630005);
        form.NoButton->click();
    });
    menu.systemActionExecute();
    EXPECT_TRUE(script.ran());
    EXPECT_EQ(storedSetting().printCount, 4);
    EXPECT_EQ(storedSetting().soID, 202630005) << "the other till's sale number was undone";
    EXPECT_EQ(storedConfig().totalBackup, 7);
}

TEST_F(SettingsTwoProgramsTest, ASaleNumberBothChangedIsRefusedNamingItsStoredValue)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    bool stayedOpen = false;
    ModalScript script = onNextModal<TSettingForm>(&menu, [&](TSettingForm& form) {
        form.soID->setText(QStringLiteral("300000001"));
        form.printCount->setText(QStringLiteral("4"));
        anotherTillSells(202630002);
        form.NoButton->click();
        stayedOpen = form.isVisible();
        EXPECT_EQ(form.soID->text(), QStringLiteral("300000001"));
        EXPECT_EQ(storedSetting().printCount, 1) << "the refused store wrote something";
        EXPECT_EQ(storedSetting().soID, 202630002);
        database.commit();
        form.NoButton->click(); // the refusal showed the stored number: closing again stores the typed one
    });
    menu.systemActionExecute();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(dialogs.askedTexts(),
              QStringList{QStringLiteral("銷售編號已被另一個程式更改為 '202630002', 沒有儲存. 請檢查後再儲存.")});
    EXPECT_EQ(storedSetting().soID, 300000001);
    EXPECT_EQ(storedSetting().printCount, 4);
}

} // namespace
