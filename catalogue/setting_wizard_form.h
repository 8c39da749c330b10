#pragma once

#include "catalogue/label_paper_boxes.h"
#include "platform/form_dialog.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// "設定精靈": sets a label sheet up in two steps, the paper with its margins, columns and rows, then the cell,
// whose size it works out from the first step, and the barcode's place in it. The label screen fills its boxes,
// shows it and on OK takes the boxes back; the wizard stores nothing. User-interface thread only.
class TSettingWizardForm : public FormDialog, public LabelPaperBoxes
{
    Q_OBJECT

public:
    explicit TSettingWizardForm(QWidget* owner);

    QPlainTextEdit* help = nullptr;
    // step 1: the paper list, page size and margins (LabelPaperBoxes), and
    QGroupBox* paperSetting = nullptr;
    QWidget* paperDraw = nullptr; // the page, with grid standing for its cells
    QTableWidget* grid = nullptr;
    QLineEdit* col = nullptr;
    QLineEdit* row = nullptr;
    // step 2
    QGroupBox* cellSetting = nullptr;
    QGroupBox* barcodeSetting = nullptr;
    QWidget* cellDraw = nullptr;
    QLineEdit* cellHeight = nullptr;
    QLineEdit* cellWidth = nullptr;
    QLineEdit* horizontal = nullptr;
    QLineEdit* vertical = nullptr;

    QPushButton* previousButton = nullptr; // "上一步", hidden on step 1
    QPushButton* nextButton = nullptr;     // "下一步", "完成" on step 2
    QPushButton* cancelButton = nullptr;

    void pageSizeChange();
    void colChange(); // the grid's columns follow col; a text that is no number changes nothing
    void rowChange();
    void nextButtonClick();     // step 1: the cell size worked out, on to step 2; step 2: OK
    void previousButtonClick(); // back to step 1
    void cancelButtonClick();

private:
    void buildControls();
    void buildLayout();
    void showStep(bool cellStep);
    bool onCellStep() const;
};
