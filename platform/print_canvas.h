#pragma once
// The millimetre canvas on which receipts, lists and labels are laid out before they are printed.
//
// A PrintCanvas is a document of pages. Each drawing call records one operation on the current page, in
// millimetres from the page's top-left corner; nothing is drawn until the pages are rendered onto a painter
// (a printer, a PDF file or a preview). So the recorded operations are both what tests read and what every
// output draws. Text is measured on a 1200-dpi reference device, so a layout that places text by its width
// comes out the same whatever it is printed on.
//
// A canvas is a value; user-interface thread only (fonts are measured with Qt's font engine).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

class QPainter;

enum class CanvasOperationKind {
    text,      // text whose top-left corner is at position
    textBox,   // text aligned in the box (position, size), clipped to it; the box outlined with the pen
    line,      // from position to end, with the pen
    rectangle, // outlined with the pen and filled with the brush colour
    picture,   // an image stretched over the box (position, size)
};

// One recorded drawing call. Lengths are millimetres.
struct CanvasOperation
{
    CanvasOperationKind kind = CanvasOperationKind::text;
    QPointF position;        // top-left corner, or a line's start
    QPointF end;             // line: its end
    QSizeF size;             // text box, rectangle, picture
    QString text;            // text, text box
    QFont font;              // text, text box: the canvas font in force
    QColor colour;           // text, text box: the text colour; rectangle: the fill (invalid: none)
    QPen pen;                // line, rectangle, text box outline: colour, style, width in millimetres
    Qt::Alignment alignment; // text box
    QImage picture;          // picture
};

struct CanvasPage
{
    QSizeF size; // millimetres, as set; landscape prints it turned, width and height swapped
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    std::vector<CanvasOperation> operations;

    // The page as drawn on: width and height swapped in landscape.
    QSizeF drawingSize() const;
};

class PrintCanvas
{
public:
    static constexpr double kMillimetresPerInch = 25.4;
    static constexpr double kScreenDpi = 96.0; // the dpi of screen pixels (grid widths, row heights, pictures)

    // One empty A4 portrait page; the font is the application's, black, and the pen solid black one screen
    // pixel wide.
    PrintCanvas();

    // Pages. Size and orientation apply to the current (last) page and to those added after it.
    void setPageSize(QSizeF millimetres);
    void setOrientation(QPageLayout::Orientation orientation);
    QSizeF pageSize() const; // as set
    QPageLayout::Orientation orientation() const;
    void newPage(); // the next page, of the current size and orientation
    void clear();   // only one page, empty, of the current size and orientation
    int pageCount() const;
    const CanvasPage& page(int index) const; // REQUIRES: 0 <= index < pageCount()
    const std::vector<CanvasPage>& pages() const;
    // A canvas of pages first to last (from 0, both included), with this one's drawing state.
    // REQUIRES: 0 <= first <= last < pageCount().
    PrintCanvas pageRange(int first, int last) const;
    // Other's pages after this one's last page, which becomes the page before them.
    void appendPages(const PrintCanvas& other);

    // Drawing state, taken by each operation when it is recorded.
    void setFont(const QFont& font);
    const QFont& font() const;
    void setTextColour(const QColor& colour);
    const QColor& textColour() const;
    void setPen(const QPen& pen); // width in millimetres; Qt::NoPen draws no line or outline
    const QPen& pen() const;
    void setBrushColour(const QColor& colour); // rectangle fill; invalid: none
    const QColor& brushColour() const;

    // Drawing on the current page.
    void textOut(double x, double y, const QString& text);
    void textBox(const QRectF& box, const QString& text, Qt::Alignment alignment);
    void line(QPointF from, QPointF to);
    void rectangle(const QRectF& box);
    // The image with its top-left corner at topLeft, at scale times its size at 96 dpi.
    void picture(QPointF topLeft, const QImage& image, double scale = 1.0);

    // The width of a text in the current font, in millimetres.
    double textWidth(const QString& text) const;

    // Screen pixels (96 dpi) as millimetres.
    static double pixelsToMillimetres(double pixels);

    // Draws page index onto painter, whose device's origin is the page's top-left corner (a printer in full-page
    // mode); millimetres become device pixels by the device's resolution. REQUIRES: painter is active.
    void render(QPainter& painter, int index) const;

private:
    CanvasOperation& record(CanvasOperationKind kind, QPointF position);

    std::vector<CanvasPage> m_pages;
    QFont m_font;
    QColor m_textColour = Qt::black;
    QPen m_pen;
    QColor m_brushColour;
};
