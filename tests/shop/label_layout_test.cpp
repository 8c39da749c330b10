/*
 * Tests how label sheets are laid out on a PrintCanvas, which records each page's operations so
 * their kind, text, position and size can be checked. Each test builds a sheet from designedSheet
 * and starts a LabelCounter from it with startCounter. It then passes both to layOutLabels with a
 * page count. The counter is a named variable that layOutLabels moves on as codes are printed. The
 * returned LabelLayout says why layout stopped, with a message for the screen, what a typed
 * barcode text became and the first label as a bitmap. checkLabels works the codes out without a
 * canvas and calls back before each page.
 */
#include "designed_labels.h"
#include "platform/print_canvas.h"
#include "shop/label_layout.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// The designed sheet (designedLabels) with line 1 "Shop" at the cell's corner and lines 2 and 3 left out, the
// prefix "A" without numbering.
LabelSheet designedSheet()
{
    // A negative distance leaves a line out, so lines two and three are given but never drawn.
    // codesOf depends on "Shop" then being the only text besides the codes.
    LabelSheet sheet;
    sheet.setting = designedLabels();
    sheet.setting.string2H = -1;
    sheet.setting.string3V = -1;
    sheet.prefix = QStringLiteral("A");
    sheet.lines = {QStringLiteral("Shop"), QStringLiteral("two"), QStringLiteral("three")};
    return sheet;
}

// The pointers point into the canvas's page, so they are usable only while that canvas lives and
// is not drawn on again.
std::vector<const CanvasOperation*> operationsOf(const PrintCanvas& canvas, CanvasOperationKind kind, int page = 0)
{
    std::vector<const CanvasOperation*> found;
    for (const CanvasOperation& op : canvas.page(page).operations)
        if (op.kind == kind)
            found.push_back(&op);
    return found;
}

// The codes printed under the bars, in order: the text operations other than the line "Shop".
QStringList codesOf(const PrintCanvas& canvas, int page = 0)
{
    QStringList codes;
    for (const CanvasOperation* op : operationsOf(canvas, CanvasOperationKind::text, page))
        if (op->text != QStringLiteral("Shop"))
            codes << op->text;
    return codes;
}

// Worked corners: the last cell is column 3 of row 10, so x = 10 + 2 × 63.33 = 136.66 and y =
// 15.15 + 9 × 26.70 = 255.45. The 3 × 10 cells give 30 lines "Shop" and 30 codes.
TEST(LabelLayoutTest, TheDesignedSheetHasThirtyCellsEndingAtTheLastCorner)
{
    PrintCanvas canvas;
    LabelSheet sheet = designedSheet();
    LabelCounter counter = startCounter(sheet);
    const LabelLayout layout = layOutLabels(canvas, sheet, counter, 1, false);
    ASSERT_EQ(layout.stop, LabelStop::none);

    std::vector<QPointF> corners;
    for (const CanvasOperation* op : operationsOf(canvas, CanvasOperationKind::text))
        if (op->text == QStringLiteral("Shop"))
            corners.push_back(op->position);
    ASSERT_EQ(corners.size(), 30u);
    EXPECT_NEAR(corners.back().x(), 136.66, 1e-9);
    EXPECT_NEAR(corners.back().y(), 255.45, 1e-9);
    EXPECT_EQ(codesOf(canvas).size(), 30);
}

TEST(LabelLayoutTest, ACellStartingBeyondThePageEdgeEndsItsRow)
{
    PrintCanvas canvas;
    LabelSheet sheet = designedSheet();
    // Five columns would start at x = 10, 73.33, 136.66, 199.99 and 263.32. A cell is drawn when
    // it starts inside the 210 mm page, even if it runs past the edge, so four remain.
    sheet.setting.col = 5;
    sheet.setting.row = 2;
    LabelCounter counter = startCounter(sheet);
    ASSERT_EQ(layOutLabels(canvas, sheet, counter, 1, false).stop, LabelStop::none);
    // Only the first row's corners are taken: that row starts at y 15.15, the second at 41.85.
    std::vector<double> xs;
    for (const CanvasOperation* op : operationsOf(canvas, CanvasOperationKind::text))
        if (op->text == QStringLiteral("Shop") && op->position.y() < 20)
            xs.push_back(op->position.x());
    ASSERT_EQ(xs.size(), 4u); // the fourth column starts at 199.99, inside 210; the fifth at 263.32 is skipped
    EXPECT_NEAR(xs[3], 199.99, 1e-9);
    EXPECT_EQ(codesOf(canvas).size(), 8); // and the next row is laid out all the same
}

