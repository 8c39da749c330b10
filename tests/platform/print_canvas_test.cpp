/*
 * Tests the print canvas, which records each drawing call as an operation on its current page, in
 * millimetres, together with the font, colour and pen then in force. Recorded pages are rendered
 * through a QPainter at the device's resolution, written to PDF, or sent to a printer chosen by
 * name or by stored index. Each of these returns a PrintStatus, which printMessage turns into
 * text. The PDF checks read the file back with external helpers, and the printer list comes from a
 * fake device set or a substituted spooler.
 */
#include "platform/device_output.h"
#include "platform/font.h"
#include "platform/print_canvas.h"
#include "platform/print_output.h"
#include "support/device_fakes.h"
#include "support/pdf_text.h"
#include "support/qt_print.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

QFont chineseFont(int pixels)
{
    LogFont font;
    font.faceName = QStringLiteral("細明體");
    // The size in pixels goes into the height field negated.
    font.height = -pixels;
    return fontFromLogFont(font);
}

TEST(PrintCanvasTest, RecordsEachCallWithTheStateInForce)
{
    PrintCanvas canvas;
    canvas.setPageSize(QSizeF(70, 120));
    const QFont title = chineseFont(24);
    canvas.setFont(title);
    canvas.setTextColour(Qt::red);
    canvas.textOut(27, 13, QStringLiteral("收據"));
    canvas.setPen(Qt::NoPen);
    canvas.textBox(QRectF(2, 33, 13, 4), QStringLiteral("4000"), Qt::AlignRight | Qt::AlignVCenter);
    canvas.setPen(QPen(Qt::black, 0.3));
    canvas.line(QPointF(2, 33), QPointF(68, 33));

    // Setting the page size, font, colour and pen records nothing: only the three drawing calls
    // become operations.
    ASSERT_EQ(canvas.pageCount(), 1);
    EXPECT_EQ(canvas.page(0).size, QSizeF(70, 120));
    const std::vector<CanvasOperation>& ops = canvas.page(0).operations;
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, CanvasOperationKind::text);
    EXPECT_EQ(ops[0].position, QPointF(27, 13));
    EXPECT_EQ(ops[0].text, QStringLiteral("收據"));
    EXPECT_EQ(ops[0].font, title);
    EXPECT_EQ(ops[0].colour, QColor(Qt::red));
    EXPECT_EQ(ops[1].kind, CanvasOperationKind::textBox);
    EXPECT_EQ(ops[1].size, QSizeF(13, 4));
    EXPECT_EQ(ops[1].alignment, Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(ops[1].pen.style(), Qt::NoPen);
    EXPECT_EQ(ops[2].kind, CanvasOperationKind::line);
    EXPECT_EQ(ops[2].end, QPointF(68, 33));
    EXPECT_DOUBLE_EQ(ops[2].pen.widthF(), 0.3);
}

TEST(PrintCanvasTest, PagesKeepTheirSizeAndOrientation)
{
    PrintCanvas canvas;
    // A new canvas starts on a 210 by 297 mm portrait page.
    EXPECT_EQ(canvas.pageSize(), QSizeF(210, 297));
    canvas.textOut(1, 1, QStringLiteral("a"));
    canvas.setOrientation(QPageLayout::Landscape);
    canvas.newPage();
    // The orientation set before newPage applies to the new page, whose drawing size is the page
    // size turned: 297 by 210 mm.
    EXPECT_EQ(canvas.page(1).drawingSize(), QSizeF(297, 210));
    canvas.textOut(1, 1, QStringLiteral("b"));
    // clear leaves a single empty page and keeps the orientation.
    canvas.clear();
    ASSERT_EQ(canvas.pageCount(), 1);
    EXPECT_TRUE(canvas.page(0).operations.empty());
    EXPECT_EQ(canvas.orientation(), QPageLayout::Landscape);
}

TEST(PrintCanvasTest, TextIsMeasuredInMillimetresOfTheCurrentFont)
{
    PrintCanvas canvas;
    canvas.setFont(chineseFont(11));
    const double one = canvas.textWidth(QStringLiteral("4000.00"));
    EXPECT_GT(one, 5.0); // about 2 mm a digit at 8 points
    EXPECT_LT(one, 20.0);
    // Widths add up: the doubled string measures twice the single one, within 0.01 mm.
    EXPECT_NEAR(canvas.textWidth(QStringLiteral("4000.004000.00")), 2 * one, 0.01);
    EXPECT_GT(canvas.textWidth(QStringLiteral("銷售")), canvas.textWidth(QStringLiteral("12")));
    canvas.setFont(chineseFont(22));
    // Doubling the pixel size roughly doubles the width, checked within a looser 0.2 mm.
    EXPECT_NEAR(canvas.textWidth(QStringLiteral("4000.00")), 2 * one, 0.2);
    // At 96 pixels per inch, 96 pixels are one inch, which is 25.4 mm.
    EXPECT_NEAR(PrintCanvas::pixelsToMillimetres(96), 25.4, 1e-9);
}

