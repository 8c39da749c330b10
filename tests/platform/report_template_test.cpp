/*
 * Tests the invoice report template in four areas. It lays the built-in template out on a
 * PrintCanvas over Lines data, and writes it to XML and reads it back. It checks the reader's
 * refusals and their exact messages: foreign or broken XML, lengths out of range, document type
 * declarations, and texts over 64 KB. It also loads and saves the template file: loading writes
 * the built-in template when the file is missing and renames an unreadable file aside, and saving
 * is run under FileReplaceFailureScope to show that a failed replace keeps the old file.
 */
#include "platform/file_replace.h"
#include "platform/print_canvas.h"
#include "platform/report_template.h"
#include "support/qt_print.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Records of "line n" and labels "label:<name>"; unknown names give nothing.
class Lines : public ReportData
{
public:
    explicit Lines(int count) : m_count(count) {}
    int recordCount() const override { return m_count; }
    // Only product_id, invoice_no and employee give text. The last two return their field name
    // after a label: prefix, so their boxes can be found on the page by text.
    QString value(const QString& field, int record) const override
    {
        if (field == QStringLiteral("product_id"))
            return QStringLiteral("P%1").arg(record + 1);
        if (field == QStringLiteral("invoice_no") || field == QStringLiteral("employee"))
            return QStringLiteral("label:") + field;
        return QString();
    }

private:
    int m_count;
};

// Returns pointers into page.operations, so they stay valid only while the page lives and is not
// changed.
std::vector<const CanvasOperation*> textBoxes(const CanvasPage& page)
{
    std::vector<const CanvasOperation*> boxes;
    for (const CanvasOperation& op : page.operations)
        if (op.kind == CanvasOperationKind::textBox)
            boxes.push_back(&op);
    return boxes;
}

// Returns the first text box whose text matches exactly, or null. Tests use it both to find a box
// and to show that a page lacks one.
const CanvasOperation* boxWithText(const CanvasPage& page, const QString& text)
{
    for (const CanvasOperation* op : textBoxes(page))
        if (op->text == text)
            return op;
    return nullptr;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(ReportTemplateTest, BuiltInInvoicePlacesEachFieldOnItsBand)
{
    const ReportTemplate report = builtInInvoiceTemplate();
    PrintCanvas canvas;
    // A fixed time string lets the time object's text be compared exactly.
    layOutReport(canvas, report, Lines(3), QStringLiteral("09:30:00"));
    ASSERT_EQ(canvas.pageCount(), 1);
    EXPECT_EQ(canvas.page(0).size, QSizeF(200, 115));
    struct Place
    {
        const char* text;
        QRectF box;
    };
    // Header at 10 + 5 mm, lines from 53 mm, footer from 115 - 10 - 8 = 97 mm; all inside the 10 mm left margin.
    const Place places[] = {
        {"label:invoice_no", {146, 21, 38, 5}},
        {"P1", {10, 53, 37, 5}},
        {"P2", {10, 63, 37, 5}},
        {"P3", {10, 73, 37, 5}},
        {"label:employee", {15, 98, 21, 5}},
        {"09:30:00", {46, 98, 21, 5}},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.text);
        const CanvasOperation* op = boxWithText(canvas.page(0), QString::fromUtf8(p.text));
        ASSERT_NE(op, nullptr);
        // Position and size are compared together as one rectangle, so a wrong offset or a wrong
        // size both fail.
        EXPECT_EQ(QRectF(op->position, op->size), p.box);
    }
    // "amount" is right-aligned; the sample data has none, so its boxes are empty texts.
    int rightAligned = 0;
    for (const CanvasOperation* op : textBoxes(canvas.page(0)))
        rightAligned += (op->alignment & Qt::AlignRight) ? 1 : 0;
    // There are three records, giving one right-aligned amount box each.
    EXPECT_EQ(rightAligned, 3);
}

TEST(ReportTemplateTest, LongSalesRepeatHeaderAndFooterOnEachPage)
{
    PrintCanvas canvas;
    layOutReport(canvas, builtInInvoiceTemplate(), Lines(10), QStringLiteral("09:30:00"));
    ASSERT_EQ(canvas.pageCount(), 3); // 44 mm between header and footer hold four 10 mm lines
    // Ten records at four to a page give pages of 4, 4 and 2 lines, in record order.
    const std::vector<std::vector<QString>> lines = {{"P1", "P2", "P3", "P4"}, {"P5", "P6", "P7", "P8"}, {"P9", "P10"}};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const CanvasPage& page = canvas.page(p);
        EXPECT_NE(boxWithText(page, QStringLiteral("label:invoice_no")), nullptr);
        EXPECT_NE(boxWithText(page, QStringLiteral("label:employee")), nullptr);
        std::vector<QString> found;
        // Texts starting with P are taken as this page's record lines; their order must match the
        // records'.
        for (const CanvasOperation* op : textBoxes(page))
            if (op->text.startsWith(u'P'))
                found.push_back(op->text);
        EXPECT_EQ(found, lines[std::size_t(p)]);
    }
}

