#pragma once

#include "platform/print_canvas.h"

#include <QWidget>

// The print preview of the setup, label and list screens: one page of its canvas at a time, on white paper of the
// page's size and orientation, at a zoom in percent. User-interface thread only.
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
