/*
 * Checks that the employee list prints and exports, and that pick mode does neither. The fixture
 * stores a Config whose regName must appear on the first printed page, plus 120 employees so the
 * print spans at least two pages, and commits them. The print test catches the preview as the next
 * modal window, records its page count and renders it to a PDF. It then reads the PDF back page by
 * page to find the column caption on each. The export test answers the file dialog with a path,
 * declines to open the file, and reads the sheet back.
 */
#include "catalogue/employee_list_form.h"
#include "catalogue_fixture.h"
#include "platform/desktop.h"
#include "platform/grid.h"
#include "platform/print_output.h"
#include "platform/print_preview.h"
#include "platform/spreadsheet.h"
#include "support/device_fakes.h"
#include "support/modal_script.h"
#include "support/pdf_text.h"
#include "support/qt_print.h"
#include "support/scripted_dialogs.h"
#include "ui/print_preview_form.h"

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ListPrintExportTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        Config config;
        config.regName = "Zorvo";
        insert(config);
        // 120 rows fill more than one printed page, which the caption-on-every-page check needs,
        // and they fix the 121 sheet rows checked later.
        for (int id = 1; id <= 120; ++id)
            addEmployee(id, QStringLiteral("員工%1").arg(id));
        database.commit();
    }

    FakeCounterDevices devices;
    RecordingDesktop desktop;
    // Declared after desktop, so it is constructed after and destroyed before the recorder it
    // points at.
    DesktopScope desktopScope{desktop};
};

TEST_F(ListPrintExportTest, EmployeeListPrintsCaptionsOnEveryPageAndExportsItsRows)
{
    ScriptedDialogs dialogs;
    TEmployeeListForm form(nullptr);
    ASSERT_TRUE(form.printAction->isEnabled());
    ASSERT_TRUE(form.exportAction->isEnabled());

    const QString pdf = QString::fromStdString(dir.file("employees.pdf"));
    int pages = 0;
    {
        // The script is scoped to the block around trigger, so it handles only the preview this
        // print opens.
        const ModalScript script = onNextModal<TPrintPreviewForm>(&form, [&](TPrintPreviewForm& preview) {
            pages = preview.GmPreview1->pageCount();
            EXPECT_TRUE(printToPdf(preview.GmPreview1->canvas, pdf).ok());
            preview.reject();
        });
        form.printAction->trigger();
    }
    ASSERT_GE(pages, 2);
    // Pages in the layout text are split at form feeds. SkipEmptyParts drops the empty piece after
    // the last feed, so the count can equal the preview's page count.
    const QStringList pageTexts = pdfLayoutText(pdf).split(u'\f', Qt::SkipEmptyParts);
    ASSERT_EQ(pageTexts.size(), pages);
    const QString caption = form.grid->cell(2, 0);
    for (const QString& page : pageTexts)
        EXPECT_TRUE(page.contains(caption)) << page.left(200).toStdString();
    EXPECT_TRUE(pageTexts[0].contains(QStringLiteral("Zorvo")));

    const QString sheet = QString::fromStdString(dir.file("employees.xlsx"));
    dialogs.answer(DialogAnswer::withText(sheet));
    dialogs.answer(DialogAnswer::no);
    form.exportAction->trigger();
    const SheetReadResult read = readSheet(sheet);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    // One caption row plus the 120 employees.
    ASSERT_EQ(int(read.rows.size()), 121);
    EXPECT_EQ(read.rows[0].value(1), caption); // grid column 1 on sheet column A
    // Grid column 0 is not exported, so grid cell (1,1) lands in sheet column A of the first data
    // row.
    EXPECT_EQ(read.rows[1].value(0), form.grid->cell(1, 1));
    EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("120資料已成功輸出到%1, 開啟嗎?").arg(sheet));
}

TEST_F(ListPrintExportTest, PickModeNeitherPrintsNorExports)
{
    // No answers are queued, so a print or export that reached any dialog would fail the test.
    // Both the actions and the direct Execute calls are tried.
    ScriptedDialogs dialogs; // any question fails the test
    TEmployeeListForm form(nullptr);
    form.actionPanel->hide();
    form.printAction->trigger();
    form.exportAction->trigger();
    form.printActionExecute();
    form.exportActionExecute();
}

} // namespace
