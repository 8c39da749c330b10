/*
 * A dialog that edits a report template, showing it on a page view. The panel's controls write
 * into m_report: objectEdited rewrites the selected object, and pageEdited rewrites the page and
 * band lengths. Each edit ends in redraw, which lays out the sample again on the view's canvas.
 * The selection (m_band, m_object) is shared with the page view, which selects by clicking and
 * drags through moveSelected. m_showing is set while showSelected fills the controls, so the
 * signals that filling fires write nothing back.
 */
#include "platform/report_designer.h"

#include "platform/dialogs.h"
#include "platform/print_canvas.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr double kPixelsPerMm = 4.0; // the page on screen: 200 mm take 800 pixels
constexpr double kArrowStep = 0.5;   // mm an arrow key moves the selected object

const QString kTimeItem = QStringLiteral("(時間)");
const QString kTextItem = QStringLiteral("(文字)");

// Top-left corner of each band in page millimetres; of() gives the data band's corner for any kind
// other than header and footer.
struct BandOrigins
{
    QPointF header;
    QPointF data;
    QPointF footer;
    QPointF of(ReportBandKind kind) const
    {
        return kind == ReportBandKind::pageHeader ? header : kind == ReportBandKind::pageFooter ? footer : data;
    }
};

// Where each band's first copy stands on the page, as layOutReport places them.
BandOrigins bandOrigins(const ReportTemplate& report)
{
    const double left = report.margins.left();
    // With a 297 mm page, 10 mm margins, a header at top 5 of height 20 and a 15 mm footer, the
    // origins are (10,15), (10,35) and (10,272). The footer sits against the bottom margin.
    const double headerTop = report.margins.top() + report.pageHeader.top;
    return {QPointF(left, headerTop), QPointF(left, headerTop + report.pageHeader.height),
            QPointF(left, report.pageSize.height() - report.margins.bottom() - report.pageFooter.height)};
}

// A length box in millimetres with one decimal and half-millimetre steps, from least up to 1000;
// page sizes pass 10, object sizes and the data height 1.
QDoubleSpinBox* millimetreBox(QWidget* parent, const char* name, double least = 0)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(least, 1000);
    box->setDecimals(1);
    box->setSingleStep(0.5);
    box->setSuffix(QStringLiteral(" mm"));
    return box;
}

// A form row's label: the length's caption, which the template reader's refusals use too.
QString rowCaption(ReportLength length, ReportBandKind band = ReportBandKind::masterData)
{
    return reportLengthCaption(length, band) + u':';
}

} // namespace

// The page at a fixed scale: the laid-out sample, the bands' outlines and the selected object's frame.
class ReportPageView : public QWidget
{
public:
    ReportPageView(TReportDesignerForm& form, QWidget* parent) : QWidget(parent), m_form(form)
    {
        setObjectName(QStringLiteral("pageView"));
        // Strong focus lets a click give the view focus, so key presses reach it and then pass up
        // to the form.
        setFocusPolicy(Qt::StrongFocus);
    }

    PrintCanvas canvas; // the first page of the sample

    void resizeToPage()
    {
        const QSizeF page = m_form.report().pageSize;
        // One pixel over the page so outlines on its right and bottom edges stay inside the
        // widget: a 210 mm page is 841 pixels wide.
        setFixedSize(int(page.width() * kPixelsPerMm) + 1, int(page.height() * kPixelsPerMm) + 1);
        update();
    }

