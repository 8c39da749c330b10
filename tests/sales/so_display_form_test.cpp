/*
 * Tests how the sale display window fills its six slot grids and keeps its slot state. On show, it
 * fills the grids with the newest stored sales, oldest first. A pushed sale goes into the slot
 * after the current one, wrapping from the last slot to the first. On close, it stores its column
 * widths and place. The fixture adds one product and fixes the clock; its helpers insert numbered
 * sales and read back the display's stored width rows. The tests drive the form through FormShow,
 * pushSale and FormClose and check currentSlot and each grid's caption cell. The later tests reach
 * the window from the main menu and the sale screen, with scripted modal dialogs and screen
 * openers.
 */
#include "platform/backup.h"
#include "platform/clock.h"
#include "sale_screen_fixture.h"
#include "sales/so_display_form.h"
#include "sales/so_list_form.h"
#include "support/list_driver.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/main_form.h"
#include "ui/screen_openers.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Every test starts with one committed product, priced 25 with 100 in stock. The clock is fixed at
// 15:00, so a sale saved or pushed during a test shows "時間: 15:00".
class SODisplayFormTest : public SaleScreenTest
{
protected:
    void SetUp() override
    {
        // The base setup runs first, so the database is open before the product is added.
        SaleScreenTest::SetUp();
        tea = addProduct({.code = QStringLiteral("A"),
                          .barcode = QStringLiteral("A"),
                          .name = QStringLiteral("綠茶"),
                          .salePrice = 25,
                          .stock = 100});
        // The commit keeps the product through the rollbacks that several tests use to drop
        // uncommitted work.
        database.commit();
    }

    // Sales numbered 1 to count, a minute apart, each of `number` bottles of tea at 25.
    void addSales(int count)
    {
        // Sale n holds n bottles at 25, so the tenth is quantity 10, amount 250.00, time 09:10;
        // the minutes keep the order of the sales by date the same as by number.
        for (int number = 1; number <= count; ++number)
            insertSale({.number = number,
                        .category = cashCategory,
                        .lines = {{tea, real4(number), 25}},
                        .date = dbDateTime(2026, 3, 10, 9, number, 0)});
        // The form reads what the file holds, so the sales must be committed before it is shown.
        database.commit();
    }

    // Row 0, column 0 of a slot grid holds the sale's caption when the slot is filled and the name
    // heading when it is empty.
    static QString caption(const TSODisplayForm& display, int slot)
    {
        return display.slotGrids[size_t(slot)]->cell(0, 0);
    }

    static std::vector<int> storedSizes()
    {
        // Returns the display's stored widths in column order, or an empty vector when none are
        // stored.
        std::vector<int> sizes;
        dbCursor<ColWidth> widths;
        dbQuery query;
        int4 type = kColWidthSaleDisplay;
        // The comma operator appends the type as a bound parameter, and the ordering keeps the
        // vector indexed by column.
        query = "type=", type, "order by col";
        // After a successful select the cursor already stands on the first row, hence do/while
        // rather than while.
        if (widths.select(query) > 0) {
            do
                sizes.push_back(widths->width);
            while (widths.next());
        }
        return sizes;
    }

    // The clock is declared before the scope that installs it, so it is built first and destroyed
    // last; the scope never refers to a dead clock.
    FixedClock clock{QDateTime(QDate(2026, 3, 10), QTime(15, 0))};
    ClockScope clockScope{clock};
    dbReference<Product> tea;
};