// Typed or read numbers no page holds never start the loops: a cell of size 0 with 2147483647 columns would never
// leave the page.
TEST(LabelLayoutTest, NumbersNoPageHoldsAreRefusedBeforeAnythingIsLaidOut)
{
    // Each case damages the designed sheet, and only the first refused field is named. The last
    // case refuses the page count instead of a setting.
    const struct
    {
        void (*damage)(LabelSetting&);
        int pages;
        const char* message;
    } cases[] = {
        {[](LabelSetting& s) {
             s.col = 2147483647;
             s.row = 2147483647;
             s.cellHeight = 0;
             s.cellWidth = 0;
         },
         1, "'列'必須在 0 至 50 之間."},
        {[](LabelSetting& s) { s.cellHeight = 0; }, 1, "'單元高度'必須在 1 至 1000 之間."},
        {[](LabelSetting& s) { s.cellWidth = -5; }, 1, "'單元寬度'必須在 1 至 1000 之間."},
        {[](LabelSetting& s) { s.topMargin = std::numeric_limits<double>::quiet_NaN(); }, 1,
         "'上頁緣'必須在 -1000 至 1000 之間."},
        {[](LabelSetting& s) { s.length = 2147483647; }, 1, "'長度'必須在 0 至 40 之間."},
        {[](LabelSetting&) {}, 2147483647, "'列印頁數'必須在 0 至 1000 之間."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        PrintCanvas canvas;
        LabelSheet sheet = designedSheet();
        c.damage(sheet.setting);
        LabelCounter counter = startCounter(sheet);
        const LabelLayout layout = layOutLabels(canvas, sheet, counter, c.pages, true);
        // A refusal stops with beyondPage before the first page gets a single operation.
        EXPECT_EQ(layout.stop, LabelStop::beyondPage);
        EXPECT_EQ(layout.message, QString::fromUtf8(c.message));
        EXPECT_TRUE(canvas.page(0).operations.empty());
    }
}

// The bars start at the left margin plus the horizontal distance, 10 + 5 = 15 mm, and at the top
// margin plus the vertical one, 15.15 + 10 = 25.15 mm. Each is turned into whole label pixels and
// back. 10 mm of bar height becomes 37 pixels.
TEST(LabelLayoutTest, TheBarcodeSitsOnTheLabelPixelGridAndIsItsHeightInPixels)
{
    PrintCanvas canvas;
    LabelSheet sheet = designedSheet();
    sheet.setting.row = 1;
    sheet.setting.col = 1;
    LabelCounter counter = startCounter(sheet);
    ASSERT_EQ(layOutLabels(canvas, sheet, counter, 1, false).stop, LabelStop::none);
    const std::vector<const CanvasOperation*> bars = operationsOf(canvas, CanvasOperationKind::rectangle);
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(millimetresToLabelPixels(10), 37); // 10 mm of bar height
    EXPECT_DOUBLE_EQ(bars[0]->position.x(), labelPixelsToMillimetres(millimetresToLabelPixels(15)));
    EXPECT_DOUBLE_EQ(bars[0]->position.y(), labelPixelsToMillimetres(millimetresToLabelPixels(25.15)));
    EXPECT_DOUBLE_EQ(bars[0]->size.height(), labelPixelsToMillimetres(37));
}

TEST(LabelLayoutTest, NumberingRollsThePrefixOverOrStops)
{
    struct Case
    {
        const char* prefix;
        int length;
        int start;
        int increment;
        QStringList codes;
        LabelStop stop;
    };
    // When the number outgrows its length, the prefix moves on and the number starts again at 1:
    // A999 is followed by B001, and after 1, 41 and 81 comes 121, printed Y01. Z, 9, z or no
    // prefix cannot move on, so layout stops after the codes already drawn. A start wider than the
    // length stops before any code, and a negative number counts its minus sign among the three
    // places.
    const Case cases[] = {
        {"A", 3, 998, 1, {"A998", "A999", "B001", "B002"}, LabelStop::none},
        {"A", 0, 5, 1, {"A", "A", "A", "A"}, LabelStop::none},          // no numbering: the prefix alone
        {"X", 2, 1, 40, {"X01", "X41", "X81", "Y01"}, LabelStop::none}, // 121 outgrows two digits
        {"Z", 1, 8, 1, {"Z8", "Z9"}, LabelStop::cannotRollOver},
        {"9", 1, 9, 1, {"99"}, LabelStop::cannotRollOver},
        {"z", 1, 9, 1, {"z9"}, LabelStop::cannotRollOver},
        {"", 1, 9, 1, {"9"}, LabelStop::cannotRollOver},
        {"中", 1, 9, 1, {}, LabelStop::cannotEncode}, // Code 128 has no such character
        {"A", 2, 100, 1, {}, LabelStop::startTooLong},
        {"A", 3, -12, 1, {"A-12", "A-11"}, LabelStop::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + std::to_string(c.start));
        PrintCanvas canvas;
        LabelSheet sheet = designedSheet();
        sheet.setting.row = 4;
        // One column of four rows gives at most four codes, enough to see a rollover.
        sheet.setting.col = 1;
        sheet.setting.length = c.length;
        sheet.setting.value = c.start;
        sheet.setting.increment = c.increment;
        sheet.prefix = QString::fromUtf8(c.prefix);
        LabelCounter counter = startCounter(sheet);
        const LabelLayout layout = layOutLabels(canvas, sheet, counter, 1, false);
        EXPECT_EQ(layout.stop, c.stop);
        EXPECT_EQ(codesOf(canvas).mid(0, c.codes.size()), c.codes);
        // A message comes with every stop and never without one.
        EXPECT_EQ(layout.message.isEmpty(), c.stop == LabelStop::none);
    }
}

TEST(LabelLayoutTest, EanAndUpcTextsArePaddedOrCutAndGetTheirCheckDigit)
{
    struct Case
    {
        int symbology;
        const char* typed;
        const char* printed;
    };
    // The EAN and UPC symbologies pad the digits on the left with zeros, or cut them to 12, 7 or
    // 11, and then append a computed check digit. Worked for 400638133393: the odd places sum to
    // 4+0+3+1+3+9 = 20 and the even places to 0+6+8+3+3+3 = 23. Then 20 + 3 × 23 = 89 needs 1 to
    // reach 90. Symbology 4 gets a leading zero when the count of digits is odd.
    const Case cases[] = {
        {5, "123", "0000000001236"},
        {5, "400638133393", "4006381333931"},
        {5, "4006381333939", "4006381333931"}, // a 13th digit is replaced by the computed one
        {6, "12345678", "12345670"},
        {6, "1234567", "12345670"},
        {7, "03600029145", "036000291452"},
        {7, "1", "000000000017"},
        {4, "123", "0123"}, // Interleaved 2 of 5 takes an even number of digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PrintCanvas canvas;
        LabelSheet sheet = designedSheet();
        sheet.setting.row = 1;
        sheet.setting.col = 1;
        sheet.setting.codeFormat = std::int16_t(c.symbology);
        sheet.prefix = QString::fromLatin1(c.typed);
        LabelCounter counter = startCounter(sheet);
        const LabelLayout layout = layOutLabels(canvas, sheet, counter, 1, false);
        ASSERT_EQ(layout.stop, LabelStop::none);
        EXPECT_EQ(codesOf(canvas), QStringList{QString::fromLatin1(c.printed)});
        // changedTyped and changedPrinted hold the text before and after the change, so the screen
        // can show both.
        EXPECT_EQ(layout.changedTyped, QString::fromLatin1(c.typed)); // the screen says so before printing
        EXPECT_EQ(layout.changedPrinted, QString::fromLatin1(c.printed));
    }
}

TEST(LabelLayoutTest, AnEanTextWithALetterStopsWithItsSymbologysMessage)
{
    // A letter anywhere in the prefix stops layout with notDigits, and no bar is drawn.
    const std::pair<int, const char*> cases[] = {{5, "EAN13 條碼的首字串必須是數字."},
                                                 {6, "EAN8 條碼的首字串必須是數字."},
                                                 {7, "UPC_A 條碼的首字串必須是數字."}};
    for (const auto& [symbology, message] : cases) {
        PrintCanvas canvas;
        LabelSheet sheet = designedSheet();
        sheet.setting.codeFormat = std::int16_t(symbology);
        sheet.prefix = QStringLiteral("12A");
        LabelCounter counter = startCounter(sheet);
        const LabelLayout layout = layOutLabels(canvas, sheet, counter, 1, false);
        EXPECT_EQ(layout.stop, LabelStop::notDigits);
        EXPECT_EQ(layout.message, QString::fromUtf8(message));
        EXPECT_TRUE(operationsOf(canvas, CanvasOperationKind::rectangle).empty());
    }
}

TEST(LabelLayoutTest, ANegativeDistanceLeavesTheLineOut)
{
    PrintCanvas canvas;
    LabelSheet sheet = designedSheet();
    sheet.setting.row = 1;
    sheet.setting.col = 1;
    sheet.setting.printBarcode = false;
    // string2V -1 drops line two even though its other distance is 0. Line three at 0, 0 lands on
    // the cell's corner, the margins 10 and 15.15. With printBarcode off, no code text is drawn
    // either, so the two texts are "Shop" and "three".
    sheet.setting.string2H = 0;
    sheet.setting.string2V = -1;
    sheet.setting.string3H = 0;
    sheet.setting.string3V = 0;
    LabelCounter counter = startCounter(sheet);
    ASSERT_EQ(layOutLabels(canvas, sheet, counter, 1, false).stop, LabelStop::none);
    const std::vector<const CanvasOperation*> texts = operationsOf(canvas, CanvasOperationKind::text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1]->text, QStringLiteral("three"));
    EXPECT_EQ(texts[1]->position, QPointF(10, 15.15));
    EXPECT_EQ(counter.value, 1); // no barcode, no count
}

