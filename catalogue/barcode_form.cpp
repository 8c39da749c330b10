/*
 * A dialog that edits the layout of a sheet of barcode labels, previews one page and prints a
 * chosen number of pages. The constructor builds the widgets, lays them out, wires the handlers
 * and lists the printers. Each action first runs collectSettings, which parses the boxes into
 * labelSetting and stops at the first bad one. loadSettings and saveSettings move labelSetting and
 * the four fonts between that record and a named layout file. sheet turns the record into the
 * LabelSheet that layOutLabels and checkLabels work from. A preview leaves its page in
 * GmPreview1's canvas, whose paper size printing reuses, and its first label image in m_bitmap for
 * saving.
 */
#include "catalogue/barcode_form.h"

#include "catalogue/label_paper_boxes.h"
#include "catalogue/setting_wizard_form.h"
#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/device_output.h"
#include "platform/dialogs.h"
#include "platform/form_controls.h"
#include "platform/print_canvas.h"
#include "platform/print_output.h"
#include "platform/print_preview.h"
#include "platform/print_spooler.h"
#include "platform/shared_access.h"
#include "platform/wait_cursor.h"
#include "platform/work_progress.h"
#include "shop/data_file_recovery.h"
#include "shop/number_text.h"
#include "shop/zorvo_database.h"
#include "ui/help_page.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>

namespace {

// kDesignedZoom is the zoom the preview opens at, and kMaximumZoom caps zoomInClick.
constexpr int kDesignedZoom = 40;
constexpr int kMaximumZoom = 200;
constexpr int kMaximumLength = kLabelMaxLength;
constexpr int kMaximumBarHeight = 100;

// The pixel size is stored negated in height, so 11 pixels becomes -11.
LogFont designedFont(const char* face, int pixels, std::int32_t weight = kWeightNormal)
{
    LogFont font;
    font.faceName = QString::fromUtf8(face);
    font.height = -pixels;
    font.weight = weight;
    return font;
}

// The designed fonts of the prefix box and text lines 1 to 3, in file order.
const std::array<LogFont, kLabelFontCount> kDesignedFonts = {designedFont("Arial", 11),
                                                             designedFont("細明體", 12, kWeightBold),
                                                             designedFont("細明體", 11), designedFont("細明體", 11)};

// The settings file of that bare name: in the root directory once the database has one.
QString labelFilePath(const QString& name)
{
    // When the database has no root yet, the bare name is returned and resolves against the
    // working directory. Otherwise "x" is passed to rootPath as "\x".
    if (database.applicationRoot[0] == '\0')
        return name;
    return QString::fromStdString(database.rootPath(("\\" + name).toStdString()));
}

// The access a layout file takes: the data file's, so that every login that may write the data file may write the
// layouts, and no other.
std::optional<SharedAccess> labelFileAccess()
{
    // With no root there is no data file to copy access from, so the layout file is written with
    // no SharedAccess.
    if (database.applicationRoot[0] == '\0')
        return std::nullopt;
    return sharedAccessOf(dataFilePath(database));
}

QString realText(double value)
{
    return QString::fromStdString(generalText(value));
}

// Only ASCII 0 to 9 count as digits. "12a" fails, and empty text passes because no character is
// checked.
bool isDigits(const QString& text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

// The order matters. buildControls creates the widgets that buildLayout and connectHandlers use,
// and m_fontBase holds the designed fonts until loadSettings replaces them from a file.
TBarCodeForm::TBarCodeForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("BarCodeForm"));
    setWindowTitle(QStringLiteral("Zorvo條碼列印系統"));
    setFont(fontFromLogFont(designedFont("細明體", 13)));
    m_fontBase = kDesignedFonts;
    buildControls();
    buildLayout();
    connectHandlers();
    listPrinters();
    resize(800, 600);
    // On a screen of exactly 800 by 600, the dialog is maximized instead of sized.
    if (const QScreen* screen = this->screen(); screen != nullptr && screen->size() == QSize(800, 600))
        setWindowState(Qt::WindowMaximized);
}

