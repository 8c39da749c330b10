/*
 * Tests the barcode encoder and its drawing. A table checks which texts encodeBarcode accepts for
 * each symbology, the text it reports and the symbol width in modules. A random sweep then
 * compares encodeCode128B with encodeBarcode module by module, and one fixed EAN-128 case checks
 * where FNC1 goes and how it counts in the check. drawBarcode is checked through the operation
 * list a PrintCanvas records. A last round trip prints each symbology to PDF and reads it back
 * with zbar.
 */
#include "platform/barcode.h"
#include "platform/print_canvas.h"
#include "platform/print_output.h"
#include "support/pdf_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

namespace {

// One row of the encoding table: an encoded of nullptr means encodeBarcode must return no value,
// and then modules is not checked.
struct EncodeCase
{
    BarcodeType type;
    const char* text;
    const char* encoded; // nullptr: refused
    int modules;
};

const EncodeCase kEncodeCases[] = {
    {BarcodeType::code128B, "Ab 12", "Ab 12", 90},
    {BarcodeType::ean128B, "Ab 12", "Ab 12", 101}, // one character more than Code 128B: FNC1
    {BarcodeType::code39, "ABC-1", "ABC-1", 90},   // start, 5 characters, stop: 13 modules each, less a gap
    {BarcodeType::code93, "ABC", "ABC", 64},
    {BarcodeType::code25, "123", "0123", 45}, // odd length: a leading zero
    {BarcodeType::code25, "1234", "1234", 45},
    {BarcodeType::ean13, "1234567890128", "1234567890128", 95},
    {BarcodeType::ean8, "12345670", "12345670", 67},
    {BarcodeType::upcA, "012345678905", "012345678905", 95},
    {BarcodeType::code128B, "", nullptr, 0},
    {BarcodeType::code128B, "中", nullptr, 0},  // not ASCII
    {BarcodeType::ean128B, "A\tB", nullptr, 0}, // a control character
    {BarcodeType::code25, "12A", nullptr, 0},
    {BarcodeType::ean13, "1234567890123", nullptr, 0}, // wrong check digit
    {BarcodeType::ean13, "123456789012", nullptr, 0},  // a digit short
    {BarcodeType::ean8, "12345", nullptr, 0},          // would be an add-on, not EAN8
    {BarcodeType::upcA, "01234567890A", nullptr, 0},
};

TEST(BarcodeTest, EncodesWhatEachSymbologyTakesAndRefusesTheRest)
{
    for (const EncodeCase& c : kEncodeCases) {
        SCOPED_TRACE(c.text);
        const std::optional<Barcode> barcode = encodeBarcode(c.type, QString::fromUtf8(c.text));
        // Asserted rather than expected, so that a wrong refusal stops before the value is
        // dereferenced below.
        ASSERT_EQ(barcode.has_value(), c.encoded != nullptr);
        if (!barcode)
            continue;
        EXPECT_EQ(barcode->text, QString::fromLatin1(c.encoded));
        EXPECT_EQ(barcode->modules, c.modules);
        ASSERT_FALSE(barcode->bars.empty());
        // The bar list must start at module 0 and its last bar must end exactly at modules, so the
        // reported width holds no space before the first bar or after the last.
        EXPECT_EQ(barcode->bars.front().start, 0);
        EXPECT_EQ(barcode->bars.back().start + barcode->bars.back().width, barcode->modules);
    }
}

// The module row of a barcode as a string of '1' (bar) and '0' (space).
std::string modulesOf(const Barcode& barcode)
{
    // Starts as all spaces and overwrites each bar's span with '1'; for example, bars {0,2} and
    // {3,1} with modules 5 give "11010".
    std::string row(std::size_t(barcode.modules), '0');
    for (const BarcodeBar& bar : barcode.bars)
        row.replace(std::size_t(bar.start), std::size_t(bar.width), std::size_t(bar.width), '1');
    return row;
}

TEST(BarcodeTest, OurCode128TableAgreesWithZintForEveryCheckValue)
{
    // A fixed seed makes the 3000 texts the same on every run, so a failing text can be
    // reproduced.
    std::mt19937 random(27);
    std::uniform_int_distribution<int> length(1, 12);
    // 32 to 126 are the printable ASCII characters; the table shows a control character such as a
    // tab is refused.
    std::uniform_int_distribution<int> character(32, 126);
    std::set<std::string> checkPatterns;
    for (int i = 0; i < 3000; ++i) {
        QString text;
        for (int n = length(random); n > 0; --n)
            text += QChar(character(random));
        SCOPED_TRACE(text.toStdString());
        const std::optional<Barcode> ours = encodeCode128B(text, false);
        const std::optional<Barcode> zint = encodeBarcode(BarcodeType::code128B, text);
        ASSERT_TRUE(ours && zint);
        const std::string row = modulesOf(*ours);
        // Both results must give the same bar and space row, not just the same text.
        ASSERT_EQ(row, modulesOf(*zint));
        // The stop pattern is 13 modules and a symbol character 11, so the check character starts
        // 13 + 11 = 24 modules before the end.
        checkPatterns.insert(row.substr(row.size() - 24, 11)); // the check character, before the stop
    }
    // A Code 128 check value is taken modulo 103, so 103 distinct patterns means every possible
    // check value was produced and matched.
    EXPECT_EQ(checkPatterns.size(), 103u); // every value 0 to 102 was a check character, so every pattern matched
}

TEST(BarcodeTest, Ean128BPutsFnc1FirstAndCountsItInTheCheck)
{
    const std::optional<Barcode> barcode = encodeBarcode(BarcodeType::ean128B, QStringLiteral("A"));
    // Each of the first four strings is one 11-module symbol character, and the last is the
    // 13-module stop.
    ASSERT_TRUE(barcode);
    // Start B, FNC1 (102), "A" (33), check (104 + 1*102 + 2*33) % 103 = 66, stop.
    EXPECT_EQ(modulesOf(*barcode), "11010010000"
                                   "11110101110"
                                   "10100011000"
                                   "10010000110"
                                   "1100011101011");
}

TEST(BarcodeTest, DrawsFilledBarsAndTheEncodedTextUnderThem)
{
    PrintCanvas canvas;
    // A red pen is set first so the last check can show that drawBarcode leaves the caller's pen
    // as it found it.
    canvas.setPen(QPen(Qt::red, 1));
    const std::optional<Barcode> barcode = encodeBarcode(BarcodeType::code25, QStringLiteral("123"));
    ASSERT_TRUE(barcode);
    BarcodeLook look;
    look.moduleWidth = 0.5;
    look.barHeight = 8;
    drawBarcode(canvas, QPointF(10, 20), *barcode, look);

    const std::vector<CanvasOperation>& ops = canvas.page(0).operations;
    // One rectangle per bar plus a single text operation for the human-readable line.
    ASSERT_EQ(ops.size(), barcode->bars.size() + 1);
    EXPECT_EQ(ops.front().kind, CanvasOperationKind::rectangle);
    // Bars are drawn as black fills with no outline.
    EXPECT_EQ(ops.front().pen.style(), Qt::NoPen);
    EXPECT_EQ(ops.front().colour, QColor(Qt::black));
    EXPECT_EQ(ops.front().position, QPointF(10, 20));
    // The first bar sits at the given origin and is its width in modules times moduleWidth 0.5, by
    // barHeight 8.
    EXPECT_EQ(ops.front().size, QSizeF(barcode->bars.front().width * 0.5, 8));
    EXPECT_EQ(ops.back().kind, CanvasOperationKind::text);
    EXPECT_EQ(ops.back().text, QStringLiteral("0123"));
    // The text baseline row is at the bottom of the bars: 20 + 8 = 28.
    EXPECT_DOUBLE_EQ(ops.back().position.y(), 28);
    EXPECT_EQ(canvas.pen().color(), QColor(Qt::red)); // the caller's pen is back
}

// One printed symbol and the string zbar prints for it, with the symbology name zbar uses as a
// prefix.
struct ReadBackCase
{
    BarcodeType type;
    const char* text;
    const char* read; // what zbarimg reports
};

TEST(BarcodeTest, ZbarReadsEverySymbologyBackFromAPrintedPage)
{
    const ReadBackCase cases[] = {
        {BarcodeType::code128B, "Zorvo-0042", "CODE-128:Zorvo-0042"},
        {BarcodeType::ean128B, "0042", "CODE-128:0042"},
        {BarcodeType::code39, "ZOR 42", "CODE-39:ZOR 42"},
        {BarcodeType::code93, "ZOR42", "CODE-93:ZOR42"},
        {BarcodeType::code25, "12345", "I2/5:012345"},
        {BarcodeType::ean13, "4711234567899", "EAN-13:4711234567899"},
        {BarcodeType::ean8, "12345670", "EAN-8:12345670"},
        {BarcodeType::upcA, "012345678905", "EAN-13:0012345678905"}, // zbar reads UPC-A as EAN-13
    };
    // One directory for all cases; each case writes code.pdf again over the previous one.
    TempDir dir;
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(c.text);
        PrintCanvas canvas;
        const std::optional<Barcode> barcode = encodeBarcode(c.type, QString::fromLatin1(c.text));
        ASSERT_TRUE(barcode);
        BarcodeLook look;
        // Each module is as wide as one pixel in the millimetres PrintCanvas converts to, narrow
        // enough for the page and wide enough to read back.
        look.moduleWidth = PrintCanvas::pixelsToMillimetres(1);
        look.barHeight = 10;
        drawBarcode(canvas, QPointF(20, 20), *barcode, look);
        const QString pdf = QString::fromStdString(dir.file("code.pdf"));
        ASSERT_TRUE(printToPdf(canvas, pdf).ok());
        // pdfBarcodes gives one list of read codes per page; exactly one page holding exactly one
        // code is expected.
        const std::vector<QStringList> pages = pdfBarcodes(pdf);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0], QStringList{QString::fromLatin1(c.read)});
    }
}

} // namespace
