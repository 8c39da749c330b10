/*
 * Tests the label screen (TBarCodeForm), its setting wizard and the customer editor's card print
 * against the catalogue fixture's database and test directory. The printer hosts defined here
 * stand in for the printer: one writes a PDF and counts jobs, one keeps the canvas, and one takes
 * a job page by page and can fail it or watch each page. The tests check the saved settings file
 * byte by byte at fixed offsets, what a preview, a print or a PDF holds, and the texts the
 * scripted dialogs were asked to show. They also check that a refused, failed or cancelled print
 * leaves the numbering where it was. A forked child measures how much a long print raises peak
 * memory.
 */
#include "catalogue/barcode_form.h"
#include "catalogue/customer_form.h"
#include "catalogue/label_screen.h"
#include "catalogue/setting_wizard_form.h"
#include "catalogue_fixture.h"
#include "platform/desktop.h"
#include "platform/file_replace.h"
#include "platform/print_output.h"
#include "platform/print_preview.h"
#include "shop/little_endian.h"
#include "shop/stored_font.h"
#include "support/device_fakes.h"
#include "support/largest_label_sheet.h"
#include "support/modal_script.h"
#include "support/pdf_text.h"
#include "support/scripted_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Takes what would go to the printer: keeps the pages and the printer asked for, and writes them to a PDF.
class PdfPrinter : public PrinterHost
{
public:
    // path names the PDF that each successful print is written to.
    explicit PdfPrinter(QString path) : m_path(std::move(path)) {}
    // Counts the job and records the printer name and page count before checking failing, so a
    // failing print is still seen as one job with its printer; otherwise the canvas goes to the
    // PDF at m_path.
    PrintStatus print(const PrintCanvas& canvas, const QString& printerName) override
    {
        ++jobs;
        printer = printerName;
        pages = canvas.pageCount();
        // Answers noPrinter with the printer's name; the message the form shows for it is checked
        // in PrintingStopsBeforeThePrinterOnABadLabelOrPageCount.
        if (failing)
            return {PrintError::noPrinter, printerName};
        return printToPdf(canvas, m_path);
    }
    int jobs = 0;
    int pages = 0;
    bool failing = false;
    QString printer;

private:
    QString m_path;
    // Declared last, so it is built from *this after the other members are set and destroyed
    // before them.
    PrinterHostScope m_scope{*this};
};

// Each test starts with a committed Config whose regName holds the shop name in Big5, which the
// label screen and the customer editor show as the first text line.
class BarCodeFormTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        Config config;
        // name holds the Big5 bytes that config.regName points to; it lives to the end of SetUp,
        // past the insert that stores the text.
        const std::string name = big5(QStringLiteral("佐和商店"));
        config.regName = name.c_str();
        insert(config);
        // Committed, so that a rollback by the screen under test cannot drop the Config.
        database.commit();
    }

    // The whole of a file in the test directory as bytes; empty when it cannot be opened, so a
    // missing file fails the size checks instead of throwing.
    std::string fileBytes(const char* name) const
    {
        QFile file(QString::fromStdString(dir.file(name)));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().toStdString();
    }

    // The screen as an editor opens it, closed unchanged at once, its settings then written.
    std::string firstSave(const char* name, const QString& code)
    {
        {
            // The form lives only in this scope, so it is destroyed before the file is read back.
            TBarCodeForm form(nullptr);
            form.loadSettings(QString::fromLatin1(name));
            // The first line carries Chinese text, which the file stores in Big5 (compared at
            // offset 292).
            form.strings[0]->setText(QStringLiteral("佐和商店"));
            form.strings[1]->setText(QStringLiteral("two"));
            form.strings[2]->setText(QStringLiteral("three"));
            form.barcodeText->setText(code);
            // A preview is laid out and the screen closed, as an editor's open and close would do,
            // before saveSettings writes the file.
            form.refreshClick();
            form.BitBtn1Click();
            form.saveSettings(QString::fromLatin1(name));
        }
        return fileBytes(name);
    }

    // Every print of the BarCodeFormTest tests lands in labels.pdf in the test's directory.
    PdfPrinter printer{QString::fromStdString(dir.file("labels.pdf"))};
};

