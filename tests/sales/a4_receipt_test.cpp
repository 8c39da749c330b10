/*
 * Checks the A4 receipt layout by drawing it onto a PrintCanvas and reading back the operations
 * recorded on its first page. fillLines builds an eight-column sale grid. layOut passes that grid
 * to layOutA4Receipt with the Chinese-caption table and a null image, and keeps the returned
 * bottom. drawA4Totals is then called with that bottom, so each totals check needs a layout to
 * have run first. Positions are read in millimetres, while the returned bottom is in hundredths of
 * a millimetre: a bottom of 10821 puts the totals at floor(108.21) + 5 = 113.
 */
#include "platform/grid.h"
#include "platform/print_canvas.h"
#include "sales/a4_receipt.h"
#include "sales/receipt_defaults.h"
#include "support/qt_print.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// 20 pixels at 96 dpi in millimetres: 20 × 25.4 / 96 ≈ 5.2917 mm per table row.
constexpr double kRowMm = 20 * 25.4 / 96; // the designed row height

// A page grid laid out like the sale screen's lines: 8 columns, lines rows.
void fillLines(StringGrid& grid, int lines)
{
    grid.setColCount(8);
    for (int line = 1; line <= lines; ++line)
        grid.addRow({QString(), QStringLiteral("A%1").arg(line), QStringLiteral("貨品%1").arg(line),
                     QStringLiteral("個"), QStringLiteral("1"), QStringLiteral("10.00"), QStringLiteral("10.00"),
                     QStringLiteral("9.00")});
}

// Only text and text-box operations on page 0 are searched, and the text must match exactly. The
// first match is returned, or null when there is none.
const CanvasOperation* findText(const PrintCanvas& canvas, const QString& text)
{
    for (const CanvasOperation& op : canvas.page(0).operations)
        if ((op.kind == CanvasOperationKind::text || op.kind == CanvasOperationKind::textBox) && op.text == text)
            return &op;
    return nullptr;
}

// Unlike findText, this accepts any operation kind and only needs a matching prefix. It is used to
// prove that no line with that start exists.
bool startsWithText(const PrintCanvas& canvas, const QString& start)
{
    for (const CanvasOperation& op : canvas.page(0).operations)
        if (op.text.startsWith(start))
            return true;
    return false;
}

// Each comparison adds 1 when the kinds match and 0 otherwise.
int countOf(const PrintCanvas& canvas, CanvasOperationKind kind)
{
    int n = 0;
    for (const CanvasOperation& op : canvas.page(0).operations)
        n += op.kind == kind;
    return n;
}

// Every test uses a4TableCaptions(false) for its captions, even when the setup's englishVersion is
// on.
A4ReceiptTable chineseTable()
{
    A4ReceiptTable table;
    table.captions = a4TableCaptions(false);
    return table;
}

struct Layout
{
    PrintCanvas canvas;
    int bottom = 0;
};

// The default page gives a customer, a date text, a sale number and not-voided. Tests pass their
// own page to vary these.
Layout layOut(const ReceiptSetup& setup, int lines,
              A4ReceiptPage page = {QStringLiteral("王小明"), QStringLiteral("2026/03/05 13:59"),
                                    QStringLiteral("1234"), false})
{
    StringGrid grid;
    fillLines(grid, lines);
    Layout layout;
    // The null QImage means no picture is drawn. The return value is the table's bottom edge in
    // hundredths of a millimetre.
    layout.bottom = layOutA4Receipt(layout.canvas, setup, chineseTable(), QImage(), grid, page);
    return layout;
}

