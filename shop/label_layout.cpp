/*
 * Lays out sheets of barcode labels, cell by cell, from a LabelSetting. A counter made of a prefix
 * and a number supplies each cell's code. nextCode formats the counter, moves the prefix on when
 * the number outgrows its digits, pads fixed-length symbologies and appends a GS1 check digit,
 * then encodes the result. runLabels refuses bad settings and start values before any page. It
 * then calls layOutPage for each page; that function walks rows and columns, draws codes and text
 * lines, and adds the increment to the counter. Printing passes a canvas and advances the caller's
 * counter, while checkLabels runs without a canvas on a copy. The first stop ends the run, and its
 * message comes back in the LabelLayout.
 */
#include "shop/label_layout.h"

#include "platform/print_canvas.h"

#include <cmath>

// Only the first column, the type and the last column are read here. The last column is the data
// digit count: EAN13 takes 12 digits plus the check digit computed here, and 0 means the text is
// encoded as typed.
const std::array<LabelSymbology, 8> kLabelSymbologies = {{
    {"Code 128B", BarcodeType::code128B, false, false, 0},
    {"EAN128B", BarcodeType::ean128B, false, false, 0},
    {"Code 39", BarcodeType::code39, true, false, 0},
    {"Code 93", BarcodeType::code93, true, false, 0},
    {"Code 25", BarcodeType::code25, true, true, 0},
    {"EAN13", BarcodeType::ean13, true, true, 12},
    {"EAN8", BarcodeType::ean8, true, true, 7},
    {"UPC_A", BarcodeType::upcA, true, true, 11},
}};

// Sizes are in millimetres, long side first; inch sizes are multiplied by 25.4. The last row has
// no size, because labelPageSize uses the setting's own width and height for it.
const std::array<LabelPaper, 9> kLabelPapers = {{
    {"A3", 420, 297},
    {"A4", 297, 210},
    {"A5", 210, 148.5},
    {"A6", 148, 105},
    {"B5", 9.84 * 25.4, 6.92 * 25.4},
    {"C5", 9.02 * 25.4, 6.38 * 25.4},
    {"Letter", 11 * 25.4, 8.5 * 25.4},
    {"Legal", 14 * 25.4, 8.5 * 25.4},
    {"自定", 0, 0},
}};

int millimetresToLabelPixels(double millimetres)
{
    // Truncation loses part of a pixel: 10 mm gives 37.81, so 37 pixels, and 37 pixels map back to
    // about 9.785 mm.
    return int(std::trunc(millimetres * 1123.0 / 297.0));
}

double labelPixelsToMillimetres(int pixels)
{
    return pixels * 297.0 / 1123.0;
}

int gs1CheckDigit(const QString& digits)
{
    int sum = 0;
    int weight = 3;
    // Weights alternate 3, 1, 3 and so on from the rightmost digit. For "12", 2×3 + 1×1 = 7, so
    // the check digit is 3.
    for (qsizetype i = digits.size() - 1; i >= 0; --i, weight = 4 - weight)
        sum += (digits[i].unicode() - u'0') * weight;
    // The outer % 10 turns a sum that is already a multiple of 10 into a check digit of 0 instead
    // of 10.
    return (10 - sum % 10) % 10;
}

QString counterText(std::int32_t value, int length)
{
    // With length 3, the value 7 gives "007" and -5 gives "-05", because the width includes the
    // sign. A value that is already longer, such as 1234, stays whole.
    return length > 0 ? QString::asprintf("%0*d", length, value) : QString::number(value);
}

QSizeF labelPageSize(const LabelSetting& setting)
{
    // A negative index, or one at or past the custom row, uses the setting's own page width and
    // height.
    if (setting.pageSize < 0 || setting.pageSize >= kCustomPaper)
        return QSizeF(setting.pageWidth, setting.pageHeight);
    const LabelPaper& paper = kLabelPapers[std::size_t(setting.pageSize)];
    return QSizeF(paper.width, paper.height);
}

LabelCounter startCounter(const LabelSheet& sheet)
{
    return LabelCounter{sheet.prefix, sheet.setting.value};
}

QString changedCodeMessage(const QString& typed, const QString& printed)
{
    return QStringLiteral("條碼 \"%1\" 會印成 \"%2\".").arg(typed, printed);
}

