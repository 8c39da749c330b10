#pragma once
// "收據設定": the A4 receipt's setup screen, and its page builder. Edits the one ReceiptSetup record (each field in
// one control whose designed value is what a new database stores) above the sample receipt; closing stores the
// settings and the table's widths (ColWidth type 0, shared with the sale screen's line grid: table column c is
// sale column c + 1) without committing: the settings screen commits after it. Made unseen, it lays out and
// prints the pages of a sale's A4 receipt. User-interface thread only; the database is open.

#include "sales/a4_receipt.h"
#include "sales/receipt_setup_form.h"
#include "shop/records.h"
#include "shop/zorvo_buffer.h"

#include <QImage>

#include <string>

class GridContents;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class StringGrid;

class TReceiptForm : public ReceiptSetupForm
{
    Q_OBJECT

public:
    explicit TReceiptForm(QWidget* owner);

    static constexpr int kInitialZoom = 60;

    // Fills setup from the controls (not its image); its texts live in the form's arena until the next call. A box
    // holding no number in its field's range, or a text or font face Big5 lacks, is refused with a message naming
    // it (the box focused): false, setup partly filled and not to be stored.
    bool formToReceiptSetup(ReceiptSetup& setup);
    // Shows setup in the controls, its logo included.
    void receiptSetupToForm(const ReceiptSetup& setup);

    // The page builder: one page of lines (laid out like the sale screen's line grid, rows 1 to `row` used) on the
    // preview; false after a refusal (nothing drawn). tableBottom then holds the table's bottom.
    bool layOutReceipt(const GridContents& lines, const QString& customer, const QString& date, const QString& number,
                       bool voided);
    // Prints the preview's page on an A4 sheet to the chosen printer; a failure is shown.
    void printPage();

    // The table's column widths and captions as they stand.
    A4ReceiptTable tableLook() const;
    const QImage& logo() const { return m_logo; }

    int tableBottom = 0; // hundredths of a millimetre

    QLineEdit* chinese = nullptr;
    QLineEdit* chineseTop = nullptr;
    QLineEdit* chineseLeft = nullptr;
    QLineEdit* english = nullptr;
    QLineEdit* englishTop = nullptr;
    QLineEdit* englishLeft = nullptr;
    QPlainTextEdit* address = nullptr;
    QLineEdit* addressTop = nullptr;
    QLineEdit* addressLeft = nullptr;
    QLineEdit* title = nullptr;
    QLineEdit* titleTop = nullptr;
    QLineEdit* titleLeft = nullptr;
    QPlainTextEdit* foot = nullptr;
    QLineEdit* footTop = nullptr;
    QLineEdit* footLeft = nullptr;
    QLineEdit* pageHeight = nullptr;
    QLineEdit* pageWidth = nullptr;
    QLineEdit* tableTop = nullptr;
    QLineEdit* tableLeft = nullptr;
    QLineEdit* row = nullptr;
    QLineEdit* tableHeight = nullptr;
    StringGrid* table = nullptr;
    QCheckBox* printBorder = nullptr;
    QLabel* image = nullptr;
    QLineEdit* imageTop = nullptr;
    QLineEdit* imageLeft = nullptr;
    QCheckBox* printMethod = nullptr;
    QCheckBox* printEmployee = nullptr;
    QCheckBox* printRemark = nullptr;
    QCheckBox* englishVersion = nullptr;
    QPushButton* chineseFont = nullptr;
    QPushButton* englishFont = nullptr;
    QPushButton* addressFont = nullptr;
    QPushButton* titleFont = nullptr;
    QPushButton* footFont = nullptr;
    QPushButton* tableFont = nullptr;
    QPushButton* imageButton = nullptr;
    QPushButton* deleteImageButton = nullptr;

    void updateActionExecute();   // captions by the English option, then the sample
    void refreshClick() override; // redraws the sample
    void printActionExecute() override;
    void imageButtonClick();
    void deleteImageButtonClick();

    // FormClose: stores the settings and the widths; false (form kept open) after a refusal.
    bool storeSetup() override;

private:
    void buildControls();
    void loadWidths();
    void showLogo();
    const char* big5Text(QWidget* control, const QString& text, bool& ok);

    zorvoBuffer m_arena;
    QImage m_logo;
    std::string m_logoBytes; // the stored JPEG, kept as it is unless the logo changes
    bool m_logoChanged = false;
};

// The sale screen's A4 branch: the pages of a sale of lines (the sale screen's line grid, its widths copied into
// the table for sale columns 1 to count - 2), `row` lines a page, each page numbered with its mark when the sale
// is longer than a page, its block of totals drawn and printed as one job. `row` 0 prints nothing.
struct A4Sale
{
    const StringGrid* lines = nullptr;
    QString number;
    QString customer;
    QString date;
    bool voided = false;
    A4ReceiptTotals totals;
};
void printA4Receipt(QWidget* owner, const A4Sale& sale);
