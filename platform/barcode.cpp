/*
 * Turns a text into bars measured in modules and draws them. Code 128 B, plain or with a leading
 * FNC1 for ean128B, is encoded here from the pattern table with its own check value. Every other
 * symbology is encoded by zint, and its vector rectangles are converted back into module
 * positions. encodeBarcode checks the text and picks the route. Either drawBarcode overload then
 * scales the modules by the look's module width onto a print canvas or into an image, with the
 * text centred below.
 */
#include "platform/barcode.h"

#include "platform/print_canvas.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <zint.h>

namespace {

// Bar and space widths of each Code 128 value, starting with a bar; the stop pattern has a seventh element.
constexpr std::array<const char*, 107> kCode128Patterns = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312",  "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211",  "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",  "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113",  "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113",  "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",  "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112",  "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112",  "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113",  "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};
constexpr int kCode128Fnc1 = 102;
constexpr int kCode128StartB = 104;
constexpr int kCode128Stop = 106;
constexpr int kCode128Modulus = 103;

// Only codes 32 to 126 pass, which keeps every Code 128 B value (code minus 32) inside 0 to 94 of
// the table.
bool isPrintableAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 32 && c.unicode() <= 126; });
}

bool isDigits(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Walks the digits of one pattern, alternating bar and space from a bar. Each digit is a width in
// modules. Bars are recorded at the current module count, and every element, bar or space,
// advances that count.
void appendPattern(Barcode& barcode, const char* pattern)
{
    bool bar = true;
    for (const char* p = pattern; *p != '\0'; ++p, bar = !bar) {
        const int width = *p - '0';
        if (bar)
            barcode.bars.push_back({barcode.modules, width});
        barcode.modules += width;
    }
}

// ean128B is mapped here too, though encodeBarcode encodes it itself; a value outside the switch
// falls back to Code 128 B.
int zintSymbology(BarcodeType type)
{
    switch (type) {
    case BarcodeType::code128B:
    case BarcodeType::ean128B:
        return BARCODE_CODE128B;
    case BarcodeType::code39:
        return BARCODE_CODE39;
    case BarcodeType::code93:
        return BARCODE_CODE93;
    case BarcodeType::code25:
        return BARCODE_C25INTER;
    case BarcodeType::ean13:
    case BarcodeType::ean8:
        return BARCODE_EANX_CHK;
    case BarcodeType::upcA:
        return BARCODE_UPCA_CHK;
    }
    return BARCODE_CODE128B;
}

// The digits an EAN or UPC text must have; 0 for the other symbologies.
int requiredDigits(BarcodeType type)
{
    switch (type) {
    case BarcodeType::ean13:
        return 13;
    case BarcodeType::ean8:
        return 8;
    case BarcodeType::upcA:
        return 12;
    default:
        return 0;
    }
}

struct ZintDelete
{
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

// The bars of zint's vector output, moved to start at 0 and scaled to modules (the vector unit is not a module).
std::optional<Barcode> zintBarcode(BarcodeType type, const QString& text)
{
    // The unique_ptr frees the symbol through ZBarcode_Delete on every return path.
    const std::unique_ptr<zint_symbol, ZintDelete> symbol(ZBarcode_Create());
    if (!symbol)
        return std::nullopt;
    symbol->symbology = zintSymbology(type);
    symbol->input_mode = DATA_MODE;
    // Without quiet zones the leftmost rectangle is the first bar; show_hrt makes zint fill
    // symbol->text, which becomes the barcode's text.
    symbol->output_options = BARCODE_NO_QUIET_ZONES;
    symbol->show_hrt = 1;
    symbol->guard_descent = 0;
    const QByteArray bytes = text.toLatin1();
    if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size())) >=
            ZINT_ERROR ||
        ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || symbol->vector == nullptr || symbol->width <= 0)
        return std::nullopt;

    // With no rectangles, left stays infinite and right negative infinite, so the check below
    // rejects the symbol.
    float left = INFINITY;
    float right = -INFINITY;
    for (const zint_vector_rect* rect = symbol->vector->rectangles; rect; rect = rect->next) {
        left = std::min(left, rect->x);
        right = std::max(right, rect->x + rect->width);
    }
    if (!(right > left))
        return std::nullopt;
    // Example: rectangles spanning 0 to 200 vector units with a width of 100 modules give 2 units
    // a module, so a rectangle at x 10 of width 4 becomes a bar starting at module 5, 2 modules
    // wide.
    const double unitsPerModule = (right - left) / symbol->width;
    Barcode barcode;
    barcode.modules = symbol->width;
    for (const zint_vector_rect* rect = symbol->vector->rectangles; rect; rect = rect->next)
        barcode.bars.push_back(
            {int(std::lround((rect->x - left) / unitsPerModule)), int(std::lround(rect->width / unitsPerModule))});
    // Sorted by start, so the bars run left to right as the Code 128 encoder produces them.
    std::sort(barcode.bars.begin(), barcode.bars.end(),
              [](const BarcodeBar& a, const BarcodeBar& b) { return a.start < b.start; });
    barcode.text = QString::fromLatin1(reinterpret_cast<const char*>(symbol->text));
    if (type == BarcodeType::code39 && barcode.text.size() >= 2 && barcode.text.startsWith(u'*') &&
        barcode.text.endsWith(u'*'))
        barcode.text = barcode.text.mid(1, barcode.text.size() - 2); // start and stop are no part of the data
    return barcode;
}

} // namespace

