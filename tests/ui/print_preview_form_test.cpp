/*
 * Tests the print preview form on a grid report: paging and its buttons, the page jump and print
 * range checks, zoom limits, printing to a recording host, the spooler or the PDF printer, and
 * export to CSV, spreadsheet, HTML and ODT. Each fixture test fills a StringGrid, draws the report
 * header and the grid into the preview, then runs FormShow, which sets the page panels and
 * buttons. ScriptedDialogs answers message boxes and file dialogs in order and records what they
 * asked, and the output is checked through recorded jobs, spooled jobs, read-back sheets or PDF
 * text.
 */
#include "platform/file_replace.h"
#include "platform/grid.h"
#include "platform/print_output.h"
#include "platform/print_preview.h"
#include "platform/spreadsheet.h"
#include "support/device_fakes.h"
#include "support/pdf_text.h"
#include "support/qt_print.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/print_preview_form.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <gtest/gtest.h>

namespace {

// A job: the printer and, for each page sent, the first product of the page.
struct PrintedJob
{
    QString printer;
    // Text of the first product on each page in page order, or an empty string for a page with
    // none, so a job shows which pages went out.
    QStringList firstProducts;
    // Defaulted comparison lets a test compare whole job lists.
    bool operator==(const PrintedJob&) const = default;
};

// Product names are the only cells starting with 貨品, so the first such operation is the first data
// row on the page.
QString firstProduct(const CanvasPage& page)
{
    for (const CanvasOperation& op : page.operations)
        if (op.text.startsWith(QStringLiteral("貨品")))
            return op.text;
    return QString();
}

class RecordingPrinter : public PrinterHost
{
public:
    // Records the job instead of printing and returns a default-constructed status.
    PrintStatus print(const PrintCanvas& canvas, const QString& printer) override
    {
        PrintedJob job{printer, {}};
        for (const CanvasPage& page : canvas.pages())
            job.firstProducts << firstProduct(page);
        jobs.push_back(job);
        return {};
    }
    std::vector<PrintedJob> jobs;
};

// A list grid: identifier column of width 1, then name and amount; rows data rows.
void fillGrid(StringGrid& grid, int rows)
{
    // Row 0 is the title row; data row r holds 1000 + r, 貨品r and r * 10, so row 3 is "1003",
    // "貨品3", "30".
    grid.setColCount(3);
    grid.setRowHeight(21);
    // A one-pixel column is the identifier column that exports leave out.
    grid.setColWidth(0, 1);
    grid.setColWidth(1, 150);
    grid.setColWidth(2, 80);
    grid.setCell(0, 0, QStringLiteral("ID"));
    grid.setCell(1, 0, QStringLiteral("名稱"));
    grid.setCell(2, 0, QStringLiteral("金額"));
    for (int row = 1; row <= rows; ++row)
        grid.addRow({QString::number(1000 + row), QStringLiteral("貨品%1").arg(row), QString::number(row * 10)});
}

// Members are built in declaration order, so devices exist before form is constructed and are
// destroyed after it.
class PrintPreviewFormTest : public testing::Test
{
protected:
    // A preview of a grid of rows data rows, shown (FormShow has run).
    void showPreview(int rows)
    {
        fillGrid(grid, rows);
        form.drawReportHeader(QStringLiteral("美好商店"), QStringLiteral("員工"), QString());
        form.printGrid(50, 130, grid, -1);
        // FormShow sets the page panels and buttons; before it they keep the designed state
        // checked in StartsAsDesigned.
        form.FormShow();
    }
    // Enabled state of first, previous, next and last, in that order.
    std::vector<bool> pageButtons() const
    {
        return {form.uFirst->isEnabled(), form.uPrevious->isEnabled(), form.uNext->isEnabled(),
                form.uLast->isEnabled()};
    }