// Two label files, each written once with three texts and a code, must come out at kLabelFileBytes
// with every value at its offset and every gap zero.
TEST_F(BarCodeFormTest, TheFirstSaveHoldsTheDesignedValuesAtTheirOffsets)
{
    struct Case
    {
        const char* file;
        const char* code;
        const char* stored;
        char displayText;
        int cols;
        int rows;
    };
    // The cases differ in the display-text byte and the column and row counts: 1, 3 by 10 for the
    // first file and 0, 1 by 1 for the second.
    const Case cases[] = {{"pBarcode.cfg", "ab12", "ab12", 1, 3, 10}, {"cBarcode.cfg", "m007", "m007", 0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string b = firstSave(c.file, QString::fromLatin1(c.code));
        ASSERT_EQ(b.size(), kLabelFileBytes);
        // The code fills the first 24 bytes, zero padded: "ab12" gives 4 bytes and then 20 zeros.
        EXPECT_EQ(b.substr(0, 24), std::string(c.stored) + std::string(24 - std::strlen(c.stored), '\0'));
        EXPECT_EQ(readLittleEndian<std::int32_t>(b, 24), 1);
        EXPECT_EQ(readLittleEndian<std::int32_t>(b, 28), 1);
        EXPECT_EQ(b[32], c.displayText);
        EXPECT_EQ(readLittleEndian<std::int32_t>(b, 36), 10);
        EXPECT_EQ(readLittleEndian<std::int32_t>(b, 44), 1);
        EXPECT_EQ(readLittleEndian<double>(b, 48), 297.0);
        EXPECT_EQ(readLittleEndian<double>(b, 56), 210.0);
        EXPECT_EQ(readLittleEndian<std::int32_t>(b, 64), 1);
        // The doubles are compared exactly: each must come back as the same value it was written
        // as.
        const std::pair<std::size_t, double> reals[] = {{72, 15.15},  {80, 10}, {88, 10},  {96, 15.15}, {104, 26.7},
                                                        {112, 63.33}, {272, 5}, {280, 10}, {536, 5},    {544, 5},
                                                        {552, 5},     {560, 0}, {568, 3},  {576, 6}};
        for (const auto& [at, number] : reals)
            EXPECT_EQ(readLittleEndian<double>(b, at), number) << "at " << at;
        EXPECT_EQ(readLittleEndian<std::int32_t>(b, 120), c.cols);
        EXPECT_EQ(readLittleEndian<std::int32_t>(b, 136), c.rows);
        EXPECT_EQ(readLittleEndian<std::int32_t>(b, 152), 0);
        EXPECT_EQ(readLittleEndian<std::int16_t>(b, 156), 0);
        // The first line is compared as 8 Big5 bytes, four characters of two bytes each; its
        // terminating zero is not part of the comparison.
        EXPECT_EQ(b.substr(292, 8), big5(QStringLiteral("佐和商店")));
        // The shorter lines are checked with their terminating zero: 4 bytes for "two", 6 for
        // "three".
        EXPECT_EQ(b.substr(372, 4), std::string("two\0", 4));
        EXPECT_EQ(b.substr(452, 6), std::string("three\0", 6));
        EXPECT_EQ(b[584], 1);
        EXPECT_EQ(b[585], 1);
        // The printer is stored as its index in this machine's printer list, so the expectation
        // reads the same index.
        EXPECT_EQ(readLittleEndian<std::int16_t>(b, 586), currentPrinterIndex());
        // Each reserved run between stored values must be all zeros, given as its offset and
        // width, such as 114 bytes from 158.
        for (const auto& [at, width] :
             {std::pair{33, 3}, {40, 4}, {68, 4}, {124, 12}, {140, 12}, {158, 114}, {288, 4}, {532, 4}, {588, 4}})
            EXPECT_EQ(b.substr(std::size_t(at), std::size_t(width)), std::string(std::size_t(width), '\0'))
                << "reserved at " << at;
        // Four stored fonts of 60 bytes each from offset 592: the code's font first, then one per
        // text line, the first line bold.
        const std::pair<const char*, int> fonts[] = {{"Arial", -11}, {"細明體", -12}, {"細明體", -11}, {"細明體", -11}};
        for (std::size_t i = 0; i < 4; ++i) {
            const std::optional<LogFont> font = decodeLogFont(std::string_view(b).substr(592 + 60 * i, 60));
            ASSERT_TRUE(font);
            EXPECT_EQ(font->faceName, QString::fromUtf8(fonts[i].first));
            EXPECT_EQ(font->height, fonts[i].second);
            EXPECT_EQ(font->weight, i == 1 ? kWeightBold : kWeightNormal);
        }
    }
}

// Symbology indexes 0 and 1 (read back as Code 128 in a later test) keep the code as typed; 2 and
// 3 store it upper-cased.
TEST_F(BarCodeFormTest, TheCodeIsUpperCasedExceptForCode128)
{
    ScriptedDialogs dialogs;
    TBarCodeForm form(nullptr);
    form.loadSettings(QStringLiteral("eBarcode.cfg"));
    form.barcodeText->setText(QStringLiteral("ab12"));
    const std::pair<int, const char*> cases[] = {{0, "ab12"}, {1, "ab12"}, {2, "AB12"}, {3, "AB12"}};
    for (const auto& [symbology, stored] : cases) {
        form.codeFormat->setCurrentIndex(symbology);
        // collectSettings copies the boxes into labelSetting, and must succeed before barcodeText
        // can be compared.
        ASSERT_TRUE(form.collectSettings());
        EXPECT_EQ(form.labelSetting.barcodeText, stored);
    }
}

// Out-of-list indexes are written straight into the file, and reopening falls back: page size
// index 1 with its 297 height, symbology 0, and the current printer; "26.70" comes back as the
// shortest text of the double, "26.7".
TEST_F(BarCodeFormTest, ReopeningShowsShortestRealsAndFallsBackFromIndexesOutOfTheLists)
{
    {
        TBarCodeForm form(nullptr);
        form.loadSettings(QString::fromLatin1(kProductLabelFile));
        form.cellHeight->setText(QStringLiteral("26.70"));
        ASSERT_TRUE(form.collectSettings());
        // Set after collectSettings, so these indexes reach the file unchecked by the boxes.
        form.labelSetting.pageSize = 12;
        form.labelSetting.codeFormat = 9;
        form.labelSetting.printer = 99;
        form.saveSettings(QString::fromLatin1(kProductLabelFile));
    }
    TBarCodeForm form(nullptr);
    form.loadSettings(QString::fromLatin1(kProductLabelFile));
    EXPECT_EQ(form.cellHeight->text(), QStringLiteral("26.7"));
    EXPECT_EQ(form.pageSize->currentIndex(), 1);
    EXPECT_EQ(form.pageHeight->text(), QStringLiteral("297"));
    EXPECT_EQ(form.codeFormat->currentIndex(), 0);
    EXPECT_EQ(form.printer->currentIndex(), currentPrinterIndex());
}

// A cell width that is not a number ("6x") is named once by each of refresh, print and close, and
// none of the three lays out, prints or closes.
TEST_F(BarCodeFormTest, ABoxWithoutItsNumberIsNamedAndNothingIsLaidOutOrClosed)
{
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok, DialogAnswer::ok};
    TBarCodeForm form(nullptr);
    form.loadSettings(QString::fromLatin1(kProductLabelFile));
    form.barcodeText->setText(QStringLiteral("A1"));
    form.refreshClick();
    // The operation count of the first layout, so that the later refresh can be seen to have drawn
    // nothing new.
    const std::size_t designed = form.GmPreview1->canvas.page(0).operations.size();
    ASSERT_GT(designed, 0u);

    form.cellWidth->setText(QStringLiteral("6x"));
    form.value->setText(QStringLiteral("5"));
    form.refreshClick();
    form.printClick();
    // Shown so that the refused close can be told from isVisible.
    form.show();
    form.BitBtn1Click();
    EXPECT_TRUE(form.isVisible()); // closing is refused until the box is corrected
    EXPECT_EQ(dialogs.askedTexts(), QStringList(3, QStringLiteral("'單元寬度'必須是數字.")));
    EXPECT_EQ(form.GmPreview1->canvas.page(0).operations.size(), designed);
    EXPECT_EQ(printer.jobs, 0);
    EXPECT_EQ(form.labelSetting.value, 5); // the fields before the bad box took their values
    form.cellWidth->setText(QStringLiteral("63.33"));
    form.BitBtn1Click();
    EXPECT_FALSE(form.isVisible());
}

