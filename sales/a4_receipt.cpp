/*
 * Draws one A4 receipt page, or the setup screen's sample of it, onto a PrintCanvas using a
 * ReceiptSetup's positions, fonts and switches. Both layouts clear the page and draw the logo,
 * address and footer through drawHeaderAndFooter. They then print the item table through
 * PageTable, which feeds printGrid the captions and either a page grid's lines or fixed sample
 * lines, and write the customer, date and number lines above it. Table printing returns the last
 * row's bottom times 100. layOutA4Receipt passes that back so drawA4Totals can place the totals,
 * payment, employee and remark lines, while the sample draws its fixed totals itself.
 */
#include "sales/a4_receipt.h"

#include "platform/big5.h"
#include "platform/font.h"
#include "platform/grid_contents.h"
#include "platform/grid_print.h"
#include "platform/print_canvas.h"
#include "sales/receipt_header.h"
#include "shop/stored_font.h"

#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace {

constexpr double kLineStep = kHeaderLineStep; // mm between address, footer and remark lines
constexpr double kTotalsStep = 5;             // mm between the lines of the totals block
constexpr double kAboveTable = 8;             // mm from the number line down to the table
// Point size of the customer, date and number lines and of the totals block.
constexpr int kAboveTablePoints = 12;

LogFont designedFont(const QString& face, int pixels)
{
    LogFont font;
    // A negative height asks for the character height in pixels, as in a Windows logical font.
    font.height = -pixels;
    font.faceName = face;
    return font;
}

QFont tableFontOf(const ReceiptSetup& setup)
{
    // Arial at 13 pixels with the ANSI character set is the fallback handed to storedFont.
    LogFont fallback = designedFont(QStringLiteral("Arial"), 13);
    fallback.charSet = kCharSetAnsi;
    return storedFont(setup.tableFont, fallback);
}