namespace {

const LabelSymbology& symbologyOf(const LabelSetting& setting)
{
    const bool listed = setting.codeFormat >= 0 && std::size_t(setting.codeFormat) < kLabelSymbologies.size();
    // An unknown format falls back to the first row.
    return kLabelSymbologies[listed ? std::size_t(setting.codeFormat) : 0];
}

// The counter outgrew its digits: the prefix's first character moves on ("A" to "B") and the count starts at 1.
// "9", "Z" and "z" have no next one of their kind, and an empty or non-ASCII prefix none to move.
bool rollOver(LabelCounter& counter)
{
    if (counter.prefix.isEmpty())
        return false;
    const char16_t first = counter.prefix[0].unicode();
    if (first < 32 || first > 126 || first == u'9' || first == u'Z' || first == u'z')
        return false;
    // For example "A12" becomes "B12" and the count restarts at 1.
    counter.prefix[0] = QChar(char16_t(first + 1));
    counter.value = 1;
    return true;
}

struct CellCode
{
    LabelStop stop = LabelStop::none;
    QString message;
    QString typed; // the prefix and the number
    std::optional<Barcode> barcode;
};

CellCode nextCode(const LabelSheet& sheet, LabelCounter& counter)
{
    const int length = sheet.setting.length;
    QString number = counterText(counter.value, length);
    // With length 3, a value of 1000 prints as "1000", which is too long; the prefix moves on and
    // the count becomes "001".
    if (length > 0 && number.size() > length) {
        if (!rollOver(counter))
            return {LabelStop::cannotRollOver,
                    QStringLiteral("編號已超過'長度'的位數, 而'首字串'的第一個字無法再進一位."),
                    {},
                    {}};
        number = counterText(counter.value, length);
    }
    CellCode code;
    // A length below 1 codes only the prefix, but the counter still advances for each cell.
    code.typed = length < 1 ? counter.prefix : counter.prefix + number;
    QString text = code.typed;
    const LabelSymbology& symbology = symbologyOf(sheet.setting);
    if (symbology.dataDigits > 0) {
        for (QChar c : text)
            if (c < u'0' || c > u'9')
                return {LabelStop::notDigits, QStringLiteral("%1 條碼的首字串必須是數字.").arg(symbology.item), {}, {}};
        // With EAN13, "123" becomes "000000000123" before its check digit is added; longer text
        // keeps only its first 12 characters.
        text = text.size() <= symbology.dataDigits ? text.rightJustified(symbology.dataDigits, u'0')
                                                   : text.left(symbology.dataDigits);
        text += QString::number(gs1CheckDigit(text));
    }
    // The encoder may print text other than what was typed; layOutPage reports the first such
    // cell.
    code.barcode = encodeBarcode(symbology.type, text);
    if (!code.barcode)
        return {LabelStop::cannotEncode, QStringLiteral("條碼的首字串必須是數字."), {}, {}};
    return code;
}

QImage firstLabelBitmap(const LabelSheet& sheet, const Barcode& barcode, int barPixels)
{
    const int height = millimetresToLabelPixels(sheet.setting.cellHeight);
    if (height <= 0)
        return QImage();
    // One pixel per module plus 5 pixels of width, drawn at scale 1.0.
    QImage image(barcode.modules + 5, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    drawBarcode(image, barcode, BarcodeLook{1.0, double(barPixels), sheet.setting.displayText, sheet.codeFont});
    return image;
}

// Lays out one page, or without a canvas only works its codes out; false when a label stopped it.
bool layOutPage(PrintCanvas* canvas, const LabelSheet& sheet, LabelCounter& counter, bool firstLabel,
                LabelLayout& layout)
{
    const LabelSetting& s = sheet.setting;
    const int barPixels = millimetresToLabelPixels(s.barHeight);
    const BarcodeLook look{labelPixelsToMillimetres(1), labelPixelsToMillimetres(barPixels), s.displayText,
                           sheet.codeFont};
    const std::array<QPointF, 3> lineAt = {QPointF(s.string1H, s.string1V), QPointF(s.string2H, s.string2V),
                                           QPointF(s.string3H, s.string3V)};
    for (int r = 0; r < s.row; ++r) {
        const double y = s.topMargin + r * s.cellHeight;
        // Compared with the setting's page height, not with the paper table.
        if (y > s.pageHeight)
            break; // this row and the ones below it lie off the page
        for (int c = 0; c < s.col; ++c) {
            const double x = s.leftMargin + c * s.cellWidth;
            if (x > s.pageWidth)
                break; // the rest of this row lies off the page
            if (s.printBarcode) {
                CellCode code = nextCode(sheet, counter);
                if (code.stop != LabelStop::none) {
                    layout.stop = code.stop;
                    layout.message = code.message;
                    return false;
                }
                // Only the first cell whose printed text differs from the typed text is recorded.
                if (code.barcode->text != code.typed && layout.changedTyped.isEmpty() &&
                    layout.changedPrinted.isEmpty()) {
                    layout.changedTyped = code.typed;
                    layout.changedPrinted = code.barcode->text;
                }
                if (firstLabel && r == 0 && c == 0)
                    layout.firstLabel = firstLabelBitmap(sheet, *code.barcode, barPixels);
                // Positions snap to the label pixel grid: 10 mm becomes 37 pixels, drawn at about
                // 9.785 mm.
                const QPointF at(labelPixelsToMillimetres(millimetresToLabelPixels(x + s.horizontal)),
                                 labelPixelsToMillimetres(millimetresToLabelPixels(y + s.vertical)));
                if (canvas != nullptr)
                    drawBarcode(*canvas, at, *code.barcode, look);
                // The sum is taken as unsigned and converted back, so 2147483647 + 1 becomes
                // -2147483648 instead of overflowing as a signed value.
                counter.value = std::int32_t(std::uint32_t(counter.value) + std::uint32_t(s.increment));
            }
            // Without a canvas the text lines are skipped, but codes were still worked out and the
            // counter advanced.
            if (!s.printString || canvas == nullptr)
                continue;
            for (std::size_t i = 0; i < lineAt.size(); ++i) {
                canvas->setFont(sheet.lineFonts[i]);
                if (lineAt[i].x() >= 0 && lineAt[i].y() >= 0) // a negative distance leaves the line out
                    canvas->textOut(x + lineAt[i].x(), y + lineAt[i].y(), sheet.lines[i]);
            }
        }
    }
    return true;
}

// Pages of the sheet on canvas, or without a canvas only their codes.
LabelLayout runLabels(PrintCanvas* canvas, const LabelSheet& sheet, LabelCounter& counter, int pages, bool firstLabel,
                      const std::function<bool(int page)>& onPage)
{
    LabelLayout layout;
    // Numbers no page holds (a cell of size 0, 2147483647 columns) would never end the loops below.
    layout.message = labelSettingRefusal(sheet.setting);
    // A page count above kLabelMaxPages is refused in the same way as settings no page can hold.
    if (!layout.message.isEmpty() || pages > kLabelMaxPages) {
        layout.stop = LabelStop::beyondPage;
        if (layout.message.isEmpty())
            layout.message = QStringLiteral("'列印頁數'必須在 0 至 %1 之間.").arg(kLabelMaxPages);
        return layout;
    }
    const int length = sheet.setting.length;
    // A start value with more characters than length is refused before any page: 1234 with length
    // 3 is refused.
    if (length != 0 && QString::number(sheet.setting.value).size() > length) {
        layout.stop = LabelStop::startTooLong;
        layout.message = QStringLiteral("'開始數值'的長度不能長過'長度'值.");
        return layout;
    }
    for (int page = 0; page < pages; ++page) {
        // The callback receives the 1-based page number before that page; false ends the run with
        // the pages already done kept.
        if (onPage && !onPage(page + 1)) {
            layout.stop = LabelStop::cancelled;
            break;
        }
        // Each page after the first begins with a new canvas page.
        if (page > 0 && canvas != nullptr)
            canvas->newPage();
        // Only page 0 is asked for the first-label bitmap.
        if (!layOutPage(canvas, sheet, counter, firstLabel && page == 0, layout))
            break;
    }
    return layout;
}

} // namespace

LabelLayout layOutLabels(PrintCanvas& canvas, const LabelSheet& sheet, LabelCounter& counter, int pages,
                         bool firstLabel)
{
    // No page callback, so printing cannot be cancelled from here.
    return runLabels(&canvas, sheet, counter, pages, firstLabel, {});
}

LabelLayout checkLabels(const LabelSheet& sheet, LabelCounter counter, int pages,
                        const std::function<bool(int page)>& onPage)
{
    // The counter is taken by value, so this run without a canvas leaves the caller's counter as
    // it was.
    return runLabels(nullptr, sheet, counter, pages, false, onPage);
}
