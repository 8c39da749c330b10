/*
 * Builds the roll-printer receipt setup screen and moves the POSReceiptSetup record between the
 * database and its controls. The designed defaults are shown first, and the first stored record,
 * if any, is laid over them. Each redraw, print and save reads the whole form through
 * receiptFields, the printer box and the five font controls. If any field is refused, reading
 * stops and leaves the target record unchanged. Redraw and print lay out a sample on the preview
 * canvas. storeSetup updates the stored record or inserts the first one, then commits.
 */
#include "sales/pos_receipt_form.h"

#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/dialogs.h"
#include "platform/form_controls.h"
#include "platform/print_output.h"
#include "sales/roll_receipt.h"
#include "shop/field_number.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"
#include "ui/dialogs.h"
#include "ui/record_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>
#include <limits>
#include <stdexcept>

namespace {

// Stored text uses CR LF between lines, while the edit takes plain line breaks.
QString fromStoredLines(const char* big5)
{
    return fromBig5Text(big5).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The receipt's texts, places and widths. A box without a whole number in its field's range is refused with its
// label; the foot's lines are stored with CR LF, as the printer takes them.
const std::vector<FieldBinding<POSReceiptSetup>>& receiptFields()
{
    using R = POSReceiptSetup;
    // Each refusal names the box by the label the user sees on screen.
    const auto refusal = [](const char* label) { return fieldRefusal(QString::fromUtf8(label)); };
    // Built once and shared. Each binding's name is the object name buildControls gives its
    // control, and showRecord and readRecord both walk this list.
    static const std::vector<FieldBinding<R>> fields = {
        bindText("chinese", &R::chinese),
        bindText("english", &R::english),
        bindText("title", &R::title),
        {"foot", [](QWidget* c, const R& r) { setControlText(c, fromStoredLines(r.foot)); },
         [](QWidget* c, R& r, zorvoBuffer& arena) {
             // Two lines "a" and "b" are stored as "a", CR LF, "b". The Big5 bytes go into the
             // arena, and big5Field's result is this binding's refusal, if any.
             return big5Field(controlText(c).replace(u'\n', QStringLiteral("\r\n")), arena, r.foot);
         }},
        bindNumber("pageWidth", &R::pageWidth, NumberShown::general, refusal("紙張寬度")),
        bindWhole("chineseTop", &R::chineseTop, refusal("公司名稱 (中) 直(mm)")),
        bindWhole("chineseLeft", &R::chineseLeft, refusal("公司名稱 (中) 橫(mm)")),
        bindWhole("englishTop", &R::englishTop, refusal("公司名稱 (英) 直(mm)")),
        bindWhole("englishLeft", &R::englishLeft, refusal("公司名稱 (英) 橫(mm)")),
        bindWhole("titleTop", &R::titleTop, refusal("標題直(mm)")),
        bindWhole("titleLeft", &R::titleLeft, refusal("標題橫(mm)")),
        bindWhole("footLeft", &R::footLeft, refusal("尾部橫(mm)")),
        bindWhole("tableTop", &R::tableTop, refusal("表格直(mm)")),
        bindWhole("tableLeft", &R::tableLeft, refusal("表格橫(mm)")),
        bindWhole("tableHeight", &R::tableHeight, refusal("行高")),
        bindWhole("idWidth", &R::idWidth, refusal("編號寬度")),
        bindWhole("productWidth", &R::productWidth, refusal("貨名寬度")),
        bindWhole("quantityWidth", &R::quantityWidth, refusal("量寬度")),
        bindWhole("priceWidth", &R::priceWidth, refusal("金額寬度")),
        {"charCount", [](QWidget* c, const R& r) { setControlText(c, QString::number(receiptCharCount(r.charCount))); },
         [refusal](QWidget* c, R& r, zorvoBuffer&) -> std::optional<FieldRefusal> {
             // Any whole number within the 32-bit int range passes. storedCharCount turns the
             // typed count into the stored form, and receiptCharCount turns it back for display.
             const std::optional<int64_t> count = readWholeNumber(controlText(c), INT32_MIN, INT32_MAX);
             if (!count)
                 return FieldRefusal{refusal("行字數")};
             r.charCount = storedCharCount(int(*count));
             return std::nullopt;
         }},
        bindCheck("printLine", &R::printLine),
    };
    return fields;
}

// The five fonts in the font controls' order: chinese, english, title, foot, table.
constexpr std::array<ReceiptFontFields<POSReceiptSetup>, 5> kFonts = {{
    {&POSReceiptSetup::chineseFont, &POSReceiptSetup::chineseColor},
    {&POSReceiptSetup::englishFont, &POSReceiptSetup::englishColor},
    {&POSReceiptSetup::titleFont, &POSReceiptSetup::titleColor},
    {&POSReceiptSetup::footFont, &POSReceiptSetup::footColor},
    {&POSReceiptSetup::tableFont, &POSReceiptSetup::tableColor},
}};

} // namespace

TPOSReceiptForm::TPOSReceiptForm(QWidget* owner) : ReceiptSetupForm(owner, "pos")
{
    setObjectName(QStringLiteral("POSReceiptForm"));
    setWindowTitle(QStringLiteral("零售列印機收據設定"));
    buildControls();
    maximiseOnSmallScreen();
    // Printers are listed before any setup is shown, so a stored printer index can select an
    // entry.
    listPrinters();
    POSReceiptSetupToForm(defaultPOSReceiptSetup()); // the designed values
    // The stored setup is laid over the defaults; with no stored record, the defaults stay on
    // screen.
    showStoredSetup();
}

void TPOSReceiptForm::buildControls()
{
    chinese = newNamedEdit(this, "chinese");
    chineseTop = newNamedEdit(this, "chineseTop");
    chineseLeft = newNamedEdit(this, "chineseLeft");
    english = newNamedEdit(this, "english");
    englishTop = newNamedEdit(this, "englishTop");
    englishLeft = newNamedEdit(this, "englishLeft");
    title = newNamedEdit(this, "title");
    titleTop = newNamedEdit(this, "titleTop");
    titleLeft = newNamedEdit(this, "titleLeft");
    foot = new QPlainTextEdit(this);
    foot->setObjectName(QStringLiteral("foot"));
    foot->setFixedHeight(60);
    footLeft = newNamedEdit(this, "footLeft");
    pageWidth = newNamedEdit(this, "pageWidth");
    tableTop = newNamedEdit(this, "tableTop");
    tableLeft = newNamedEdit(this, "tableLeft");
    tableHeight = newNamedEdit(this, "tableHeight");
    idWidth = newNamedEdit(this, "idWidth");
    productWidth = newNamedEdit(this, "productWidth");
    quantityWidth = newNamedEdit(this, "quantityWidth");
    priceWidth = newNamedEdit(this, "priceWidth");
    charCount = newNamedEdit(this, "charCount");
    newPrinterBox();
    printLine = new QCheckBox(QStringLiteral("列印橫線"), this);
    printLine->setObjectName(QStringLiteral("printLine"));
    table = new QTableWidget(this);
    table->setObjectName(QStringLiteral("table"));
    // The table is never shown. It serves only as the fifth font control.
    table->hide();
    // This list's order must match kFonts.
    setFontControls({chinese, english, title, foot, table});

    chineseFont = newNamedButton(this, "chineseFont", QStringLiteral("字型"));
    englishFont = newNamedButton(this, "englishFont", QStringLiteral("字型"));
    titleFont = newNamedButton(this, "titleFont", QStringLiteral("字型"));
    footFont = newNamedButton(this, "footFont", QStringLiteral("字型"));
    tableFont = newNamedButton(this, "tableFont", QStringLiteral("字型"));
    connectHandler(chineseFont, &QPushButton::clicked, this, &TPOSReceiptForm::chineseFontClick);
    connectHandler(englishFont, &QPushButton::clicked, this, &TPOSReceiptForm::englishFontClick);
    connectHandler(titleFont, &QPushButton::clicked, this, &TPOSReceiptForm::titleFontClick);
    connectHandler(footFont, &QPushButton::clicked, this, &TPOSReceiptForm::footFontClick);
    connectHandler(tableFont, &QPushButton::clicked, this, &TPOSReceiptForm::tableFontClick);
    connectHandler(printLine, &QCheckBox::clicked, this, &TPOSReceiptForm::printLineClick);

    // The action row's refresh runs refreshClick.
    buildActionButtons([this] { refreshClick(); });
    QScrollArea* scroll = newPreview(300);

    auto* grid = new QGridLayout;
    const auto label = [this](const QString& text) { return new QLabel(text, this); };
    // Lays out one text row: caption, text, top box after "直(mm)", left box after "橫(mm)", then
    // the font button. The foot row is laid out by hand below because its text spans columns 1 to
    // 3.
    const auto textRow = [&](int row, const QString& caption, QWidget* text, QLineEdit* top, QLineEdit* left,
                             QPushButton* font) {
        grid->addWidget(label(caption), row, 0);
        grid->addWidget(text, row, 1);
        if (top != nullptr) {
            grid->addWidget(label(QStringLiteral("直(mm)")), row, 2);
            grid->addWidget(top, row, 3);
        }
        grid->addWidget(label(QStringLiteral("橫(mm)")), row, 4);
        grid->addWidget(left, row, 5);
        grid->addWidget(font, row, 6);
    };
    textRow(0, QStringLiteral("公司名稱 (中):"), chinese, chineseTop, chineseLeft, chineseFont);
    textRow(1, QStringLiteral("公司名稱 (英):"), english, englishTop, englishLeft, englishFont);
    textRow(2, QStringLiteral("標題:"), title, titleTop, titleLeft, titleFont);
    grid->addWidget(label(QStringLiteral("尾部:")), 3, 0);
    grid->addWidget(foot, 3, 1, 1, 3);
    grid->addWidget(label(QStringLiteral("橫(mm):")), 3, 4);
    grid->addWidget(footLeft, 3, 5);
    grid->addWidget(footFont, 3, 6);
    grid->addWidget(label(QStringLiteral("紙張寬度:")), 4, 0);
    grid->addWidget(pageWidth, 4, 1);
    grid->addWidget(label(QStringLiteral("(mm)")), 4, 2);
    grid->addWidget(label(QStringLiteral("列印機:")), 4, 3);
    grid->addWidget(printer, 4, 4, 1, 3);

    auto* tableGroup = new QGroupBox(QStringLiteral("表格設定"), this);
    auto* tableGrid = new QGridLayout(tableGroup);
    const std::pair<const char*, QLineEdit*> tableEdits[] = {
        {"直(mm):", tableTop},       {"橫(mm):", tableLeft},     {"行高:", tableHeight},    {"編號寬度:", idWidth},
        {"貨名寬度:", productWidth}, {"量寬度:", quantityWidth}, {"金額寬度:", priceWidth}, {"行字數:", charCount},
    };
    // The eight edits fill four per row. Edit n goes to row n/4, with its label at column (n%4)*2
    // and the edit one column to the right. For example, 行字數 (n = 7) lands in row 1, columns 6 and
    // 7.
    int column = 0;
    for (const auto& [caption, edit] : tableEdits) {
        tableGrid->addWidget(label(QString::fromUtf8(caption)), column / 4, (column % 4) * 2);
        tableGrid->addWidget(edit, column / 4, (column % 4) * 2 + 1);
        ++column;
    }
    // Row 2 lies below the eight edits.
    tableGrid->addWidget(printLine, 2, 0, 1, 2);
    tableGrid->addWidget(tableFont, 2, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(tableGroup);
    layout->addLayout(newButtonRow());
    layout->addWidget(scroll, 1);
}

void TPOSReceiptForm::showStoredSetup()
{
    zorvoCursor<POSReceiptSetup> cursor;
    // Only the first record is read. With none, the form keeps showing the defaults.
    if (cursor.select() > 0)
        POSReceiptSetupToForm(*cursor.first());
}

bool TPOSReceiptForm::formToPOSReceiptSetup(POSReceiptSetup& setup)
{
    m_arena.reset(); // every redraw fills a record: the texts of the last one are enough
    // Filling a copy means a refusal part way leaves setup untouched. Fields the form does not
    // show keep their values from setup.
    POSReceiptSetup read = setup;
    if (!readRecord(this, receiptFields(), read, m_arena))
        return false;
    // The printer is stored as the box's index.
    read.printer = printer->currentIndex();
    if (!keepFonts<POSReceiptSetup>(read, kFonts))
        return false;
    setup = read;
    return true;
}

void TPOSReceiptForm::POSReceiptSetupToForm(const POSReceiptSetup& setup)
{
    showRecord(this, receiptFields(), setup);
    showFonts<POSReceiptSetup>(setup, kFonts);
    // A stored index beyond the listed printers leaves the current choice in place.
    if (setup.printer >= 0 && setup.printer < printer->count())
        printer->setCurrentIndex(setup.printer);
}

void TPOSReceiptForm::refreshClick()
{
    // The record starts zeroed, so every shown field comes from the form and any other field stays
    // zero.
    POSReceiptSetup setup{};
    if (!formToPOSReceiptSetup(setup))
        return;
    layOutRollReceiptSample(GmPreview1->canvas, setup);
    // The current zoom is applied again to the newly laid-out canvas.
    GmPreview1->setZoom(GmPreview1->zoom);
}

void TPOSReceiptForm::printActionExecute()
{
    POSReceiptSetup setup{};
    if (!formToPOSReceiptSetup(setup))
        return;
    // The sample is laid out first, so what is printed is the preview just drawn.
    layOutRollReceiptSample(GmPreview1->canvas, setup);
    GmPreview1->setZoom(GmPreview1->zoom);
    const PrintStatus status = printRollReceipt(GmPreview1->canvas, setup);
    // Only a failed status is reported; a successful print shows nothing.
    if (status.failed())
        showMessageBox(printMessage(status), this);
}

void TPOSReceiptForm::chineseFontClick()
{
    chooseFont(chinese);
}

void TPOSReceiptForm::englishFontClick()
{
    chooseFont(english);
}

void TPOSReceiptForm::titleFontClick()
{
    chooseFont(title);
}

void TPOSReceiptForm::footFontClick()
{
    chooseFont(foot);
}

void TPOSReceiptForm::tableFontClick()
{
    chooseFont(table);
}

void TPOSReceiptForm::printLineClick()
{
    // Ticking or unticking the line box redraws the preview at once.
    refreshClick();
}

bool TPOSReceiptForm::storeSetup()
{
    // The update cursor is needed because the setup is written through it.
    zorvoCursor<POSReceiptSetup> cursor(dbCursorForUpdate);
    if (cursor.select() > 0) {
        // The form is read straight into the stored record. On refusal the record keeps its values
        // and false is returned before any update.
        if (!formToPOSReceiptSetup(*cursor.first()))
            return false;
        cursor.update();
    } else {
        POSReceiptSetup setup{};
        if (!formToPOSReceiptSetup(setup))
            return false;
        // The first setup ever saved is inserted here.
        insertRecord(setup);
    }
    database.commit();
    return true;
}