QStringList memoLines(const char* big5)
{
    const QString text = fromBig5(big5);
    // An empty text gives no lines rather than the one empty line that split would return.
    if (text.isEmpty())
        return {};
    // CRLF comes first in the alternation so a Windows line break counts once: "a\r\nb" gives two
    // lines, not three.
    return text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

// A text whose right end is at x 190; the width's fraction dropped, as the layout was designed.
void textEndingAt190(PrintCanvas& canvas, double y, const QString& text)
{
    canvas.textOut(kA4ValueRight - std::floor(canvas.textWidth(text)), y, text);
}

// The item table as the page prints it: `row` + 1 rows, the lines from the page grid's columns 1 to 7.
class PageTable : public GridContents
{
public:
    PageTable(const A4ReceiptTable& table, const GridContents* lines, int rows, int rowHeight, QFont font)
        : m_table(table), m_lines(lines), m_rows(rows), m_rowHeight(rowHeight), m_font(std::move(font))
    {}
    int colCount() const override { return kA4TableColumns; }
    // One caption row sits above the setup's row count; with 0 rows the caption row is also the
    // last row.
    int rowCount() const override { return m_rows + 1; }
    QString cell(int col, int row) const override
    {
        if (row == 0)
            return m_table.captions.value(col);
        // Sample lines take precedence over the page grid; rows past the sample print empty.
        if (!m_sample.empty())
            return row <= int(m_sample.size()) ? m_sample[std::size_t(row - 1)].value(col) : QString();
        // The page grid's column 0 is skipped, so table column c shows grid column c + 1; rows the
        // grid lacks print empty.
        return m_lines && row < m_lines->rowCount() ? m_lines->cell(col + 1, row) : QString();
    }
    // widths must hold at least kA4TableColumns entries, since the index is not checked.
    int colWidth(int col) const override { return m_table.widths[std::size_t(col)]; }
    Qt::Alignment colAlignment(int col) const override { return col <= 2 ? Qt::AlignLeft : Qt::AlignRight; }
    int rowHeight() const override { return m_rowHeight; }
    QFont cellFont() const override { return m_font; }

    std::vector<QStringList> m_sample; // the setup screen's sample lines, in place of a page grid

private:
    const A4ReceiptTable& m_table;
    const GridContents* m_lines;
    int m_rows;
    int m_rowHeight;
    QFont m_font;
};

// Each cell with the setup's rules: none, a full grid (Chinese), or a framed caption row with a rule under it
// (English). Records the last row's bottom.
void drawTableCell(PrintCanvas& canvas, const PrintedCell& cell, const ReceiptSetup& setup, int lastRow, int& bottom)
{
    // Solid black at the canvas's current pen width, reused for the rules after the text.
    const QPen solid(Qt::black, canvas.pen().widthF(), Qt::SolidLine);
    // The pen in force for textBox: none without borders, white for English body cells, and solid
    // otherwise.
    if (!setup.printBorder)
        canvas.setPen(Qt::NoPen);
    else if (setup.englishVersion && cell.row != 0)
        canvas.setPen(QPen(Qt::white, solid.widthF()));
    else
        canvas.setPen(solid);
    PrintedCell aligned = cell;
    // Replaces the grid's alignment: the first three columns left, the rest right, all vertically
    // centred.
    aligned.alignment = (cell.col <= 2 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    canvas.textBox(aligned.box, aligned.text, aligned.alignment);
    canvas.setPen(solid);
    const QRectF& box = cell.box;
    // Chinese borders give the caption row a top and bottom rule, the last row a bottom rule, and
    // every cell both sides. Columns are ruled, but body rows are not separated from one another.
    if (setup.printBorder && !setup.englishVersion) {
        if (cell.row == 0)
            canvas.line(box.topLeft(), box.topRight());
        if (cell.row == 0 || cell.row == lastRow)
            canvas.line(box.bottomLeft(), box.bottomRight());
        canvas.line(box.topLeft(), box.bottomLeft());
        canvas.line(box.topRight(), box.bottomRight());
    } else if (setup.printBorder && cell.row == 1) {
        canvas.line(box.topLeft(), box.topRight());
    }
    // Recorded whether or not any border prints; each cell of the last row writes it, and the last
    // one drawn wins.
    if (cell.row == lastRow)
        bottom = int(std::lround((box.top() + box.height()) * 100));
}

// Logo, names, address, footer with its remark heading, and title: what a receipt and the sample share.
void drawHeaderAndFooter(PrintCanvas& canvas, const ReceiptSetup& setup, const QImage& logo,
                         const QString& remarkHeading, const QString& titleMark)
{
    canvas.setPageSize(QSizeF(setup.pageWidth, setup.pageHeight));
    // Cleared after the page size is set, so the canvas starts empty for each layout.
    canvas.clear();
    if (!logo.isNull())
        canvas.picture(QPointF(setup.imageLeft, setup.imageTop), logo, 0.5);
    QStringList foot = memoLines(setup.foot);
    // The remark heading becomes the footer's last line; drawA4Totals writes the remark below it.
    if (setup.printRemark)
        foot << remarkHeading;
    drawReceiptHeader(canvas, setup, titleMark,
                      {{&setup.addressFont, setup.addressColor, double(setup.addressLeft), double(setup.addressTop),
                        memoLines(setup.address)},
                       {&setup.footFont, setup.footColor, double(setup.footLeft), double(setup.footTop), foot}});
}

int printTable(PrintCanvas& canvas, const ReceiptSetup& setup, const PageTable& table)
{
    int bottom = 0;
    const int lastRow = table.rowCount() - 1;
    GridPrintOptions options;
    // Setup positions are millimetres; the grid is placed in screen-dpi units, so one inch
    // (kMillimetresPerInch mm) becomes kScreenDpi units.
    options.x = setup.tableLeft * PrintCanvas::kScreenDpi / PrintCanvas::kMillimetresPerInch;
    options.y = setup.tableTop * PrintCanvas::kScreenDpi / PrintCanvas::kMillimetresPerInch;
    // The whole table prints on this page whatever its row count.
    options.breakPages = false;
    options.drawCell = [&](PrintCanvas& on, const PrintedCell& cell) {
        drawTableCell(on, cell, setup, lastRow, bottom);
    };
    // The table's colour applies to every cell's text.
    canvas.setTextColour(colourFromWindows(setup.tableColor));
    printGrid(canvas, table, options);
    return bottom;
}

// The customer, date and number lines above the table.
void drawAboveTable(PrintCanvas& canvas, const ReceiptSetup& setup, const QString& customerLine,
                    const QString& dateLine, const QString& numberLine)
{
    // Example: a table top of 60 puts the customer and number lines at 52 and the date line at 47.
    const double y0 = setup.tableTop - kAboveTable;
    useFont(canvas, plainFont(tableFontOf(setup), kAboveTablePoints), setup.tableColor);
    // An empty customer line is skipped; the receipt passes an empty one when the customer is
    // blank.
    if (!customerLine.isEmpty())
        canvas.textOut(setup.tableLeft, y0, customerLine);
    textEndingAt190(canvas, y0 - 5, dateLine);
    textEndingAt190(canvas, y0, numberLine);
}

// One totals line: the caption at x, the value ending at 190.
void totalLine(PrintCanvas& canvas, double x, double y, const QString& caption, const QString& value)
{
    canvas.textOut(x, y, caption);
    textEndingAt190(canvas, y, value);
}

// A totals caption in both languages, each with its left edge; the English captions start further
// left, from 150 to 158.
struct Caption
{
    const char16_t* chinese;
    double chineseX;
    const char16_t* english;
    double englishX;
};
constexpr Caption kTotal{u"總額:", 160, u"TOTAL:", 158};
constexpr Caption kDiscount{u"折扣:", 160, u"DISCOUNT:", 150};
constexpr Caption kReceive{u"收取:", 160, u"RECEIVE:", 154};
constexpr Caption kChange{u"找贖:", 160, u"CHANGE:", 154};

void totalLine(PrintCanvas& canvas, const ReceiptSetup& setup, const Caption& caption, double y, const QString& value)
{
    const bool english = setup.englishVersion;
    totalLine(canvas, english ? caption.englishX : caption.chineseX, y,
              QString::fromUtf16(english ? caption.english : caption.chinese), value);
}

int rowsOf(const ReceiptSetup& setup)
{
    // A negative row count in the setup prints no body rows.
    return std::max(0, int(setup.row));
}

} // namespace

QStringList a4TableCaptions(bool english)
{
    if (english)
        return {QStringLiteral("ITEM"),    QStringLiteral("PRODUCT NAME"), QStringLiteral("UNIT"),
                QStringLiteral("QTY"),     QStringLiteral("UNIT PRICE"),   QStringLiteral("AMOUNT"),
                QStringLiteral("DISCOUNT")};
    return {QStringLiteral("貨號"), QStringLiteral("貨品名稱"), QStringLiteral("單位"),  QStringLiteral("數量"),
            QStringLiteral("單價"), QStringLiteral("總金額"),   QStringLiteral("折實價")};
}

QString a4PageMark(bool english, int page, int pages)
{
    // Example: English page 2 of 3 gives " (PAGE: 2/3)".
    return (english ? QStringLiteral(" (PAGE: ") : QStringLiteral(" (頁: ")) +
           QStringLiteral("%1/%2)").arg(page).arg(pages);
}

int layOutA4Receipt(PrintCanvas& canvas, const ReceiptSetup& setup, const A4ReceiptTable& table, const QImage& logo,
                    const GridContents& lines, const A4ReceiptPage& page)
{
    const bool english = setup.englishVersion;
    // Appended to the title through drawHeaderAndFooter; a sale that is not voided gets no mark.
    const QString voidMark =
        page.voided ? (english ? QStringLiteral(" (VOID)") : QStringLiteral(" (已取消)")) : QString();
    drawHeaderAndFooter(canvas, setup, logo,
                        english ? QStringLiteral(" *** REMARK ***") : QStringLiteral(" *** 備註 ***"), voidMark);
    const PageTable pageTable(table, &lines, rowsOf(setup), setup.tableHeight, tableFontOf(setup));
    // The table is printed before the lines above it, which then switch the canvas to their own
    // font.
    const int bottom = printTable(canvas, setup, pageTable);
    // A customer of only spaces drops the whole customer line, caption included.
    const QString customer = page.customer.trimmed().isEmpty()
                                 ? QString()
                                 : (english ? QStringLiteral("CUSTOMER: ") : QStringLiteral("客戶: ")) + page.customer;
    drawAboveTable(canvas, setup, customer, (english ? QStringLiteral("DATE: ") : QStringLiteral("日期: ")) + page.date,
                   (english ? QStringLiteral("NO: ") : QStringLiteral("銷售編號: ")) + page.number);
    // Pass this to drawA4Totals as tableBottom.
    return bottom;
}

void drawA4Totals(PrintCanvas& canvas, const ReceiptSetup& setup, int tableBottom, const A4ReceiptTotals& totals)
{
    const bool english = setup.englishVersion;
    const QFont table = tableFontOf(setup);
    canvas.setFont(plainFont(table, kAboveTablePoints, true));
    // Divided by 100 and floored, then moved one step down: a bottom of 12345 puts the first
    // totals line at 128.
    double y = std::floor(tableBottom / 100.0);
    y += kTotalsStep;
    // The amounts are compared as texts. When they differ, TOTAL shows the original amount and
    // DISCOUNT shows the discounted total.
    if (totals.totalAmount == totals.orgAmount) {
        totalLine(canvas, setup, kTotal, y, totals.totalAmount);
    } else {
        totalLine(canvas, setup, kTotal, y, totals.orgAmount);
        y += kTotalsStep;
        totalLine(canvas, setup, kDiscount, y, totals.totalAmount);
    }
    y += kTotalsStep;
    totalLine(canvas, setup, kReceive, y, totals.receive);
    y += kTotalsStep;
    // Only the exact text "0" hides the change line; "0.00" still prints.
    if (totals.change != QStringLiteral("0"))
        totalLine(canvas, setup, kChange, y, totals.change);
    canvas.setFont(plainFont(table, kAboveTablePoints));
    // Climbs back up beside the totals. With no discount, the first of the payment and employee
    // lines shares the TOTAL line's y; with a discount, it shares the DISCOUNT line's y.
    y -= 2 * kTotalsStep;
    if (setup.printMethod) {
        canvas.textOut(100, y,
                       (english ? QStringLiteral("PAYMENT: ") : QStringLiteral("付款方式: ")) + totals.payMethod);
        y += kTotalsStep;
    }
    if (setup.printEmployee)
        canvas.textOut(100, y, (english ? QStringLiteral("EMP: ") : QStringLiteral("員工: ")) + totals.employee);
    // Remark lines need both the remark switch and a placed footer (footTop above 0), matching the
    // heading drawn by drawHeaderAndFooter.
    if (setup.printRemark && setup.footTop > 0) {
        useFont(canvas, receiptFont(setup.footFont), setup.footColor);
        const int footLines = int(memoLines(setup.foot).size());
        const QStringList remark = totals.remark.isEmpty()
                                       ? QStringList()
                                       : totals.remark.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        for (int j = 0; j < remark.size(); ++j)
            canvas.textOut(setup.footLeft, setup.footTop + kLineStep * (footLines + j + 1), remark[j]);
    }
}

int layOutA4Sample(PrintCanvas& canvas, const ReceiptSetup& setup, const A4ReceiptTable& table, const QImage& logo)
{
    const bool english = setup.englishVersion;
    // The sample's heading stands where a receipt's remark heading goes, and the sample has no
    // void mark.
    drawHeaderAndFooter(canvas, setup, logo, QStringLiteral(" *** 之後會列印銷售備註 ***"), QString());
    PageTable sample(table, nullptr, rowsOf(setup), setup.tableHeight, tableFontOf(setup));
    // Sample lines need at least three body rows; otherwise one empty sample entry keeps every
    // body row blank.
    if (rowsOf(setup) >= 3)
        sample.m_sample = {
            {QStringLiteral("0001"), QStringLiteral("有機綠茶禮盒"), QStringLiteral("套"), QStringLiteral("2"),
             QStringLiteral("500"), QStringLiteral("1000"), QStringLiteral("1000")},
            {QStringLiteral("0001"), QStringLiteral("手工茶具六件裝"), QStringLiteral("套"), QStringLiteral("3"),
             QStringLiteral("99999.99"), QStringLiteral("99999.99"), QStringLiteral("99999.99")},
        };
    else
        sample.m_sample = {QStringList()}; // empty rows, not a page grid
    const int bottom = printTable(canvas, setup, sample);
    drawAboveTable(canvas, setup,
                   (english ? QStringLiteral("CUSTOMER: ") : QStringLiteral("客戶: ")) + QStringLiteral("ZORVO"),
                   (english ? QStringLiteral("Date: ") : QStringLiteral("日期: ")) + QStringLiteral("20/12/2002 13:59"),
                   (english ? QStringLiteral("NO: ") : QStringLiteral("銷售編號: ")) + QStringLiteral("123456"));

    const QFont font = tableFontOf(setup);
    canvas.setFont(plainFont(font, kAboveTablePoints, true));
    // Unlike a receipt, the sample always shows all four totals lines.
    double y = std::floor(bottom / 100.0) + kTotalsStep;
    totalLine(canvas, setup, kTotal, y, QStringLiteral("4000.00"));
    totalLine(canvas, setup, kDiscount, y += kTotalsStep, QStringLiteral("4000.00"));
    totalLine(canvas, setup, kReceive, y += kTotalsStep, QStringLiteral("5000.00"));
    totalLine(canvas, setup, kChange, y += kTotalsStep, QStringLiteral("1000.00"));
    canvas.setFont(plainFont(font, kAboveTablePoints));
    y -= 2 * kTotalsStep;
    // The sample's payment, employee and customer lines start at 100 in English and 110 in
    // Chinese, where a receipt uses 100 for both.
    const double x = english ? 100 : 110;
    if (setup.printMethod) {
        canvas.textOut(x, y, english ? QStringLiteral("PAYMENT: CASH") : QStringLiteral("付款方式: 現金"));
        y += kTotalsStep;
    }
    if (setup.printEmployee) {
        canvas.textOut(x, y, english ? QStringLiteral("EMPLOYEE: ZORVO") : QStringLiteral("員工: Zorvo"));
        y += kTotalsStep;
    }
    // The sample adds a customer line under them, which a receipt's totals block does not print.
    canvas.textOut(x, y,
                   (english ? QStringLiteral("CUSTOMER: ") : QStringLiteral("客戶: ")) + QStringLiteral("陳大文"));
    return bottom;
}
