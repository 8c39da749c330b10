#include "sales/roll_receipt.h"

#include "platform/big5.h"
#include "platform/font.h"
#include "platform/print_canvas.h"
#include "sales/receipt_header.h"
#include "shop/stored_font.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kPageLength = 600; // mm, until the receipt's own length is known
constexpr double kNarrowPaper = 60; // mm: narrower paper prints the totals smaller
constexpr double kDateAbove = 12;   // mm above the table: the date line; the sale number line 8 mm
constexpr double kNumberAbove = 8;
constexpr double kLineSpacing = 5;   // mm between the lines of the totals block
constexpr double kFooterBelow = 20;  // mm from the first totals line to the footer
constexpr double kFooterSpacing = 4; // mm between footer lines
constexpr double kPageEndBelow = 5;  // mm of paper after the last line
constexpr int kNarrowestCell = 600;  // hundredths of a mm: a narrower table cell is not printed
constexpr int kBlockPoints = 10;
constexpr int kNarrowBlockPoints = 8;
constexpr double kLabelOffset = 22; // mm from the table's right edge to the totals' captions
constexpr double kNarrowLabelOffset = 20;
constexpr int kColumns = 4;
constexpr int kSampleLeastCharCount = 10; // also the least the setup stores

const QString kColumnCaptions[kColumns] = {QStringLiteral("貨號"), QStringLiteral("貨名"), QStringLiteral("量"),
                                           QStringLiteral("總額")};

// A font as the setup screen designs it: 細明體 at a pixel height, in Big5.
LogFont designedFont(int pixels, bool bold)
{
    LogFont font;
    font.height = -pixels;
    font.weight = bold ? kWeightBold : kWeightNormal;
    font.faceName = QStringLiteral("細明體");
    return font;
}

using TableRow = std::array<QString, kColumns>;

// The caption row, then each line's rows: its name wrapped at charCount bytes, the other cells only on its
// first row.
std::vector<TableRow> tableRows(const std::vector<RollReceiptLine>& lines, int charCount)
{
    std::vector<TableRow> rows{{kColumnCaptions[0], kColumnCaptions[1], kColumnCaptions[2], kColumnCaptions[3]}};
    for (const RollReceiptLine& line : lines) {
        const std::vector<std::string_view> pieces = wrapBig5(line.productName, std::size_t(charCount));
        rows.push_back(
            {fromBig5(line.itemNumber), fromBig5(pieces.front()), fromBig5(line.quantity), fromBig5(line.amount)});
        for (std::size_t i = 1; i < pieces.size(); ++i)
            rows.push_back({QString(), fromBig5(pieces[i]), QString(), QString()});
    }
    return rows;
}

std::array<int, kColumns> columnWidths(const POSReceiptSetup& setup)
{
    return {setup.idWidth, setup.productWidth, setup.quantityWidth, setup.priceWidth};
}

// Draws the item table with its top-left corner at the setup's table position and returns the bottom edge of
// its last row in hundredths of a millimetre (0 when no cell of it was wide enough to print). A column
// narrower than 6 mm is left out whole: captions, values and its part of the rules.
int drawTable(PrintCanvas& canvas, const POSReceiptSetup& setup, const std::vector<TableRow>& rows)
{
    useFont(canvas, receiptFont(setup.tableFont), setup.tableColor);
    const QPen rule(Qt::black, PrintCanvas::pixelsToMillimetres(1), Qt::SolidLine);
    const double rowHeight = PrintCanvas::pixelsToMillimetres(setup.tableHeight);
    const std::array<int, kColumns> widths = columnWidths(setup);
    int bottom = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        double left = setup.tableLeft;
        for (int c = 0; c < kColumns; ++c) {
            const QRectF cell(left, setup.tableTop + double(r) * rowHeight, PrintCanvas::pixelsToMillimetres(widths[c]),
                              rowHeight);
            left = cell.right();
            if (cell.width() * 100 < kNarrowestCell)
                continue;
            const Qt::Alignment horizontal = c >= 2 ? Qt::AlignRight : Qt::AlignLeft;
            canvas.setPen(Qt::NoPen); // no cell borders
            canvas.textBox(cell, rows[r][std::size_t(c)], horizontal | Qt::AlignVCenter);
            canvas.setPen(rule);
            if (r == 0 && setup.printLine)
                canvas.line(cell.topLeft(), cell.topRight());
            if (r + 1 == rows.size()) {
                bottom = int(std::lround(cell.bottom() * 100));
                if (setup.printLine)
                    canvas.line(cell.bottomLeft(), cell.bottomRight());
            }
        }
    }
    return bottom;
}

