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
                EXPECT_EQ(status.error, PrintError::cannotFinish);
                EXPECT_EQ(status.subject, target);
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

} // namespace
