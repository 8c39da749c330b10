/*
 * Records drawing calls as millimetre operations on the canvas's last page and replays them onto a
 * painter one page at a time. Every drawing method goes through record, which appends an operation
 * carrying the current pen; the method then fills in the text, font, colour or size it needs from
 * the drawing state. Page size and orientation are stored on the last page, so newPage, clear and
 * appendPages decide what later pages get. Rendering converts millimetres to device pixels with a
 * DeviceScale built from the painter's device, while textWidth measures against a fixed 1200-dpi
 * image, so widths never depend on the output.
 */
#include "platform/print_canvas.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace {

constexpr QSizeF kA4{210.0, 297.0};
constexpr double kReferenceDpi = 1200.0;

// The device text is measured on: fine enough that hinting moves no width by a visible amount.
const QPaintDevice& referenceDevice()
{
    // Built once, on first use; a 1×1 image is enough because only its resolution matters to the
    // font metrics.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        // 1200 / 25.4 × 1000 = 47244.09, rounded to 47244 dots per metre.
        const int dotsPerMetre = int(std::lround(kReferenceDpi / PrintCanvas::kMillimetresPerInch * 1000.0));
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }();
    return device;
}

QFontMetricsF referenceMetrics(const QFont& font)
{
    return QFontMetricsF(font, &referenceDevice());
}

// Millimetres on the painter's device.
class DeviceScale
{
public:
    // Device pixels per millimetre on each axis, from the logical dpi; a 600-dpi printer gives 600
    // / 25.4 ≈ 23.62.
    explicit DeviceScale(const QPaintDevice& device)
        : m_x(device.logicalDpiX() / PrintCanvas::kMillimetresPerInch),
          m_y(device.logicalDpiY() / PrintCanvas::kMillimetresPerInch)
    {}
    QPointF point(QPointF mm) const { return {mm.x() * m_x, mm.y() * m_y}; }
    QRectF rect(QPointF topLeft, QSizeF size) const
    {
        return {point(topLeft), QSizeF(size.width() * m_x, size.height() * m_y)};
    }
    QPen pen(const QPen& pen) const
    {
        QPen scaled = pen;
        // Only the horizontal factor scales the width, so on a device whose x and y resolutions
        // differ, lines take their thickness from x.
        scaled.setWidthF(pen.widthF() * m_x);
        return scaled;
    }

private:
    double m_x;
    double m_y;
};

void drawOperation(QPainter& painter, const DeviceScale& scale, const CanvasOperation& op)
{
    switch (op.kind) {
    case CanvasOperationKind::text: // the point is the text's top-left corner, not its baseline
        painter.setFont(op.font);
        painter.setPen(op.colour);
        // drawText at a point places the baseline there, so the ascent measured on the painter's
        // own device moves the text down until its top lies at the recorded position.
        painter.drawText(scale.point(op.position) + QPointF(0, QFontMetricsF(op.font, painter.device()).ascent()),
                         op.text);
        break;
    case CanvasOperationKind::textBox: {
        const QRectF box = scale.rect(op.position, op.size);
        painter.setFont(op.font);
        painter.setPen(op.colour);
        painter.drawText(box, int(op.alignment), op.text); // clipped to the box
        painter.setPen(scale.pen(op.pen));
        // The painter keeps the brush a previous rectangle set, so without NoBrush the outline
        // could fill over the text just drawn.
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
        break;
    }
    case CanvasOperationKind::line:
        painter.setPen(scale.pen(op.pen));
        painter.drawLine(scale.point(op.position), scale.point(op.end));
        break;
    case CanvasOperationKind::rectangle:
        painter.setPen(scale.pen(op.pen));
        // An invalid fill colour, the canvas default, leaves the rectangle unfilled.
        painter.setBrush(op.colour.isValid() ? QBrush(op.colour) : QBrush(Qt::NoBrush));
        painter.drawRect(scale.rect(op.position, op.size));
        break;
    case CanvasOperationKind::picture:
        // Pictures take neither pen nor font; the image is stretched to the recorded millimetre
        // box.
        painter.drawImage(scale.rect(op.position, op.size), op.picture);
        break;
    }
}

} // namespace

QSizeF CanvasPage::drawingSize() const
{
    return orientation == QPageLayout::Landscape ? size.transposed() : size;
}

PrintCanvas::PrintCanvas() : m_pages(1, CanvasPage{kA4, QPageLayout::Portrait, {}})
{
    // One screen pixel is 25.4 / 96 ≈ 0.265 mm wide.
    m_pen = QPen(Qt::black, pixelsToMillimetres(1), Qt::SolidLine);
}

void PrintCanvas::setPageSize(QSizeF millimetres)
{
    // Only the last page changes; pages already added keep their size, and later pages copy this
    // one.
    m_pages.back().size = millimetres;
}

void PrintCanvas::setOrientation(QPageLayout::Orientation orientation)
{
    m_pages.back().orientation = orientation;
}