void drawDateAndNumber(PrintCanvas& canvas, const POSReceiptSetup& setup, const RollReceiptSale& sale)
{
    QFont font = receiptFont(setup.tableFont);
    font.setPointSize(kBlockPoints);
    useFont(canvas, font, setup.tableColor);
    canvas.textOut(setup.tableLeft, setup.tableTop - kDateAbove, QStringLiteral("日期: ") + fromBig5(sale.dateText));
    canvas.textOut(setup.tableLeft, setup.tableTop - kNumberAbove,
                   QStringLiteral("銷售編號: ") + fromBig5(sale.saleNumber));
}

// The block below the table, in the table's face: its first line, the font size and where its values end.
struct BlockPlace
{
    double top = 0; // whole millimetres
    int points = 0;
    double labelLeft = 0; // mm left of the right edge where the totals' captions start
    double right = 0;     // the table's right edge, whatever columns were left out
};

BlockPlace blockPlace(const POSReceiptSetup& setup, int tableBottom, bool sample)
{
    const bool narrow = setup.pageWidth < kNarrowPaper;
    const std::array<int, kColumns> widths = columnWidths(setup);
    BlockPlace place;
    place.top = tableBottom / 100 + kLineSpacing; // the fraction of a millimetre is dropped
    place.points = narrow && !sample ? kNarrowBlockPoints : kBlockPoints;
    place.labelLeft = narrow ? kNarrowLabelOffset : kLabelOffset;
    place.right = PrintCanvas::pixelsToMillimetres(widths[0] + widths[1] + widths[2] + widths[3]) + setup.tableLeft;
    return place;
}

// The totals in bold, each value ending at the table's right edge; then, plain, the payment, salesperson and
// customer lines beside them.
void drawTotals(PrintCanvas& canvas, const POSReceiptSetup& setup, const RollReceiptSale& sale, const BlockPlace& place)
{
    const QFont tableFont = receiptFont(setup.tableFont);
    useFont(canvas, plainFont(tableFont, place.points, true), setup.tableColor);
    const std::pair<QString, const std::string*> totals[] = {
        {QStringLiteral("應收:"), &sale.totalAmount},
        {QStringLiteral("收取:"), &sale.receive},
        {QStringLiteral("找贖:"), &sale.change}, // also when the change is "0"
    };
    for (std::size_t i = 0; i < std::size(totals); ++i) {
        const double y = place.top + kLineSpacing * double(i);
        const QString value = fromBig5(*totals[i].second);
        canvas.textOut(place.right - place.labelLeft, y, totals[i].first);
        canvas.textOut(place.right - canvas.textWidth(value), y, value);
    }

    canvas.setFont(plainFont(tableFont, place.points));
    const double y = place.top;
    canvas.textOut(setup.tableLeft, y, QStringLiteral("付款方式: ") + fromBig5(sale.payMethod));
    canvas.textOut(setup.tableLeft, y + kLineSpacing, QStringLiteral("員工: ") + fromBig5(sale.employee));
    if (!sale.customer.empty())
        canvas.textOut(setup.tableLeft, y + 2 * kLineSpacing, QStringLiteral("客戶: ") + fromBig5(sale.customer));
}

// The footer's lines, from 20 mm below the first totals line. Returns the page length the receipt needs.
double drawFooter(PrintCanvas& canvas, const POSReceiptSetup& setup, const BlockPlace& place)
{
    double last = place.top + kFooterBelow;
    if (setup.footLeft > 0) {
        useFont(canvas, receiptFont(setup.footFont), setup.footColor);
        const std::vector<std::string_view> lines = memoLines(setup.foot);
        for (std::size_t i = 0; i < lines.size(); ++i)
            canvas.textOut(setup.footLeft, last + kFooterSpacing * double(i), fromBig5(lines[i]));
        last += kFooterSpacing * double(lines.size());
    }
    return last + kPageEndBelow;
}