// Millimetres become the device's pixels: a filled square 10 mm from the corner lands there at any resolution.
TEST(PrintCanvasTest, RendersAtTheDevicesResolution)
{
    for (const int dpi : {96, 203, 600}) {
        SCOPED_TRACE(dpi);
        PrintCanvas canvas;
        canvas.setPageSize(QSizeF(40, 40));
        canvas.setPen(Qt::NoPen);
        canvas.setBrushColour(Qt::black);
        canvas.rectangle(QRectF(10, 10, 10, 10));
        const double perMm = dpi / 25.4;
        // At 203 dpi perMm is about 7.99, so the 40 mm page is 319 pixels square and the square
        // covers roughly pixels 80 to 160.
        QImage page(int(40 * perMm), int(40 * perMm), QImage::Format_RGB32);
        // The image carries its resolution in dots per metre, rounded to the nearest whole number:
        // 96 dpi gives 3779.5, stored as 3780. render has to scale millimetres by it.
        page.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
        page.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
        page.fill(Qt::white);
        QPainter painter(&page);
        canvas.render(painter, 0);
        painter.end();
        // One sample lies inside the square at 15 mm, one 2 mm to its left and one 2 mm below it.
        EXPECT_EQ(page.pixelColor(int(15 * perMm), int(15 * perMm)), QColor(Qt::black));
        EXPECT_EQ(page.pixelColor(int(8 * perMm), int(15 * perMm)), QColor(Qt::white));
        EXPECT_EQ(page.pixelColor(int(15 * perMm), int(22 * perMm)), QColor(Qt::white));
    }
}

// A picture's natural size is its pixels at 96 dpi; it is drawn stretched over that box.
TEST(PrintCanvasTest, PicturesTakeTheirSizeAtScreenResolution)
{
    QImage logo(96, 48, QImage::Format_RGB32);
    logo.fill(Qt::black);
    PrintCanvas canvas;
    canvas.setPageSize(QSizeF(40, 40));
    canvas.picture(QPointF(10, 5), logo, 0.5);
    const CanvasOperation& op = canvas.page(0).operations.at(0);
    EXPECT_EQ(op.kind, CanvasOperationKind::picture);
    // 96 pixels at 96 dpi are 25.4 mm, halved by the 0.5 scale to 12.7 mm; the 48-pixel height
    // likewise gives 6.35 mm.
    EXPECT_NEAR(op.size.width(), 12.7, 1e-9);
    EXPECT_NEAR(op.size.height(), 6.35, 1e-9);

    const double perMm = 300 / 25.4;
    QImage page(int(40 * perMm), int(40 * perMm), QImage::Format_RGB32);
    page.setDotsPerMeterX(int(300 / 0.0254 + 0.5));
    page.setDotsPerMeterY(int(300 / 0.0254 + 0.5));
    page.fill(Qt::white);
    QPainter painter(&page);
    canvas.render(painter, 0);
    painter.end();
    // The picture spans 10 to 22.7 mm across and 5 to 11.35 mm down, so (16, 8) lies inside it and
    // (24, 8) lies past its right edge.
    EXPECT_EQ(page.pixelColor(int(16 * perMm), int(8 * perMm)), QColor(Qt::black));
    EXPECT_EQ(page.pixelColor(int(24 * perMm), int(8 * perMm)), QColor(Qt::white));
}

TEST(PrintCanvasTest, PdfHasEveryPageAtItsSizeWithItsText)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("pages.pdf"));
    PrintCanvas canvas;
    canvas.setPageSize(QSizeF(70, 100));
    canvas.setFont(chineseFont(16));
    canvas.textOut(5, 5, QStringLiteral("Zorvo科技公司"));
    canvas.textOut(5, 20, QStringLiteral("銷售編號: 123456"));
    canvas.newPage();
    // The size and orientation set after newPage belong to the second page; the text at (250, 150)
    // fits on that page only when it is turned.
    canvas.setPageSize(QSizeF(210, 297));
    canvas.setOrientation(QPageLayout::Landscape);
    canvas.textOut(250, 150, QStringLiteral("second page"));
    ASSERT_TRUE(printToPdf(canvas, path).ok());

    ASSERT_EQ(pdfPageCount(path), 2) << "pdfinfo (poppler-utils) must be installed";
    const QSizeF first = pdfPageSize(path, 1);
    EXPECT_NEAR(first.width(), 70, 0.5);
    EXPECT_NEAR(first.height(), 100, 0.5);
    const QSizeF second = pdfPageSize(path, 2);
    EXPECT_NEAR(second.width(), 297, 0.5); // turned: landscape
    EXPECT_NEAR(second.height(), 210, 0.5);
    const QString text = pdfLayoutText(path);
    // The positions in the extracted text give the order of the pages and lines.
    const qsizetype shop = text.indexOf(QStringLiteral("Zorvo科技公司"));
    const qsizetype number = text.indexOf(QStringLiteral("銷售編號: 123456"));
    const qsizetype last = text.indexOf(QStringLiteral("second page"));
    EXPECT_GE(shop, 0) << text.toStdString();
    EXPECT_GT(number, shop);
    EXPECT_GT(last, number);
}