TEST_F(SODisplayFormTest, TheSixNewestSalesFillTheSlotsNewestLast)
{
    // Ten sales, six slots: only sales 5 to 10 can be shown.
    addSales(10);
    TSODisplayForm display(nullptr);
    display.FormShow();
    EXPECT_EQ(display.windowTitle(), QStringLiteral("銷售單顯示"));
    // Slot s holds sale 5 + s, with the minute padded to two digits: slot 0 reads "單號: 5 時間:
    // 09:05" and slot 5 reads "單號: 10 時間: 09:10".
    for (int slot = 0; slot < TSODisplayForm::kSlots; ++slot)
        EXPECT_EQ(caption(display, slot),
                  QStringLiteral("單號: %1 時間: 09:%2").arg(5 + slot).arg(5 + slot, 2, 10, QLatin1Char('0')));
    // currentSlot is the index of the newest sale, here the last slot.
    EXPECT_EQ(display.currentSlot, 5);
    // grid32 holds sale 10: one line of 10 bottles, 10 × 25 = 250.00, under the quantity heading
    // in row 0.
    EXPECT_EQ(gridColumn(*display.grid32, 1), QStringList{"10"});
    EXPECT_EQ(gridColumn(*display.grid32, 2), QStringList{"250.00"});
    EXPECT_EQ(display.grid32->cell(1, 0), QStringLiteral("量"));

    // pushSale takes rows of (name, quantity, amount) and the caption text after "單號: ". Because
    // the current slot was 5, the next one wraps to 0.
    display.pushSale({{QStringLiteral("綠茶"), QStringLiteral("1.50"), QStringLiteral("37.50")}},
                     QStringLiteral("11 時間: 15:00"));
    EXPECT_EQ(display.currentSlot, 0);
    EXPECT_EQ(caption(display, 0), QStringLiteral("單號: 11 時間: 15:00"));
    EXPECT_EQ(gridColumn(*display.grid11, 1), QStringList{"1.50"});
    // The current slot's data is marked yellow, and the slot it replaced goes back to white.
    EXPECT_EQ(display.grid11->colours().dataBackground, QColor(Qt::yellow));
    EXPECT_EQ(display.grid32->colours().dataBackground, QColor(Qt::white));
}

// A stored quantity reads as the program's own number text, not the user's: no decimal comma, no grouping.
TEST_F(SODisplayFormTest, StoredQuantitiesShowWithAPointAndNoGroupingUnderADecimalCommaLocale)
{
    // Each of the six sales has a line of 1.5 and a line of 1000 at price 2, so both a decimal
    // point and a thousands group would show if the user's locale were used.
    for (int number = 1; number <= TSODisplayForm::kSlots; ++number)
        insertSale({.number = number,
                    .category = cashCategory,
                    .lines = {{tea, 1.5f, 2}, {tea, 1000, 2}},
                    .date = dbDateTime(2026, 3, 10, 9, number, 0)});
    database.commit();
    // The member `before` is default-constructed before the constructor body runs, so it captures
    // the old default locale. The destructor restores that locale even when an assertion fails.
    struct GermanLocale
    {
        GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
        ~GermanLocale() { QLocale::setDefault(before); }
        QLocale before;
    } german;
    // This proves that the locale really uses a comma and grouping, so the checks below could fail
    // if the form formatted by locale.
    ASSERT_EQ(QLocale().toString(1000.5), QStringLiteral("1.000,5"));
    TSODisplayForm display(nullptr);
    display.FormShow();
    for (int slot = 0; slot < TSODisplayForm::kSlots; ++slot) {
        SCOPED_TRACE(slot);
        // Quantities read "1.5" and "1000"; amounts read 1.5 × 2 = 3.00 and 1000 × 2 = 2000.00,
        // with no grouping in either column.
        EXPECT_EQ(gridColumn(*display.slotGrids[size_t(slot)], 1), QStringList({"1.5", "1000"}));
        EXPECT_EQ(gridColumn(*display.slotGrids[size_t(slot)], 2), QStringList({"3.00", "2000.00"}));
    }
}

TEST_F(SODisplayFormTest, WithoutSalesOnlyCaptionsAndTheFirstPushLandsInSlotOne)
{
    TSODisplayForm display(nullptr);
    display.FormShow();
    // Without sales, every grid holds only its heading row.
    for (StringGrid* grid : display.slotGrids) {
        EXPECT_EQ(grid->rowCount(), 1);
        EXPECT_EQ(grid->cell(0, 0), QStringLiteral("貨品名稱"));
    }
    // With nothing loaded, the first push lands in slot 1, not slot 0.
    display.pushSale({}, QStringLiteral("1 時間: 10:00"));
    EXPECT_EQ(display.currentSlot, 1);
    EXPECT_EQ(caption(display, 1), QStringLiteral("單號: 1 時間: 10:00"));
}