    // The object under a point of the page in millimetres, the last drawn first.
    bool objectAt(QPointF mm, ReportBandKind& band, int& index) const
    {
        const ReportTemplate& report = m_form.report();
        const BandOrigins origins = bandOrigins(report);
        // Each box is moved from band to page coordinates by its band's origin before the test;
        // the bands are tried in the reverse of paintEvent's order.
        for (const ReportBandKind kind :
             {ReportBandKind::pageFooter, ReportBandKind::masterData, ReportBandKind::pageHeader}) {
            const std::vector<ReportObject>& objects = report.band(kind).objects;
            for (int i = int(objects.size()) - 1; i >= 0; --i) {
                if (objects[std::size_t(i)].box.translated(origins.of(kind)).contains(mm)) {
                    band = kind;
                    index = i;
                    return true;
                }
            }
        }
        return false;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.save();
        // render() takes the device's dpi; scale so that a millimetre takes kPixelsPerMm pixels.
        const double deviceMm = logicalDpiX() / PrintCanvas::kMillimetresPerInch;
        painter.scale(kPixelsPerMm / deviceMm, kPixelsPerMm / deviceMm);
        canvas.render(painter, 0);
        painter.restore();
        const ReportTemplate& report = m_form.report();
        const BandOrigins origins = bandOrigins(report);
        painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
        // Every band spans the room between the left and right margins; its outline uses that
        // width and the band's own height.
        const double width = report.pageSize.width() - report.margins.left() - report.margins.right();
        for (const ReportBandKind kind :
             {ReportBandKind::pageHeader, ReportBandKind::masterData, ReportBandKind::pageFooter}) {
            const QPointF at = origins.of(kind);
            painter.drawRect(QRectF(at * kPixelsPerMm, QSizeF(width, report.band(kind).height) * kPixelsPerMm));
        }
        painter.setPen(QPen(Qt::blue, 1));
        for (const ReportBandKind kind :
             {ReportBandKind::pageHeader, ReportBandKind::masterData, ReportBandKind::pageFooter})
            for (const ReportObject& object : report.band(kind).objects)
                painter.drawRect(scaled(object.box.translated(origins.of(kind))));
        // The index is used unchecked here, unlike in selected(). Every call to select in this
        // document passes -1 or the index of an existing object of that band.
        if (m_form.selectedObject() >= 0) {
            const ReportObject& object =
                report.band(m_form.selectedBand()).objects[std::size_t(m_form.selectedObject())];
            painter.setPen(QPen(Qt::red, 2));
            painter.drawRect(scaled(object.box.translated(origins.of(m_form.selectedBand()))));
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        setFocus();
        // Widget pixels to page millimetres: a click at (400, 120) is at (100, 30) mm.
        const QPointF mm = event->position() / kPixelsPerMm;
        ReportBandKind band = ReportBandKind::pageHeader;
        int index = -1;
        if (objectAt(mm, band, index))
            m_form.select(band, index);
        else
            m_form.select(m_form.selectedBand(), -1);
        // m_last anchors the drag, so each move hands the form only the change since the previous
        // event.
        m_last = mm;
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Only a left-button drag with an object selected moves it; moveSelected keeps it inside
        // its band.
        if (!(event->buttons() & Qt::LeftButton) || m_form.selectedObject() < 0)
            return;
        const QPointF mm = event->position() / kPixelsPerMm;
        m_form.moveSelected(mm.x() - m_last.x(), mm.y() - m_last.y());
        m_last = mm;
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Arrow keys belong to the form (it moves the selection); the view only forwards them.
        event->ignore();
    }

private:
    static QRectF scaled(const QRectF& mm) { return QRectF(mm.topLeft() * kPixelsPerMm, mm.size() * kPixelsPerMm); }

    TReportDesignerForm& m_form;
    QPointF m_last;
};

TReportDesignerForm::TReportDesignerForm(QWidget* owner, ReportTemplate report, const ReportData& sample,
                                         TestPrint testPrint)
    : QDialog(owner), m_report(std::move(report)), m_sample(sample), m_testPrint(std::move(testPrint))
{
    setObjectName(QStringLiteral("ReportDesignerForm"));
    setWindowTitle(QStringLiteral("發票設計"));
    // buildControls must run first: redraw and showSelected use pageView and the controls it
    // creates.
    buildControls();
    redraw();
    showSelected();
}

TReportDesignerForm::~TReportDesignerForm() = default;

QStringList TReportDesignerForm::fieldNames()
{
    return {QStringLiteral("product_id"),   QStringLiteral("product_name"), QStringLiteral("quantity"),
            QStringLiteral("price"),        QStringLiteral("amount"),       QStringLiteral("discount"),
            QStringLiteral("invoice_no"),   QStringLiteral("date"),         QStringLiteral("dayMonth"),
            QStringLiteral("year"),         QStringLiteral("employee"),     QStringLiteral("customer_name"),
            QStringLiteral("totalAmount"),  QStringLiteral("payment"),      QStringLiteral("remark"),
            QStringLiteral("totalQuantity")};
}

void TReportDesignerForm::buildControls()
{
    // The view keeps a reference to this form and calls report, select, selectedBand,
    // selectedObject and moveSelected on it.
    pageView = new ReportPageView(*this, this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(pageView);
    scroll->setBackgroundRole(QPalette::Dark);

    fieldBox = new QComboBox(this);
    fieldBox->setObjectName(QStringLiteral("fieldBox"));
    fieldBox->addItems(fieldNames());
    // The time and text items follow the field names; objectEdited and showSelected tell them
    // apart by their text.
    fieldBox->addItems({kTimeItem, kTextItem});
    textEdit = new QLineEdit(this);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    xBox = millimetreBox(this, "xBox");
    yBox = millimetreBox(this, "yBox");
    widthBox = millimetreBox(this, "widthBox", 1);
    heightBox = millimetreBox(this, "heightBox", 1);
    alignBox = new QComboBox(this);
    alignBox->setObjectName(QStringLiteral("alignBox"));
    // Index 0, 1 and 2 mean left, centre and right, the order objectEdited and showSelected use.
    alignBox->addItems({QStringLiteral("靠左"), QStringLiteral("置中"), QStringLiteral("靠右")});
    fontButton = new QPushButton(QStringLiteral("字型"), this);
    fontButton->setObjectName(QStringLiteral("fontButton"));
    auto* objectBox = new QGroupBox(QStringLiteral("物件"), this);
    auto* objectForm = new QFormLayout(objectBox);
    objectForm->addRow(QStringLiteral("欄位:"), fieldBox);
    objectForm->addRow(QStringLiteral("文字:"), textEdit);
    objectForm->addRow(rowCaption(ReportLength::objectX), xBox);
    objectForm->addRow(rowCaption(ReportLength::objectY), yBox);
    objectForm->addRow(rowCaption(ReportLength::objectWidth), widthBox);
    objectForm->addRow(rowCaption(ReportLength::objectHeight), heightBox);
    objectForm->addRow(QStringLiteral("對齊:"), alignBox);
    objectForm->addRow(fontButton);

    bandBox = new QComboBox(this);
    bandBox->setObjectName(QStringLiteral("bandBox"));
    // addButtonClick casts this box's index to ReportBandKind, and showSelected sets it from
    // int(m_band). The order here must follow the enum's.
    for (const ReportBandKind band :
         {ReportBandKind::pageHeader, ReportBandKind::masterData, ReportBandKind::pageFooter})
        bandBox->addItem(reportBandCaption(band));
    addButton = new QPushButton(QStringLiteral("加入"), this);
    addButton->setObjectName(QStringLiteral("addButton"));
    removeButton = new QPushButton(QStringLiteral("刪除"), this);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(bandBox);
    addRow->addWidget(addButton);
    addRow->addWidget(removeButton);

    headerTopBox = millimetreBox(this, "headerTopBox");
    headerHeightBox = millimetreBox(this, "headerHeightBox");
    dataHeightBox = millimetreBox(this, "dataHeightBox", 1);
    footerHeightBox = millimetreBox(this, "footerHeightBox");
    pageWidthBox = millimetreBox(this, "pageWidthBox", 10);
    pageHeightBox = millimetreBox(this, "pageHeightBox", 10);
    leftMarginBox = millimetreBox(this, "leftMarginBox");
    topMarginBox = millimetreBox(this, "topMarginBox");
    rightMarginBox = millimetreBox(this, "rightMarginBox");
    bottomMarginBox = millimetreBox(this, "bottomMarginBox");
    auto* pageBox = new QGroupBox(QStringLiteral("紙張及區段"), this);
    auto* pageForm = new QFormLayout(pageBox);
    pageForm->addRow(rowCaption(ReportLength::pageWidth), pageWidthBox);
    pageForm->addRow(rowCaption(ReportLength::pageHeight), pageHeightBox);
    pageForm->addRow(rowCaption(ReportLength::leftMargin), leftMarginBox);
    pageForm->addRow(rowCaption(ReportLength::topMargin), topMarginBox);
    pageForm->addRow(rowCaption(ReportLength::rightMargin), rightMarginBox);
    pageForm->addRow(rowCaption(ReportLength::bottomMargin), bottomMarginBox);
    pageForm->addRow(rowCaption(ReportLength::bandTop, ReportBandKind::pageHeader), headerTopBox);
    pageForm->addRow(rowCaption(ReportLength::bandHeight, ReportBandKind::pageHeader), headerHeightBox);
    pageForm->addRow(rowCaption(ReportLength::bandHeight, ReportBandKind::masterData), dataHeightBox);
    pageForm->addRow(rowCaption(ReportLength::bandHeight, ReportBandKind::pageFooter), footerHeightBox);

    testPrintButton = new QPushButton(QStringLiteral("列印測試"), this);
    testPrintButton->setObjectName(QStringLiteral("testPrintButton"));
    auto* closeButton = new QPushButton(QStringLiteral("關閉"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));

    auto* panel = new QVBoxLayout;
    panel->addWidget(objectBox);
    panel->addLayout(addRow);
    panel->addWidget(pageBox);
    panel->addStretch(1);
    panel->addWidget(testPrintButton);
    panel->addWidget(closeButton);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addLayout(panel);

    m_showing = true;
    // The boxes are filled from the template before any is connected below, and with m_showing
    // set, so filling them writes nothing back.
    headerTopBox->setValue(m_report.pageHeader.top);
    headerHeightBox->setValue(m_report.pageHeader.height);
    dataHeightBox->setValue(m_report.masterData.height);
    footerHeightBox->setValue(m_report.pageFooter.height);
    pageWidthBox->setValue(m_report.pageSize.width());
    pageHeightBox->setValue(m_report.pageSize.height());
    leftMarginBox->setValue(m_report.margins.left());
    topMarginBox->setValue(m_report.margins.top());
    rightMarginBox->setValue(m_report.margins.right());
    bottomMarginBox->setValue(m_report.margins.bottom());
    m_showing = false;

    // Any object control rewrites the whole selected object from all of them, and any page box
    // rewrites every page length.
    for (QDoubleSpinBox* box : {xBox, yBox, widthBox, heightBox})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TReportDesignerForm::objectEdited);
    connect(fieldBox, &QComboBox::currentIndexChanged, this, &TReportDesignerForm::objectEdited);
    connect(alignBox, &QComboBox::currentIndexChanged, this, &TReportDesignerForm::objectEdited);
    // textEdited fires only for the user's typing, not for setText in showSelected.
    connect(textEdit, &QLineEdit::textEdited, this, &TReportDesignerForm::objectEdited);
    for (QDoubleSpinBox* box : {headerTopBox, headerHeightBox, dataHeightBox, footerHeightBox, pageWidthBox,
                                pageHeightBox, leftMarginBox, topMarginBox, rightMarginBox, bottomMarginBox})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TReportDesignerForm::pageEdited);
    connect(addButton, &QPushButton::clicked, this, &TReportDesignerForm::addButtonClick);
    connect(removeButton, &QPushButton::clicked, this, &TReportDesignerForm::removeButtonClick);
    connect(fontButton, &QPushButton::clicked, this, &TReportDesignerForm::fontButtonClick);
    connect(testPrintButton, &QPushButton::clicked, this, &TReportDesignerForm::testPrintButtonClick);
    connect(closeButton, &QPushButton::clicked, this, &TReportDesignerForm::accept);
}

