#pragma once
// The paper boxes the label screen and its wizard share: the paper list, the page size and the four margins.

class QComboBox;
class QGroupBox;
class QLineEdit;
class QWidget;

// The label screen and the wizard derive from it, so the boxes are members of each under their own names.
struct LabelPaperBoxes
{
    QComboBox* pageSize = nullptr; // kLabelPapers, "A4" chosen
    QLineEdit* pageHeight = nullptr;
    QLineEdit* pageWidth = nullptr;
    QLineEdit* topMargin = nullptr;
    QLineEdit* bottomMargin = nullptr;
    QLineEdit* leftMargin = nullptr;
    QLineEdit* rightMargin = nullptr;
    QGroupBox* margins = nullptr; // "頁緣距離", holding the four margins
};

// The boxes on form with their designed values; the page size read-only until "自定" is chosen.
LabelPaperBoxes newLabelPaperBoxes(QWidget* form);

// A paper chosen: its size into the page boxes, read-only; "自定" keeps the boxes' size and lets them be typed in.
void showChosenPaper(const LabelPaperBoxes& boxes);