// A prefix with a letter is emptied with a message for the EAN-13 symbology (index 5), both on
// refresh and when the symbology is chosen.
TEST_F(BarCodeFormTest, AnEanPrefixWithALetterIsEmptiedWithItsMessage)
{
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    TBarCodeForm form(nullptr);
    form.loadSettings(QString::fromLatin1(kProductLabelFile));
    form.barcodeText->setText(QStringLiteral("12A"));
    form.codeFormat->setCurrentIndex(5);
    form.refreshClick();
    EXPECT_TRUE(form.barcodeText->text().isEmpty());

    form.barcodeText->setText(QStringLiteral("AB12"));
    form.codeFormatChange(); // choosing a digits-only symbology checks the prefix at once
    EXPECT_TRUE(form.barcodeText->text().isEmpty());
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{QStringLiteral("EAN13 條碼的首字串必須是數字."),
                                                 QStringLiteral("條碼的首字串必須是數字.")}));
    // The first message is a plain message, not a question.
    EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::plainMessage);
}

// Two pages with a 4-digit counter print 0001 to 0060, 30 labels a page (3 columns by 10 rows), on
// A4, and leave the next start at 61.
TEST_F(BarCodeFormTest, PrintingTwoPagesNumbersThemOnAndLeavesTheNextStart)
{
    ScriptedDialogs dialogs;
    TBarCodeForm form(nullptr);
    form.loadSettings(QString::fromLatin1(kProductLabelFile));
    form.length->setText(QStringLiteral("4"));
    form.pageNo->setText(QStringLiteral("2"));
    form.refreshClick();
    form.printClick();

    ASSERT_EQ(printer.jobs, 1);
    const QString pdf = QString::fromStdString(dir.file("labels.pdf"));
    EXPECT_EQ(pdfPageCount(pdf), 2);
    const QSizeF a4 = pdfPageSize(pdf, 2);
    EXPECT_NEAR(a4.width(), 210, 0.5);
    EXPECT_NEAR(a4.height(), 297, 0.5);
    const QString text = pdfLayoutText(pdf);
    // Width 4 in base 10 with a '0' fill: 7 gives "0007".
    for (int n = 1; n <= 60; ++n)
        EXPECT_TRUE(text.contains(QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')))) << n;
    // "0061" must not appear: the run stops after two pages.
    EXPECT_FALSE(text.contains(QStringLiteral("0061")));
    EXPECT_EQ(form.value->text(), QStringLiteral("61"));
    // The job went to the printer that the combo box names.
    EXPECT_EQ(printer.printer, printerNameAtIndex(form.printer->currentIndex()));
}

// The label screen with the real printer output: no printer host takes the pages.
class LabelPrinterTest : public CatalogueTest
{
protected:
    // An empty Config is enough here; no printer host is installed, so prints reach the fake
    // spooler or the PDF printer's file.
    void SetUp() override
    {
        CatalogueTest::SetUp();
        insert(Config{});
        database.commit();
    }

    // The label screen printing to the PDF printer, which names pdf.
    void choosePdfPrinter(TBarCodeForm& form)
    {
        // Index 3 is the PDF printer, after the three fake devices; the save dialog's answer is
        // queued before anything asks for it.
        form.loadSettings(QString::fromLatin1(kProductLabelFile));
        form.printer->setCurrentIndex(3);
        dialogs.answer(DialogAnswer::withFile(pdf, QStringLiteral("PDF (*.pdf)")));
    }
    // The *.tmp files left in the test directory; a failed PDF write must leave none behind.
    QStringList temporaries() const
    {
        return QDir(QString::fromStdString(dir.path())).entryList({QStringLiteral("*.tmp")}, QDir::Files);
    }

    FakeCounterDevices devices; // "Alpha", "Kitchen", "Zebra", then the PDF printer
    const QString pdf = QString::fromStdString(dir.file("printed-labels.pdf"));
    ScriptedDialogs dialogs;
};

// The PDF printer of the list asks for the file and writes the labels to it.
TEST_F(LabelPrinterTest, LabelsPrintToThePdfPrinter)
{
    // Shadow the fixture's members of the same names and values; the assertions below read these
    // local dialogs.
    const QString pdf = QString::fromStdString(dir.file("printed-labels.pdf"));
    ScriptedDialogs dialogs{DialogAnswer::withFile(pdf, QStringLiteral("PDF (*.pdf)"))};
    TBarCodeForm form(nullptr);
    form.loadSettings(QString::fromLatin1(kProductLabelFile));
    ASSERT_EQ(form.printer->count(), 4);
    form.printer->setCurrentIndex(3);
    EXPECT_EQ(form.printer->currentText(), pdfPrinterName());
    form.length->setText(QStringLiteral("4"));
    form.pageNo->setText(QStringLiteral("1"));
    form.refreshClick();
    form.printClick();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::saveFile);
    // One page from pageNo 1 is numbered 0001 to 0030, so the numbering moves on to 31.
    ASSERT_EQ(pdfPageCount(pdf), 1) << "pdfinfo (poppler-utils) must be installed";
    const QString text = pdfLayoutText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("0001"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("0030")));
    EXPECT_EQ(form.value->text(), QStringLiteral("31")); // printed: the numbering moves on
}

// The PDF printer's file is asked for first; a label that stops the print, found before any page is drawn, leaves
// no file and the numbering where it was.
TEST_F(LabelPrinterTest, AStopFoundBeforeDrawingPrintsNothing)
{
    TBarCodeForm form(nullptr);
    choosePdfPrinter(form);
    // This answer acknowledges the stop message that follows the file dialog.
    dialogs.answer(DialogAnswer::ok);
    form.barcodeText->setText(QStringLiteral("Z"));
    form.length->setText(QStringLiteral("2"));
    form.value->setText(QStringLiteral("40"));
    form.pageNo->setText(QStringLiteral("3")); // Z40 ... Z99 fill two pages; the third cannot roll Z over
    form.printClick();
    ASSERT_EQ(dialogs.asked().size(), 2u);
    EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::saveFile);
    EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("編號已超過'長度'的位數, 而'首字串'的第一個字無法再進一位."));
    // Neither the PDF nor a temporary exists: nothing was written for a print found to fail before
    // drawing.
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(temporaries(), QStringList{});
    EXPECT_EQ(form.value->text(), QStringLiteral("40"));
}

