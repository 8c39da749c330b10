#pragma once
// "列印報表": the print preview of every list and report grid. The caller creates it over itself, may turn its
// pages to landscape (GmPreview1->canvas.setOrientation) before drawing, draws the header (drawReportHeader) and
// the grid (printGrid), commits, shows it modally and destroys it. In the window the user pages, zooms, picks a
// printer and a page range and prints, or exports the grid to a .csv, .xlsx, .htm or .odt file.
//
// The grid given to printGrid is not owned and must outlive the window (it stays the caller's, for the export).
// User-interface thread only.

#include "platform/form_dialog.h"

#include <QString>

class GridContents;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TGmPreview;

class TPrintPreviewForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TPrintPreviewForm(QWidget* owner);

    static constexpr int kInitialZoom = 80;

    // The header on the first page, centred on the page width of the orientation set (see grid_print.h).
    void drawReportHeader(const QString& title, const QString& subtitle, const QString& third);
    // Lays grid out from (x, y) pixels on as many pages as it takes, scaled down to the page's width when wider;
    // columns after lastLeftCol right-aligned (-1: the last column, so none is). The grid becomes the export's
    // source.
    void printGrid(int x, int y, const GridContents& grid, int lastLeftCol);

    // Handlers.
    void FormShow();
    void zoomInClick();
    void zoomOutClick();
    void uFirstClick();
    void uPreviousClick();
    void uNextClick();
    void uLastClick();
    void printButtonClick();
    void fromPageKeyPress(); // Enter in fromPage
    void exportButtonClick();

    TGmPreview* GmPreview1 = nullptr;
    QPushButton* zoomOut = nullptr;
    QPushButton* zoomIn = nullptr;
    QPushButton* uFirst = nullptr;
    QPushButton* uPrevious = nullptr;
    QPushButton* uNext = nullptr;
    QPushButton* uLast = nullptr;
    QComboBox* printer = nullptr;
    QLineEdit* fromPage = nullptr;
    QLineEdit* toPage = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* closeButton = nullptr;
    QLabel* pageCountPanel = nullptr;   // StatusBar1's first panel: "總 n 頁"
    QLabel* currentPagePanel = nullptr; // its second: "第 n 頁"

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void listPrinters();
    void goToPage(int page);
    void setPageButtons(bool backward, bool forward);

    const GridContents* sourceGrid = nullptr; // not owned
    int lastLeftCol = -1;
};