void TBarCodeForm::buildControls()
{
    auto edit = [this](const char* name, const char* text) {
        return newNamedEdit(this, name, QString::fromUtf8(text));
    };
    auto check = [this](const char* name, const char* caption) {
        auto* box = new QCheckBox(QString::fromUtf8(caption), this);
        box->setObjectName(QString::fromLatin1(name));
        // Every check box starts ticked, until settingToBoxes sets it from a file.
        box->setChecked(true);
        return box;
    };
    auto upDown = [this](const char* name, int minimum, int maximum, int position) {
        auto* arrows = new QSpinBox(this);
        arrows->setObjectName(QString::fromLatin1(name));
        arrows->setRange(minimum, maximum);
        arrows->setValue(position);
        arrows->setFixedWidth(20); // the arrows alone: the box beside it holds the text
        return arrows;
    };
    barcodeText = edit("barcodeText", "");
    barcodeText->setFont(fontFromLogFont(kDesignedFonts[0]));
    fontButton = newNamedButton(this, "fontButton", QStringLiteral("字型"));
    BitBtn3 = newNamedButton(this, "BitBtn3", QStringLiteral("儲存"));
    value = edit("value", "1");
    increment = edit("increment", "1");
    length = edit("length", "0");
    // The arrows start at the same value as the box beside them: length "0" with arrows 0, and
    // barHeight "10" with arrows 10.
    lenUpDown = upDown("lenUpDown", 0, kMaximumLength, 0);
    barHeight = edit("barHeight", "10");
    heightUpDown = upDown("heightUpDown", 1, kMaximumBarHeight, 10);
    displayText = check("displayText", "文字顯示");
    codeFormat = new QComboBox(this);
    codeFormat->setObjectName(QStringLiteral("codeFormat"));
    for (const LabelSymbology& symbology : kLabelSymbologies)
        codeFormat->addItem(QString::fromUtf8(symbology.item));
    horizontal = edit("horizontal", "5");
    vertical = edit("vertical", "10");
    const char* const lineNames[] = {"string1", "string2", "string3"};
    const char* const lineHNames[] = {"string1H", "string2H", "string3H"};
    const char* const lineVNames[] = {"string1V", "string2V", "string3V"};
    const char* const lineFNames[] = {"string1F", "string2F", "string3F"};
    const char* const lineV[] = {"0", "3", "6"};
    // The name arrays hold three entries each, matching the three line boxes. Line i takes font i
    // + 1 because font 0 belongs to the prefix box.
    for (std::size_t i = 0; i < strings.size(); ++i) {
        strings[i] = edit(lineNames[i], "");
        strings[i]->setFont(fontFromLogFont(kDesignedFonts[i + 1]));
        stringsH[i] = edit(lineHNames[i], "5");
        stringsV[i] = edit(lineVNames[i], lineV[i]);
        stringsF[i] = newNamedButton(this, lineFNames[i], QStringLiteral("..."));
        stringsF[i]->setFixedWidth(24);
    }
    // This fills the inherited paper boxes (pageSize, the page height and width, and the margins)
    // that buildLayout, collectSettings and pageSizeChange use.
    static_cast<LabelPaperBoxes&>(*this) = newLabelPaperBoxes(this);
    pageNo = edit("pageNo", "1");
    cellHeight = edit("cellHeight", "26.70");
    cellWidth = edit("cellWidth", "63.33");
    col = edit("col", "3");
    row = edit("row", "10");
    printBarcode = check("printBarcode", "列印條碼");
    printString = check("printString", "列印字串");
    printer = new QComboBox(this);
    printer->setObjectName(QStringLiteral("printer"));
    helpButton = newNamedButton(this, "helpButton", QStringLiteral("說明"));
    print = newNamedButton(this, "print", QStringLiteral("列印"));
    BitBtn1 = newNamedButton(this, "BitBtn1", QStringLiteral("退出"));
    GmPreview1 = new TGmPreview(this);
    GmPreview1->setZoom(kDesignedZoom);
    settingButton = newNamedButton(this, "settingButton", QStringLiteral("設定精靈"));
    refresh = newNamedButton(this, "refresh", QStringLiteral("預覽"));
    zoomIn = newNamedButton(this, "zoomIn", QStringLiteral("放大"));
    zoomOut = newNamedButton(this, "zoomOut", QStringLiteral("縮小"));
}