// A PDF that cannot be written whole (a full disk part way, or a file that cannot replace the old one) leaves the
// old file whole, no temporary beside it, and the numbering where it was.
TEST_F(LabelPrinterTest, APdfThatCannotBeWrittenKeepsTheOldFileAndTheNumbering)
{
    // The same print under two failures: a write that meets ENOSPC part way, and a final
    // replacement that fails.
    for (const bool fullDisk : {true, false}) {
        SCOPED_TRACE(fullDisk ? "full disk" : "replacement fails");
        {
            QFile old(pdf);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the labels printed before");
        }
        TBarCodeForm form(nullptr);
        choosePdfPrinter(form);
        dialogs.answer(DialogAnswer::ok);
        form.length->setText(QStringLiteral("4"));
        form.pageNo->setText(QStringLiteral("2"));
        {
            std::optional<FileWriteFailureScope> full;
            std::optional<FileReplaceFailureScope> failing;
            // Only one failure scope is set, and it is in force only inside this block, around
            // printClick.
            if (fullDisk)
                full.emplace(3000, ENOSPC);
            else
                failing.emplace();
            form.printClick();
        }
        // The message names the file; the full-disk message differs only in its leading words.
        EXPECT_EQ(dialogs.askedTexts().last(),
                  (fullDisk ? QStringLiteral("磁碟已滿, 無法寫入 %1") : QStringLiteral("無法寫入 %1")).arg(pdf));
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "the labels printed before");
        EXPECT_EQ(temporaries(), QStringList{});
        // The numbering stays at 1 and nothing reached the spooler.
        EXPECT_EQ(form.value->text(), QStringLiteral("1"));
        EXPECT_TRUE(devices.spooler.jobs.empty());
    }
}

// A system printer gets the sheet's paper: a standard paper by its name, a custom sheet of A4 turned as A4 in
// landscape, any other custom size as such; one side and no scaling always. A custom size the printer does not list
// is refused before anything prints.
TEST_F(LabelPrinterTest, ASystemPrinterGetsTheSheetsPaperOrRefusesAnUnlistedOne)
{
    struct Case
    {
        int paper;
        const char* height;
        const char* width;
        const char* media;
        bool landscape;
    };
    // A standard A4 paper, a custom 210 by 297 sheet sent as A4 in landscape, and a custom 100 by
    // 50 mm sheet.
    const Case cases[] = {
        {kDefaultPaper, "297", "210", "iso_a4_210x297mm", false},
        {kCustomPaper, "210", "297", "iso_a4_210x297mm", true},
        {kCustomPaper, "50", "100", "custom_100x50mm_100x50mm", false},
    };
    for (const bool listed : {true, false}) {
        devices.spooler.listsCustomSizes = listed;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.media) + (listed ? "" : ", custom sizes not listed"));
            devices.spooler.jobs.clear();
            TBarCodeForm form(nullptr);
            form.loadSettings(QString::fromLatin1(kProductLabelFile));
            form.printer->setCurrentIndex(form.printer->findText(QStringLiteral("Alpha")));
            form.pageSize->setCurrentIndex(c.paper);
            form.pageSizeChange();
            form.pageHeight->setText(QString::fromLatin1(c.height));
            form.pageWidth->setText(QString::fromLatin1(c.width));
            form.barcodeText->setText(QStringLiteral("A"));
            form.length->setText(QStringLiteral("4"));
            form.row->setText(QStringLiteral("1"));
            form.refreshClick(); // printing takes the paper of the last preview
            // The number of messages before this print, so that only this print's messages are
            // compared.
            const int before = int(dialogs.askedTexts().size());
            // Only the 100 by 50 custom sheet is refused, and only when the spooler does not list
            // custom sizes.
            const bool refused = !listed && c.paper == kCustomPaper && !c.landscape;
            if (refused)
                dialogs.answer(DialogAnswer::ok);
            form.printClick();
            if (refused) {
                EXPECT_EQ(dialogs.askedTexts().mid(before),
                          QStringList{QStringLiteral("列印機 Alpha 的紙張中沒有自定大小 100 x 50 mm, "
                                                     "請先在列印機的設定加入這個紙張大小.")});
                EXPECT_TRUE(devices.spooler.jobs.empty());
                EXPECT_EQ(form.value->text(), QStringLiteral("1"));
                continue;
            }
            EXPECT_EQ(int(dialogs.askedTexts().size()), before);
            ASSERT_EQ(devices.spooler.jobs.size(), 1u);
            EXPECT_EQ(devices.spooler.jobs[0].printer, QStringLiteral("Alpha"));
            EXPECT_EQ(devices.spooler.jobs[0].options, (PdfJobOptions{QString::fromLatin1(c.media), c.landscape}));
            // A print that reached the spooler moves the numbering on from 1.
            EXPECT_NE(form.value->text(), QStringLiteral("1"));
        }
    }
}

// Keeps the pages it is given.
class KeepingPrinter : public PrinterHost
{
public:
    // Copies the whole canvas, so the test can read each page's operations and write them to a PDF
    // itself.
    PrintStatus print(const PrintCanvas& canvas, const QString&) override
    {
        pages = canvas;
        return {};
    }
    PrintCanvas pages;

private:
    PrinterHostScope m_scope{*this};
};

