/*
 * Drives a TReportDesignerForm over the built-in invoice template and a three-record Sample data
 * source, using mouse clicks, drags, keys and the panel's widgets. Each test checks that its edits
 * land in form.report(). The page view shows 4 pixels to a millimetre, so pixelAt turns page
 * positions into click points. Test printing goes to a callback that records the page count of
 * each printed canvas.
 */
#include "platform/print_canvas.h"
#include "platform/report_designer.h"
#include "support/qt_print.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class Sample : public ReportData
{
public:
    int recordCount() const override { return 3; }
    // Only product_id has values, P1 to P3 for records 0 to 2. Every other field is empty.
    QString value(const QString& field, int record) const override
    {
        return field == QStringLiteral("product_id") ? QStringLiteral("P%1").arg(record + 1) : QString();
    }
};

// The page view's pixel at a point of the page in millimetres (4 pixels a millimetre).
QPoint pixelAt(double x, double y)
{
    // Truncates toward zero, so (150, 23) mm becomes pixel (600, 92).
    return QPoint(int(x * 4), int(y * 4));
}

class ReportDesignerTest : public testing::Test
{
protected:
    Sample sample;
    std::vector<int> printedPages;
    // The lambda captures this, so each test's printedPages collects what the test-print button
    // sends.
    TReportDesignerForm form{nullptr, builtInInvoiceTemplate(), sample,
                             [this](const PrintCanvas& canvas) { printedPages.push_back(canvas.pageCount()); }};

    const ReportObject& object(ReportBandKind band, int index) const
    {
        return form.report().band(band).objects[std::size_t(index)];
    }
};