void TBarCodeForm::buildLayout()
{
    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    auto group = [this](const char* caption) {
        auto* box = new QGroupBox(QString::fromUtf8(caption), this);
        return std::pair{box, new QGridLayout(box)};
    };
    auto [codeGroup, code] = group("條碼設定");
    code->addWidget(label("首字串:"), 0, 0);
    // The prefix box spans three grid columns, leaving columns 4 and 5 for the font and save
    // buttons.
    code->addWidget(barcodeText, 0, 1, 1, 3);
    code->addWidget(fontButton, 0, 4);
    code->addWidget(BitBtn3, 0, 5);
    code->addWidget(label("開始數值:"), 1, 0);
    code->addWidget(value, 1, 1);
    code->addWidget(label("增加:"), 1, 2);
    code->addWidget(increment, 1, 3);
    code->addWidget(label("長度:"), 2, 0);
    auto* lengthRow = new QHBoxLayout;
    lengthRow->addWidget(length);
    lengthRow->addWidget(lenUpDown);
    code->addLayout(lengthRow, 2, 1);
    code->addWidget(label("高度:"), 2, 2);
    auto* heightRow = new QHBoxLayout;
    heightRow->addWidget(barHeight);
    heightRow->addWidget(heightUpDown);
    heightRow->addWidget(label("(mm)"));
    code->addLayout(heightRow, 2, 3);
    code->addWidget(displayText, 2, 4, 1, 2);
    code->addWidget(label("形式:"), 3, 0);
    code->addWidget(codeFormat, 3, 1);
    code->addWidget(label("橫距:"), 3, 2);
    code->addWidget(horizontal, 3, 3);
    code->addWidget(label("直距:"), 3, 4);
    code->addWidget(vertical, 3, 5);

    auto [lineGroup, lines] = group("字串設定");
    const char* const lineCaptions[] = {"字串一:", "字串二:", "字串三:"};
    for (int i = 0; i < 3; ++i) {
        lines->addWidget(label(lineCaptions[i]), i, 0);
        lines->addWidget(strings[std::size_t(i)], i, 1);
        lines->addWidget(label("橫距:"), i, 2);
        lines->addWidget(stringsH[std::size_t(i)], i, 3);
        lines->addWidget(label("直距:"), i, 4);
        lines->addWidget(stringsV[std::size_t(i)], i, 5);
        lines->addWidget(stringsF[std::size_t(i)], i, 6);
    }

    auto [paperGroup, paper] = group("紙張設定");
    paper->addWidget(label("紙張:"), 0, 0);
    paper->addWidget(pageSize, 0, 1);
    paper->addWidget(label("列印頁數:"), 0, 2);
    paper->addWidget(pageNo, 0, 3);
    paper->addWidget(label("高度:"), 1, 0);
    paper->addWidget(pageHeight, 1, 1);
    paper->addWidget(label("寬度:"), 1, 2);
    paper->addWidget(pageWidth, 1, 3);
    paper->addWidget(label("(mm)"), 1, 4);
    // The margin boxes take a whole row across all five columns.
    paper->addWidget(margins, 2, 0, 1, 5);

    auto [cellGroup, cell] = group("單元設定");
    cell->addWidget(label("高度:"), 0, 0);
    cell->addWidget(cellHeight, 0, 1);
    cell->addWidget(label("寬度:"), 0, 2);
    cell->addWidget(cellWidth, 0, 3);
    cell->addWidget(label("(mm)"), 0, 4);
    cell->addWidget(label("列:"), 1, 0);
    cell->addWidget(col, 1, 1);
    cell->addWidget(label("行:"), 1, 2);
    cell->addWidget(row, 1, 3);
    cell->addWidget(printBarcode, 2, 0, 1, 2);
    cell->addWidget(printString, 2, 2, 1, 2);

    auto* left = new QVBoxLayout;
    for (QGroupBox* box : {codeGroup, lineGroup, paperGroup, cellGroup})
        left->addWidget(box);
    left->addStretch(1);

    auto* hint = new QLabel(QStringLiteral("提示: 更改在左邊的設定, 然後按[預覽]鈕制預覽, 或按[設定精靈]鈕設定. "
                                           "最後按[列印]鈕列印條碼.        (直橫距負數值為不列印)."),
                            this);
    hint->setWordWrap(true);
    QFont hintFont = font();
    hintFont.setPixelSize(16);
    hint->setFont(hintFont);
    hint->setStyleSheet(QStringLiteral("color: grey"));
    // The preview sits in a scroll area, so a zoomed page larger than the pane can be scrolled.
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(GmPreview1);
    scroll->setAlignment(Qt::AlignCenter);
    auto* previewButtons = new QHBoxLayout;
    for (QPushButton* button : {settingButton, refresh, zoomIn, zoomOut})
        previewButtons->addWidget(button);
    auto* right = new QVBoxLayout;
    right->addWidget(hint);
    right->addWidget(scroll, 1);
    right->addLayout(previewButtons);

    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addLayout(right, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(label("列印機:"));
    bottom->addWidget(printer, 1);
    for (QPushButton* button : {helpButton, print, BitBtn1})
        bottom->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);
}