// Null when no object is selected or the index lies outside the selected band's list; the editing
// handlers check this first.
ReportObject* TReportDesignerForm::selected()
{
    std::vector<ReportObject>& objects = m_report.band(m_band).objects;
    return m_object >= 0 && m_object < int(objects.size()) ? &objects[std::size_t(m_object)] : nullptr;
}

void TReportDesignerForm::select(ReportBandKind band, int object)
{
    m_band = band;
    m_object = object;
    showSelected();
    pageView->update();
}

void TReportDesignerForm::showSelected()
{
    const ReportObject* object = selected();
    // Setting the controls fires their change signals; m_showing makes objectEdited return, else
    // the first box set would write the others' old values into the object.
    m_showing = true;
    for (QWidget* w : std::initializer_list<QWidget*>{fieldBox, textEdit, xBox, yBox, widthBox, heightBox, alignBox,
                                                      fontButton, removeButton})
        w->setEnabled(object != nullptr);
    if (object != nullptr) {
        if (object->kind == ReportObjectKind::time)
            fieldBox->setCurrentText(kTimeItem);
        else if (object->kind == ReportObjectKind::text)
            fieldBox->setCurrentText(kTextItem);
        else if (fieldBox->findText(object->value) >= 0)
            fieldBox->setCurrentText(object->value);
        textEdit->setText(object->kind == ReportObjectKind::text ? object->value : QString());
        xBox->setValue(object->box.x());
        yBox->setValue(object->box.y());
        widthBox->setValue(object->box.width());
        heightBox->setValue(object->box.height());
        // An alignment with neither the right nor the centre bit, such as AlignLeft, shows as
        // left.
        alignBox->setCurrentIndex(object->alignment & Qt::AlignRight     ? 2
                                  : object->alignment & Qt::AlignHCenter ? 1
                                                                         : 0);
        // The band box follows the selection, so a later add goes to the selected object's band.
        bandBox->setCurrentIndex(int(m_band));
    }
    m_showing = false;
}

