#include "platform/file_replace.h"
#include "platform/print_canvas.h"
#include "platform/print_output.h"
#include "support/device_fakes.h"
#include "support/pdf_text.h"
#include "support/scoped_env.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <gtest/gtest.h>

namespace {

PrintCanvas pageSaying(const QString& text)
{
    PrintCanvas page;
    page.textOut(10, 10, text);
    return page;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesIn(const TempDir& dir)
{
    return QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class PrintJobTest : public testing::Test
{
protected:
    TempDir dir;
    const QString target = QString::fromStdString(dir.file("labels.pdf"));
    ScopedEnv temporaries{"TMPDIR", dir.path()}; // where a system printer's job is written before it is spooled
    FakeCounterDevices devices;                  // "Alpha", "Kitchen", "Zebra", then the PDF printer
};

// The PDF printer's file is asked for when the job starts; the pages go in one at a time, and the file they
// replace stays as it was until the job finishes.
TEST_F(PrintJobTest, ThePdfPrinterReplacesItsFileOnlyWhenTheJobFinishes)
{
    writeFile(target, "old labels");
    ScriptedDialogs dialogs{DialogAnswer::withFile(target, QStringLiteral("PDF (*.pdf)"))};
    std::unique_ptr<PrintJob> job;
    ASSERT_TRUE(startPrintJob(pdfPrinterName(), job).ok());
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::saveFile);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(job->add(pageSaying(QStringLiteral("page %1").arg(i))).ok());
        EXPECT_EQ(readFile(target), "old labels");
    }
    ASSERT_TRUE(job->finish().ok());
    job.reset();
    ASSERT_EQ(pdfPageCount(target), 3) << "pdfinfo (poppler-utils) must be installed";
    const QString text = pdfLayoutText(target);
    EXPECT_LT(text.indexOf(QStringLiteral("page 1")), text.indexOf(QStringLiteral("page 3")));
    EXPECT_GE(text.indexOf(QStringLiteral("page 1")), 0) << text.toStdString();
    EXPECT_EQ(filesIn(dir), QStringList{QStringLiteral("labels.pdf")});
}

// A job dropped part way, or whose file cannot replace the old one, leaves the old file and no temporary; a
// system printer's job dropped part way never reaches the spooler.
TEST_F(PrintJobTest, AJobCutShortPrintsNothing)
{
    enum class Ending { dropped, renameFails };
    const std::pair<QString, Ending> cases[] = {
        {pdfPrinterName(), Ending::dropped},
        {pdfPrinterName(), Ending::renameFails},
        {QStringLiteral("Alpha"), Ending::dropped},
    };
    for (const auto& [printer, ending] : cases) {
        SCOPED_TRACE(printer.toStdString() + (ending == Ending::dropped ? " dropped" : " rename fails"));
        writeFile(target, "old labels");
        ScriptedDialogs dialogs;
        if (printer == pdfPrinterName())
            dialogs.answer(DialogAnswer::withFile(target, QStringLiteral("PDF (*.pdf)")));
        {
            std::unique_ptr<PrintJob> job;
            ASSERT_TRUE(startPrintJob(printer, job).ok());
            ASSERT_TRUE(job->add(pageSaying(QStringLiteral("first"))).ok());
            ASSERT_TRUE(job->add(pageSaying(QStringLiteral("second"))).ok());
            if (ending == Ending::renameFails) {
                const FileReplaceFailureScope failing;
                const PrintStatus status = job->finish();
                EXPECT_EQ(status.error, PrintError::cannotWrite);
                EXPECT_EQ(printMessage(status), QStringLiteral("無法寫入 %1").arg(target));
            }
        }
        EXPECT_EQ(readFile(target), "old labels");
        EXPECT_EQ(filesIn(dir), QStringList{QStringLiteral("labels.pdf")});
        EXPECT_TRUE(devices.spooler.jobs.empty());
    }
}

// A system printer gets the pages as one PDF job, handed over when the job finishes.
TEST_F(PrintJobTest, ASystemPrinterGetsOneJobOfEveryPage)
{
    std::unique_ptr<PrintJob> job;
    ASSERT_TRUE(startPrintJob(QStringLiteral("Kitchen"), job).ok());
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(job->add(pageSaying(QStringLiteral("page %1").arg(i))).ok());
    EXPECT_TRUE(devices.spooler.jobs.empty());
    ASSERT_TRUE(job->finish().ok());
    job.reset();
    ASSERT_EQ(devices.spooler.jobs.size(), 1u);
    EXPECT_EQ(devices.spooler.jobs[0].printer, QStringLiteral("Kitchen"));
    EXPECT_TRUE(devices.spooler.jobs[0].bytes.startsWith("%PDF"));
    EXPECT_EQ(pdfPageCount(devices.spooler.jobFile(QStringLiteral("Kitchen"))), 3);
    EXPECT_EQ(filesIn(dir), QStringList{}); // the job's own file is gone

    devices.spooler.failJobs = true;
    ASSERT_TRUE(startPrintJob(QString(), job).ok()); // the default printer, Zebra
    ASSERT_TRUE(job->add(pageSaying(QStringLiteral("page"))).ok());
    const PrintStatus refused = job->finish();
    EXPECT_EQ(refused.error, PrintError::cannotFinish);
    EXPECT_EQ(refused.subject, QStringLiteral("Zebra"));

    const PrintStatus missing = startPrintJob(QStringLiteral("zorvo-test-no-such-printer"), job);
    EXPECT_EQ(missing.error, PrintError::noPrinter);
    EXPECT_EQ(job, nullptr);
}

// A disk that fills while the PDF is written: early on, or at the last byte of its trailer. The PDF printer's job
// and a system printer's job say so in the system's words, naming the file or the printer, not the temporary; the
// old file stays byte for byte, no temporary is left and nothing is spooled. Lists, reports and receipts print
// through the same jobs (printToPrinter).
TEST_F(PrintJobTest, APdfThatCannotBeWrittenWholeIsSaidAndPrintsNothing)
{
    PrintCanvas pages = pageSaying(QStringLiteral("first"));
    pages.newPage();
    pages.textOut(10, 10, QStringLiteral("second"));
    TempDir reference;
    const QString whole = QString::fromStdString(reference.file("whole.pdf"));
    ASSERT_TRUE(printToPdf(pages, whole).ok());
    const qint64 size = QFileInfo(whole).size();
    ASSERT_GT(size, 1000);
    for (const QString& printer : {pdfPrinterName(), QStringLiteral("Kitchen")}) {
        for (const qint64 room : {qint64(0), qint64(500), size - 1}) {
            SCOPED_TRACE(printer.toStdString() + " with room for " + std::to_string(room));
            writeFile(target, "old labels");
            ScriptedDialogs dialogs;
            if (printer == pdfPrinterName())
                dialogs.answer(DialogAnswer::withFile(target, QStringLiteral("PDF (*.pdf)")));
            PrintStatus status;
            {
                const FileWriteFailureScope full(room, ENOSPC);
                status = printToPrinter(pages, printer);
            }
            EXPECT_EQ(status.error, PrintError::cannotWrite);
            EXPECT_EQ(printMessage(status),
                      QStringLiteral("磁碟已滿, 無法寫入 %1").arg(printer == pdfPrinterName() ? target : printer));
            EXPECT_EQ(readFile(target), "old labels");
            EXPECT_EQ(filesIn(dir), QStringList{QStringLiteral("labels.pdf")});
            EXPECT_TRUE(devices.spooler.jobs.empty());
        }
    }
}

// A system printer's job asks for the paper of its pages as Qt's own printing does: a standard paper by its name,
// turned for a page drawn wider than tall, any other size as a custom one; one side, no scaling.
TEST_F(PrintJobTest, ASystemPrintersJobAsksForThePagesPaper)
{
    struct Case
    {
        QSizeF size;
        QPageLayout::Orientation orientation;
        const char* media;
        bool landscape;
    };
    const Case cases[] = {
        {{210, 297}, QPageLayout::Portrait, "iso_a4_210x297mm", false},
        {{210, 297}, QPageLayout::Landscape, "iso_a4_210x297mm", true},
        {{297, 210}, QPageLayout::Portrait, "iso_a4_210x297mm", true}, // a custom sheet of A4 turned
        {{175.768, 249.936}, QPageLayout::Portrait, "iso_b5_176x250mm", false},
        {{215.9, 355.6}, QPageLayout::Portrait, "na_legal_8.5x14in", false},
        {{100, 50}, QPageLayout::Portrait, "custom_100x50mm_100x50mm", false},
        {{63.33, 26.7}, QPageLayout::Landscape, "custom_63.33x26.7mm_63.33x26.7mm", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media);
        PrintCanvas page;
        page.setPageSize(c.size);
        page.setOrientation(c.orientation);
        page.textOut(5, 5, QStringLiteral("label"));
        devices.spooler.jobs.clear();
        ASSERT_TRUE(printToPrinter(page, QStringLiteral("Alpha")).ok());
        ASSERT_EQ(devices.spooler.jobs.size(), 1u);
        ASSERT_TRUE(devices.spooler.jobs[0].options.has_value());
        const PdfJobOptions& options = *devices.spooler.jobs[0].options;
        EXPECT_EQ(options, (PdfJobOptions{QString::fromLatin1(c.media), c.landscape}));
        using Attributes = std::vector<std::pair<QByteArray, QByteArray>>;
        EXPECT_EQ(options.attributes(), (Attributes{{"media", c.media},
                                                    {"orientation-requested", c.landscape ? "4" : "3"},
                                                    {"sides", "one-sided"},
                                                    {"print-scaling", "none"}}));
    }
}

// A custom paper the printer does not list is refused before any job, with a message naming the printer and the
// size; a standard paper, a listed custom one and the PDF printer pass.
TEST_F(PrintJobTest, ACustomPaperThePrinterDoesNotListIsRefusedBeforeTheJob)
{
    const CanvasPage custom{{100, 50}, QPageLayout::Portrait, {}};
    const CanvasPage a4Turned{{210, 297}, QPageLayout::Landscape, {}};
    devices.spooler.listsCustomSizes = false;
    const PrintStatus refused = checkPrinterPaper(QStringLiteral("Alpha"), custom);
    EXPECT_EQ(refused.error, PrintError::paperNotListed);
    EXPECT_EQ(printMessage(refused),
              QStringLiteral("列印機 Alpha 的紙張中沒有自定大小 100 x 50 mm, 請先在列印機的設定加入這個紙張大小."));
    EXPECT_EQ(checkPrinterPaper(QString(), custom).subject, QStringLiteral("Zebra")); // the default printer
    EXPECT_TRUE(checkPrinterPaper(QStringLiteral("Alpha"), a4Turned).ok());
    EXPECT_TRUE(checkPrinterPaper(pdfPrinterName(), custom).ok());
    devices.spooler.listsCustomSizes = true;
    EXPECT_TRUE(checkPrinterPaper(QStringLiteral("Alpha"), custom).ok());
    EXPECT_TRUE(devices.spooler.jobs.empty());
}

} // namespace
