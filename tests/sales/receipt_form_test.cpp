/*
 * Tests the A4 receipt setup screen. It covers the designed values on a new database and the
 * shared sale-grid widths that opening creates, and that closing stores all six fonts, the grid
 * widths and an unreplaced logo with its bytes intact. It also checks that each bad number box
 * refuses the close by naming its label and stores nothing, that a logo is taken by its file
 * ending, and that English captions wait for the update action. Helpers read the stored record or
 * widths and commit afterwards.
 */
#include "engine/db_cursor.h"
#include "engine/db_query.h"
#include "platform/grid.h"
#include "platform/print_preview.h"
#include "sales/receipt_defaults.h"
#include "sales/receipt_form.h"
#include "shop/stored_font.h"
#include "shop/zorvo_cursor.h"
#include "support/device_fakes.h"
#include "support/qt_print.h"
#include "support/scripted_dialogs.h"
#include "ui/shop_screen_fixture.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

class ReceiptFormTest : public ShopScreenTest
{
protected:
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        openDatabase();
    }

    // The stored record's fields the test reads, read and then released.
    template <class Read> static void readStored(Read&& read)
    {
        zorvoCursor<ReceiptSetup> cursor;
        ASSERT_GT(cursor.select(), 0u);
        read(*cursor.first());
        database.commit();
    }

    // Eight slots start at -1 and are filled by each row's col, so a column with no stored width
    // reads as -1.
    static std::vector<int> storedWidths()
    {
        int4 type = kColWidthSaleLines;
        dbQuery query;
        // Binds the type through dbQuery instead of writing the number into the text.
        query = "type=", type;
        dbCursor<ColWidth> widths;
        std::vector<int> result(8, -1);
        if (widths.select(query) > 0)
            do {
                result[std::size_t(widths->col)] = widths->width;
            } while (widths.next());
        database.commit();
        return result;
    }

    // A 40 × 20 red picture saved in the test folder in the given format, so a loaded logo can be
    // recognised by its size.
    QString writePicture(const char* name, const char* format)
    {
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString path = QString::fromStdString(dir.file(name));
        EXPECT_TRUE(picture.save(path, format));
        return path;
    }

    FakeCounterDevices devices;
};

TEST_F(ReceiptFormTest, NewDatabaseShowsDesignedValuesAndMakesTheSharedWidths)
{
    TReceiptForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("收據設定"));
    EXPECT_EQ(form.chinese->text(), QStringLiteral("Zorvo科技公司"));
    EXPECT_EQ(form.row->text(), QStringLiteral("10"));
    EXPECT_EQ(form.pageHeight->text(), QStringLiteral("145"));
    EXPECT_EQ(form.GmPreview1->zoom, 60);
    EXPECT_EQ(form.printer->currentText(), QStringLiteral("Zebra"));
    EXPECT_EQ(form.table->cell(1, 0), QStringLiteral("貨品名稱"));
    EXPECT_EQ(storedWidths(), (std::vector<int>{1, 70, 265, 60, 60, 85, 85, 85}));
}

TEST_F(ReceiptFormTest, ClosingStoresFontsWidthsAndKeepsAnUnchangedLogo)
{
    // A stored logo whose bytes re-encoding would change.
    QImage picture(30, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 40);
    ReceiptSetup setup = defaultReceiptSetup();
    setup.image.assign(reinterpret_cast<const int1*>(jpeg.constData()), std::size_t(jpeg.size()));
    insert(setup);
    database.commit();
    {
        TReceiptForm form(nullptr);
        EXPECT_FALSE(form.logo().isNull());
        form.title->setText(QStringLiteral("發票"));
        // Column 1 of the receipt table comes back as column 2 of the sale grid's widths, one
        // column further along.
        form.table->setColWidth(1, 300);
        ASSERT_TRUE(form.close());
    }
    database.commit();
    readStored([&](const ReceiptSetup& stored) {
        EXPECT_EQ(fromBig5(stored.title), QStringLiteral("發票"));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored.image.get()), int(stored.image.length())), jpeg);
        for (const dbArray<int1>* font : {&stored.chineseFont, &stored.englishFont, &stored.addressFont,
                                          &stored.titleFont, &stored.footFont, &stored.tableFont})
            EXPECT_EQ(fontBytes(*font).size(), kLogFontBytes);
        // The Chinese font was never changed, so its stored bytes must equal the default record's.
        EXPECT_EQ(fontBytes(stored.chineseFont), fontBytes(setup.chineseFont));
    });
    EXPECT_EQ(storedWidths()[2], 300); // the sale grid's column 2
}