    FakeCounterDevices devices;
    StringGrid grid;
    TPrintPreviewForm form{nullptr};
};

TEST_F(PrintPreviewFormTest, StartsAsDesigned)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("列印報表"));
    EXPECT_EQ(form.GmPreview1->zoom, 80);
    EXPECT_EQ(form.fromPage->text(), QStringLiteral("1"));
    EXPECT_EQ(form.toPage->text(), QStringLiteral("1"));
    // Nothing is laid out yet, so every page button is disabled.
    EXPECT_EQ(pageButtons(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(form.uFirst->toolTip(), QStringLiteral("最前一頁"));
    EXPECT_EQ(form.uLast->text(), QStringLiteral("最後"));
    // Index 1 of this list is Kitchen, the printer the print tests pick.
    ASSERT_EQ(form.printer->count(), 4);
    EXPECT_EQ(form.printer->itemText(0), QStringLiteral("Alpha"));
    EXPECT_EQ(form.printer->itemText(3), pdfPrinterName());          // last, as desktop platforms list it
    EXPECT_EQ(form.printer->currentText(), QStringLiteral("Zebra")); // the default printer
}

TEST_F(PrintPreviewFormTest, OnePageLeavesEveryPageButtonDisabled)
{
    showPreview(3);
    EXPECT_EQ(form.pageCountPanel->text(), QStringLiteral("總 1 頁"));
    EXPECT_EQ(form.currentPagePanel->text(), QStringLiteral("第 1 頁"));
    EXPECT_EQ(form.toPage->text(), QStringLiteral("1"));
    EXPECT_EQ(pageButtons(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(PrintPreviewFormTest, PageButtonsFollowThePageShown)
{
    // 100 rows make three pages: 43 on the first, 47 on the second and 10 on the third.
    showPreview(100); // three pages
    EXPECT_EQ(form.pageCountPanel->text(), QStringLiteral("總 3 頁"));
    EXPECT_EQ(form.toPage->text(), QStringLiteral("3"));
    EXPECT_EQ(pageButtons(), (std::vector<bool>{false, false, true, true}));
    struct Step
    {
        void (TPrintPreviewForm::*click)();
        int page;
        std::vector<bool> buttons;
    };
    // Steps run in order on one form: first and previous are off on page 1, next and last are off
    // on page 3, and all four are on in between.
    const Step steps[] = {
        {&TPrintPreviewForm::uNextClick, 2, {true, true, true, true}},
        {&TPrintPreviewForm::uNextClick, 3, {true, true, false, false}},
        {&TPrintPreviewForm::uPreviousClick, 2, {true, true, true, true}},
        {&TPrintPreviewForm::uLastClick, 3, {true, true, false, false}},
        {&TPrintPreviewForm::uFirstClick, 1, {false, false, true, true}},
    };
    for (const Step& step : steps) {
        (form.*step.click)();
        EXPECT_EQ(form.GmPreview1->currentPage(), step.page);
        EXPECT_EQ(form.currentPagePanel->text(), QStringLiteral("第 %1 頁").arg(step.page));
        EXPECT_EQ(pageButtons(), step.buttons) << step.page;
    }
}

TEST_F(PrintPreviewFormTest, PageJumpChecksTheNumber)
{
    showPreview(100);
    struct Case
    {
        const char* typed;
        const char* message; // nullptr: none
        int page;
    };
    // The page stays at 2 after every refused number; "abc" is ignored without a message and the
    // page does not move.
    const Case cases[] = {
        {"2", nullptr, 2},   {"0", "頁數不能少過零.", 2}, {"-1", "頁數不能少過零.", 2}, {"4", "頁數不能太過總頁數.", 2},
        {"abc", nullptr, 2}, {"3", nullptr, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ScriptedDialogs dialogs;
        if (c.message)
            dialogs.answer(DialogAnswer::ok);
        form.fromPage->setText(QString::fromLatin1(c.typed));
        QTest::keyClick(form.fromPage, Qt::Key_Return);
        EXPECT_EQ(dialogs.askedTexts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
        EXPECT_EQ(form.GmPreview1->currentPage(), c.page);
        EXPECT_EQ(form.fromPage->text(), QString::fromLatin1(c.typed)); // Enter typed nothing
    }
}

TEST_F(PrintPreviewFormTest, ZoomNeverGoesBelowItsStep)
{
    // Zoom in from the designed 80 gives 90.
    form.zoomInClick();
    EXPECT_EQ(form.GmPreview1->zoom, 90);
    // From twice the step, one zoom out reaches the step and the next leaves it there.
    form.GmPreview1->setZoom(2 * TGmPreview::zoomStep);
    form.zoomOutClick();
    EXPECT_EQ(form.GmPreview1->zoom, TGmPreview::zoomStep);
    form.zoomOutClick();
    EXPECT_EQ(form.GmPreview1->zoom, TGmPreview::zoomStep);
}

TEST_F(PrintPreviewFormTest, PrintsTheChosenPagesOnTheChosenPrinter)
{
    showPreview(100);
    struct Case
    {
        const char* from;
        const char* to;
        const char* message; // nullptr: printed
    };
    // Each refused range shows one message and sends nothing: 1.5 or x is not an integer, 3 to 2
    // is reversed, 0 is too small and 4 is past the three pages.
    const Case cases[] = {
        {"1", "3", nullptr},
        {"2", "2", nullptr},
        {"1.5", "3", "列印頁數必須是整數."},
        {"1", "x", "列印頁數必須是整數."},
        {"3", "2", "開始頁數不能大過結束頁數."},
        {"0", "2", "頁數不能少過零."},
        {"1", "4", "頁數不能太過總頁數."},
    };
    // A fresh RecordingPrinter and ScriptedDialogs per case keep jobs and questions from carrying
    // over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + "-" + c.to);
        RecordingPrinter jobs;
        const PrinterHostScope scope(jobs);
        ScriptedDialogs dialogs;
        if (c.message)
            dialogs.answer(DialogAnswer::ok);
        // Index 1 is Kitchen, the printer each recorded job must name.
        form.printer->setCurrentIndex(1);
        form.fromPage->setText(QString::fromLatin1(c.from));
        form.toPage->setText(QString::fromLatin1(c.to));
        form.printButton->click();
        if (c.message) {
            EXPECT_EQ(dialogs.askedTexts(), QStringList{QString::fromUtf8(c.message)});
            EXPECT_TRUE(jobs.jobs.empty());
        } else {
            // Pages start with products 1, 44 and 91 (43 rows on the first page, 47 on the next).
            const QStringList starts{QStringLiteral("貨品1"), QStringLiteral("貨品44"), QStringLiteral("貨品91")};
            // mid takes the starts of pages from..to: for 2 to 2 it is mid(1, 1), only 貨品44; for 1
            // to 3 all three.
            const QStringList sent = starts.mid(std::atoi(c.from) - 1, std::atoi(c.to) - std::atoi(c.from) + 1);
            EXPECT_EQ(jobs.jobs, (std::vector<PrintedJob>{{QStringLiteral("Kitchen"), sent}}));
        }
    }
}

// No grid has been printed into this form, so export has nothing to write.
TEST_F(PrintPreviewFormTest, ExportWithoutAGridIsRefused)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    form.exportButtonClick();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("無法使用這功能.")});
}

TEST_F(PrintPreviewFormTest, ExportKindFollowsTheEndingWhateverItsCase)
{
    TempDir dir;
    showPreview(2);
    // Widths are read at export time, so narrowing the amount column now drops it too and only the
    // name column is written.
    grid.setColWidth(2, 5); // a 5-pixel column is left out too
    struct Case
    {
        const char* typed;
        const char* filter; // the filter left chosen
        const char* written;
        const char* magic; // the file's first bytes
    };
    // The ending decides the format whatever its case: .xls is written as .xlsx and .doc as .odt,
    // while an unknown ending such as .txt follows the filter chosen in the dialog.
    const Case cases[] = {
        {"a.csv", "Comma 分隔檔案 (*.csv)", "a.csv", "名稱\r\n"},
        {"b.XLS", "Comma 分隔檔案 (*.csv)", "b.xlsx", "PK"},
        {"c.Xlsx", "HTML (*.htm)", "c.Xlsx", "PK"},
        {"d.HTM", "Comma 分隔檔案 (*.csv)", "d.HTM", "<!DOCTYPE html>"},
        {"e.odt", "Comma 分隔檔案 (*.csv)", "e.odt", "PK"},
        {"f.DOC", "Comma 分隔檔案 (*.csv)", "f.odt", "PK"},
        {"g.txt", "HTML (*.htm)", "g.txt", "<!DOCTYPE html>"},
        {"h.txt", "Excel File (*.xlsx)", "h.txt", "PK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromStdString(dir.file(c.typed));
        const QString written = QString::fromStdString(dir.file(c.written));
        // The first answer picks the file and filter; the second declines opening the written
        // file.
        ScriptedDialogs dialogs{DialogAnswer::withFile(typed, QString::fromUtf8(c.filter)), DialogAnswer::no};
        form.exportButtonClick();
        ASSERT_EQ(dialogs.asked().size(), 2u);
        EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::saveFile);
        // The message names the file actually written, which differs from the typed one for .XLS
        // and .DOC.
        EXPECT_EQ(dialogs.askedTexts()[1], QStringLiteral("2 個資料已成功輸出到%1, 開啟嗎?").arg(written));
        QFile file(written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith(QByteArray(c.magic))) << bytes.left(20).toStdString();
        // Only xlsx files are read back as sheets: a title row and the two data rows, each holding
        // only the product name.
        if (QByteArray(c.magic) == "PK" && !written.endsWith(QStringLiteral(".odt"))) {
            const SheetReadResult read = readSheet(written);
            ASSERT_EQ(read.rows.size(), 3u);
            EXPECT_EQ(read.rows[1], QStringList{QStringLiteral("貨品1")}); // no identifier, no 5-pixel column
        }
    }
}

TEST_F(PrintPreviewFormTest, ExportOverAnExistingFileAsksFirst)
{
    TempDir dir;
    showPreview(2);
    const QString file = QString::fromStdString(dir.file("old.csv"));
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // The path is given as text; the replace question is answered no, so the old bytes must
    // remain.
    ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::no};
    form.exportButtonClick();
    EXPECT_EQ(dialogs.askedTexts()[1], QStringLiteral("檔案存在, 取代它嗎?"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
}

// Twelve columns of 150 pixels are 1800 pixels on a 793-pixel page: the preview scales the grid to the page, so
// every column reaches the paper; printed to the PDF printer, each title reads back from the file.
TEST_F(PrintPreviewFormTest, AListWiderThanThePageKeepsEveryColumnOnThePdfPrinter)
{
    // Column 0 is the one-pixel identifier; columns 1 to 12 hold the titles 欄位01 to 欄位12,
    // zero-padded by arg, above one data row 值1 to 值12.
    grid.setColCount(13);
    grid.setRowHeight(21);
    grid.setColWidth(0, 1);
    QStringList titles;
    QStringList row{QStringLiteral("1001")};
    for (int col = 1; col <= 12; ++col) {
        grid.setColWidth(col, 150);
        titles << QStringLiteral("欄位%1").arg(col, 2, 10, QLatin1Char('0'));
        grid.setCell(col, 0, titles.constLast());
        row << QStringLiteral("值%1").arg(col);
    }
    grid.addRow(row);
    form.drawReportHeader(QStringLiteral("美好商店"), QStringLiteral("寬清單"), QString());
    form.printGrid(50, 130, grid, -1);
    form.FormShow();
    // With the PDF printer chosen, printing asks for a file, answered here with path.
    form.printer->setCurrentIndex(form.printer->findText(pdfPrinterName()));
    TempDir out;
    const QString path = QString::fromStdString(out.file("wide.pdf"));
    {
        ScriptedDialogs dialogs{DialogAnswer::withFile(path, QStringLiteral("PDF (*.pdf)"))};
        form.printButtonClick();
        ASSERT_EQ(dialogs.asked().size(), 1u);
        EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::saveFile);
    }
    ASSERT_EQ(pdfPageCount(path), 1) << "pdfinfo (poppler-utils) must be installed";
    // Spaces are removed so a title matches however the layout text spaces its characters.
    const QString text = pdfLayoutText(path).remove(u' ');
    for (const QString& title : titles)
        EXPECT_TRUE(text.contains(title)) << title.toStdString() << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("值12")));
}