void TBarCodeForm::connectHandlers()
{
    connectHandler(refresh, &QPushButton::clicked, this, &TBarCodeForm::refreshClick);
    connectHandler(print, &QPushButton::clicked, this, &TBarCodeForm::printClick);
    // QComboBox::activated fires only on a user's choice, not on setCurrentIndex. Code that
    // changes pageSize therefore calls pageSizeChange itself, as loadSettings does.
    connectHandler(pageSize, &QComboBox::activated, this, &TBarCodeForm::pageSizeChange);
    connectHandler(codeFormat, &QComboBox::activated, this, &TBarCodeForm::codeFormatChange);
    connectHandler(fontButton, &QPushButton::clicked, this, &TBarCodeForm::fontButtonClick);
    for (int i = 0; i < 3; ++i)
        connectHandler(stringsF[std::size_t(i)], &QPushButton::clicked, this, [this, i] { stringFontClick(i); });
    connectHandler(BitBtn3, &QPushButton::clicked, this, &TBarCodeForm::BitBtn3Click);
    connectHandler(zoomIn, &QPushButton::clicked, this, &TBarCodeForm::zoomInClick);
    connectHandler(zoomOut, &QPushButton::clicked, this, &TBarCodeForm::zoomOutClick);
    connectHandler(settingButton, &QPushButton::clicked, this, &TBarCodeForm::settingButtonClick);
    connectHandler(helpButton, &QPushButton::clicked, this, &TBarCodeForm::helpButtonClick);
    connectHandler(BitBtn1, &QPushButton::clicked, this, &TBarCodeForm::BitBtn1Click);
    // The arrows write into the text box, but not the other way: typing a length does not move
    // lenUpDown.
    connectHandler(lenUpDown, &QSpinBox::valueChanged, this,
                   [this](int position) { length->setText(QString::number(position)); });
    connectHandler(heightUpDown, &QSpinBox::valueChanged, this,
                   [this](int position) { barHeight->setText(QString::number(position)); });
}

void TBarCodeForm::listPrinters()
{
    printer->addItems(pagePrinterNames());
    printer->setCurrentIndex(currentPrinterIndex());
}

// ---- settings ----------------------------------------------------------------------------------------------------

namespace {

QString notNumberMessage(const char* name)
{
    return QStringLiteral("'%1'必須是數字.").arg(QString::fromUtf8(name));
}

} // namespace

