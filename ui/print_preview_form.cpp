/*
 * Builds the print-preview dialog: a toolbar of zoom, page-turning, printer and page-range
 * controls above a scrolling TGmPreview and a two-panel status bar. The caller draws into the
 * preview's canvas through drawReportHeader and printGrid before showing; printGrid also keeps the
 * grid as the source for export. Each show fills in the page count, sets the range to all pages
 * and goes to page 1, and after each move the page buttons are enabled from the current page
 * against the page count. Printing checks the typed range before sending it to the chosen printer.
 */
#include "ui/print_preview_form.h"

#include "platform/connect_handler.h"
#include "platform/device_output.h"
#include "platform/dialogs.h"
#include "platform/form_controls.h"
#include "platform/grid_print.h"
#include "platform/print_output.h"
#include "platform/print_preview.h"
#include "platform/print_spooler.h"
#include "ui/dialogs.h"
#include "ui/grid_export.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// Page buttons start disabled; the first page move on showing enables the ones that apply.
QPushButton* pageButton(QWidget* form, const char* name, const QString& caption, const QString& hint)
{
    QPushButton* button = newNamedButton(form, name, caption);
    button->setToolTip(hint);
    button->setEnabled(false);
    return button;
}

// A page number typed by the user; false when the text is not a whole number.
bool pageNumber(const QLineEdit* edit, int& page)
{
    bool ok = false;
    // Spaces around the number are ignored: " 3 " gives 3, while "3.5", an empty text or "x" give
    // false.
    page = edit->text().trimmed().toInt(&ok);
    return ok;
}

} // namespace

TPrintPreviewForm::TPrintPreviewForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("PrintPreviewForm"));
    setWindowTitle(QStringLiteral("列印報表"));
    buildControls();
    listPrinters();
    GmPreview1->setZoom(kInitialZoom);
    setWindowState(Qt::WindowMaximized);
}

void TPrintPreviewForm::buildControls()
{
    zoomOut = newNamedButton(this, "zoomOut", QStringLiteral("縮小"));
    zoomIn = newNamedButton(this, "zoomIn", QStringLiteral("放大"));
    uFirst = pageButton(this, "uFirst", QStringLiteral("最前"), QStringLiteral("最前一頁"));
    uPrevious = pageButton(this, "uPrevious", QStringLiteral("前頁"), QStringLiteral("前一頁"));
    uNext = pageButton(this, "uNext", QStringLiteral("後頁"), QStringLiteral("後一頁"));
    uLast = pageButton(this, "uLast", QStringLiteral("最後"), QStringLiteral("最後一頁"));
    printer = new QComboBox(this);
    printer->setObjectName(QStringLiteral("printer"));
    fromPage = newNamedEdit(this, "fromPage");
    fromPage->setText(QStringLiteral("1"));
    // Only fromPage is filtered, so Enter there moves the preview to the typed page (see
    // eventFilter).
    fromPage->installEventFilter(this);
    toPage = newNamedEdit(this, "toPage");
    // Holds 1 until FormShow puts the page count here.
    toPage->setText(QStringLiteral("1"));
    printButton = newNamedButton(this, "printButton", QStringLiteral("列印"));
    exportButton = newNamedButton(this, "exportButton", QStringLiteral("輸出"));
    closeButton = newNamedButton(this, "closeButton", QStringLiteral("關閉"));

    auto* tools = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{zoomOut, zoomIn, uFirst, uPrevious, uNext, uLast})
        tools->addWidget(w);
    tools->addWidget(new QLabel(QStringLiteral("列印機:"), this));
    tools->addWidget(printer, 1);
    tools->addWidget(new QLabel(QStringLiteral("列印頁數由:"), this));
    tools->addWidget(fromPage);
    tools->addWidget(new QLabel(QStringLiteral("至"), this));
    tools->addWidget(toPage);
    for (QWidget* w : std::initializer_list<QWidget*>{printButton, exportButton, closeButton})
        tools->addWidget(w);

    GmPreview1 = new TGmPreview(this);
    auto* scroll = new QScrollArea(this);
    // The preview sits in a scroll area, so a zoomed page larger than the window can be scrolled;
    // it is centred on a dark background.
    scroll->setWidget(GmPreview1);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setBackgroundRole(QPalette::Dark);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    pageCountPanel = newNamedLabel(this, "pageCountPanel", QString());
    currentPagePanel = newNamedLabel(this, "currentPagePanel", QString());
    status->addWidget(pageCountPanel);
    status->addWidget(currentPagePanel, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(scroll, 1);
    layout->addWidget(status);

    connectHandler(zoomIn, &QPushButton::clicked, this, &TPrintPreviewForm::zoomInClick);
    connectHandler(zoomOut, &QPushButton::clicked, this, &TPrintPreviewForm::zoomOutClick);
    connectHandler(uFirst, &QPushButton::clicked, this, &TPrintPreviewForm::uFirstClick);
    connectHandler(uPrevious, &QPushButton::clicked, this, &TPrintPreviewForm::uPreviousClick);
    connectHandler(uNext, &QPushButton::clicked, this, &TPrintPreviewForm::uNextClick);
    connectHandler(uLast, &QPushButton::clicked, this, &TPrintPreviewForm::uLastClick);
    connectHandler(printButton, &QPushButton::clicked, this, &TPrintPreviewForm::printButtonClick);
    connectHandler(exportButton, &QPushButton::clicked, this, &TPrintPreviewForm::exportButtonClick);
    // Close rejects the dialog; nothing is printed or exported on the way.
    connectHandler(closeButton, &QPushButton::clicked, this, &TPrintPreviewForm::reject);
}

// The installed printers by name and the PDF printer, the default one chosen.
void TPrintPreviewForm::listPrinters()
{
    printer->addItems(pagePrinterNames());
    printer->setCurrentIndex(currentPrinterIndex());
}