TEST(A4ReceiptTest, ThreeLinesOnATenRowTable)
{
    const ReceiptSetup setup = defaultReceiptSetup();
    Layout layout = layOut(setup, 3);
    // With the default setup the page measures 210 × 145.
    EXPECT_EQ(layout.canvas.page(0).size, QSizeF(210, 145));
    // Caption row plus ten rows from 50 mm; their cells hold the three lines, then empty texts.
    EXPECT_EQ(layout.bottom, int(std::lround((50 + 11 * kRowMm) * 100)));
    ASSERT_NE(findText(layout.canvas, QStringLiteral("貨品3")), nullptr);
    EXPECT_EQ(findText(layout.canvas, QStringLiteral("貨品4")), nullptr);
    const CanvasOperation* third = findText(layout.canvas, QStringLiteral("A3"));
    ASSERT_NE(third, nullptr);
    EXPECT_NEAR(third->position.y(), 50 + 3 * kRowMm, 1e-9);
    EXPECT_NEAR(third->position.x(), 10, 1e-9);
    // Amounts are right-aligned and the unit text is left-aligned, both centred vertically.
    EXPECT_EQ(findText(layout.canvas, QStringLiteral("9.00"))->alignment, Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(findText(layout.canvas, QStringLiteral("個"))->alignment, Qt::AlignLeft | Qt::AlignVCenter);

    // The totals begin 5 mm below the tenth row.
    A4ReceiptTotals totals{QStringLiteral("30.00"),
                           QStringLiteral("27.00"),
                           QStringLiteral("50.00"),
                           QStringLiteral("23.00"),
                           QStringLiteral("現金"),
                           QStringLiteral("陳大文"),
                           QString()};
    drawA4Totals(layout.canvas, setup, layout.bottom, totals);
    // floor(10821 / 100) + 5 = 113, the first totals line. Each later line is 5 mm lower.
    const double y = std::floor(layout.bottom / 100.0) + 5;
    EXPECT_DOUBLE_EQ(findText(layout.canvas, QStringLiteral("總額:"))->position.y(), y);
    EXPECT_DOUBLE_EQ(findText(layout.canvas, QStringLiteral("折扣:"))->position.y(), y + 5);
    // The change line is at y + 15, not y + 10, because the paid line takes the slot in between.
    EXPECT_DOUBLE_EQ(findText(layout.canvas, QStringLiteral("找贖:"))->position.y(), y + 15);
    const CanvasOperation* pay = findText(layout.canvas, QStringLiteral("付款方式: 現金"));
    ASSERT_NE(pay, nullptr);
    EXPECT_EQ(pay->position, QPointF(100, y + 5)); // on the second totals line
    // The staff text sits in the right-hand column on the third totals line.
    EXPECT_EQ(findText(layout.canvas, QStringLiteral("員工: 陳大文"))->position, QPointF(100, y + 10));
}

TEST(A4ReceiptTest, HeaderTextsFollowTheirSettings)
{
    // A chineseTop of 0 stands for switching the Chinese company heading off. english switches the
    // void suffix to its English word.
    struct Case
    {
        const char* name;
        int chineseTop;
        bool english;
        bool voided;
        const char16_t* title;
    };
    // The title's void suffix follows englishVersion, while the English company name is expected
    // in every case.
    const Case cases[] = {
        {"all", 10, false, false, u"收據"},
        {"no chinese", 0, false, false, u"收據"},
        {"voided", 10, false, true, u"收據 (已取消)"},
        {"voided english", 10, true, true, u"收據 (VOID)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiptSetup setup = defaultReceiptSetup();
        setup.chineseTop = int2(c.chineseTop);
        setup.englishVersion = c.english;
        const Layout layout =
            layOut(setup, 1, {QStringLiteral("王小明"), QStringLiteral("d"), QStringLiteral("1"), c.voided});
        // The Chinese heading appears exactly when chineseTop is positive.
        EXPECT_EQ(findText(layout.canvas, QStringLiteral("Zorvo科技公司")) != nullptr, c.chineseTop > 0);
        EXPECT_NE(findText(layout.canvas, QString::fromUtf16(c.title)), nullptr);
        EXPECT_NE(findText(layout.canvas, QStringLiteral("Zorvo Technology Company")), nullptr);
    }
}

TEST(A4ReceiptTest, LinesAboveTheTableEndAt190)
{
    // The second customer is only spaces. It trims to empty, so no customer line may be drawn for
    // it.
    for (const QString& customer : {QStringLiteral("王小明"), QStringLiteral("  ")}) {
        SCOPED_TRACE(customer.toStdString());
        const Layout layout = layOut(defaultReceiptSetup(), 1,
                                     {customer, QStringLiteral("2026/03/05 13:59"), QStringLiteral("1234"), false});
        const CanvasOperation* customerLine = findText(layout.canvas, QStringLiteral("客戶: 王小明"));
        EXPECT_EQ(customerLine != nullptr, !customer.trimmed().isEmpty());
        if (customerLine) {
            // The customer line shares y 42 with the sale number on the right.
            EXPECT_EQ(customerLine->position, QPointF(10, 42));
        }
        // With a blank customer, not even the prefix may appear.
        EXPECT_FALSE(startsWithText(layout.canvas, QStringLiteral("客戶: ")) && customer.trimmed().isEmpty());
        for (const auto& [text, y] : {std::pair{QStringLiteral("日期: 2026/03/05 13:59"), 37.0},
                                      std::pair{QStringLiteral("銷售編號: 1234"), 42.0}}) {
            const CanvasOperation* op = findText(layout.canvas, text);
            ASSERT_NE(op, nullptr);
            PrintCanvas measure;
            measure.setFont(op->font);
            // Right-aligned texts end at 190: x = 190 − floor(width) in the text's own font. For
            // example, a width of 45.6 gives x = 145.
            EXPECT_DOUBLE_EQ(op->position.x(), 190 - std::floor(measure.textWidth(text)));
            EXPECT_DOUBLE_EQ(op->position.y(), y);
            EXPECT_EQ(op->font.pointSize(), 12);
        }
    }
}

TEST(A4ReceiptTest, RemarkContinuesTheFooter)
{
    // Changes to printRemark later reuse the same setup.
    ReceiptSetup setup = defaultReceiptSetup(); // four footer lines at 120
    Layout layout = layOut(setup, 1);
    // 120 + 4 × 4 mm = 136: the remark heading takes the next 4 mm step after the four footer
    // lines.
    EXPECT_EQ(findText(layout.canvas, QStringLiteral(" *** 備註 ***"))->position, QPointF(10, 136));
    drawA4Totals(layout.canvas, setup, layout.bottom,
                 {QStringLiteral("9.00"), QStringLiteral("9.00"), QStringLiteral("9.00"), QStringLiteral("0"),
                  QStringLiteral("現金"), QStringLiteral("陳大文"), QStringLiteral("送貨上門\n下午三時")});
    // The remark is split at the newline, and each part continues the footer's 4 mm steps from
    // 136.
    EXPECT_EQ(findText(layout.canvas, QStringLiteral("送貨上門"))->position, QPointF(10, 140));
    EXPECT_EQ(findText(layout.canvas, QStringLiteral("下午三時"))->position, QPointF(10, 144));
    EXPECT_EQ(findText(layout.canvas, QStringLiteral("找贖:")), nullptr); // no change, no line
    EXPECT_EQ(findText(layout.canvas, QStringLiteral("折扣:")), nullptr); // equal amounts, one total line

    // With printRemark off, the heading is dropped entirely.
    setup.printRemark = false;
    layout = layOut(setup, 1);
    EXPECT_EQ(findText(layout.canvas, QStringLiteral(" *** 備註 ***")), nullptr);
}

TEST(A4ReceiptTest, ThreeBorderStyles)
{
    struct Case
    {
        const char* name;
        bool border;
        bool english;
        int lines; // rules drawn for a one-row table of seven columns
    };
    // Chinese grid: every cell's left and right (2 × 7 × 2 rows), the caption row's top and bottom, the last row's
    // bottom (7 each). English: one rule over the first data row's seven cells.
    const Case cases[] = {{"none", false, false, 0}, {"chinese", true, false, 28 + 21}, {"english", true, true, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiptSetup setup = defaultReceiptSetup();
        // row = 1 sizes the table to one data row, which keeps the rule counts small.
        setup.row = 1;
        setup.printBorder = c.border;
        setup.englishVersion = c.english;
        const Layout layout = layOut(setup, 1);
        EXPECT_EQ(countOf(layout.canvas, CanvasOperationKind::line), c.lines);
        for (const CanvasOperation& op : layout.canvas.page(0).operations) {
            if (op.kind != CanvasOperationKind::textBox)
                continue;
            // The caption row is the only one whose cells start at y 50.
            const bool caption = std::abs(op.position.y() - 50) < 1e-9;
            // A cell counts as outlined only when its pen is visible and black.
            const bool outlined = op.pen.style() != Qt::NoPen && op.pen.color() == QColor(Qt::black);
            // Without borders no outline; Chinese outlines every cell; English only the caption row.
            EXPECT_EQ(outlined, c.border && (!c.english || caption)) << op.text.toStdString();
        }
    }
}

TEST(A4ReceiptTest, SamplePageHasItsOwnTexts)
{
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english);
        ReceiptSetup setup = defaultReceiptSetup();
        setup.englishVersion = english;
        PrintCanvas canvas;
        A4ReceiptTable table = chineseTable();
        // The sample fills in its own texts, so no grid or page is passed.
        const int bottom = layOutA4Sample(canvas, setup, table, QImage());
        EXPECT_NE(findText(canvas, QStringLiteral("99999.99")), nullptr);
        EXPECT_NE(findText(canvas, english ? QStringLiteral("Date: 20/12/2002 13:59")
                                           : QStringLiteral("日期: 20/12/2002 13:59")),
                  nullptr);
        EXPECT_NE(findText(canvas, QStringLiteral(" *** 之後會列印銷售備註 ***")), nullptr);
        const double y = std::floor(bottom / 100.0) + 5;
        const CanvasOperation* pay =
            findText(canvas, english ? QStringLiteral("PAYMENT: CASH") : QStringLiteral("付款方式: 現金"));
        ASSERT_NE(pay, nullptr);
        // In the sample, the payment text moves to x 110 in Chinese but stays at 100 in English. A
        // real Chinese receipt puts it at 100.
        EXPECT_EQ(pay->position, QPointF(english ? 100 : 110, y + 5));
        EXPECT_NE(findText(canvas, english ? QStringLiteral("CHANGE:") : QStringLiteral("找贖:")), nullptr);
    }
}

TEST(A4ReceiptTest, PageMarks)
{
    // The mark starts with a space and its words follow the language flag: it is the page number
    // out of the page count.
    EXPECT_EQ(a4PageMark(false, 1, 3), QStringLiteral(" (頁: 1/3)"));
    EXPECT_EQ(a4PageMark(true, 3, 3), QStringLiteral(" (PAGE: 3/3)"));
}

} // namespace