TEST_F(ReceiptFormTest, BadEntriesAreRefusedByNameAndNothingIsStored)
{
    struct Case
    {
        QLineEdit* TReceiptForm::*edit;
        const char* text;
        const char16_t* named;
    };
    // Both 128 and -1 are refused for the row count, and 40000 for a position. Text that is no
    // number is refused for the height and width boxes. Each message must contain the label named
    // here.
    const Case cases[] = {
        {&TReceiptForm::row, "128", u"行數"},           {&TReceiptForm::row, "-1", u"行數"},
        {&TReceiptForm::titleTop, "40000", u"標題 直"}, {&TReceiptForm::tableHeight, "abc", u"行高"},
        {&TReceiptForm::pageWidth, "wide", u"寬度"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        TReceiptForm form(nullptr);
        (form.*c.edit)->setText(QString::fromLatin1(c.text));
        EXPECT_FALSE(form.close());
        ASSERT_EQ(dialogs.asked().size(), 1u);
        EXPECT_TRUE(dialogs.askedTexts()[0].contains(QString::fromUtf16(c.named)))
            << dialogs.askedTexts()[0].toStdString();
        zorvoCursor<ReceiptSetup> cursor;
        EXPECT_EQ(cursor.select(), 0u);
        (form.*c.edit)->setText(QStringLiteral("12"));
        EXPECT_TRUE(form.close());
        database.rollback();
    }
}

TEST_F(ReceiptFormTest, LogoByItsEndingAndRemovable)
{
    // The endings are matched whatever their letter case: ".JpG" and ".BMP" load, while ".jpeg" is
    // ignored even though the file is a valid picture.
    const QString jpg = writePicture("logo.JpG", "JPG");
    const QString bmp = writePicture("logo.BMP", "BMP");
    const QString jpeg = writePicture("logo.jpeg", "JPG");
    const QString broken = QString::fromStdString(dir.file("broken.jpg"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    TReceiptForm form(nullptr);
    {
        ScriptedDialogs dialogs{DialogAnswer::withText(jpeg)};
        form.imageButtonClick();
        EXPECT_TRUE(form.logo().isNull()); // ".jpeg" is not taken
    }
    for (const QString& path : {jpg, bmp}) {
        ScriptedDialogs dialogs{DialogAnswer::withText(path)};
        form.imageButtonClick();
        EXPECT_EQ(form.logo().size(), QSize(40, 20));
    }
    {
        // A file with a taken ending that fails to load brings a second dialog naming its path and
        // leaves the previous logo in place.
        ScriptedDialogs dialogs{DialogAnswer::withText(broken), DialogAnswer::ok};
        form.imageButtonClick();
        EXPECT_TRUE(dialogs.askedTexts()[1].contains(broken));
        EXPECT_EQ(form.logo().size(), QSize(40, 20)); // unchanged
    }
    ASSERT_TRUE(form.close());
    database.commit();
    readStored([](const ReceiptSetup& stored) {
        QImage read;
        // The logo reads back as JPEG even though a BMP was the last file chosen.
        EXPECT_TRUE(
            read.loadFromData(reinterpret_cast<const uchar*>(stored.image.get()), int(stored.image.length()), "JPG"));
        EXPECT_EQ(read.size(), QSize(40, 20));
    });
    TReceiptForm again(nullptr);
    // Removing the logo and closing stores an empty image.
    again.deleteImageButtonClick();
    ASSERT_TRUE(again.close());
    database.commit();
    readStored([](const ReceiptSetup& stored) { EXPECT_EQ(stored.image.length(), 0u); });
}

TEST_F(ReceiptFormTest, EnglishCaptionsWaitForF5)
{
    TReceiptForm form(nullptr);
    // Ticking English changes no caption by itself. Only updateAction applies it.
    form.englishVersion->click();
    EXPECT_EQ(form.table->cell(0, 0), QStringLiteral("貨號"));
    form.updateAction->trigger();
    EXPECT_EQ(form.table->cell(0, 0), QStringLiteral("ITEM"));
}

} // namespace