TEST(ReportTemplateTest, XmlRoundTripKeepsEverything)
{
    ReportTemplate report = builtInInvoiceTemplate();
    // This text holds XML special characters and Chinese, sits at a fractional x and has no font,
    // so escaping and number writing are both exercised.
    report.masterData.objects.push_back({ReportObjectKind::text, QStringLiteral("謝謝 & <光臨>"), QRectF(1.5, 2, 30, 6),
                                         std::nullopt, Qt::AlignHCenter});
    // A font set on a footer object must also be written and read back.
    report.pageFooter.objects[0].font = reportFont(QStringLiteral("細明體"), 16, true, true);
    report.margins = QMarginsF(5, 6, 7, 8);
    QString error;
    const std::optional<ReportTemplate> read = reportFromXml(reportToXml(report), error);
    ASSERT_TRUE(read) << error.toStdString();
    // Writing the read template again must give the same bytes, so the round trip loses or changes
    // nothing.
    EXPECT_EQ(reportToXml(*read), reportToXml(report));
    EXPECT_EQ(read->masterData.objects.back().value, QStringLiteral("謝謝 & <光臨>"));
    // An object written without a font comes back without one.
    EXPECT_FALSE(read->masterData.objects.back().font.has_value());
}

TEST(ReportTemplateTest, ReaderRefusesWhatIsNotOurs)
{
    // Each text fails in its own way: empty, a foreign root element, an unknown version, a
    // non-numeric width, an unknown band kind, an unknown object kind, and XML cut off mid-tag.
    const char* const texts[] = {
        "",
        "<TfrxReport Version=\"4.0\"/>",
        "<invoiceTemplate version=\"9\"/>",
        "<invoiceTemplate version=\"1\"><page width=\"x\" height=\"1\" left=\"0\" top=\"0\" right=\"0\" bottom=\"0\"/>"
        "</invoiceTemplate>",
        "<invoiceTemplate version=\"1\"><band kind=\"side\" height=\"3\"/></invoiceTemplate>",
        "<invoiceTemplate version=\"1\"><band kind=\"masterData\" height=\"3\"><object kind=\"magic\" x=\"0\" "
        "y=\"0\" width=\"1\" height=\"1\"/></band></invoiceTemplate>",
        "<invoiceTemplate version=\"1\"><page",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        QString error;
        EXPECT_FALSE(reportFromXml(QByteArray(text), error));
        // Every refusal must come with a message.
        EXPECT_FALSE(error.isEmpty());
    }
}

// A length out of range is named as the designer shows it, a band's after the band and an object's as the object's.
TEST(ReportTemplateTest, ALengthOutOfRangeIsNamedAsTheDesignerShowsIt)
{
    // These lambdas wrap the given attributes in a minimal one-line template with one page, band
    // or object.
    const auto page = [](const char* attributes) {
        return QStringLiteral("<invoiceTemplate version=\"1\"><page %1/></invoiceTemplate>")
            .arg(QLatin1String(attributes));
    };
    const auto band = [](const char* kind, const char* attributes) {
        return QStringLiteral("<invoiceTemplate version=\"1\"><band kind=\"%1\" %2/></invoiceTemplate>")
            .arg(QLatin1String(kind), QLatin1String(attributes));
    };
    const auto object = [](const char* attributes) {
        return QStringLiteral("<invoiceTemplate version=\"1\"><band kind=\"masterData\" height=\"5\">"
                              "<object kind=\"text\" value=\"a\" %1/></band></invoiceTemplate>")
            .arg(QLatin1String(attributes));
    };
    // Each case breaks one length: zero, non-numeric, negative, nan, inf, far too large, empty or
    // missing. The message names it by the designer's caption, and an object's lengths carry an
    // extra prefix before the caption.
    const struct
    {
        QString xml;
        const char* named;
    } cases[] = {
        {page("width=\"0\" height=\"100\" left=\"0\" top=\"0\" right=\"0\" bottom=\"0\""), "寬度"},
        {page("width=\"100\" height=\"x\" left=\"0\" top=\"0\" right=\"0\" bottom=\"0\""), "高度"},
        {page("width=\"100\" height=\"100\" left=\"-1\" top=\"0\" right=\"0\" bottom=\"0\""), "左邊界"},
        {page("width=\"100\" height=\"100\" left=\"0\" top=\"nan\" right=\"0\" bottom=\"0\""), "上邊界"},
        {page("width=\"100\" height=\"100\" left=\"0\" top=\"0\" right=\"inf\" bottom=\"0\""), "右邊界"},
        {page("width=\"100\" height=\"100\" left=\"0\" top=\"0\" right=\"0\" bottom=\"1e9\""), "下邊界"},
        {band("pageHeader", "top=\"-1\" height=\"5\""), "頁首位置"},
        {band("pageHeader", "top=\"0\" height=\"-5\""), "頁首高度"},
        {band("masterData", "height=\"\""), "明細高度"},
        {band("pageFooter", ""), "頁尾高度"},
        {object("x=\"-1\" y=\"0\" width=\"5\" height=\"5\""), "物件的橫"},
        {object("x=\"0\" y=\"y\" width=\"5\" height=\"5\""), "物件的直"},
        {object("x=\"0\" y=\"0\" width=\"20000\" height=\"5\""), "物件的寬"},
        {object("x=\"0\" y=\"0\" width=\"5\""), "物件的高"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml.toStdString());
        QString error;
        EXPECT_FALSE(reportFromXml(c.xml.toUtf8(), error));
        EXPECT_EQ(error, QStringLiteral("第 1 行: %1不是合理的長度").arg(QString::fromUtf8(c.named)));
    }
}

