/*
 * Tests printing and spreadsheet export of the report screen and the employee and product report
 * windows. printed() triggers a form's print action, takes the pages from the preview dialog
 * inside its modal loop and rejects the preview. header() and cellOf() then read the text and
 * text-box operations of the first page. The tests compare header lines, the grid's position in
 * millimetres, page orientation, cell alignment, a PDF write on a full disk and the rows read back
 * from exported xlsx files. A RecordingDesktop, in force for the fixture's life, records the files
 * an export offers to open.
 */
#include "platform/desktop.h"
#include "platform/file_replace.h"
#include "platform/grid.h"
#include "platform/print_output.h"
#include "platform/print_preview.h"
#include "platform/spreadsheet.h"
#include "report_fixture.h"
#include "reports/report_form.h"
#include "reports/report_windows.h"
#include "support/device_fakes.h"
#include "support/modal_script.h"
#include "support/pdf_text.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/print_preview_form.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <cerrno>

namespace {

using Rows = std::vector<QStringList>;

// Printing and exporting what the report screen and the report windows show.
class ReportOutputTest : public ReportTest
{
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        shop = addShop();
        Config config;
        config.regName = "Zorvo";
        // The registered name stored here is the first header line the report screen prints.
        insert(config);
        database.commit();
    }

    // Runs the print action of form and returns the preview's pages, read inside its modal loop.
    static PrintCanvas printed(QDialog& form, QAction* printAction)
    {
        PrintCanvas pages;
        // The script is set before the trigger because the preview runs modally. The canvas is
        // copied inside the loop, since the preview is gone once rejected.
        const ModalScript script = onNextModal<TPrintPreviewForm>(&form, [&](TPrintPreviewForm& preview) {
            pages = preview.GmPreview1->canvas;
            preview.reject();
        });
        printAction->trigger();
        return pages;
    }
    // The header's lines: the plain texts of the first page.
    static QStringList header(const PrintCanvas& pages)
    {
        QStringList lines;
        // Grid cells are drawn as textBox operations, so keeping only text operations leaves just
        // the header lines.
        for (const CanvasOperation& op : pages.page(0).operations)
            if (op.kind == CanvasOperationKind::text)
                lines << op.text;
        return lines;
    }
    static const CanvasOperation* cellOf(const PrintCanvas& pages, const QString& text)
    {
        // Returns the first text box on page 0 with that text, or nullptr when none matches.
        for (const CanvasOperation& op : pages.page(0).operations)
            if (op.kind == CanvasOperationKind::textBox && op.text == text)
                return &op;
        return nullptr;
    }
    static void onFixtureDay(MomentPicker& from, MomentPicker& to)
    {
        from.setMoment(at(0, 0));
        to.setMoment(at(23, 59, 59));
    }

    Shop shop;
    TempDir dir;
    RecordingDesktop desktop;
    // Members are built in order, so desktop exists before the scope that installs it.
    DesktopScope desktopScope{desktop};
};

