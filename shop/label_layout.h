#pragma once
// Laying out sheets of barcode labels on a PrintCanvas: a page of equal cells, each with one barcode and up to three
// text lines, the barcodes optionally numbered by a running counter. Functions over plain data: the label screen
// hands in its settings record and fonts and shows what comes back. Lengths are millimetres; the barcodes sit on
// the label pixel grid (1123 pixels to 297 mm), one module a pixel wide. User-interface thread only (fonts).

#include "platform/barcode.h"
#include "shop/label_settings.h"

#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <string>

class PrintCanvas;

// The symbology list of the label screen, in list order.
struct LabelSymbology
{
    const char* item;
    BarcodeType type;
    bool upperCase;  // the prefix is upper-cased when collected
    bool digitsOnly; // choosing it requires a prefix of digits
    int dataDigits;  // EAN and UPC: the data digits before the check digit; 0 for the others
};
extern const std::array<LabelSymbology, 8> kLabelSymbologies;

// The paper list of the label screen, in list order; the last item, "自定", has no size of its own.
struct LabelPaper
{
    const char* item;
    double height;
    double width;
};
extern const std::array<LabelPaper, 9> kLabelPapers;
constexpr int kCustomPaper = 8;
constexpr int kDefaultPaper = 1; // A4

// Label pixels, 1123 to 297 mm: what the bar height, the barcode's position and the label bitmap are measured in.
int millimetresToLabelPixels(double millimetres); // truncated toward zero
double labelPixelsToMillimetres(int pixels);

// The GS1 modulo-10 check digit of a text of digits (weights 3, 1, 3 ... from the rightmost).
int gs1CheckDigit(const QString& digits);

// The counter's text: value zero-padded to length digits (a minus sign counts as one); no padding below 1.
QString counterText(std::int32_t value, int length);

// Where the numbering stands: the working prefix (its first character moves on at a rollover) and the counter.
struct LabelCounter
{
    QString prefix;
    std::int32_t value = 0;
};

// Why a layout stopped.
enum class LabelStop {
    none,
    beyondPage,     // a number of the record no page can hold (labelSettingRefusal): nothing is laid out
    startTooLong,   // the start value has more digits than the length
    notDigits,      // an EAN or UPC text holds something else than digits: the prefix box is emptied
    cannotEncode,   // the symbology cannot encode a label's text
    cannotRollOver, // the counter outgrew its digits and the prefix's first character cannot move on
    cancelled       // the user stopped the run: nothing to say
};

// The texts and fonts a sheet is laid out with. The numbers come from the record; the texts are shown texts.
struct LabelSheet
{
    LabelSetting setting;
    QString prefix; // the prefix as collected (upper-cased where the symbology asks)
    std::array<QString, 3> lines;
    QFont codeFont;
    std::array<QFont, 3> lineFonts;
};

struct LabelLayout
{
    LabelStop stop = LabelStop::none;
    QString message;        // what the screen shows when stop is not none
    QImage firstLabel;      // the preview's first barcode as a bitmap; null when none was drawn
    QString changedTyped;   // the first label whose printed code differs from its text: the text
    QString changedPrinted; // ... and the code printed
};

// The page size the sheet's paper gives (height and width in the record for "自定").
QSizeF labelPageSize(const LabelSetting& setting);

// The counter a layout starts from: the record's start value and the collected prefix.
LabelCounter startCounter(const LabelSheet& sheet);

// Lays out pages of the sheet on canvas from its current page on, a new page before every page but the first
// (at most kLabelMaxPages);
// counter runs on and is left at the next number not yet used. With firstLabel the first cell's barcode is
// drawn into the layout's bitmap too. On a stop the cells before it stay on the canvas.
LabelLayout layOutLabels(PrintCanvas& canvas, const LabelSheet& sheet, LabelCounter& counter, int pages,
                         bool firstLabel);

// The first pass of printing: works out the code of every label of pages sheets from counter on without drawing,
// so that a stop, or a code printed other than typed, is known before anything prints. Stops as layOutLabels does.
// onPage, when given, hears of each page (from 1) before its codes are worked out; a false from it stops the pass
// as cancelled.
LabelLayout checkLabels(const LabelSheet& sheet, LabelCounter counter, int pages,
                        const std::function<bool(int page)>& onPage = {});

// The message that says a printed code differs from the text typed.
QString changedCodeMessage(const QString& typed, const QString& printed);