void TReportDesignerForm::objectEdited()
{
    ReportObject* object = selected();
    if (m_showing || object == nullptr)
        return;
    const QString field = fieldBox->currentText();
    // The time item clears value, the text item takes the text box's words, and any other item is
    // a field name stored as value.
    if (field == kTimeItem) {
        object->kind = ReportObjectKind::time;
        object->value.clear();
    } else if (field == kTextItem) {
        object->kind = ReportObjectKind::text;
        object->value = textEdit->text();
    } else {
        object->kind = ReportObjectKind::field;
        object->value = field;
    }
    object->box = QRectF(xBox->value(), yBox->value(), widthBox->value(), heightBox->value());
    const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    // currentIndex is -1 only when the box has no current item; max keeps the array index at 0
    // then.
    object->alignment = alignments[std::max(0, alignBox->currentIndex())];
    redraw();
}

void TReportDesignerForm::pageEdited()
{
    if (m_showing)
        return;
    m_report.pageHeader.top = headerTopBox->value();
    m_report.pageHeader.height = headerHeightBox->value();
    m_report.masterData.height = dataHeightBox->value();
    m_report.pageFooter.height = footerHeightBox->value();
    // Every page length is read back from its box, the unchanged ones as well.
    m_report.pageSize = QSizeF(pageWidthBox->value(), pageHeightBox->value());
    m_report.margins =
        QMarginsF(leftMarginBox->value(), topMarginBox->value(), rightMarginBox->value(), bottomMarginBox->value());
    redraw();
}