TEST_F(ReportDesignerTest, ClickSelectsAndDragOrArrowsMove)
{
    // invoice_no stands at (136, 6) in the header, which starts at (10, 15) on the page.
    QWidget* view = form.findChild<QWidget*>(QStringLiteral("pageView"));
    ASSERT_NE(view, nullptr);
    // The page point (150, 23) is (140, 8) inside the header, which starts at (10, 15). That point
    // lies within invoice_no's box at (136, 6), 5 mm high, so it selects header object 1.
    QTest::mouseClick(view, Qt::LeftButton, {}, pixelAt(150, 23));
    EXPECT_EQ(form.selectedBand(), ReportBandKind::pageHeader);
    EXPECT_EQ(form.selectedObject(), 1);
    EXPECT_EQ(form.fieldBox->currentText(), QStringLiteral("invoice_no"));
    EXPECT_DOUBLE_EQ(form.xBox->value(), 136);

    QTest::keyClick(&form, Qt::Key_Right);
    QTest::keyClick(&form, Qt::Key_Down);
    // Each arrow press moves the selection by 0.5 mm, so (136, 6) becomes (136.5, 6.5).
    EXPECT_EQ(object(ReportBandKind::pageHeader, 1).box.topLeft(), QPointF(136.5, 6.5));

    QTest::mousePress(view, Qt::LeftButton, {}, pixelAt(150, 23));
    QMouseEvent move(QEvent::MouseMove, QPointF(pixelAt(140, 25)), QPointF(pixelAt(140, 25)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, pixelAt(140, 25));
    // The drag from (150, 23) to (140, 25) is -10 and +2 mm. Applied to (136.5, 6.5) it gives
    // (126.5, 8.5), and the panel's x box follows the move.
    EXPECT_EQ(object(ReportBandKind::pageHeader, 1).box.topLeft(), QPointF(126.5, 8.5));
    EXPECT_DOUBLE_EQ(form.xBox->value(), 126.5);

    // Never out of its band: the header is 38 mm high, the object 5.
    form.moveSelected(0, 100);
    // The move is clamped so the box's bottom stays within the band: 38 - 5 = 33.
    EXPECT_DOUBLE_EQ(object(ReportBandKind::pageHeader, 1).box.top(), 33);

    // A click on an empty part of the page clears the selection to -1 and disables the x box.
    QTest::mouseClick(view, Qt::LeftButton, {}, pixelAt(100, 110)); // nothing there
    EXPECT_EQ(form.selectedObject(), -1);
    EXPECT_FALSE(form.xBox->isEnabled());
}

TEST_F(ReportDesignerTest, PanelEditsTheSelectedObject)
{
    form.select(ReportBandKind::masterData, 2); // amount
    form.xBox->setValue(120);
    form.widthBox->setValue(30);
    form.fieldBox->setCurrentText(QStringLiteral("discount"));
    // Index 1 of the alignment box gives centred text, as checked below.
    form.alignBox->setCurrentIndex(1);
    const ReportObject& edited = object(ReportBandKind::masterData, 2);
    // Only x and width came from the panel; y 0 and height 5 are the amount object's own.
    EXPECT_EQ(edited.box, QRectF(120, 0, 30, 5));
    EXPECT_EQ(edited.value, QStringLiteral("discount"));
    EXPECT_EQ(edited.alignment, Qt::AlignHCenter);

    // This entry of the field box changes the object's kind to time rather than naming a field.
    form.fieldBox->setCurrentText(QStringLiteral("(時間)"));
    EXPECT_EQ(object(ReportBandKind::masterData, 2).kind, ReportObjectKind::time);
}

TEST_F(ReportDesignerTest, AddRemoveBandsAndPage)
{
    // Band box index 2 is the page footer, which holds three objects here. Adding appends a text
    // object at index 3 and selects it.
    form.bandBox->setCurrentIndex(2); // footer
    form.addButton->click();
    ASSERT_EQ(form.report().pageFooter.objects.size(), 4u);
    EXPECT_EQ(form.selectedBand(), ReportBandKind::pageFooter);
    EXPECT_EQ(form.selectedObject(), 3);
    EXPECT_EQ(object(ReportBandKind::pageFooter, 3).kind, ReportObjectKind::text);
    form.select(ReportBandKind::pageHeader, 0);
    // Removing header object 0 moves invoice_no to index 0, matching its index 1 in the click
    // test.
    form.removeButton->click();
    EXPECT_EQ(form.report().pageHeader.objects.size(), 3u);
    EXPECT_EQ(form.report().pageHeader.objects[0].value, QStringLiteral("invoice_no"));

    form.dataHeightBox->setValue(7);
    form.pageHeightBox->setValue(150);
    form.leftMarginBox->setValue(4);
    EXPECT_EQ(form.report().masterData.height, 7);
    // Only the height was set, so the width stays at the template's 200.
    EXPECT_EQ(form.report().pageSize, QSizeF(200, 150));
    EXPECT_EQ(form.report().margins.left(), 4);
}

// The rows' captions are the names the template reader's refusals use.
TEST_F(ReportDesignerTest, RowsShowTheLengthsCaptions)
{
    const struct
    {
        QDoubleSpinBox* box;
        const char* caption;
    } rows[] = {
        {form.pageWidthBox, "寬度:"},
        {form.pageHeightBox, "高度:"},
        {form.leftMarginBox, "左邊界:"},
        {form.topMarginBox, "上邊界:"},
        {form.rightMarginBox, "右邊界:"},
        {form.bottomMarginBox, "下邊界:"},
        {form.headerTopBox, "頁首位置:"},
        {form.headerHeightBox, "頁首高度:"},
        {form.dataHeightBox, "明細高度:"},
        {form.footerHeightBox, "頁尾高度:"},
        {form.xBox, "橫:"},
        {form.yBox, "直:"},
        {form.widthBox, "寬:"},
        {form.heightBox, "高:"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caption);
        // Each spin box must sit in a QFormLayout on its parent widget, and that layout's label
        // for it carries the caption.
        const auto* layout = qobject_cast<QFormLayout*>(row.box->parentWidget()->layout());
        ASSERT_NE(layout, nullptr);
        const auto* label = qobject_cast<QLabel*>(layout->labelForField(row.box));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(row.caption));
    }
    // The band box lists the three bands in this order, and the add test relies on index 2 being
    // the footer.
    ASSERT_EQ(form.bandBox->count(), 3);
    EXPECT_EQ(form.bandBox->itemText(0), QStringLiteral("頁首"));
    EXPECT_EQ(form.bandBox->itemText(1), QStringLiteral("明細"));
    EXPECT_EQ(form.bandBox->itemText(2), QStringLiteral("頁尾"));
}

TEST_F(ReportDesignerTest, TestPrintLaysOutThePageAsItStands)
{
    form.testPrintButton->click();
    // The built-in template with the three sample records fits on a single page.
    EXPECT_EQ(printedPages, std::vector<int>{1});
}

} // namespace
