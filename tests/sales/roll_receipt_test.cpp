/*
 * Lays a roll receipt out on a PrintCanvas and checks the recorded operations: texts and text
 * boxes with their positions in millimetres, fonts, colours, rules and page size. Most tests pass
 * fixedSale and a setup from defaultPOSReceiptSetup to layOutRollReceipt, then read page 0 back
 * through textsOf, findText, nameColumn and rightEdgeOf. Separate tests cover the pure rules for
 * character counts, memo lines and automatic copies, the stored defaults, and a PDF print read
 * back as text. Positions derive from setup values in pixels at 96 per inch, converted as px *
 * 25.4 / 96.
 */
#include "platform/big5.h"
#include "platform/device_output.h"
#include "platform/font.h"
#include "platform/print_canvas.h"
#include "sales/roll_receipt.h"
#include "shop/stored_font.h"
#include "support/device_fakes.h"
#include "support/pdf_text.h"
#include "support/qt_print.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// 15 px is 3.96875 mm, so the caption row and three item rows from 33 mm end at 33 + 4 * 3.96875 =
// 48.875 mm.
constexpr double kRow = 15 * 25.4 / 96;        // the designed row height, mm
// The default column widths add up to 50 + 100 + 40 + 60 = 250 px, and the table starts 2 mm in,
// so the edge is 2 + 66.146 = 68.146 mm.
constexpr double kRight = 2 + 250 * 25.4 / 96; // the designed table's right edge, mm

// Sale and setup texts are held as Big5 bytes, so test texts with Chinese characters go through
// this first.
std::string big5(const char16_t* text)
{
    return toBig5(QStringView(text)).bytes;
}

// Amounts and the date arrive already formatted, so the layout only places them. The second name
// takes 1 + 9 * 2 = 19 bytes in Big5.
RollReceiptSale fixedSale()
{
    RollReceiptSale sale;
    sale.saleNumber = "1234";
    sale.dateText = "2016/03/05 13:59";
    sale.totalAmount = "1330.00";
    sale.receive = "1500.00";
    sale.change = "170.00";
    sale.payMethod = big5(u"現金");
    sale.employee = big5(u"陳大文");
    sale.customer = big5(u"王小明");
    sale.lines = {
        {"A001", "Green tea 500ml", "2", "50.00"},
        {"B12", big5(u"A特級凍頂烏龍茶禮盒"), "1", "1280.00"}, // 19 bytes: wrapped, no character split
    };
    return sale;
}

// One expected text operation. A negative x marks a right-aligned value, which is checked by its
// right edge instead.
struct Drawn
{
    CanvasOperationKind kind;
    double x;
    double y;
    const char16_t* text;
};

constexpr auto kText = CanvasOperationKind::text;
constexpr auto kBox = CanvasOperationKind::textBox;

// Plain texts and boxes from page 0 only, in the order they were drawn; rules are skipped.
std::vector<const CanvasOperation*> textsOf(const PrintCanvas& canvas)
{
    std::vector<const CanvasOperation*> texts;
    for (const CanvasOperation& op : canvas.page(0).operations)
        if (op.kind == kText || op.kind == kBox)
            texts.push_back(&op);
    return texts;
}

// Returns the first exact match, or nullptr, so callers assert before they dereference.
const CanvasOperation* findText(const PrintCanvas& canvas, const QString& text)
{
    for (const CanvasOperation* op : textsOf(canvas))
        if (op->text == text)
            return op;
    return nullptr;
}

// The product-name column's texts below the captions, in order.
QStringList nameColumn(const PrintCanvas& canvas)
{
    QStringList names;
    // Name cells are the boxes whose left edge is the second column's, 2 + 50 px = 15.229 mm. The
    // first of them is the caption.
    for (const CanvasOperation* op : textsOf(canvas))
        if (op->kind == kBox && std::abs(op->position.x() - (2 + 50 * 25.4 / 96)) < 1e-6)
            names.append(op->text);
    names.removeFirst(); // "貨名"
    return names;
}

// Measures the text with its own font on a separate canvas, so the left x plus the width gives
// where a right-aligned value ends.
double rightEdgeOf(const CanvasOperation& op)
{
    PrintCanvas measure;
    measure.setFont(op.font);
    return op.position.x() + measure.textWidth(op.text);
}