// Shown again, the window holds only what the file holds: a pushed sale is not left in a second slot, and sales
// gone since (history cleared) are not shown.
TEST_F(SODisplayFormTest, ShownAgainItClearsEverySlotBeforeReloading)
{
    // Three sales fill slots 3 to 5, leaving the current slot at 5.
    addSales(3);
    TSODisplayForm display(nullptr);
    display.FormShow();
    // Sale 4 is committed and also pushed, so it is in the file and in slot 0 at the same time.
    insertSale(
        {.number = 4, .category = cashCategory, .lines = {{tea, 4, 25}}, .date = dbDateTime(2026, 3, 10, 9, 4, 0)});
    database.commit();
    display.pushSale({{QStringLiteral("綠茶"), QStringLiteral("4"), QStringLiteral("100.00")}},
                     QStringLiteral("4 時間: 09:04"));
    ASSERT_EQ(display.currentSlot, 0);

    // Showing again must clear slot 0 first. Otherwise sale 4 would appear both there and among
    // the reloaded sales.
    display.FormShow();
    for (int slot = 0; slot < TSODisplayForm::kSlots; ++slot) {
        SCOPED_TRACE(slot); // slots 0 and 1 empty, sales 1 to 4 in slots 2 to 5
        EXPECT_EQ(caption(display, slot),
                  slot < 2 ? QStringLiteral("貨品名稱") : QStringLiteral("單號: %1 時間: 09:0%1").arg(slot - 1));
        EXPECT_EQ(display.slotGrids[size_t(slot)]->rowCount(), slot < 2 ? 1 : 2);
    }
    EXPECT_EQ(display.currentSlot, 5);

    {
        // All sales are removed and committed, as clearing history would do, so the next show
        // finds none.
        dbCursor<SaleOrder> sales(dbCursorForUpdate);
        sales.removeAll();
        database.commit();
    }
    display.FormShow();
    for (StringGrid* grid : display.slotGrids) {
        EXPECT_EQ(grid->rowCount(), 1);
        EXPECT_EQ(grid->cell(0, 0), QStringLiteral("貨品名稱"));
        // An emptied slot keeps its headings in every column, not just the first.
        EXPECT_EQ(grid->cell(2, 0), QStringLiteral("金額"));
    }
}

TEST_F(SODisplayFormTest, ItsCloseStoresSixSizesAndThePlaceAndAStoredWidthOfThreeHides)
{
    TSODisplayForm display(nullptr);
    // A real geometry and a visible window let the close store a place that can be compared with
    // geometry().
    display.setGeometry(30, 40, 900, 700);
    display.show();
    // Column 1 is widened on grid11 only; its stored width of 55 shows that the sizes are read
    // from that grid.
    display.grid11->setColWidth(1, 55);
    ASSERT_TRUE(display.FormClose());
    // The rollback drops anything FormClose left uncommitted.
    database.rollback(); // only what was committed counts
    const std::vector<int> sizes = storedSizes();
    ASSERT_EQ(sizes.size(), 6u);
    EXPECT_EQ(sizes[0], 370);
    EXPECT_EQ(sizes[1], 55);
    EXPECT_EQ(sizes[2], 70);
    dbCursor<Setting> setting;
    setting.select();
    // The setting's so* fields hold the window's place and size as it was at close.
    EXPECT_EQ(QRect(setting->soLeft, setting->soTop, setting->soWidth, setting->soHeight), display.geometry());

    // Closing again replaces the six rows; a width of 3 then hides its column in every grid.
    {
        // The width of column 2 is changed to 3 in the stored row and committed, then a new window
        // is opened.
        dbCursor<ColWidth> width(dbCursorForUpdate);
        dbQuery query;
        int4 type = kColWidthSaleDisplay;
        int4 col = 2;
        query = "type=", type, "and col=", col;
        ASSERT_EQ(width.select(query), 1u);
        width->width = 3;
        width.update();
        database.commit();
    }
    TSODisplayForm again(nullptr);
    again.FormShow();
    for (StringGrid* grid : again.slotGrids)
        EXPECT_LT(grid->colWidth(2), 5);
    ASSERT_TRUE(again.FormClose());
    // Still six rows after the second close: the rows are replaced, not appended.
    EXPECT_EQ(storedSizes().size(), 6u);
}

