/*
 * Builds the paper boxes that the label screen and its wizard share, and keeps the page size boxes
 * in step with the chosen paper. newLabelPaperBoxes must run first: showChosenPaper reads the
 * combo it made and writes the two size boxes it made. The size boxes start read-only because
 * kDefaultPaper picks a listed paper; only the custom item makes them typable.
 */
#include "catalogue/label_paper_boxes.h"

#include "platform/form_controls.h"
#include "shop/label_layout.h"
#include "shop/number_text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

LabelPaperBoxes newLabelPaperBoxes(QWidget* form)
{
    LabelPaperBoxes boxes;
    boxes.pageSize = new QComboBox(form);
    boxes.pageSize->setObjectName(QStringLiteral("pageSize"));
    for (const LabelPaper& paper : kLabelPapers)
        boxes.pageSize->addItem(QString::fromUtf8(paper.item));
    boxes.pageSize->setCurrentIndex(kDefaultPaper);
    boxes.pageHeight = newNamedEdit(form, "pageHeight", QStringLiteral("297"));
    boxes.pageWidth = newNamedEdit(form, "pageWidth", QStringLiteral("210"));
    setReadOnlyLook(boxes.pageHeight, true);
    setReadOnlyLook(boxes.pageWidth, true);
    boxes.topMargin = newNamedEdit(form, "topMargin", QStringLiteral("15.15"));
    boxes.bottomMargin = newNamedEdit(form, "bottomMargin", QStringLiteral("15.15"));
    boxes.leftMargin = newNamedEdit(form, "leftMargin", QStringLiteral("10"));
    boxes.rightMargin = newNamedEdit(form, "rightMargin", QStringLiteral("10"));

    boxes.margins = new QGroupBox(QStringLiteral("頁緣距離"), form);
    auto* grid = new QGridLayout(boxes.margins);
    const std::pair<const char*, QLineEdit*> margins[] = {{"上 (mm)", boxes.topMargin},
                                                          {"下 (mm)", boxes.bottomMargin},
                                                          {"左(mm)", boxes.leftMargin},
                                                          {"右(mm)", boxes.rightMargin}};
    for (int i = 0; i < 4; ++i) {
        // Lays the margins out two to a row: i / 2 gives the grid row and (i % 2) * 2 the label's
        // column, with the box just right of it. For example, i = 3 ("右") goes to row 1, with the
        // label in column 2 and the box in column 3.
        grid->addWidget(new QLabel(QString::fromUtf8(margins[i].first), boxes.margins), i / 2, (i % 2) * 2);
        grid->addWidget(margins[i].second, i / 2, (i % 2) * 2 + 1);
    }
    return boxes;
}

void showChosenPaper(const LabelPaperBoxes& boxes)
{
    const int chosen = boxes.pageSize->currentIndex();
    const bool custom = chosen == kCustomPaper;
    // A custom paper keeps whatever size the boxes hold. So does chosen = -1 (no current item),
    // which would otherwise index kLabelPapers out of range.
    if (!custom && chosen >= 0) {
        const LabelPaper& paper = kLabelPapers[std::size_t(chosen)];
        boxes.pageHeight->setText(QString::fromStdString(generalText(paper.height)));
        boxes.pageWidth->setText(QString::fromStdString(generalText(paper.width)));
    }
    // Only the custom item makes the size boxes editable; a listed paper, and no selection at all,
    // leave them read-only.
    setReadOnlyLook(boxes.pageHeight, !custom);
    setReadOnlyLook(boxes.pageWidth, !custom);
}