// Each test gets a fresh canvas. Tests that lay out twice check page 0 alone, so they rely on
// every layout replacing what the canvas held.
class RollReceiptTest : public testing::Test
{
protected:
    FakeCounterDevices devices; // no real print server is asked
    // Members are built in declaration order, so the fake devices exist before
    // defaultPOSReceiptSetup runs.
    POSReceiptSetup setup = defaultPOSReceiptSetup();
    PrintCanvas canvas;
};

TEST_F(RollReceiptTest, LaysOutEveryLineInOrderAtItsPlace)
{
    layOutRollReceipt(canvas, setup, fixedSale());
    // The column lefts are 2 mm plus 50, 150 and 190 px: 15.229, 41.688 and 52.271 mm. The
    // captions for the totals sit 22 mm left of the table's edge.
    const double x1 = 2 + 50 * 25.4 / 96, x2 = 2 + 150 * 25.4 / 96, x3 = 2 + 190 * 25.4 / 96;
    const double label = kRight - 22;
    // After the table, the date and the number come out, then each caption and its value, then the
    // left-hand lines, then the footer. The third row holds only the wrapped rest of the name; its
    // other cells are empty boxes.
    const Drawn expected[] = {
        {kText, 17, 1, u"Zorvo科技公司"},
        {kText, 7, 7, u"Zorvo Technology Company"},
        {kText, 27, 13, u"收據"},
        {kBox, 2, 33, u"貨號"},
        {kBox, x1, 33, u"貨名"},
        {kBox, x2, 33, u"量"},
        {kBox, x3, 33, u"總額"},
        {kBox, 2, 33 + kRow, u"A001"},
        {kBox, x1, 33 + kRow, u"Green tea 500ml"},
        {kBox, x2, 33 + kRow, u"2"},
        {kBox, x3, 33 + kRow, u"50.00"},
        {kBox, 2, 33 + 2 * kRow, u"B12"},
        {kBox, x1, 33 + 2 * kRow, u"A特級凍頂烏龍茶"},
        {kBox, x2, 33 + 2 * kRow, u"1"},
        {kBox, x3, 33 + 2 * kRow, u"1280.00"},
        {kBox, 2, 33 + 3 * kRow, u""},
        {kBox, x1, 33 + 3 * kRow, u"禮盒"},
        {kBox, x2, 33 + 3 * kRow, u""},
        {kBox, x3, 33 + 3 * kRow, u""},
        {kText, 2, 21, u"日期: 2016/03/05 13:59"},
        {kText, 2, 25, u"銷售編號: 1234"},
        // The table ends at 48.875 mm: the block starts at 48 + 5.
        {kText, label, 53, u"應收:"},
        {kText, -1, 53, u"1330.00"},
        {kText, label, 58, u"收取:"},
        {kText, -1, 58, u"1500.00"},
        {kText, label, 63, u"找贖:"},
        {kText, -1, 63, u"170.00"},
        {kText, 2, 53, u"付款方式: 現金"},
        {kText, 2, 58, u"員工: 陳大文"},
        {kText, 2, 63, u"客戶: 王小明"},
        {kText, 13, 73, u"       歡迎再次光臨"},
        {kText, 13, 77, u"** THANK YOU - COME AGAIN **"},
    };
    const std::vector<const CanvasOperation*> texts = textsOf(canvas);
    // The sizes are asserted equal before the loop, so indexing expected by the texts' index stays
    // within range.
    ASSERT_EQ(texts.size(), std::size(expected));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Drawn& want = expected[i];
        SCOPED_TRACE(QString::fromUtf16(want.text).toStdString());
        EXPECT_EQ(texts[i]->kind, want.kind);
        EXPECT_EQ(texts[i]->text, QString::fromUtf16(want.text));
        if (want.x >= 0) {
            EXPECT_NEAR(texts[i]->position.x(), want.x, 1e-6);
        } else {
            EXPECT_NEAR(rightEdgeOf(*texts[i]), kRight, 1e-6); // a value ends at the table's right edge
        }
        EXPECT_NEAR(texts[i]->position.y(), want.y, 1e-6);
    }
    EXPECT_EQ(canvas.pageCount(), 1);
    // The height is 53 + 20 + 2 * 4 + 5 = 86 mm: the footer starts 20 mm below the totals, with 4
    // mm per footer line.
    EXPECT_EQ(canvas.page(0).size, QSizeF(70, 53 + 20 + 2 * 4 + 5));
}