// For each symbology, a prefix and a two-digit counter from 7 give 30 distinct codes on one page,
// and a reader of the printed PDF finds exactly those texts, each behind its symbology's name.
TEST_F(BarCodeFormTest, EveryPrintedLabelReadsBackAsTheCodeUnderItInEachSymbology)
{
    struct Case
    {
        int symbology;
        const char* prefix;
        const char* read; // zbar's name of the symbology, and what it puts before the code
    };
    const Case cases[] = {
        {0, "Zo-", "CODE-128:"}, {1, "Zo-", "CODE-128:"},      {2, "ZO ", "CODE-39:"},
        {3, "ZO", "CODE-93:"},   {4, "12345", "I2/5:"},        {5, "4711234567", "EAN-13:"},
        {6, "12345", "EAN-8:"},  {7, "012345678", "EAN-13:0"}, // zbar reads UPC-A as EAN-13
    };
    ScriptedDialogs dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        KeepingPrinter kept;
        TBarCodeForm form(nullptr);
        form.loadSettings(QString::fromLatin1(kProductLabelFile));
        form.codeFormat->setCurrentIndex(c.symbology);
        form.barcodeText->setText(QString::fromLatin1(c.prefix));
        form.length->setText(QStringLiteral("2"));
        form.value->setText(QStringLiteral("7"));
        if (c.symbology >= 4)
            dialogs.answer(DialogAnswer::ok); // the printed code differs from the text: said before printing
        form.refreshClick();
        form.printClick();
        QStringList printed;
        // Each non-empty text operation counts as one printed code; the reader's symbology name is
        // put before it to match what is decoded.
        for (const CanvasOperation& op : kept.pages.page(0).operations)
            if (op.kind == CanvasOperationKind::text && !op.text.isEmpty())
                printed << QString::fromLatin1(c.read) + op.text;
        ASSERT_EQ(printed.size(), 30);
        // removeDuplicates returns how many it removed; 0 means all 30 codes differ.
        EXPECT_EQ(printed.removeDuplicates(), 0);
        const QString pdf = QString::fromStdString(dir.file("read.pdf"));
        ASSERT_TRUE(printToPdf(kept.pages, pdf).ok());
        const std::vector<QStringList> pages = pdfBarcodes(pdf);
        ASSERT_EQ(pages.size(), 1u);
        QStringList read = pages[0];
        // Both lists are sorted, since the reading order need not follow the drawing order.
        read.sort();
        printed.sort();
        EXPECT_EQ(read, printed);
    }
}

// Three prints, each stopped: a counter that runs past its length with Z as prefix, a page count
// of 0, and a printer that fails. Only the third reaches the printer, as a single job.
TEST_F(BarCodeFormTest, PrintingStopsBeforeThePrinterOnABadLabelOrPageCount)
{
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok, DialogAnswer::ok};
    TBarCodeForm form(nullptr);
    form.loadSettings(QString::fromLatin1(kProductLabelFile));
    form.barcodeText->setText(QStringLiteral("Z"));
    form.length->setText(QStringLiteral("1"));
    form.value->setText(QStringLiteral("5"));
    form.printClick(); // Z5 ... Z9, then Z cannot roll over
    form.barcodeText->setText(QStringLiteral("A"));
    form.pageNo->setText(QStringLiteral("0"));
    form.printClick();
    form.pageNo->setText(QStringLiteral("1"));
    printer.failing = true;
    form.printClick();
    // The first two prints are refused before the printer is called; the failing third still
    // counts as a job.
    EXPECT_EQ(printer.jobs, 1);
    EXPECT_EQ(dialogs.askedTexts().mid(0, 2),
              (QStringList{QStringLiteral("編號已超過'長度'的位數, 而'首字串'的第一個字無法再進一位."),
                           QStringLiteral("'列印頁數'必須至少是 1.")}));
    ASSERT_EQ(dialogs.askedTexts().size(), 3);
    EXPECT_TRUE(dialogs.askedTexts()[2].startsWith(QStringLiteral("找不到列印機")))
        << dialogs.askedTexts()[2].toStdString();
    EXPECT_EQ(form.barcodeText->text(), QStringLiteral("A")); // a failed print moves no number on
    EXPECT_EQ(form.value->text(), QStringLiteral("5"));
}

// Takes a job page by page: counts the pages of each arrival and drops them, and can fail the job at a page.
class PageByPagePrinter : public PrinterHost
{
public:
    // A whole canvas given at once is dropped, and the print succeeds.
    PrintStatus print(const PrintCanvas&, const QString&) override { return {}; }
    // Each job counts itself, records its printer, and returns a Job that reports every add and
    // finish to this host.
    std::unique_ptr<PrintJob> startJob(const QString& printerName) override
    {
        ++jobs;
        printer = printerName;
        return std::make_unique<Job>(*this, printerName);
    }
    int jobs = 0;
    QString printer;
    std::vector<int> arrivals; // the pages of each add, in order
    int finished = 0;
    int failAtPage = 0;          // 0: never
    std::function<void()> onAdd; // runs as each page arrives

private:
    class Job : public PrintJob
    {
    public:
        Job(PageByPagePrinter& host, QString printer) : m_host(host), m_printer(std::move(printer)) {}
        // Records the page count before onAdd runs and before the failure check, so the failing
        // page is counted too: failAtPage 3 gives arrivals {1, 1, 1}.
        PrintStatus add(const PrintCanvas& pages) override
        {
            m_host.arrivals.push_back(pages.pageCount());
            if (m_host.onAdd)
                m_host.onAdd();
            if (int(m_host.arrivals.size()) == m_host.failAtPage)
                return {PrintError::cannotFinish, m_printer};
            return {};
        }
        // Counted only when the form finishes a job; a dropped job leaves finished at 0.
        PrintStatus finish() override
        {
            ++m_host.finished;
            return {};
        }

    private:
        PageByPagePrinter& m_host;
        QString m_printer;
    };

    PrinterHostScope m_scope{*this};
};

// How much printing pages of the largest sheet raises a fresh child's peak memory, in KiB; -1 when the print
// did not hand every page over.
long peakGrowthPrintingKib(int pages)
{
    // The child sends its measured growth back through this pipe.
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    // No thread crosses fork: the child's paint hands fills to the global pool, whose parent threads it lacks.
    // Emptied, the pool starts threads of the child's own.
    QThreadPool::globalInstance()->waitForDone();
    const pid_t pid = fork();
    // In the child: print, compare peak resident size before and after printClick, and keep the
    // growth only when the job finished and every page arrived alone.
    if (pid == 0) {
        close(channel[0]);
        long grown = -1;
        {
            PageByPagePrinter printer;
            TBarCodeForm form(nullptr);
            fillLargestLabelSheet(form, pages);
            form.refreshClick(); // the preview holds its page before and after, as on the screen
            rusage before{};
            getrusage(RUSAGE_SELF, &before);
            form.printClick();
            rusage after{};
            getrusage(RUSAGE_SELF, &after);
            // ru_maxrss is the peak resident size in kilobytes on Linux, so the difference is the
            // growth of the peak during printClick alone.
            if (printer.finished == 1 && printer.arrivals == std::vector<int>(std::size_t(pages), 1))
                grown = after.ru_maxrss - before.ru_maxrss;
        }
        const bool sent = write(channel[1], &grown, sizeof grown) == sizeof grown;
        // _exit ends the child without running static destructors or atexit handlers, which belong
        // to state copied from the parent.
        _exit(sent ? 0 : 1);
    }
    // The parent closes its write end, so the read ends at end of file when the child dies without
    // writing, and -1 stands.
    close(channel[1]);
    long grown = -1;
    if (pid < 0 || read(channel[0], &grown, sizeof grown) != sizeof grown)
        grown = -1;
    close(channel[0]);
    int status = 0;
    // Waits for the child so that it does not stay behind as a zombie.
    if (pid > 0)
        waitpid(pid, &status, 0);
    return grown;
}