void TReportDesignerForm::moveSelected(double dx, double dy)
{
    ReportObject* object = selected();
    if (object == nullptr)
        return;
    const ReportBand& band = m_report.band(m_band);
    const double width = m_report.pageSize.width() - m_report.margins.left() - m_report.margins.right();
    QRectF box = object->box.translated(dx, dy);
    // Keeps the box inside its band: on a 210 mm page with 10 mm side margins, a box 30 wide keeps
    // x within 0..160. A box wider than the room stays at 0.
    box.moveLeft(std::clamp(box.left(), 0.0, std::max(0.0, width - box.width())));
    box.moveTop(std::clamp(box.top(), 0.0, std::max(0.0, band.height - box.height())));
    object->box = box;
    // Puts the clamped position in the boxes; m_showing stops that from coming back through
    // objectEdited.
    showSelected();
    redraw();
}

void TReportDesignerForm::addButtonClick()
{
    const auto band = ReportBandKind(std::max(0, bandBox->currentIndex()));
    std::vector<ReportObject>& objects = m_report.band(band).objects;
    // A 30 × 5 mm text object at the band's corner with no font of its own, so it draws in the
    // template's default font.
    objects.push_back(
        {ReportObjectKind::text, QStringLiteral("文字"), QRectF(0, 0, 30, 5), std::nullopt, Qt::AlignLeft});
    select(band, int(objects.size()) - 1);
    // select only repaints; redraw lays the sample out again with the new object.
    redraw();
}

void TReportDesignerForm::removeButtonClick()
{
    if (selected() == nullptr)
        return;
    std::vector<ReportObject>& objects = m_report.band(m_band).objects;
    // selected() has just checked m_object, so erase is at a valid position.
    objects.erase(objects.begin() + m_object);
    select(m_band, -1);
    redraw();
}

void TReportDesignerForm::fontButtonClick()
{
    ReportObject* object = selected();
    if (object == nullptr)
        return;
    // An object without a font of its own starts the dialog from the template's default; a chosen
    // font is stored on the object.
    QFont font = object->font.value_or(m_report.defaultFont);
    if (askFont(font, this)) {
        object->font = font;
        redraw();
    }
}

void TReportDesignerForm::testPrintButtonClick()
{
    if (!m_testPrint)
        return;
    PrintCanvas canvas;
    // The same layout as the preview, at the same fixed time, handed to the caller's print
    // function.
    layOutReport(canvas, m_report, m_sample, QStringLiteral("12:00:00"));
    m_testPrint(canvas);
}

void TReportDesignerForm::keyPressEvent(QKeyEvent* event)
{
    const std::pair<int, QPointF> moves[] = {{Qt::Key_Left, {-kArrowStep, 0}},
                                             {Qt::Key_Right, {kArrowStep, 0}},
                                             {Qt::Key_Up, {0, -kArrowStep}},
                                             {Qt::Key_Down, {0, kArrowStep}}};
    // An arrow key with an object selected moves it by kArrowStep; any other key, or no selection,
    // goes to the dialog's own handling.
    for (const auto& [key, by] : moves) {
        if (event->key() == key && selected() != nullptr) {
            moveSelected(by.x(), by.y());
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void TReportDesignerForm::redraw()
{
    // The canvas is replaced, not added to, so only the new layout's pages remain; the view shows
    // the first.
    pageView->canvas = PrintCanvas();
    layOutReport(pageView->canvas, m_report, m_sample, QStringLiteral("12:00:00"));
    // Picks up a changed page size and schedules the repaint.
    pageView->resizeToPage();
}