TEST_F(ReportOutputTest, ReportScreenHeaderLineThreeAndGridPlaceFollowTheReport)
{
    TReportForm form(nullptr);
    onFixtureDay(*form.fromDate, *form.toDate);
    struct Case
    {
        const char* report;
        std::function<void()> run;
        QStringList header;
        double gridTop; // pixels
    };
    const QString period = QStringLiteral("由2026/03/10至2026/03/10");
    // Sales reports print a period line and start the grid at 150 px. The stock reports have no
    // period line and start 20 px higher, at 130.
    const Case cases[] = {
        {"product sales", [&] { form.soButtonClick(); }, {"Zorvo", "貨品銷售報表", period}, 150},
        {"customer sales", [&] { form.customerActionExecute(); }, {"Zorvo", "客戶銷售報表", period}, 150},
        // The stock reports are of no period.
        {"stock by category", [&] { form.productCatReportClick(); }, {"Zorvo", "貨品類別存貨報表"}, 130},
        {"opening stock", [&] { form.initStockButtonClick(); }, {"Zorvo", "期初存貨報表"}, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        ScriptedDialogs none;
        c.run();
        const PrintCanvas pages = printed(form, form.printAction);
        EXPECT_EQ(header(pages), c.header);
        // The first title cell is found by its grid text, and its position is compared after
        // converting pixels to millimetres.
        const CanvasOperation* title = cellOf(pages, form.grid->cell(1, 0));
        ASSERT_NE(title, nullptr);
        EXPECT_DOUBLE_EQ(title->position.y(), PrintCanvas::pixelsToMillimetres(c.gridTop));
        EXPECT_DOUBLE_EQ(title->position.x(), PrintCanvas::pixelsToMillimetres(50));
    }
}

TEST_F(ReportOutputTest, ReportScreenPrintsLandscapeAbove701AndAlignsByTheReport)
{
    TReportForm form(nullptr);
    onFixtureDay(*form.fromDate, *form.toDate);
    ScriptedDialogs none;
    form.soButtonClick(); // its columns add up to 700
    struct Case
    {
        int nameWidth; // as the user left it
        QPageLayout::Orientation orientation;
    };
    // With the name column at 299 or 300 the page stays portrait; at 301 it turns landscape.
    for (const Case& c :
         {Case{299, QPageLayout::Portrait}, Case{300, QPageLayout::Portrait}, Case{301, QPageLayout::Landscape}}) {
        SCOPED_TRACE(c.nameWidth);
        form.grid->setColWidth(1, c.nameWidth);
        const PrintCanvas pages = printed(form, form.printAction);
        EXPECT_EQ(pages.page(0).orientation, c.orientation);
        // On paper: an upright page is higher than wide.
        const QString pdf = QString::fromStdString(dir.file("report.pdf"));
        // Printing to a real PDF checks the paper itself, not just the orientation flag.
        ASSERT_TRUE(printToPdf(pages, pdf).ok());
        const QSizeF paper = pdfPageSize(pdf, 1);
        EXPECT_EQ(paper.width() > paper.height(), c.orientation == QPageLayout::Landscape) << paper.width();
        EXPECT_TRUE(pdfLayoutText(pdf).contains(QStringLiteral("貨品銷售報表")));
        // Columns after the report's textCols (2) print right-aligned.
        const CanvasOperation* name = cellOf(pages, QStringLiteral("蘋果"));
        const CanvasOperation* code = cellOf(pages, QStringLiteral("P1"));
        const CanvasOperation* amount = cellOf(pages, QStringLiteral("40.00"));
        ASSERT_TRUE(name && code && amount);
        EXPECT_TRUE(name->alignment & Qt::AlignLeft);
        EXPECT_TRUE(code->alignment & Qt::AlignLeft);
        EXPECT_TRUE(amount->alignment & Qt::AlignRight);
    }
}

// A report printed to the PDF printer on a disk that fills: the message names the file, the old file stays byte
// for byte, no temporary is left beside it and nothing goes to a printer.
TEST_F(ReportOutputTest, AReportThatCannotBeWrittenToPdfKeepsTheOldFile)
{
    // The fake devices record spooler jobs, so the end can check nothing reached a printer.
    FakeCounterDevices devices;
    TReportForm form(nullptr);
    onFixtureDay(*form.fromDate, *form.toDate);
    const QString path = QString::fromStdString(dir.file("report.pdf"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Known bytes are written so the check can show the failed print left the file untouched.
        old.write("the report printed before");
    }
    ScriptedDialogs dialogs;
    form.soButtonClick();
    // The answers are queued in order: the file chosen for the PDF, then ok for the error message.
    dialogs.answer(DialogAnswer::withFile(path, QStringLiteral("PDF (*.pdf)")));
    dialogs.answer(DialogAnswer::ok);
    const ModalScript script = onNextModal<TPrintPreviewForm>(&form, [&](TPrintPreviewForm& preview) {
        preview.printer->setCurrentIndex(preview.printer->findText(pdfPrinterName()));
        {
            // Within this scope, file writes fail with ENOSPC as on a full disk. The scope ends
            // before the preview is rejected.
            const FileWriteFailureScope full(1000, ENOSPC);
            preview.printButtonClick();
        }
        preview.reject();
    });
    form.printAction->trigger();
    ASSERT_FALSE(dialogs.askedTexts().isEmpty());
    EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("磁碟已滿, 無法寫入 %1").arg(path));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "the report printed before");
    // Hidden files are listed too, so a temporary is found whatever its attributes.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden),
              QStringList{});
    EXPECT_TRUE(devices.spooler.jobs.empty());
}

