#pragma once
// The pages of a PrintCanvas on screen: one page at a time at a zoom in percent, white paper at its size and
// orientation. The print preview and the receipt setup screens show their layouts in it. User-interface thread.

#include "platform/print_canvas.h"

#include <QWidget>

class TGmPreview : public QWidget
{
    Q_OBJECT

public:
    explicit TGmPreview(QWidget* owner);

    static constexpr int zoomStep = 10;
    int zoom = 100;
    PrintCanvas canvas; // what is shown; call setZoom or setPage after changing it

    void setZoom(int percent); // resizes to the page at that zoom and repaints
    int pageCount() const { return canvas.pageCount(); }
    int currentPage() const { return m_page + 1; } // from 1
    void setPage(int page);                        // from 1, kept inside 1..pageCount()

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_page = 0;
};
