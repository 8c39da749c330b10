#include "platform/print_preview.h"

#include <QPainter>

TGmPreview::TGmPreview(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("GmPreview1"));
    setZoom(zoom);
}

void TGmPreview::setZoom(int percent)
{
    zoom = percent;
    const QSizeF page = canvas.pageSize();
    const double pixelsPerMm = logicalDpiX() / 25.4 * zoom / 100.0;
    setFixedSize(qMax(1, qRound(page.width() * pixelsPerMm)), qMax(1, qRound(page.height() * pixelsPerMm)));
    update();
}

void TGmPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.scale(zoom / 100.0, zoom / 100.0); // the canvas draws at the widget's own resolution
    if (canvas.pageCount() > 0)
        canvas.render(painter, 0);
}
