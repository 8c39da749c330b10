// The main menu without a database: its actions, keys and buttons, and what each action hands its screen.
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop_screen_fixture.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "support/window_focus.h"
#include "ui/main_form.h"
#include "ui/screen_openers.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Openers for every screen, recording which opened and with which rights.
struct RecordingOpeners
{
    // Screen names in the order their openers ran, one entry per call, so a test can compare the
    // whole sequence at once.
    std::vector<std::string> opened;
    // Overwritten by every list opener call; a test that checks it must reset it first, or a value
    // left by an earlier call could pass.
    RecordRights lastRights;
    PermissionWords lastWords;
    // The lambdas below capture this, so the copies held in this table keep pointing at this
    // object: it must outlive any ScreenOpenersScope built from it and should not be copied or
    // moved.
    ScreenOpeners openers;

    RecordingOpeners()
    {
        openers.saleScreen = [this](QWidget*, const PermissionWords& words) {
            opened.push_back("sale");
            lastWords = words;
        };
        openers.saleList = [this](QWidget*, const PermissionWords& words, const RecordRights& rights) {
            opened.push_back("saleList");
            lastWords = words;
            lastRights = rights;
        };
        // Builds the opener for one list screen; name points to a string literal, so capturing the
        // pointer by value stays valid after list returns.
        auto list = [this](const char* name) {
            return [this, name](QWidget*, const RecordRights& rights) {
                opened.push_back(name);
                lastRights = rights;
            };
        };
        openers.customerList = list("customers");
        openers.productList = list("products");
        openers.expenseList = list("expenses");
        openers.cashList = list("cash");
        openers.employeeList = list("employees");
        openers.settings = [this](TMainForm&) { opened.push_back("settings"); };
        openers.reports = [this](QWidget*) { opened.push_back("reports"); };
    }
};

} // namespace

// Row i of kActions describes ActionList1[i] and buttons[i], so each action's menu position,
// object name, caption, shortcut and button caption are checked together.
TEST(MainFormTest, ActionsInMenuOrderWithTheirCaptionsKeysAndButtons)
{
    const struct
    {
        const char* name;
        const char16_t* caption;
        Qt::Key key;
    } kActions[] = {
        {"helpAction", u"說明 F1", Qt::Key_F1},        {"quickSaleAction", u"銷售貨品 F2", Qt::Key_F2},
        {"saleAction", u"銷售記錄 F3", Qt::Key_F3},    {"customerAction", u"客戶管理 F4", Qt::Key_F4},
        {"productAction", u"貨品管理 F5", Qt::Key_F5}, {"expenseAction", u"雜項支出 F6", Qt::Key_F6},
        {"cashAction", u"現金管理 F7", Qt::Key_F7},    {"employeeAction", u"員工管理 F8", Qt::Key_F8},
        {"systemAction", u"系統設定 F9", Qt::Key_F9},  {"reportAction", u"報表 F10", Qt::Key_F10},
        {"exitAction", u"退出 F12", Qt::Key_F12},
    };
    TMainForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Zorvo零售管理系統  (銷售版)"));
    EXPECT_EQ(form.statusPanel->text(), QStringLiteral("可按 [F1] 鍵查看說明"));
    EXPECT_EQ(form.size(), QSize(800, 600));
    // Stops the test before the loop indexes ActionList1 and buttons with a count they do not
    // have.
    ASSERT_EQ(form.ActionList1.size(), kMenuActionCount);
    for (int i = 0; i < kMenuActionCount; ++i) {
        SCOPED_TRACE(kActions[i].name);
        QAction* action = form.ActionList1[i];
        EXPECT_EQ(action->objectName(), QLatin1String(kActions[i].name));
        EXPECT_EQ(form.findChild<QAction*>(QLatin1String(kActions[i].name)), action);
        EXPECT_EQ(action->text(), QString::fromUtf16(kActions[i].caption));
        EXPECT_EQ(action->shortcut(), QKeySequence(kActions[i].key));
        // Each button shows the caption of the action at the same index.
        EXPECT_EQ(form.buttons[i]->text(), action->text());
    }
    // Constructing a form makes it the global MainForm.
    EXPECT_EQ(MainForm, &form);
}

// Destroying the newest form clears MainForm rather than restoring the older one, so after the
// inner scope ends MainForm is null even though first still exists.
TEST(MainFormTest, MainFormPointsAtTheNewestMenuAndClearsWithIt)
{
    {
        TMainForm first(nullptr);
        {
            TMainForm second(nullptr);
            EXPECT_EQ(MainForm, &second);
        }
        EXPECT_EQ(MainForm, nullptr);
    }
    EXPECT_EQ(MainForm, nullptr);
}