TEST_F(RollReceiptTest, EachTextHasItsFont)
{
    layOutRollReceipt(canvas, setup, fixedSale());
    struct Case
    {
        const char16_t* text;
        double points;
        bool bold;
    };
    // Points come from pixel heights at 96 dpi, times 72 / 96: for example 19 px * 0.75 = 14.25
    // pt.
    const Case cases[] = {
        {u"Zorvo科技公司", 14.25, true},         // 19 pixels
        {u"Zorvo Technology Company", 12, true}, // 16 pixels
        {u"收據", 18, true},                     // 24 pixels
        {u"貨號", 8.25, false},                  // the table font, 11 pixels
        {u"A001", 8.25, false},
        {u"日期: 2016/03/05 13:59", 10, false},
        {u"應收:", 10, true},
        {u"1330.00", 10, true},
        {u"付款方式: 現金", 10, false},
        {u"** THANK YOU - COME AGAIN **", 8.25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        const CanvasOperation* op = findText(canvas, QString::fromUtf16(c.text));
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->font.family(), QStringLiteral("細明體"));
        EXPECT_DOUBLE_EQ(op->font.pointSizeF(), c.points);
        EXPECT_EQ(op->font.bold(), c.bold);
        EXPECT_EQ(op->colour, QColor(Qt::black)); // the window-text colour
    }
}

