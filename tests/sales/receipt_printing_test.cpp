/*
 * Drives the sale screen's receipt printing with RecordingSheets installed, so A4 sheets with
 * their printer indexes, and invoices, are kept as canvases instead of being printed. The fixture
 * stores 25 products so that a sale can hold up to 25 separate lines. The tests check how the rows
 * setting splits pages, the page mark and total on every page, that sale-grid widths reach the
 * printed table, the invoice layout produced through the template file it writes, and that an
 * unreadable template is set aside with a message.
 */
#include "platform/print_canvas.h"
#include "platform/print_output.h"
#include "platform/report_template.h"
#include "sale_screen_fixture.h"
#include "sales/receipt_fr_form.h"
#include "sales/receipt_output.h"
#include "sales/so_form.h"
#include "shop/zorvo_cursor.h"
#include "support/pdf_text.h"
#include "support/qt_print.h"
#include "support/scripted_dialogs.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

// Keeps every A4 sheet and invoice the sale screen prints.
class RecordingSheets : public ReceiptOutput
{
public:
    // m_scope is built from this object and lives as long as it does.
    RecordingSheets() : m_scope(*this) {}
    // Roll receipts are answered with an empty status and not kept.
    PrintStatus print(const PrintCanvas&, const POSReceiptSetup&) override { return {}; }
    PrintStatus printA4(const PrintCanvas& canvas, int printer) override
    {
        sheets.push_back(canvas);
        printers.push_back(printer);
        return {};
    }
    PrintStatus printInvoice(const PrintCanvas& canvas) override
    {
        invoices.push_back(canvas);
        return {};
    }

    std::vector<PrintCanvas> sheets;
    std::vector<int> printers;
    std::vector<PrintCanvas> invoices;

private:
    ReceiptOutputScope m_scope;
};

// Returns the first operation whose text begins with start, or nullptr when none does.
const CanvasOperation* textStarting(const CanvasPage& page, const QString& start)
{
    for (const CanvasOperation& op : page.operations)
        if (op.text.startsWith(start))
            return &op;
    return nullptr;
}

class ReceiptPrintingTest : public SaleScreenTest
{
protected:
    void SetUp() override
    {
        SaleScreenTest::SetUp();
        // A line per product: the screen merges a product scanned again into its line.
        for (int i = 1; i <= kMostLines; ++i)
            teas.push_back(addProduct({productCode(i),
                                       QStringLiteral("47100%1").arg(i, 2, 10, QLatin1Char('0')),
                                       QStringLiteral("綠茶"),
                                       QStringLiteral("瓶"),
                                       25,
                                       20,
                                       1000,
                                       12,
                                       {}}));
        database.commit();
    }

    // Pads to three digits: 7 gives "A007".
    static QString productCode(int number) { return QStringLiteral("A%1").arg(number, 3, 10, QLatin1Char('0')); }

    // Adds the first lines products at one each for 25, then picks the receipt type. The invoice
    // tests pass -1, which selects no entry in the combo.
    std::unique_ptr<TSOForm> saleOf(int lines, int receiptType)
    {
        auto form = openSaleScreenForTest();
        for (int i = 0; i < lines; ++i)
            addLineForTest(*form, teas.at(std::size_t(i)), 1, 25);
        controls(*form).receiptType->setCurrentIndex(receiptType);
        return form;
    }

    // Rewrites the row count of the stored A4 setup and commits, so the next print reads it.
    static void setRows(int rows)
    {
        zorvoCursor<ReceiptSetup> setup(dbCursorForUpdate);
        ASSERT_GT(setup.select(), 0u);
        setup->row = int1(rows);
        setup.update();
        database.commit();
    }

    static constexpr int kMostLines = 25;
    std::vector<dbReference<Product>> teas; // A001, A002, ...
    RecordingSheets output;
};

TEST_F(ReceiptPrintingTest, LongSalePrintsA4PagesWithTheirMarks)
{
    // At 10 rows a page, 25 lines split into 10, 10 and 5: three sheets.
    auto form = saleOf(25, kReceiptA4);
    const QString number = controls(*form).id->text();
    form->printSaleReceipt();
    ASSERT_EQ(output.sheets.size(), 3u);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const CanvasPage& sheet = output.sheets[std::size_t(page)].page(0);
        EXPECT_EQ(sheet.size, QSizeF(210, 297)); // the 210 × 145 layout goes out on A4
        const CanvasOperation* mark = textStarting(sheet, QStringLiteral("銷售編號: "));
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->text, QStringLiteral("銷售編號: %1 (頁: %2/3)").arg(number).arg(page + 1));
        EXPECT_NE(textStarting(sheet, QStringLiteral("總額:")), nullptr); // each page its block
    }
    // Every page goes to printer 2, the fake devices' default.
    EXPECT_EQ(output.printers, (std::vector<int>{2, 2, 2}));

    const QString pdf = QString::fromStdString(dir.file("a4.pdf"));
    ASSERT_TRUE(printToPdf(output.sheets[2], pdf).ok());
    const QSizeF size = pdfPageSize(pdf, 1); // points, read back to a tenth of a millimetre
    EXPECT_NEAR(size.width(), 210, 0.5);
    EXPECT_NEAR(size.height(), 297, 0.5);
    EXPECT_TRUE(pdfLayoutText(pdf).contains(QStringLiteral("(頁: 3/3)")));
}