TEST(MainFormTest, EachPermissionBitEnablesExactlyItsAction)
{
    RecordingOpeners recording;
    ScreenOpenersScope scope(recording.openers);
    // Menu action i needs permission bit i: bit 2 is 0x4 and enables only saleAction, index 2.
    // Bits at or past kMenuActionCount match no action, so for them only help and exit stay
    // enabled.
    for (int bit = 0; bit < 16; ++bit) {
        SCOPED_TRACE(bit);
        TMainForm form(nullptr);
        form.permission = int4(1u << bit);
        form.enableActionsByPermission();
        for (int i = 0; i < kMenuActionCount; ++i) {
            SCOPED_TRACE(i);
            // Help and exit ignore the permission word, so for bit 0 or bit 10 every other action
            // is still disabled.
            const bool always = i == kMenuHelpAction || i == kMenuExitAction;
            EXPECT_EQ(form.ActionList1[i]->isEnabled(), always || i == bit);
            // Each button follows the enabled state of its action.
            EXPECT_EQ(form.buttons[i]->isEnabled(), form.ActionList1[i]->isEnabled());
        }
    }
}

// A null opener marks a screen the build lacks: its action starts disabled, stays disabled under
// kEveryPermission, and its handler called directly opens nothing.
TEST(MainFormTest, AScreenNotInTheBuildKeepsItsActionDisabled)
{
    RecordingOpeners recording;
    recording.openers.saleScreen = nullptr;
    recording.openers.settings = nullptr;
    ScreenOpenersScope scope(recording.openers);
    TMainForm form(nullptr);
    EXPECT_FALSE(form.quickSaleAction->isEnabled()); // before any permission is applied, too
    // Screens that do have an opener start enabled; only enableActionsByPermission narrows them.
    EXPECT_TRUE(form.saleAction->isEnabled());
    form.permission = kEveryPermission;
    form.enableActionsByPermission();
    EXPECT_FALSE(form.quickSaleAction->isEnabled());
    EXPECT_FALSE(form.systemAction->isEnabled());
    EXPECT_TRUE(form.reportAction->isEnabled());
    // Calling the handlers directly skips the disabled actions, so this checks that the handlers
    // themselves never reach the null openers.
    form.quickSaleActionExecute();
    form.systemActionExecute();
    EXPECT_TRUE(recording.opened.empty());
}

// No ScreenOpenersScope is set here, so no screen has an opener and even every permission leaves
// only help and exit enabled.
TEST(MainFormTest, WithNoOpenersOnlyHelpAndExitWork)
{
    TMainForm form(nullptr);
    form.permission = kEveryPermission;
    form.enableActionsByPermission();
    for (int i = 0; i < kMenuActionCount; ++i)
        EXPECT_EQ(form.ActionList1[i]->isEnabled(), i == kMenuHelpAction || i == kMenuExitAction) << i;
}