TEST_F(RollReceiptTest, StoredFontsAndColoursAreUsed)
{
    // The height of -32 px gives 24 points. The stored colour's low byte is red, as in a Windows
    // colour value.
    LogFont italicTitle;
    italicTitle.height = -32;
    italicTitle.italic = 1;
    italicTitle.faceName = QStringLiteral("標楷體");
    const std::string bytes = encodeLogFont(italicTitle).value();
    setup.titleFont.assign(reinterpret_cast<const int1*>(bytes.data()), bytes.size());
    setup.titleColor = 0x000000FF;
    layOutRollReceipt(canvas, setup, fixedSale());
    const CanvasOperation* title = findText(canvas, QStringLiteral("收據"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font.family(), QStringLiteral("標楷體"));
    EXPECT_DOUBLE_EQ(title->font.pointSizeF(), 24);
    EXPECT_TRUE(title->font.italic());
    EXPECT_EQ(title->colour, QColor(Qt::red));
}

// Product names wrap at charCount bytes: at a blank where there is one, else a hard cut, never inside a
// character.
TEST_F(RollReceiptTest, ProductNamesWrapAtTheCharacterCount)
{
    struct Case
    {
        const char16_t* name;
        int1 charCount;
        QStringList rows;
    };
    // Trace with a count of 10: "A特級 凍頂" fills the first 10 bytes and the blank is byte 6, so the
    // first row is "A特級". The remaining 16 bytes are cut at 10, giving "凍頂烏龍茶", and "禮盒裝" follows.
    const Case cases[] = {
        {u"ABCDEFGHIJ KLMNOPQRSTU", 16, {"ABCDEFGHIJ", "KLMNOPQRSTU"}},
        {u"ABCDEFGHIJKLMNOPQRST", 16, {"ABCDEFGHIJKLMNOP", "QRST"}},
        {u"ABCDEFGHIJKLMNOP QRS", 16, {"ABCDEFGHIJKLMNOP", "QRS"}}, // the 17th byte is a blank
        {u"ABCDEFGHIJKLMNOP", 16, {"ABCDEFGHIJKLMNOP"}},            // exactly charCount bytes: one row
        {u"特級凍頂烏龍茶禮盒裝", 16, {"特級凍頂烏龍茶禮", "盒裝"}},
        {u"A特級凍頂烏龍茶禮盒裝", 16, {"A特級凍頂烏龍茶", "禮盒裝"}}, // the 16th byte starts a character
        {u"A特級 凍頂烏龍茶禮盒裝", 10, {"A特級", "凍頂烏龍茶", "禮盒裝"}},
        {u"ABCDEFGHIJKLMNOPQRST", 5, {"ABCDEFGHIJ", "KLMNOPQRST"}}, // a stored count below 9 prints as 10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        // The same canvas and setup serve every case, and only charCount and the single sale line
        // change.
        setup.charCount = c.charCount;
        RollReceiptSale sale = fixedSale();
        sale.lines = {{"A1", big5(c.name), "1", "10.00"}};
        layOutRollReceipt(canvas, setup, sale);
        EXPECT_EQ(nameColumn(canvas), c.rows);
    }
}

TEST_F(RollReceiptTest, NarrowPaperPrintsTheTotalsSmallerAndNearer)
{
    // On 57.5 mm paper the totals drop to 8 points and their captions move to 20 mm from the edge,
    // instead of 22. The page takes the set width.
    setup.pageWidth = 57.5f;
    layOutRollReceipt(canvas, setup, fixedSale());
    const CanvasOperation* caption = findText(canvas, QStringLiteral("應收:"));
    ASSERT_NE(caption, nullptr);
    EXPECT_DOUBLE_EQ(caption->font.pointSizeF(), 8);
    EXPECT_NEAR(caption->position.x(), kRight - 20, 1e-6);
    EXPECT_DOUBLE_EQ(findText(canvas, QStringLiteral("付款方式: 現金"))->font.pointSizeF(), 8);
    EXPECT_DOUBLE_EQ(canvas.page(0).size.width(), 57.5);
}

// A column printing narrower than 6 mm (22 pixels) is left out whole; the totals still end where the table
// would.
TEST_F(RollReceiptTest, ColumnNarrowerThanSixMillimetresIsLeftOut)
{
    // 22 px is 5.82 mm, under 6, so that column is left out; 23 px is 6.085 mm, so it prints.
    for (const int width : {22, 23}) {
        SCOPED_TRACE(width);
        setup.quantityWidth = int2(width);
        layOutRollReceipt(canvas, setup, fixedSale());
        const bool shown = width == 23;
        EXPECT_EQ(findText(canvas, QStringLiteral("量")) != nullptr, shown);
        EXPECT_EQ(findText(canvas, QStringLiteral("2")) != nullptr, shown);
        int rules = 0;
        for (const CanvasOperation& op : canvas.page(0).operations)
            rules += op.kind == CanvasOperationKind::line;
        // Each printed column draws two rules, so 4 columns give 8 and 3 give 6.
        EXPECT_EQ(rules, shown ? 8 : 6); // over the captions and under the last row, per printed column
        // The edge still counts the left-out column: for 22 px it is 2 + 232 px = 63.383 mm.
        const double right = 2 + (210 + width) * 25.4 / 96;
        EXPECT_NEAR(rightEdgeOf(*findText(canvas, QStringLiteral("1330.00"))), right, 1e-6);
    }
}

TEST_F(RollReceiptTest, RulesFollowTheCaptionTopAndTheLastRowBottom)
{
    layOutRollReceipt(canvas, setup, fixedSale());
    std::vector<const CanvasOperation*> rules;
    for (const CanvasOperation& op : canvas.page(0).operations)
        if (op.kind == CanvasOperationKind::line)
            rules.push_back(&op);
    ASSERT_EQ(rules.size(), 8u);
    // The first rule lies on the caption top at 33 mm, and the last one lies under the third item
    // row at 48.875 mm, reaching the table's right edge.
    EXPECT_NEAR(rules.front()->position.y(), 33, 1e-6);
    EXPECT_NEAR(rules.back()->position.y(), 33 + 4 * kRow, 1e-6);
    EXPECT_NEAR(rules.back()->end.x(), kRight, 1e-6);
    EXPECT_EQ(rules.back()->pen.color(), QColor(Qt::black));

    // With printLine off, no line operation is recorded at all, not even a rule with no pen.
    setup.printLine = false;
    layOutRollReceipt(canvas, setup, fixedSale());
    for (const CanvasOperation& op : canvas.page(0).operations)
        EXPECT_NE(op.kind, CanvasOperationKind::line);
}

TEST_F(RollReceiptTest, OptionalLinesComeAndGo)
{
    // A cancelled sale adds " (已取消)" to the title, and an empty customer drops its line. The
    // change line stays even at "0", and the footer does not move up.
    RollReceiptSale sale = fixedSale();
    sale.customer.clear();
    sale.change = "0";
    sale.cancelled = true;
    layOutRollReceipt(canvas, setup, sale);
    EXPECT_NE(findText(canvas, QStringLiteral("收據 (已取消)")), nullptr);
    EXPECT_NE(findText(canvas, QStringLiteral("0")), nullptr); // the change line even without change
    for (const CanvasOperation* op : textsOf(canvas))
        EXPECT_FALSE(op->text.startsWith(QStringLiteral("客戶: ")));
    EXPECT_NEAR(findText(canvas, QStringLiteral("       歡迎再次光臨"))->position.y(), 73, 1e-6);

    // With these zero and negative positions the header lines and the footer are left out, so the
    // table's caption comes first. The page is 53 + 20 + 5 = 78 mm high.
    setup.footLeft = 0;
    setup.chineseTop = 0;
    setup.englishTop = -3;
    setup.titleTop = 0;
    layOutRollReceipt(canvas, setup, sale);
    EXPECT_EQ(findText(canvas, QStringLiteral("** THANK YOU - COME AGAIN **")), nullptr);
    EXPECT_EQ(textsOf(canvas).front()->text, QStringLiteral("貨號"));
    EXPECT_EQ(canvas.page(0).size.height(), 53 + 20 + 5);
}

// The footer is a memo: one printed line per memo line, whatever ends them.
TEST_F(RollReceiptTest, FooterPrintsEachMemoLine)
{
    // An LF, a CRLF, an empty CRLF line and a lone CR make four lines. They stand 4 mm apart from
    // 73 mm, giving 53 + 20 + 16 + 5 = 94 mm.
    const std::string foot = "one\ntwo\r\n\r\nfour\r";
    setup.foot = foot.c_str();
    layOutRollReceipt(canvas, setup, fixedSale());
    const double ys[] = {73, 77, 81, 85};
    const char* texts[] = {"one", "two", "", "four"};
    for (int i = 0; i < 4; ++i) {
        // The footer lines are the last four texts drawn.
        const CanvasOperation* op = textsOf(canvas)[textsOf(canvas).size() - 4 + std::size_t(i)];
        EXPECT_EQ(op->text, QString::fromLatin1(texts[i]));
        EXPECT_NEAR(op->position.y(), ys[i], 1e-6);
    }
    EXPECT_EQ(canvas.page(0).size.height(), 53 + 20 + 16 + 5);
}

TEST_F(RollReceiptTest, SampleShowsTheSetupWithSampleTexts)
{
    // The sample name fills three rows of 10 bytes, with empty cells beside the rows that continue
    // it.
    setup.charCount = 9; // a sale would wrap at 9; the sample raises it to 10
    setup.pageWidth = 57.5f;
    layOutRollReceiptSample(canvas, setup);
    QStringList texts;
    for (const CanvasOperation* op : textsOf(canvas))
        texts.append(op->text);
    const QStringList expected = {
        "Zorvo科技公司",
        "Zorvo Technology Company",
        "收據",
        "貨號",
        "貨名",
        "量",
        "總額",
        "0001",
        "1234567890",
        "1",
        "4000",
        "",
        "1234567890",
        "",
        "",
        "",
        "1234567890",
        "",
        "",
        "日期: 20/12/2002 13:59",
        "銷售編號: 123456",
        "應收:",
        "4000.00",
        "收取:",
        "5000.00",
        "找贖:",
        "1000.00",
        "付款方式: 現金",
        "員工: Zorvo",
        "客戶: ZORVO",
        "       歡迎再次光臨",
        "** THANK YOU - COME AGAIN **",
    };
    EXPECT_EQ(texts, expected);
    const CanvasOperation* caption = findText(canvas, QStringLiteral("應收:"));
    // Narrow paper still moves the captions to 20 mm from the edge, but the sample's font stays at
    // 10 points.
    EXPECT_DOUBLE_EQ(caption->font.pointSizeF(), 10); // the sample stays at 10 points on narrow paper
    EXPECT_NEAR(caption->position.x(), kRight - 20, 1e-6);
}

TEST(RollReceiptRulesTest, StoredCharacterCountAsPrinted)
{
    // Stored counts below 9 print as 10, and 9 and above are kept. A stored 9 therefore prints as
    // 9, unlike the sample.
    const std::pair<int1, int> cases[] = {{16, 16}, {10, 10}, {9, 9}, {8, 10}, {0, 10}, {-56, 10}, {127, 127}};
    for (const auto& [stored, printed] : cases) {
        SCOPED_TRACE(int(stored));
        EXPECT_EQ(receiptCharCount(stored), printed);
    }
}

TEST(RollReceiptRulesTest, TypedCharacterCountAsStored)
{
    // Typed counts below 10 are stored as 10, and those above 127 are stored as 127, the largest
    // int1.
    const std::pair<int, int1> cases[] = {{16, 16}, {10, 10},   {9, 10},    {0, 10},
                                          {-5, 10}, {127, 127}, {128, 127}, {100000, 127}};
    for (const auto& [typed, stored] : cases) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(storedCharCount(typed), stored);
    }
}

