#pragma once

#include "core/records.h"
#include "core/zorvo_buffer.h"
#include "platform/form_dialog.h"
#include "platform/print_canvas.h"
#include "platform/print_preview.h"

#include <QWidget>

#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// "零售列印機收據設定": edits the one POSReceiptSetup record that lays out the roll receipt, above a preview of
// the sample receipt. Each record field lives in one control; a control's designed value is what a new database
// stores. Closing the form stores the settings (the first record updated, or one inserted) and commits. Texts are
// Unicode on screen and Big5 in the record. User-interface thread only; the database must be open.
class TPOSReceiptForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TPOSReceiptForm(QWidget* owner);

    // Fills setup from the controls. Its four texts point into the form's arena and live until the next call or
    // the form's end. A box that holds no number in its field's range, a text with a character Big5 lacks or a
    // font face Big5 lacks is refused with its message (the box focused): false, setup untouched.
    bool formToPOSReceiptSetup(POSReceiptSetup& setup);
    // Shows setup in the controls.
    void POSReceiptSetupToForm(const POSReceiptSetup& setup);

    QLineEdit* chinese = nullptr;
    QLineEdit* chineseTop = nullptr;
    QLineEdit* chineseLeft = nullptr;
    QLineEdit* english = nullptr;
    QLineEdit* englishTop = nullptr;
    QLineEdit* englishLeft = nullptr;
    QLineEdit* title = nullptr;
    QLineEdit* titleTop = nullptr;
    QLineEdit* titleLeft = nullptr;
    QPlainTextEdit* foot = nullptr;
    QLineEdit* footLeft = nullptr;
    QLineEdit* pageWidth = nullptr;
    QLineEdit* tableTop = nullptr;
    QLineEdit* tableLeft = nullptr;
    QLineEdit* tableHeight = nullptr;
    QLineEdit* idWidth = nullptr;
    QLineEdit* productWidth = nullptr;
    QLineEdit* quantityWidth = nullptr;
    QLineEdit* priceWidth = nullptr;
    QLineEdit* charCount = nullptr;
    QComboBox* printer = nullptr;
    QCheckBox* printLine = nullptr;
    QTableWidget* table = nullptr; // hidden: carries the item table's font
    QPushButton* chineseFont = nullptr;
    QPushButton* englishFont = nullptr;
    QPushButton* titleFont = nullptr;
    QPushButton* footFont = nullptr;
    QPushButton* tableFont = nullptr;
    QPushButton* refresh = nullptr;
    QPushButton* zoomInButton = nullptr;
    QPushButton* zoomOutButton = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* cCancel = nullptr;
    QPushButton* helpButton = nullptr;
    TGmPreview* GmPreview1 = nullptr;

    QAction* updateAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* printAction = nullptr;
    QAction* exitAction = nullptr;

    void refreshClick(); // redraws the sample receipt from the controls
    void zoomInActionExecute();
    void zoomOutActionExecute();
    void printActionExecute();
    void exitActionExecute();
    void helpButtonClick();
    void chineseFontClick();
    void englishFontClick();
    void titleFontClick();
    void footFontClick();
    void tableFontClick();
    void printLineClick();

protected:
    void closeEvent(QCloseEvent* event) override; // FormClose: stores the settings

private:
    void buildControls();
    void listPrinters();
    void showStoredSetup();
    bool storeSetup(); // false after a refusal: nothing stored
    void chooseFont(QWidget* control);

    zorvoBuffer m_arena;
    // The text colours (Windows colour values) of the five fonts, in the order chinese, english, title, foot,
    // table.
    int4 m_chineseColour = 0;
    int4 m_englishColour = 0;
    int4 m_titleColour = 0;
    int4 m_footColour = 0;
    int4 m_tableColour = 0;
    // The stored bytes of the five fonts as last shown, same order: the start of a new record's fonts.
    std::string m_shownFonts[5];
};