// The rights words number the lists on their own: sales bit 0, customers 1, products 2, expenses
// 3, cash 4, employees 5. So 4 gives products add, 0x22 (bits 1 and 5) gives customers and
// employees update, and 0x11 (bits 0 and 4) gives sales and cash delete; RecordRights reads add,
// update, delete.
TEST_F(ShopScreenTest, MainMenuGivesEachListTheRightsOfItsBit)
{
    openDatabase();
    // A product must exist, or saleActionExecute stops with a message instead of opening the sale
    // list.
    insert(Product{});
    database.commit();
    RecordingOpeners recording;
    ScreenOpenersScope scope(recording.openers);
    TMainForm form(nullptr);
    form.permission = kEveryPermission;
    form.addPermission = 4;       // products only
    form.updatePermission = 0x22; // customers and employees
    form.deletePermission = 0x11; // sales and cash
    form.enableActionsByPermission();
    const struct
    {
        void (TMainForm::*handler)();
        const char* screen;
        RecordRights rights;
    } cases[] = {
        {&TMainForm::saleActionExecute, "saleList", {false, false, true}},
        {&TMainForm::customerActionExecute, "customers", {false, true, false}},
        {&TMainForm::productActionExecute, "products", {true, false, false}},
        {&TMainForm::expenseActionExecute, "expenses", {false, false, false}},
        {&TMainForm::cashActionExecute, "cash", {false, false, true}},
        {&TMainForm::employeeActionExecute, "employees", {false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        recording.opened.clear();
        // Seeded with every right so an opener that left it unset would fail the comparison.
        recording.lastRights = {true, true, true};
        (form.*c.handler)();
        EXPECT_EQ(recording.opened, std::vector<std::string>{c.screen});
        EXPECT_EQ(recording.lastRights, c.rights);
    }
    // The quick sale screen gets the form's permission words as they are, not a RecordRights.
    form.quickSaleActionExecute();
    EXPECT_EQ(recording.lastWords.permission, kEveryPermission);
    EXPECT_EQ(recording.lastWords.updatePermission, 0x22);
}

// What the product list leaves open (a category added in the editor, say) is committed when it closes.
TEST_F(ShopScreenTest, MainMenuCommitsAfterTheProductList)
{
    // The opener inserts a Cash row without committing; the rollback after the handler returns
    // would drop it unless the menu committed first, so one selected row proves the commit.
    openDatabase();
    RecordingOpeners recording;
    recording.openers.productList = [](QWidget*, const RecordRights&) {
        Cash cash;
        cash.remark = "left open by the product list";
        insert(cash);
    };
    ScreenOpenersScope scope(recording.openers);
    TMainForm form(nullptr);
    form.permission = kEveryPermission;
    form.enableActionsByPermission();
    form.productActionExecute();
    database.rollback();
    zorvoCursor<Cash> cash;
    EXPECT_EQ(cash.select(), 1u);
}

TEST(MainFormTest, FunctionKeysOpenTheirScreensAndF12ClosesTheMenu)
{
    RecordingOpeners recording;
    ScreenOpenersScope scope(recording.openers);
    TMainForm form(nullptr);
    // 0x0b is bits 0, 1 and 3: help, quick sale and customers. F3, F5, F9 and F10 hit disabled
    // actions and open nothing, so only sale and customers are recorded.
    form.permission = 0x0b; // log in, sale screen, customers
    form.enableActionsByPermission();
    // The script runs once exec shows the menu modally; exec returns only after F12 closes it.
    auto script = onNextModal<TMainForm>(nullptr, [](TMainForm& menu) {
        // Shortcuts reach the menu only while it is the active window.
        ASSERT_TRUE(activateForKeys(menu));
        for (Qt::Key key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F9, Qt::Key_F10})
            QTest::keyClick(&menu, key);
        QTest::keyClick(&menu, Qt::Key_F12);
    });
    form.exec();
    EXPECT_EQ(recording.opened, (std::vector<std::string>{"sale", "customers"}));
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ShopScreenTest, MainMenuSaleListNeedsProducts)
{
    openDatabase();
    RecordingOpeners recording;
    ScreenOpenersScope scope(recording.openers);
    TMainForm form(nullptr);
    form.permission = kEveryPermission;
    form.enableActionsByPermission();
    ScriptedDialogs dialogs{DialogAnswer::ok};
    form.saleActionExecute();
    // With no products in the opened database the handler shows this message, answered by the
    // scripted ok, and never calls the sale list opener.
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("請先按 [貨品] 鈕制輸入貨品.")});
    EXPECT_TRUE(recording.opened.empty());
}

// The form reads Setting at construction: dec_len becomes the global decimalLength before FormShow
// runs, and FormShow builds the sale display through createSaleDisplay and places it at soLeft,
// soTop, soWidth and soHeight.
TEST_F(ShopScreenTest, MainMenuTakesDecimalsAndPlacesTheSaleDisplayFromSetting)
{
    openDatabase();
    Setting setting;
    setting.dec_len = 1;
    setting.soDisplay = true;
    setting.soLeft = 10;
    setting.soTop = 20;
    setting.soWidth = 300;
    setting.soHeight = 200;
    insert(setting);
    database.commit();
    {
        // A view-only cursor confirms the committed row is readable before the form loads it.
        zorvoCursor<Setting> check(dbCursorViewOnly);
        ASSERT_EQ(check.select(), 1u);
        EXPECT_EQ(check->dec_len, 1);
    }

    RecordingOpeners recording;
    int created = 0;
    // Counts calls so the test can show FormShow creates exactly one display window.
    recording.openers.createSaleDisplay = [&created](QWidget* owner) {
        ++created;
        return new QWidget(owner, Qt::Window);
    };
    // Clears soDisplay in the stored setting; once this opener returns, the menu drops the display
    // and leaves saleDisplayForm null.
    recording.openers.settings = [](TMainForm&) {
        zorvoCursor<Setting> update(dbCursorForUpdate);
        update.select();
        update->soDisplay = false;
        update.update();
    };
    ScreenOpenersScope scope(recording.openers);
    TMainForm form(nullptr);
    EXPECT_EQ(decimalLength, 1);
    form.FormShow();
    ASSERT_NE(form.saleDisplayForm, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(form.saleDisplayForm->isVisible());
    EXPECT_EQ(form.saleDisplayForm->geometry(), QRect(10, 20, 300, 200));

    form.permission = kEveryPermission;
    form.enableActionsByPermission();
    form.systemActionExecute(); // the settings untick the window: it goes at once
    EXPECT_EQ(form.saleDisplayForm, nullptr);
}