// At the main menu, which waits modally, the user closes it and its sizes are stored.
TEST_F(SODisplayFormTest, ItClosesBesideTheMenu)
{
    // soDisplay is turned on for the menu, which the display is placed beside.
    changeSetting([](Setting& setting) { setting.soDisplay = true; });
    TMainForm menu(nullptr);
    // Parented to the menu, so the menu deletes it; the test keeps only a raw pointer.
    auto* display = new TSODisplayForm(&menu);
    menu.saleDisplayForm = display;
    bool closed = false;
    {
        // The script runs once the menu is up modally: it closes the display, then exits the menu
        // so that exec returns.
        const ModalScript script = onNextModal<TMainForm>(nullptr, [&](TMainForm& shown) {
            closed = display->FormClose();
            shown.exitActionExecute();
        });
        // exec blocks until exitActionExecute ends the modal loop; the script object stays alive
        // for that whole time.
        menu.exec();
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(storedSizes().size(), 6u);
}

TEST_F(SODisplayFormTest, ItCannotCloseWhileAModalScreenIsUp)
{
    // A sale screen with one line makes the cancel ask its question when the dialog is rejected.
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 2, 25);
    TSODisplayForm display(nullptr);
    bool closed = true;
    {
        // While the sale screen's exec runs, the display is asked to close and must refuse.
        const ModalScript script = onNextModal(nullptr, [&](QDialog& sale) {
            closed = display.FormClose();
            sale.reject();
        });
        ScriptedDialogs dialogs{DialogAnswer::yes}; // "取消此單嗎?"
        form->exec();
    }
    EXPECT_FALSE(closed);
    // Even after dropping uncommitted work, no width rows exist: a refused close stores nothing.
    database.rollback();
    EXPECT_TRUE(storedSizes().empty());
    EXPECT_DOUBLE_EQ(stockOf(tea), 100); // the unsaved sale went with the cancel
}

// --- The sale screen after its commit ---------------------------------------------------------------------

TEST_F(SODisplayFormTest, TheSavedSaleGoesToTheMenusDisplayWindow)
{
    TMainForm menu(nullptr);
    // The menu owns the display and hands it to the sale screen through saleDisplayForm.
    auto* display = new TSODisplayForm(&menu);
    menu.saleDisplayForm = display;
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 2, 25);
    ScriptedDialogs dialogs;
    // Saving pushes the sale to the menu's display. Its number is the first sale number, 1001, and
    // its time comes from the fixed clock.
    form->saveActionExecute();
    // The display was empty, so the push lands in slot 1, whose grid is grid12: 2 bottles at 25 =
    // 50.00.
    EXPECT_EQ(display->currentSlot, 1);
    EXPECT_EQ(caption(*display, 1), QStringLiteral("單號: 1001 時間: 15:00"));
    EXPECT_EQ(gridColumn(*display->grid12, 0), QStringList{QStringLiteral("綠茶")});
    EXPECT_EQ(gridColumn(*display->grid12, 1), QStringList{QStringLiteral("2")});
    EXPECT_EQ(gridColumn(*display->grid12, 2), QStringList{QStringLiteral("50.00")});
}

TEST_F(SODisplayFormTest, EachSaveTakesThePerSaleBackupAndAFailedOneLeavesTheSaleSaved)
{
    {
        // everytime is turned on and committed so that each save takes the per-sale backup.
        dbCursor<Config> config(dbCursorForUpdate);
        config.select();
        config->everytime = true;
        config.update();
        database.commit();
    }
    const std::string saleFolder = std::string(database.applicationRoot) + "/sale";
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 2, 25);
    {
        ScriptedDialogs dialogs;
        form->saveActionExecute();
    }
    // The first save writes backup file 0 in the sale folder under the application root.
    EXPECT_TRUE(std::filesystem::exists(saleFolder + "/Tessivar0.zbf"));

    addLineForTest(*form, tea, 1, 25);
    {
        // The scope makes the next backup write fail; the save itself goes through, and the
        // failure is reported in a dialog answered with OK.
        BackupWriteFaultScope fault(1);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        form->saveActionExecute();
        // The message names the file that could not be written, so the second backup is number 1.
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("備份失敗.\n磁碟已滿, 無法寫入 ") +
                                                    QString::fromStdString(saleFolder + "/Tessivar1.zbf")});
    }
    database.rollback();
    EXPECT_EQ(countOf<SaleOrder>(), 2);
    // Both sales are stored: 100 − 2 − 1 = 97 bottles left.
    EXPECT_DOUBLE_EQ(stockOf(tea), 97);
    EXPECT_EQ(controls(*form).itemList->rowCount(), 1); // the screen moved on to the next sale
    // The failed write leaves no partial backup file behind.
    EXPECT_FALSE(std::filesystem::exists(saleFolder + "/Tessivar1.zbf"));
}

} // namespace