// Boxes are parsed in a fixed order, and the method returns false at the first one that fails.
// Fields parsed before it are already overwritten in labelSetting, and fields after it keep their
// old values.
bool TBarCodeForm::collectSettings()
{
    LabelSetting& s = labelSetting;
    auto refuse = [this](QLineEdit* box, const QString& message) {
        showPlatformMessage(message, this);
        if (isVisible())
            focusAndSelect(box);
        return false;
    };
    // An integer or a real, by the field it goes into.
    auto number = [&](QLineEdit* box, const char* name, auto& field) {
        using Number = std::remove_reference_t<decltype(field)>;
        const std::string typed = box->text().toStdString();
        std::optional<Number> read;
        // The field's type picks the parser: double fields use tryTextToFloat, and every other
        // field uses tryTextToInt.
        if constexpr (std::is_same_v<Number, double>)
            read = tryTextToFloat(typed);
        else
            read = tryTextToInt(typed);
        if (read)
            field = *read;
        // refuse runs only when parsing failed, and it always returns false.
        return read.has_value() || refuse(box, notNumberMessage(name));
    };
    auto text = [&](QLineEdit* box, const QString& shown, std::string& field) {
        // Text is stored as Big5 bytes. A character that Big5 cannot hold refuses the box, with
        // big5RefusalText explaining why.
        const Big5Result big5 = toBig5(shown);
        if (big5.ok)
            field = big5.bytes;
        return big5.ok || refuse(box, big5RefusalText(big5));
    };
    const int symbology = codeFormat->currentIndex();
    // With no symbology chosen, or one that keeps case, the prefix is stored as typed. Otherwise
    // "ab12" is stored as "AB12", while the box still shows "ab12".
    const bool asTyped = symbology < 0 || !kLabelSymbologies[std::size_t(symbology)].upperCase;
    if (!text(barcodeText, asTyped ? barcodeText->text() : barcodeText->text().toUpper(), s.barcodeText) ||
        !number(value, "開始數值", s.value) || !number(increment, "增加", s.increment))
        return false;
    s.displayText = displayText->isChecked();
    s.printBarcode = printBarcode->isChecked();
    s.printString = printString->isChecked();
    if (!number(barHeight, "條碼高度", s.barHeight))
        return false;
    s.pageSize = pageSize->currentIndex();
    if (!number(pageHeight, "紙張高度", s.pageHeight) || !number(pageWidth, "紙張寬度", s.pageWidth) ||
        !number(pageNo, "列印頁數", s.pageNo) || !number(topMargin, "上頁緣", s.topMargin) ||
        !number(leftMargin, "左頁緣", s.leftMargin) || !number(rightMargin, "右頁緣", s.rightMargin) ||
        !number(bottomMargin, "下頁緣", s.bottomMargin) || !number(cellHeight, "單元高度", s.cellHeight) ||
        !number(cellWidth, "單元寬度", s.cellWidth) || !number(vertical, "條碼直距", s.vertical) ||
        !number(horizontal, "條碼橫距", s.horizontal) || !number(col, "列", s.col) || !number(row, "行", s.row) ||
        !number(length, "長度", s.length))
        return false;
    // A list with no selection stores -1 here, and settingToBoxes later falls back to the first
    // format.
    s.codeFormat = std::int16_t(symbology);
    std::string* const lineFields[] = {&s.string1, &s.string2, &s.string3};
    for (std::size_t i = 0; i < strings.size(); ++i)
        if (!text(strings[i], strings[i]->text(), *lineFields[i]))
            return false;
    double* const lineH[] = {&s.string1H, &s.string2H, &s.string3H};
    double* const lineV[] = {&s.string1V, &s.string2V, &s.string3V};
    const char* const hNames[] = {"字串一橫距", "字串二橫距", "字串三橫距"};
    const char* const vNames[] = {"字串一直距", "字串二直距", "字串三直距"};
    for (std::size_t i = 0; i < strings.size(); ++i)
        if (!number(stringsH[i], hNames[i], *lineH[i]))
            return false;
    for (std::size_t i = 0; i < strings.size(); ++i)
        if (!number(stringsV[i], vNames[i], *lineV[i]))
            return false;
    s.printer = std::int16_t(printer->currentIndex());
    return true;
}

void TBarCodeForm::setDefaults(const QString& name)
{
    pageSize->setCurrentIndex(kDefaultPaper);
    codeFormat->setCurrentIndex(0);
    barcodeText->clear();
    // This runs only when no layout file was read. The product label layout keeps the box
    // defaults, and other layouts get one card per sheet with no text under the code.
    if (name != QLatin1String(kProductLabelFile)) { // member and login cards: one card a sheet, no code under it
        col->setText(QStringLiteral("1"));
        row->setText(QStringLiteral("1"));
        displayText->setChecked(false);
    }
}

void TBarCodeForm::settingToBoxes()
{
    const LabelSetting& s = labelSetting;
    // A list index the lists do not hold falls back to the list's default.
    auto choose = [](QComboBox* list, int index, int fallback) {
        // An index that is out of range, such as -1 or one past a shorter printer list, selects
        // fallback instead.
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : fallback);
    };
    value->setText(QString::number(s.value));
    increment->setText(QString::number(s.increment));
    displayText->setChecked(s.displayText);
    printBarcode->setChecked(s.printBarcode);
    printString->setChecked(s.printString);
    barHeight->setText(QString::number(s.barHeight));
    {
        // Without the blocker, valueChanged would rewrite the text box from the arrows. For
        // example, a stored height of 0 clamps the arrows to 1 and would turn the text "0" into
        // "1".
        const QSignalBlocker quiet(heightUpDown);
        heightUpDown->setValue(std::int16_t(s.barHeight));
    }
    length->setText(QString::number(s.length));
    {
        const QSignalBlocker quiet(lenUpDown);
        lenUpDown->setValue(std::int16_t(s.length));
    }
    choose(codeFormat, s.codeFormat, 0);
    choose(pageSize, s.pageSize, kDefaultPaper);
    pageHeight->setText(realText(s.pageHeight));
    pageWidth->setText(realText(s.pageWidth));
    pageNo->setText(QString::number(s.pageNo));
    const std::pair<QLineEdit*, double> reals[] = {
        {topMargin, s.topMargin},     {bottomMargin, s.bottomMargin}, {leftMargin, s.leftMargin},
        {rightMargin, s.rightMargin}, {cellHeight, s.cellHeight},     {cellWidth, s.cellWidth},
        {horizontal, s.horizontal},   {vertical, s.vertical},         {stringsH[0], s.string1H},
        {stringsH[1], s.string2H},    {stringsH[2], s.string3H},      {stringsV[0], s.string1V},
        {stringsV[1], s.string2V},    {stringsV[2], s.string3V}};
    // realText formats each stored real with generalText.
    for (const auto& [box, number] : reals)
        box->setText(realText(number));
    col->setText(QString::number(s.col));
    row->setText(QString::number(s.row));
    barcodeText->setText(fromBig5(s.barcodeText));
    strings[0]->setText(fromBig5(s.string1));
    strings[1]->setText(fromBig5(s.string2));
    strings[2]->setText(fromBig5(s.string3));
    // If the saved printer index is no longer in the list, the current default printer is chosen.
    choose(printer, s.printer, currentPrinterIndex());
}