TEST(LabelLayoutTest, PagesRunTheCounterOnAndTheFirstLabelBecomesABitmap)
{
    PrintCanvas canvas;
    LabelSheet sheet = designedSheet();
    // An empty prefix with length 4 numbers 0001 to 0060 over two pages of 30 cells, leaving the
    // counter at the next value, 61.
    sheet.prefix.clear();
    sheet.setting.length = 4;
    LabelCounter counter = startCounter(sheet);
    const LabelLayout layout = layOutLabels(canvas, sheet, counter, 2, true);
    ASSERT_EQ(layout.stop, LabelStop::none);
    ASSERT_EQ(canvas.pageCount(), 2);
    EXPECT_EQ(codesOf(canvas, 0).front(), QStringLiteral("0001"));
    EXPECT_EQ(codesOf(canvas, 1).back(), QStringLiteral("0060"));
    EXPECT_EQ(counter.value, 61);
    const std::optional<Barcode> first = encodeBarcode(BarcodeType::code128B, QStringLiteral("0001"));
    ASSERT_TRUE(first);
    // The bitmap is the first code's module count plus 5 pixels wide and one cell high, 26.7 mm in
    // label pixels.
    EXPECT_EQ(layout.firstLabel.size(), QSize(first->modules + 5, millimetresToLabelPixels(26.7)));
}

// The first pass of printing tells of each page before working its codes out, and stops where told to.
TEST(LabelLayoutTest, TheFirstPassTellsOfEachPageAndStopsWhenTold)
{
    // Each call gets its own counter, started afresh, and the callback receives 1-based page
    // numbers. Returning false cancels once that page has been told, with no message for the
    // screen.
    LabelSheet sheet = designedSheet();
    sheet.setting.length = 4;
    std::vector<int> told;
    const LabelLayout full = checkLabels(sheet, startCounter(sheet), 4, [&](int page) {
        told.push_back(page);
        return true;
    });
    EXPECT_EQ(full.stop, LabelStop::none);
    EXPECT_EQ(told, (std::vector<int>{1, 2, 3, 4}));
    told.clear();
    const LabelLayout stopped = checkLabels(sheet, startCounter(sheet), 4, [&](int page) {
        told.push_back(page);
        return page < 3;
    });
    EXPECT_EQ(stopped.stop, LabelStop::cancelled);
    EXPECT_TRUE(stopped.message.isEmpty());
    EXPECT_EQ(told, (std::vector<int>{1, 2, 3}));
}

} // namespace
