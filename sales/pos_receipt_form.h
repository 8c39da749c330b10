#pragma once

#include "platform/print_canvas.h"
#include "platform/print_preview.h"
#include "sales/receipt_setup_form.h"
#include "shop/records.h"
#include "shop/zorvo_buffer.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;

// "零售列印機收據設定": edits the one POSReceiptSetup record that lays out the roll receipt, above a preview of
// the sample receipt. Each record field lives in one control; a control's designed value is what a new database
// stores. Closing the form stores the settings (the first record updated, or one inserted) and commits. Texts are
// Unicode on screen and Big5 in the record. User-interface thread only; the database must be open.
class TPOSReceiptForm : public ReceiptSetupForm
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
    QCheckBox* printLine = nullptr;
    QTableWidget* table = nullptr; // hidden: carries the item table's font
    QPushButton* chineseFont = nullptr;
    QPushButton* englishFont = nullptr;
    QPushButton* titleFont = nullptr;
    QPushButton* footFont = nullptr;
    QPushButton* tableFont = nullptr;

    void refreshClick() override; // redraws the sample receipt from the controls
    void printActionExecute() override;
    void chineseFontClick();
    void englishFontClick();
    void titleFontClick();
    void footFontClick();
    void tableFontClick();
    void printLineClick();

protected:
    bool storeSetup() override; // false after a refusal: nothing stored; commits

private:
    void buildControls();
    void showStoredSetup();

    zorvoBuffer m_arena;
};
