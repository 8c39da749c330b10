/*
 * Tests the roll-printer receipt setup screen against a database opened for each test. They cover
 * what a new database shows, that closing stores a single setup record (inserted the first time,
 * updated after), that the preview sample redraws from the controls and font choices, and that
 * text Big5 cannot hold or a number box without a number keeps the form open with nothing stored.
 * Records are counted and read through a cursor, and each read ends with a commit.
 * FakeCounterDevices fixes the printer list, so the stored printer index can be predicted.
 */
#include "engine/db_cursor.h"
#include "platform/font.h"
#include "sales/pos_receipt_form.h"
#include "sales/roll_receipt.h"
#include "shop/stored_font.h"
#include "shop/zorvo_cursor.h"
#include "support/device_fakes.h"
#include "support/scripted_dialogs.h"
#include "ui/shop_screen_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class POSReceiptFormTest : public ShopScreenTest
{
protected:
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        openDatabase();
    }

    // Counts the stored setup records and commits, so the count's read does not stay open while
    // the form under test goes on to store.
    static int storedRecords()
    {
        zorvoCursor<POSReceiptSetup> cursor;
        const int count = int(cursor.select());
        database.commit();
        return count;
    }

    FakeCounterDevices devices; // printers "Alpha", "Kitchen" and "Zebra" (the default, index 2)
};

// Gathers, in drawing order, the text of every text and text-box operation on the preview's first
// page. Callers index it by position: 0 to 2 are the header lines and the last entries are the
// foot lines.
QStringList sampleTexts(const TPOSReceiptForm& form)
{
    QStringList texts;
    for (const CanvasOperation& op : form.GmPreview1->canvas.page(0).operations)
        if (op.kind == CanvasOperationKind::text || op.kind == CanvasOperationKind::textBox)
            texts.append(op.text);
    return texts;
}

TEST_F(POSReceiptFormTest, ANewDatabaseShowsTheDesignedSetupAndClosingInsertsIt)
{
    TPOSReceiptForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("零售列印機收據設定"));
    EXPECT_EQ(form.chinese->text(), QStringLiteral("Zorvo科技公司"));
    EXPECT_EQ(form.english->text(), QStringLiteral("Zorvo Technology Company"));
    EXPECT_EQ(form.title->text(), QStringLiteral("收據"));
    EXPECT_EQ(form.foot->toPlainText(), QStringLiteral("       歡迎再次光臨\n** THANK YOU - COME AGAIN **"));
    EXPECT_EQ(form.pageWidth->text(), QStringLiteral("70"));
    EXPECT_EQ(form.charCount->text(), QStringLiteral("16"));
    EXPECT_EQ(form.printer->count(), 4); // and the PDF printer
    EXPECT_EQ(form.printer->currentText(), QStringLiteral("Zebra"));
    EXPECT_TRUE(form.printLine->isChecked());
    EXPECT_EQ(pixelHeightAt96Dpi(form.chinese->font()), 19);
    EXPECT_TRUE(form.chinese->font().bold());

    // Opening the form stores nothing. The record appears only when exitActionExecute closes the
    // form.
    ASSERT_EQ(storedRecords(), 0);
    form.exitActionExecute();
    ASSERT_EQ(storedRecords(), 1);

    // What was stored is the record of a new database: the designed values, the current printer.
    const POSReceiptSetup designed = defaultPOSReceiptSetup();
    zorvoCursor<POSReceiptSetup> cursor;
    cursor.select();
    const POSReceiptSetup* stored = cursor.first();
    EXPECT_STREQ(stored->chinese, designed.chinese);
    EXPECT_STREQ(stored->foot, designed.foot);
    EXPECT_EQ(stored->pageWidth, 70.0f);
    EXPECT_EQ(stored->tableTop, 33);
    EXPECT_EQ(stored->priceWidth, 60);
    EXPECT_EQ(stored->charCount, 16);
    // Index 2 is Zebra, the fake devices' default, because a new database takes the current
    // printer.
    EXPECT_EQ(stored->printer, 2);
    EXPECT_TRUE(stored->printLine);
    EXPECT_EQ(stored->chineseColor, kWindowsColourWindowText);
    EXPECT_EQ(fontBytes(stored->chineseFont), fontBytes(designed.chineseFont));
    EXPECT_EQ(fontBytes(stored->tableFont), fontBytes(designed.tableFont));
    // Ends the cursor's read before the fixture tears down.
    database.commit();
}

