#pragma once

#include "catalogue/label_paper_boxes.h"
#include "platform/font.h"
#include "platform/form_dialog.h"
#include "shop/label_layout.h"
#include "shop/label_settings.h"

#include <QImage>
#include <QString>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TGmPreview;
class PrintJob;
struct PrintStatus;

// "Zorvo條碼列印系統": lays out and prints sheets of barcode labels. The editor that opens it hands it its texts and
// the name of its settings file (openLabelScreen); the screen reads and writes no database record. Its working
// copy of every value, labelSetting, is collected from the boxes before each preview, each print and at closing,
// and is what saveSettings writes. Every message goes through the plain message dialog. User-interface thread
// only.
class TBarCodeForm : public FormDialog, public LabelPaperBoxes
{
    Q_OBJECT

public:
    explicit TBarCodeForm(QWidget* owner);

    // "條碼設定"
    QLineEdit* barcodeText = nullptr; // the prefix, to which the counter is appended
    QPushButton* fontButton = nullptr;
    QPushButton* BitBtn3 = nullptr; // "儲存": the first label as a bitmap
    QLineEdit* value = nullptr;     // the counter's start
    QLineEdit* increment = nullptr;
    QLineEdit* length = nullptr; // the counter's digits; 0: no numbering
    QSpinBox* lenUpDown = nullptr;
    QLineEdit* barHeight = nullptr; // whole millimetres
    QSpinBox* heightUpDown = nullptr;
    QCheckBox* displayText = nullptr; // the code printed under the bars
    QComboBox* codeFormat = nullptr;  // kLabelSymbologies
    QLineEdit* horizontal = nullptr;  // the barcode's distance from the cell's left edge
    QLineEdit* vertical = nullptr;    // ... and top edge
    // "字串設定"
    std::array<QLineEdit*, 3> strings{};  // string1 ... string3
    std::array<QLineEdit*, 3> stringsH{}; // string1H ...
    std::array<QLineEdit*, 3> stringsV{}; // string1V ...
    std::array<QPushButton*, 3> stringsF{};
    // "紙張設定": the paper list, page size and margins (LabelPaperBoxes), and
    QLineEdit* pageNo = nullptr;
    // "單元設定"
    QLineEdit* cellHeight = nullptr;
    QLineEdit* cellWidth = nullptr;
    QLineEdit* col = nullptr;
    QLineEdit* row = nullptr;
    QCheckBox* printBarcode = nullptr;
    QCheckBox* printString = nullptr;
    // bottom bar and preview
    QComboBox* printer = nullptr; // the system's printers sorted by name
    QPushButton* helpButton = nullptr;
    QPushButton* print = nullptr;
    QPushButton* BitBtn1 = nullptr; // "退出"
    TGmPreview* GmPreview1 = nullptr;
    QPushButton* settingButton = nullptr;
    QPushButton* refresh = nullptr;
    QPushButton* zoomIn = nullptr;
    QPushButton* zoomOut = nullptr;

    LabelSetting labelSetting;

    // The settings file name (bare, under the root directory): its values into the boxes, or the defaults when it
    // cannot be read.
    void loadSettings(const QString& name);
    // The record and the four fonts into the file, through a temporary file; a failed write says so.
    void saveSettings(const QString& name);
    // The boxes into labelSetting, field by field in file order. At a box that does not hold its number (or a
    // text Big5 cannot hold) it names the box, gives it the focus and returns false; the fields before it hold
    // their new values.
    bool collectSettings();

    void refreshClick();   // "預覽": one sheet in the preview
    void printClick();     // "列印": pageNo sheets to the printer, the numbering running on
    void pageSizeChange(); // a paper chosen
    void codeFormatChange();
    void displayTextClick();
    void fontButtonClick();
    void stringFontClick(int line); // string1FClick ... string3FClick: line 0 to 2
    void BitBtn3Click();
    void zoomInClick();
    void zoomOutClick();
    void settingButtonClick();
    void helpButtonClick();
    void BitBtn1Click();

    // The first label of the last preview that drew one; null before.
    const QImage& labelBitmap() const { return m_bitmap; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildLayout();
    void connectHandlers();
    void listPrinters();
    void setDefaults(const QString& name);
    void settingToBoxes();
    LabelSheet sheet() const;
    // Shows why a layout stopped; an EAN or UPC text that is not digits empties the prefix box.
    void reportStop(const LabelLayout& layout);
    void emptyPrefix();
    // Lays out pageNo pages one at a time, each handed to job and dropped, then finishes the job, showing the page
    // it is at; false when the job failed (said why) or the user cancelled it, and then nothing printed.
    bool printPages(PrintJob& job, const LabelSheet& labels, LabelCounter& counter);
    // Says why a print failed; true when it went well.
    bool reportPrint(const PrintStatus& status);

    QImage m_bitmap;
    // The font records the boxes' fonts were read from (or designed as): what a QFont does not hold is kept.
    std::array<LogFont, kLabelFontCount> m_fontBase;
};