TEST_F(ReportOutputTest, PaymentCategoriesExportTheirHiddenColumnsAndTotals)
{
    TReportForm form(nullptr);
    onFixtureDay(*form.fromDate, *form.toDate);
    {
        ScriptedDialogs none;
        form.salePaymentActionExecute();
    }
    // Column 6 is hidden on screen at width 0, yet the export below still carries it.
    ASSERT_EQ(form.grid->colWidth(6), 0);
    const QString path = QString::fromStdString(dir.file("categories.xlsx"));
    // The answers are the file path, then no to opening it, so desktop.opened stays empty.
    ScriptedDialogs dialogs{DialogAnswer::withText(path), DialogAnswer::no};
    form.exportAction->trigger();
    // The count is the grid rows less the title row: three categories plus the totals row gives 4.
    EXPECT_EQ(dialogs.askedTexts().value(1), QStringLiteral("4資料已成功輸出到%1, 開啟嗎?").arg(path));
    EXPECT_TRUE(desktop.opened().empty());
    const SheetReadResult read = readSheet(path);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_EQ(read.rows, (Rows{
                             {"銷售類別", "收款方式", "現金", "銷售數量", "銷售金額", "己收金額", "應收金額"},
                             {"現金", "現金付款", "是", "2", "-67.00", "-67.00", "0"},
                             {"信用卡", "刷卡", "否", "1", "7.00", "7.00", "0"},
                             {"八達通", "拍卡", "是", "3", "300.00", "300.00", "0"},
                             {"", "總數:", "3", "6", "240.00", "240.00", "0"},
                         }));
}

TEST_F(ReportOutputTest, AReportThatFoundNothingExportsNothing)
{
    TReportForm form(nullptr);
    form.fromDate->setMoment(at(0, 0, 0, 30));
    form.toDate->setMoment(at(23, 59, 59, 30));
    // One ok for the empty report, one for the export that has nothing to write.
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    form.customerActionExecute();
    form.exportActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), QStringList({"沒有資料.", "沒有資料."}));
}

TEST_F(ReportOutputTest, WindowsPrintCaptionSubjectAndPeriodAndExportTheirRows)
{
    TEmployeeReportForm employees(nullptr);
    onFixtureDay(*employees.fromDate, *employees.toDate);
    // Each window gets its subject before its query runs.
    employees.setEmployee(shop.ho);
    TProductReportForm products(nullptr);
    onFixtureDay(*products.fromDate, *products.toDate);
    products.setProduct(shop.orange);
    {
        ScriptedDialogs none;
        employees.queryButtonClick();
        products.soActionExecute();
    }
    const QString period = QStringLiteral("由2026/03/10至2026/03/10");
    struct Case
    {
        ReportWindow* window;
        QStringList header;
        // firstRow is row 1 of the sheet, just under the titles.
        QStringList firstRow; // exported, under the titles
    };
    const Case cases[] = {
        {&employees,
         {"員工銷售報表", "員工: 何明 (編號: 2)", period},
         {"1005", "2026/03/10", "李小姐", "P3", "橙", "100.00", "-1", "-100.00", "-5.00"}},
        {&products,
         {"貨品銷售報表", "橙 (編號: P3 條碼: P3)", period},
         {"2026/03/10", "1003", "李小姐 (C002)", "50.00", "100.00", "3", "300.00", "150.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->windowTitle().toStdString());
        const PrintCanvas pages = printed(*c.window, c.window->printAction);
        EXPECT_EQ(header(pages), c.header);
        const CanvasOperation* title = cellOf(pages, c.window->grid->cell(1, 0));
        ASSERT_NE(title, nullptr);
        // Both windows start their grid at 150 px, under their three header lines.
        EXPECT_DOUBLE_EQ(title->position.y(), PrintCanvas::pixelsToMillimetres(150));

        const QString path = QString::fromStdString(dir.file("window.xlsx"));
        // The file is removed so the second case cannot read the first case's export.
        QFile::remove(path);
        // Answering yes opens the file, so after both cases desktop.opened holds 2.
        ScriptedDialogs dialogs{DialogAnswer::withText(path), DialogAnswer::yes};
        c.window->exportAction->trigger();
        EXPECT_EQ(dialogs.askedTexts().value(1),
                  QStringLiteral("%1資料已成功輸出到%2, 開啟嗎?").arg(c.window->grid->rowCount() - 1).arg(path));
        const SheetReadResult read = readSheet(path);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        // The sheet has one row for each grid row, titles included.
        ASSERT_EQ(int(read.rows.size()), c.window->grid->rowCount());
        EXPECT_EQ(read.rows[1], c.firstRow);
    }
    EXPECT_EQ(desktop.opened().size(), 2u);
}

} // namespace