void layOut(PrintCanvas& canvas, const POSReceiptSetup& setup, const RollReceiptSale& sale, int charCount, bool sample)
{
    canvas.setPageSize(QSizeF(setup.pageWidth, kPageLength));
    canvas.clear();
    drawReceiptHeader(canvas, setup, sale.cancelled ? QStringLiteral(" (已取消)") : QString());
    const int tableBottom = drawTable(canvas, setup, tableRows(sale.lines, charCount));
    drawDateAndNumber(canvas, setup, sale);
    const BlockPlace place = blockPlace(setup, tableBottom, sample);
    drawTotals(canvas, setup, sale, place);
    canvas.setPageSize(QSizeF(setup.pageWidth, drawFooter(canvas, setup, place)));
}

} // namespace

int receiptCharCount(int1 stored)
{
    return stored < 9 ? 10 : stored;
}

int1 storedCharCount(int entry)
{
    return int1(std::clamp(entry, kSampleLeastCharCount, 127));
}

std::vector<std::string_view> memoLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end;
        if (start < text.size())
            start += text.compare(start, 2, "\r\n") == 0 ? 2 : 1;
    }
    return lines;
}

void layOutRollReceipt(PrintCanvas& canvas, const POSReceiptSetup& setup, const RollReceiptSale& sale)
{
    layOut(canvas, setup, sale, receiptCharCount(setup.charCount), false);
}

void layOutRollReceiptSample(PrintCanvas& canvas, const POSReceiptSetup& setup)
{
    RollReceiptSale sample;
    sample.saleNumber = "123456";
    sample.dateText = "20/12/2002 13:59";
    sample.totalAmount = "4000.00";
    sample.receive = "5000.00";
    sample.change = "1000.00";
    sample.payMethod = toBig5(u"現金").bytes;
    sample.employee = "Zorvo";
    sample.customer = "ZORVO";
    sample.lines.push_back({"0001", "123456789012345678901234567890", "1", "4000"});
    layOut(canvas, setup, sample, std::max(receiptCharCount(setup.charCount), kSampleLeastCharCount), true);
}

PrintStatus printRollReceipt(const PrintCanvas& canvas, const POSReceiptSetup& setup)
{
    return printToPrinter(canvas, printerNameAtIndex(setup.printer));
}

int automaticReceiptCopies(const Setting& setting)
{
    return setting.printReceipt ? std::max<int>(setting.printCount, 1) : 0;
}

namespace {

void storeDesignedFont(dbArray<int1>& field, int pixels, bool bold)
{
    const bool stored = storeLogFont(field, designedFont(pixels, bold));
    dbAssert(stored); // the designed face is Big5
}

} // namespace

POSReceiptSetup defaultPOSReceiptSetup()
{
    // The record's texts point here, so they live for the whole run.
    static const std::string chinese = toBig5(u"Zorvo科技公司").bytes;
    static const std::string english = toBig5(u"Zorvo Technology Company").bytes;
    static const std::string title = toBig5(u"收據").bytes;
    static const std::string foot = toBig5(u"       歡迎再次光臨\r\n** THANK YOU - COME AGAIN **").bytes;
    POSReceiptSetup setup;
    setup.chinese = chinese.c_str();
    setup.chineseTop = 1;
    setup.chineseLeft = 17;
    setup.chineseColor = kWindowsColourWindowText;
    storeDesignedFont(setup.chineseFont, 19, true);
    setup.english = english.c_str();
    setup.englishTop = 7;
    setup.englishLeft = 7;
    setup.englishColor = kWindowsColourWindowText;
    storeDesignedFont(setup.englishFont, 16, true);
    setup.title = title.c_str();
    setup.titleTop = 13;
    setup.titleLeft = 27;
    setup.titleColor = kWindowsColourWindowText;
    storeDesignedFont(setup.titleFont, 24, true);
    setup.foot = foot.c_str();
    setup.footLeft = 13;
    setup.footColor = kWindowsColourWindowText;
    storeDesignedFont(setup.footFont, 11, false);
    setup.pageWidth = 70;
    setup.tableTop = 33;
    setup.tableLeft = 2;
    setup.tableHeight = 15;
    setup.idWidth = 50;
    setup.productWidth = 100;
    setup.quantityWidth = 40;
    setup.priceWidth = 60;
    setup.tableColor = kWindowsColourWindowText;
    storeDesignedFont(setup.tableFont, 11, false);
    setup.charCount = 16;
    setup.printer = currentPrinterIndex();
    setup.printLine = true;
    return setup;
}
