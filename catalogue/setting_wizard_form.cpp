/*
 * Builds the two-step label-sheet wizard and moves between its steps by hiding and showing groups
 * of widgets. Step 1 shows paperSetting and paperDraw, and step 2 shows cellSetting,
 * barcodeSetting and cellDraw. Whether previousButton is visible records which step is on. On step
 * 1, nextButtonClick checks the paper numbers and counts, works out the cell size and switches to
 * step 2; on step 2 it accepts the dialog. The page picture is a QTableWidget whose row and column
 * counts follow the row and col boxes as their text changes.
 */
#include "catalogue/setting_wizard_form.h"

#include "catalogue/label_paper_boxes.h"
#include "platform/connect_handler.h"
#include "platform/dialogs.h"
#include "platform/font.h"
#include "platform/form_controls.h"
#include "shop/label_layout.h"
#include "shop/number_text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// Help lines for step 1. The empty middle entry becomes a blank line when showStep joins the list
// with newlines.
const QStringList kPaperHelp = {
    QStringLiteral(
        "這個設定精靈可以快捷地為你設定紙張和各個距離的數值. 在說明的下面是設定的值, 右面顯示一張紙和各設定的意思."),
    QString(),
    QStringLiteral("現在你可以選擇紙張, 和輸入紙張的頁緣距離. 最後輸入單元的列數和行數, 然後按 [下一步] 鈕制."),
};
const QStringList kCellHelp = {
    QStringLiteral("右圖顯示了一個單元, 單元的高度和寬度已由上一頁的設定自動計算出, 你可以更改這些值或按 "
                   "[上一步]鈕制重新設定上一步的數值."),
    QString(),
    QStringLiteral("現在你可以輸入條碼在單元的直距和橫距 (如圖), 然後按[完成]鈕制完成設定."),
};

// The cell picture of step 2: one white cell with a barcode and its marks.
QPixmap cellPicture()
{
    // Fixed 320 by 200 pixmap in which the cell is the white rectangle at (40, 30), 260 by 150.
    // The height and width labels sit outside the cell, to its left and below it.
    QPixmap picture(320, 200);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.fillRect(QRect(40, 30, 260, 150), Qt::white);
    painter.drawRect(QRect(40, 30, 260, 150));
    // Thin bars stand for a barcode. Each step moves x by i % 3 + 2 and draws a bar 1 + i % 2
    // wide, so bars start at x 110, 112, 115, 119, 121 and so on until x reaches 250.
    for (int x = 110, i = 0; x < 250; x += (i % 3) + 2, ++i)
        painter.fillRect(QRect(x, 90, 1 + i % 2, 50), Qt::black);
    // The line from the cell's left edge to the bars marks the horizontal distance, and the line
    // from the top edge down to the bars marks the vertical one.
    painter.drawLine(40, 100, 110, 100);
    painter.drawText(QRect(40, 80, 70, 20), Qt::AlignCenter, QStringLiteral("橫距"));
    painter.drawLine(120, 30, 120, 90);
    painter.drawText(QRect(124, 50, 40, 20), Qt::AlignLeft, QStringLiteral("直距"));
    painter.drawText(QRect(0, 95, 38, 20), Qt::AlignRight, QStringLiteral("高度"));
    painter.drawText(QRect(40, 182, 260, 18), Qt::AlignCenter, QStringLiteral("寬度"));
    return picture;
}

} // namespace

TSettingWizardForm::TSettingWizardForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("SettingWizardForm"));
    setWindowTitle(QStringLiteral("設定精靈"));
    LogFont face;
    face.faceName = QStringLiteral("細明體");
    face.height = -16;
    setFont(fontFromLogFont(face));
    buildControls();
    buildLayout();
    resize(800, 600);
}