namespace {

TEST_F(SODisplayFormTest, APlaceOnNoScreenOpensOnThePrimaryOneAndSettingKeepsIt)
{
    // A left edge of 50000 lies on no screen, so the stored place cannot be used as it is.
    changeSetting([](Setting& s) {
        s.soDisplay = true;
        s.soLeft = 50000;
        s.soTop = 40;
        s.soWidth = 640;
        s.soHeight = 480;
    });
    ScreenOpeners openers;
    // Only the display opener is installed, so FormShow creates the display and nothing else.
    openers.createSaleDisplay = createSaleDisplay;
    ScreenOpenersScope scope(openers);
    TMainForm menu(nullptr);
    menu.FormShow();
    ASSERT_NE(qobject_cast<TSODisplayForm*>(menu.saleDisplayForm), nullptr);
    const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
    // The window opens at the primary screen's available top-left and keeps the stored 640 × 480
    // size.
    EXPECT_EQ(menu.saleDisplayForm->geometry(), QRect(primary.topLeft(), QSize(640, 480)));
    // After dropping uncommitted work, the setting still holds 50000 and 40: moving the window did
    // not write it.
    database.rollback();
    dbCursor<Setting> setting;
    setting.select();
    EXPECT_EQ(setting->soLeft, 50000);
    EXPECT_EQ(setting->soTop, 40);
}

// The road of a sale through the menu: sold and saved (shown in the display window, backed up), found with F4,
// voided in the menu's sale list; stock and till come back.
TEST_F(SODisplayFormTest, FromTheMenuASaleIsShownFoundAndVoided)
{
    // The place is set to 0, 0 so the display opens on a screen without being moved.
    changeSetting([](Setting& s) {
        s.soDisplay = true;
        s.soLeft = 0;
        s.soTop = 0;
    });
    {
        // Per-sale backup is on, so the save must leave backup file 0.
        dbCursor<Config> config(dbCursorForUpdate);
        config.select();
        config->everytime = true;
        config.update();
        database.commit();
    }
    // The sale screen, the sale list and the display are all opened through real openers, so the
    // menu's keys reach the real screens.
    ScreenOpeners openers;
    openers.saleScreen = openSaleScreen;
    openers.saleList = openSaleList;
    openers.createSaleDisplay = createSaleDisplay;
    ScreenOpenersScope scope(openers);
    TMainForm menu(nullptr);
    // Every permission word is set and the actions are re-enabled by it, so the menu offers both
    // the quick sale and the sale list.
    menu.permission = menu.addPermission = menu.updatePermission = menu.deletePermission = kEveryPermission;
    menu.enableActionsByPermission();
    menu.FormShow();
    auto* display = qobject_cast<TSODisplayForm*>(menu.saleDisplayForm);
    ASSERT_NE(display, nullptr);

    ScriptedDialogs dialogs;
    {
        // Inside the sale screen: 3 bottles are added and saved. History is opened to find sale
        // 1001 in column 3 of the list. Then the now-empty screen is cancelled without a question.
        const ModalScript sale = onNextModal<TSOForm>(&menu, [&](TSOForm& form) {
            addLineForTest(form, tea, 3, 25);
            form.saveActionExecute();
            const ModalScript history = onNextModal<TSOListForm>(&form, [&](TSOListForm& list) {
                EXPECT_EQ(gridColumn(*list.grid, 3), QStringList{"1001"});
                list.closeActionExecute();
            });
            controls(form).historyAction->trigger();
            form.cancelActionExecute();
        });
        menu.quickSaleActionExecute();
    }
    // The saved sale is in the display's current slot, wherever that slot is.
    EXPECT_EQ(caption(*display, display->currentSlot), QStringLiteral("單號: 1001 時間: 15:00"));
    EXPECT_TRUE(std::filesystem::exists(std::string(database.applicationRoot) + "/sale/Tessivar0.zbf"));
    EXPECT_DOUBLE_EQ(stockOf(tea), 97);
    // Cash sale of 3 × 25 = 75 into the till.
    EXPECT_DOUBLE_EQ(tillCash(), 75);

    // Yes answers the question the list asks before voiding.
    dialogs.answer(DialogAnswer::yes);
    {
        const ModalScript list = onNextModal<TSOListForm>(&menu, [&](TSOListForm& form) {
            // The row is found by its sale number in column 3 rather than by position.
            form.grid->setSelectedRow(rowWithText(*form.grid, 3, QStringLiteral("1001")));
            form.deleteAction->trigger();
            form.closeActionExecute();
        });
        menu.saleActionExecute();
    }
    database.rollback();
    // Voiding returns the 3 bottles and takes the 75 back out of the till. Over the whole path the
    // drawer opened once.
    EXPECT_DOUBLE_EQ(stockOf(tea), 100);
    EXPECT_DOUBLE_EQ(tillCash(), 0);
    EXPECT_EQ(drawerOpenings(), 1);
}

} // namespace