// One page is held at a time: a hundred pages take no more memory than ten. All pages at once would take about
// 15 MB a page.
TEST_F(BarCodeFormTest, PrintingAHundredPagesTakesNoMoreMemoryThanTen)
{
    // Each count runs in a fresh child, so the first print cannot raise the second's starting
    // peak.
    const long ten = peakGrowthPrintingKib(10);
    const long hundred = peakGrowthPrintingKib(100);
    ASSERT_GE(ten, 0);
    ASSERT_GE(hundred, 0);
    // 16 MiB of slack is about one page's worth at the 15 MB a page given above.
    EXPECT_LT(hundred, ten + 16 * 1024) << "ten pages: " << ten << " KiB, a hundred: " << hundred << " KiB";
}

// A job that fails part way is dropped unfinished: nothing prints, and the numbering stays where it was.
TEST_F(BarCodeFormTest, AJobFailingPartWayPrintsNothingAndKeepsTheNumbering)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    PageByPagePrinter pages;
    // The third page's add fails; pages 4 and 5 must never be sent.
    pages.failAtPage = 3;
    TBarCodeForm form(nullptr);
    form.loadSettings(QString::fromLatin1(kProductLabelFile));
    form.barcodeText->setText(QStringLiteral("A"));
    form.length->setText(QStringLiteral("4"));
    form.pageNo->setText(QStringLiteral("5"));
    form.printClick();
    EXPECT_EQ(pages.arrivals, (std::vector<int>{1, 1, 1})); // one page at a time, none after the failure
    EXPECT_EQ(pages.finished, 0);
    // The one message is the form's text for the cannotFinish status with the job's printer.
    EXPECT_EQ(dialogs.askedTexts(), QStringList{printMessage({PrintError::cannotFinish, pages.printer})});
    EXPECT_EQ(form.value->text(), QStringLiteral("1"));
    EXPECT_EQ(form.barcodeText->text(), QStringLiteral("A"));
}

// A long run shows the page it is at with "取消"; cancelling at page 5 of 20 drops the job as a failure would,
// silently: nothing printed, the numbering as before. A full run counts to its last page.
TEST_F(BarCodeFormTest, ALongRunShowsItsPageAndStopsWhenCancelled)
{
    ScriptedDialogs dialogs;
    PageByPagePrinter pages;
    TBarCodeForm form(nullptr);
    form.loadSettings(QString::fromLatin1(kProductLabelFile));
    form.barcodeText->setText(QStringLiteral("A"));
    form.length->setText(QStringLiteral("4"));
    form.pageNo->setText(QStringLiteral("20"));
    QStringList shown;
    // The lambda reads cancelAt at each page; setting it to 0 later turns cancelling off, since
    // shown holds at least one entry after each add.
    int cancelAt = 5;
    pages.onAdd = [&] {
        // Looked up as each page arrives, so the progress dialog exists during the run.
        auto* progress = form.findChild<QProgressDialog*>();
        ASSERT_NE(progress, nullptr);
        shown << progress->labelText();
        EXPECT_EQ(progress->findChild<QPushButton*>()->text(), QStringLiteral("取消"));
        if (int(shown.size()) == cancelAt)
            progress->cancel();
    };
    form.printClick();
    EXPECT_EQ(pages.arrivals, std::vector<int>(5, 1));
    EXPECT_EQ(pages.finished, 0);
    // Cancelled as the fifth page arrives: five pages went out, none finished, and no message was
    // shown.
    EXPECT_EQ(shown.last(), QStringLiteral("列印第 5 / 20 頁"));
    EXPECT_EQ(dialogs.askedTexts(), QStringList{});
    EXPECT_EQ(form.value->text(), QStringLiteral("1"));
    EXPECT_EQ(form.barcodeText->text(), QStringLiteral("A"));
    EXPECT_EQ(form.findChild<QProgressDialog*>(), nullptr); // gone with the run

    cancelAt = 0;
    shown.clear();
    pages.arrivals.clear();
    form.printClick();
    EXPECT_EQ(pages.finished, 1);
    ASSERT_EQ(shown.size(), 20);
    EXPECT_EQ(shown.first(), QStringLiteral("列印第 1 / 20 頁"));
    EXPECT_EQ(shown.last(), QStringLiteral("列印第 20 / 20 頁"));
    // Twenty pages of 30 labels from 1 move the next start to 601.
    EXPECT_EQ(form.value->text(), QStringLiteral("601"));
}

TEST_F(BarCodeFormTest, TheBitmapIsSavedOnlyAfterAPreviewDrewIt)
{
    const QString path = QString::fromStdString(dir.file("label.bmp"));
    ScriptedDialogs dialogs{DialogAnswer::withText(path)};
    TBarCodeForm form(nullptr);
    form.loadSettings(QString::fromLatin1(kProductLabelFile));
    form.barcodeText->setText(QStringLiteral("A1"));
    form.BitBtn3Click(); // no preview yet: nothing asked, nothing written
    EXPECT_FALSE(QFile::exists(path));
    form.refreshClick();
    form.BitBtn3Click();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::saveFile);
    const QImage saved(path, "BMP");
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.height(), 100); // 26.7 mm of cell in label pixels
    // As wide as encodeBarcode's module count for "A1" in code128B, plus 5.
    EXPECT_EQ(saved.width(), encodeBarcode(BarcodeType::code128B, QStringLiteral("A1"))->modules + 5);
}