QSizeF PrintCanvas::pageSize() const
{
    return m_pages.back().size;
}

QPageLayout::Orientation PrintCanvas::orientation() const
{
    return m_pages.back().orientation;
}

void PrintCanvas::newPage()
{
    // The new page copies the last page's size and orientation, so a change made before newPage
    // carries on.
    m_pages.push_back(CanvasPage{pageSize(), orientation(), {}});
}

void PrintCanvas::clear()
{
    // The last page's size and orientation survive the clear; its operations and every other page
    // are dropped, and the font, colours and pen stay as set.
    CanvasPage last{pageSize(), orientation(), {}};
    m_pages.assign(1, last);
}

int PrintCanvas::pageCount() const
{
    return int(m_pages.size());
}

const CanvasPage& PrintCanvas::page(int index) const
{
    Q_ASSERT(index >= 0 && index < pageCount());
    return m_pages[std::size_t(index)];
}

const std::vector<CanvasPage>& PrintCanvas::pages() const
{
    return m_pages;
}

PrintCanvas PrintCanvas::pageRange(int first, int last) const
{
    Q_ASSERT(first >= 0 && first <= last && last < pageCount());
    // Copying the whole canvas first carries over the font, colours and pen; only the pages are
    // then replaced, e.g. first 1, last 2 of four pages keeps the second and third.
    PrintCanvas range = *this;
    range.m_pages.assign(m_pages.begin() + first, m_pages.begin() + last + 1);
    return range;
}

void PrintCanvas::appendPages(const PrintCanvas& other)
{
    // Size and orientation are read from the last page, so afterwards they follow other's last
    // page, and drawing continues on it.
    m_pages.insert(m_pages.end(), other.m_pages.begin(), other.m_pages.end());
}

void PrintCanvas::setFont(const QFont& font)
{
    m_font = font;
}

const QFont& PrintCanvas::font() const
{
    return m_font;
}

void PrintCanvas::setTextColour(const QColor& colour)
{
    m_textColour = colour;
}

const QColor& PrintCanvas::textColour() const
{
    return m_textColour;
}

void PrintCanvas::setPen(const QPen& pen)
{
    m_pen = pen;
}

const QPen& PrintCanvas::pen() const
{
    return m_pen;
}

void PrintCanvas::setBrushColour(const QColor& colour)
{
    m_brushColour = colour;
}

const QColor& PrintCanvas::brushColour() const
{
    return m_brushColour;
}

CanvasOperation& PrintCanvas::record(CanvasOperationKind kind, QPointF position)
{
    // The returned reference points into the page's vector and stays valid only until the next
    // operation is recorded, so callers fill it in at once.
    CanvasOperation& op = m_pages.back().operations.emplace_back();
    op.kind = kind;
    op.position = position;
    op.pen = m_pen;
    return op;
}

void PrintCanvas::textOut(double x, double y, const QString& text)
{
    CanvasOperation& op = record(CanvasOperationKind::text, QPointF(x, y));
    op.text = text;
    op.font = m_font;
    op.colour = m_textColour;
}

void PrintCanvas::textBox(const QRectF& box, const QString& text, Qt::Alignment alignment)
{
    CanvasOperation& op = record(CanvasOperationKind::textBox, box.topLeft());
    op.size = box.size();
    op.text = text;
    op.font = m_font;
    op.colour = m_textColour;
    op.alignment = alignment;
}

void PrintCanvas::line(QPointF from, QPointF to)
{
    record(CanvasOperationKind::line, from).end = to;
}

void PrintCanvas::rectangle(const QRectF& box)
{
    CanvasOperation& op = record(CanvasOperationKind::rectangle, box.topLeft());
    op.size = box.size();
    op.colour = m_brushColour;
}

void PrintCanvas::picture(QPointF topLeft, const QImage& image, double scale)
{
    CanvasOperation& op = record(CanvasOperationKind::picture, topLeft);
    // Screen pixels become millimetres: a 96-pixel-wide image at scale 2 is 192 pixels, so 50.8 mm
    // wide.
    op.size = QSizeF(pixelsToMillimetres(image.width() * scale), pixelsToMillimetres(image.height() * scale));
    op.picture = image;
}

double PrintCanvas::textWidth(const QString& text) const
{
    // The advance is in reference-device dots, 1200 to the inch; e.g. 600 dots × 25.4 / 1200 =
    // 12.7 mm.
    return referenceMetrics(m_font).horizontalAdvance(text) * kMillimetresPerInch / kReferenceDpi;
}

double PrintCanvas::pixelsToMillimetres(double pixels)
{
    return pixels * kMillimetresPerInch / kScreenDpi;
}

void PrintCanvas::render(QPainter& painter, int index) const
{
    const DeviceScale scale(*painter.device());
    // Operations set the painter's font, pen and brush; save and restore hand the painter back to
    // the caller unchanged.
    painter.save();
    for (const CanvasOperation& op : page(index).operations)
        drawOperation(painter, scale, op);
    painter.restore();
}
