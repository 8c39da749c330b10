/*
 * Shows one page of the preview canvas at a zoom. setZoom sizes the widget to that page's
 * millimetres at the screen's dpi times the zoom. paintEvent scales the painter by the same zoom
 * before the canvas draws.
 */
#include "platform/print_preview.h"

#include <QPainter>

#include <algorithm>

TGmPreview::TGmPreview(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("GmPreview1"));
    setZoom(zoom);
}

void TGmPreview::setZoom(int percent)
{
    zoom = percent;
    m_page = std::clamp(m_page, 0, canvas.pageCount() - 1);
    const QSizeF page = canvas.page(m_page).drawingSize();
    const double pixelsPerMm = logicalDpiX() / PrintCanvas::kMillimetresPerInch * zoom / 100.0;
    setFixedSize(qMax(1, qRound(page.width() * pixelsPerMm)), qMax(1, qRound(page.height() * pixelsPerMm)));
    update();
}

void TGmPreview::setPage(int page)
{
    // setPage counts from 1 and m_page from 0: with 5 pages, page 3 stores 2 and page 9 stores 4.
    m_page = std::clamp(page - 1, 0, canvas.pageCount() - 1);
    setZoom(zoom); // pages may differ in size
}

void TGmPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.scale(zoom / 100.0, zoom / 100.0); // the canvas draws at the widget's own resolution
    canvas.render(painter, std::clamp(m_page, 0, canvas.pageCount() - 1));
}