void TBarCodeForm::loadSettings(const QString& name)
{
    LabelFileContents contents;
    // contents starts from the current labelSetting rather than a blank record.
    contents.setting = labelSetting;
    if (readLabelFile(labelFilePath(name), contents)) {
        if (!contents.adjusted.isEmpty())
            showPlatformMessage(contents.adjusted, this);
        labelSetting = contents.setting;
        QWidget* const fontBoxes[] = {barcodeText, strings[0], strings[1], strings[2]};
        // Fonts are applied in order and stop at the first one the file lacks. A file holding two
        // fonts updates the prefix box and line one, and leaves lines two and three as they were.
        for (std::size_t i = 0; i < kLabelFontCount && contents.fonts[i]; ++i) {
            m_fontBase[i] = *contents.fonts[i];
            fontBoxes[i]->setFont(fontFromLogFont(m_fontBase[i]));
        }
        settingToBoxes();
    } else {
        // With no file, only some boxes are reset, and labelSetting itself is left unchanged.
        setDefaults(name);
    }
    // This always runs, because the setCurrentIndex calls above do not emit activated. It brings
    // the paper boxes and the preview's page size in line with the chosen paper.
    pageSizeChange();
}

void TBarCodeForm::saveSettings(const QString& name)
{
    const QWidget* const fontBoxes[] = {barcodeText, strings[0], strings[1], strings[2]};
    std::array<LogFont, kLabelFontCount> fonts;
    for (std::size_t i = 0; i < kLabelFontCount; ++i)
        fonts[i] = logFontFromFont(fontBoxes[i]->font(), m_fontBase[i]);
    const QString failure = writeLabelFile(labelFilePath(name), labelSetting, fonts, labelFileAccess());
    // An empty failure text means the file was written.
    if (!failure.isEmpty())
        showPlatformMessage(failure, this);
}

// ---- layout and printing -----------------------------------------------------------------------------------------

LabelSheet TBarCodeForm::sheet() const
{
    LabelSheet sheet;
    sheet.setting = labelSetting;
    // The texts come from labelSetting's Big5 fields, not from the boxes, so a sheet reflects the
    // last successful collectSettings. The fonts, however, come straight from the boxes.
    sheet.prefix = fromBig5(labelSetting.barcodeText);
    const std::string* const fields[] = {&labelSetting.string1, &labelSetting.string2, &labelSetting.string3};
    for (std::size_t i = 0; i < strings.size(); ++i) {
        sheet.lines[i] = fromBig5(*fields[i]);
        sheet.lineFonts[i] = strings[i]->font();
    }
    sheet.codeFont = barcodeText->font();
    return sheet;
}

void TBarCodeForm::emptyPrefix()
{
    barcodeText->clear();
    if (isVisible())
        barcodeText->setFocus();
}

void TBarCodeForm::reportStop(const LabelLayout& layout)
{
    showPlatformMessage(layout.message, this);
    // A prefix that breaks a digits-only symbology is cleared, so the next attempt starts from an
    // empty box.
    if (layout.stop == LabelStop::notDigits)
        emptyPrefix();
}

void TBarCodeForm::refreshClick()
{
    if (!collectSettings())
        return;
    const LabelSheet labels = sheet();
    // The counter starts fresh from the settings on every preview, so previewing never moves the
    // numbering.
    LabelCounter counter = startCounter(labels);
    PrintCanvas canvas;
    canvas.setPageSize(labelPageSize(labels.setting));
    LabelLayout layout;
    {
        const WaitCursor hourglass;
        layout = layOutLabels(canvas, labels, counter, 1, true);
    }
    if (layout.stop != LabelStop::startTooLong && layout.stop != LabelStop::beyondPage) { // these stop before the page
        GmPreview1->canvas = canvas;
        // The current zoom is set again after the canvas is replaced, so the preview shows the new
        // page.
        GmPreview1->setZoom(GmPreview1->zoom);
        // If the layout produced no label image, the previous m_bitmap stays available to
        // BitBtn3Click.
        if (!layout.firstLabel.isNull())
            m_bitmap = layout.firstLabel;
    }
    if (layout.stop != LabelStop::none)
        reportStop(layout);
}