TEST_F(POSReceiptFormTest, AnEditIsStoredOnCloseAndShownNextTime)
{
    {
        TPOSReceiptForm form(nullptr);
        // This close inserts the record, so the next form edits an existing one and its close must
        // update it, which the count of 1 below checks.
        form.close(); // the first record
    }
    {
        // The scripted answer stands in for the font dialog's choice that titleFontClick applies
        // to the title.
        ScriptedDialogs dialogs{DialogAnswer::withFont(QFont(QStringLiteral("Noto Sans"), 20))};
        TPOSReceiptForm form(nullptr);
        form.chinese->setText(QStringLiteral("台北茶行"));
        form.foot->setPlainText(QStringLiteral("謝謝\n再見"));
        form.pageWidth->setText(QStringLiteral("57.5"));
        form.tableLeft->setText(QStringLiteral("-3"));
        form.charCount->setText(QStringLiteral("5")); // below 10: stored as 10
        form.printer->setCurrentIndex(0);
        form.printLine->setChecked(false);
        form.titleFontClick();
        form.close();
    }
    EXPECT_EQ(storedRecords(), 1); // updated, not a second record
    zorvoCursor<POSReceiptSetup> cursor;
    cursor.select();
    const POSReceiptSetup* stored = cursor.first();
    // The edit holds "\n" but the stored foot is Big5 with "\r\n" line ends. The form turns it
    // back into "\n" when it reloads.
    EXPECT_EQ(std::string(stored->foot), toBig5(u"謝謝\r\n再見").bytes);
    EXPECT_EQ(stored->charCount, 10);
    EXPECT_EQ(stored->tableLeft, -3);
    EXPECT_EQ(stored->printer, 0);
    EXPECT_FALSE(stored->printLine);
    EXPECT_EQ(fontBytes(stored->titleFont).size(), kLogFontBytes);
    database.commit();

    TPOSReceiptForm again(nullptr);
    EXPECT_EQ(again.chinese->text(), QStringLiteral("台北茶行"));
    EXPECT_EQ(again.foot->toPlainText(), QStringLiteral("謝謝\n再見"));
    EXPECT_EQ(again.pageWidth->text(), QStringLiteral("57.5"));
    EXPECT_EQ(again.tableLeft->text(), QStringLiteral("-3"));
    EXPECT_EQ(again.charCount->text(), QStringLiteral("10"));
    EXPECT_EQ(again.printer->currentText(), QStringLiteral("Alpha"));
    EXPECT_FALSE(again.printLine->isChecked());
    // Fonts are compared by their pixel height at 96 dpi, not by QFont equality, because they pass
    // through the stored byte form.
    EXPECT_EQ(pixelHeightAt96Dpi(again.title->font()), pixelHeightAt96Dpi(QFont(QStringLiteral("Noto Sans"), 20)));
    again.close();
}

TEST_F(POSReceiptFormTest, TheSampleFollowsTheControls)
{
    TPOSReceiptForm form(nullptr);
    form.chinese->setText(QStringLiteral("台北茶行"));
    form.title->setText(QStringLiteral("發票"));
    form.foot->setPlainText(QStringLiteral("謝謝\n再見"));
    // Redraws the sample. The first three texts follow the header edits, and each foot line is
    // drawn as its own text.
    form.refreshClick();
    const QStringList texts = sampleTexts(form);
    EXPECT_EQ(texts.value(0), QStringLiteral("台北茶行"));
    EXPECT_EQ(texts.value(1), QStringLiteral("Zorvo Technology Company"));
    EXPECT_EQ(texts.value(2), QStringLiteral("發票"));
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts.mid(texts.size() - 2), (QStringList{QStringLiteral("謝謝"), QStringLiteral("再見")}));
    EXPECT_DOUBLE_EQ(form.GmPreview1->canvas.pageSize().width(), 70.0);

    form.pageWidth->setText(QStringLiteral("57.5"));
    // Clicking printLine also redraws, so the new width of 57.5 reaches the page size without
    // pressing refresh.
    form.printLine->click(); // redraws
    EXPECT_DOUBLE_EQ(form.GmPreview1->canvas.pageSize().width(), 57.5);
    form.close();
}

TEST_F(POSReceiptFormTest, CancellingTheFontDialogKeepsTheFontAndRedraws)
{
    ScriptedDialogs dialogs{DialogAnswer::cancel};
    TPOSReceiptForm form(nullptr);
    const QFont before = form.english->font();
    form.english->setText(QStringLiteral("Tea House"));
    // The dialog is cancelled: the font stays as it was, yet the sample is still redrawn, as the
    // new English text at index 1 shows.
    form.englishFontClick();
    EXPECT_EQ(form.english->font(), before);
    EXPECT_EQ(sampleTexts(form).value(1), QStringLiteral("Tea House"));
    form.close();
}

TEST_F(POSReceiptFormTest, ATextBig5CannotHoldIsRefusedAndNothingStored)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    TPOSReceiptForm form(nullptr);
    form.title->setText(QStringLiteral("收據😀"));
    // Closing is refused and the single message is the Big5 refusal built from that encoding
    // attempt. Only after the title is corrected does a close store the record.
    EXPECT_FALSE(form.close()); // stays open to be corrected
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].text, big5RefusalText(toBig5(QStringLiteral("收據😀"))));
    EXPECT_EQ(storedRecords(), 0);

    form.title->setText(QStringLiteral("收據"));
    EXPECT_TRUE(form.close());
    EXPECT_EQ(storedRecords(), 1);
}

TEST_F(POSReceiptFormTest, ANumberBoxWithoutANumberStoresNothing)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    TPOSReceiptForm form(nullptr);
    form.idWidth->setText(QStringLiteral("abc"));
    // A box that does not parse refuses the close with a message naming that box, and nothing is
    // stored until it holds a number.
    EXPECT_FALSE(form.close());
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].text, QStringLiteral("編號寬度錯誤."));
    EXPECT_EQ(storedRecords(), 0);
    form.idWidth->setText(QStringLiteral("50"));
    EXPECT_TRUE(form.close());
}

} // namespace

namespace {

TEST_F(POSReceiptFormTest, TheZoomStaysAboveOneStep)
{
    TPOSReceiptForm form(nullptr);
    EXPECT_EQ(form.refresh->text(), QStringLiteral("預覽收據"));

    // Zooming out stops once the zoom is no larger than one step, so from 2 × zoomStep it reaches
    // zoomStep and then stays there. Zooming in brings it back to 2 × zoomStep.
    form.GmPreview1->setZoom(2 * TGmPreview::zoomStep);
    form.zoomOutAction->trigger();
    EXPECT_EQ(form.GmPreview1->zoom, TGmPreview::zoomStep);
    form.zoomOutAction->trigger(); // not larger than the step: stays
    EXPECT_EQ(form.GmPreview1->zoom, TGmPreview::zoomStep);
    form.zoomInAction->trigger();
    EXPECT_EQ(form.GmPreview1->zoom, 2 * TGmPreview::zoomStep);
    form.close();
}

} // namespace
