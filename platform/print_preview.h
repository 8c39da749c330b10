#pragma once

#include "platform/print_canvas.h"

#include <QWidget>

// The print preview of the setup and label screens: the first page of its canvas on white, at a zoom in percent.
// User-interface thread only.
class TGmPreview : public QWidget
{
    Q_OBJECT

public:
    explicit TGmPreview(QWidget* owner);

    static constexpr int zoomStep = 10;
    int zoom = 100;
    PrintCanvas canvas;

    void setZoom(int percent); // resizes to the page at that zoom and repaints

protected:
    void paintEvent(QPaintEvent* event) override;
};