namespace {

QString printingPageText(int page, int pages)
{
    return QStringLiteral("列印第 %1 / %2 頁").arg(page).arg(pages);
}

} // namespace

// The printer's paper is checked and its job started first (the PDF printer asks for its file), then every label's
// code is worked out without drawing, so that a stop or the changed-code message comes before anything prints.
// Then each page is laid out, handed to the job and dropped: one page is held whatever the page count. Both
// passes show their page and can be cancelled. A job that fails or is cancelled part way is dropped unfinished,
// which prints nothing, and the numbering stays where it was.
void TBarCodeForm::printClick()
{
    if (!collectSettings())
        return;
    // A page count of 0 or below is refused before any printer is touched.
    if (labelSetting.pageNo < 1) {
        showPlatformMessage(QStringLiteral("'列印頁數'必須至少是 1."), this);
        return;
    }
    const QString printerName = printerNameAtIndex(printer->currentIndex());
    CanvasPage paper; // the paper of the last preview or paper change
    paper.size = GmPreview1->canvas.pageSize();
    paper.orientation = GmPreview1->canvas.orientation();
    std::unique_ptr<PrintJob> job;
    // The calls short-circuit, so no job is started when the paper check fails, and each failure
    // shows its own message.
    if (!reportPrint(checkPrinterPaper(printerName, paper)) || !reportPrint(startPrintJob(printerName, job)))
        return;
    const LabelSheet labels = sheet();
    const int pages = labelSetting.pageNo;
    LabelLayout checked;
    {
        // The progress window lives only inside this block, so it closes before any stop or
        // changed-code message appears.
        WorkProgress progress(this, pages);
        checked = checkLabels(labels, startCounter(labels), pages,
                              [&](int page) { return progress.step(page, printingPageText(page, pages)); });
    }
    if (checked.stop == LabelStop::cancelled)
        return;
    if (checked.stop != LabelStop::none) {
        reportStop(checked);
        return;
    }
    // The changed-code notice does not stop printing: after the message, printing continues.
    if (!checked.changedTyped.isEmpty() || !checked.changedPrinted.isEmpty())
        showPlatformMessage(changedCodeMessage(checked.changedTyped, checked.changedPrinted), this);
    // checkLabels ran from its own starting counter, so printing starts again from the settings'
    // first code.
    LabelCounter counter = startCounter(labels);
    if (!printPages(*job, labels, counter))
        return;
    // Only after a finished job do the boxes take the counter's final prefix and value, so the
    // next print carries on the numbering. Then refreshClick previews that next sheet.
    barcodeText->setText(counter.prefix);
    value->setText(QString::number(counter.value));
    refreshClick();
}

bool TBarCodeForm::printPages(PrintJob& job, const LabelSheet& labels, LabelCounter& counter)
{
    const int pages = labels.setting.pageNo;
    WorkProgress progress(this, pages);
    // One canvas is reused and cleared for every page, so only one page is held at a time.
    PrintCanvas page;
    page.setPageSize(GmPreview1->canvas.pageSize()); // the paper of the last preview or paper change
    for (int i = 1; i <= pages; ++i) {
        if (!progress.step(i, printingPageText(i, pages)))
            return false; // cancelled: nothing to say
        page.clear();
        const LabelLayout layout = layOutLabels(page, labels, counter, 1, false);
        if (layout.stop != LabelStop::none) { // the first pass found none: kept only as a guard
            reportStop(layout);
            return false;
        }
        if (!reportPrint(job.add(page)))
            return false;
    }
    // finish is called only after every page was added without a stop, failure or cancel.
    return reportPrint(job.finish());
}

bool TBarCodeForm::reportPrint(const PrintStatus& status)
{
    // A status is reported only when it failed. The return value comes from ok().
    if (status.failed())
        showPlatformMessage(printMessage(status), this);
    return status.ok();
}

// ---- the other handlers ------------------------------------------------------------------------------------------