void TSettingWizardForm::buildControls()
{
    // The defaults shown are 4 columns, 18 rows, a 15 by 50 mm cell and the barcode at 0, 0.
    auto edit = [this](const char* name, const char* text) {
        return newNamedEdit(this, name, QString::fromUtf8(text));
    };
    help = new QPlainTextEdit(this);
    help->setObjectName(QStringLiteral("help"));
    help->setReadOnly(true);
    help->setStyleSheet(QStringLiteral("background-color: #ffffe1")); // the info background
    // Fills the LabelPaperBoxes base with the paper list, page size and margin boxes. This must
    // run before the connectHandler on pageSize and before buildLayout, which both use those
    // pointers.
    static_cast<LabelPaperBoxes&>(*this) = newLabelPaperBoxes(this);
    col = edit("col", "4");
    row = edit("row", "18");
    cellHeight = edit("cellHeight", "15");
    cellWidth = edit("cellWidth", "50");
    horizontal = edit("horizontal", "0");
    vertical = edit("vertical", "0");
    grid = new QTableWidget(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // a picture of the whole page
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // This fixed size is what colChange and rowChange share out among the grid's sections.
    grid->setFixedSize(240, 300);
    previousButton = newNamedButton(this, "previousButton", QStringLiteral("上一步"));
    nextButton = newNamedButton(this, "nextButton", QStringLiteral("下一步"));
    cancelButton = newNamedButton(this, "cancelButton", QStringLiteral("取消"));

    // QComboBox::activated fires only on a choice made by the user, not when the index is set in
    // code.
    connectHandler(pageSize, &QComboBox::activated, this, &TSettingWizardForm::pageSizeChange);
    // textChanged also fires on setText, so the grid follows boxes that are filled in code as well
    // as typed ones.
    connectHandler(col, &QLineEdit::textChanged, this, &TSettingWizardForm::colChange);
    connectHandler(row, &QLineEdit::textChanged, this, &TSettingWizardForm::rowChange);
    connectHandler(nextButton, &QPushButton::clicked, this, &TSettingWizardForm::nextButtonClick);
    connectHandler(previousButton, &QPushButton::clicked, this, &TSettingWizardForm::previousButtonClick);
    connectHandler(cancelButton, &QPushButton::clicked, this, &TSettingWizardForm::cancelButtonClick);
}

void TSettingWizardForm::buildLayout()
{
    auto label = [this](const char* text, QWidget* parent) { return new QLabel(QString::fromUtf8(text), parent); };
    paperSetting = new QGroupBox(QStringLiteral("紙張設定"), this);
    paperSetting->setObjectName(QStringLiteral("paperSetting"));
    auto* paper = new QGridLayout(paperSetting);
    paper->addWidget(label("紙張:", paperSetting), 0, 0);
    paper->addWidget(pageSize, 0, 1);
    paper->addWidget(label("高度:", paperSetting), 1, 0);
    paper->addWidget(pageHeight, 1, 1);
    paper->addWidget(label("寬度:", paperSetting), 1, 2);
    paper->addWidget(pageWidth, 1, 3);
    paper->addWidget(label("(mm)", paperSetting), 1, 4);
    paper->addWidget(margins, 2, 0, 1, 5);
    paper->addWidget(label("列:", paperSetting), 3, 0);
    paper->addWidget(col, 3, 1);
    paper->addWidget(label("行:", paperSetting), 3, 2);
    paper->addWidget(row, 3, 3);

    cellSetting = new QGroupBox(QStringLiteral("單元設定"), this);
    cellSetting->setObjectName(QStringLiteral("cellSetting"));
    auto* cell = new QGridLayout(cellSetting);
    cell->addWidget(label("高度:", cellSetting), 0, 0);
    cell->addWidget(cellHeight, 0, 1);
    cell->addWidget(label("寬度:", cellSetting), 0, 2);
    cell->addWidget(cellWidth, 0, 3);
    cell->addWidget(label("(mm)", cellSetting), 0, 4);
    barcodeSetting = new QGroupBox(QStringLiteral("條碼設定"), this);
    barcodeSetting->setObjectName(QStringLiteral("barcodeSetting"));
    auto* barcode = new QGridLayout(barcodeSetting);
    barcode->addWidget(label("橫距:", barcodeSetting), 0, 0);
    barcode->addWidget(horizontal, 0, 1);
    barcode->addWidget(label("直距:", barcodeSetting), 0, 2);
    barcode->addWidget(vertical, 0, 3);
    barcode->addWidget(label("(mm)", barcodeSetting), 0, 4);

    paperDraw = new QWidget(this);
    paperDraw->setObjectName(QStringLiteral("paperDraw"));
    auto* page = new QGridLayout(paperDraw);
    page->addWidget(label("上", paperDraw), 0, 1, Qt::AlignCenter);
    page->addWidget(label("左", paperDraw), 1, 0);
    page->addWidget(grid, 1, 1);
    page->addWidget(label("右", paperDraw), 1, 2);
    page->addWidget(label("高度", paperDraw), 1, 3);
    page->addWidget(label("下", paperDraw), 2, 1, Qt::AlignCenter);
    page->addWidget(label("寬度", paperDraw), 3, 1, Qt::AlignCenter);
    auto* cellPictureLabel = new QLabel(this);
    cellPictureLabel->setObjectName(QStringLiteral("cellDraw"));
    cellPictureLabel->setPixmap(cellPicture());
    cellDraw = cellPictureLabel;

    auto* inputs = new QVBoxLayout;
    inputs->addWidget(help);
    // All three groups sit in one column, and showStep hides the ones not on the current step, so
    // switching steps needs no new layout.
    for (QWidget* step : {static_cast<QWidget*>(paperSetting), static_cast<QWidget*>(cellSetting),
                          static_cast<QWidget*>(barcodeSetting)})
        inputs->addWidget(step);
    inputs->addStretch(1);
    auto* pictures = new QVBoxLayout;
    pictures->addWidget(paperDraw);
    pictures->addWidget(cellDraw);
    pictures->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addLayout(inputs, 1);
    body->addLayout(pictures, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {previousButton, nextButton, cancelButton})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
}

// A custom paper keeps the size the boxes show.
void TSettingWizardForm::pageSizeChange()
{
    showChosenPaper(*this);
}

namespace {

// How many columns or rows the picture shows for a box: at least one; none when the box holds no number.
std::optional<int> pictureCount(const QLineEdit* box)
{
    // tryTextToInt gives nothing for text that is not an integer. A count of 0 or below is drawn
    // as 1, e.g. "-3" gives 1, so the section sizes below never divide by zero.
    const std::optional<int> count = tryTextToInt(box->text().toStdString());
    return count ? std::optional<int>(std::max(*count, 1)) : std::nullopt;
}

} // namespace

void TSettingWizardForm::colChange()
{
    if (const std::optional<int> count = pictureCount(col)) {
        grid->setColumnCount(*count);
        // Each column gets an equal share of the grid's width less 10 pixels, and at least 1. For
        // example, a width of 240 with 4 columns gives (240 - 10) / 4 = 57.
        grid->horizontalHeader()->setDefaultSectionSize(std::max((grid->width() - 10) / *count, 1));
    }
}

void TSettingWizardForm::rowChange()
{
    if (const std::optional<int> count = pictureCount(row)) {
        grid->setRowCount(*count);
        // Rows are sized the same way: a height of 300 with 18 rows gives 290 / 18 = 16 pixels
        // each.
        grid->verticalHeader()->setDefaultSectionSize(std::max((grid->height() - 10) / *count, 1));
    }
}

bool TSettingWizardForm::onCellStep() const
{
    // Only showStep(true) shows previousButton, so its visibility tells which step is on.
    return !previousButton->isHidden();
}

void TSettingWizardForm::showStep(bool cellStep)
{
    paperSetting->setHidden(cellStep);
    paperDraw->setHidden(cellStep);
    cellSetting->setVisible(cellStep);
    barcodeSetting->setVisible(cellStep);
    cellDraw->setVisible(cellStep);
    previousButton->setVisible(cellStep);
    nextButton->setText(cellStep ? QStringLiteral("完成") : QStringLiteral("下一步"));
    // The help text is swapped with the step, so each step shows its own lines.
    help->setPlainText((cellStep ? kCellHelp : kPaperHelp).join(u'\n'));
}

void TSettingWizardForm::nextButtonClick()
{
    if (onCellStep()) {
        // A size worked out and left as shown goes back whole: 277 mm over 18 rows is 15.3888... mm a cell, not
        // the 15.39 shown, which would push the last row 0.02 mm down. A typed size is taken as typed.
        for (QLineEdit* size : {cellHeight, cellWidth}) {
            // Writes the value showNumber kept back into the box through generalText, in place of
            // the two-place text it showed.
            if (const std::optional<double> worked = shownNumber(size))
                size->setText(QString::fromStdString(generalText(*worked)));
        }
        // Accepting stores nothing; what the wizard set up stays in its boxes.
        done(QDialog::Accepted);
        return;
    }
    struct Real
    {
        QLineEdit* box;
        const char* name;
        double number = 0;
    };
    // The page sizes come first, then the margins in the order top, bottom, left, right. The cell
    // size below reads them by these indexes.
    Real reals[] = {{pageHeight, "紙張高度"}, {pageWidth, "紙張寬度"}, {topMargin, "上頁緣"},
                    {bottomMargin, "下頁緣"}, {leftMargin, "左頁緣"},  {rightMargin, "右頁緣"}};
    // The first box that is not a number stops with a message naming it, and the wizard stays on
    // step 1.
    for (Real& real : reals) {
        const std::optional<double> number = tryTextToFloat(real.box->text().toStdString());
        if (!number) {
            showPlatformMessage(QStringLiteral("'%1'必須是數字.").arg(QString::fromUtf8(real.name)), this);
            return;
        }
        real.number = *number;
    }
    const std::optional<int> rows = tryTextToInt(row->text().toStdString());
    const std::optional<int> cols = tryTextToInt(col->text().toStdString());
    if (!rows || !cols || *rows < 1 || *cols < 1) { // a count of 0 would divide by zero
        showPlatformMessage(QStringLiteral("'列'和'行'必須是 1 或以上的整數."), this);
        return;
    }
    // Page height less the top and bottom margins, over the rows. For example, 297 less 10 and 10
    // over 18 rows gives 15.3888... mm.
    const double height = (reals[0].number - reals[2].number - reals[3].number) / *rows;
    const double width = (reals[1].number - reals[4].number - reals[5].number) / *cols;
    // The box shows the size rounded to 2 places, while the full value is handed to showNumber
    // along with it.
    showNumber(cellHeight, height, QString::fromStdString(roundText(height, 2)));
    showNumber(cellWidth, width, QString::fromStdString(roundText(width, 2)));
    showStep(true);
}

void TSettingWizardForm::previousButtonClick()
{
    showStep(false);
}

void TSettingWizardForm::cancelButtonClick()
{
    done(QDialog::Rejected);
}
