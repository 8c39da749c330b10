#pragma once
// What the two receipt setup screens share (the A4 one, TReceiptForm, and the roll one, TPOSReceiptForm): the
// printer box, the five actions and the buttons under the settings, the sample's preview and its zoom, the font
// buttons' dialog, each font's colour and stored bytes as shown, the help page, and a close that stores the
// settings or keeps the form open. User-interface thread only; the database is open.

#include "platform/form_dialog.h"
#include "shop/records.h"

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class TGmPreview;

// A setup record's font field and its colour field.
template <class Setup> using ReceiptFontFields = std::pair<dbArray<int1> Setup::*, int4 Setup::*>;

class ReceiptSetupForm : public FormDialog
{
    Q_OBJECT

public:
    QComboBox* printer = nullptr;
    TGmPreview* GmPreview1 = nullptr;
    QPushButton* refresh = nullptr;
    QPushButton* zoomInButton = nullptr;
    QPushButton* zoomOutButton = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* cCancel = nullptr;
    QPushButton* helpButton = nullptr;

    QAction* updateAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* printAction = nullptr;
    QAction* exitAction = nullptr;

    virtual void refreshClick() = 0;       // redraws the sample from the controls
    virtual void printActionExecute() = 0; // prints the sample
    void zoomInActionExecute();
    void zoomOutActionExecute();
    void exitActionExecute();
    void helpButtonClick();
    void chooseFont(QWidget* control); // a font button: the font dialog, then the sample redrawn

protected:
    // helpPage: the setup's page under help/, without ".htm".
    ReceiptSetupForm(QWidget* owner, const char* helpPage);

    // On an 800 × 600 screen the form fills it.
    void maximiseOnSmallScreen();
    QComboBox* newPrinterBox();
    // The printers by name, the current one chosen; none without a print spooler.
    void listPrinters();
    // The five actions (F5 runs update) and the buttons refresh, zoomInButton, zoomOutButton, printButton,
    // cCancel and helpButton, made in that order.
    void buildActionButtons(std::function<void()> update);
    // The six buttons in a row, in the order they are made.
    QHBoxLayout* newButtonRow();
    // GmPreview1 in its scroll area.
    QScrollArea* newPreview(int minimumHeight);

    // The settings from the controls into the record; false (the form kept open) after a refusal.
    virtual bool storeSetup() = 0;
    // FormClose: whatever closes the form stores the settings; an entry that cannot be stored keeps it open.
    void closeEvent(QCloseEvent* event) override;

    // fields: one a font control, in setFontControls' order.
    // Each control shows its font in its colour; the colours and the stored bytes are kept for keepFonts.
    template <class Setup> void showFonts(const Setup& setup, std::span<const ReceiptFontFields<Setup>> fields)
    {
        for (std::size_t i = 0; i < fields.size(); ++i)
            showFont(i, setup.*fields[i].first, setup.*fields[i].second);
    }
    // Each font field takes its control's font (see keepFont) and the colour last shown. False after a font face
    // Big5 lacks was refused with its message: the fields before it are filled.
    template <class Setup> bool keepFonts(Setup& setup, std::span<const ReceiptFontFields<Setup>> fields)
    {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            setup.*fields[i].second = m_fonts[i].colour;
            if (!keepFont(i, setup.*fields[i].first))
                return false;
        }
        return true;
    }

    // The controls that show the setup's fonts; set once the controls are built.
    void setFontControls(std::initializer_list<QWidget*> controls);

private:
    struct ShownFont
    {
        QWidget* control = nullptr;
        int4 colour = 0;   // Windows colour value
        std::string bytes; // the stored font as last shown: the start of a new record's font
    };

    void showFont(std::size_t i, const dbArray<int1>& field, int4 colour);
    // The font as shown, starting from the bytes last shown so that the fields a QFont does not hold (a cell
    // height, the character set) survive.
    bool keepFont(std::size_t i, dbArray<int1>& field);

    std::vector<ShownFont> m_fonts;
    QString m_helpPage;
};