void TBarCodeForm::pageSizeChange()
{
    // showChosenPaper fills the paper boxes for the chosen size.
    showChosenPaper(*this);
    const std::optional<double> height = tryTextToFloat(pageHeight->text().toStdString());
    const std::optional<double> width = tryTextToFloat(pageWidth->text().toStdString());
    // The preview's paper changes only when both boxes parse, with width first. If either box
    // fails, the last size is kept, and printing uses that size too.
    if (height && width)
        GmPreview1->canvas.setPageSize(QSizeF(*width, *height));
}

void TBarCodeForm::codeFormatChange()
{
    // With no selection, the first symbology's rule applies. Nothing happens when the symbology
    // allows any characters or the prefix is all digits, and an empty prefix counts as digits.
    if (!kLabelSymbologies[std::size_t(std::max(codeFormat->currentIndex(), 0))].digitsOnly ||
        isDigits(barcodeText->text()))
        return;
    showPlatformMessage(QStringLiteral("條碼的首字串必須是數字."), this);
    emptyPrefix();
}

void TBarCodeForm::fontButtonClick()
{
    QFont font = barcodeText->font();
    // The box's font is the only copy kept. saveSettings writes it, and sheet draws with it.
    if (askFont(font, this))
        barcodeText->setFont(font);
}

void TBarCodeForm::stringFontClick(int line)
{
    QLineEdit* box = strings.at(std::size_t(line));
    QFont font = box->font();
    if (askFont(font, this))
        box->setFont(font);
}

void TBarCodeForm::BitBtn3Click()
{
    // Nothing can be saved until a preview has drawn a label image.
    if (m_bitmap.isNull())
        return;
    QString path;
    if (!askSaveFileName(path, {QString(), QString(), QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("bmp")}, this))
        return;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failure at
    // any of the three steps therefore leaves any earlier file as it was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !m_bitmap.save(&file, "BMP") || !file.commit())
        showPlatformMessage(QStringLiteral("條碼圖片無法寫入檔案 %1.").arg(path), this);
}

void TBarCodeForm::zoomInClick()
{
    // For example, a zoom step past 200 is held at 200.
    GmPreview1->setZoom(std::min(GmPreview1->zoom + TGmPreview::zoomStep, kMaximumZoom));
}

void TBarCodeForm::zoomOutClick()
{
    // The zoom drops only while it exceeds one step, so it never reaches zero or below.
    if (GmPreview1->zoom > TGmPreview::zoomStep)
        GmPreview1->setZoom(GmPreview1->zoom - TGmPreview::zoomStep);
}

void TBarCodeForm::settingButtonClick()
{
    TSettingWizardForm wizard(this);
    // mine and theirs are parallel arrays, and entry i of one is copied to entry i of the other in
    // both directions.
    QLineEdit* const mine[] = {pageHeight, pageWidth, topMargin,  leftMargin, rightMargin, bottomMargin,
                               col,        row,       cellHeight, cellWidth,  horizontal,  vertical};
    QLineEdit* const theirs[] = {wizard.pageHeight,  wizard.pageWidth,    wizard.topMargin,  wizard.leftMargin,
                                 wizard.rightMargin, wizard.bottomMargin, wizard.col,        wizard.row,
                                 wizard.cellHeight,  wizard.cellWidth,    wizard.horizontal, wizard.vertical};
    wizard.pageSize->setCurrentIndex(pageSize->currentIndex());
    for (std::size_t i = 0; i < std::size(mine); ++i)
        theirs[i]->setText(mine[i]->text());
    // These run after the boxes are filled, so the wizard starts from the copied values.
    wizard.colChange();
    wizard.rowChange();
    wizard.previousButtonClick();
    // If the wizard is cancelled, the form's boxes stay as they were.
    if (wizard.exec() != QDialog::Accepted)
        return;
    pageSize->setCurrentIndex(wizard.pageSize->currentIndex());
    for (std::size_t i = 0; i < std::size(mine); ++i)
        mine[i]->setText(theirs[i]->text());
    // refreshClick parses and previews the values just taken from the wizard.
    refreshClick();
}

void TBarCodeForm::helpButtonClick()
{
    showHelpPage(QStringLiteral("ZorBarcodeC"), this);
}

void TBarCodeForm::BitBtn1Click()
{
    close();
}

void TBarCodeForm::closeEvent(QCloseEvent* event)
{
    // The dialog refuses to close while any box fails to parse, and the bad box is left selected.
    if (!collectSettings()) {
        event->ignore();
        return;
    }
    // The saved label image is dropped on close, so a later opening cannot save an old label
    // before its first preview.
    m_bitmap = QImage();
    FormDialog::closeEvent(event);
}