// A document type declaration is refused before anything it declares is used; the same template without one reads.
TEST(ReportTemplateTest, ADocumentTypeDeclarationIsRefused)
{
    const struct
    {
        const char* xml;
        const char* said; // empty: read
    } cases[] = {
        {"<invoiceTemplate version=\"1\"><band kind=\"masterData\" height=\"5\"><object kind=\"text\" "
         "value=\"ab\" x=\"0\" y=\"0\" width=\"5\" height=\"5\"/></band></invoiceTemplate>",
         ""},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE invoiceTemplate [<!ENTITY t \"ab\">]>\n<invoiceTemplate version=\"1\">"
         "<band kind=\"masterData\" height=\"5\"><object kind=\"text\" value=\"&t;\" x=\"0\" y=\"0\" "
         "width=\"5\" height=\"5\"/></band></invoiceTemplate>",
         "第 2 行: 含有文件類型宣告"},
        {"<!DOCTYPE invoiceTemplate SYSTEM \"invoice.dtd\"><invoiceTemplate version=\"1\"/>",
         "第 1 行: 含有文件類型宣告"},
        {"<!DOCTYPE other><invoiceTemplate version=\"1\"/>", "第 1 行: 含有文件類型宣告"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        QString error;
        const std::optional<ReportTemplate> read = reportFromXml(QByteArray(c.xml), error);
        EXPECT_EQ(error, QString::fromUtf8(c.said));
        // Only the case without a declaration reads. Its value must be the literal ab, so an
        // entity is never what supplies it.
        if (*c.said == 0 && read) {
            EXPECT_EQ(read->masterData.objects.at(0).value, QStringLiteral("ab"));
        }
    }

    TempDir dir;
    const QString path = QString::fromStdString(dir.file("invoice.fr3"));
    // Case 2's declaration names an external file, and the loader must refuse it just as the
    // reader does.
    write(path, cases[2].xml);
    const TemplateLoad load = loadReportTemplate(path);
    // A declaration in the file on disk sends the load down the unreadable path: the file is
    // renamed to .unreadable, and the message cites the reader's error.
    EXPECT_EQ(load.message, QStringLiteral("發票範本 %1 無法讀取 (第 1 行: 含有文件類型宣告), 已改名為 %1.unreadable, "
                                           "現在使用內建範本.")
                                .arg(path));
    EXPECT_EQ(load.report, builtInInvoiceTemplate());
}

// A template over 64 KB is refused with its length, unread; one of 64 KB is read, however many attributes it holds
// (the XML reader's time grows faster than the text with them). The save refuses what no load would read, keeping
// the file there.
TEST(ReportTemplateTest, ATemplateOverSixtyFourKilobytesIsRefusedWithItsLength)
{
    // The built-in template's XML, padded with spaces below to exactly 64 KB and to one byte over.
    const QByteArray built = reportToXml(builtInInvoiceTemplate());
    const QByteArray head = "<invoiceTemplate version=\"1\"><page width=\"100\" height=\"100\" left=\"0\" top=\"0\" "
                            "right=\"0\" bottom=\"0\"";
    const QByteArray tail = "/></invoiceTemplate>";
    QByteArray attributes = head;
    // Appends empty attributes a0, a1 and so on while the text is under 64 KB less the tail and a
    // 12-byte margin. The margin covers the last attribute added, so with the tail the result
    // stays within 64 KB.
    for (int n = 0; attributes.size() < (64 << 10) - tail.size() - 12; ++n)
        attributes += " a" + QByteArray::number(n) + "=\"\"";
    attributes += tail;
    const struct
    {
        const char* what;
        QByteArray xml;
        // Empty means the template must read with no error. Otherwise it holds the exact refusal,
        // whose length 65537 is 64 × 1024 + 1.
        QString said; // empty: read
    } cases[] = {
        {"64 KB", built + QByteArray((64 << 10) - built.size(), ' '), QString()},
        {"a byte more", built + QByteArray((64 << 10) - built.size() + 1, ' '),
         QStringLiteral("範本有 65537 位元組, 超過 64 KB")},
        {"many attributes", attributes, QString()},
        {"many attributes and a byte more", attributes + QByteArray((64 << 10) - attributes.size() + 1, ' '),
         QStringLiteral("範本有 65537 位元組, 超過 64 KB")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        // Reading succeeds exactly when no message is expected.
        EXPECT_EQ(reportFromXml(c.xml, error).has_value(), c.said.isEmpty());
        EXPECT_EQ(error, c.said);
    }

    TempDir dir;
    const QString path = QString::fromStdString(dir.file("invoice.fr3"));
    ASSERT_TRUE(saveReportTemplate(path, builtInInvoiceTemplate()).ok());
    ReportTemplate large = builtInInvoiceTemplate();
    // A 30000-character text pushes the XML past 64 KB, which the assert below confirms before the
    // save is tried.
    large.masterData.objects.push_back(
        {ReportObjectKind::text, QString(30000, u'謝'), QRectF(0, 0, 30, 5), std::nullopt, Qt::AlignLeft});
    const qsizetype size = reportToXml(large).size();
    ASSERT_GT(size, 64 << 10);
    // The refusal names the path and the template's byte count, and no file is written.
    EXPECT_EQ(saveReportTemplate(path, large).reason,
              QStringLiteral("發票範本 %1 沒有寫入 (範本有 %2 位元組, 超過 64 KB).").arg(path).arg(size));
    // The refused save leaves the earlier built-in template's bytes in place.
    EXPECT_EQ(contents(path), built);
}

TEST(ReportTemplateTest, MissingTemplateIsWrittenAndAnUnreadableOneSetAside)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("invoice.fr3"));
    // With no file yet, the built-in template is used with no message and is written to the path.
    TemplateLoad load = loadReportTemplate(path);
    EXPECT_TRUE(load.message.isEmpty());
    EXPECT_EQ(load.report, builtInInvoiceTemplate());
    EXPECT_EQ(contents(path), reportToXml(builtInInvoiceTemplate()));

    const QByteArray corrupt("<TfrxReport Version=\"4.0\">old designer file</TfrxReport>");
    write(path, corrupt);
    load = loadReportTemplate(path);
    EXPECT_FALSE(load.message.isEmpty());
    EXPECT_EQ(load.report, builtInInvoiceTemplate());
    // The unreadable file is renamed, not copied: its bytes move to .unreadable and the original
    // path no longer exists.
    EXPECT_EQ(contents(path + QStringLiteral(".unreadable")), corrupt);
    EXPECT_FALSE(QFile::exists(path));

    // A second unreadable file never replaces the first one set aside.
    write(path, "garbage");
    load = loadReportTemplate(path);
    EXPECT_EQ(contents(path + QStringLiteral(".unreadable")), corrupt);
    // The next unreadable file goes to .unreadable.1, leaving the first one untouched.
    EXPECT_EQ(contents(path + QStringLiteral(".unreadable.1")), QByteArray("garbage"));
}

TEST(ReportTemplateTest, FailedWriteKeepsTheOldTemplate)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("invoice.fr3"));
    ReportTemplate report = builtInInvoiceTemplate();
    ASSERT_TRUE(saveReportTemplate(path, report).ok());
    const QByteArray old = contents(path);
    // Moving the first header object to x 20 makes the template differ from the saved one, so the
    // save has something to write.
    report.pageHeader.objects[0].box.moveLeft(20);
    {
        // While this scope lives, replacing the file fails, so the save must report failure.
        const FileReplaceFailureScope failing;
        EXPECT_FALSE(saveReportTemplate(path, report).ok());
    }
    EXPECT_EQ(contents(path), old);
    // Only the template file remains; the failed save leaves no temporary behind.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files).size(), 1);
    {
        const FileReplaceFailureScope failing; // unchanged: nothing to write, nothing to fail
        EXPECT_TRUE(saveReportTemplate(path, builtInInvoiceTemplate()).ok());
    }
    ASSERT_TRUE(saveReportTemplate(path, report).ok());
    QString error;
    // Saved again without the failure scope, the moved object reads back at 20.
    EXPECT_EQ(reportFromXml(contents(path), error)->pageHeader.objects[0].box.left(), 20);
}

} // namespace