// A list printed to the PDF printer on a disk that fills: the message names the file, the old file stays byte for
// byte, no temporary is left beside it and nothing goes to a printer.
TEST_F(PrintPreviewFormTest, AListThatCannotBeWrittenToPdfKeepsTheOldFile)
{
    showPreview(100);
    form.printer->setCurrentIndex(form.printer->findText(pdfPrinterName()));
    TempDir out;
    const QString path = QString::fromStdString(out.file("list.pdf"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the list printed before");
    }
    // The second answer acknowledges the disk-full message.
    ScriptedDialogs dialogs{DialogAnswer::withFile(path, QStringLiteral("PDF (*.pdf)")), DialogAnswer::ok};
    {
        // While this scope lives, file writes fail with ENOSPC.
        const FileWriteFailureScope full(2000, ENOSPC);
        form.printButtonClick();
    }
    EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("磁碟已滿, 無法寫入 %1").arg(path));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "the list printed before");
    // Hidden files are listed too, so a leftover temporary file would show.
    EXPECT_EQ(QDir(QString::fromStdString(out.path())).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("list.pdf")});
    // A failed PDF write sends nothing to the spooler.
    EXPECT_TRUE(devices.spooler.jobs.empty());
}

// A list printed on a system printer goes to the spooler as one PDF job of the chosen pages, with their paper.
TEST_F(PrintPreviewFormTest, AListOnASystemPrinterIsOneSpooledJobWithItsPaper)
{
    showPreview(100);
    form.printer->setCurrentIndex(form.printer->findText(QStringLiteral("Kitchen")));
    // From stays 1, so pages 1 and 2 go out together as one two-page job.
    form.toPage->setText(QStringLiteral("2"));
    form.printButtonClick();
    ASSERT_EQ(devices.spooler.jobs.size(), 1u);
    EXPECT_EQ(devices.spooler.jobs[0].printer, QStringLiteral("Kitchen"));
    // The job names A4 paper along with the printer.
    EXPECT_EQ(devices.spooler.jobs[0].options, (PdfJobOptions{QStringLiteral("iso_a4_210x297mm"), false}));
    EXPECT_EQ(pdfPageCount(devices.spooler.jobFile(QStringLiteral("Kitchen"))), 2);
}

} // namespace