TEST_F(ReceiptPrintingTest, PageCountsFollowTheRowsSetting)
{
    struct Case
    {
        int lines;
        int rows;
        std::size_t sheets;
        bool marked;
    };
    // 10 lines at 10 rows fit on one unmarked sheet. 3 lines at 1 row give three marked sheets. A
    // row count of 0 prints nothing.
    const Case cases[] = {{10, 10, 1, false}, {3, 1, 3, true}, {3, 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, " << c.rows << " a page");
        setRows(c.rows);
        output.sheets.clear();
        auto form = saleOf(c.lines, kReceiptA4);
        form->printSaleReceipt();
        ASSERT_EQ(output.sheets.size(), c.sheets);
        if (c.sheets > 0) {
            // The "(頁: n/m)" part appears only when the sale runs over more than one page.
            EXPECT_EQ(textStarting(output.sheets[0].page(0), QStringLiteral("銷售編號: "))->text.contains(u'('),
                      c.marked);
        }
        database.rollback();
    }
}

TEST_F(ReceiptPrintingTest, SaleGridWidthsReachTheTableButTheLastColumn)
{
    auto form = saleOf(1, kReceiptA4);
    controls(*form).itemList->setColWidth(2, 300);
    controls(*form).itemList->setColWidth(7, 10); // sale column 7 is past count - 2: the table keeps its own width
    form->printSaleReceipt();
    ASSERT_EQ(output.sheets.size(), 1u);
    const CanvasPage& sheet = output.sheets[0].page(0);
    for (const CanvasOperation& op : sheet.operations) {
        if (op.text == QStringLiteral("貨品名稱")) {
            // Pixel widths are printed in millimetres at 96 dpi: 300 × 25.4 / 96 = 79.375.
            EXPECT_NEAR(op.size.width(), 300 * 25.4 / 96, 1e-9);
        }
        if (op.text == QStringLiteral("折實價")) {
            // The last column keeps the table's own 85, which is about 22.49 mm, despite the 10
            // set on the sale grid.
            EXPECT_NEAR(op.size.width(), 85 * 25.4 / 96, 1e-9);
        }
    }
}

TEST_F(ReceiptPrintingTest, InvoicePrintsThroughTheTemplateItCreates)
{
    auto form = saleOf(3, -1);
    controls(*form).customer->setText(QStringLiteral("王小明"));
    form->printSaleReceipt();
    // The invoice template is written into the test folder when no template is there.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("invoice.fr3"))));
    ASSERT_EQ(output.invoices.size(), 1u);
    const CanvasPage& page = output.invoices[0].page(0);
    EXPECT_EQ(page.size, QSizeF(200, 115));
    int lines = 0;
    for (const CanvasOperation& op : page.operations)
        if (op.text == productCode(lines + 1)) {
            EXPECT_DOUBLE_EQ(op.position.x(), 10);
            EXPECT_DOUBLE_EQ(op.position.y(), 53 + 10 * lines);
            ++lines;
        }
    EXPECT_EQ(lines, 3);
    const CanvasOperation* customer = textStarting(page, QStringLiteral("王小明"));
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(customer->position, QPointF(18, 34));
    const CanvasOperation* number = textStarting(page, controls(*form).id->text());
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->position, QPointF(146, 21));
}

TEST_F(ReceiptPrintingTest, InvoiceDataNamesAreExact)
{
    auto form = saleOf(2, -1);
    InvoiceLabels labels;
    labels.invoice_no = QStringLiteral("1001");
    const InvoiceData data(controls(*form).itemList, labels);
    // Field names are matched exactly: "Product_id" and a record index past the two lines both
    // give an empty string. invoice_no has the same value on every record.
    EXPECT_EQ(data.recordCount(), 2);
    EXPECT_EQ(data.value(QStringLiteral("product_id"), 0), QStringLiteral("A001"));
    EXPECT_EQ(data.value(QStringLiteral("discount"), 1), QStringLiteral("25.00"));
    EXPECT_EQ(data.value(QStringLiteral("Product_id"), 0), QString());
    EXPECT_EQ(data.value(QStringLiteral("invoice_no"), 1), QStringLiteral("1001"));
    EXPECT_EQ(data.value(QStringLiteral("product_id"), 2), QString());
    // The date is written day first then month, two digits each, so 5 March gives "05/03".
    EXPECT_EQ(dayMonthText(QDate(2016, 3, 5)), QStringLiteral("05/03"));
}

TEST_F(ReceiptPrintingTest, UnreadableTemplateIsSetAsideWithAMessage)
{
    const QString path = QString::fromStdString(dir.file("invoice.fr3"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A file that exists but cannot be read as a template.
        file.write("<TfrxReport/>");
    }
    auto form = saleOf(1, -1);
    ScriptedDialogs dialogs{DialogAnswer::ok};
    form->printSaleReceipt();
    // The one message names the new ".unreadable" path. An invoice is still printed, and the bad
    // file's content is kept unchanged under that name.
    ASSERT_EQ(dialogs.askedTexts().size(), 1);
    EXPECT_TRUE(dialogs.askedTexts()[0].contains(QStringLiteral("invoice.fr3.unreadable")));
    EXPECT_EQ(output.invoices.size(), 1u);
    QFile aside(path + QStringLiteral(".unreadable"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("<TfrxReport/>"));
}

} // namespace
