/*
 * Base of the two receipt setup dialogs: it builds their printer box, actions, button row and
 * preview, and handles zoom, fonts and closing. The build steps depend on each other:
 * buildActionButtons must come before newButtonRow, newPrinterBox before listPrinters, newPreview
 * before any zoom, and setFontControls before showFonts or keepFonts, which index m_fonts by
 * position. Closing runs the subclass's storeSetup and closes only when it succeeds. Each font
 * slot keeps the colour and stored bytes last shown, so keepFont rebuilds a record's font from
 * them.
 */
#include "sales/receipt_setup_form.h"

#include "platform/connect_handler.h"
#include "platform/device_output.h"
#include "platform/dialogs.h"
#include "platform/font.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "platform/print_output.h"
#include "platform/print_preview.h"
#include "platform/print_spooler.h"
#include "shop/stored_font.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

ReceiptSetupForm::ReceiptSetupForm(QWidget* owner, const char* helpPage)
    : FormDialog(owner), m_helpPage(QLatin1String(helpPage))
{}

void ReceiptSetupForm::maximiseOnSmallScreen()
{
    // Only an exact 800 × 600 screen maximises the form; any other size leaves it as it is.
    if (const QScreen* shown = screen(); shown != nullptr && shown->size() == QSize(800, 600))
        setWindowState(Qt::WindowMaximized);
}

QComboBox* ReceiptSetupForm::newPrinterBox()
{
    // Kept in the member so listPrinters can fill it later.
    printer = new QComboBox(this);
    printer->setObjectName(QStringLiteral("printer"));
    return printer;
}

void ReceiptSetupForm::listPrinters()
{
    printer->addItems(pagePrinterNames());
    printer->setCurrentIndex(currentPrinterIndex());
}

void ReceiptSetupForm::buildActionButtons(std::function<void()> update)
{
    // Each subclass supplies F5's work through update, while F11 goes through the virtual
    // printActionExecute.
    updateAction = addFormAction(this, "updateAction", QStringLiteral("更新收據"), Qt::Key_F5, std::move(update));
    zoomInAction =
        addFormAction(this, "zoomInAction", QStringLiteral("放大"), Qt::Key_F8, &ReceiptSetupForm::zoomInActionExecute);
    zoomOutAction = addFormAction(this, "zoomOutAction", QStringLiteral("縮小"), Qt::Key_F9,
                                  &ReceiptSetupForm::zoomOutActionExecute);
    printAction =
        addFormAction(this, "printAction", QStringLiteral("列印收據"), Qt::Key_F11, [this] { printActionExecute(); });
    exitAction =
        addFormAction(this, "exitAction", QStringLiteral("退出"), Qt::Key_F12, &ReceiptSetupForm::exitActionExecute);
    // refresh shares updateAction, so the button and F5 run the same code.
    refresh = newActionButton(this, "refresh", updateAction);
    refresh->setText(QStringLiteral("預覽收據"));
    zoomInButton = newActionButton(this, "zoomInButton", zoomInAction);
    zoomOutButton = newActionButton(this, "zoomOutButton", zoomOutAction);
    printButton = newActionButton(this, "printButton", printAction);
    printButton->setText(QStringLiteral("列印"));
    cCancel = newActionButton(this, "cCancel", exitAction);
    helpButton = newNamedButton(this, "helpButton", QStringLiteral("說明"));
    connectHandler(helpButton, &QPushButton::clicked, this, &ReceiptSetupForm::helpButtonClick);
}

QHBoxLayout* ReceiptSetupForm::newButtonRow()
{
    auto* row = new QHBoxLayout;
    // The row shows helpButton before cCancel; all six buttons must already have been made.
    for (QPushButton* button : {refresh, zoomInButton, zoomOutButton, printButton, helpButton, cCancel})
        row->addWidget(button);
    return row;
}

QScrollArea* ReceiptSetupForm::newPreview(int minimumHeight)
{
    // The preview is parented to the form; the scroll area takes it as its widget.
    GmPreview1 = new TGmPreview(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(GmPreview1);
    scroll->setMinimumHeight(minimumHeight);
    return scroll;
}

void ReceiptSetupForm::zoomInActionExecute()
{
    // This code sets no upper limit on zooming in.
    GmPreview1->setZoom(GmPreview1->zoom + TGmPreview::zoomStep);
}

void ReceiptSetupForm::zoomOutActionExecute()
{
    // Zooms out only while zoom is above one step, so the result stays above zero.
    if (GmPreview1->zoom > TGmPreview::zoomStep)
        GmPreview1->setZoom(GmPreview1->zoom - TGmPreview::zoomStep);
}

void ReceiptSetupForm::exitActionExecute()
{
    // close() raises closeEvent, which is where the settings get stored.
    close();
}

void ReceiptSetupForm::helpButtonClick()
{
    showHelpPage(m_helpPage, this);
}

void ReceiptSetupForm::chooseFont(QWidget* control)
{
    QFont font = control->font();
    // The control takes the font only when the dialog is confirmed; the sample is redrawn in both
    // cases.
    if (askFont(font, this))
        control->setFont(font);
    refreshClick();
}

void ReceiptSetupForm::closeEvent(QCloseEvent* event)
{
    // The close is accepted only when runGuarded reports success and storeSetup returned true.
    // Otherwise it is ignored and the form stays open.
    bool stored = false;
    if (runGuarded(this, [this, &stored] { stored = storeSetup(); }) && stored)
        event->accept();
    else
        event->ignore();
}

void ReceiptSetupForm::setFontControls(std::initializer_list<QWidget*> controls)
{
    // A second call replaces the slots; slot i belongs to the i-th control given.
    m_fonts.clear();
    for (QWidget* control : controls)
        m_fonts.push_back({control, 0, {}});
}

void ReceiptSetupForm::showFont(std::size_t i, const dbArray<int1>& field, int4 colour)
{
    // at() throws for an index past the registered controls.
    ShownFont& shown = m_fonts.at(i);
    shown.colour = colour;
    shown.bytes = std::string(fontBytes(field));
    // Shows the stored font, with a default LogFont as the fallback; the raw bytes are kept above
    // for keepFont.
    shown.control->setFont(storedFont(field, LogFont{}));
    QPalette palette = shown.control->palette();
    // Both roles are set, so the colour shows whether the control paints Text or WindowText.
    palette.setColor(QPalette::Text, colourFromWindows(colour));
    palette.setColor(QPalette::WindowText, colourFromWindows(colour));
    shown.control->setPalette(palette);
}

bool ReceiptSetupForm::keepFont(std::size_t i, dbArray<int1>& field)
{
    const ShownFont& shown = m_fonts.at(i);
    // When the field lacks a full LogFont (a new record) but the last shown bytes are complete,
    // those bytes are copied in first, so storeFont only overwrites what a QFont holds.
    if (fontBytes(field).size() != kLogFontBytes && shown.bytes.size() == kLogFontBytes)
        field.assign(reinterpret_cast<const int1*>(shown.bytes.data()), shown.bytes.size());
    // A false result from storeFont shows the face name and returns false, which stops keepFonts
    // at this field.
    if (storeFont(field, shown.control->font()))
        return true;
    showMessageBox(QStringLiteral("字型名稱無法儲存: %1").arg(shown.control->font().family()), this);
    return false;
}