TEST_F(BarCodeFormTest, ChosenFontsAreStoredAndComeBackAtTheNextOpening)
{
    QFont code = fontFromLogFont(LogFont{.height = -15, .faceName = QStringLiteral("Courier")});
    QFont line3 = fontFromLogFont(LogFont{.height = -20, .weight = kWeightBold, .faceName = QStringLiteral("細明體")});
    {
        ScriptedDialogs dialogs{DialogAnswer::withFont(code), DialogAnswer::cancel, DialogAnswer::withFont(line3)};
        TBarCodeForm form(nullptr);
        form.loadSettings(QString::fromLatin1(kEmployeeLabelFile));
        form.fontButtonClick();
        form.stringFontClick(1); // cancelled: line 2 keeps its font
        form.stringFontClick(2);
        ASSERT_TRUE(form.collectSettings());
        form.saveSettings(QString::fromLatin1(kEmployeeLabelFile));
        EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::font);
    }
    const std::string b = fileBytes(kEmployeeLabelFile);
    ASSERT_EQ(b.size(), kLabelFileBytes);
    const std::pair<const char*, int> stored[] = {{"Courier", -15}, {"細明體", -12}, {"細明體", -11}, {"細明體", -20}};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<LogFont> font = decodeLogFont(std::string_view(b).substr(592 + 60 * i, 60));
        ASSERT_TRUE(font);
        EXPECT_EQ(font->faceName, QString::fromUtf8(stored[i].first)) << i;
        EXPECT_EQ(font->height, stored[i].second) << i;
    }
    TBarCodeForm form(nullptr);
    form.loadSettings(QString::fromLatin1(kEmployeeLabelFile));
    EXPECT_EQ(form.barcodeText->font().family(), QStringLiteral("Courier"));
    // The stored height -20 comes back as 20 pixels at 96 dpi, bold.
    EXPECT_EQ(pixelHeightAt96Dpi(form.strings[2]->font()), 20);
    EXPECT_TRUE(form.strings[2]->font().bold());
}

