/*
 * Implements the A4 receipt setup screen and A4 receipt printing. The constructor shows the
 * designed setup, then the first stored ReceiptSetup if there is one. formToReceiptSetup checks
 * every control and converts the texts to Big5 in the form's arena; refreshClick, layOutReceipt
 * and storeSetup all go through it, so a refused value stops drawing, printing and storing alike.
 * The table's column widths are shared with the sale screen's line grid as type-0 ColWidth rows,
 * one column over. printA4Receipt builds a form, copies the sale grid's widths into it and prints
 * the lines page by page, row lines per page.
 */
#include "sales/receipt_form.h"

#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/dialogs.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "platform/print_output.h"
#include "platform/print_preview.h"
#include "sales/receipt_defaults.h"
#include "sales/receipt_output.h"
#include "shop/col_widths.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"
#include "ui/dialogs.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>
#include <limits>

namespace {

// A whole number in [lowest, highest]; otherwise a message naming the box, which takes the focus.
bool wholeNumber(QWidget* owner, QLineEdit* edit, const QString& name, long lowest, long highest, long& value)
{
    bool ok = false;
    // Spaces around the number are trimmed first; empty or non-numeric text such as "12a" leaves
    // ok false and is refused.
    value = edit->text().trimmed().toLong(&ok);
    if (ok && value >= lowest && value <= highest)
        return true;
    showMessageBox(QStringLiteral("%1 必須是 %2 至 %3 的整數.").arg(name).arg(lowest).arg(highest), owner);
    focusAndSelect(edit);
    return false;
}

// Accepts only numbers above 0 and at most 10000, such as 145 or 210.5; 0, negative values and
// 10001 all get the message and the focus.
bool realNumber(QWidget* owner, QLineEdit* edit, const QString& name, real4& value)
{
    bool ok = false;
    const double number = edit->text().trimmed().toDouble(&ok);
    if (ok && number > 0 && number <= 10000) {
        // Narrowed to real4 for the record field.
        value = real4(number);
        return true;
    }
    showMessageBox(QStringLiteral("%1 必須是正數.").arg(name), owner);
    focusAndSelect(edit);
    return false;
}

QString memoText(const QPlainTextEdit* memo)
{
    // Record texts break lines with CR LF, like the designed "\r\n" texts, while the memo uses
    // bare LF.
    return memo->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

void showMemo(QPlainTextEdit* memo, const char* big5)
{
    // Reverses memoText, so a stored text makes the round trip unchanged.
    memo->setPlainText(fromBig5(big5).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// The six fonts in the font controls' order: chinese, english, address, title, foot, table.
constexpr std::array<ReceiptFontFields<ReceiptSetup>, 6> kFonts = {{
    {&ReceiptSetup::chineseFont, &ReceiptSetup::chineseColor},
    {&ReceiptSetup::englishFont, &ReceiptSetup::englishColor},
    {&ReceiptSetup::addressFont, &ReceiptSetup::addressColor},
    {&ReceiptSetup::titleFont, &ReceiptSetup::titleColor},
    {&ReceiptSetup::footFont, &ReceiptSetup::footColor},
    {&ReceiptSetup::tableFont, &ReceiptSetup::tableColor},
}};

// A window onto the sale's lines from row first on: row 0 stays the caption row.
class LinesFrom : public GridContents
{
public:
    LinesFrom(const GridContents& lines, int first) : m_lines(lines), m_first(first) {}
    int colCount() const override { return m_lines.colCount(); }
    int rowCount() const override { return std::max(1, m_lines.rowCount() - m_first + 1); }
    QString cell(int col, int row) const override
    {
        return row == 0 ? QString() : m_lines.cell(col, row + m_first - 1);
    }
    int colWidth(int col) const override { return m_lines.colWidth(col); }
    Qt::Alignment colAlignment(int col) const override { return m_lines.colAlignment(col); }
    int rowHeight() const override { return m_lines.rowHeight(); }
    QFont cellFont() const override { return m_lines.cellFont(); }

private:
    // A reference only: the source grid must outlive this window.
    const GridContents& m_lines;
    int m_first;
};

// Position and size boxes are narrow, at most 70 pixels wide.
QLineEdit* numberEdit(QWidget* parent, const char* name)
{
    QLineEdit* edit = newNamedEdit(parent, name);
    edit->setMaximumWidth(70);
    return edit;
}

} // namespace

TReceiptForm::TReceiptForm(QWidget* owner) : ReceiptSetupForm(owner, "a4")
{
    setObjectName(QStringLiteral("ReceiptForm"));
    setWindowTitle(QStringLiteral("收據設定"));
    buildControls();
    maximiseOnSmallScreen();
    // Loaded before any setup is shown. When nothing is stored it may insert the designed widths
    // and commit them.
    loadWidths();
    listPrinters();
    // Filled first so that a stored record overrides every control, and with no record the
    // designed values remain.
    receiptSetupToForm(defaultReceiptSetup()); // the designed values
    zorvoCursor<ReceiptSetup> stored(dbCursorForUpdate);
    // Only the first selected record is shown.
    if (stored.select() > 0)
        receiptSetupToForm(*stored.first());
    // Sets the captions for the language box and draws the first sample.
    updateActionExecute();
}

void TReceiptForm::buildControls()
{
    const auto edit = [this](const char* name) { return newNamedEdit(this, name); };
    const auto memo = [this](const char* name) {
        auto* m = new QPlainTextEdit(this);
        m->setObjectName(QLatin1String(name));
        m->setFixedHeight(60);
        return m;
    };
    const auto check = [this](const char* name, const QString& caption) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    chinese = edit("chinese");
    chineseTop = numberEdit(this, "chineseTop");
    chineseLeft = numberEdit(this, "chineseLeft");
    english = edit("english");
    englishTop = numberEdit(this, "englishTop");
    englishLeft = numberEdit(this, "englishLeft");
    address = memo("address");
    addressTop = numberEdit(this, "addressTop");
    addressLeft = numberEdit(this, "addressLeft");
    title = edit("title");
    titleTop = numberEdit(this, "titleTop");
    titleLeft = numberEdit(this, "titleLeft");
    foot = memo("foot");
    footTop = numberEdit(this, "footTop");
    footLeft = numberEdit(this, "footLeft");
    pageHeight = numberEdit(this, "pageHeight");
    pageWidth = numberEdit(this, "pageWidth");
    newPrinterBox();
    tableTop = numberEdit(this, "tableTop");
    tableLeft = numberEdit(this, "tableLeft");
    row = numberEdit(this, "row");
    tableHeight = numberEdit(this, "tableHeight");
    printBorder = check("printBorder", QStringLiteral("列印格子"));
    printMethod = check("printMethod", QStringLiteral("列印付款"));
    printEmployee = check("printEmployee", QStringLiteral("列印員工"));
    printRemark = check("printRemark", QStringLiteral("列印備註"));
    englishVersion = check("englishVersion", QStringLiteral("English"));
    imageTop = numberEdit(this, "imageTop");
    imageLeft = numberEdit(this, "imageLeft");
    image = newNamedLabel(this, "image", QString());
    image->setFixedSize(103, 79);
    image->setScaledContents(true);
    image->setFrameShape(QFrame::Box);
    imageButton = newNamedButton(this, "imageButton", QStringLiteral("..."));
    imageButton->setToolTip(QStringLiteral("加入圖案"));
    deleteImageButton = newNamedButton(this, "deleteImageButton", QStringLiteral("X"));
    deleteImageButton->setToolTip(QStringLiteral("刪除圖案"));
    chineseFont = newNamedButton(this, "chineseFont", QStringLiteral("字型"));
    englishFont = newNamedButton(this, "englishFont", QStringLiteral("字型"));
    addressFont = newNamedButton(this, "addressFont", QStringLiteral("字型"));
    titleFont = newNamedButton(this, "titleFont", QStringLiteral("字型"));
    footFont = newNamedButton(this, "footFont", QStringLiteral("字型"));
    tableFont = newNamedButton(this, "tableFont", QStringLiteral("字型"));

    // Only the caption row is used. The grid holds the item table's font and column widths, which
    // tableLook reads back.
    table = new StringGrid(this);
    table->setObjectName(QStringLiteral("table"));
    table->setColCount(kA4TableColumns);
    const A4ReceiptTable designed;
    const QStringList captions = a4TableCaptions(false);
    for (int col = 0; col < kA4TableColumns; ++col) {
        table->setCell(col, 0, captions[col]);
        // The designed widths; loadWidths later replaces any that are stored.
        table->setColWidth(col, designed.widths[std::size_t(col)]);
    }
    table->setFixedHeight(60);

    // Same order as kFonts, so each font control shows and keeps its matching record font.
    setFontControls({chinese, english, address, title, foot, table});

    buildActionButtons([this] { updateActionExecute(); });
    zoomInButton->setText(QStringLiteral("大"));
    zoomInButton->setToolTip(QStringLiteral("放大"));
    zoomOutButton->setText(QStringLiteral("小"));
    zoomOutButton->setToolTip(QStringLiteral("縮小"));

    // These options call updateActionExecute, which rewrites the captions and then redraws; the
    // two boxes below only redraw.
    for (QCheckBox* box : {printMethod, printEmployee, printRemark})
        connectHandler(box, &QCheckBox::clicked, this, &TReceiptForm::updateActionExecute);
    for (QCheckBox* box : {printBorder, englishVersion})
        connectHandler(box, &QCheckBox::clicked, this, &TReceiptForm::refreshClick);
    const std::pair<QPushButton*, QWidget*> fontButtons[] = {{chineseFont, chinese}, {englishFont, english},
                                                             {addressFont, address}, {titleFont, title},
                                                             {footFont, foot},       {tableFont, table}};
    for (const auto& [button, control] : fontButtons)
        connectHandler(button, &QPushButton::clicked, this, [this, control = control] { chooseFont(control); });
    connectHandler(imageButton, &QPushButton::clicked, this, &TReceiptForm::imageButtonClick);
    connectHandler(deleteImageButton, &QPushButton::clicked, this, &TReceiptForm::deleteImageButtonClick);

    QScrollArea* scroll = newPreview(250);
    GmPreview1->setZoom(kInitialZoom);

    auto* grid = new QGridLayout;
    const auto label = [this](const QString& text) { return new QLabel(text, this); };
    grid->addWidget(label(QStringLiteral("直(mm)")), 0, 2);
    grid->addWidget(label(QStringLiteral("橫(mm)")), 0, 3);
    const auto textRow = [&](int r, const QString& caption, QWidget* text, QLineEdit* top, QLineEdit* left,
                             QPushButton* font) {
        grid->addWidget(label(caption), r, 0);
        grid->addWidget(text, r, 1);
        grid->addWidget(top, r, 2);
        grid->addWidget(left, r, 3);
        grid->addWidget(font, r, 4);
    };
    textRow(1, QStringLiteral("公司名稱 (中):"), chinese, chineseTop, chineseLeft, chineseFont);
    textRow(2, QStringLiteral("公司名稱 (英):"), english, englishTop, englishLeft, englishFont);
    textRow(3, QStringLiteral("地址:"), address, addressTop, addressLeft, addressFont);
    textRow(4, QStringLiteral("標題:"), title, titleTop, titleLeft, titleFont);
    textRow(5, QStringLiteral("尾部:"), foot, footTop, footLeft, footFont);

    auto* paper = new QGroupBox(QStringLiteral("紙張設定"), this);
    auto* paperGrid = new QGridLayout(paper);
    paperGrid->addWidget(label(QStringLiteral("高度:")), 0, 0);
    paperGrid->addWidget(pageHeight, 0, 1);
    paperGrid->addWidget(label(QStringLiteral("寬度:")), 0, 2);
    paperGrid->addWidget(pageWidth, 0, 3);
    paperGrid->addWidget(label(QStringLiteral("列印機:")), 1, 0);
    paperGrid->addWidget(printer, 1, 1, 1, 3);

    auto* tableGroup = new QGroupBox(QStringLiteral("表格設定"), this);
    auto* tableGrid = new QGridLayout(tableGroup);
    const std::pair<const char*, QLineEdit*> tableEdits[] = {
        {"直(mm):", tableTop}, {"橫(mm):", tableLeft}, {"行數:", row}, {"行高:", tableHeight}};
    int column = 0;
    for (const auto& [caption, e] : tableEdits) {
        // The captions are narrow literals, read as UTF-8.
        tableGrid->addWidget(label(QString::fromUtf8(caption)), 0, column++);
        tableGrid->addWidget(e, 0, column++);
    }
    tableGrid->addWidget(printBorder, 0, column++);
    tableGrid->addWidget(tableFont, 0, column);
    // After the loop, column is 9: four caption and box pairs fill 0 to 7, printBorder takes 8 and
    // tableFont 9, so the table spans 10 columns.
    tableGrid->addWidget(table, 1, 0, 1, column + 1);

    auto* imageGroup = new QGroupBox(QStringLiteral("圖案:"), this);
    auto* imageGrid = new QGridLayout(imageGroup);
    imageGrid->addWidget(image, 0, 0, 3, 1);
    imageGrid->addWidget(label(QStringLiteral("直:")), 0, 1);
    imageGrid->addWidget(imageTop, 0, 2);
    imageGrid->addWidget(label(QStringLiteral("橫:")), 1, 1);
    imageGrid->addWidget(imageLeft, 1, 2);
    imageGrid->addWidget(imageButton, 2, 1);
    imageGrid->addWidget(deleteImageButton, 2, 2);

    auto* options = new QHBoxLayout;
    for (QCheckBox* box : {printMethod, printEmployee, printRemark, englishVersion})
        options->addWidget(box);
    auto* top = new QHBoxLayout;
    top->addLayout(grid, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(paper);
    side->addWidget(imageGroup);
    side->addLayout(options);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tableGroup);
    layout->addLayout(newButtonRow());
    layout->addWidget(scroll, 1);
}

// Type-0 widths are the sale grid's: table column c is stored as column c + 1; column 0 is the sale grid's hidden
// identifier column.
void TReceiptForm::loadWidths()
{
    const std::vector<ColWidth> stored = storedColWidths(kColWidthSaleLines);
    for (const ColWidth& row : stored) {
        // Column 0 (the sale grid's identifier) and columns beyond the table are skipped.
        if (row.col > 0 && row.col <= kA4TableColumns)
            table->setColWidth(row.col - 1, row.width);
    }
    if (stored.empty()) {
        // The table shows the designed widths; stored at once, unless they join the writes of the screen under it.
        const bool callersWrites = database.hasChanges();
        insertColWidths(kColWidthSaleLines, designedSaleLineWidths());
        if (!callersWrites)
            database.commit();
    }
}

// ok links the conversions: a message appears only when ok is still true, but every failing
// control takes the focus, sets ok false and yields "".
const char* TReceiptForm::big5Text(QWidget* control, const QString& text, bool& ok)
{
    const Big5Result big5 = toBig5(text);
    if (!big5.ok) {
        if (ok)
            showMessageBox(big5RefusalText(big5), this);
        control->setFocus();
        ok = false;
        return "";
    }
    // Copied into m_arena, so the pointer lives until the arena's next reset.
    return m_arena.put(big5.bytes.c_str());
}

bool TReceiptForm::formToReceiptSetup(ReceiptSetup& setup)
{
    // Pointers from the previous call stop being valid here.
    m_arena.reset();
    bool ok = true;
    setup.chinese = big5Text(chinese, chinese->text(), ok);
    // After the first failure, the remaining texts get "" without being converted, so only one
    // message appears.
    setup.english = ok ? big5Text(english, english->text(), ok) : "";
    setup.address = ok ? big5Text(address, memoText(address), ok) : "";
    setup.title = ok ? big5Text(title, title->text(), ok) : "";
    setup.foot = ok ? big5Text(foot, memoText(foot), ok) : "";
    // The page sizes are checked after the texts, in that order; the first refusal ends the call.
    if (!ok || !realNumber(this, pageHeight, QStringLiteral("高度"), setup.pageHeight) ||
        !realNumber(this, pageWidth, QStringLiteral("寬度"), setup.pageWidth))
        return false;
    // The full range of the int2 field, so any value the field can hold is accepted.
    constexpr long lowest = std::numeric_limits<int2>::min();
    constexpr long highest = std::numeric_limits<int2>::max();
    const struct
    {
        QLineEdit* edit;
        const char16_t* name;
        int2 ReceiptSetup::*field;
    } positions[] = {
        {chineseTop, u"公司名稱 (中) 直", &ReceiptSetup::chineseTop},
        {chineseLeft, u"公司名稱 (中) 橫", &ReceiptSetup::chineseLeft},
        {englishTop, u"公司名稱 (英) 直", &ReceiptSetup::englishTop},
        {englishLeft, u"公司名稱 (英) 橫", &ReceiptSetup::englishLeft},
        {addressTop, u"地址 直", &ReceiptSetup::addressTop},
        {addressLeft, u"地址 橫", &ReceiptSetup::addressLeft},
        {titleTop, u"標題 直", &ReceiptSetup::titleTop},
        {titleLeft, u"標題 橫", &ReceiptSetup::titleLeft},
        {footTop, u"尾部 直", &ReceiptSetup::footTop},
        {footLeft, u"尾部 橫", &ReceiptSetup::footLeft},
        {tableTop, u"表格 直", &ReceiptSetup::tableTop},
        {tableLeft, u"表格 橫", &ReceiptSetup::tableLeft},
        {tableHeight, u"行高", &ReceiptSetup::tableHeight},
        {imageTop, u"圖案 直", &ReceiptSetup::imageTop},
        {imageLeft, u"圖案 橫", &ReceiptSetup::imageLeft},
    };
    long value = 0;
    // The boxes are checked in this order. The first bad box ends the call, and fields before it
    // have already been written into setup.
    for (const auto& p : positions) {
        if (!wholeNumber(this, p.edit, QString::fromUtf16(p.name), lowest, highest, value))
            return false;
        setup.*p.field = int2(value);
    }
    // Limited to 0 to 127 to fit int1. printA4Receipt refuses 0, while the sample accepts it.
    if (!wholeNumber(this, row, QStringLiteral("行數"), 0, 127, value))
        return false;
    setup.row = int1(value);
    setup.printer = printer->currentIndex();
    setup.printBorder = printBorder->isChecked();
    setup.printMethod = printMethod->isChecked();
    setup.printEmployee = printEmployee->isChecked();
    setup.printRemark = printRemark->isChecked();
    setup.englishVersion = englishVersion->isChecked();
    // The fonts come last, and a false from keepFonts is this call's false.
    return keepFonts<ReceiptSetup>(setup, kFonts);
}

void TReceiptForm::receiptSetupToForm(const ReceiptSetup& setup)
{
    chinese->setText(fromBig5(setup.chinese));
    english->setText(fromBig5(setup.english));
    showMemo(address, setup.address);
    title->setText(fromBig5(setup.title));
    showMemo(foot, setup.foot);
    pageHeight->setText(QString::number(double(setup.pageHeight)));
    pageWidth->setText(QString::number(double(setup.pageWidth)));
    const std::pair<QLineEdit*, long> numbers[] = {
        {chineseTop, setup.chineseTop},
        {chineseLeft, setup.chineseLeft},
        {englishTop, setup.englishTop},
        {englishLeft, setup.englishLeft},
        {addressTop, setup.addressTop},
        {addressLeft, setup.addressLeft},
        {titleTop, setup.titleTop},
        {titleLeft, setup.titleLeft},
        {footTop, setup.footTop},
        {footLeft, setup.footLeft},
        {tableTop, setup.tableTop},
        {tableLeft, setup.tableLeft},
        {row, setup.row},
        {tableHeight, setup.tableHeight},
        {imageTop, setup.imageTop},
        {imageLeft, setup.imageLeft},
    };
    for (const auto& [edit, value] : numbers)
        edit->setText(QString::number(value));
    showFonts<ReceiptSetup>(setup, kFonts);
    // A stored index outside the list, such as 5 with three printers, selects nothing (-1).
    printer->setCurrentIndex(setup.printer >= 0 && setup.printer < printer->count() ? setup.printer : -1);
    printBorder->setChecked(setup.printBorder);
    printMethod->setChecked(setup.printMethod);
    printEmployee->setChecked(setup.printEmployee);
    printRemark->setChecked(setup.printRemark);
    englishVersion->setChecked(setup.englishVersion);
    // The stored bytes are kept as they are, so an unchanged logo is stored back without being
    // re-encoded.
    m_logoBytes.assign(reinterpret_cast<const char*>(setup.image.get()), setup.image.length());
    m_logo = QImage();
    if (!m_logoBytes.empty())
        m_logo.loadFromData(reinterpret_cast<const uchar*>(m_logoBytes.data()), int(m_logoBytes.size()), "JPG");
    m_logoChanged = false;
    showLogo();
}

void TReceiptForm::showLogo()
{
    image->setPixmap(m_logo.isNull() ? QPixmap() : QPixmap::fromImage(m_logo));
}

A4ReceiptTable TReceiptForm::tableLook() const
{
    A4ReceiptTable look;
    for (int col = 0; col < kA4TableColumns; ++col) {
        // Widths and captions come from the table grid, so a width changed there shows up in the
        // next drawing.
        look.widths[std::size_t(col)] = table->colWidth(col);
        look.captions << table->cell(col, 0);
    }
    return look;
}

void TReceiptForm::updateActionExecute()
{
    // Captions in English or Chinese, following the English box.
    const QStringList captions = a4TableCaptions(englishVersion->isChecked());
    for (int col = 0; col < kA4TableColumns; ++col)
        table->setCell(col, 0, captions[col]);
    refreshClick();
}

void TReceiptForm::refreshClick()
{
    // Value-initialised. On a refusal the preview keeps its last drawing.
    ReceiptSetup setup{};
    if (!formToReceiptSetup(setup))
        return;
    // tableBottom is kept so printA4Receipt can draw the totals below the table.
    tableBottom = layOutA4Sample(GmPreview1->canvas, setup, tableLook(), m_logo);
    GmPreview1->setPage(1);
}

bool TReceiptForm::layOutReceipt(const GridContents& lines, const QString& customer, const QString& date,
                                 const QString& number, bool voided)
{
    ReceiptSetup setup{};
    if (!formToReceiptSetup(setup))
        return false;
    // Draws the real lines and header fields into the same canvas the sample uses.
    tableBottom =
        layOutA4Receipt(GmPreview1->canvas, setup, tableLook(), m_logo, lines, {customer, date, number, voided});
    return true;
}

void TReceiptForm::printPage()
{
    // Prints whatever the canvas holds to the selected printer; only a failure is reported.
    const PrintStatus status = printA4ReceiptPage(GmPreview1->canvas, printer->currentIndex());
    if (status.failed())
        showPlatformMessage(printMessage(status), this);
}

void TReceiptForm::printActionExecute()
{
    refreshClick();
    printPage();
}

void TReceiptForm::imageButtonClick()
{
    QString path;
    if (!askOpenFileName(path, {QStringLiteral("圖案"), {}, QStringLiteral("JPeg Image (*.jpg);;Bitmap (*.bmp)"), {}},
                         this))
        return;
    // The suffix is compared case-insensitively. Any other suffix is ignored without a message,
    // but the sample is still redrawn.
    const QString ending = path.right(4).toUpper();
    if (ending == QStringLiteral(".BMP") || ending == QStringLiteral(".JPG")) {
        QImage picture;
        // The decoder format is chosen from the suffix.
        if (picture.load(path, ending == QStringLiteral(".BMP") ? "BMP" : "JPG")) {
            m_logo = picture;
            m_logoChanged = true;
            showLogo();
        } else {
            showMessageBox(QStringLiteral("無法讀取圖案: %1").arg(path), this);
        }
    }
    refreshClick();
}

void TReceiptForm::deleteImageButtonClick()
{
    m_logo = QImage();
    m_logoChanged = true;
    showLogo();
    refreshClick();
}

bool TReceiptForm::storeSetup()
{
    ReceiptSetup read{};
    // Checked before anything else, so a refusal stores nothing and leaves the logo bytes as they
    // were.
    if (!formToReceiptSetup(read))
        return false;
    if (m_logoChanged) {
        m_logoBytes.clear();
        if (!m_logo.isNull()) {
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            // A changed logo is re-encoded as JPEG at quality 90; a deleted one leaves the bytes
            // empty.
            m_logo.save(&buffer, "JPG", 90);
            m_logoBytes.assign(jpeg.constData(), std::size_t(jpeg.size()));
        }
        m_logoChanged = false;
    }
    zorvoCursor<ReceiptSetup> cursor(dbCursorForUpdate);
    const bool exists = cursor.select() > 0;
    // An existing record is filled by a second pass over the form, so fields the form does not set
    // keep their stored values; otherwise the checked copy is inserted.
    ReceiptSetup& setup = exists ? *cursor.first() : read;
    if (exists && !formToReceiptSetup(setup))
        return false;
    setup.image.assign(reinterpret_cast<const int1*>(m_logoBytes.data()), m_logoBytes.size());
    if (exists)
        cursor.update();
    else
        insertRecord(setup);
    // Table column c is written back as sale column c + 1; column 0 and all other columns get
    // nullopt.
    updateColWidths(kColWidthSaleLines, [this](int col) -> std::optional<int> {
        if (col > 0 && col <= kA4TableColumns)
            return table->colWidth(col - 1);
        return std::nullopt;
    });
    return true;
}

void printA4Receipt(QWidget* owner, const A4Sale& sale)
{
    TReceiptForm form(owner);
    const StringGrid& lines = *sale.lines;
    // Sale columns 1 to colCount - 2 become table columns 0 onward: with 9 sale columns, columns 1
    // to 7 are copied.
    for (int j = 1; j <= lines.colCount() - 2; ++j)
        form.table->setColWidth(j - 1, lines.colWidth(j));
    ReceiptSetup setup{};
    // A positive row count is needed to split the lines into pages.
    if (!form.formToReceiptSetup(setup) || setup.row <= 0)
        return;
    const int perPage = setup.row;
    const int count = lines.rowCount() - 1;
    // For example, 25 lines at 10 per page: (25 - 1) / 10 + 1 = 3 pages.
    const int pages = (count - 1) / perPage + 1;
    // next takes 1, 11, 21 in that example; each page shows the lines from next on through a
    // LinesFrom window.
    for (int next = 1; next < lines.rowCount(); next += perPage) {
        QString number = sale.number;
        // Page marks appear only when the lines need more than one page; page (next - 1) / perPage
        // + 1 is numbered out of pages.
        if (count > perPage)
            number += a4PageMark(setup.englishVersion, (next - 1) / perPage + 1, pages);
        if (!form.layOutReceipt(LinesFrom(lines, next), sale.customer, sale.date, number, sale.voided))
            return;
        // The totals are drawn on every page, just below that page's table.
        drawA4Totals(form.GmPreview1->canvas, setup, form.tableBottom, sale.totals);
        form.printPage();
    }
}