std::optional<Barcode> encodeCode128B(const QString& text, bool fnc1First)
{
    if (!isPrintableAscii(text))
        return std::nullopt;
    Barcode barcode;
    barcode.text = text;
    appendPattern(barcode, kCode128Patterns[kCode128StartB]);
    // Example: text "A" without FNC1 gives value 33 at position 1, sum 104 + 33 = 137, and check
    // value 137 mod 103 = 34; with fnc1First the FNC1 takes position 1 and the text starts at 2.
    int sum = kCode128StartB;
    int position = 1;
    auto append = [&](int value) {
        appendPattern(barcode, kCode128Patterns[std::size_t(value)]);
        sum += position++ * value;
    };
    if (fnc1First)
        append(kCode128Fnc1);
    for (QChar c : text)
        append(c.unicode() - 32);
    // The check value's pattern goes before stop and is not part of barcode.text.
    appendPattern(barcode, kCode128Patterns[std::size_t(sum % kCode128Modulus)]);
    appendPattern(barcode, kCode128Patterns[kCode128Stop]);
    return barcode;
}

std::optional<Barcode> encodeBarcode(BarcodeType type, const QString& text)
{
    // Empty text is refused here, although encodeCode128B alone would accept it.
    if (text.isEmpty() || !isPrintableAscii(text))
        return std::nullopt;
    if (type == BarcodeType::ean128B)
        return encodeCode128B(text, true);
    const int digits = requiredDigits(type);
    // Interleaved 2 of 5 and the EAN and UPC types take only digits.
    if ((type == BarcodeType::code25 || digits > 0) && !isDigits(text))
        return std::nullopt;
    if (digits > 0 && text.size() != digits)
        return std::nullopt; // zint would take another length as another symbol (an add-on, UPC-E)
    return zintBarcode(type, text);
}

namespace {

// The text's height in the font, in the unit the font is drawn at (millimetres on a canvas, pixels at 96 dpi).
double textHeightOn(const QFont& font, const QPaintDevice* device)
{
    return QFontMetricsF(font, device).height();
}

} // namespace

// Saves pen and brush, fills the bars black without an outline so each rectangle is exactly its
// bar's width, then restores both before the text. Positions are in the canvas unit, and so are
// moduleWidth and barHeight.
void drawBarcode(PrintCanvas& canvas, QPointF topLeft, const Barcode& barcode, const BarcodeLook& look)
{
    const QPen pen = canvas.pen();
    const QColor brush = canvas.brushColour();
    canvas.setPen(Qt::NoPen);
    canvas.setBrushColour(Qt::black);
    for (const BarcodeBar& bar : barcode.bars)
        canvas.rectangle(QRectF(topLeft.x() + bar.start * look.moduleWidth, topLeft.y(), bar.width * look.moduleWidth,
                                look.barHeight));
    canvas.setPen(pen);
    canvas.setBrushColour(brush);
    if (!look.showText)
        return;
    const QFont font = canvas.font();
    canvas.setFont(look.textFont);
    const double width = barcode.modules * look.moduleWidth;
    // Centred under the full symbol width, so text wider than the bars starts left of topLeft.
    canvas.textOut(topLeft.x() + (width - canvas.textWidth(barcode.text)) / 2, topLeft.y() + look.barHeight,
                   barcode.text);
    canvas.setFont(font);
}

// Draws from the image's top-left corner in pixels; the painter ends when it leaves scope, also on
// the early return.
void drawBarcode(QImage& image, const Barcode& barcode, const BarcodeLook& look)
{
    QPainter painter(&image);
    for (const BarcodeBar& bar : barcode.bars)
        painter.fillRect(QRectF(bar.start * look.moduleWidth, 0, bar.width * look.moduleWidth, look.barHeight),
                         Qt::black);
    if (!look.showText)
        return;
    painter.setFont(look.textFont);
    painter.setPen(Qt::black);
    // The text box spans the symbol width below the bars, with the font's height on this image;
    // TextDontClip lets wider text still show.
    const QRectF below(0, look.barHeight, barcode.modules * look.moduleWidth,
                       std::max(0.0, textHeightOn(look.textFont, &image)));
    painter.drawText(below, int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip), barcode.text);
}
