#include "sales/pos_receipt_form.h"

#include "core/dialogs.h"
#include "core/field_number.h"
#include "core/record_editor.h"
#include "core/stored_font.h"
#include "core/zorvo_cursor.h"
#include "core/zorvo_database.h"
#include "engine/db_cursor.h"
#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/desktop.h"
#include "platform/device_output.h"
#include "platform/dialogs.h"
#include "platform/font.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "platform/print_output.h"
#include "platform/print_spooler.h"
#include "sales/roll_receipt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <limits>
#include <stdexcept>

namespace {

QString fromStoredLines(const char* big5)
{
    return fromBig5Text(big5).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The receipt's texts, places and widths. A box without a whole number in its field's range is refused with its
// label; the foot's lines are stored with CR LF, as the printer takes them.
const std::vector<FieldBinding<POSReceiptSetup>>& receiptFields()
{
    using R = POSReceiptSetup;
    const auto refusal = [](const char* label) { return fieldRefusal(QString::fromUtf8(label)); };
    static const std::vector<FieldBinding<R>> fields = {
        bindText("chinese", &R::chinese),
        bindText("english", &R::english),
        bindText("title", &R::title),
        {"foot", [](QWidget* c, const R& r) { setControlText(c, fromStoredLines(r.foot)); },
         [](QWidget* c, R& r, zorvoBuffer& arena) {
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

void showFont(QWidget* control, const dbArray<int1>& field, int4 colour, std::string& shownBytes)
{
    shownBytes = std::string(fontBytes(field));
    control->setFont(storedFont(field, LogFont{}));
    QPalette palette = control->palette();
    palette.setColor(QPalette::Text, colourFromWindows(colour));
    palette.setColor(QPalette::WindowText, colourFromWindows(colour));
    control->setPalette(palette);
}

// A new record's font starts from the font shown, so the stored fields a QFont does not hold (a cell height, the
// character set) survive. A font whose face Big5 lacks cannot be stored: false after saying so.
bool keepFont(dbArray<int1>& field, QWidget* control, const std::string& shownBytes)
{
    if (fontBytes(field).size() != kLogFontBytes && shownBytes.size() == kLogFontBytes)
        field.assign(reinterpret_cast<const int1*>(shownBytes.data()), shownBytes.size());
    if (storeFont(field, control->font()))
        return true;
    showMessageBox(QStringLiteral("字型名稱無法儲存: %1").arg(control->font().family()), control->window());
    return false;
}

} // namespace

TPOSReceiptForm::TPOSReceiptForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("POSReceiptForm"));
    setWindowTitle(QStringLiteral("零售列印機收據設定"));
    buildControls();
    if (const QScreen* screen = this->screen(); screen != nullptr && screen->size() == QSize(800, 600))
        setWindowState(Qt::WindowMaximized);
    listPrinters();
    POSReceiptSetupToForm(defaultPOSReceiptSetup()); // the designed values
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
    printer = new QComboBox(this);
    printer->setObjectName(QStringLiteral("printer"));
    printLine = new QCheckBox(QStringLiteral("列印橫線"), this);
    printLine->setObjectName(QStringLiteral("printLine"));
    table = new QTableWidget(this);
    table->setObjectName(QStringLiteral("table"));
    table->hide();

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

    updateAction =
        addFormAction(this, "updateAction", QStringLiteral("更新收據"), Qt::Key_F5, &TPOSReceiptForm::refreshClick);
    zoomInAction =
        addFormAction(this, "zoomInAction", QStringLiteral("放大"), Qt::Key_F8, &TPOSReceiptForm::zoomInActionExecute);
    zoomOutAction = addFormAction(this, "zoomOutAction", QStringLiteral("縮小"), Qt::Key_F9,
                                  &TPOSReceiptForm::zoomOutActionExecute);
    printAction = addFormAction(this, "printAction", QStringLiteral("列印收據"), Qt::Key_F11,
                                &TPOSReceiptForm::printActionExecute);
    exitAction =
        addFormAction(this, "exitAction", QStringLiteral("退出"), Qt::Key_F12, &TPOSReceiptForm::exitActionExecute);
    refresh = newNamedButton(this, "refresh", QString());
    bindButtonToAction(refresh, updateAction);
    refresh->setText(QStringLiteral("預覽收據"));
    zoomInButton = newNamedButton(this, "zoomInButton", QString());
    bindButtonToAction(zoomInButton, zoomInAction);
    zoomOutButton = newNamedButton(this, "zoomOutButton", QString());
    bindButtonToAction(zoomOutButton, zoomOutAction);
    printButton = newNamedButton(this, "printButton", QString());
    bindButtonToAction(printButton, printAction);
    printButton->setText(QStringLiteral("列印"));
    cCancel = newNamedButton(this, "cCancel", QString());
    bindButtonToAction(cCancel, exitAction);
    helpButton = newNamedButton(this, "helpButton", QStringLiteral("說明"));
    connectHandler(helpButton, &QPushButton::clicked, this, &TPOSReceiptForm::helpButtonClick);

    GmPreview1 = new TGmPreview(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(GmPreview1);
    scroll->setMinimumHeight(300);

    auto* grid = new QGridLayout;
    const auto label = [this](const QString& text) { return new QLabel(text, this); };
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
    int column = 0;
    for (const auto& [caption, edit] : tableEdits) {
        tableGrid->addWidget(label(QString::fromUtf8(caption)), column / 4, (column % 4) * 2);
        tableGrid->addWidget(edit, column / 4, (column % 4) * 2 + 1);
        ++column;
    }
    tableGrid->addWidget(printLine, 2, 0, 1, 2);
    tableGrid->addWidget(tableFont, 2, 2);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {refresh, zoomInButton, zoomOutButton, printButton, helpButton, cCancel})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(tableGroup);
    layout->addLayout(buttons);
    layout->addWidget(scroll, 1);
}

void TPOSReceiptForm::listPrinters()
{
    const PrintSpooler* spooler = deviceOutput().spooler;
    if (spooler == nullptr)
        return;
    printer->addItems(printerNamesByName(*spooler));
    printer->setCurrentIndex(currentPrinterIndex());
}

void TPOSReceiptForm::showStoredSetup()
{
    zorvoCursor<POSReceiptSetup> cursor;
    if (cursor.select() > 0)
        POSReceiptSetupToForm(*cursor.first());
}

bool TPOSReceiptForm::formToPOSReceiptSetup(POSReceiptSetup& setup)
{
    m_arena.reset(); // every redraw fills a record: the texts of the last one are enough
    POSReceiptSetup read = setup;
    if (!readRecord(this, receiptFields(), read, m_arena))
        return false;
    read.printer = printer->currentIndex();
    read.chineseColor = m_chineseColour;
    read.englishColor = m_englishColour;
    read.titleColor = m_titleColour;
    read.footColor = m_footColour;
    read.tableColor = m_tableColour;
    if (!keepFont(read.chineseFont, chinese, m_shownFonts[0]) ||
        !keepFont(read.englishFont, english, m_shownFonts[1]) || !keepFont(read.titleFont, title, m_shownFonts[2]) ||
        !keepFont(read.footFont, foot, m_shownFonts[3]) || !keepFont(read.tableFont, table, m_shownFonts[4]))
        return false;
    setup = read;
    return true;
}

void TPOSReceiptForm::POSReceiptSetupToForm(const POSReceiptSetup& setup)
{
    showRecord(this, receiptFields(), setup);
    m_chineseColour = setup.chineseColor;
    m_englishColour = setup.englishColor;
    m_titleColour = setup.titleColor;
    m_footColour = setup.footColor;
    m_tableColour = setup.tableColor;
    showFont(chinese, setup.chineseFont, setup.chineseColor, m_shownFonts[0]);
    showFont(english, setup.englishFont, setup.englishColor, m_shownFonts[1]);
    showFont(title, setup.titleFont, setup.titleColor, m_shownFonts[2]);
    showFont(foot, setup.footFont, setup.footColor, m_shownFonts[3]);
    showFont(table, setup.tableFont, setup.tableColor, m_shownFonts[4]);
    if (setup.printer >= 0 && setup.printer < printer->count())
        printer->setCurrentIndex(setup.printer);
}

void TPOSReceiptForm::refreshClick()
{
    POSReceiptSetup setup{};
    if (!formToPOSReceiptSetup(setup))
        return;
    layOutRollReceiptSample(GmPreview1->canvas, setup);
    GmPreview1->setZoom(GmPreview1->zoom);
}

void TPOSReceiptForm::zoomInActionExecute()
{
    GmPreview1->setZoom(GmPreview1->zoom + TGmPreview::zoomStep);
}

void TPOSReceiptForm::zoomOutActionExecute()
{
    if (GmPreview1->zoom > TGmPreview::zoomStep)
        GmPreview1->setZoom(GmPreview1->zoom - TGmPreview::zoomStep);
}

void TPOSReceiptForm::printActionExecute()
{
    POSReceiptSetup setup{};
    if (!formToPOSReceiptSetup(setup))
        return;
    layOutRollReceiptSample(GmPreview1->canvas, setup);
    GmPreview1->setZoom(GmPreview1->zoom);
    const PrintStatus status = printRollReceipt(GmPreview1->canvas, setup);
    if (!status.ok())
        showMessageBox(printMessage(status), this);
}

void TPOSReceiptForm::exitActionExecute()
{
    close();
}

void TPOSReceiptForm::helpButtonClick()
{
    openHelpPage(QString::fromUtf8(database.applicationRoot), QStringLiteral("pos"));
}

void TPOSReceiptForm::chooseFont(QWidget* control)
{
    QFont font = control->font();
    if (askFont(font, this))
        control->setFont(font);
    refreshClick();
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
    refreshClick();
}

bool TPOSReceiptForm::storeSetup()
{
    zorvoCursor<POSReceiptSetup> cursor(dbCursorForUpdate);
    if (cursor.select() > 0) {
        if (!formToPOSReceiptSetup(*cursor.first()))
            return false;
        cursor.update();
    } else {
        POSReceiptSetup setup{};
        if (!formToPOSReceiptSetup(setup))
            return false;
        insert(setup);
    }
    database.commit();
    return true;
}

// Whatever closes the form stores the settings; an entry that cannot be stored keeps the form open.
void TPOSReceiptForm::closeEvent(QCloseEvent* event)
{
    bool stored = false;
    if (runGuarded(this, [this, &stored] { stored = storeSetup(); }) && stored)
        event->accept();
    else
        event->ignore();
}
