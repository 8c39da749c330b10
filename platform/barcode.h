#pragma once
// Linear barcodes of the label sheets: a text encoded as a row of bars, drawn onto a PrintCanvas or into an image.
//
// Seven symbologies come from libzint; "EAN128B" (Code 128 set B with FNC1 first and free text) is encoded here,
// because libzint takes GS1-128 only as bracketed GS1 data. A Barcode is a value: the bars in modules and the
// text as encoded (a check digit or a leading zero included), which is the text printed under the bars. Encoding
// is safe on any thread; drawing on the user-interface thread only (fonts).

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

class PrintCanvas;

enum class BarcodeType {
    code128B, // Code 128, set B
    ean128B,  // Code 128, set B, FNC1 first
    code39,   // no check character
    code93,
    code25, // Interleaved 2 of 5; an odd number of digits gets a leading "0"
    ean13,  // 13 digits, the last the check digit
    ean8,   // 8 digits, the last the check digit
    upcA,   // 12 digits, the last the check digit
};

struct BarcodeBar
{
    int start = 0; // modules from the left edge of the first bar
    int width = 0; // modules
};

struct Barcode
{
    QString text;                 // as encoded and printed under the bars
    int modules = 0;              // width of the whole symbol, quiet zones left out
    std::vector<BarcodeBar> bars; // left to right
};

// The barcode of text, or nullopt when the symbology cannot encode it. Every symbology takes printable ASCII only
// (32 to 126); Code 25 digits only; EAN13, EAN8 and UPC_A exactly their digits with a correct check digit.
std::optional<Barcode> encodeBarcode(BarcodeType type, const QString& text);

// Our own Code 128 set B: start B, FNC1 when fnc1First, the characters, the modulo-103 check character, stop.
// nullopt for a character outside printable ASCII.
std::optional<Barcode> encodeCode128B(const QString& text, bool fnc1First);

// How a barcode is drawn: bars moduleWidth wide per module and barHeight high (both millimetres on a canvas,
// pixels in an image); with showText, the encoded text centred under the bars in textFont.
struct BarcodeLook
{
    double moduleWidth = 1.0;
    double barHeight = 10.0;
    bool showText = true;
    QFont textFont;
};

// Draws the barcode with its top-left corner at topLeft (millimetres), bars as filled rectangles without outline.
void drawBarcode(PrintCanvas& canvas, QPointF topLeft, const Barcode& barcode, const BarcodeLook& look);

// Draws the barcode into image with its top-left corner at the origin, in pixels at 96 dpi.
void drawBarcode(QImage& image, const Barcode& barcode, const BarcodeLook& look);