TEST(RollReceiptRulesTest, MemoLines)
{
    struct Case
    {
        std::string_view text;
        std::vector<std::string_view> lines;
    };
    // LF, CR and CRLF each end a line. A final line end adds no empty line, and empty text gives
    // no lines.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\rc\r\n", {"a", "b", "c"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(memoLines(c.text), c.lines);
    }
}

TEST(RollReceiptRulesTest, AutomaticCopies)
{
    struct Case
    {
        bool automatic;
        int1 count;
        int copies;
    };
    // When automatic, a count below 1 still prints one copy; when not automatic, the count is
    // ignored and no copy prints.
    const Case cases[] = {{true, 1, 1}, {true, 3, 3}, {true, 0, 1}, {true, -2, 1}, {false, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.count));
        Setting setting;
        setting.printReceipt = c.automatic;
        setting.printCount = c.count;
        EXPECT_EQ(automaticReceiptCopies(setting), c.copies);
    }
}

TEST(RollReceiptDefaultsTest, NewDatabaseSetupHasTheDesignedValues)
{
    FakeCounterDevices devices; // "Alpha", "Kitchen" and "Zebra", the default
    const POSReceiptSetup setup = defaultPOSReceiptSetup();
    EXPECT_EQ(fromBig5(setup.chinese), QStringLiteral("Zorvo科技公司"));
    EXPECT_EQ(fromBig5(setup.english), QStringLiteral("Zorvo Technology Company"));
    EXPECT_EQ(fromBig5(setup.title), QStringLiteral("收據"));
    EXPECT_EQ(memoLines(setup.foot),
              (std::vector<std::string_view>{big5(u"       歡迎再次光臨"), "** THANK YOU - COME AGAIN **"}));
    EXPECT_EQ(std::tuple(setup.chineseTop, setup.chineseLeft, setup.englishTop, setup.englishLeft),
              std::tuple(1, 17, 7, 7));
    EXPECT_EQ(std::tuple(setup.titleTop, setup.titleLeft, setup.footLeft), std::tuple(13, 27, 13));
    EXPECT_EQ(setup.pageWidth, 70.0f);
    EXPECT_EQ(std::tuple(setup.tableTop, setup.tableLeft, setup.tableHeight), std::tuple(33, 2, 15));
    EXPECT_EQ(std::tuple(setup.idWidth, setup.productWidth, setup.quantityWidth, setup.priceWidth),
              std::tuple(50, 100, 40, 60));
    EXPECT_EQ(setup.charCount, 16);
    EXPECT_EQ(setup.printer, 2);
    EXPECT_TRUE(setup.printLine);

    struct Font
    {
        const dbArray<int1>* field;
        int4 colour;
        std::int32_t height;
        std::int32_t weight;
    };
    // The heights are negative LOGFONT pixel heights, and they match the points checked in
    // EachTextHasItsFont: 19, 16, 24 and 11 px.
    const Font fonts[] = {
        {&setup.chineseFont, setup.chineseColor, -19, kWeightBold},
        {&setup.englishFont, setup.englishColor, -16, kWeightBold},
        {&setup.titleFont, setup.titleColor, -24, kWeightBold},
        {&setup.footFont, setup.footColor, -11, kWeightNormal},
        {&setup.tableFont, setup.tableColor, -11, kWeightNormal},
    };
    for (const Font& f : fonts) {
        SCOPED_TRACE(f.height);
        // Each font field must hold exactly one encoded LOGFONT, or decoding is not tried.
        ASSERT_EQ(f.field->length(), kLogFontBytes);
        const std::optional<LogFont> font = decodeLogFont(fontBytes(*f.field));
        ASSERT_TRUE(font);
        EXPECT_EQ(font->faceName, QStringLiteral("細明體"));
        EXPECT_EQ(font->height, f.height);
        EXPECT_EQ(font->weight, f.weight);
        EXPECT_EQ(font->charSet, kCharSetBig5);
        EXPECT_EQ(f.colour, kWindowsColourWindowText);
    }
}