TEST(PrintCanvasTest, FailuresSaySoAndNameWhatFailed)
{
    PrintCanvas canvas;
    canvas.textOut(1, 1, QStringLiteral("x"));
    // A PDF in a folder that does not exist fails as cannotStart, and the message names the file.
    const PrintStatus noFolder = printToPdf(canvas, QStringLiteral("/nonexistent-zorvo-folder/receipt.pdf"));
    EXPECT_EQ(noFolder.error, PrintError::cannotStart);
    EXPECT_TRUE(printMessage(noFolder).contains(QStringLiteral("/nonexistent-zorvo-folder/receipt.pdf")));

    const PrintStatus noPrinter = printToPrinter(canvas, QStringLiteral("zorvo-test-no-such-printer"));
    EXPECT_EQ(noPrinter.error, PrintError::noPrinter);
    EXPECT_TRUE(printMessage(noPrinter).contains(QStringLiteral("zorvo-test-no-such-printer")));
    // A default-constructed PrintStatus gives no message.
    EXPECT_TRUE(printMessage(PrintStatus{}).isEmpty());
}

// A stored index counts in the printer names sorted by name, then the PDF printer; outside them it means the
// default printer.
TEST(PrintCanvasTest, StoredPrinterIndexNamesAPrinter)
{
    FakeCounterDevices devices; // "Alpha", "Kitchen" and "Zebra", the default
    const QString pdf = QStringLiteral("列印成 PDF 檔案");
    EXPECT_EQ(pdfPrinterName(), pdf);
    EXPECT_EQ(pagePrinterNames(),
              QStringList({QStringLiteral("Alpha"), QStringLiteral("Kitchen"), QStringLiteral("Zebra"), pdf}));
    EXPECT_EQ(printerNameAtIndex(0), QStringLiteral("Alpha"));
    EXPECT_EQ(printerNameAtIndex(1), QStringLiteral("Kitchen"));
    // Index 3, just past the three printers, names the PDF printer; 4 and -1 fall outside the list
    // and give the default.
    EXPECT_EQ(printerNameAtIndex(3), pdf);
    EXPECT_EQ(printerNameAtIndex(4), QStringLiteral("Zebra"));
    EXPECT_EQ(printerNameAtIndex(-1), QStringLiteral("Zebra"));
    // The index reported for the current printer is the default's place in the sorted list.
    EXPECT_EQ(currentPrinterIndex(), 2);

    TempDir dir;
    FilePrintSpooler none(QString::fromStdString(dir.path()), {}, QString());
    DeviceOutput output = deviceOutput();
    output.spooler = &none;
    // The output with the empty spooler is installed for this scope only.
    const ScopedDeviceOutput noPrinters(output);
    EXPECT_EQ(pagePrinterNames(), QStringList{pdf}); // a machine without printers still prints to a file
    EXPECT_EQ(currentPrinterIndex(), 0);
    EXPECT_EQ(printerNameAtIndex(0), pdf);
    // With no printers, an index outside the list also gives the PDF printer.
    EXPECT_EQ(printerNameAtIndex(5), pdf);
}

// The PDF printer asks for the file through the dialog seam and writes the pages asked for there; a cancelled
// question prints nothing and has nothing to say.
TEST(PrintCanvasTest, ThePdfPrinterAsksForTheFile)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("list.pdf"));
    PrintCanvas canvas;
    canvas.textOut(10, 10, QStringLiteral("first page"));
    canvas.newPage();
    canvas.textOut(10, 10, QStringLiteral("second page"));
    canvas.newPage();
    canvas.textOut(10, 10, QStringLiteral("third page"));
    {
        ScriptedDialogs dialogs{DialogAnswer::withFile(path, QStringLiteral("PDF (*.pdf)"))};
        // Pages are counted from 1 here: the range 2 to 3 leaves out the first page.
        const PrintStatus status = printPageRange(canvas, pdfPrinterName(), 2, 3);
        EXPECT_TRUE(status.ok()) << printMessage(status).toStdString();
        ASSERT_EQ(dialogs.asked().size(), 1u);
        EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::saveFile);
        EXPECT_EQ(dialogs.asked()[0].title, pdfPrinterName());
    }
    EXPECT_EQ(pdfPageCount(path), 2);
    const QString text = pdfLayoutText(path);
    EXPECT_FALSE(text.contains(QStringLiteral("first page")));
    EXPECT_TRUE(text.contains(QStringLiteral("second page"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("third page")));

    ScriptedDialogs dialogs{DialogAnswer::cancel};
    const PrintStatus cancelled = printToPrinter(canvas, pdfPrinterName());
    // A cancel is its own outcome: it is not ok, yet it is not a failure, and it has no message to
    // show.
    EXPECT_EQ(cancelled.error, PrintError::cancelled);
    EXPECT_FALSE(cancelled.ok());
    EXPECT_FALSE(cancelled.failed());
    EXPECT_TRUE(printMessage(cancelled).isEmpty());
}

} // namespace
