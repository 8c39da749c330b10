/*
 * Turns one row of GridScreenValues, a screen's grid and its header texts into the screen's print,
 * export and help actions. printGridScreen builds a print preview, picks the page orientation with
 * printsLandscape, fills the header from shopName or the caption, moves the grid down when a third
 * line is present, and may commit before showing the preview modally. exportGridScreen and
 * helpGridScreen only hand on to exportGridToSheet and showHelpPage.
 */
#include "ui/grid_screen.h"

#include "platform/big5.h"
#include "platform/grid_contents.h"
#include "platform/print_preview.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "ui/help_page.h"
#include "ui/print_preview_form.h"

#include <QFile>
#include <QPageLayout>

QString periodLine(const QString& fromDate, const QString& toDate)
{
    return QStringLiteral("由") + fromDate + QStringLiteral("至") + toDate;
}

bool printsLandscape(const GridScreenValues& values, const GridContents& grid)
{
    long long sum = 0;
    for (int col = 0; col < grid.colCount(); ++col)
        sum += grid.colWidth(col);
    // Widths 200, 250 and 300 add up to 750, which is above 700, so the pages turn landscape. A
    // threshold of 0 keeps them portrait whatever the widths. The sum is a long long so that many
    // wide columns cannot overflow it.
    return values.landscapeAbove > 0 && sum > values.landscapeAbove;
}

QString shopName()
{
    zorvoCursor<Config> config;
    // A positive count from select() means the cursor stands on a record. Its regName bytes are
    // Big5, so they are converted before use.
    return config.select() > 0 ? fromBig5(config->regName) : QString();
}

void printGridScreen(const GridScreenValues& values, const GridContents& grid, const GridPrintTexts& texts,
                     QWidget* owner)
{
    TPrintPreviewForm preview(owner);
    if (printsLandscape(values, grid))
        preview.GmPreview1->canvas.setOrientation(QPageLayout::Landscape);
    if (values.title == HeaderTitle::shopName)
        preview.drawReportHeader(shopName(), texts.caption, texts.third);
    else
        preview.drawReportHeader(texts.caption, texts.subject, texts.third);
    // Only the value kReportOwnAlignment (-2) defers to the texts. For example, kReportScreen with
    // texts.lastLeftCol 3 right-aligns the columns after 3.
    const int lastLeft = values.printLastLeftCol == kReportOwnAlignment ? texts.lastLeftCol : values.printLastLeftCol;
    // A third line of nothing but blanks counts as absent, so the grid starts at y 130. Otherwise
    // it starts at y 150 to leave room for that line.
    preview.printGrid(50, texts.third.trimmed().isEmpty() ? 130 : 150, grid, lastLeft);
    if (values.commitBeforePreview)
        database.commit();
    preview.exec();
}

void exportGridScreen(const GridScreenValues& values, const GridContents& grid, QWidget* owner, SheetRows rows)
{
    // The ownWriter and none kinds do nothing here.
    if (values.exportKind == GridExportKind::sheet)
        exportGridToSheet(grid, owner, rows);
}

void helpGridScreen(const GridScreenValues& values)
{
    // helpPage is a plain ASCII name, hence fromLatin1. With no owner, a missing-folder message
    // has no parent window.
    showHelpPage(QString::fromLatin1(values.helpPage), nullptr);
}