TEST(RollReceiptDefaultsTest, WithoutPrintersTheSetupNamesThePdfPrinter)
{
    TempDir dir;
    // A spooler with no printers leaves the PDF printer as the only name, so the default setup
    // picks index 0.
    FilePrintSpooler none(QString::fromStdString(dir.path()), {}, QString());
    DeviceOutput output = deviceOutput();
    output.spooler = &none;
    const ScopedDeviceOutput noPrinters(output);
    EXPECT_EQ(defaultPOSReceiptSetup().printer, 0);
    EXPECT_EQ(printerNameAtIndex(0), pdfPrinterName());
}

// The receipt as printed: the PDF's text, read back line by line, has the receipt's texts in order on one roll
// page; the payment, salesperson and customer stand on the totals' lines, left of them.
TEST_F(RollReceiptTest, PrintedReceiptReadsBackInOrder)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("receipt.pdf"));
    layOutRollReceipt(canvas, setup, fixedSale());
    ASSERT_TRUE(printToPdf(canvas, path).ok());
    // The page count and size are read with pdfinfo, so a missing tool shows up here as a page
    // count other than 1.
    ASSERT_EQ(pdfPageCount(path), 1) << "pdfinfo (poppler-utils) must be installed";
    const QSizeF page = pdfPageSize(path, 1);
    EXPECT_NEAR(page.width(), 70, 0.5);
    // 86 mm matches the canvas height in LaysOutEveryLineInOrderAtItsPlace.
    EXPECT_NEAR(page.height(), 86, 0.5);

    const QString text = pdfLayoutText(path);
    // In layout text, each left-hand line shares a printed line with a total and comes before it.
    // Only the name part of the greeting is searched, whatever blanks precede it.
    const char16_t* inOrder[] = {
        u"Zorvo科技公司",
        u"Zorvo Technology Company",
        u"收據",
        u"日期: 2016/03/05 13:59",
        u"銷售編號: 1234",
        u"貨號",
        u"A001",
        u"Green tea 500ml",
        u"50.00",
        u"B12",
        u"A特級凍頂烏龍茶",
        u"1280.00",
        u"禮盒",
        u"付款方式: 現金",
        u"應收:",
        u"1330.00",
        u"員工: 陳大文",
        u"收取:",
        u"1500.00",
        u"客戶: 王小明",
        u"找贖:",
        u"170.00",
        u"歡迎再次光臨",
        u"** THANK YOU - COME AGAIN **",
    };
    qsizetype from = 0;
    for (const char16_t* expected : inOrder) {
        const QString wanted = QString::fromUtf16(expected);
        // Each search starts after the previous match, so the texts must appear in this order. A
        // missing text is reported, and the next search starts from the same place.
        const qsizetype at = text.indexOf(wanted, from);
        EXPECT_GE(at, 0) << wanted.toStdString() << " missing after position " << from << " in:\n"
                         << text.toStdString();
        if (at >= 0)
            from = at + wanted.size();
    }
}

} // namespace