void TPrintPreviewForm::drawReportHeader(const QString& title, const QString& subtitle, const QString& third)
{
    ::drawReportHeader(GmPreview1->canvas, title, subtitle, third, reportHeaderFont());
}

void TPrintPreviewForm::printGrid(int x, int y, const GridContents& grid, int lastLeft)
{
    // Kept so the export button can write the same grid; the pointer stays valid only while the
    // caller's grid lives.
    sourceGrid = &grid;
    lastLeftCol = lastLeft;
    GridPrintOptions options;
    options.x = x;
    options.y = y;
    options.lastLeftCol = lastLeft;
    options.fitWidth = true; // a list wider than the page loses no column
    ::printGrid(GmPreview1->canvas, grid, options);
}

void TPrintPreviewForm::showEvent(QShowEvent* event)
{
    FormDialog::showEvent(event);
    FormShow();
}

void TPrintPreviewForm::FormShow()
{
    // With 5 pages the panel shows the total, toPage becomes 5 so the range is 1 to 5, and the
    // view returns to page 1; this runs on every show.
    const int pages = GmPreview1->pageCount();
    pageCountPanel->setText(QStringLiteral("總 %1 頁").arg(pages));
    toPage->setText(QString::number(pages));
    uFirstClick();
}

void TPrintPreviewForm::goToPage(int page)
{
    GmPreview1->setPage(page);
    // The panel shows the page the preview reports after setPage, not the number asked for.
    currentPagePanel->setText(QStringLiteral("第 %1 頁").arg(GmPreview1->currentPage()));
}

void TPrintPreviewForm::setPageButtons(bool backward, bool forward)
{
    uFirst->setEnabled(backward);
    uPrevious->setEnabled(backward);
    uNext->setEnabled(forward);
    uLast->setEnabled(forward);
}

void TPrintPreviewForm::uFirstClick()
{
    goToPage(1);
    // Forward stays disabled on a one-page report, where page 1 is also the last.
    setPageButtons(false, GmPreview1->currentPage() < GmPreview1->pageCount());
}

void TPrintPreviewForm::uPreviousClick()
{
    goToPage(GmPreview1->currentPage() - 1);
    // From page 2 of 5 this lands on 1, turning the backward buttons off and leaving forward on.
    setPageButtons(GmPreview1->currentPage() > 1, GmPreview1->currentPage() < GmPreview1->pageCount());
}

void TPrintPreviewForm::uNextClick()
{
    goToPage(GmPreview1->currentPage() + 1);
    setPageButtons(GmPreview1->currentPage() > 1, GmPreview1->currentPage() < GmPreview1->pageCount());
}

void TPrintPreviewForm::uLastClick()
{
    goToPage(GmPreview1->pageCount());
    // On the last page only the backward buttons can be on, and with a single page even they are
    // off.
    setPageButtons(GmPreview1->currentPage() > 1, false);
}

void TPrintPreviewForm::zoomInClick()
{
    GmPreview1->setZoom(GmPreview1->zoom + TGmPreview::zoomStep);
}

void TPrintPreviewForm::zoomOutClick()
{
    // Zoom shrinks only while it is above one step, so a positive zoom never reaches zero or
    // below.
    if (GmPreview1->zoom > TGmPreview::zoomStep)
        GmPreview1->setZoom(GmPreview1->zoom - TGmPreview::zoomStep);
}

bool TPrintPreviewForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only Enter in fromPage is handled here; every other event goes to the base class.
    if (watched == fromPage && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runGuarded(this, [this] { fromPageKeyPress(); });
            // Returning true consumes the key, so no other handler sees it.
            return true;
        }
    }
    return FormDialog::eventFilter(watched, event);
}

void TPrintPreviewForm::fromPageKeyPress()
{
    int page = 0;
    // Text that is not a whole number is ignored without a message, unlike in printButtonClick.
    if (!pageNumber(fromPage, page))
        return;
    if (page <= 0)
        showMessageBox(QStringLiteral("頁數不能少過零."), this);
    else if (page > GmPreview1->pageCount())
        showMessageBox(QStringLiteral("頁數不能太過總頁數."), this);
    else
        goToPage(page);
}

void TPrintPreviewForm::printButtonClick()
{
    int first = 0;
    int last = 0;
    // Checks run in order: whole numbers, above zero, within the page count, then first not after
    // last; the first failure shows its message and nothing prints. From 3 to 2 of 5 pages passes
    // the first three and fails the last.
    if (!pageNumber(fromPage, first) || !pageNumber(toPage, last)) {
        showMessageBox(QStringLiteral("列印頁數必須是整數."), this);
        return;
    }
    if (first <= 0 || last <= 0) {
        showMessageBox(QStringLiteral("頁數不能少過零."), this);
        return;
    }
    if (first > GmPreview1->pageCount() || last > GmPreview1->pageCount()) {
        showMessageBox(QStringLiteral("頁數不能太過總頁數."), this);
        return;
    }
    if (first > last) {
        showMessageBox(QStringLiteral("開始頁數不能大過結束頁數."), this);
        return;
    }
    // Prints pages first to last of the preview's canvas on the printer named in the combo box;
    // only a failed status shows a message.
    const PrintStatus status = printPageRange(GmPreview1->canvas, printer->currentText(), first, last);
    if (status.failed())
        showPlatformMessage(printMessage(status), this);
}

void TPrintPreviewForm::exportButtonClick()
{
    // Null until printGrid has run, as for a report drawn without a grid.
    if (sourceGrid == nullptr) {
        showMessageBox(QStringLiteral("無法使用這功能."), this);
        return;
    }
    exportPreviewGrid(*sourceGrid, this);
}