TEST_F(BarCodeFormTest, HelpOpensItsPageOnlyWhenItExists)
{
    RecordingDesktop desktop;
    DesktopScope scope(desktop);
    TBarCodeForm form(nullptr);
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        form.helpButtonClick();
        ASSERT_EQ(dialogs.askedTexts().size(), 1);
        // With no help folder in the test directory, the form names the missing folder and nothing
        // is opened.
        EXPECT_TRUE(dialogs.askedTexts()[0].startsWith(QStringLiteral("找不到說明資料夾 ")));
    }
    EXPECT_TRUE(desktop.opened().empty());
    // Once help/ZorBarcodeC.htm exists, the desktop is asked to open that file.
    ASSERT_TRUE(QDir(QString::fromStdString(dir.path())).mkpath(QStringLiteral("help")));
    QFile page(QString::fromStdString(dir.file("help/ZorBarcodeC.htm")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    form.helpButtonClick();
    ASSERT_EQ(desktop.opened().size(), 1u);
    EXPECT_TRUE(desktop.opened()[0].toLocalFile().endsWith(QStringLiteral("/help/ZorBarcodeC.htm")));
}

// Thirty steps each way go past both ends, so zoom stops at 200 going up and at one step going
// down.
TEST_F(BarCodeFormTest, ZoomStartsAt40AndStaysBetweenTheStepAnd200)
{
    TBarCodeForm form(nullptr);
    EXPECT_EQ(form.GmPreview1->zoom, 40);
    for (int i = 0; i < 30; ++i)
        form.zoomInClick();
    EXPECT_EQ(form.GmPreview1->zoom, 200);
    for (int i = 0; i < 30; ++i)
        form.zoomOutClick();
    EXPECT_EQ(form.GmPreview1->zoom, TGmPreview::zoomStep);
}

// A standard paper fills both sizes and makes the boxes read-only; index 8, the custom paper,
// keeps the last size (Letter's 279.4) and makes them editable.
TEST_F(BarCodeFormTest, PapersFillTheirSizeAndCustomPaperKeepsTheBoxesEditable)
{
    TBarCodeForm form(nullptr);
    const std::pair<int, const char*> papers[] = {{7, "355.6 215.9"}, {4, "249.936 175.768"}, {6, "279.4 215.9"}};
    for (const auto& [index, size] : papers) {
        form.pageSize->setCurrentIndex(index);
        form.pageSizeChange();
        EXPECT_EQ(form.pageHeight->text() + u' ' + form.pageWidth->text(), QString::fromLatin1(size));
        EXPECT_TRUE(form.pageHeight->isReadOnly());
    }
    form.pageSize->setCurrentIndex(8);
    form.pageSizeChange();
    EXPECT_EQ(form.pageHeight->text(), QStringLiteral("279.4"));
    EXPECT_FALSE(form.pageHeight->isReadOnly());
}

// One wizard setting: the paper index, the column and row counts as typed, and the cell size the
// wizard must show, as text with two decimals.
struct WizardCase
{
    int paper;
    const char* cols;
    const char* rows;
    const char* cellHeight;
    const char* cellWidth;
};

TEST_F(BarCodeFormTest, TheWizardWorksTheCellOutFromThePaper)
{
    // On paper 1 the cells share 266.7 mm of height and 190 mm of width: 266.7 / 10 = 26.67, 266.7
    // / 18 = 14.816... shown as 14.82, 190 / 4 = 47.50.
    const WizardCase cases[] = {{1, "3", "10", "26.67", "63.33"},
                                {1, "4", "18", "14.82", "47.50"},
                                {6, "2", "5", "49.82", "97.95"}}; // Letter: 279.4 x 215.9
    for (const WizardCase& c : cases) {
        TSettingWizardForm wizard(nullptr);
        wizard.pageSize->setCurrentIndex(c.paper);
        wizard.pageSizeChange();
        wizard.col->setText(QString::fromLatin1(c.cols));
        wizard.row->setText(QString::fromLatin1(c.rows));
        wizard.previousButtonClick();
        wizard.nextButtonClick();
        EXPECT_EQ(wizard.cellHeight->text(), QString::fromLatin1(c.cellHeight));
        EXPECT_EQ(wizard.cellWidth->text(), QString::fromLatin1(c.cellWidth));
        EXPECT_EQ(wizard.nextButton->text(), QStringLiteral("完成"));
        EXPECT_FALSE(wizard.previousButton->isHidden());
    }
}

TEST_F(BarCodeFormTest, TheWizardStaysOnItsFirstStepWithoutACountAndRecomputesOnTheWayBack)
{
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    TSettingWizardForm wizard(nullptr);
    wizard.col->setText(QStringLiteral("3"));
    wizard.row->setText(QStringLiteral("10"));
    wizard.previousButtonClick();
    EXPECT_EQ(wizard.grid->columnCount(), 3);
    wizard.col->setText(QStringLiteral("abc")); // the picture ignores it, the next step does not
    EXPECT_EQ(wizard.grid->columnCount(), 3);
    wizard.nextButtonClick();
    wizard.col->setText(QStringLiteral("0"));
    // A count of 0 still draws one column in the picture, but next refuses it.
    EXPECT_EQ(wizard.grid->columnCount(), 1);
    wizard.nextButtonClick();
    // Refused twice ("abc", then 0), the wizard stays on its first step with previous hidden.
    EXPECT_TRUE(wizard.previousButton->isHidden());
    EXPECT_EQ(dialogs.askedTexts(), QStringList(2, QStringLiteral("'列'和'行'必須是 1 或以上的整數.")));

    wizard.col->setText(QStringLiteral("3"));
    wizard.nextButtonClick();
    wizard.cellWidth->setText(QStringLiteral("50"));
    wizard.previousButtonClick();
    wizard.nextButtonClick();
    // The typed width 50 is worked out again from the three columns on the way back: 190 / 3 =
    // 63.33.
    EXPECT_EQ(wizard.cellWidth->text(), QStringLiteral("63.33"));
    EXPECT_TRUE(wizard.help->toPlainText().startsWith(QStringLiteral("右圖顯示了一個單元")));
}

TEST_F(BarCodeFormTest, TheLabelScreenTakesTheWizardsValuesOnlyOnFinish)
{
    TBarCodeForm form(nullptr);
    form.loadSettings(QString::fromLatin1(kProductLabelFile));
    form.barcodeText->setText(QStringLiteral("A1"));
    {
        // Cancelling leaves the screen's column count at 3.
        ModalScript cancel = onNextModal<TSettingWizardForm>(&form, [](TSettingWizardForm& wizard) {
            wizard.col->setText(QStringLiteral("4"));
            wizard.cancelButtonClick();
        });
        form.settingButtonClick();
    }
    EXPECT_EQ(form.col->text(), QStringLiteral("3"));
    {
        ModalScript finish = onNextModal<TSettingWizardForm>(&form, [](TSettingWizardForm& wizard) {
            EXPECT_EQ(wizard.pageHeight->text(), QStringLiteral("297"));
            EXPECT_TRUE(wizard.help->toPlainText().startsWith(QStringLiteral("這個設定精靈")));
            wizard.col->setText(QStringLiteral("4"));
            wizard.row->setText(QStringLiteral("18"));
            wizard.nextButtonClick();
            wizard.horizontal->setText(QStringLiteral("2"));
            wizard.nextButtonClick();
        });
        form.settingButtonClick();
    }
    EXPECT_EQ(form.col->text(), QStringLiteral("4"));
    // The cell worked out and left as the wizard showed it ("14.82") comes back whole: 18 rows fill the 266.7 mm
    // between the margins, not 266.76.
    EXPECT_EQ(form.cellHeight->text(), QStringLiteral("14.8166666666667"));
    EXPECT_NEAR(form.labelSetting.cellHeight * 18, 266.7, 1e-9);
    EXPECT_EQ(form.cellWidth->text(), QStringLiteral("47.5"));
    EXPECT_EQ(form.horizontal->text(), QStringLiteral("2"));
    EXPECT_EQ(form.labelSetting.col, 4); // laid out again with them
    {
        ModalScript typed = onNextModal<TSettingWizardForm>(&form, [](TSettingWizardForm& wizard) {
            wizard.nextButtonClick();
            // The height that was not typed shows again as 14.82 on entering the step.
            EXPECT_EQ(wizard.cellHeight->text(), QStringLiteral("14.82"));
            wizard.cellHeight->setText(QStringLiteral("14.8"));
            wizard.nextButtonClick();
        });
        form.settingButtonClick();
    }
    EXPECT_EQ(form.cellHeight->text(), QStringLiteral("14.8"));
    // A height typed in the wizard is taken as typed: 14.8 stays 14.8.
    EXPECT_EQ(form.labelSetting.cellHeight, 14.8);
    EXPECT_EQ(form.cellWidth->text(), QStringLiteral("47.5"));
}

TEST_F(BarCodeFormTest, TheCustomerEditorsF11PrintsTheMemberCardAndWritesItsFile)
{
    // memberName keeps the Big5 bytes that members.name points to until the insert has stored
    // them.
    const std::string memberName = big5(QStringLiteral("會員"));
    CustomerCategory members;
    members.name = memberName.c_str();
    members.initString = "M";
    insert(members);
    database.commit();

    TCustomerForm editor(nullptr);
    editor.category->setCurrentIndex(0);
    editor.name->setText(QStringLiteral("陳大文"));
    editor.id->setText(QStringLiteral("M12"));
    // The script checks the label screen the editor opens (the shop name, the category and
    // customer lines, the id as code, a layout already drawn), then sets the start to 3 and closes
    // it.
    ModalScript script = onNextModal<TBarCodeForm>(&editor, [](TBarCodeForm& labels) {
        EXPECT_EQ(labels.strings[0]->text(), QStringLiteral("佐和商店"));
        EXPECT_EQ(labels.strings[1]->text(), QStringLiteral("客戶類別: 會員"));
        EXPECT_EQ(labels.strings[2]->text(), QStringLiteral("客戶名稱: 陳大文"));
        EXPECT_EQ(labels.barcodeText->text(), QStringLiteral("M12"));
        EXPECT_FALSE(labels.GmPreview1->canvas.page(0).operations.empty()); // laid out before it showed
        labels.value->setText(QStringLiteral("3"));
        labels.BitBtn1Click();
    });
    editor.printAction->trigger();
    EXPECT_TRUE(script.ran());
    const std::string b = fileBytes(kCustomerLabelFile);
    ASSERT_EQ(b.size(), kLabelFileBytes);
    // The customer label file holds the code "M12" and the start of 3 typed on the screen.
    EXPECT_EQ(b.substr(0, 4), std::string("M12\0", 4));
    EXPECT_EQ(readLittleEndian<std::int32_t>(b, 24), 3);
    EXPECT_EQ(b.substr(372, 14), big5(QStringLiteral("客戶類別: 會員")));
}

} // namespace
